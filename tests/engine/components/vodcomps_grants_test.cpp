// Privileges on tables and databases as a second user meets them through
// the components: GRANT and REVOKE by the administrator, and what Bob may
// then create, read, insert and update.

#include <chrono>
#include <thread>

#include "engine/catalog/vodconfig_tables.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class GrantTest : public DemoComponentsTest {
protected:
    // Bob's session S2 and database component DB2 on Demo.
    TVODDatabase& BobDatabase() {
        TVODSession& bob = NewSession("S2");
        bob.SetLoginUser("Bob");
        bob.SetLoginPassword("sekrit99");
        return NewDatabase("DB2", "Demo", "S2");
    }

    static std::unique_ptr<TVODQuery> BobQuery(const std::string& sql) {
        auto query = DemoQuery(sql);
        query->SetSessionName("S2");
        query->SetDatabaseName("DB2");
        return query;
    }

    static std::unique_ptr<TVODTable> BobTable(const std::string& name) {
        auto table = DemoTable(name);
        table->SetSessionName("S2");
        table->SetDatabaseName("DB2");
        return table;
    }

    // "Privilege>GrantedTo<GrantedBy" of every grant on table, as the
    // administrator's Information tables list them.
    static std::vector<std::string> TableGrants(const std::string& table) {
        auto query = DemoQuery(
            "SELECT Privilege, GrantedTo, GrantedBy FROM Information.TablePrivileges "
            "WHERE Name = '" +
            table + "'");
        query->Open();
        std::vector<std::string> grants;
        for (query->First(); !query->Eof(); query->Next())
            grants.push_back(query->FieldByName("Privilege")->AsString() + ">" +
                             query->FieldByName("GrantedTo")->AsString() + "<" +
                             query->FieldByName("GrantedBy")->AsString());
        return grants;
    }

    static int32_t Count(const std::string& sql) {
        auto query = DemoQuery(sql);
        query->Open();
        return query->Fields()->Fields(0)->AsInteger();
    }
};

TEST_F(GrantTest, TableGrantsRunInOrderAndStopAtTheFirstFailure) {
    TVODDatabase& db = DemoDatabase(2);
    TVODSession& admin = *sessions[0];
    admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
    admin.Execute("CREATE ROLE R");
    std::vector<std::string> messages;
    db.OnStatusMessage = [&](TObject*, const std::string& text) { messages.push_back(text); };
    db.Execute("GRANT SELECT, INSERT ON TABLE Companies TO Bob, R");
    const std::string select = "Granting the privilege Select on the table Companies...";
    const std::string selected =
        "The privilege Select was granted successfully on the table Companies";
    const std::string insert = "Granting the privilege Insert on the table Companies...";
    const std::string inserted =
        "The privilege Insert was granted successfully on the table Companies";
    EXPECT_EQ(messages, (std::vector<std::string>{select, selected, select, selected, insert,
                                                  inserted, insert, inserted}));

    // The catalog keeps the grants in the order they were made.
    auto* companies = static_cast<TVODBaseTable*>(
        Manager(admin)
            .FindDatabaseManager(*static_cast<TVODDatabaseContainer*>(
                Manager(admin).Config()->Databases().FindByName("Demo", true)))
            ->Catalog()
            .DefaultSchema()
            .BaseTables()
            .FindByName("Companies", true));
    std::vector<std::string> grants;
    for (int32_t i = 0; i < companies->Privileges().Count(); ++i) {
        TVODPrivilege& entry = *companies->Privileges().GetItem(i);
        if (entry.GranteeName() == "Bob" || entry.GranteeName() == "R")
            grants.push_back(entry.GetName() + " " + entry.GranteeName());
    }
    EXPECT_EQ(grants,
              (std::vector<std::string>{"Select Bob", "Select R", "Insert Bob", "Insert R"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Information.TablePrivileges WHERE Name = 'Companies' "
                    "AND GrantedTo IN ('Bob', 'R')"),
              4);

    // An unknown second grantee: the first grant stays, the failure is logged.
    EXPECT_EQ(
        ErrorOf([&] { db.Execute("GRANT UPDATE ON TABLE Companies TO Bob, Nobody"); }),
        "EVODError 401 The authorization Nobody does not exist in the configuration VODConfig");
    EXPECT_EQ(enginetest::LogEvents(Manager(admin)).back().Function, 80);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Information.TablePrivileges WHERE Name = 'Companies' "
                    "AND GrantedTo = 'Bob' AND Privilege = 'Update'"),
              1);

    TVODDatabase& bob = BobDatabase();
    EXPECT_EQ(ErrorOf([&] { bob.Execute("GRANT SELECT ON TABLE Companies TO Bob"); }),
              "EVODError 502 Administrator privileges are required to perform this operation "
              "(GRANT Select ON Companies TO Bob)");
}

TEST_F(GrantTest, BobMeetsWhatHisPrivilegesAllow) {
    TVODDatabase& db = DemoDatabase(2);
    TVODSession& admin = *sessions[0];
    admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
    TVODDatabase& bob = BobDatabase();

    EXPECT_EQ(ErrorOf([&] { bob.Execute("CREATE TABLE X (A INTEGER)"); }),
              "EVODError 503 The current user does not have the proper privileges to perform "
              "this operation (CREATE TABLE X)");
    admin.Execute("GRANT CREATE ON DATABASE Demo TO Bob");
    bob.Execute("CREATE TABLE X (A INTEGER)");

    db.Execute("REVOKE INSERT ON TABLE Companies FROM Public");
    const std::string noInsert =
        "EVODError 503 The current user does not have the proper privileges to perform this "
        "operation (INSERT)";
    EXPECT_EQ(ErrorOf([&] { bob.Execute("INSERT INTO Companies (ID, Name) VALUES (9, 'Nine')"); }),
              noInsert);
    {
        auto table = BobTable("Companies");
        table->Open();
        table->Append();
        table->FieldByName("ID")->SetAsInteger(10);
        EXPECT_EQ(ErrorOf([&] { table->Post(); }), noInsert);
        table->Cancel();
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Companies"), 2);
    bob.Execute("UPDATE Companies SET Name = 'Renamed' WHERE ID = 1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Companies WHERE Name = 'Renamed'"), 1);

    // Without Select the table is not there for Bob.
    db.Execute("REVOKE SELECT ON TABLE Companies FROM Public");
    const std::string select = ErrorOf([&] { BobQuery("SELECT * FROM Companies")->Open(); });
    EXPECT_NE(select.find("Companies does not exist"), std::string::npos) << select;
    const std::string open = ErrorOf([&] { BobTable("Companies")->Open(); });
    EXPECT_NE(open.find("Companies does not exist"), std::string::npos) << open;

    // Without Select on the database, nor is Demo.
    admin.Execute("REVOKE SELECT ON DATABASE Demo FROM Public");
    bob.Close();
    EXPECT_EQ(ErrorOf([&] { bob.Open(); }), "EVODError 401 The database Demo does not exist");
    auto databases = BobQuery("SELECT Name FROM Databases");
    databases->SetDatabaseName("Configuration");
    databases->Open();
    EXPECT_EQ(Column(*databases, "Name"), std::vector<std::string>{});
}

// A table Bob creates holds the default grants, which every reader of the
// catalog lists; a REVOKE or GRANT by another process or session between
// two of Bob's statements decides the next one.
TEST_F(GrantTest, ANewTablesDefaultGrantsAndOtherWritersChangesToThem) {
    TVODDatabase& db = DemoDatabase(1);
    TVODSession& admin = *sessions[0];
    admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
    admin.Execute("GRANT CREATE ON DATABASE Demo TO Bob");
    TVODDatabase& bob = BobDatabase();
    bob.Execute("CREATE TABLE Own (A INTEGER)");
    bob.Execute("INSERT INTO Own (A) VALUES (1)");

    std::vector<std::string> expected;
    for (const char* grantee : {"System", "Administrators", "Bob", "Public"}) {
        const int32_t last = std::string(grantee) == "Public" ? vodpriv::Delete : vodpriv::Drop;
        for (int32_t p = vodpriv::Select; p <= last; ++p)
            expected.push_back(GetPrivilegeName(p) + ">" + grantee + "<System");
    }
    EXPECT_EQ(TableGrants("Own"), expected);

    // Bob reads his table through his grant or Public's; with both revoked
    // by a forked process it is not there for him, for reading or writing.
    auto own = BobQuery("SELECT A FROM Own");
    own->Open();
    own->Close();
    RunAsOtherWriter(true, "REVOKE SELECT ON TABLE Own FROM Bob, Public");
    const std::string refused = ErrorOf([&] { own->Open(); });
    EXPECT_NE(refused.find("Own does not exist"), std::string::npos) << refused;
    EXPECT_EQ(ErrorOf([&] { bob.Execute("INSERT INTO Own (A) VALUES (2)"); }),
              "EVODError 700 An error was found in the statement at line 1 and column 13 (The "
              "table or view Own does not exist in the schema Default)");
    EXPECT_EQ(TableGrants("Own").size(), expected.size() - 2);

    // The administrator's session gives Select back to Bob alone.
    db.Execute("GRANT SELECT ON TABLE Own TO Bob");
    own->Open();
    EXPECT_EQ(Column(*own, "A"), std::vector<std::string>{"1"});
}

// Bob's database stays open while a forked process or the administrator's
// session takes his Select on the database away and gives it back: each of
// his next queries meets the configuration as it then stands, also once its
// file has stood unwritten long enough for a look at its name to vouch for
// what his session loaded from it.
TEST_F(GrantTest, ADatabaseGrantChangedByAnotherWriterDecidesBobsNextQuery) {
    DemoDatabase(2);
    TVODSession& admin = *sessions[0];
    admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
    TVODDatabase& bob = BobDatabase();
    bob.Open();
    auto count = [] {
        std::string answer;
        const std::string error = ErrorOf([&] {
            auto query = BobQuery("SELECT COUNT(*) FROM Companies");
            query->Open();
            answer = query->Fields()->Fields(0)->AsString();
        });
        return answer.empty() ? error : answer;
    };
    for (bool forked : {true, false}) {
        SCOPED_TRACE(forked ? "forked" : "second session");
        // The change time of a file written within the last clock ticks
        // proves nothing: the configuration file must be older.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(count(), "2");
        EXPECT_EQ(count(), "2");
        const std::string revoke = "REVOKE SELECT ON DATABASE Demo FROM Public";
        if (forked)
            RunInChildProcess(true, revoke);
        else
            admin.Execute(revoke);
        EXPECT_EQ(count(), "EVODError 401 The database Demo does not exist");
        admin.Execute("GRANT SELECT ON DATABASE Demo TO Public");
        EXPECT_EQ(count(), "2");
    }
}

// Bob reads two tables only through the role R, whose grants the catalog
// keeps as loaded.
class RoleGrantTest : public GrantTest {
protected:
    void SetUp() override {
        GrantTest::SetUp();
        TVODDatabase& db = DemoDatabase(1);
        TVODSession& admin = *sessions[0];
        admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
        admin.Execute("CREATE ROLE R");
        db.Execute("CREATE TABLE Twin (A INTEGER)");
        db.Execute("INSERT INTO Twin (A) VALUES (7)");
        for (const char* table : {"Companies", "Twin"}) {
            db.Execute(std::string("REVOKE SELECT ON TABLE ") + table + " FROM Public");
            db.Execute(std::string("GRANT SELECT ON TABLE ") + table + " TO R");
        }
        admin.Execute("GRANT R TO Bob");
        bob = &BobDatabase();
        rows = Count(kJoin);
        ASSERT_GT(rows, 0);
    }

    // What Bob's join answers: its count, or the error.
    std::string BobJoin() {
        std::string answer;
        const std::string error = ErrorOf([&] {
            auto query = BobQuery(kJoin);
            query->Open();
            answer = query->Fields()->Fields(0)->AsString();
        });
        return answer.empty() ? error : answer;
    }

    static constexpr char kJoin[] =
        "SELECT COUNT(*) FROM Companies c INNER JOIN Twin t ON t.A <> c.ID";
    static constexpr char kMissing[] =
        "EVODError 700 An error was found in the statement at line 1 and column 22 (The "
        "table or view Companies does not exist in the schema Default)";
    TVODDatabase* bob = nullptr;
    int32_t rows = 0;
};

// The role's grant taken away by a forked process or by the administrator's
// session refuses Bob's next SELECT, also as a statement he opened before.
TEST_F(RoleGrantTest, TheRolesGrantTakenAwayRefusesBobsNextSelect) {
    TVODDatabase& db = *databases[0];
    for (bool forked : {true, false}) {
        SCOPED_TRACE(forked ? "forked" : "second session");
        auto query = BobQuery(kJoin);
        query->Open();
        EXPECT_EQ(query->Fields()->Fields(0)->AsInteger(), rows);
        query->Close();
        const std::string revoke = "REVOKE SELECT ON TABLE Companies FROM R";
        if (forked)
            RunInChildProcess(false, revoke);
        else
            db.Execute(revoke);
        EXPECT_EQ(ErrorOf([&] { query->Open(); }), kMissing);
        EXPECT_EQ(BobJoin(), kMissing);
        db.Execute("GRANT SELECT ON TABLE Companies TO R");
        EXPECT_EQ(BobJoin(), std::to_string(rows));
    }
}

// The role taken from Bob by a forked process or by the administrator's
// session counts for every table once his session reads the configuration
// again (his database's next open), the tables he read before included;
// given back, it counts again.
TEST_F(RoleGrantTest, TheRoleTakenFromBobCountsForTheTablesHeReadBefore) {
    TVODSession& admin = *sessions[0];
    for (bool forked : {true, false}) {
        SCOPED_TRACE(forked ? "forked" : "second session");
        EXPECT_EQ(BobJoin(), std::to_string(rows));
        if (forked)
            RunInChildProcess(true, "REVOKE R FROM Bob");
        else
            admin.Execute("REVOKE R FROM Bob");
        bob->Close();
        bob->Open();
        EXPECT_EQ(BobJoin(), kMissing);
        admin.Execute("GRANT R TO Bob");
        bob->Close();
        bob->Open();
        EXPECT_EQ(BobJoin(), std::to_string(rows));
    }
}

}  // namespace
}  // namespace comptest
