// ALTER TABLE seen through SQL by what reads the table: the foreign keys
// of other tables.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

class AlterReadersTest : public DemoComponentsTest {};

TEST_F(AlterReadersTest, AForeignKeyAddedByAlterGuardsBothTables) {
    TVODDatabase& db = DemoDatabase(3);
    for (int i = 1; i <= 3; ++i)
        db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (" + std::to_string(i) + ", " +
                   std::to_string(i) + ")");
    // Sites refers to Companies; this closes the cycle.
    db.Execute("ALTER TABLE Companies ADD COLUMN MainSite INTEGER");
    db.Execute("UPDATE Companies SET MainSite = ID");
    db.Execute(
        "ALTER TABLE Companies ADD CONSTRAINT ToSite FOREIGN KEY (MainSite) REFERENCES Sites (ID)");
    for (const char* refused :
         {"INSERT INTO Companies (ID, MainSite) VALUES (9, 99)", "DELETE FROM Sites WHERE ID = 2",
          "UPDATE Sites SET ID = 7 WHERE ID = 3"}) {
        const std::string error = ErrorOf([&] { db.Execute(refused); });
        EXPECT_EQ(error.substr(0, 14), "EVODError 1004") << refused << ": " << error;
    }
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), Strings{"3"});
    db.Execute("UPDATE Companies SET MainSite = NULL WHERE ID = 2");
    db.Execute("DELETE FROM Sites WHERE ID = 2");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), Strings{"2"});
}

// A table open in one session holds the tables its foreign keys tie it to,
// either way, for the length of its open: another session cannot change
// them meanwhile. A table tied to none (never, or no longer) holds no
// other.
TEST_F(AlterReadersTest, AnOpenTableHoldsTheTablesItsForeignKeysTieItTo) {
    struct Case {
        const char* open;
        const char* altered;
        bool refused;
    };
    TVODDatabase& db = DemoDatabase(2);
    db.Execute("CREATE TABLE Notes (Txt VARCHAR(10))");
    db.Execute(
        "CREATE TABLE Visits (CompanyID INTEGER, CONSTRAINT ToCompany FOREIGN KEY (CompanyID) "
        "REFERENCES Companies (ID))");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Visits"), Strings{"0"});
    db.Execute("ALTER TABLE Visits DROP CONSTRAINT ToCompany");
    int added = 0;
    for (const Case& c : {Case{"Companies", "Sites", true}, Case{"Sites", "Companies", true},
                          Case{"Notes", "Companies", false}, Case{"Visits", "Companies", false}}) {
        std::unique_ptr<TVODTable> table = OpenDemoTable(c.open);
        const std::string error = ErrorOf([&] {
            RunAsOtherWriter(false, std::string("ALTER TABLE ") + c.altered + " ADD COLUMN Added" +
                                        std::to_string(++added) + " INTEGER");
        });
        EXPECT_EQ(error.substr(0, 13), c.refused ? "EVODError 300" : "no error")
            << c.open << " open, " << c.altered << " altered: " << error;
    }
}

// A table of plain columns compiles nothing when it opens. A rule that
// ALTER adds (a default, a computed or a generated column) takes effect at
// the table's next open all the same, whether this session, another one or
// another process altered it, and once its column is dropped the table is
// plain again.
TEST_F(AlterReadersTest, ARuleAddedToAPlainTableAppliesUntilItsColumnIsDropped) {
    struct Case {
        const char* rule;
        const char* value;  // of V in the row of ID 7
    };
    TVODDatabase& db = DemoDatabase(0);
    for (const char* writer : {"this session", "another session", "another process"}) {
        auto alter = [&](const std::string& sql) {
            if (writer[0] == 't')
                db.Execute(sql);
            else
                RunAsOtherWriter(std::string(writer) == "another process", sql);
        };
        for (const Case& c :
             {Case{"DEFAULT 5", "5"}, Case{"DEFAULT (ID + 4)", "11"},
              Case{"COMPUTED ALWAYS AS ID * 2", "14"}, Case{"GENERATED ALWAYS AS (ID + 1)", "8"}}) {
            db.Execute("CREATE TABLE R (ID INTEGER, Txt VARCHAR(10))");
            db.Execute("INSERT INTO R (ID) VALUES (1)");
            alter(std::string("ALTER TABLE R ADD COLUMN V INTEGER ") + c.rule);
            db.Execute("INSERT INTO R (ID) VALUES (7)");
            EXPECT_EQ(QueryRows("SELECT V FROM R WHERE ID = 7"), Strings{c.value})
                << c.rule << ", " << writer;
            alter("ALTER TABLE R DROP COLUMN V");
            db.Execute("INSERT INTO R (ID, Txt) VALUES (8, 'x')");
            EXPECT_EQ(QueryRows("SELECT ID, Txt FROM R WHERE ID > 1 ORDER BY ID"),
                      (Strings{"7|NULL", "8|x"}))
                << c.rule << ", " << writer;
            db.Execute("DROP TABLE R");
        }
    }
}

}  // namespace
}  // namespace comptest
