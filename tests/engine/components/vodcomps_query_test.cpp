#include <algorithm>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class QueryTest : public DemoComponentsTest {
protected:
    TVODQuery& NewQuery(const std::string& sql) { return Keep(DemoQuery(sql)); }
};

TEST_F(QueryTest, JoinWithOrderByOpensReadOnlyWithMappedFieldTypes) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute(
        "INSERT INTO Sites (ID, CompanyID, Town, Size) VALUES (1, 2, 'North', 5), "
        "(2, 3, 'South', 6), (3, 2, 'East', 7)");
    TVODQuery& query = NewQuery(
        "SELECT c.Name, s.Town FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
        "ORDER BY c.Name, s.Town");
    query.ExecuteStatement();
    ASSERT_TRUE(query.Active());
    EXPECT_EQ((std::vector<std::string>{"Company 2", "Company 2", "Company 3"}),
              Column(query, "Name"));
    EXPECT_EQ((std::vector<std::string>{"East", "North", "South"}), Column(query, "Town"));
    EXPECT_EQ(query.FieldByName("Town")->Origin, "Sites.Town");
    EXPECT_TRUE(query.ReadOnly());
    EXPECT_FALSE(query.CanModify());
    // Read-only stays set once a read-only result was answered.
    query.Close();
    query.SQL().SetText("SELECT Name FROM Companies");
    EXPECT_TRUE(query.ReadOnly());

    db.Execute(
        "CREATE TABLE Ledger (ID INTEGER GENERATED ALWAYS AS IDENTITY, Name VARCHAR(40), "
        "Amount DECIMAL(19,2), Fixed CHAR(8), Notes CLOB, Data BLOB)");
    TVODQuery& ledger = NewQuery("SELECT * FROM Ledger");
    ledger.ExecuteStatement();
    struct Expected {
        const char* name;
        TFieldType type;
        int32_t size;
    };
    for (const Expected& e : {Expected{"ID", ftAutoInc, 0}, Expected{"Name", ftString, 40},
                              Expected{"Amount", ftBCD, 2}, Expected{"Fixed", ftFixedChar, 8},
                              Expected{"Notes", ftMemo, 0}, Expected{"Data", ftBlob, 0}}) {
        TField* field = ledger.FieldByName(e.name);
        EXPECT_EQ(field->DataType(), e.type) << e.name;
        EXPECT_EQ(field->Size(), e.size) << e.name;
    }
}

// A result column's field type follows its source column as it is at each
// open: another writer recreating the table with or without the identity
// column between two opens of one query component is seen.
TEST_F(QueryTest, ResultIdentityFieldFollowsTheSourceTableAtEachOpen) {
    TVODDatabase& db = DemoDatabase(0);
    const std::string identity =
        "CREATE TABLE Ledger (ID INTEGER GENERATED ALWAYS AS IDENTITY, Name VARCHAR(40))";
    const std::string plain = "CREATE TABLE Ledger (ID INTEGER, Name VARCHAR(40))";
    db.Execute(identity);
    TVODQuery& query = NewQuery("SELECT ID, Name FROM Ledger");
    query.Open();
    EXPECT_EQ(query.FieldByName("ID")->DataType(), ftAutoInc);
    query.Close();
    for (bool forked : {false, true}) {
        for (const std::string* table : {&plain, &identity}) {
            RunAsOtherWriter(forked, "DROP TABLE Ledger");
            RunAsOtherWriter(forked, *table);
            query.Open();
            EXPECT_EQ(query.FieldByName("ID")->DataType(),
                      table == &identity ? ftAutoInc : ftInteger)
                << (forked ? "forked " : "session ") << *table;
            EXPECT_EQ(query.FieldByName("Name")->DataType(), ftString);
            query.Close();
        }
    }
}

// Result columns taken from two tables in turn each follow their own
// source: an identity column of one table and a plain one of the other
// keep their field types whichever comes first. Columns of one table named
// out of the table's order find their own sources too.
TEST_F(QueryTest, ResultColumnsFromTwoTablesFollowTheirOwnSources) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE Ledger (ID INTEGER GENERATED ALWAYS AS IDENTITY, Name VARCHAR(40))");
    db.Execute("CREATE TABLE Plain (ID INTEGER, Name VARCHAR(40))");
    db.Execute(
        "CREATE TABLE Mixed (A INTEGER, ID INTEGER GENERATED ALWAYS AS IDENTITY, B INTEGER)");
    using Fields = std::vector<std::pair<const char*, TFieldType>>;
    struct Case {
        const char* sql;
        Fields fields;
    };
    for (const Case& c : std::vector<Case>{
             {"SELECT l.ID, p.ID AS PID, l.Name, p.Name AS PName FROM Ledger l, Plain p",
              {{"ID", ftAutoInc}, {"PID", ftInteger}, {"Name", ftString}, {"PName", ftString}}},
             {"SELECT p.ID, l.ID AS LID, p.Name, l.Name AS LName FROM Plain p, Ledger l",
              {{"ID", ftInteger}, {"LID", ftAutoInc}, {"Name", ftString}, {"LName", ftString}}},
             {"SELECT * FROM Mixed", {{"A", ftInteger}, {"ID", ftAutoInc}, {"B", ftInteger}}},
             {"SELECT A, B, ID FROM Mixed",
              {{"A", ftInteger}, {"B", ftInteger}, {"ID", ftAutoInc}}},
             {"SELECT ID, A, B FROM Mixed",
              {{"ID", ftAutoInc}, {"A", ftInteger}, {"B", ftInteger}}}}) {
        TVODQuery& query = NewQuery(c.sql);
        query.Open();
        ASSERT_EQ(query.FieldCount(), static_cast<int32_t>(c.fields.size())) << c.sql;
        for (const auto& [name, type] : c.fields)
            EXPECT_EQ(query.FieldByName(name)->DataType(), type) << c.sql << " " << name;
    }
}

// A value the statement gives an identity column generated by default
// moves the column's counter past it, wherever the column stands in the
// table: the next generated value follows it, in this session and in
// another one.
TEST_F(QueryTest, AGivenIdentityValueMovesTheNextGeneratedOnePastIt) {
    TVODDatabase& db = DemoDatabase(0);
    for (const char* create :
         {"CREATE TABLE Counted (n INTEGER GENERATED BY DEFAULT AS IDENTITY, a INTEGER)",
          "CREATE TABLE Counted (a INTEGER, b INTEGER, n INTEGER GENERATED BY DEFAULT AS "
          "IDENTITY)"}) {
        db.Execute(create);
        db.Execute("INSERT INTO Counted (a) VALUES (1)");
        db.Execute("INSERT INTO Counted (a, n) VALUES (2, 10)");
        db.Execute("INSERT INTO Counted (a) VALUES (3)");
        RunAsOtherWriter(false, "INSERT INTO Counted (a) VALUES (4)");
        EXPECT_EQ(comptest::QueryRows("SELECT a, n FROM Counted ORDER BY a"),
                  (std::vector<std::string>{"1|1", "2|10", "3|11", "4|12"}))
            << create;
        db.Execute("DROP TABLE Counted");
    }
}

TEST_F(QueryTest, StatementsWithoutResultRunOnlyThroughExecuteStatement) {
    DemoDatabase(4);
    TVODQuery& update = NewQuery("UPDATE Companies SET Status = 9 WHERE ID > 1");
    update.ExecuteStatement();
    EXPECT_FALSE(update.Active());
    EXPECT_EQ(update.RowsAffected(), 3);
    EXPECT_FALSE(update.Prepared());
    EXPECT_EQ(update.Database(), nullptr);

    EXPECT_EQ(ErrorOf([&] { update.Open(); }), "EDatabaseError Error creating table handle");
    EXPECT_FALSE(update.Active());
    EXPECT_FALSE(update.Prepared());

    TVODQuery& check = NewQuery("SELECT ID FROM Companies WHERE Status = 9");
    check.Open();
    EXPECT_EQ(check.RecordCount(), 3);

    TVODQuery& empty = NewQuery("");
    EXPECT_EQ(ErrorOf([&] { empty.ExecuteStatement(); }),
              "EDatabaseError No SQL statement specified");
    EXPECT_EQ(ErrorOf([&] { empty.Open(); }), "EDatabaseError No SQL statement specified");
    EXPECT_EQ(ErrorOf([&] { empty.Prepare(); }), "EDatabaseError No SQL statement specified");
    EXPECT_EQ(empty.Database(), nullptr);
}

TEST_F(QueryTest, ParameterScan) {
    struct Case {
        const char* sql;
        const char* processed;
        std::vector<std::string> params;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM T WHERE a = :a OR b = :a",
         "SELECT * FROM T WHERE a = ? OR b = ?",
         {"a", "a"}},
        {"SELECT ':x', \"t:y\" FROM T WHERE c = :c",
         "SELECT ':x', \"t:y\" FROM T WHERE c = ?",
         {"c"}},
        {"SELECT * FROM T WHERE d = :\"Odd Name\" -- :no\n",
         "SELECT * FROM T WHERE d = ? -- :no\n",
         {"Odd Name"}},
        {"SELECT 'it''s :z' FROM T WHERE a = : ", "SELECT 'it''s :z' FROM T WHERE a = : ", {}},
    };
    TVODQuery query(nullptr);
    for (const Case& c : cases) {
        query.SQL().SetText(c.sql);
        std::string processed = query.ProcessedSQL();
        // The text list ends its last line with a line break.
        while (!processed.empty() && (processed.back() == '\n' || processed.back() == '\r'))
            processed.pop_back();
        std::string expected = c.processed;
        while (!expected.empty() && expected.back() == '\n')
            expected.pop_back();
        EXPECT_EQ(processed, expected) << c.sql;
        std::vector<std::string> names;
        for (int32_t i = 0; i < query.ParamCount(); ++i) {
            names.push_back(query.Params().Items(i)->Name);
            EXPECT_EQ(query.Params().Items(i)->ParamType, ptInput);
        }
        EXPECT_EQ(names, c.params) << c.sql;
    }

    // Values carry over by name to a new scan; with ParamCheck off the list
    // stays while markers still become question marks.
    query.SQL().SetText("SELECT * FROM T WHERE a = :a");
    query.GetParamByName("a")->SetAsInteger(7);
    query.SQL().SetText("SELECT * FROM T WHERE b = :b AND a = :a");
    EXPECT_EQ(query.GetParamByName("a")->AsInteger(), 7);
    EXPECT_TRUE(query.GetParamByName("b")->IsNull());
    query.SetParamCheck(false);
    query.SQL().SetText("SELECT * FROM T WHERE c = :c");
    EXPECT_EQ(query.ParamCount(), 2);
    EXPECT_NE(query.ProcessedSQL().find("c = ?"), std::string::npos);
}

TEST_F(QueryTest, PreparedOnceExecutedPerValue) {
    DemoDatabase(5);
    TVODQuery& query = NewQuery("SELECT Name FROM Companies WHERE ID = :ColName");
    int prepares = 0;
    query.BeforePrepare = [&](TObject*) { ++prepares; };
    query.Prepare();
    TVODStatementManager* statement = query.StatementManager();
    ASSERT_NE(statement, nullptr);
    std::vector<std::string> names;
    for (int id : {4, 2, 5}) {
        query.GetParamByName("ColName")->SetAsInteger(id);
        query.ExecuteStatement();
        names.push_back(query.FieldByName("Name")->AsString());
        query.Close();
        EXPECT_TRUE(query.Prepared());
    }
    EXPECT_EQ((std::vector<std::string>{"Company 4", "Company 2", "Company 5"}), names);
    EXPECT_EQ(prepares, 1);
    EXPECT_EQ(query.StatementManager(), statement);
    EXPECT_EQ(query.Params().Items(0)->DataType, ftInteger);

    query.UnPrepare();
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Database(), nullptr);
    // Without an explicit prepare each open prepares and each close unprepares.
    query.Open();
    query.Close();
    EXPECT_EQ(prepares, 2);
    EXPECT_FALSE(query.Prepared());
}

TEST_F(QueryTest, SessionAndDatabaseExecuteLeaveNoQueryBehind) {
    TVODDatabase& db = DemoDatabase(3);
    TParams params;
    params.CreateParam(ftInteger, "s", ptInput)->SetAsInteger(2);
    EXPECT_EQ(db.Execute("UPDATE Companies SET Town = 'X' WHERE Status >= :s", &params), 1);
    EXPECT_EQ(ErrorOf([&] { db.Execute("UPDATE Nowhere SET a = 1"); }).rfind("EVODError ", 0), 0u);
    EXPECT_FALSE(HoldsObjects(*db.DatabaseManager()->Statements));
    EXPECT_FALSE(HoldsObjects(*db.DatabaseManager()->Cursors));
    EXPECT_EQ(db.DataSetCount(), 0);
    EXPECT_EQ(db.UseCount(), 0);

    // A query handed in is used and kept.
    TVODQuery& mine = NewQuery("");
    EXPECT_EQ(db.Execute("SELECT * FROM Companies", nullptr, &mine), 3);
    EXPECT_TRUE(mine.Active());
    EXPECT_EQ(mine.RecordCount(), 3);
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// A query asked for a sensitive result edits its table: a posted change
// is in the table at once. Its expressions are read-only computed fields.
TEST_F(QueryTest, ASensitiveQueryEditsItsTableInPlace) {
    TVODDatabase& db = DemoDatabase(8);
    TVODQuery& query = NewQuery("SELECT *, ID * 10 AS Tenfold FROM Companies WHERE ID > 5");
    query.SetRequestSensitive(true);
    query.Open();
    ASSERT_TRUE(query.Active());
    EXPECT_TRUE(query.StatementManager()->IsSensitive());
    EXPECT_TRUE(query.CanModify());
    EXPECT_EQ((std::vector<std::string>{"6", "7", "8"}), Column(query, "ID"));
    EXPECT_EQ((std::vector<std::string>{"60", "70", "80"}), Column(query, "Tenfold"));
    EXPECT_EQ(query.FieldByName("Name")->Origin, "Companies.Name");

    query.First();
    query.Edit();
    query.FieldByName("Name")->SetAsString("Renamed");
    query.Post();
    TVODQuery& check = NewQuery("SELECT Name FROM Companies WHERE ID = 6");
    check.Open();
    EXPECT_EQ((std::vector<std::string>{"Renamed"}), Column(check, "Name"));
    check.Close();
    db.Execute("UPDATE Companies SET ID = 9 WHERE ID = 8");
    query.Refresh();
    EXPECT_EQ((std::vector<std::string>{"60", "70", "90"}), Column(query, "Tenfold"));
}

TEST_F(QueryTest, DetailQueryFollowsItsMaster) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute(
        "INSERT INTO Sites (ID, CompanyID, Town, Size) VALUES (1, 1, 'North', 5), "
        "(2, 2, 'South', 6), (3, 2, 'East', 7)");
    auto masterTable = DemoTable("Companies");
    TVODTable& master = *masterTable;
    TDataSource source(nullptr);
    source.SetDataSet(&master);
    TVODQuery& detail = NewQuery("SELECT Town FROM Sites WHERE CompanyID = :ID ORDER BY Town");
    detail.SetDataSource(&source);
    master.Open();
    detail.Open();
    EXPECT_EQ((std::vector<std::string>{"North"}), Column(detail, "Town"));
    master.Next();
    EXPECT_EQ((std::vector<std::string>{"East", "South"}), Column(detail, "Town"));
    master.Next();
    EXPECT_EQ(detail.RecordCount(), 0);
    std::vector<TField*> masterFields, detailFields;
    detail.GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master.FieldByName("ID"));
    EXPECT_TRUE(detailFields.empty());

    TDataSource own(nullptr);
    own.SetDataSet(&detail);
    EXPECT_EQ(ErrorOf([&] { detail.SetDataSource(&own); }),
              "EDatabaseError Circular data links are not allowed");
    detail.SetDataSource(nullptr);
}

// The tables of one FROM list open their database once with its check;
// a table of another database, first, last or between two of the current
// one, is still read from its own.
TEST_F(QueryTest, TablesOfTwoDatabasesAreEachReadFromTheirOwn) {
    DemoDatabase(3);
    sessions[0]->Execute("CREATE DATABASE Other PATH " + Quoted(folder.Path() + "/Other/"));
    TVODDatabase& other = NewDatabase("OT", "Other");
    other.Execute("CREATE TABLE Companies (ID INTEGER, Name VARCHAR(40))");
    other.Execute("INSERT INTO Companies VALUES (2, 'Other 2'), (3, 'Other 3'), (4, 'Other 4')");
    const std::vector<std::string> pairs = {"Company 2|Other 2", "Company 3|Other 3"};
    for (const char* sql :
         {"SELECT c.Name, o.Name FROM Companies c, Other.Companies o WHERE o.ID = c.ID",
          "SELECT c.Name, o.Name FROM Other.Companies o INNER JOIN Companies c ON c.ID = o.ID",
          "SELECT c.Name, o.Name FROM Other.Companies o, Demo.Companies c WHERE c.ID = o.ID",
          "SELECT c.Name, o.Name FROM Companies c, Other.Companies o, Companies d "
          "WHERE o.ID = c.ID AND d.ID = o.ID"})
        EXPECT_EQ(SortedQueryRows(sql), pairs) << sql;
    EXPECT_EQ(SortedQueryRows("SELECT a.Name, b.ID FROM Other.Companies a, Other.Companies b "
                              "WHERE b.ID = a.ID AND a.ID > 3"),
              std::vector<std::string>{"Other 4|4"});
}

// A query naming a table of another database lets that database's catalog
// go once it is prepared, as a query of its own database does: another
// session then changes the catalog while the query is open and after.
TEST_F(QueryTest, AQueryOfAnotherDatabaseLeavesItsCatalogFree) {
    DemoDatabase(3);
    sessions[0]->Execute("CREATE DATABASE Other PATH " + Quoted(folder.Path() + "/Other/"));
    NewDatabase("OT", "Other").Execute("CREATE TABLE Companies (ID INTEGER, Name VARCHAR(40))");
    NewSession("S2");
    TVODDatabase& second = NewDatabase("OT2", "Other", "S2");
    int32_t created = 0;
    for (const char* sql : {"SELECT * FROM Other.Companies", "SELECT * FROM Companies"}) {
        auto query = DemoQuery(sql);
        query->Open();
        second.Execute("CREATE TABLE Later" + std::to_string(++created) + " (ID INTEGER)");
        query->Close();
        second.Execute("CREATE TABLE Later" + std::to_string(++created) + " (ID INTEGER)");
    }
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Other.Later4"), std::vector<std::string>{"0"});
}

// An open that prepares and executes in one call checks the database once;
// a query prepared earlier checks it again when opened, so a revoke of the
// user's access to the database in between, by a forked process or by
// another session, refuses the open.
class PreparedQueryTest : public QueryTest {
protected:
    void RevokeBetweenPrepareAndOpen(bool forked) {
        DemoDatabase(3);
        TVODSession& admin = *sessions[0];
        admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
        TVODSession& bob = NewSession("S3");
        bob.SetLoginUser("Bob");
        bob.SetLoginPassword("sekrit99");
        NewDatabase("DB3", "Demo", "S3");
        auto bobQuery = [&](const std::string& sql) -> TVODQuery& {
            auto query = DemoQuery(sql);
            query->SetSessionName("S3");
            query->SetDatabaseName("DB3");
            return Keep(std::move(query));
        };
        TVODQuery& once = bobQuery("SELECT Name FROM Companies WHERE ID = 2");
        once.Open();
        EXPECT_EQ(once.FieldByName("Name")->AsString(), "Company 2");
        once.Close();

        TVODQuery& prepared = bobQuery("SELECT Name FROM Companies WHERE ID = 3");
        prepared.Prepare();
        RunAsOtherWriter(forked, "REVOKE SELECT ON DATABASE Demo FROM Public");
        const std::string refused = ErrorOf([&] { prepared.Open(); });
        EXPECT_NE(refused.find("Demo does not exist"), std::string::npos) << refused;
        EXPECT_FALSE(prepared.Active());
        const std::string again = ErrorOf([&] { once.Open(); });
        EXPECT_NE(again.find("does not exist"), std::string::npos) << again;
    }
};

TEST_F(PreparedQueryTest, RevokedByAForkedProcessBeforeItsOpen) {
    RevokeBetweenPrepareAndOpen(true);
}

TEST_F(PreparedQueryTest, RevokedByAnotherSessionBeforeItsOpen) {
    RevokeBetweenPrepareAndOpen(false);
}

}  // namespace
}  // namespace comptest
