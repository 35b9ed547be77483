// A process killed (SIGKILL) at any point of IMPORT TABLE or EXPORT TABLE
// leaves what opens as the state before it or after it: the table holds
// all of the file's rows or none, with indexes that agree; the exported
// file is the previous one or the complete new one.

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

constexpr int32_t kRows = 10;
constexpr int32_t kImported = 50;

class TransferKillTest : public EngineFixture {
protected:
    TransferKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {
        services = &execution;
    }

    std::string StorePath() const { return folder.Path() + "/S/"; }

    // D.T with kRows rows and an index, the file to import, and an earlier
    // export; made once and copied back before each kill.
    void MakeImage() {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        RunConfigSQL(session, "CREATE STORE S AS LOCAL PATH '" + StorePath() + "'");
        TVODLocalDatabaseManager& db = OpenDatabase(session, "D");
        RunSQL(db, "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
        RunSQL(db, "CREATE INDEX Name ON T (Name)");
        for (int32_t id = 1; id <= kRows; ++id)
            db.ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(id) + ", 'n" +
                          std::to_string(id) + "')");
        std::string text;
        for (int32_t id = kRows + 1; id <= kRows + kImported; ++id)
            text += std::to_string(id) + ",imported " + std::to_string(id) + "\r\n";
        std::filesystem::create_directories(StorePath());
        std::ofstream(StorePath() + "in.txt", std::ios::binary) << text;
        RunSQL(db, "EXPORT TABLE T TO \"out.txt\" IN STORE S MAX ROWS 3");
        oldExport = ReadBytes(StorePath() + "out.txt");
        sessions.clear();
        std::filesystem::copy(folder.Path(), image, std::filesystem::copy_options::recursive);
    }

    void RestoreImage() {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(image, folder.Path(), std::filesystem::copy_options::recursive);
    }

    // Runs sql on D in a child killed at its killAt-th disk change (0:
    // never); answers the number of changes of a run to its end.
    int32_t RunChild(const std::string& sql, int32_t killAt) {
        int32_t points = -1;
        const int status = RunReportingChild(
            [&](int fd) {
                try {
                    TVODLocalExecutionServices childServices;
                    TKilledChild child(folder.Path(), killAt, &childServices);
                    TVODLocalDatabaseManager& db = child.Database("D");
                    child.Armed = true;
                    RunSQL(db, sql);
                    child.Armed = false;
                    Report(fd, -child.Seen);
                    _exit(0);
                } catch (...) {
                    _exit(3);
                }
            },
            [&](pid_t, int32_t value) { points = -value; });
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the child ended with " << status;
        return points;
    }

    // The row count of T, after a verification that its indexes agree with
    // its rows.
    int32_t CheckedRows() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& db = OpenDatabase(check, "D");
        EXPECT_FALSE(db.VerifyTable("T", false)) << "the table's files disagree";
        const int32_t rows = RowCount(db, "T");
        sessions.clear();
        return rows;
    }

    TVODLocalExecutionServices execution;
    ScratchFolder scratch;
    std::string image;
    std::vector<unsigned char> oldExport;
};

TEST_F(TransferKillTest, AKilledImportKeepsAllOfTheFileOrNone) {
    MakeImage();
    const std::string sql = "IMPORT TABLE T FROM \"in.txt\" IN STORE S";
    SweepEveryKill(
        "IMPORT TABLE", [&](int32_t point) { return RunChild(sql, point); },
        [&] { RestoreImage(); },
        [&] {
            const int32_t rows = CheckedRows();
            EXPECT_TRUE(rows == kRows || rows == kRows + kImported) << rows << " rows";
            return rows == kRows + kImported;
        });
}

TEST_F(TransferKillTest, AKilledExportLeavesThePreviousFileOrTheWholeNewOne) {
    MakeImage();
    const std::string sql = "EXPORT TABLE T TO \"out.txt\" IN STORE S";
    std::vector<unsigned char> newExport;
    SweepEveryKill(
        "EXPORT TABLE",
        [&](int32_t point) {
            const int32_t points = RunChild(sql, point);
            if (point == 0)
                newExport = ReadBytes(StorePath() + "out.txt");
            return points;
        },
        [&] { RestoreImage(); },
        [&] {
            const std::vector<unsigned char> file = ReadBytes(StorePath() + "out.txt");
            EXPECT_TRUE(file == oldExport || file == newExport) << file.size() << " bytes";
            EXPECT_EQ(CheckedRows(), kRows);
            return file == newExport;
        });
    EXPECT_NE(newExport, oldExport);
}

}  // namespace
}  // namespace enginetest
