// A writer process killed (SIGKILL) while inserting rows leaves a row file
// that either opens with every committed row or refuses to open until it is
// repaired; it is never silently wrong. The child kills itself just before
// a chosen write or sync reaches the file system, which places the kill
// deterministically in each phase of a save cycle; one case is killed by the
// parent after some commits, wherever the child then is.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "platform/os/osfile.h"
#include "storage_test_util.h"
#include "table_fakes.h"

namespace {

constexpr int32_t kCommits = 8;
constexpr int32_t kRowsPerCommit = 2;

std::vector<FakeColumnSpec> Columns() {
    return {{kDataTypeInteger, 0, 0}};
}

void WriteRow(TVODRowsetManager& rows, int32_t id) {
    TVODRowsetRow* row = rows.AllocateBlock();
    uint8_t* image = row->Image().Memory();
    int32_t value = id * 7;
    image[kRowHeaderSize] = 1;
    std::memcpy(image + kRowIDOffset, &id, 4);
    image[kRowIDOffset + 4] = 1;
    std::memcpy(image + kRowIDOffset + 5, &value, 4);
    row->IncUpdateCounter();
    rows.IncRowCount();
    rows.ReleaseBlock(row);
}

// The writer: commits kCommits cycles and reports each finished one on the
// pipe. Kills itself before the call whose record starts with killPrefix
// for the killAt-th time (0: never).
[[noreturn]] void Writer(const std::string& folder, int fd, const std::string& killPrefix,
                         int killAt) {
    try {
        TRecordingFileSystem recorder(PosixFileSystem());
        int seen = 0;
        recorder.FailWhen = [&](const std::string& record) {
            if (killAt > 0 && record.rfind(killPrefix, 0) == 0 && ++seen == killAt)
                raise(SIGKILL);
            return 0;
        };
        TVODOSFileManager files(nullptr, &recorder);
        FakeTable table(Columns());
        FakeTableManager owner(table, files, folder);
        TVODRowsetManager rows(&owner);
        rows.Open();
        for (int32_t commit = 1; commit <= kCommits; ++commit) {
            rows.BeginWrite();
            for (int32_t i = 0; i < kRowsPerCommit; ++i)
                WriteRow(rows, rows.NextRowID());
            rows.EndWrite(true, false);
            if (write(fd, &commit, sizeof commit) != sizeof commit)
                _exit(4);
        }
        _exit(0);
    } catch (...) {
        _exit(3);
    }
}

struct KillCase {
    const char* name;
    std::string prefix;   // the kind of call to die before
    int at;               // its occurrence
    int parentKillAfter;  // 0: the child dies by itself
    int expectedRows;     // rows the file opens with; kRefused; kEither
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kRefused = -1;
constexpr int kEither = -2;

class KilledWriterTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWriterTest, FileIsWholeOrRefused) {
    const KillCase& c = GetParam();
    ScratchFolder scratch;
    std::string folder = scratch.Path() + "/";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        Writer(folder, pipeFds[1], c.prefix, c.at);
    }
    close(pipeFds[1]);
    int32_t committed = 0;
    int32_t value;
    while (read(pipeFds[0], &value, sizeof value) == sizeof value) {
        committed = value;
        if (c.parentKillAfter > 0 && committed == c.parentKillAfter)
            kill(pid, SIGKILL);
    }
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "writer failed with " << status;

    TVODOSFileManager files(nullptr);
    FakeTable table(Columns());
    FakeTableManager owner(table, files, folder);
    TVODRowsetManager rows(&owner);
    try {
        rows.Open();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 100);
        EXPECT_NE(e.ErrorMsg().find("A write operation did not complete and a repair is required"),
                  std::string::npos)
            << e.ErrorMsg();
        EXPECT_TRUE(c.expectedRows == kRefused || c.expectedRows == kEither);
        return;
    }
    if (c.expectedRows != kEither) {
        EXPECT_EQ(rows.GetRowCount(), c.expectedRows);
    }
    // Opened: every committed row is there, and nothing is half there.
    int32_t count = rows.GetRowCount();
    EXPECT_GE(count, committed * kRowsPerCommit);
    EXPECT_EQ(count % kRowsPerCommit, 0);
    EXPECT_EQ(rows.GetBlockCount(), count);
    EXPECT_EQ(rows.GetLastRowID(), count);
    for (int32_t n = 1; n <= count; ++n) {
        TVODRowsetRow* row = rows.ReadBlock(n, true, kDirectionForward, 64);
        const uint8_t* image = row->Image().Memory();
        int32_t stored;
        std::memcpy(&stored, image + kRowIDOffset + 5, 4);
        EXPECT_EQ(row->GetRowID(), n);
        EXPECT_EQ(stored, n * 7);
        EXPECT_EQ(row->GetStatus(), kRowLive);
        rows.ReleaseBlock(row);
    }
}

// Creating writes and syncs 2 headers and syncs the folder; commit c writes
// the flagged header (write 3c, then sync 3c + 1), its blocks (write
// 3c + 1, then sync 3c + 2) and the clean header (write 3c + 2, then sync
// 3c + 3).
INSTANTIATE_TEST_SUITE_P(
    KillPoints, KilledWriterTest,
    ::testing::Values(KillCase{"BeforeFlaggedHeader", "write", 3 * 5, 0, 4 * kRowsPerCommit},
                      KillCase{"BeforeBlocks", "write", 3 * 5 + 1, 0, kRefused},
                      KillCase{"BeforeCleanHeader", "write", 3 * 5 + 2, 0, kRefused},
                      KillCase{"AfterFlaggedHeader", "sync", 3 * 3 + 1, 0, kRefused},
                      KillCase{"AfterBlocks", "sync", 3 * 3 + 2, 0, kRefused},
                      KillCase{"AfterCleanHeader", "sync", 3 * 5 + 3, 0, 5 * kRowsPerCommit},
                      KillCase{"ByTheParent", "", 0, 3, kEither}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
