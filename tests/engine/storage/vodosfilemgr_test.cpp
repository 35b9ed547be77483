#include "engine/storage/vodosfilemgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodstring.h"
#include "platform/os/osfile.h"
#include "storage_test_util.h"

namespace vodosfilemgr_test {

// A manager that keeps every range lock inside the process.
class ExclusiveOSFileManager : public TVODOSFileManager {
public:
    using TVODOSFileManager::TVODOSFileManager;
    bool IsExclusiveAccess() const override { return true; }
};

// Whether a child process, with an open of its own, can lock the byte.
bool ChildCanLock(const std::string& path, int64_t offset) {
    pid_t pid = fork();
    if (pid == 0) {
        int error = 0;
        int fd = PosixFileSystem().Open(path, TOSOpenRequest{}, error);
        _exit(fd >= 0 && PosixFileSystem().LockRange(fd, offset, 1) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

class OSFileManagerTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    TVODOSFileManager manager{nullptr};
    // Another manager: its opens are other handles of the same files.
    TVODOSFileManager elsewhere{nullptr};
};

TEST_F(OSFileManagerTest, NamesDifferingInCaseAreTwoFiles) {
    CheckCaseTwins(manager, folder.Path() + "/");
}

TEST_F(OSFileManagerTest, RangeLocksExcludeOtherOpensAndProcesses) {
    std::string path = folder.File("T.VODTbl");
    const int64_t high = 4'000'000'005LL;
    auto holder = manager.CreateFile(path, false, false, false);
    TVODOSFileManager second(nullptr);
    auto other = second.OpenFile(path, false, false, false);
    ASSERT_NE(holder->File(), other->File());

    EXPECT_TRUE(holder->LockRange(true, high, 1));
    EXPECT_FALSE(holder->LockRange(true, high, 1));  // the same file object
    EXPECT_FALSE(other->LockRange(true, high, 1));   // another open in this process
    EXPECT_FALSE(ChildCanLock(path, high));

    int error = 0;
    int unrelated = PosixFileSystem().Open(path, TOSOpenRequest{}, error);
    PosixFileSystem().Close(unrelated);
    EXPECT_FALSE(ChildCanLock(path, high));

    EXPECT_TRUE(holder->LockRange(false, high, 1));
    EXPECT_TRUE(other->LockRange(true, high, 1));
    EXPECT_TRUE(other->LockRange(false, high, 1));
    EXPECT_TRUE(holder->LockRange(true, high, 1));
    holder.reset();  // the last stream frees the lock with its descriptor
    EXPECT_TRUE(ChildCanLock(path, high));
    EXPECT_TRUE(other->LockRange(true, high, 1));
}

// Adjacent one-byte locks share an entry of the in-process list, yet each
// byte stays a lock of its own towards this process, other opens and
// other processes.
TEST_F(OSFileManagerTest, AdjacentByteLocksShareAnEntryAndReleaseAlone) {
    const std::string path = folder.File("T.VODTbl");
    auto holder = manager.CreateFile(path, false, false, false);
    auto other = elsewhere.OpenFile(path, false, false, false);
    TVODFile& file = *holder->File();
    const int64_t base = 2'000'000'000LL;

    for (int64_t row = 20; row >= 11; --row)  // downwards, then upwards
        ASSERT_TRUE(holder->LockRange(true, base + row, 1));
    for (int64_t row = 21; row <= 30; ++row)
        ASSERT_TRUE(holder->LockRange(true, base + row, 1));
    EXPECT_EQ(file.LockEntryCount(), 1);
    EXPECT_EQ(file.LockCount(), 20);
    EXPECT_FALSE(other->LockRange(true, base + 30, 1));
    EXPECT_FALSE(other->LockRange(true, base + 5, 10));  // overlaps the run's first byte

    // One byte out of the middle: its neighbours stay locked everywhere.
    EXPECT_TRUE(holder->LockRange(false, base + 15, 1));
    EXPECT_FALSE(holder->LockRange(false, base + 15, 1));
    EXPECT_EQ(file.LockEntryCount(), 2);
    EXPECT_FALSE(file.FindLock(base + 15));
    EXPECT_TRUE(file.FindLock(base + 16));
    EXPECT_TRUE(ChildCanLock(path, base + 15));
    EXPECT_FALSE(ChildCanLock(path, base + 14));
    EXPECT_FALSE(ChildCanLock(path, base + 16));
    EXPECT_FALSE(other->LockRange(true, base + 16, 1));

    // A conflict inside a would-be run fails alone; the bytes around it
    // still lock, as separate runs.
    ASSERT_TRUE(other->LockRange(true, base + 32, 1));
    EXPECT_TRUE(holder->LockRange(true, base + 31, 1));
    EXPECT_FALSE(holder->LockRange(true, base + 32, 1));
    EXPECT_TRUE(holder->LockRange(true, base + 33, 1));
    EXPECT_EQ(file.LockCount(), 21);
    EXPECT_TRUE(other->LockRange(false, base + 32, 1));

    // A lock of several bytes joins no run and is released only whole,
    // from its first byte.
    ASSERT_TRUE(holder->LockRange(true, base + 40, 4));
    EXPECT_TRUE(holder->LockRange(true, base + 39, 1));
    EXPECT_TRUE(holder->LockRange(true, base + 44, 1));
    EXPECT_FALSE(holder->LockRange(false, base + 41, 1));
    EXPECT_FALSE(file.FindLock(base + 41));
    EXPECT_FALSE(ChildCanLock(path, base + 41));
    EXPECT_TRUE(holder->LockRange(false, base + 40, 1));
    EXPECT_TRUE(ChildCanLock(path, base + 43));

    // A run released at once frees exactly its bytes; a span with a byte
    // not held still frees the others and says so.
    EXPECT_TRUE(holder->UnlockByteRun(base + 20, 11));
    EXPECT_TRUE(ChildCanLock(path, base + 20));
    EXPECT_TRUE(ChildCanLock(path, base + 30));
    EXPECT_FALSE(ChildCanLock(path, base + 19));
    EXPECT_FALSE(ChildCanLock(path, base + 31));
    EXPECT_FALSE(holder->UnlockByteRun(base + 11, 9));
    EXPECT_TRUE(ChildCanLock(path, base + 11));
    EXPECT_TRUE(ChildCanLock(path, base + 19));
    EXPECT_EQ(file.LockCount(), 4);  // 31, 33, 39 and 44
    EXPECT_FALSE(ChildCanLock(path, base + 33));
}

TEST_F(OSFileManagerTest, SharingRefusesConflictsAndCreateKeepsHeldContents) {
    std::string path = folder.File("f");
    WriteFile(path, "contents");
    auto held = manager.OpenFile(path, true, false, false);
    TVODOSFileManager second(nullptr);
    EXPECT_VOD_ERROR(second.OpenFile(path, false, false, false), 600, "");
    EXPECT_VOD_ERROR(second.CreateFile(path, false, false, false), 600, "");
    EXPECT_EQ(held->GetSize(), 8);
    EXPECT_VOD_ERROR(manager.OpenFile(path, false, false, false), 600,
                     "File manager error (Access denied to the file " + path + ")");
}

TEST_F(OSFileManagerTest, ReadOnlyAttributeAndRefusedWriteAccess) {
    std::string path = folder.File("ro");
    WriteFile(path, "x");
    chmod(path.c_str(), 0444);
    {
        auto stream = manager.OpenFile(path, false, false, false);
        EXPECT_TRUE(stream->WasOpenedReadOnly());
        EXPECT_TRUE(stream->ReadOnly);
        EXPECT_EQ(stream->WriteData("y", 1), -1);
    }
    chmod(path.c_str(), 0644);

    TRecordingFileSystem recording(PosixFileSystem());
    bool refused = false;
    recording.FailWhen = [&](const std::string& record) {
        if (record.rfind("open", 0) == 0 && !refused) {
            refused = true;  // the first, read-write attempt
            return EACCES;
        }
        return 0;
    };
    TVODOSFileManager faulty(nullptr, &recording);
    auto stream = faulty.OpenFile(path, false, false, false);
    EXPECT_FALSE(stream->WasOpenedReadOnly());
    EXPECT_TRUE(stream->ReadOnly);
    EXPECT_EQ(recording.CountRecords("open"), 2);
}

TEST_F(OSFileManagerTest, FailuresOfSizeFlushAndCloseAreEngineErrors) {
    TRecordingFileSystem recording(PosixFileSystem());
    TVODOSFileManager faulty(nullptr, &recording);
    std::string path = folder.File("bad");
    auto stream = faulty.CreateFile(path, false, false, false);
    recording.FailWhen = [](const std::string& record) {
        return record.rfind("truncate", 0) == 0 || record == "sync" || record == "close" ? EIO : 0;
    };
    std::string eio = TVODEnvironment::OSErrorText(EIO);
    EXPECT_VOD_ERROR(stream->SetSize(10), 600,
                     "File manager error (Cannot set the size of the file " + path +
                         " (OS Error: " + eio + "))");
    EXPECT_VOD_ERROR(
        stream->Flush(), 600,
        "File manager error (Cannot flush the file " + path + " (OS Error: " + eio + "))");
    EXPECT_VOD_ERROR(
        stream->Close(), 600,
        "File manager error (Cannot close the file " + path + " (OS Error: " + eio + "))");
    recording.FailWhen = nullptr;
    // The failed close still released the name: it opens again.
    EXPECT_EQ(faulty.FileCount(), 0);
    faulty.OpenFile(path, false, false, false);
}

TEST_F(OSFileManagerTest, ExclusiveAccessKeepsLocksInTheProcess) {
    TRecordingFileSystem recording(PosixFileSystem());
    ExclusiveOSFileManager exclusive(nullptr, &recording);
    std::string path = folder.File("x");
    auto stream = exclusive.CreateFile(path, false, false, false);
    EXPECT_TRUE(stream->LockRange(true, 100, 4));
    EXPECT_FALSE(stream->LockRange(true, 102, 1));
    EXPECT_EQ(recording.CountRecords("lock"), 0);
    stream.reset();
    // The file object and its locks outlive the close.
    auto again = exclusive.OpenFile(path, false, false, false);
    EXPECT_FALSE(again->LockRange(true, 100, 1));
}

TEST_F(OSFileManagerTest, RenameDeleteAndMissingFiles) {
    std::string a = folder.File("a"), b = folder.File("b");
    manager.CreateFile(a, false, false, false).reset();
    manager.CreateFile(b, false, false, false).reset();
    EXPECT_EQ(manager.FileCount(), 0);                    // closed OS files leave the table
    EXPECT_VOD_ERROR(manager.RenameFile(a, b), 600, "");  // never replaces
    manager.RenameFile(a, folder.File("c"));
    EXPECT_FALSE(manager.FileExists(a, false));
    EXPECT_TRUE(manager.FileExists(folder.File("c"), false));
    manager.DeleteFile(folder.File("c"));
    EXPECT_VOD_ERROR(manager.DeleteFile(folder.File("c")), 600, "");
    EXPECT_VOD_ERROR(manager.OpenFile(folder.File("none"), false, false, false), 600, "");
    EXPECT_VOD_ERROR(manager.OpenFile(folder.Path(), false, false, false), 600, "");
}

// A name no kept descriptor stands for is opened before it is looked at;
// what the open finds answers as the look at the name did.
TEST_F(OSFileManagerTest, AFreshOpenFindsWhatALookAtTheNameFound) {
    const std::string plain = folder.File("plain"), locked = folder.File("locked");
    WriteFile(plain, "twelve bytes");
    WriteFile(locked, "x");
    chmod(locked.c_str(), 0444);
    struct TCase {
        const char* what;
        std::string name;
        int error;          // 0: it opens
        bool nullIfAbsent;  // OpenFileIfPresent answers null
        bool readOnly;
    };
    const TCase cases[] = {
        {"a missing file", folder.File("none"), ENOENT, true, false},
        {"a file taken for a folder", plain + "/inner", ENOTDIR, true, false},
        {"a folder", folder.Path(), EISDIR, false, false},
        {"a file without write permission", locked, 0, false, true},
        {"a plain file", plain, 0, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error != 0) {
            const std::string message = "File manager error (Cannot open file " + c.name +
                                        " (OS Error: " + manager.OSErrorText(c.error) + "))";
            EXPECT_VOD_ERROR(manager.OpenFile(c.name, false, false, false), 600, message);
            if (c.nullIfAbsent)
                EXPECT_EQ(manager.OpenFileIfPresent(c.name, false, false, false), nullptr);
            else
                EXPECT_VOD_ERROR(manager.OpenFileIfPresent(c.name, false, false, false), 600,
                                 message);
            continue;
        }
        auto stream = manager.OpenFileIfPresent(c.name, false, false, false);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->WasOpenedReadOnly(), c.readOnly);
        EXPECT_EQ(stream->WriteData("y", 1), c.readOnly ? -1 : 1);
    }
    // The size the open found is the opened file's, and a write through
    // the file makes it stale.
    auto stream = manager.OpenFile(plain, false, false, false);
    int64_t size = -1;
    ASSERT_TRUE(stream->File()->TakeLookedSize(size));
    EXPECT_EQ(size, 12);
    stream.reset();
    stream = manager.OpenFile(plain, false, false, false);
    ASSERT_EQ(stream->WriteData("z", 1), 1);
    EXPECT_FALSE(stream->File()->TakeLookedSize(size));
    chmod(locked.c_str(), 0644);
}

TEST_F(OSFileManagerTest, FoldersListingsSizesAndTimes) {
    std::string deep = folder.File("one/two/three");
    EXPECT_TRUE(manager.CreateDirectory(deep + "/"));
    EXPECT_TRUE(manager.DirectoryExists(deep));
    EXPECT_TRUE(manager.CreateDirectory("/x"));  // too short to mean anything
    EXPECT_FALSE(manager.DirectoryExists("/x"));
    EXPECT_TRUE(manager.FileExists(deep, false));
    EXPECT_EQ(manager.GetFileSize(deep, false), 0);
    EXPECT_EQ(manager.GetFileModified(deep, false), 0);

    WriteFile(folder.File("one/A.VODBkp"), "12345");
    WriteFile(folder.File("one/b.vodbkp"), "");
    WriteFile(folder.File("one/c.VODUpd"), "");
    TVODStringsList list;
    manager.ListFiles(folder.File("one/*.VODBKP"), true, list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.push_back(list.Items(i));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.VODBkp", "b.vodbkp"}));
    EXPECT_EQ(manager.GetFileSize(folder.File("one/A.VODBkp"), false), 5);
    EXPECT_GT(manager.GetFileModified(folder.File("one/A.VODBkp"), false), 0);
    EXPECT_TRUE(manager.RemoveDirectory(deep + "/"));
    EXPECT_FALSE(manager.DirectoryExists(deep));
}

TEST_F(OSFileManagerTest, TransfersAndLargeOffsets) {
    auto stream = manager.CreateFile(folder.File("t"), false, false, false);
    EXPECT_EQ(stream->WriteData("abcdef", 6), 6);
    stream->Seek(2, 0);
    char back[10];
    EXPECT_EQ(stream->ReadData(back, 10), 4);
    EXPECT_EQ(std::string(back, 4), "cdef");
    EXPECT_EQ(stream->ReadData(back, 10), 0);
    EXPECT_GT(stream->GetFileCreated(), 0);
    stream->Seek(manager.GetMaxFileSize(), 0);
    EXPECT_EQ(stream->WriteData("z", 1), -1);  // past the largest allowed size
    EXPECT_EQ(stream->GetSize(), 6);
}

TEST_F(OSFileManagerTest, PositionedReads) {
    CheckPositionedReads(manager, folder.File("p"));
}

// The word at the head of a file as another process writes it: the first
// peeks of an open read it from the file, later ones through a mapped view
// of the first page, and both see every write of another process. A word
// the file does not hold whole is not answered.
TEST_F(OSFileManagerTest, PeekHeadSeesAnotherProcessesWritesBeforeAndAfterMapping) {
    const std::string path = folder.File("T.VODTbl");
    auto stream = manager.CreateFile(path, false, false, false);
    uint64_t word = 0;
    EXPECT_FALSE(stream->File()->PeekHead(40, word)) << "an empty file";
    const std::string page(4096, '\0');
    ASSERT_EQ(stream->WriteData(page.data(), 4096), 4096);
    EXPECT_FALSE(stream->File()->PeekHead(4092, word)) << "a word past the end";
    auto writeInChild = [&](uint64_t value) {
        pid_t pid = fork();
        if (pid == 0) {
            int error = 0;
            int fd = PosixFileSystem().Open(path, TOSOpenRequest{}, error);
            _exit(fd >= 0 && PosixFileSystem().WriteAt(fd, &value, sizeof value, 40, error) ==
                                 static_cast<int64_t>(sizeof value)
                      ? 0
                      : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    // Enough peeks to pass from reads to the view, each after a write.
    for (uint64_t n = 1; n <= 40; ++n) {
        writeInChild(n * 0x0101010101ULL);
        ASSERT_TRUE(stream->File()->PeekHead(40, word)) << n;
        EXPECT_EQ(word, n * 0x0101010101ULL) << n;
    }
}

}  // namespace vodosfilemgr_test
