// The system tables of the "Configuration" database as a session meets
// them when its first statement reads one: the tables are registered on
// that first use, with their columns and rows.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class SystemTablesTest : public ComponentsTest {
protected:
    // A query of session name on the "Configuration" database.
    std::unique_ptr<TVODQuery> ConfigQuery(const std::string& sessionName, const std::string& sql) {
        auto query = std::make_unique<TVODQuery>(nullptr);
        query->SetSessionName(sessionName);
        query->SetDatabaseName("Configuration");
        query->SQL().SetText(sql);
        return query;
    }

    std::vector<std::string> Names(const std::string& sessionName, const std::string& sql) {
        auto query = ConfigQuery(sessionName, sql);
        query->Open();
        std::vector<std::string> names;
        for (query->First(); !query->Eof(); query->Next())
            names.push_back(query->Fields()->Fields(0)->AsString());
        return names;
    }

    // Session sessionName logged in as Bob, a user without administrator
    // rights.
    void OpenBob(const std::string& sessionName) {
        TVODSession& bob = NewSession(sessionName);
        bob.SetLoginUser("Bob");
        bob.SetLoginPassword("sekrit99");
        bob.Open();
    }
};

TEST_F(SystemTablesTest, FirstStatementOfASessionFindsTheTables) {
    TVODSession& admin = NewSession();
    admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");

    // Bob's first statement reads a table open to Public: only his own user.
    OpenBob("S2");
    EXPECT_EQ(Names("S2", "SELECT Name FROM Users"), std::vector<std::string>{"Bob"});
    EXPECT_EQ(Names("S2", "SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM DataTypes"),
              std::vector<std::string>{"34"});

    // An administrator's new session opens one as a table component first.
    NewSession("S3").Open();
    TVODTable log(nullptr);
    log.SetSessionName("S3");
    log.SetDatabaseName("Configuration");
    log.SetTableName("LogEvents");
    log.Open();
    EXPECT_NE(log.FindField("ErrorCode"), nullptr);
    EXPECT_NE(log.FindField("SessionName"), nullptr);
    log.Close();
}

// A table component kept open on a configuration system table shows what
// another session changed in the configuration, once its own session has
// read the new configuration (any statement does) or the table is
// refreshed, filtered or not.
TEST_F(ComponentsTest, OpenConfigurationTableShowsUsersCreatedElsewhere) {
    NewSession("S1").Open();
    NewSession("S2").Open();
    auto names = [](TVODTable& table) {
        std::vector<std::string> found;
        for (table.First(); !table.Eof(); table.Next())
            found.push_back(table.FieldByName("Name")->AsString());
        return found;
    };
    auto readConfiguration = [](const std::string& sessionName) {
        TVODQuery query(nullptr);
        query.SetSessionName(sessionName);
        query.SetDatabaseName("Configuration");
        query.SQL().SetText("SELECT Name FROM Databases");
        query.Open();
    };
    struct Case {
        const char* name;
        bool filtered;
        bool refresh;
    } cases[] = {{"read again", false, false},
                 {"refreshed", false, true},
                 {"filtered, read again", true, false},
                 {"filtered, refreshed", true, true}};
    int32_t created = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = "Bob" + std::to_string(++created);
        TVODTable users(nullptr);
        users.SetSessionName("S1");
        users.SetDatabaseName("Configuration");
        users.SetTableName("Users");
        users.SetFilter("Name = " + Quoted(user));
        users.SetFiltered(c.filtered);
        users.Open();
        const std::vector<std::string> before = names(users);
        sessions[1]->Execute("CREATE USER " + user + " PASSWORD 'sekrit99'");
        if (c.refresh)
            users.Refresh();
        else
            readConfiguration("S1");
        const std::vector<std::string> after = names(users);
        EXPECT_NE(std::find(after.begin(), after.end(), user), after.end());
        EXPECT_EQ(after.size(), (c.filtered ? 0 : before.size()) + 1);
    }
}

}  // namespace
}  // namespace comptest
