// A session that has run statements keeps what it read of the
// configuration, the catalog and the tables only while nothing changed
// them: a change made between two of its statements by another session of
// the process or by another process shows in its next statement, as it
// shows to a session that never ran one.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/session/engine_fixture.h"

namespace statement_refresh_test {

using comptest::ErrorOf;

enum class Writer { Session, Process };

struct RefreshCase {
    const char* name;
    bool configuration;                // the change and the query are on "Configuration"
    std::vector<std::string> changes;  // run by the other writer, in order
    std::string query;                 // run by S1 before and after, and by a new session
};

class StatementRefreshTest : public comptest::DemoComponentsTest,
                             public ::testing::WithParamInterface<Writer> {
protected:
    // The rows of sql on database component dbName of session sessionName,
    // each row's fields joined by "|"; an error as its text alone.
    static std::vector<std::string> Rows(const std::string& sessionName, const std::string& dbName,
                                         const std::string& sql) {
        TVODQuery query(nullptr);
        query.SetSessionName(sessionName);
        query.SetDatabaseName(dbName);
        query.SQL().SetText(sql);
        std::vector<std::string> rows;
        const std::string error = ErrorOf([&] {
            query.Open();
            for (query.First(); !query.Eof(); query.Next()) {
                std::string row;
                for (int32_t i = 0; i < query.FieldCount(); ++i) {
                    TField* field = query.Fields()->Fields(i);
                    row += (i > 0 ? "|" : "") + (field->IsNull() ? "NULL" : field->AsString());
                }
                rows.push_back(row);
            }
            query.Close();
        });
        if (error != "no error")
            return {error};
        return rows;
    }

    // Runs sql as the other writer: a second session of this process, or a
    // forked process with an engine of its own.
    void RunElsewhere(bool configuration, const std::string& sql) {
        if (GetParam() == Writer::Session) {
            if (!other_) {
                other_ = &NewSession("S2");
                otherDb_ = &NewDatabase("DB2", "Demo", "S2");
            }
            if (configuration)
                other_->Execute(sql);
            else
                otherDb_->Execute(sql);
            return;
        }
        RunInChildProcess(configuration, sql);
    }

    // What a session that never ran a statement answers.
    std::vector<std::string> FreshRows(bool configuration, const std::string& sql) {
        NewSession("S3");
        NewDatabase("DB3", "Demo", "S3");
        std::vector<std::string> rows = Rows("S3", configuration ? "Configuration" : "DB3", sql);
        sessions.back()->Close();
        return rows;
    }

    TVODSession* other_ = nullptr;
    TVODDatabase* otherDb_ = nullptr;
};

TEST_P(StatementRefreshTest, ChangesBetweenStatementsShowInTheNext) {
    const std::string other = folder.Path() + "/Other/";
    const std::vector<RefreshCase> cases = {
        {"row inserted",
         false,
         {"INSERT INTO Companies (ID, Name) VALUES (7, 'Company 7')"},
         "SELECT ID, Name FROM Companies WHERE ID = 7"},
        {"row updated",
         false,
         {"UPDATE Companies SET Name = 'Renamed' WHERE ID = 1"},
         "SELECT Name FROM Companies WHERE ID = 1"},
        {"row deleted", false, {"DELETE FROM Companies WHERE ID = 2"}, "SELECT ID FROM Companies"},
        {"table created",
         false,
         {"CREATE TABLE Extra (ID INTEGER)", "INSERT INTO Extra (ID) VALUES (5)"},
         "SELECT ID FROM Extra"},
        {"column added",
         false,
         {"ALTER TABLE Companies ADD COLUMN Rank INTEGER", "UPDATE Companies SET Rank = ID * 10"},
         "SELECT * FROM Companies WHERE ID = 2"},
        {"table dropped", false, {"DROP TABLE Sites"}, "SELECT * FROM Sites"},
        // A column of the WHERE named without its table is found once for
        // the table and once for its type: both answers come from the
        // catalog as it is after the change.
        {"column dropped",
         false,
         {"ALTER TABLE Companies DROP COLUMN Town"},
         "SELECT * FROM Companies WHERE ID = 2 AND Town > ''"},
        {"column retyped",
         false,
         {"ALTER TABLE Companies ALTER COLUMN Amount AS INTEGER"},
         "SELECT * FROM Companies WHERE Amount > 0 AND ID = 2"},
        {"user created",
         true,
         {"CREATE USER Reader PASSWORD 'secret1'"},
         "SELECT Name FROM Users ORDER BY Name"},
        {"privilege granted",
         true,
         {"CREATE USER Reader PASSWORD 'secret1'", "GRANT SELECT ON DATABASE Demo TO Reader"},
         "SELECT COUNT(*) FROM DatabasePrivileges"},
        {"database created",
         true,
         {"CREATE DATABASE Other PATH " + comptest::ComponentsTest::Quoted(other)},
         "SELECT Name FROM Databases ORDER BY Name"},
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        other_ = nullptr;
        otherDb_ = nullptr;
        std::filesystem::remove_all(folder.Path());
        std::filesystem::create_directories(folder.Path());
        DemoDatabase(2);
        const std::string db = c.configuration ? "Configuration" : "DB";
        // S1 reads the configuration, the catalog and the tables first, so
        // whatever it keeps of them is there when the change comes.
        const std::vector<std::string> before = Rows("S1", db, c.query);
        Rows("S1", "DB", "SELECT * FROM Companies WHERE ID = 1");
        for (const std::string& change : c.changes)
            RunElsewhere(c.configuration, change);
        const std::vector<std::string> after = Rows("S1", db, c.query);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, FreshRows(c.configuration, c.query));
    }
}

// A catalog file copied back over the live one in place (the same file,
// written through, not replaced) is read again: the older catalog is the
// one that counts.
TEST_P(StatementRefreshTest, CatalogCopiedBackInPlaceIsReadAgain) {
    DemoDatabase(1);
    const std::string catalog = DemoPath() + "VODDatabase.VODCat";
    Rows("S1", "DB", "SELECT ID FROM Companies");
    const std::vector<char> older = [&] {
        std::vector<char> bytes(std::filesystem::file_size(catalog));
        int fd = open(catalog.c_str(), O_RDONLY);
        EXPECT_EQ(read(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        return bytes;
    }();
    RunElsewhere(false, "CREATE TABLE Extra (ID INTEGER)");
    EXPECT_EQ(Rows("S1", "DB", "SELECT COUNT(*) FROM Extra"), std::vector<std::string>{"0"});

    int fd = open(catalog.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, older.data(), older.size()), static_cast<ssize_t>(older.size()));
    close(fd);
    const std::vector<std::string> after = Rows("S1", "DB", "SELECT COUNT(*) FROM Extra");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("Extra does not exist"), std::string::npos) << after[0];
    EXPECT_EQ(Rows("S1", "DB", "SELECT ID FROM Companies"), std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(Writers, StatementRefreshTest,
                         ::testing::Values(Writer::Session, Writer::Process),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                             return info.param == Writer::Session ? "Session" : "Process";
                         });

}  // namespace statement_refresh_test
