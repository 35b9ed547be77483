// ALTER TABLE seen through SQL by what reads the table: the foreign keys
// of other tables, and a prepared query over the table.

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

// A column's own NOT NULL error, given anew by ALTER COLUMN (which copies the
// new definition over the column) and kept by other changes of the table,
// is the error this session, another one and a table component meet.
TEST_F(AlterReadersTest, ANotNullErrorGivenByAlterColumnIsTheOneEveryWriterMeets) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE Orders (ID INTEGER NOT NULL, Item VARCHAR(20) NOT NULL ERROR CODE 10001 "
        "MESSAGE 'an item is needed', PRIMARY KEY (ID))");
    db.Execute("ALTER TABLE Orders ADD COLUMN Amount INTEGER");
    db.Execute(
        "ALTER TABLE Orders ALTER COLUMN Item AS VARCHAR(30) NOT NULL ERROR CODE 10002 "
        "MESSAGE 'an item of up to 30 characters is needed'");
    const std::string refused = "EVODError 10002 an item of up to 30 characters is needed";
    const std::string insert = "INSERT INTO Orders (ID, Amount) VALUES (1, 2)";
    EXPECT_EQ(ErrorOf([&] { db.Execute(insert); }), refused);
    EXPECT_EQ(ErrorOf([&] { RunAsOtherWriter(false, insert); }), refused);
    std::unique_ptr<TVODTable> orders = OpenDemoTable("Orders");
    orders->Append();
    orders->FieldByName("ID")->SetAsInteger(1);
    EXPECT_EQ(ErrorOf([&] { orders->Post(); }), refused);
    orders->Cancel();
    orders->Close();
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Orders"), Strings{"0"});
}

// A prepared query holds its source tables open between its opens: no
// session or process changes their definitions meanwhile (300), while the
// rows and the rest of the catalog change as usual. Unprepared, the query
// lets the change through, and its next open reads the rows under the
// definitions the catalog holds then.
class PreparedQueryDefinitionsTest : public AlterReadersTest {
protected:
    // The error code of sql run by writer (through db for this session), 0
    // when it ran.
    int32_t ChangeBy(TVODDatabase& db, const std::string& writer, const std::string& sql) {
        if (writer != "another process") {
            const std::string error = ErrorOf([&] {
                if (writer == "this session")
                    db.Execute(sql);
                else
                    RunAsOtherWriter(false, sql);
            });
            if (error == "no error")
                return 0;
            EXPECT_EQ(error.substr(0, 10), "EVODError ") << error;
            return std::atoi(error.c_str() + std::min<size_t>(error.size(), 10));
        }
        int32_t reported = -1;
        RunReportingChild(
            [&](int fd) {
                int32_t answer = -1;
                try {
                    TChildEngine child(folder.Path());
                    static_cast<TVODLocalDatabaseManager*>(child.Session->OpenDatabase("Demo", 1))
                        ->ExecuteSQL(sql);
                    answer = 0;
                } catch (const EVODException& error) {
                    answer = error.ErrorCode();
                } catch (...) {
                    // Reported as -1.
                }
                _exit(write(fd, &answer, sizeof answer) == sizeof answer ? 0 : 4);
            },
            [&](pid_t, int32_t value) { reported = value; });
        return reported;
    }
};

TEST_F(PreparedQueryDefinitionsTest, TheTablesKeepTheirDefinitionsUntilTheQueryIsUnprepared) {
    struct Case {
        const char* change;
        bool held;     // refused while the query is prepared
        Strings rows;  // of the query's open after the change
    };
    const Strings before{"x|1|a1|b1", "x|2|a2|b2", "x|3|a3|b3"};
    TVODDatabase& db = DemoDatabase(0);
    for (const std::string writer : {"this session", "another session", "another process"}) {
        for (const Case& c : {
                 Case{"ALTER TABLE A DROP COLUMN X", true, {"1|a1|b1", "2|a2|b2", "3|a3|b3"}},
                 Case{"DROP INDEX B_ID FROM B", true, before},
                 Case{"CREATE TABLE C (N INTEGER)", false, before},
                 Case{"DELETE FROM B WHERE ID = 2", false, {"x|1|a1|b1", "x|3|a3|b3"}},
             }) {
            db.Execute("CREATE TABLE A (X VARCHAR(5), ID INTEGER, Label VARCHAR(10))");
            db.Execute("CREATE INDEX A_ID ON A (ID)");
            db.Execute("CREATE TABLE B (ID INTEGER, Label VARCHAR(10))");
            db.Execute("CREATE INDEX B_ID ON B (ID)");
            db.Execute("INSERT INTO A VALUES ('x', 1, 'a1'), ('x', 2, 'a2'), ('x', 3, 'a3')");
            db.Execute("INSERT INTO B VALUES (1, 'b1'), (2, 'b2'), (3, 'b3')");
            auto query = DemoQuery(
                "SELECT A.*, B.Label AS BLabel FROM A INNER JOIN B ON B.ID = A.ID ORDER BY A.ID");
            query->Prepare();
            auto rows = [&] {
                query->Open();
                Strings read;
                for (query->First(); !query->Eof(); query->Next()) {
                    std::string row;
                    for (int32_t i = 0; i < query->FieldCount(); ++i) {
                        TField* field = query->Fields()->Fields(i);
                        row += (i > 0 ? "|" : "") + (field->IsNull() ? "NULL" : field->AsString());
                    }
                    read.push_back(row);
                }
                query->Close();
                return read;
            };
            const std::string what = std::string(c.change) + ", " + writer;
            EXPECT_EQ(rows(), before) << what;
            EXPECT_EQ(ChangeBy(db, writer, c.change), c.held ? 300 : 0) << what;
            EXPECT_EQ(rows(), c.held ? before : c.rows) << what;
            if (c.held) {
                query->UnPrepare();
                EXPECT_EQ(ChangeBy(db, writer, c.change), 0) << what;
                EXPECT_EQ(rows(), c.rows) << what;
            }
            query.reset();
            db.Execute("DROP TABLE A");
            db.Execute("DROP TABLE B");
            if (!c.held && std::string(c.change).find("TABLE C") != std::string::npos)
                db.Execute("DROP TABLE C");
        }
    }
}

}  // namespace
}  // namespace comptest
