/*
 * Exercises the file system that PosixFileSystem answers on real files, with a fresh temporary
 * directory for each test. Calls report failure as an errno value, either returned or put into an
 * error argument beside a result of -1. Locks are probed through several opens of one file and
 * from forked children, because their owner is what matters there. Names are given in Windows-1252
 * and checked on disk in UTF-8 by asking the system directly. The last test wraps the same file
 * system in a recorder that can inject errors.
 */
#include "platform/os/osfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace osfile_test {

// Gives each test its own directory, which TearDown removes with everything in it, so tests may
// leave files behind. Descriptors are not tracked: a test closes what it opens.
class OSFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/osfile_testXXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array. On failure the macro returns from SetUp and dir_ stays empty.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Reports a failed open without ending the test, because the fatal ASSERT macros cannot be
    // used in a function that returns a value. The caller then goes on with a negative descriptor.
    int OpenOrFail(const std::string& path, bool create, bool exclusive = false) {
        int error = 0;
        TOSOpenRequest request;
        request.Create = create;
        request.Exclusive = exclusive;
        int fd = fs_.Open(path, request, error);
        EXPECT_GE(fd, 0) << "errno " << error;
        return fd;
    }

    TOSFileSystem& fs_ = PosixFileSystem();
    std::string dir_;
};

// Runs probe in a child process with a descriptor of its own; answers its
// exit status.
template <class Probe>
int InChild(Probe probe) {
    pid_t pid = fork();
    // _exit ends the child without unwinding or running exit handlers, so it never reaches
    // TearDown, which would delete the parent's directory.
    if (pid == 0)
        _exit(probe());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no probe's exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OSFileTest, RangeLocksBelongToTheirOpenAndSurviveUnrelatedCloses) {
    std::string path = Path("locks");
    int a = OpenOrFail(path, true);
    int b = OpenOrFail(path, false);
    // The offset exceeds the largest signed 32-bit number, 2147483647, so a narrowed offset would
    // show. The file is empty, so the lock also lies beyond its end.
    const int64_t high = 4'000'000'123LL;
    EXPECT_EQ(fs_.LockRange(a, high, 1), 0);
    EXPECT_NE(fs_.LockRange(b, high, 1), 0);  // another open of the same process

    // Classic POSIX record locks belong to the process: b could take the range at once, and
    // closing any descriptor of the file would drop the lock. The checks around this close fail
    // with locks of that kind.
    int unrelated = OpenOrFail(path, false);
    fs_.Close(unrelated);
    EXPECT_NE(fs_.LockRange(b, high, 1), 0);  // still held after that close

    // Answers 0 when the child gets the lock and 1 when it is refused. The child opens the file
    // anew, because an inherited descriptor shares the parent's open file and with it the locks
    // held there.
    auto childTries = [&] {
        int error = 0;
        int fd = PosixFileSystem().Open(path, TOSOpenRequest{}, error);
        return fd >= 0 && PosixFileSystem().LockRange(fd, high, 1) == 0 ? 0 : 1;
    };
    EXPECT_EQ(InChild(childTries), 1);
    fs_.Close(a);
    // The child's own lock ends with its exit, which leaves the range free for b on the next line.
    EXPECT_EQ(InChild(childTries), 0);
    EXPECT_EQ(fs_.LockRange(b, high, 1), 0);
    EXPECT_EQ(fs_.UnlockRange(b, high, 1), 0);
    fs_.Close(b);
}

// A descriptor opened read-only holds a read lock: it still keeps every
// writer's open off the range, and another reader shares it.
TEST_F(OSFileTest, ReadOnlyOpenLocksAgainstWritersOnly) {
    std::string path = Path("readers");
    int writer = OpenOrFail(path, true);
    TOSOpenRequest readOnly;
    readOnly.ReadOnly = true;
    int error = 0;
    int reader = fs_.Open(path, readOnly, error);
    int other = fs_.Open(path, readOnly, error);
    ASSERT_GE(reader, 0);
    ASSERT_GE(other, 0);
    const int64_t at = 4'000'000'200LL;
    EXPECT_EQ(fs_.LockRange(reader, at, 1), 0);
    EXPECT_NE(fs_.LockRange(writer, at, 1), 0);
    EXPECT_EQ(fs_.LockRange(other, at, 1), 0);
    EXPECT_EQ(fs_.UnlockRange(reader, at, 1), 0);
    EXPECT_EQ(fs_.UnlockRange(other, at, 1), 0);
    // The writer gets the range once both readers have let go, and from then on a reader is
    // refused in turn.
    EXPECT_EQ(fs_.LockRange(writer, at, 1), 0);
    EXPECT_NE(fs_.LockRange(reader, at, 1), 0);
    fs_.Close(other);
    fs_.Close(reader);
    fs_.Close(writer);
}

TEST_F(OSFileTest, LockOfNoLengthIsRefused) {
    int fd = OpenOrFail(Path("f"), true);
    // fcntl takes a length of 0 as "to the end of the file, however far it grows" and a negative
    // one as the bytes before the start. Passed on unchecked, either would lock a range nobody
    // asked for.
    EXPECT_EQ(fs_.LockRange(fd, 10, 0), EINVAL);
    EXPECT_EQ(fs_.LockRange(fd, 10, -5), EINVAL);
    fs_.Close(fd);
}

TEST_F(OSFileTest, ExclusiveOpenConflictsAndRefusedCreateKeepsContents) {
    std::string path = Path("shared");
    int first = OpenOrFail(path, true);
    int error = 0;
    ASSERT_EQ(fs_.WriteAt(first, "abc", 3, 0, error), 3);

    // An exclusive open is refused while an ordinary open of the same file exists, so the first
    // descriptor must be closed before the holder can be opened below.
    TOSOpenRequest exclusive;
    exclusive.Exclusive = true;
    EXPECT_EQ(fs_.Open(path, exclusive, error), -1);
    EXPECT_EQ(error, EACCES);
    fs_.Close(first);

    int holder = OpenOrFail(path, false, true);
    TOSOpenRequest create;
    create.Create = true;
    EXPECT_EQ(fs_.Open(path, create, error), -1);
    // The size is read through the holder's descriptor. The 3 bytes written earlier show that the
    // refusal came before any truncation.
    EXPECT_EQ(fs_.Size(holder, error), 3);  // not emptied by the refused create
    fs_.Close(holder);
}

TEST_F(OSFileTest, RenameNeverReplacesAndReadStopsAtTheEnd) {
    int a = OpenOrFail(Path("a"), true);
    int error = 0;
    ASSERT_EQ(fs_.WriteAt(a, "0123456789", 10, 0, error), 10);
    char buffer[20];
    // Asking for 20 bytes at offset 6 of a 10-byte file gives the 4 that are left, a short count
    // and not an error.
    EXPECT_EQ(fs_.ReadAt(a, buffer, 20, 6, error), 4);
    fs_.Close(a);
    fs_.Close(OpenOrFail(Path("b"), true));
    // The plain system rename would silently replace b. EEXIST must also leave a in place, as the
    // next rename still needs it.
    EXPECT_EQ(fs_.Rename(Path("a"), Path("b")), EEXIST);
    EXPECT_EQ(fs_.Rename(Path("a"), Path("c")), 0);
    TOSFileInfo info;
    EXPECT_EQ(fs_.PathInfo(Path("c"), info), 0);
    EXPECT_EQ(info.Size, 10);
    EXPECT_FALSE(info.IsDirectory);
    EXPECT_EQ(fs_.PathInfo(Path("a"), info), ENOENT);
}

// A file's times are local times of the zone in force: files whose times
// differ, times eight seconds apart, a time set back, and a change of zone
// each read what the C library converts, at every look.
TEST_F(OSFileTest, FileTimesAreTheLocalTimesOfTheirOwnSecondInTheCurrentZone) {
    const auto setModified = [&](const std::string& name, time_t seconds) {
        // The pair holds access time, then modification time. The 250000000 nanoseconds must come
        // back as 250 milliseconds.
        timespec times[2] = {{seconds, 250000000}, {seconds, 250000000}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
    };
    // Compares all seven fields as one vector, so a failure prints both times whole. A failed
    // ASSERT leaves just the lambda, and the test goes on.
    const auto expectModified = [&](const std::string& name, time_t seconds) {
        TOSFileInfo info;
        ASSERT_EQ(fs_.PathInfo(Path(name), info), 0);
        tm parts{};
        localtime_r(&seconds, &parts);
        const TSystemTime& got = info.Modified;
        EXPECT_EQ((std::vector<int>{got.Year, got.Month, got.Day, got.Hour, got.Minute, got.Second,
                                    got.Millisecond}),
                  (std::vector<int>{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                    parts.tm_hour, parts.tm_min, parts.tm_sec, 250}))
            << name << " at " << seconds;
    };
    fs_.Close(OpenOrFail(Path("a"), true));
    fs_.Close(OpenOrFail(Path("b"), true));
    const time_t base = 1700000000;
    // The steps go 8 seconds on, 7 back, an hour on and back to the start. File b is kept 40 days
    // (3456000 seconds) ahead and is looked at between two looks at a, so a conversion kept from
    // one file and wrongly used for the other would show.
    for (const time_t a : {base, base + 8, base + 1, base + 3601, base}) {
        setModified("a", a);
        setModified("b", a + 86400 * 40);
        expectModified("a", a);
        expectModified("b", a + 86400 * 40);
        expectModified("a", a);
    }
    const char* saved = getenv("TZ");
    // The value is copied because setenv may overwrite or release the text getenv points to.
    // Afterwards the pointer just tells whether TZ was set at all.
    const std::string previous = saved ? saved : "";
    // POSIX zone strings count hours west of Greenwich as positive. The base second is 22:13:20 in
    // UTC0, 03:13:20 the next day in XYZ-5 and 19:13:20 in ABC+3.
    for (const char* zone : {"UTC0", "XYZ-5", "ABC+3"}) {
        setenv("TZ", zone, 1);
        tzset();
        expectModified("a", base);
    }
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    // localtime_r need not look at TZ again by itself, so each change of the variable is followed
    // by tzset. Without this one, later tests in the process could run in the last test zone.
    tzset();
    expectModified("a", base);
}

TEST_F(OSFileTest, ListDirectoryNamesEveryEntryButTheDotsInWindows1252) {
    // More long names than one read of the folder returns, a folder among
    // them and a name beyond ASCII.
    std::vector<std::string> expected;
    // Each name is 73 to 75 bytes long, which makes about 44900 bytes of names in all.
    for (int i = 0; i < 600; ++i) {
        expected.push_back("entry" + std::to_string(i) + std::string(60, 'x') + ".VODJnl");
        fs_.Close(OpenOrFail(Path(expected.back()), true));
    }
    ASSERT_EQ(fs_.MakeDirectory(Path("sub")), 0);
    expected.push_back("sub");
    fs_.Close(OpenOrFail(Path("\xA7.txt"), true));
    expected.push_back("\xA7.txt");
    std::vector<std::string> names;
    ASSERT_EQ(fs_.ListDirectory(dir_, names), 0);
    // A directory is read in no particular order, so both lists are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    names.clear();
    // A missing folder and a path that is no folder give different errors, and neither adds a name
    // to the list.
    EXPECT_EQ(fs_.ListDirectory(Path("missing"), names), ENOENT);
    EXPECT_EQ(fs_.ListDirectory(Path("\xA7.txt"), names), ENOTDIR);
    EXPECT_TRUE(names.empty());
}

TEST_F(OSFileTest, EveryPathCallNamesTheUtf8SpellingOfAWindows1252Name) {
    // "\xA7" is one Windows-1252 byte and two UTF-8 bytes on disk; ASCII
    // names are passed as they are, the others converted, in every call,
    // wherever in the path the byte beyond ASCII stands (the folder's last).
    const std::string name = Path("\xA7\xE9.txt");
    const std::string onDisk = Path("\xC2\xA7\xC3\xA9.txt");
    // Calls stat directly with the UTF-8 bytes, so the tested conversion cannot hide its own
    // mistake.
    auto existsOnDisk = [](const std::string& utf8) {
        struct stat st {};
        return ::stat(utf8.c_str(), &st) == 0;
    };
    fs_.Close(OpenOrFail(name, true));
    ASSERT_TRUE(existsOnDisk(onDisk));
    TOSFileInfo info;
    EXPECT_EQ(fs_.PathInfo(name, info), 0);
    TOSFileIdentity identity;
    EXPECT_EQ(fs_.PathIdentity(name, identity), 0);
    // From here the file has two names. Renaming and removing the second must leave the first,
    // which Replace needs as its target below.
    EXPECT_EQ(fs_.Link(name, Path("\xE9 link")), 0);
    EXPECT_TRUE(existsOnDisk(Path("\xC3\xA9 link")));
    EXPECT_EQ(fs_.Rename(Path("\xE9 link"), Path("\xE9 renamed")), 0);
    EXPECT_TRUE(existsOnDisk(Path("\xC3\xA9 renamed")));
    EXPECT_EQ(fs_.Remove(Path("\xE9 renamed")), 0);
    EXPECT_FALSE(existsOnDisk(Path("\xC3\xA9 renamed")));
    fs_.Close(OpenOrFail(Path("\xE9 other"), true));
    // Unlike Rename, Replace takes over a name that exists: the source name goes and the target
    // stays.
    EXPECT_EQ(fs_.Replace(Path("\xE9 other"), name), 0);
    EXPECT_FALSE(existsOnDisk(Path("\xC3\xA9 other")));
    EXPECT_EQ(fs_.Remove(name), 0);
    EXPECT_FALSE(existsOnDisk(onDisk));
    EXPECT_EQ(fs_.PathInfo(name, info), ENOENT);
    ASSERT_EQ(fs_.MakeDirectory(Path("folder \xA7")), 0);
    EXPECT_TRUE(existsOnDisk(Path("folder \xC2\xA7")));
    EXPECT_EQ(fs_.RemoveDirectory(Path("folder \xA7")), 0);
    EXPECT_FALSE(existsOnDisk(Path("folder \xC2\xA7")));
}

TEST_F(OSFileTest, ListDirectoryMatchingKeepsWhatTheFilterAcceptsOfWindows1252Names) {
    // The filter sees each name as ListDirectory answers it, whether it is
    // ASCII (looked at in place) or not (converted first); the default of
    // the interface, which lists and then filters, answers the same.
    for (int i = 0; i < 300; ++i)
        fs_.Close(
            OpenOrFail(Path("t" + std::to_string(i) + std::string(40, 'x') + ".VODTbl"), true));
    // Names are looked at eight bytes at a time: a byte beyond ASCII in a
    // later word, or in the bytes after the last whole word, counts too.
    for (const char* name : {"a.VODJnl", "B.vodjnl", "\xA7.VODJnl", "\xE9t\xE9.txt", "c.VODJnl.Old",
                             "abcdefgh\xA7.VODJnl", "abcdefghijklmnopq\xE9"})
        fs_.Close(OpenOrFail(Path(name), true));
    ASSERT_EQ(fs_.MakeDirectory(Path("d.VODJnl")), 0);
    std::vector<std::string> all;
    ASSERT_EQ(fs_.ListDirectory(dir_, all), 0);
    auto endsWith = [](std::string_view text, std::string_view tail) {
        return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
    };
    // The folder holds 300 tables, the seven names above and one subfolder, 308 in all. Four end
    // in ".VODJnl", the subfolder included; "B.vodjnl" differs in case and "c.VODJnl.Old" ends
    // otherwise. Four hold a byte beyond ASCII, at index 0, 8 or 17 at the earliest.
    const struct {
        const char* what;
        TOSFileSystem::TNameFilter keep;
        size_t count;
    } cases[] = {
        {"every name", [](std::string_view) { return true; }, 308},
        {"no name", [](std::string_view) { return false; }, 0},
        {"one name beyond ASCII", [](std::string_view n) { return n == "\xE9t\xE9.txt"; }, 1},
        {"one extension", [&](std::string_view n) { return endsWith(n, ".VODJnl"); }, 4},
        {"beyond ASCII",
         [](std::string_view n) {
             // char may be signed, which would make A7 negative and the comparison with 0x80
             // false; hence the cast.
             return std::any_of(n.begin(), n.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
         },
         4},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& name : all)
            if (c.keep(name))
                expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected.size(), c.count) << c.what;
        std::vector<std::string> names, byDefault;
        ASSERT_EQ(fs_.ListDirectoryMatching(dir_, c.keep, names), 0) << c.what;
        // The qualified name bypasses virtual dispatch and runs the interface's default on the
        // same object, so both ways are held to one expected list.
        ASSERT_EQ(fs_.TOSFileSystem::ListDirectoryMatching(dir_, c.keep, byDefault), 0) << c.what;
        std::sort(names.begin(), names.end());
        std::sort(byDefault.begin(), byDefault.end());
        EXPECT_EQ(names, expected) << c.what;
        EXPECT_EQ(byDefault, expected) << c.what;
    }
    std::vector<std::string> names;
    EXPECT_EQ(fs_.ListDirectoryMatching(
                  Path("missing"), [](std::string_view) { return true; }, names),
              ENOENT);
    EXPECT_TRUE(names.empty());
}

TEST_F(OSFileTest, DescriptorsAreNotInheritedByPrograms) {
    int fd = OpenOrFail(Path("f"), true);
    // The flag makes the kernel close the descriptor on exec. A forked child that runs no program
    // still inherits it.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    fs_.Close(fd);
}

TEST_F(OSFileTest, RecordingFileSystemRecordsAndInjectsFailures) {
    TRecordingFileSystem recording(fs_);
    // The hook sees the text of each record and answers an errno value, or 0 to let the call
    // through. rfind with position 0 tests for a prefix.
    recording.FailWhen = [](const std::string& record) {
        return record.rfind("sync", 0) == 0 ? EIO : 0;
    };
    int error = 0;
    TOSOpenRequest create;
    create.Create = true;
    int fd = recording.Open(Path("r"), create, error);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(recording.WriteAt(fd, "xy", 2, 5, error), 2);
    EXPECT_EQ(recording.Sync(fd), EIO);
    recording.Close(fd);
    // A write is recorded as offset, then length. The failed sync is recorded too, so the list
    // shows what was attempted and not just what succeeded.
    std::vector<std::string> expected = {"open " + Path("r"), "write 5 2", "sync", "close"};
    EXPECT_EQ(recording.Records(), expected);
    EXPECT_EQ(recording.CountRecords("write"), 1);
}

}  // namespace osfile_test
