// ALTER TABLE, RENAME TABLE and RENAME INDEX through SQL on real files: the
// rows a changed definition keeps, the indexes that agree with them, and
// the failures that leave the catalog and every file as they were.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "tests/engine/session/physical_rows.h"

namespace enginetest {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Every file of a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const std::string& folder) {
    // The map sorts by file name, so two snapshots compare equal whatever order the directory
    // iterator gives. A file added, removed or changed by one byte makes them differ. Lock files
    // are left out, so a difference in them does not count.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".VODLck")
            files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// Counts from 1 because column 0 is not one the CREATE TABLE statement declared, so the lists the
// tests expect leave it out. Result index 0 is therefore catalog column 1: for Companies, ID.
std::vector<std::string> ColumnNames(TVODBaseTable& table) {
    std::vector<std::string> names;
    for (int32_t i = 1; i < table.Columns().Count(); ++i)
        names.push_back(table.Columns().GetColumn(i)->GetName());
    return names;
}

// Gives each test 300 seeded rows and captures what the session says while a statement runs. The
// handlers are set after seeding, so the lists start without the seeding's own texts. They belong
// to this one session: statements run through another session are not collected here.
class AlterTableTest : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        Seed(300);
        session->OnStatusMessage = [this](const std::string& text) { messages.push_back(text); };
        session->OnLogMessage = [this](const std::string& text) { logged.push_back(text); };
    }

    // The rows with one column (by its old index among the shown columns)
    // left out.
    static TRows Without(TRows rows, size_t column) {
        for (auto& row : rows)
            row.erase(row.begin() + static_cast<std::ptrdiff_t>(column));
        return rows;
    }

    // Progress texts of the session. Tests clear this list before a statement, so that front() and
    // back() are the first and last text of that statement.
    std::vector<std::string> messages;
    // Log texts of the session. No test clears them, so they pile up over a whole test and have to
    // be searched by their opening words.
    std::vector<std::string> logged;
};

// The statements run in order on the same table and build on one another: DROP COLUMN x needs the
// x added just before, and MOVE TO 1 undoes MOVE TO 3. The expected rows are still worked out from
// the rows read at the start, not from the previous case, so damage done by one statement also
// shows in the later ones.
TEST_F(AlterTableTest, ColumnChangesKeepEveryRowAndIndexesAgree) {
    const TRows before = PhysicalRows(*demo, "Companies");
    ASSERT_EQ(before.size(), 300u);
    // Companies: ID, Name, Status, Amount, Founded, Town, Notes.
    struct Case {
        const char* sql;
        std::vector<std::string> columns;
        // What the rows turn into, from the rows before.
        std::function<TRows(const TRows&)> expected;
    };
    const std::vector<std::string> names = {"ID",      "Name", "Status", "Amount",
                                            "Founded", "Town", "Notes"};
    auto same = [](const TRows& rows) { return rows; };
    for (const Case& c : std::initializer_list<Case>{
             {"ALTER TABLE Companies ALTER COLUMN Town AS VARCHAR(50)", names, same},
             {"ALTER TABLE Companies ADD COLUMN x INTEGER DEFAULT 7 AT 0",
              {"x", "ID", "Name", "Status", "Amount", "Founded", "Town", "Notes"},
              [](const TRows& rows) {
                  // Works on a copy, since the rows read at the start serve the later cases too.
                  // Each row gets the default as text in front: a row beginning 1, Company 1
                  // becomes 7, 1, Company 1.
                  TRows out = rows;
                  for (auto& row : out)
                      row.insert(row.begin(), "7");
                  return out;
              }},
             {"ALTER TABLE Companies DROP COLUMN x", names, same},
             {"ALTER TABLE Companies ALTER COLUMN ID MOVE TO 3",
              {"Name", "ID", "Status", "Amount", "Founded", "Town", "Notes"},
              [](const TRows& rows) {
                  // ID is column 1, Name 2 and Status 3 before the move. MOVE TO 3 puts ID in
                  // front of the column that was third, giving Name, ID, Status, so swapping the
                  // first two values of each row is enough.
                  TRows out = rows;
                  for (auto& row : out)
                      std::swap(row[0], row[1]);
                  return out;
              }},
             {"ALTER TABLE Companies ALTER COLUMN ID MOVE TO 1", names, same},
             {"ALTER TABLE Companies ADD UNIQUE (Name) INDEX PAGE SIZE 8192", names, same},
             // Sites already refers to Companies: this closes a cycle.
             {"ALTER TABLE Companies ADD CONSTRAINT ToSite FOREIGN KEY (ID) REFERENCES Sites (ID)",
              names, same},
         }) {
        SCOPED_TRACE(c.sql);
        // Without this, front() would still be the opening text of the first case and prove
        // nothing about the current one.
        messages.clear();
        RunSQL(*demo, c.sql);
        EXPECT_EQ(messages.front(), "Altering the table Companies...");
        EXPECT_EQ(messages.back(), "The table Companies was altered successfully");
        EXPECT_EQ(ColumnNames(Table(*demo, "Companies")), c.columns);
        EXPECT_EQ(PhysicalRows(*demo, "Companies"), c.expected(before));
        // Verification reads every index against the rows.
        EXPECT_FALSE(demo->VerifyTable("Companies", false));
        // A new session reads the same definition from the catalog.
        TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("C"), "Demo");
        EXPECT_EQ(ColumnNames(Table(other, "Companies")), c.columns);
        EXPECT_EQ(PhysicalRows(other, "Companies").size(), 300u);
        // Drops the session opened for this case, so that the next ALTER does not run beside a
        // leftover session on the same table. The reference taken from it must not be used after
        // this.
        sessions.pop_back();
    }
    // The page size was set by the ADD UNIQUE statement. Reading it after the loop also shows that
    // the foreign key added later carried it over.
    EXPECT_EQ(Table(*demo, "Companies").GetIndexPageSize(), 8192);
    // No work copy is left in the folder.
    for (const auto& [name, bytes] : FolderBytes(DemoPath()))
        EXPECT_TRUE(name.rfind("VODDatabase", 0) == 0 || name.rfind("Companies", 0) == 0 ||
                    name.rfind("Sites", 0) == 0)
            << name;
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// A conversion that fails for one value does not fail the statement. Here 10, 30 and 50 become
// integers, while x in row 2 and y in row 4 turn into NULL, with one log text for each of them.
TEST_F(AlterTableTest, ValuesTheNewTypeCannotHoldBecomeNullAndAreLogged) {
    RunSQL(*demo, "CREATE TABLE T (a INTEGER NOT NULL, c VARCHAR(10), PRIMARY KEY (a))");
    InsertTexts(*demo, "T", {{"1", "10"}, {"2", "x"}, {"3", "30"}, {"4", "y"}, {"5", "50"}});
    RunSQL(*demo, "ALTER TABLE T ALTER COLUMN c AS INTEGER");
    EXPECT_EQ(PhysicalRows(*demo, "T"),
              (TRows{{"1", "10"}, {"2", "NULL"}, {"3", "30"}, {"4", "NULL"}, {"5", "50"}}));
    // Other log texts may come in between, so the ones of interest are picked by their opening
    // words. They stay in the order they were logged, which is why the first must name row 2 and
    // the second row 4.
    std::vector<std::string> nulls;
    for (const std::string& text : logged)
        if (text.rfind("The value for the c column has been set to NULL for the row ", 0) == 0)
            nulls.push_back(text);
    ASSERT_EQ(nulls.size(), 2u);
    EXPECT_NE(nulls[0].find("row 2 due to an error ("), std::string::npos) << nulls[0];
    EXPECT_NE(nulls[1].find("row 4 due to an error ("), std::string::npos) << nulls[1];
}

// The number after RESTART WITH counts as the last one used, as START WITH does: starting with 0
// the first row takes 1, and after RESTART WITH 100 the next takes 101. The cases depend on their
// order, since the last two expect the counter to go on from 201 to 202 and 203.
TEST_F(AlterTableTest, RestartWithStartsTheSequenceAgain) {
    RunSQL(*demo,
           "CREATE TABLE Counted (n INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, "
           "INCREMENT BY 1), a INTEGER)");
    InsertTexts(*demo, "Counted", {{"", "1"}, {"", "2"}});
    struct Case {
        const char* sql;
        const char* next;  // the identity the next row takes
    };
    for (const Case& c : std::initializer_list<Case>{
             // Alone it rebuilds no file; the row file's counter is set.
             {"ALTER TABLE Counted ALTER COLUMN n RESTART WITH 100", "101"},
             // With a rebuilt row file.
             {"ALTER TABLE Counted ALTER COLUMN n RESTART WITH 200, ADD COLUMN b INTEGER", "201"},
             // A later change carries the counter on.
             {"ALTER TABLE Counted ADD COLUMN c INTEGER", "202"},
             {"ALTER TABLE Counted ALTER COLUMN a AS BIGINT", "203"},
         }) {
        SCOPED_TRACE(c.sql);
        RunSQL(*demo, c.sql);
        InsertTexts(*demo, "Counted", {{"", "9"}});
        // The row just inserted is physically the last, so its first value is the identity it was
        // given.
        EXPECT_EQ(PhysicalRows(*demo, "Counted").back()[0], c.next);
        EXPECT_FALSE(demo->VerifyTable("Counted", false));
    }
    // Two rows from the start and one for each of the four cases.
    EXPECT_EQ(PhysicalRows(*demo, "Counted").size(), 6u);
}

TEST_F(AlterTableTest, FailuresLeaveTheCatalogAndEveryFileAsTheyWere) {
    AddReader(*session, "Demo", "Ann", "AnnPassword1", false);
    TVODConfig& config = *session->Config();
    // The grant changes the catalog, so it has to be finished before the folder is recorded below.
    // Otherwise it would look like a change made by a failed ALTER.
    demo->BeginCatalogUpdate();
    Table(*demo, "Companies")
        .GrantPrivilege(config.SystemUser(),
                        static_cast<TVODUser*>(config.Users().FindByName("Ann", true)), 0);
    demo->EndCatalogUpdate();
    TVODLocalDatabaseManager& annDemo =
        OpenDatabase(DiskSession("A", "Ann", "AnnPassword1"), "Demo");
    // The one reference for all cases. No case may leave a lasting change, so each is compared
    // with this same snapshot and a leftover of one would also fail those after it.
    const auto files = FolderBytes(DemoPath());
    struct Case {
        const char* sql;
        const char* error;  // its start
        // Either may be nullptr, which gives an empty function that the loop skips. The first sets
        // up the obstacle, such as an open transaction or a held table, and the second takes it
        // away.
        std::function<void()> before, after;
        TVODLocalDatabaseManager* database;
    };
    // Shared by the two lambdas of the last case: one opens the table through a second session and
    // stores the manager here, the other closes it.
    TVODSchemaObjectManager* held = nullptr;
    for (const Case& c : std::initializer_list<Case>{
             {"ALTER TABLE Companies ADD UNIQUE (Town)", "1004 ", nullptr, nullptr, demo},
             {"ALTER TABLE Companies ADD CONSTRAINT Low CHECK (Status < 2)", "1004 ", nullptr,
              nullptr, demo},
             {"ALTER TABLE Companies ADD FOREIGN KEY (Status) REFERENCES Sites (ID)", "1004 ",
              nullptr, nullptr, demo},
             {"ALTER TABLE Companies ALTER COLUMN Nope AS INTEGER",
              "401 The column Nope does not exist", nullptr, nullptr, demo},
             {"ALTER TABLE Nope ADD COLUMN x INTEGER", "401 The table Nope does not exist", nullptr,
              nullptr, demo},
             {"ALTER TABLE Companies ADD COLUMN x INTEGER", "404 ",
              [&] { demo->StartTransaction({}, -1); }, [&] { demo->Rollback(); }, demo},
             {"ALTER TABLE Companies ADD COLUMN x INTEGER", "503 ", nullptr, nullptr, &annDemo},
             {"ALTER TABLE Companies ADD COLUMN x INTEGER", "300 Cannot lock the table Companies",
              [&] {
                  TVODLocalDatabaseManager& other = OpenDatabase(SecondSession(), "Demo");
                  held = &other.GetTableManagers().OpenManager(Table(other, "Companies"), 1);
              },
              [&] { held->Close(false, true); }, demo},
         }) {
        SCOPED_TRACE(c.sql);
        if (c.before)
            c.before();
        messages.clear();
        // The session that runs the statement, which is Ann's in the 503 case. The event log is
        // read through the same session, before and after.
        TVODLocalSessionManager& runner = c.database->Session();
        // Inside the loop this name hides the fixture's list of log texts and holds the number of
        // events before the statement. The check after the loop means the list again.
        const size_t logged = LogEvents(runner).size();
        const std::string error = ErrorOf([&] { RunSQL(*c.database, c.sql); });
        // Runs before the expectations, so the transaction is rolled back and the held table
        // closed by the time the files are compared.
        if (c.after)
            c.after();
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
        const auto events = LogEvents(runner);
        EXPECT_EQ(events.back().Function, 121);
        // Counts just the events added by this statement. With 5 events before it, counting starts
        // at index 5. Exactly one with function 121 is wanted, so an error logged twice on its way
        // up fails as much as one not logged.
        size_t errors = 0;
        for (size_t i = logged; i < events.size(); ++i)
            errors += events[i].Function == 121 ? 1 : 0;
        EXPECT_EQ(errors, 1u);
        EXPECT_TRUE(FolderBytes(DemoPath()) == files);
        // A statement refused before it reports any progress leaves the list empty and has no
        // closing text to check. Ann's case is left out because the handlers hang on the fixture's
        // session.
        if (!messages.empty() && c.database == demo) {
            EXPECT_EQ(messages.back(), "The alteration of the table Companies did not complete");
        }
    }
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& text) {
        return text.rfind("The alteration could not complete due to an error with the row ", 0) ==
               0;
    }));
    EXPECT_EQ(PhysicalRows(*demo, "Companies").size(), 300u);
}

TEST_F(AlterTableTest, RenamingAColumnRebuildsNoFile) {
    // An inode number identifies the file itself and not its name. A rebuilt copy renamed over the
    // old file would have another number, so equal numbers show that the same file was kept.
    auto inode = [&](const char* file) {
        struct stat st {};
        EXPECT_EQ(stat((DemoPath() + file).c_str(), &st), 0) << file;
        return st.st_ino;
    };
    const std::vector<std::string> kinds = {"Companies.VODTbl", "Companies.VODIdx",
                                            "Companies.VODBlb"};
    std::vector<ino_t> before;
    for (const auto& kind : kinds)
        before.push_back(inode(kind.c_str()));
    const TRows rows = PhysicalRows(*demo, "Companies");
    RunSQL(*demo, "ALTER TABLE Companies RENAME COLUMN Town TO City");
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(inode(kinds[i].c_str()), before[i]) << kinds[i];
    // A new session opens the files: their headers carry the new structure.
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("C"), "Demo");
    // Index 5 is the sixth declared column, after ID, Name, Status, Amount and Founded, so the
    // renamed column has kept its place.
    EXPECT_EQ(ColumnNames(Table(other, "Companies"))[5], "City");
    EXPECT_EQ(PhysicalRows(other, "Companies"), rows);
    EXPECT_FALSE(other.VerifyTable("Companies", false));
    EXPECT_EQ(
        ErrorOf([&] { RunSQL(other, "ALTER TABLE Companies DROP COLUMN Town"); }).substr(0, 4),
        "401 ");
    EXPECT_EQ(ErrorOf([&] { RunSQL(other, "SELECT Town FROM Companies"); }).substr(0, 4), "700 ");
}

// A table created without a primary key gets an index and a constraint called __PrimaryKey. The
// test follows them through both directions: they give way to a declared key and return when it is
// dropped. Column b holds 2 twice, so just a can serve as the key.
TEST_F(AlterTableTest, ARealPrimaryKeyReplacesTheInternalOne) {
    RunSQL(*demo, "CREATE TABLE P (a INTEGER NOT NULL, b INTEGER)");
    InsertTexts(*demo, "P", {{"1", "2"}, {"2", "2"}});
    ASSERT_NE(Table(*demo, "P").Indexes().FindByName("__PrimaryKey", false), nullptr);
    RunSQL(*demo, "ALTER TABLE P ADD PRIMARY KEY (a)");
    // Looked up after the ALTER, so the checks read the definition now in the catalog.
    TVODBaseTable& table = Table(*demo, "P");
    EXPECT_EQ(table.Indexes().FindByName("__PrimaryKey", false), nullptr);
    EXPECT_EQ(table.Constraints().FindByName("__PrimaryKey", false), nullptr);
    EXPECT_NE(table.Constraints().FindByName("PrimaryKey", false), nullptr);
    EXPECT_FALSE(demo->VerifyTable("P", false));
    // Dropping it brings the internal key back.
    RunSQL(*demo, "ALTER TABLE P DROP CONSTRAINT PrimaryKey");
    EXPECT_NE(Table(*demo, "P").Constraints().FindByName("__PrimaryKey", false), nullptr);
    EXPECT_EQ(PhysicalRows(*demo, "P"), (TRows{{"1", "2"}, {"2", "2"}}));
}

TEST_F(AlterTableTest, RenameTableAndIndex) {
    RunSQL(*demo, "RENAME TABLE Sites TO Places");
    EXPECT_FALSE(std::filesystem::exists(DemoPath() + "Sites.VODTbl"));
    EXPECT_TRUE(std::filesystem::exists(DemoPath() + "Places.VODTbl"));
    EXPECT_EQ(PhysicalRows(*demo, "Places").size(), 300u);
    TVODLocalDatabaseManager& fresh = OpenDatabase(DiskSession("C"), "Demo");
    EXPECT_EQ(PhysicalRows(fresh, "Places").size(), 300u);
    EXPECT_FALSE(fresh.VerifyTable("Places", false));
    // Closes the extra session before the next statement alters names in the same database.
    sessions.pop_back();

    RunSQL(*demo, "RENAME INDEX Name ON Companies TO ByName");
    EXPECT_NE(Table(*demo, "Companies").Indexes().FindByName("ByName", false), nullptr);
    EXPECT_FALSE(demo->VerifyTable("Companies", false));

    RunSQL(*demo, "CREATE TEMPORARY TABLE Tmp (a INTEGER)");
    RunSQL(*demo, "RENAME TABLE Tmp TO Tmp2");
    EXPECT_NE(demo->Catalog().DefaultSchema().TemporaryTables().FindByName("Tmp2", false), nullptr);

    TVODSchemaObjectManager* held = nullptr;
    struct Case {
        const char* sql;
        const char* error;
        int32_t function;
    };
    const std::string longName(41, 'L');
    // The case below keeps a bare pointer to this text, so the string has to live until the loop
    // ends.
    const std::string longRename = "RENAME TABLE Places TO " + longName;
    // The last case fails because ByName was taken by the index rename above. The function number
    // tells which statement the error was logged for: 128 for tables and 143 for indexes.
    for (const Case& c : std::initializer_list<Case>{
             {"RENAME TABLE Places TO Companies", "400 ", 128},
             {longRename.c_str(), "406 ", 128},
             {"RENAME TABLE Nope TO Other", "401 ", 128},
             {"RENAME INDEX PrimaryKey ON Companies TO Other", "200 ", 143},
             {"RENAME INDEX Status ON Companies TO ByName", "400 ", 143},
         }) {
        SCOPED_TRACE(c.sql);
        const std::string error = ErrorOf([&] { RunSQL(*demo, c.sql); });
        EXPECT_EQ(error.substr(0, 4), c.error) << error;
        EXPECT_EQ(LogEvents(*session).back().Function, c.function);
    }
    TVODLocalDatabaseManager& other = OpenDatabase(SecondSession(), "Demo");
    // The name Sites has been free since the first rename, so what stops this one is the manager
    // the second session keeps open on Places.
    held = &other.GetTableManagers().OpenManager(Table(other, "Places"), 1);
    EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, "RENAME TABLE Places TO Sites"); }).substr(0, 4), "300 ");
    held->Close(false, true);
    EXPECT_TRUE(std::filesystem::exists(DemoPath() + "Places.VODTbl"));
}

}  // namespace
}  // namespace enginetest

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

TEST_F(AlterTableTest, AFullDiskNamesTheCauseAndLeavesNoWorkCopy) {
    // Closes the sessions of this process before the child works on the files. From here on the
    // test opens databases anew and no longer uses demo.
    sessions.clear();
    const auto files = FolderBytes(DemoPath());
    int64_t largest = 0;
    for (const auto& [name, bytes] : files)
        largest = std::max<int64_t>(largest, static_cast<int64_t>(bytes.size()));
    std::vector<int32_t> got;
    // A file size limit holds for a whole process, so it is set in a child and ends with it. The
    // child sends back two numbers, and their order matters: first whether the error text names
    // the cause, then the error code.
    const int status = RunReportingChild(
        [&](int fd) {
            try {
                // Past the limit a write fails with EFBIG instead of a signal.
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                // Lowers just the soft limit. Every file already there still fits, with 4096 bytes
                // to spare, while the new column's 46-character default comes to 13,800 characters
                // over 300 rows.
                limit.rlim_cur = static_cast<rlim_t>(largest + 4096);
                setrlimit(RLIMIT_FSIZE, &limit);
                // Kill point 0 lets the child run to its end, so the size limit alone makes the
                // statement fail.
                TKilledChild child(folder.Path(), 0);
                TVODLocalDatabaseManager& database = child.Database("Demo");
                const std::string error = ErrorOf([&] {
                    RunSQL(database,
                           "ALTER TABLE Companies ADD COLUMN Wide VARCHAR(1000) "
                           "DEFAULT 'a long default that makes every row much wider'");
                });
                Report(fd, error.find("File too large") != std::string::npos ? 1 : 0);
                // The text starts with its code, and atoi stops at the first character that is not
                // a digit, so a text starting with 600 is reported as 600.
                Report(fd, std::atoi(error.c_str()));
                _exit(0);
            } catch (...) {
                // Leaves at once with a status the parent rejects. An exception let out here would
                // carry on in the child's copy of the test program.
                _exit(3);
            }
        },
        [&](pid_t, int32_t value) { got.push_back(value); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], 1) << "the error does not name the cause";
    EXPECT_EQ(got[1], 600);
    // The snapshots hold names as well as bytes, so a work copy left behind would show here as an
    // extra entry.
    EXPECT_TRUE(FolderBytes(DemoPath()) == files);
    TVODLocalDatabaseManager& again = OpenDatabase(DiskSession("C"), "Demo");
    EXPECT_EQ(PhysicalRows(again, "Companies").size(), 300u);
}

TEST_F(AlterTableTest, ATemporaryTableIsAlteredOutsideTheCatalog) {
    RunSQL(*demo, "CREATE TEMPORARY TABLE Tmp (a INTEGER, b VARCHAR(5))");
    auto& table = *static_cast<TVODBaseTable*>(
        demo->Catalog().DefaultSchema().TemporaryTables().FindByName("Tmp", true));
    auto& manager = dynamic_cast<TVODTableManager&>(demo->GetTableManagers().OpenManager(table, 1));
    // The values object works on this buffer through a plain pointer. The buffer is declared
    // first, so it is destroyed last and outlives the values.
    std::unique_ptr<TVODRowsetRow> buffer = manager.NewRowBuffer();
    TVODRowsetRowValues values(table.GetColumns(), &manager);
    values.SetRow(buffer.get());
    for (int i = 1; i <= 3; ++i) {
        // One buffer serves all three rows, so it is emptied before each to keep values of the
        // previous row out.
        values.SetAllNull();
        values.GetValue(1)->SetAsInteger(i);
        values.GetValue(2)->SetAsString("v" + std::to_string(i));
        int32_t rowNo = 0, version = 0, updateCount = 0;
        manager.InsertRow(values, rowNo, version, updateCount, false);
    }
    manager.Close(false, true);
    // Read after the table was created and filled, so the comparison below covers the ALTER alone.
    const std::vector<uint8_t> catalog = ReadBytes(CatalogFile());
    RunSQL(*demo, "ALTER TABLE Tmp ADD COLUMN c INTEGER DEFAULT 9 AT 1");
    EXPECT_TRUE(ReadBytes(CatalogFile()) == catalog);
    // Found by name again instead of through the earlier reference, so the check sees the
    // definition that is in place after the ALTER.
    auto& altered = *static_cast<TVODBaseTable*>(
        demo->Catalog().DefaultSchema().TemporaryTables().FindByName("Tmp", true));
    EXPECT_EQ(ColumnNames(altered), (std::vector<std::string>{"c", "a", "b"}));
    // The rows that were there before the change take the default 9 in the new first column and
    // keep their order.
    EXPECT_EQ(PhysicalRows(*demo, "Tmp"),
              (TRows{{"9", "1", "v1"}, {"9", "2", "v2"}, {"9", "3", "v3"}}));
}

}  // namespace
}  // namespace enginetest
