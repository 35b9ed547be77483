// Update files of many records through the session and database components:
// changes of every kind to two published tables, with values that are NULL,
// short, and longer than the pieces an update file is written and read in,
// saved at no compression and at the highest level and loaded into a copy
// restored from a backup, which must then equal the original; and a writer
// in a forked process while a save runs.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace update_files_test {
namespace {

// Letters that deflate cannot shrink much, so that the update file grows
// with them at every compression level.
std::string NoiseText(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    std::string text(length, 'a');
    for (char& c : text)
        c = static_cast<char>('a' + random() % 26);
    return text;
}

class UpdateFilesTest : public comptest::DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        db = &DemoDatabase(40);
        session = sessions.back().get();
        session->Execute("CREATE STORE S AS LOCAL PATH " + Quoted(folder.Path() + "/store"));
    }

    std::string Run(const std::string& sql) {
        return comptest::ErrorOf([&] { session->Execute(sql); });
    }
    // Every column of both tables, rows in key order, fields joined by "|".
    std::vector<std::string> Contents(const std::string& database) {
        std::vector<std::string> rows;
        for (const char* sql :
             {"SELECT * FROM Companies ORDER BY ID", "SELECT * FROM Sites ORDER BY ID"}) {
            TVODQuery query(nullptr);
            query.SetSessionName("S1");
            query.SetDatabaseName(database);
            query.SQL().SetText(sql);
            query.Open();
            for (query.First(); !query.Eof(); query.Next()) {
                std::string row;
                for (int32_t i = 0; i < query.FieldCount(); ++i) {
                    TField* field = query.Fields()->Fields(i);
                    row += (i ? "|" : "") +
                           (field->IsNull() ? std::string("NULL") : "'" + field->AsString() + "'");
                }
                rows.push_back(row);
            }
            query.Close();
        }
        return rows;
    }
    // Copy: Demo as published now, restored from a backup with its catalog
    // and fresh PublishIDs.
    void MakeCopy() {
        ASSERT_EQ(Run("PUBLISH DATABASE Demo"), "no error");
        ASSERT_EQ(Run("BACKUP DATABASE Demo AS b1 TO STORE S INCLUDE CATALOG"), "no error");
        session->Execute("CREATE DATABASE Copy PATH " + Quoted(folder.Path() + "/Copy/"));
        ASSERT_EQ(Run("RESTORE DATABASE Copy FROM b1 IN STORE S INCLUDE CATALOG RESET "
                      "PUBLISHED TABLES"),
                  "no error");
        NewDatabase("CP", "Copy");
    }

    TVODDatabase* db = nullptr;
    TVODSession* session = nullptr;
};

class UpdateFilesLevelTest : public UpdateFilesTest,
                             public ::testing::WithParamInterface<int32_t> {};

// The records of both tables alternate in time, so loading switches from
// section to section; the long notes make records larger than a block and
// than a read-ahead piece, and the whole file larger than a write piece.
TEST_P(UpdateFilesLevelTest, EveryKindOfChangeLoadsBackIdentical) {
    MakeCopy();
    const std::vector<std::string> copied = Contents("CP");
    auto demo = [&](const std::string& sql) { db->Execute(sql); };
    for (int32_t i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(i);
        demo("INSERT INTO Sites (ID, CompanyID, Town, Size) VALUES (" + n + ", " + n + ", NULL, " +
             n + ")");
        demo("UPDATE Companies SET Notes = '" + NoiseText(i * 97 % 1500, i) + "' WHERE ID = " + n);
    }
    demo("UPDATE Companies SET Notes = '" + NoiseText(150000, 1) + "' WHERE ID = 3");
    demo("UPDATE Sites SET Size = Size + 1");
    demo("UPDATE Companies SET Notes = '" + NoiseText(70000, 2) + "' WHERE ID = 4");
    // NULLs, an emptied note and a value set back to NULL.
    demo("INSERT INTO Companies (ID, Name) VALUES (41, NULL)");
    demo("UPDATE Companies SET Town = NULL, Amount = NULL, Notes = '' WHERE ID = 5");
    demo("UPDATE Companies SET Notes = NULL WHERE ID = 3");
    // A key change, a row changed twice, a row deleted and inserted again.
    demo("UPDATE Companies SET ID = 1000 WHERE ID = 30");
    demo("UPDATE Companies SET Name = 'Once' WHERE ID = 6");
    demo("UPDATE Companies SET Name = 'Twice', Status = 9 WHERE ID = 6");
    demo("DELETE FROM Sites WHERE ID = 7");
    demo("DELETE FROM Companies WHERE ID = 7");
    demo("INSERT INTO Companies (ID, Name, Notes) VALUES (7, 'Seven again', '" +
         NoiseText(90000, 3) + "')");
    demo("UPDATE Companies SET Amount = Amount * 2 WHERE ID > 30");
    const std::vector<std::string> changed = Contents("DB");
    ASSERT_NE(changed, copied);

    const std::string level = std::to_string(GetParam());
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S COMPRESSION " + level),
              "no error");
    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    EXPECT_EQ(Contents("CP"), changed);
}

INSTANTIATE_TEST_SUITE_P(UpdateFilesLevels, UpdateFilesLevelTest, ::testing::Values(0, 9));

// A save holds the published tables against writers until their records
// are in the file and the logs emptied: a forked process that writes while
// the save runs waits for it, and its change is logged afresh, so that
// nothing is lost or saved twice.
TEST_F(UpdateFilesTest, AWriterDuringASaveWaitsAndItsChangeGoesToTheNextFile) {
    MakeCopy();
    for (int32_t i = 1; i <= 40; ++i)
        db->Execute("UPDATE Companies SET Notes = '" + NoiseText(3000, i) +
                    "' WHERE ID = " + std::to_string(i));
    const std::vector<std::string> saved = Contents("DB");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t writer = -1;
    int calls = 0;
    Manager(*session).Progress->Interval = 0;
    session->OnProgress = [&](TObject*, int32_t, bool& go) {
        go = true;
        if (++calls != 2)
            return;
        writer = fork();
        if (writer == 0) {
            close(fds[0]);
            int32_t answer = 0;
            try {
                TChildEngine child(folder.Path());
                auto* demo =
                    static_cast<TVODLocalDatabaseManager*>(child.Session->OpenDatabase("Demo", 1));
                int32_t ready = 1;
                if (write(fds[1], &ready, sizeof ready) != sizeof ready)
                    _exit(4);
                demo->ExecuteSQL("UPDATE Companies SET Name = 'Meanwhile' WHERE ID = 2");
                answer = 2;
            } catch (...) {
                // Reported as the answer 0.
            }
            if (write(fds[1], &answer, sizeof answer) != sizeof answer)
                _exit(4);
            _exit(0);
        }
        // The save goes on once the writer is about to write, and a little
        // later, while it waits.
        int32_t ready = 0;
        ASSERT_EQ(read(fds[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
        usleep(200 * 1000);
    };
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S"), "no error");
    session->OnProgress = nullptr;
    ASSERT_GT(writer, 0);
    int32_t answer = 0;
    EXPECT_EQ(read(fds[0], &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
    int status = 0;
    waitpid(writer, &status, 0);
    close(fds[0]);
    close(fds[1]);
    ASSERT_EQ(answer, 2) << "the writer's change failed";

    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    EXPECT_EQ(Contents("CP"), saved);
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u2 TO STORE S COMPRESSION 0"), "no error");
    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u2 IN STORE S"), "no error");
    const std::vector<std::string> now = Contents("DB");
    EXPECT_NE(now, saved);
    EXPECT_EQ(Contents("CP"), now);
}

}  // namespace
}  // namespace update_files_test
