// CREATE TABLE ... LIKE and ... AS through prepared statements on real
// files, and an altered table read through its indexes.

#include <filesystem>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "tests/engine/exec/query_fixture.h"

namespace {

using namespace enginetest;
using namespace querytest;

class TableDefinitionQueryTest : public QueryFixture {
protected:
    static std::string Columns(TVODLocalDatabaseManager& database, const std::string& table) {
        std::string text;
        TVODColumns& columns = Table(database, table).Columns();
        for (int32_t i = 1; i < columns.Count(); ++i) {
            const TVODColumn& column = *columns.GetColumn(i);
            text += (i > 1 ? " " : "") + column.GetName();
            if (column.Identity())
                text += "+identity";
            if (column.HasDefault())
                text += "+default";
            if (column.IsGenerated())
                text += "+generated";
        }
        return text;
    }
};

TEST_F(TableDefinitionQueryTest, LikeCopiesColumnsAndWhatItIsAskedFor) {
    TVODLocalDatabaseManager& demo = DemoSession();
    RunSQL(demo,
           "CREATE TABLE S (n INTEGER GENERATED ALWAYS AS IDENTITY, d INTEGER DEFAULT 5, "
           "g INTEGER GENERATED ALWAYS AS (d + 1), t VARCHAR(20), PRIMARY KEY (n), "
           "UNIQUE (t), CHECK (d > 0))");
    RunSQL(demo, "CREATE INDEX ByD ON S (d)");
    struct Case {
        const char* sql;
        const char* columns;
        int32_t constraints;  // not internal
        int32_t indexes;      // not internal
        const char* insert;   // a row the copy takes
    };
    for (const Case& c : std::initializer_list<Case>{
             {"CREATE TABLE C1 (LIKE S)", "n d g t", 0, 0, "(n, d, t) VALUES (NULL, 3, 'x')"},
             {"CREATE TABLE C2 (LIKE S INCLUDING IDENTITY INCLUDING DEFAULTS INCLUDING "
              "GENERATED)",
              "n+identity d+default g+generated t", 0, 0, "(t) VALUES ('x')"},
             {"CREATE TABLE C3 (LIKE S INCLUDING CONSTRAINTS INCLUDING INDEXES)", "n d g t", 3, 3,
              "(n, d, t) VALUES (1, 3, 'x')"},
         }) {
        SCOPED_TRACE(c.sql);
        RunSQL(demo, c.sql);
        const std::string name = std::string(c.sql).substr(13, 2);
        EXPECT_EQ(Columns(demo, name), c.columns);
        TVODBaseTable& table = Table(demo, name);
        int32_t constraints = 0, indexes = 0;
        for (int32_t i = 0; i < table.Constraints().Count(); ++i)
            constraints += table.Constraints().GetItem(i)->IsInternal() ? 0 : 1;
        for (int32_t i = 0; i < table.Indexes().Count(); ++i)
            indexes += table.Indexes().GetItem(i)->IsInternal() ? 0 : 1;
        EXPECT_EQ(constraints, c.constraints);
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(Run(demo, "INSERT INTO " + name + " " + c.insert), 1);
    }
    // The copied check holds.
    EXPECT_EQ(ErrorOf([&] { Run(demo, "INSERT INTO C3 (n, d) VALUES (2, -1)"); }).substr(0, 5),
              "1004 ");
    const std::string triggers =
        ErrorOf([&] { RunSQL(demo, "CREATE TABLE C4 (LIKE S INCLUDING TRIGGERS)"); });
    EXPECT_NE(triggers.find("is not available yet"), std::string::npos) << triggers;
    EXPECT_EQ(demo.Catalog().DefaultSchema().BaseTables().FindByName("C4", false), nullptr);
}

TEST_F(TableDefinitionQueryTest, LikeOfAnotherDatabaseClosesItAgain) {
    TVODLocalDatabaseManager& demo = DemoSession();
    TVODLocalSessionManager& session = demo.Session();
    RunConfigSQL(session, "CREATE DATABASE Other PATH '" + folder.Path() + "/Other/'");
    TVODDatabaseManager* other = session.OpenDatabase("Other", 1);
    RunSQL(*static_cast<TVODLocalDatabaseManager*>(other), "CREATE TABLE Remote (a INTEGER)");
    session.CloseDatabase(other);
    RunSQL(demo, "CREATE TABLE Local (LIKE Other.Remote)");
    EXPECT_EQ(Columns(demo, "Local"), "a");
    EXPECT_EQ(ErrorOf([&] { RunSQL(demo, "CREATE TABLE Local2 (LIKE Other.Nope)"); }).substr(0, 4),
              "401 ");
    // Nobody holds Other: it can be dropped.
    RunConfigSQL(session, "DROP DATABASE Other");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/Other/"));
}

TEST_F(TableDefinitionQueryTest, AsQueryDefinesColumnsAndFillsThemWithData) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 12);
    Run(demo, "CREATE TABLE Empty AS SELECT ID, Name FROM Companies WITH NO DATA");
    EXPECT_EQ(Columns(demo, "Empty"), "ID Name");
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Empty"), (TRows{{"0"}}));
    Run(demo, "CREATE TABLE Busy AS SELECT ID, Name FROM Companies WHERE Status = 1 WITH DATA");
    EXPECT_EQ(Query(demo, "SELECT ID FROM Busy ORDER BY ID"), (TRows{{"1"}, {"5"}, {"9"}}));
}

TEST_F(TableDefinitionQueryTest, AWidenedColumnReadsTheSameThroughItsIndex) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 400);
    const TRows byIndex =
        Query(demo, "SELECT ID FROM Companies WHERE Name >= 'Company 2' ORDER BY Name");
    RunSQL(demo, "ALTER TABLE Companies ALTER COLUMN Name AS VARCHAR(50) COLLATE ANSI_CI");
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies WHERE Name >= 'Company 2' ORDER BY Name"),
              byIndex);
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Companies WHERE Name LIKE 'company 1%'"),
              (TRows{{"111"}}));
    Run(demo,
        "UPDATE Companies SET Name = 'A rather longer company name than before' "
        "WHERE ID = 7");
    EXPECT_EQ(Query(demo,
                    "SELECT ID FROM Companies WHERE Name = "
                    "'a rather longer company name than before'"),
              (TRows{{"7"}}));
}

}  // namespace
