// The descriptors an operating-system file manager keeps for closed files:
// they hold no lock, are taken again only while the name still leads to
// the same file, and give way to every change of the name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "engine/storage/vodosfilemgr.h"
#include "platform/os/osfile.h"
#include "storage_test_util.h"

namespace vodosfilemgr_kept_test {

// A manager that keeps the descriptors of up to Size closed files.
class KeepingManager : public TVODOSFileManager {
public:
    KeepingManager(TOSFileSystem* fileSystem, int32_t size)
        : TVODOSFileManager(nullptr, fileSystem), size_(size) {}
    int32_t GetClosedFileCacheSize() const override { return size_; }

private:
    int32_t size_;
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// The whole contents, read through a new open of the manager.
std::string ReadThrough(TVODFileManager& manager, const std::string& path) {
    auto stream = manager.OpenFile(path, false, false, false);
    std::string text(static_cast<size_t>(stream->GetSize()), '\0');
    if (!text.empty() && stream->ReadData(text.data(), static_cast<int32_t>(text.size())) !=
                             static_cast<int32_t>(text.size()))
        return "<short read>";
    return text;
}

// Whether a forked process can take the file exclusively (flock) and
// write-lock every byte of it (open-file-description lock).
bool ChildTakesEverything(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
            _exit(1);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        whole.l_start = 0;
        whole.l_len = 0;  // every byte, to the end and beyond
        _exit(fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The message of the engine error the action raises, "no error" when none.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EVODException& e) {
        return std::to_string(e.ErrorCode()) + " " + e.what();
    }
    return "no error";
}

class KeptFilesTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    TRecordingFileSystem recording{PosixFileSystem()};
    KeepingManager manager{&recording, 4};
    std::string path = folder.File("T.VODTbl");
};

TEST_F(KeptFilesTest, AClosedFileHoldsNoLockAndItsReopenSkipsTheOpen) {
    WriteText(path, "first");
    {
        auto stream = manager.OpenFile(path, false, false, false);
        ASSERT_TRUE(stream->LockRange(true, 4'000'000'001LL, 1));
        ASSERT_TRUE(stream->LockRange(false, 4'000'000'001LL, 1));
    }
    EXPECT_EQ(manager.KeptFileCount(), 1);
    EXPECT_EQ(manager.FileCount(), 0);  // not open for any in-process check
    EXPECT_TRUE(ChildTakesEverything(path));

    recording.ClearRecords();
    {
        auto stream = manager.OpenFile(path, false, false, false);
        EXPECT_EQ(recording.CountRecords("open "), 0);
        EXPECT_EQ(recording.CountRecords("share"), 1);
        // The reopen takes its sharing request as a fresh open does.
        EXPECT_FALSE(ChildTakesEverything(path));
        char text[5] = {};
        ASSERT_EQ(stream->ReadData(text, 5), 5);
        EXPECT_EQ(std::string(text, 5), "first");
    }

    // A file closed with a range lock still taken closes its descriptor,
    // which frees the lock.
    {
        auto stream = manager.OpenFile(path, false, false, false);
        ASSERT_TRUE(stream->LockRange(true, 4'000'000'001LL, 1));
    }
    EXPECT_EQ(manager.KeptFileCount(), 0);
    EXPECT_TRUE(ChildTakesEverything(path));
}

// What becomes of the file under the kept descriptor, done by someone else
// through the file system, and whether the reopen can keep using it.
struct NameChange {
    const char* name;
    std::function<void(const std::string& path)> change;
    const char* contents;  // after the change; null: the reopen fails
    bool reused;
};

TEST_F(KeptFilesTest, AReopenFollowsTheNameWhateverBecameOfTheFile) {
    const NameChange changes[] = {
        {"deleted and made anew",
         [](const std::string& p) {
             std::remove(p.c_str());
             WriteText(p, "second");
         },
         "second", false},
        {"replaced by a rename",
         [](const std::string& p) {
             WriteText(p + ".New", "third");
             std::rename((p + ".New").c_str(), p.c_str());
         },
         "third", false},
        {"deleted", [](const std::string& p) { std::remove(p.c_str()); }, nullptr, false},
        {"emptied in place", [](const std::string& p) { WriteText(p, ""); }, "", true},
        {"rewritten in place", [](const std::string& p) { WriteText(p, "fourth!!"); }, "fourth!!",
         true},
    };
    for (const NameChange& c : changes) {
        SCOPED_TRACE(c.name);
        WriteText(path, "first");
        // Enough peeks to map the head, which the kept descriptor keeps.
        {
            auto stream = manager.OpenFile(path, false, false, false);
            uint64_t word = 0;
            for (int i = 0; i < 20; ++i)
                stream->File()->PeekHead(0, word);
        }
        ASSERT_EQ(manager.KeptFileCount(), 1);
        c.change(path);
        recording.ClearRecords();
        if (!c.contents) {
            KeepingManager fresh(&PosixFileSystem(), 0);
            std::string expected = MessageOf([&] { fresh.OpenFile(path, false, false, false); });
            EXPECT_NE(expected, "no error");
            EXPECT_EQ(MessageOf([&] { manager.OpenFile(path, false, false, false); }), expected);
            EXPECT_EQ(manager.KeptFileCount(), 0);
            continue;
        }
        {
            auto stream = manager.OpenFile(path, false, false, false);
            EXPECT_EQ(recording.CountRecords("open "), c.reused ? 0 : 1);
            uint64_t word = 0;
            // An emptied file's head is not read through its old view.
            EXPECT_EQ(stream->File()->PeekHead(0, word), std::string(c.contents).size() >= 8);
        }
        EXPECT_EQ(ReadThrough(manager, path), c.contents);
    }
}

TEST_F(KeptFilesTest, ExclusiveOpensElsewhereSucceedAndOursFailsAsBefore) {
    WriteText(path, "first");
    ReadThrough(manager, path);
    ASSERT_EQ(manager.KeptFileCount(), 1);

    KeepingManager other(&PosixFileSystem(), 0);
    auto exclusive = other.OpenFile(path, true, false, false);
    KeepingManager plain(&PosixFileSystem(), 0);
    std::string expected = MessageOf([&] { plain.OpenFile(path, false, false, false); });
    EXPECT_NE(expected, "no error");
    EXPECT_EQ(MessageOf([&] { manager.OpenFile(path, false, false, false); }), expected);
    exclusive.reset();
    EXPECT_EQ(ReadThrough(manager, path), "first");

    // Our own exclusive open never takes a kept descriptor.
    ASSERT_EQ(manager.KeptFileCount(), 1);
    recording.ClearRecords();
    {
        auto mine = manager.OpenFile(path, true, false, false);
        EXPECT_EQ(recording.CountRecords("open "), 1);
        EXPECT_EQ(manager.KeptFileCount(), 0);
        EXPECT_VOD_ERROR(other.OpenFile(path, false, false, false), 600, "");
    }
}

TEST_F(KeptFilesTest, NameChangesForkedProcessesAndTheManagersEndCloseKeptDescriptors) {
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        WriteText(folder.File(name), name);
        ReadThrough(manager, folder.File(name));
    }
    EXPECT_EQ(manager.KeptFileCount(), 4);  // the oldest closed first

    manager.DeleteFile(folder.File("c"));
    manager.RenameFile(folder.File("d"), folder.File("g"));
    manager.CreateFile(folder.File("e"), false, false, false).reset();
    EXPECT_EQ(manager.KeptFileCount(), 2);  // e again and f

    // A forked process never takes a descriptor it inherited: its locks
    // would be the parent's.
    recording.ClearRecords();
    pid_t pid = fork();
    if (pid == 0)
        _exit(ReadThrough(manager, folder.File("f")) == "f" && recording.CountRecords("open ") == 1
                  ? 0
                  : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    recording.ClearRecords();
    {
        KeepingManager ending(&recording, 4);
        ReadThrough(ending, folder.File("f"));
        ReadThrough(ending, folder.File("g"));
        recording.ClearRecords();
    }
    EXPECT_EQ(recording.CountRecords("close"), 2);
}

// Each open takes its name's kept descriptor out of the cache, whether it
// reuses it or not, so the cache never holds two of one name and the close
// keeps its own without looking for an older one. Between opens another
// process replaces, deletes and remakes the file, and a forked process
// opens the name its parent kept; after every close one descriptor of the
// name is kept and every read shows what the file holds.
TEST_F(KeptFilesTest, EachCloseKeepsTheOnlyDescriptorOfItsName) {
    auto inChild = [](const std::function<bool()>& work) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(work() ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    struct Step {
        const char* name;
        std::function<void(const std::string& path)> change;  // in another process
        const char* contents;
        bool reused;
    };
    const Step steps[] = {
        {"unchanged", nullptr, "first", true},
        {"replaced by a rename",
         [](const std::string& p) {
             WriteText(p + ".New", "second");
             std::rename((p + ".New").c_str(), p.c_str());
         },
         "second", false},
        {"rewritten in place", [](const std::string& p) { WriteText(p, "third"); }, "third", true},
        {"deleted and made anew",
         [](const std::string& p) {
             std::remove(p.c_str());
             WriteText(p, "fourth");
         },
         "fourth", false},
    };
    WriteText(path, "first");
    ASSERT_EQ(ReadThrough(manager, path), "first");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.change) {
            ASSERT_TRUE(inChild([&] {
                step.change(path);
                return true;
            }));
        }
        recording.ClearRecords();
        EXPECT_EQ(ReadThrough(manager, path), step.contents);
        EXPECT_EQ(recording.CountRecords("open "), step.reused ? 0 : 1);
        EXPECT_EQ(manager.KeptFileCount(), 1);
    }
    // Gone at the next open: nothing is kept, and a remade file is kept
    // once.
    ASSERT_TRUE(inChild([&] { return std::remove(path.c_str()) == 0; }));
    EXPECT_EQ(manager.OpenFileIfPresent(path, false, false, false), nullptr);
    EXPECT_EQ(manager.KeptFileCount(), 0);
    WriteText(path, "fifth");
    EXPECT_EQ(ReadThrough(manager, path), "fifth");
    EXPECT_EQ(ReadThrough(manager, path), "fifth");
    EXPECT_EQ(manager.KeptFileCount(), 1);
    // A forked process closes the descriptor it inherited and keeps its
    // own, once.
    EXPECT_TRUE(inChild([&] {
        return ReadThrough(manager, path) == "fifth" && ReadThrough(manager, path) == "fifth" &&
               manager.KeptFileCount() == 1;
    }));

    // Names of other lengths kept in turn, closed in either order, are each
    // taken back by their own reopen.
    const std::string longer = folder.File("A rather longer name of a table file.VODTbl");
    const std::string shorter = folder.File("S.VODIdx");
    WriteText(longer, "long");
    WriteText(shorter, "short");
    for (bool longerFirst : {false, true}) {
        SCOPED_TRACE(longerFirst ? "longer closed first" : "shorter closed first");
        {
            auto a = manager.OpenFile(longer, false, false, false);
            auto b = manager.OpenFile(shorter, false, false, false);
            (longerFirst ? a : b).reset();
        }
        recording.ClearRecords();
        EXPECT_EQ(ReadThrough(manager, longer), "long");
        EXPECT_EQ(ReadThrough(manager, shorter), "short");
        EXPECT_EQ(recording.CountRecords("open "), 0);
    }
}

// Another process writes the word at the head of the file before each
// peek. A file whose descriptor is kept maps the head at its first peek,
// and the kept descriptor carries the view to the next open; one whose
// descriptor is closed keeps reading, and so does one that the kept
// descriptor's open created, over its next opens too, until it is peeked
// as often as a closed one. Every peek sees the last write.
TEST_F(KeptFilesTest, AKeptFilesHeadIsMappedAtItsFirstPeekAndSeesEveryWrite) {
    struct Case {
        const char* name;
        int32_t cacheSize;
        bool created;   // by the manager, whose descriptor is kept
        int32_t reads;  // of the first open's five peeks
        int32_t maps;
        int32_t laterReads;  // of the next open's three peeks
    };
    const Case cases[] = {
        {"kept", 4, false, 0, 1, 0}, {"closed", 0, false, 5, 0, 3}, {"created", 4, true, 5, 0, 3}};
    uint64_t value = 0;
    auto writeInChild = [&] {
        ++value;
        pid_t pid = fork();
        if (pid == 0) {
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            _exit(fd >= 0 && ::pwrite(fd, &value, sizeof value, 40) == sizeof value ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingManager files(&recording, c.cacheSize);
        if (c.created) {
            const std::string text(4096, 'x');
            ASSERT_EQ(files.CreateFile(path, false, false, false)->WriteData(text.data(), 4096),
                      4096);
        } else {
            WriteText(path, std::string(4096, 'x'));
        }
        auto peekAfterWrites = [&](int32_t count) {
            auto stream = files.OpenFile(path, false, false, false);
            for (int32_t i = 0; i < count; ++i) {
                writeInChild();
                uint64_t word = 0;
                ASSERT_TRUE(stream->File()->PeekHead(40, word)) << i;
                EXPECT_EQ(word, value) << i;
            }
        };
        recording.ClearRecords();
        peekAfterWrites(5);
        EXPECT_EQ(recording.CountRecords("read 40 8"), c.reads);
        EXPECT_EQ(recording.CountRecords("map "), c.maps);
        recording.ClearRecords();
        peekAfterWrites(3);
        EXPECT_EQ(recording.CountRecords("read 40 8"), c.laterReads);
        EXPECT_EQ(recording.CountRecords("map "), 0);
    }
}

}  // namespace vodosfilemgr_kept_test
