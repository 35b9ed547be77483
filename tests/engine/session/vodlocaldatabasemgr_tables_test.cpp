// Table and index definitions through the statement handlers and the
// database manager: CREATE TABLE with its constraints and backing indexes,
// CREATE INDEX and TEXT INDEX, temporary tables, DROP TABLE and EMPTY TABLE.

#include <fstream>
#include <set>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodtextconv.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// Runs table and index statements as SQL, or calls the database manager directly, and compares the
// outcome with the catalog's objects, the catalog file and the table files on disk. The helpers
// turn catalog lists, grants and folder contents into plain strings, so that a test can compare a
// whole list at once. Where a change must have been saved, a second session opens the same folder
// and is asked the same questions. Refusals are recognised by the number that opens the error
// text, and often by the function number of the last logged event as well. A test that opens a
// table manager closes it itself.
int32_t CatalogCounter(const std::string& file) {
    // Reads the file anew on each call, so the number is the one on disk and not one a session
    // holds in memory.
    return sessiontest::IntAt(ReadBytes(file), vodcfghdr::ChangeCounter);
}

// Keeps the order of the list, so a comparison fails on a name in the wrong place as well as on a
// missing one.
std::vector<std::string> Names(const TVODConfigObjects& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.push_back(list.GetItem(i)->GetName());
    return names;
}

// "Privilege>Grantee<Grantor" of every grant of object, in list order.
std::vector<std::string> GrantsOf(const TVODPrivilegedConfigObject& object) {
    // The grantor is part of each string, so the same privilege given by two grantors counts as
    // two entries.
    std::vector<std::string> grants;
    const TVODPrivileges& list = object.Privileges();
    for (int32_t i = 0; i < list.Count(); ++i)
        grants.push_back(list.GetItem(i)->GetName() + ">" + list.GetItem(i)->GranteeName() + "<" +
                         list.GetItem(i)->GrantorName());
    return grants;
}

// The files of a folder whose names contain part.
std::set<std::string> FilesWith(const std::string& folder, const std::string& part) {
    // The match is case-sensitive and may lie anywhere in the name, so "Sites" finds the row,
    // index and blob files together. The folder must exist, or the iterator throws.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(part) != std::string::npos)
            files.insert(entry.path().filename().string());
    return files;
}

// For tests that create the Demo database themselves; those on DemoTableTest start with it open
// and with its tables Companies and Sites in place.
class TableDefinitionTest : public EngineFixture {};

class DemoTableTest : public DemoFixture {
protected:
    // SELECT on a table for a user, written into the catalog.
    void GrantSelect(TVODLocalDatabaseManager& database, const std::string& table,
                     const std::string& user) {
        TVODConfig& config = *database.Session().Config();
        // The grant is made between the begin and the end of an update so that it reaches the
        // catalog file, where a session opened later finds it. The user must already exist, so
        // AddReader comes before this.
        database.BeginCatalogUpdate();
        Table(database, table)
            .GrantPrivilege(config.SystemUser(),
                            static_cast<TVODUser*>(config.Users().FindByName(user, true)), 0);
        database.EndCatalogUpdate();
    }
};

TEST_F(TableDefinitionTest, EachDefinitionWritesTheCatalogOnceAndANewSessionSeesIt) {
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    // Read after CREATE DATABASE, so that only the table statements are counted.
    int32_t counter = CatalogCounter(CatalogFile());
    for (const std::string& statement : ScriptStatements(kDemoTables)) {
        RunSQL(demo, statement);
        // Each statement must raise the counter by exactly one: a definition written in two steps
        // fails here, and so does one not written at all.
        EXPECT_EQ(CatalogCounter(CatalogFile()), ++counter) << statement;
    }
    for (const char* extension : {".VODTbl", ".VODIdx", ".VODBlb"})
        EXPECT_TRUE(std::filesystem::exists(DemoPath() + "Companies" + extension)) << extension;

    TVODLocalSessionManager& fresh = DiskSession("S2");
    TVODLocalDatabaseManager& seen = OpenDatabase(fresh, "Demo");
    TVODBaseTable& companies = Table(seen, "Companies");
    // __RowID stands first in the list, so the columns after it count from position 1.
    EXPECT_EQ(Names(companies.Columns()),
              (std::vector<std::string>{"__RowID", "ID", "Name", "Status", "Amount", "Founded",
                                        "Town", "Notes"}));
    auto* name = static_cast<TVODColumn*>(companies.Columns().FindByName("Name", true));
    EXPECT_EQ(name->GetLength(), 40);
    EXPECT_TRUE(CollationHasFlag(name->GetCollation(), kCollationCaseInsensitiveBit));
    EXPECT_EQ(Names(companies.Indexes()),
              (std::vector<std::string>{"PrimaryKey", "Name", "Status", "Notes"}));
    // Position 3 is Notes in the list just checked.
    EXPECT_EQ(static_cast<TVODIndex*>(companies.Indexes().GetItem(3))->GetIndexType(),
              kIndexTypeText);
    TVODBaseTable& sites = Table(seen, "Sites");
    EXPECT_EQ(Names(sites.Constraints()), (std::vector<std::string>{"PrimaryKey", "ForeignKey_1"}));
    auto* foreignKey = static_cast<TVODConstraint*>(sites.Constraints().GetItem(1));
    ASSERT_NE(foreignKey->GetIndex(), nullptr);
    EXPECT_EQ(foreignKey->GetIndex()->GetName(), "ForeignKey_1");
    // Compares addresses: the foreign key must lead to the very table object of this session's
    // catalog, not to a copy.
    EXPECT_EQ(foreignKey->GetTargetTable(), &companies);
    EXPECT_NE(static_cast<TVODConstraint*>(sites.Constraints().GetItem(0))->GetIndex(), nullptr);
}

TEST_F(TableDefinitionTest, LeftoverFilesOfANewTableAreMovedAside) {
    TVODLocalSessionManager& session = DiskSession();
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    // The folder is made by hand so that the stray file is there before the table is created.
    std::filesystem::create_directory(DemoPath());
    // The text is 9 bytes long, and the checks below know the file by that size. The temporary
    // stream closes at the end of the statement, so the bytes are written by then.
    std::ofstream(DemoPath() + "T.VODTbl") << "left over";
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    RunSQL(demo, "CREATE TABLE T (a INTEGER)");
    EXPECT_NE(ReadBytes(DemoPath() + "T.VODTbl").size(), 9u);
    bool keptAside = false;
    // Expects nothing of the new name except that it still contains "T."; the 9 bytes identify the
    // old content.
    for (const std::string& file : FilesWith(DemoPath(), "T."))
        if (file != "T.VODTbl" && ReadBytes(DemoPath() + file).size() == 9)
            keptAside = true;
    EXPECT_TRUE(keptAside);
    EXPECT_EQ(RowCount(demo, "T"), 0);
}

TEST_F(DemoTableTest, KeyConstraintsGetDefaultNamesAndBackingIndexes) {
    // c and d carry their constraints on the column, while a and b get theirs from clauses of the
    // table, because the two forms are named differently.
    RunSQL(*demo,
           "CREATE TABLE T (a INTEGER, b INTEGER, c INTEGER UNIQUE, d INTEGER REFERENCES "
           "Companies (ID), UNIQUE (a), UNIQUE (b), CHECK (a > 0))");
    TVODBaseTable& table = Table(*demo, "T");
    // A constraint on a column takes the column's name, as in UniqueKey_c. One of the table is
    // numbered within its kind, so a and b get UniqueKey_1 and UniqueKey_2 and the check gets
    // Check_1. No primary key was declared, and __PrimaryKey is added at the end.
    EXPECT_EQ(Names(table.Constraints()),
              (std::vector<std::string>{"UniqueKey_c", "ForeignKey_d", "UniqueKey_1", "UniqueKey_2",
                                        "Check_1", "__PrimaryKey"}));
    // The same names without Check_1: a check has no index behind it, while a foreign key has one.
    EXPECT_EQ(Names(table.Indexes()),
              (std::vector<std::string>{"UniqueKey_c", "ForeignKey_d", "UniqueKey_1", "UniqueKey_2",
                                        "__PrimaryKey"}));
}

TEST_F(DemoTableTest, AnExistingNameIsRefusedAndTheCatalogStays) {
    const std::vector<uint8_t> before = ReadBytes(CatalogFile());
    // The lower-case name clashes with Companies, so table names are compared without regard to
    // case.
    EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, "CREATE TABLE companies (x INTEGER)"); }).substr(0, 4),
              "400 ");
    // The failure is logged too, under the number of the operation: 120 for this CREATE TABLE, 140
    // for the CREATE INDEX below.
    EXPECT_EQ(LogEvents(*session).back().Function, 120);
    EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, "CREATE INDEX Name ON Companies (Town)"); }).substr(0, 4),
              "400 ");
    EXPECT_EQ(LogEvents(*session).back().Function, 140);
    // The name U is free and the missing table Nope causes the refusal; the table list checked at
    // the end shows that no half-made U stays behind.
    EXPECT_EQ(ErrorOf([&] {
                  RunSQL(*demo, "CREATE TABLE U (a INTEGER REFERENCES Nope (a))");
              }).substr(0, 4),
              "401 ");
    EXPECT_EQ(ReadBytes(CatalogFile()), before);
    EXPECT_EQ(Names(demo->Catalog().DefaultSchema().BaseTables()),
              (std::vector<std::string>{"Companies", "Sites"}));
}

TEST_F(DemoTableTest, EmptyTableKeepsReferencedRowsAndItsRules) {
    Seed(5);
    // The seeded sites refer to companies through ForeignKey_1, so emptying Companies would leave
    // them pointing at nothing.
    const std::string emptied = ErrorOf([&] { RunSQL(*demo, "EMPTY TABLE Companies"); });
    EXPECT_EQ(emptied.substr(0, 5), "1004 ") << emptied;
    EXPECT_NE(emptied.find("ForeignKey_1"), std::string::npos) << emptied;
    EXPECT_EQ(LogEvents(*session).back().Function, 129);
    EXPECT_EQ(RowCount(*demo, "Companies"), 5);

    AddReader(*session, "Demo", "Ann", "AnnPassword1", false);
    GrantSelect(*demo, "Companies", "Ann");
    GrantSelect(*demo, "Sites", "Ann");
    TVODLocalSessionManager& ann = DiskSession("S2", "Ann", "AnnPassword1");
    TVODLocalDatabaseManager& annDemo = OpenDatabase(ann, "Demo");
    // Skipping the constraints takes an administrator, hence 502. The plain statement on Sites
    // fails with 503 instead, because Ann was granted no more than SELECT.
    EXPECT_EQ(ErrorOf([&] { RunSQL(annDemo, "EMPTY TABLE Companies IGNORE CONSTRAINTS"); }),
              "502 Administrator privileges are required to perform this operation (EMPTY TABLE "
              "Companies)");
    EXPECT_EQ(ErrorOf([&] { RunSQL(annDemo, "EMPTY TABLE Sites"); }).substr(0, 4), "503 ");

    // An open transaction refuses EMPTY TABLE even to the session that may otherwise run it, so
    // the rollback has to come before the two statements that must succeed.
    demo->StartTransaction({}, -1);
    EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, "EMPTY TABLE Sites"); }).substr(0, 4), "404 ");
    demo->Rollback();
    // With Sites empty no row refers to a company any more, and the statement refused with 1004
    // above now goes through.
    RunSQL(*demo, "EMPTY TABLE Sites");
    RunSQL(*demo, "EMPTY TABLE Companies");
    EXPECT_EQ(RowCount(*demo, "Sites"), 0);
    EXPECT_EQ(RowCount(*demo, "Companies"), 0);
}

TEST_F(DemoTableTest, DropTableSurvivesACatalogThatCannotBeWritten) {
    Seed(3);
    // A folder where the catalog's new image must go makes the write fail.
    std::filesystem::create_directories(CatalogFile() + ".New/blocked");
    const std::string failed = ErrorOf([&] { RunSQL(*demo, "DROP TABLE Sites"); });
    EXPECT_EQ(failed.substr(0, 4), "600 ") << failed;
    EXPECT_EQ(LogEvents(*session).back().Function, 122);
    // The obstacle has to go before the later drops, which need to write the catalog.
    std::filesystem::remove_all(CatalogFile() + ".New");
    // The row file must outlive the failed write, because the catalog on disk still names Sites.
    EXPECT_TRUE(std::filesystem::exists(DemoPath() + "Sites.VODTbl"));
    EXPECT_EQ(RowCount(*demo, "Sites"), 3);
    // This session reads the catalog as it is on disk, so its 3 rows show that catalog and table
    // files still agree.
    TVODLocalDatabaseManager& seen = OpenDatabase(SecondSession(), "Demo");
    EXPECT_EQ(RowCount(seen, "Sites"), 3);
    seen.Close(true);

    // Sites still refers to Companies through its foreign key, so Sites must be dropped first.
    EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, "DROP TABLE Companies"); }).substr(0, 4), "201 ");
    RunSQL(*demo, "DROP TABLE Sites");
    EXPECT_TRUE(FilesWith(DemoPath(), "Sites").empty());
    EXPECT_EQ(Names(demo->Catalog().DefaultSchema().BaseTables()),
              (std::vector<std::string>{"Companies"}));
    RunSQL(*demo, "DROP TABLE Companies");
    EXPECT_TRUE(FilesWith(DemoPath(), "Companies").empty());
}

// A table the catalog names but whose file is gone is an error for every
// session, never a new empty table; the missing file is not made.
TEST_F(DemoTableTest, ATableWhoseFileIsMissingRefusesToOpen) {
    Seed(3);
    // Ends the seeding session, so that the files are closed before they are renamed and each
    // later open has to go to the disk.
    sessions.clear();
    // One row file and one index file, of different tables: the loss of either alone must be
    // enough for a refusal.
    for (const char* file : {"Sites.VODTbl", "Companies.VODIdx"}) {
        SCOPED_TRACE(file);
        const std::string path = DemoPath() + file;
        std::filesystem::rename(path, path + ".Moved");
        TVODLocalDatabaseManager& reader = OpenDatabase(DiskSession("R"), "Demo");
        // The part before the dot is the table's name: Sites.VODTbl gives Sites.
        const std::string table = std::string(file).substr(0, std::string(file).find('.'));
        // The message says "table file" for the index file too; the path tells which one is
        // missing.
        EXPECT_EQ(ErrorOf([&] { RowCount(reader, table); }),
                  "100 There is an error in the metadata for the table " + table +
                      " (The table file " + path + " is not present on disk)");
        EXPECT_FALSE(std::filesystem::exists(path));
        sessions.clear();
        // With the file back, the 3 rows must be readable again, which shows that the refused open
        // did no harm. It also restores the state for the next round.
        std::filesystem::rename(path + ".Moved", path);
        EXPECT_EQ(RowCount(OpenDatabase(DiskSession("R"), "Demo"), table), 3);
        sessions.clear();
    }
}

TEST_F(DemoTableTest, TemporaryTablesLiveOutsideTheCatalogFile) {
    // No memory for temporary tables: their files are on disk.
    session->Settings->SetTempTablesMemoryBudget(0);
    // The name given is only a stem: a number is added to it, so asking for R twice gives R1 and
    // R2.
    TVODBaseTable* r1 = demo->BeginCreateTemporaryTable("R", false);
    demo->EndCreateTemporaryTable(r1);
    TVODBaseTable* r2 = demo->BeginCreateTemporaryTable("R", false);
    demo->EndCreateTemporaryTable(r2);
    EXPECT_EQ(r1->GetName(), "R1");
    EXPECT_EQ(r2->GetName(), "R2");
    EXPECT_TRUE(r1->IsTransient());
    EXPECT_NE(r1->StoredName(), r2->StoredName());
    // The stored name carries the process: another process makes others.
    EXPECT_NE(r1->StoredName().find(IntToText(TVODEnvironment::ProcessIdentifier())),
              std::string::npos);
    // Discarding also sets the caller's pointer to null, so r2 cannot be used after this.
    demo->DiscardTemporaryTable(r2);
    EXPECT_EQ(r2, nullptr);

    const std::vector<uint8_t> before = ReadBytes(CatalogFile());
    demo->StartTransaction({}, -1);
    // The table and its index are made inside an open transaction, which temporary tables allow.
    RunSQL(*demo, "CREATE TEMPORARY TABLE Tmp (a INTEGER, b VARCHAR(10))");
    RunSQL(*demo, "CREATE INDEX ByB ON Tmp (b)");
    demo->Commit(false, false);
    TVODBaseTable& tmp = *demo->Catalog().FindBaseTable(demo->Catalog().DefaultSchema(), "Tmp",
                                                        session->CurrentUser(), true, true);
    EXPECT_TRUE(tmp.IsTemporary());
    // As with a permanent table, __PrimaryKey is added when no key is declared.
    EXPECT_EQ(Names(tmp.Indexes()), (std::vector<std::string>{"__PrimaryKey", "ByB"}));
    RunSQL(*demo, "CREATE TEMPORARY TABLE Gone (a INTEGER)");
    RunSQL(*demo, "DROP TABLE Gone");
    // Two temporary tables, an index, a drop and a commit have not changed a byte of the catalog
    // file.
    EXPECT_EQ(ReadBytes(CatalogFile()), before);

    // A reader without CREATE privilege may index its own temporary table.
    AddReader(*session, "Demo", "Ann", "AnnPassword1");
    TVODLocalSessionManager& ann = DiskSession("S2", "Ann", "AnnPassword1");
    // The budget belongs to a session's settings, so Ann's session needs its own 0 for Mine to
    // have the file checked at the end.
    ann.Settings->SetTempTablesMemoryBudget(0);
    TVODLocalDatabaseManager& annDemo = OpenDatabase(ann, "Demo");
    // Shows that Ann may not create a permanent table, so the next two statements succeed because
    // Mine is temporary.
    EXPECT_EQ(ErrorOf([&] { RunSQL(annDemo, "CREATE TABLE Mine (a INTEGER)"); }).substr(0, 4),
              "503 ");
    RunSQL(annDemo, "CREATE TEMPORARY TABLE Mine (a INTEGER)");
    RunSQL(annDemo, "CREATE INDEX ByA ON Mine (a)");

    // A transient table's grants (a query result's) are made when first
    // looked at: then they are the ones Ann's temporary table got at once.
    TVODBaseTable* result = annDemo.BeginCreateTemporaryTable("", false);
    annDemo.EndCreateTemporaryTable(result);
    // Must be asked before HasPrivilege, since that call is the first look that makes the grants.
    EXPECT_TRUE(result->DefaultGrantsDeferred());
    EXPECT_TRUE(result->HasPrivilege(*ann.CurrentUser(), vodpriv::Delete));
    EXPECT_EQ(GrantsOf(*result),
              GrantsOf(*annDemo.Catalog().FindBaseTable(annDemo.Catalog().DefaultSchema(), "Mine",
                                                        ann.CurrentUser(), true, true)));
    // 7 * 3 + 4 is 25 entries; without this count two empty lists would pass as equal.
    EXPECT_EQ(GrantsOf(*result).size(), 7u * 3u + 4u);
    annDemo.DiscardTemporaryTable(result);

    // Closing the database removes every temporary table's files (in the
    // temporary-tables folder, under the table's unique stored name).
    const std::string tmpFile = folder.File(tmp.StoredName() + ".VODTbl");
    // The stored name is fetched while the table is still open, because the path is needed after a
    // database has been closed.
    const std::string mineFile = folder.File(
        annDemo.Catalog()
            .FindBaseTable(annDemo.Catalog().DefaultSchema(), "Mine", ann.CurrentUser(), true, true)
            ->StoredName() +
        ".VODTbl");
    // Gives the check after Close its meaning: a wrong path would otherwise pass for a removed
    // file.
    EXPECT_TRUE(std::filesystem::exists(tmpFile));
    demo->Close(true);
    EXPECT_FALSE(std::filesystem::exists(tmpFile));
    EXPECT_TRUE(std::filesystem::exists(mineFile));  // Ann's session's
}

// The value of an expression evaluated in a database of the session.
std::string ValueIn(TVODLocalDatabaseManager& database, const std::string& text) {
    // The catalog is set before Compile, so that names in the text can be looked up in this
    // database.
    TVODCatalogExpr expression(nullptr);
    expression.SetCatalog(&database.Catalog());
    expression.SetText(text);
    expression.Compile();
    TVODEvaluatorContext context;
    context.SetDatabase(&database);
    TVODLocalExprEvaluator& evaluator = database.Session().GetEvaluator();
    // Puts the context, and with it the database, in place for the evaluator. The swap and the
    // context both last until the function ends.
    TVODContextSwap swap(evaluator, &context);
    evaluator.Evaluate(expression.Tree());
    // The text is copied out first, because the value hangs on the tree that the next line
    // releases.
    const std::string value = expression.Tree()->Value->GetAsString();
    evaluator.ReleaseExpression(expression.Tree());
    return value;
}

TEST_F(DemoTableTest, TransactionStateAndLastIdentityAnswerFromTheCurrentDatabase) {
    RunSQL(*demo, "CREATE TABLE Counted (n INTEGER GENERATED ALWAYS AS IDENTITY, a INTEGER)");
    EXPECT_EQ(ValueIn(*demo, "INTRANSACTION('Companies')"), "FALSE");
    // Only Companies is named, so the answer has to differ by table: TRUE for Companies, FALSE for
    // Sites.
    demo->StartTransaction({"Companies"}, -1);
    EXPECT_EQ(ValueIn(*demo, "INTRANSACTION('Companies')"), "TRUE");
    EXPECT_EQ(ValueIn(*demo, "INTRANSACTION('Sites')"), "FALSE");
    // An unknown table is answered with FALSE and not with an error; LASTIDENTITY below gives 0 in
    // the same way.
    EXPECT_EQ(ValueIn(*demo, "INTRANSACTION('Nope')"), "FALSE");
    demo->Commit(false, false);
    EXPECT_EQ(ValueIn(*demo, "INTRANSACTION('Companies')"), "FALSE");

    EXPECT_EQ(ValueIn(*demo, "LASTIDENTITY('Counted', 'a')"), "0");  // not an identity
    EXPECT_EQ(ValueIn(*demo, "LASTIDENTITY('Nope', 'n')"), "0");
    TVODBaseTable& counted = Table(*demo, "Counted");
    auto& manager =
        dynamic_cast<TVODTableManager&>(demo->GetTableManagers().OpenManager(counted, 1));
    std::unique_ptr<TVODRowsetRow> buffer = manager.NewRowBuffer();
    TVODRowsetRowValues values(counted.GetColumns(), &manager);
    // The values are written into buffer, which must therefore outlive every use of them.
    values.SetRow(buffer.get());
    for (int i = 0; i < 3; ++i) {
        // Even n is set to null, so its number has to come from the insert: the three rows get 1,
        // 2 and 3, and LASTIDENTITY answers 3.
        values.SetAllNull();
        int32_t rowNo = 0, version = 0, updateCount = 0;
        manager.InsertRow(values, rowNo, version, updateCount, false);
    }
    manager.Close(false, true);
    EXPECT_EQ(ValueIn(*demo, "LASTIDENTITY('Counted', 'n')"), "3");
}

TEST_F(DemoTableTest, AColumnBelongsToItsNamedOrContextTable) {
    TVODEvaluatorContext context;
    context.SetDatabase(demo);
    TVODLocalExprEvaluator& evaluator = session->GetEvaluator();
    TVODContextSwap swap(evaluator, &context);
    TVODExprToken column(etkColumnRef, 0);
    column.Name = "Town";
    // The table's name goes into SchemaName, so the token stands for Sites.Town. Companies has a
    // Town column too, which makes the choice of table matter.
    column.SchemaName = "Sites";
    EXPECT_EQ(ResolveColumnTable(evaluator, column), &Table(*demo, "Sites"));
    column.SchemaName.clear();
    // With no table named, the column belongs to the table of the context.
    context.ContextTable = static_cast<TVODVirtualTable*>(&Table(*demo, "Companies"));
    EXPECT_EQ(ResolveColumnTable(evaluator, column), &Table(*demo, "Companies"));
    // A name that is given but unknown is an error: the context table is still set and has a Town,
    // but it must not step in.
    column.SchemaName = "Nope";
    EXPECT_EQ(ErrorOf([&] { ResolveColumnTable(evaluator, column); }).substr(0, 4), "401 ");
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(DemoTableTest, AFailedTransactionStartKeepsNoLockAndNoFlag) {
    Seed(2);
    // The table's manager stays open; its row file is then damaged, so that
    // the table cannot join the transaction.
    TVODSchemaObjectManager& sites = demo->GetTableManagers().OpenManager(Table(*demo, "Sites"), 1);
    {
        // Opening for reading as well as writing keeps the rest of the file, so only the first 64
        // bytes change. The block closes the stream, which gets the damage to the file before the
        // transaction starts.
        std::fstream file(DemoPath() + "Sites.VODTbl",
                          std::ios::in | std::ios::out | std::ios::binary);
        file.write(std::string(64, 'x').data(), 64);
    }
    const std::string failed = ErrorOf([&] { demo->StartTransaction({}, -1); });
    // ErrorOf answers "no error" when nothing was thrown, so any failure will do here.
    EXPECT_NE(failed, "no error");
    EXPECT_EQ(LogEvents(*session).back().Function, 40);
    EXPECT_FALSE(demo->IsInTransaction());
    EXPECT_FALSE(demo->Database().HoldsLock(5));
    // Companies is undamaged, so a lock still held on it could only be left from the failed start.
    EXPECT_FALSE(Table(*demo, "Companies").HoldsLock(5));
    EXPECT_TRUE(demo->LockList().empty());
    sites.Close(true, true);

    TVODLocalDatabaseManager& other = OpenDatabase(SecondSession(), "Demo");
    // Another session must be able to start on both tables, which leftover locks of the first
    // would prevent.
    other.StartTransaction({"Companies", "Sites"}, 0);
    other.Rollback();
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(DemoTableTest, IndexesAreAlteredAndDroppedWithTheCatalog) {
    Seed(4);
    // Read after seeding, so that only the definitions below are counted.
    int32_t counter = sessiontest::IntAt(ReadBytes(CatalogFile()), vodcfghdr::ChangeCounter);
    RunSQL(*demo, "ALTER INDEX Name ON Companies (Town DESC, Name)");
    EXPECT_EQ(sessiontest::IntAt(ReadBytes(CatalogFile()), vodcfghdr::ChangeCounter), ++counter);
    auto& name =
        *static_cast<TVODIndex*>(Table(*demo, "Companies").Indexes().FindByName("Name", true));
    ASSERT_EQ(name.Columns().Count(), 2);
    EXPECT_EQ(name.Columns().GetIndexColumn(0)->GetColumn()->GetName(), "Town");
    EXPECT_TRUE(name.Columns().GetIndexColumn(0)->Descending());

    RunSQL(*demo, "DROP INDEX Status FROM Companies");
    EXPECT_EQ(sessiontest::IntAt(ReadBytes(CatalogFile()), vodcfghdr::ChangeCounter), ++counter);
    // With Status gone, Notes moves up to position 2 while Name stays at 1, the position the
    // navigator uses below.
    EXPECT_EQ(Names(Table(*demo, "Companies").Indexes()),
              (std::vector<std::string>{"PrimaryKey", "Name", "Notes"}));
    EXPECT_EQ(ErrorOf([&] { RunSQL(*demo, "DROP INDEX Nope FROM Companies"); }).substr(0, 4),
              "401 ");
    EXPECT_EQ(LogEvents(*session).back().Function, 142);
    EXPECT_EQ(RowCount(*demo, "Companies"), 4);

    TVODLocalDatabaseManager& seen = OpenDatabase(SecondSession(), "Demo");
    EXPECT_EQ(Names(Table(seen, "Companies").Indexes()),
              (std::vector<std::string>{"PrimaryKey", "Name", "Notes"}));
    // The altered index holds every row again, in its new order, for
    // another session too.
    auto& companies = dynamic_cast<TVODTableManager&>(
        seen.GetTableManagers().OpenManager(Table(seen, "Companies"), 1));
    TVODIndexNavigator nav(companies.GetIndexManager(), 1);
    bool retry = false;
    std::vector<std::string> towns;
    for (bool more = nav.First(retry); more; more = nav.Next(retry))
        towns.push_back(nav.CurrentKey().GetValue(0)->GetAsString());
    // Town is the first value of the key and descends, so the four seeded rows run from Town 4 to
    // Town 1; a row lost in the rebuild would shorten the list.
    EXPECT_EQ(towns, (std::vector<std::string>{"Town 4", "Town 3", "Town 2", "Town 1"}));
    companies.Close(false, true);
}

}  // namespace
}  // namespace enginetest
