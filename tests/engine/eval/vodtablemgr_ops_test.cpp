// The table manager's whole-table operations over real files: adding,
// rebuilding and dropping indexes in place (with the index file restored
// from its backup when a build fails or is stopped), emptying a table with
// its constraint pass, BLOB contents with compression, and the file set.

#include <algorithm>
#include <filesystem>

#include "engine/storage/vodosfilemgr.h"
#include "tests/engine/eval/tablemgr_fixture.h"

namespace evaltest {
namespace vodtablemgr_ops_test {

// The operating-system file manager with a file size limit that a test
// lowers to make a file run full half way through an operation.
class LimitedFiles : public TVODOSFileManager {
public:
    using TVODOSFileManager::TVODOSFileManager;
    int64_t GetMaxFileSize() const override { return Limit; }
    int64_t Limit = 2'000'000'000LL;
};

class TableOpsTest : public ::testing::Test {
protected:
    TableOpsTest() {
        auto limited = std::make_unique<LimitedFiles>(files.Environment.get());
        limitedFiles = limited.get();
        files.OSFiles = std::move(limited);
        folder = files.DatabaseFolder("Demo");
        s = std::make_unique<TableSession>(files, 1, folder);
        s->Database->Open();
        DefineTables(*s->Database);
        s->Database->SaveCatalog();
    }

    // T (ID primary key, V, W, Name); P (ID primary key) and C (ID primary
    // key, PID referring to P); B (ID primary key, Doc a CLOB compressed at
    // level 6, Bin a BLOB stored as it is).
    static void DefineTables(FakeDatabase& database) {
        TVODBaseTable& t = database.NewTable("T");
        CatalogBuild::AddColumn(t, {"ID", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"V", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"W", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"Name", kDataTypeChar, 40});
        CatalogBuild::AddKey(t, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});

        auto [p, c] = AddParentChild(database);

        TVODBaseTable& b = database.NewTable("B");
        CatalogBuild::AddColumn(b, {"ID", kDataTypeInteger});
        CatalogBuild::AddColumn(b, {"Doc", kDataTypeBlob, 0, kSubTypeCLOB})->SetBlobCompression(6);
        CatalogBuild::AddColumn(b, {"Bin", kDataTypeBlob});
        CatalogBuild::AddKey(b, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});

        for (TVODBaseTable* table : {&t, p, c, &b}) {
            table->Validate();
            table->UpdateStructureChecksum();
        }
    }

    TVODTableManager& OpenExclusive(const std::string& name) {
        CreateMissingTableFiles(*s->Database);
        return dynamic_cast<TVODTableManager&>(
            s->Database->TableManagers->OpenManager(s->Table(name), vodlock::Exclusive));
    }
    static void Close(TVODTableManager& manager) { manager.Close(false, true); }

    // Rows of T with ID 1..count and V, W scattered over 0..count-1.
    void FillT(int32_t count) {
        TVODTableManager& t = s->Open("T");
        t.BeginBulkUpdate();
        for (int32_t i = 1; i <= count; ++i)
            InsertValues(t, {{"ID", IntToText(i)},
                             {"V", IntToText((i * 7919) % count)},
                             {"W", IntToText(count - i)}});
        t.CommitBulkUpdate();
        Close(t);
    }

    // As CREATE INDEX does: the index joins the catalog's list (last) while
    // the manager is open, and the structure checksum changes once it is
    // built (the files take it when they next save their headers).
    TVODIndex* AddCatalogIndex(const std::string& name, const std::string& column) {
        return CatalogBuild::AddIndex(s->Table("T"), name, kIndexTypeIndex, {column});
    }
    void IndexChanged() { s->Table("T").UpdateStructureChecksum(); }
    void RemoveCatalogIndex(TVODIndex* index) { s->Table("T").Indexes().RemoveObject(*index); }

    bool Exists(const std::string& file) { return std::filesystem::exists(folder + "/" + file); }

    EvalFiles files;
    LimitedFiles* limitedFiles = nullptr;
    std::string folder;
    std::unique_ptr<TableSession> s;
};

// The first key value of each key of an index, in key order.
std::vector<int32_t> KeyValues(TVODTableManager& manager, int32_t indexNo) {
    std::vector<int32_t> values;
    TVODIndexNavigator nav(manager.GetIndexManager(), indexNo);
    bool retry = false;
    for (bool more = nav.First(retry); more; more = nav.Next(retry))
        values.push_back(nav.CurrentKey().GetValue(0)->GetAsInteger());
    return values;
}

std::vector<std::string> KeyTexts(TVODTableManager& manager, int32_t indexNo) {
    std::vector<std::string> texts;
    TVODIndexNavigator nav(manager.GetIndexManager(), indexNo);
    bool retry = false;
    for (bool more = nav.First(retry); more; more = nav.Next(retry))
        texts.push_back(nav.CurrentKey().GetValue(0)->GetAsString());
    return texts;
}

bool IsSortedPermutation(std::vector<int32_t> values, int32_t count) {
    if (!std::is_sorted(values.begin(), values.end()) ||
        static_cast<int32_t>(values.size()) != count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (values[i] != i)
            return false;
    return true;
}

// ---- indexes in place -------------------------------------------------------------------

TEST_F(TableOpsTest, AddIndexBuildsSortedKeysThatLastAfterClosing) {
    FillT(1000);
    TVODTableManager& t = OpenExclusive("T");
    AddCatalogIndex("ByV", "V");
    EXPECT_TRUE(t.AddIndex(1, false));
    IndexChanged();
    EXPECT_TRUE(IsSortedPermutation(KeyValues(t, 1), 1000));
    EXPECT_EQ(s->Session.Progress.Percents.back(), 100);
    Close(t);

    TVODTableManager& again = s->Open("T");
    EXPECT_TRUE(IsSortedPermutation(KeyValues(again, 1), 1000));
    // New rows reach the new index too.
    InsertValues(again, {{"ID", "1001"}, {"V", "1000"}});
    EXPECT_TRUE(IsSortedPermutation(KeyValues(again, 1), 1001));
    EXPECT_EQ(IndexWalk(again, 0).size(), 1001u);
}

TEST_F(TableOpsTest, FailedOrStoppedBuildRestoresTheIndexFile) {
    FillT(1000);
    struct Case {
        const char* name;
        bool stop;  // else the index file runs full
    };
    for (const Case& c : {Case{"stopped", true}, Case{"file full", false}}) {
        SCOPED_TRACE(c.name);
        TVODTableManager& t = OpenExclusive("T");
        TVODIndex* index = AddCatalogIndex("ByV", "V");
        int64_t indexFileSize = std::filesystem::file_size(folder + "/T.VODIdx");
        if (c.stop) {
            s->Session.Progress.StopAfter = 3;
            EXPECT_FALSE(t.AddIndex(1, false));
        } else {
            // A few pages more than the primary key has: the new index
            // runs out of room half way.
            limitedFiles->Limit = indexFileSize + 4 * 4096;
            EXPECT_EQ(ErrorOf([&] { t.AddIndex(1, false); }).substr(0, 4), "407 ");
        }
        s->Session.Progress.StopAfter = 0;
        limitedFiles->Limit = 2'000'000'000LL;
        EXPECT_FALSE(Exists("T.VODIdx.Old"));
        EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(folder + "/T.VODIdx")),
                  indexFileSize);
        // The statement gives the index up; the table goes on as before.
        RemoveCatalogIndex(index);
        Close(t);
        TVODTableManager& after = s->Open("T");
        InsertValues(after, {{"ID", c.stop ? "2001" : "2002"}, {"V", "7"}});
        EXPECT_EQ(after.GetRowCount(), c.stop ? 1001 : 1002);
        EXPECT_EQ(IndexWalk(after, 0).size(), static_cast<size_t>(after.GetRowCount()));
        Close(after);
    }
}

TEST_F(TableOpsTest, DropIndexOfAMiddleIndexLeavesTheLaterOnesAnswering) {
    FillT(300);
    TVODTableManager& t = OpenExclusive("T");
    TVODIndex* byV = AddCatalogIndex("ByV", "V");
    ASSERT_TRUE(t.AddIndex(1, false));
    AddCatalogIndex("ByW", "W");
    ASSERT_TRUE(t.AddIndex(2, false));
    EXPECT_TRUE(t.DropIndex(1, true));
    RemoveCatalogIndex(byV);
    IndexChanged();
    ASSERT_EQ(t.IndexNavigatorCount(), 2);
    EXPECT_EQ(t.IndexNavigator(1).IndexNo(), 1);
    // The open manager keeps every index in step: ByW is index 1 now.
    InsertValues(t, {{"ID", "301"}, {"V", "5"}, {"W", "300"}});
    EXPECT_TRUE(IsSortedPermutation(KeyValues(t, 1), 301));
    EXPECT_EQ(KeyValues(t, 0).size(), 301u);
    Close(t);
    TVODTableManager& again = s->Open("T");
    EXPECT_TRUE(IsSortedPermutation(KeyValues(again, 1), 301));
}

TEST_F(TableOpsTest, RemovedIndexIsEmptyUntilRebuilt) {
    FillT(200);
    TVODTableManager& t = OpenExclusive("T");
    t.RemoveIndexForAlter(0);
    EXPECT_TRUE(KeyValues(t, 0).empty());
    // A rebuild runs to the end whatever progress answers.
    s->Session.Progress.StopAfter = 2;
    EXPECT_TRUE(t.RebuildIndex(0, false));
    s->Session.Progress.StopAfter = 0;
    std::vector<int32_t> keys = KeyValues(t, 0);
    EXPECT_EQ(keys.size(), 200u);
    EXPECT_EQ(keys.front(), 1);
    EXPECT_EQ(keys.back(), 200);
}

TEST_F(TableOpsTest, ChangingTextWordsMovesOnlyTheChangedKeys) {
    CatalogBuild::AddIndex(s->Table("T"), "Words", kIndexTypeText, {"Name"});
    s->Table("T").UpdateStructureChecksum();
    TVODTableManager& t = s->Open("T");
    std::unique_ptr<TestRow> row = InsertValues(t, {{"ID", "1"}, {"Name", "alpha beta"}});
    EXPECT_EQ(KeyTexts(t, 1), (std::vector<std::string>{"alpha", "beta"}));
    TVODIndexManager& index = *t.GetIndexManager();
    index.SetCurrentIndexNo(1);
    (*row)["Name"].SetAsString("beta gamma");
    EXPECT_TRUE(t.UpdateRow(nullptr, row->Values, row->RowNo, row->Version, row->UpdateCount));
    EXPECT_EQ(KeyTexts(t, 1), (std::vector<std::string>{"beta", "gamma"}));
    index.SetCurrentIndexNo(1);
    EXPECT_EQ(index.GetLeafKeyCount(), 2);
}

// ---- emptying ------------------------------------------------------------------------------

TEST_F(TableOpsTest, EmptyingAReferencedParentFailsUnlessConstraintsAreIgnored) {
    TVODTableManager& c = s->Open("C");  // opens P too
    TVODTableManager& p = s->Open("P");
    InsertValues(p, {{"ID", "1"}});
    InsertValues(p, {{"ID", "2"}});
    InsertValues(c, {{"ID", "10"}, {"PID", "1"}});
    s->Session.LogMessages.clear();
    EXPECT_EQ(ErrorOf([&] { p.EmptyTable(false); }),
              "1004 The foreign key constraint ToParent for the table C has been violated "
              "(Foreign keys exist which refer to the primary or unique key 1 in the table P)");
    ASSERT_EQ(s->Session.LogMessages.size(), 1u);
    EXPECT_EQ(s->Session.LogMessages[0],
              "The empty could not complete due to an error with the row 1 (The foreign key "
              "constraint ToParent for the table C has been violated (Foreign keys exist which "
              "refer to the primary or unique key 1 in the table P))");
    EXPECT_EQ(p.GetRowCount(), 2);
    EXPECT_FALSE(s->Table("P").HoldsLock(vodlock::Read));
    EXPECT_EQ(s->Session.CallsStartingWith("ReportAltering").back(),
              "ReportAltering 0 P Checking constraints");

    EXPECT_TRUE(p.EmptyTable(true));
    EXPECT_EQ(p.GetRowCount(), 0);
    EXPECT_TRUE(IndexWalk(p, 0).empty());
    // Emptied for good: another session of the process sees no rows, and
    // new rows start over in slot 1.
    TableSession b(files, 2, folder);
    b.Database->Open();
    TVODTableManager& other = b.Open("P");
    EXPECT_EQ(other.GetRowCount(), 0);
    Close(other);
    std::unique_ptr<TestRow> row = InsertValues(p, {{"ID", "1"}});
    EXPECT_EQ(row->RowNo, 1);
}

TEST_F(TableOpsTest, EmptyingPassesRowsNobodyRefersTo) {
    TVODTableManager& c = s->Open("C");
    TVODTableManager& p = s->Open("P");
    InsertValues(p, {{"ID", "1"}});
    InsertValues(p, {{"ID", "2"}});
    InsertValues(c, {{"ID", "10"}, {"PID", "NULL"}});
    s->Session.Progress.Percents.clear();
    EXPECT_TRUE(p.EmptyTable(false));
    EXPECT_EQ(p.GetRowCount(), 0);
    EXPECT_EQ(s->Session.Progress.Percents.back(), 100);
    // A stopped pass empties nothing.
    InsertValues(p, {{"ID", "3"}});
    InsertValues(p, {{"ID", "4"}});
    s->Session.Progress.StopAfter = 2;
    EXPECT_FALSE(p.EmptyTable(false));
    EXPECT_EQ(p.GetRowCount(), 2);
}

TEST_F(TableOpsTest, CheckAllRowsLogsTheFailingRow) {
    TVODTableManager& c = s->Open("C");
    TVODTableManager& p = s->Open("P");
    InsertValues(p, {{"ID", "1"}});
    InsertValues(c, {{"ID", "10"}, {"PID", "1"}});
    InsertValues(c, {{"ID", "11"}, {"PID", "NULL"}});
    EXPECT_TRUE(c.CheckAllRows(0, "Checking constraints", "Row %s: %s"));
    // The parent row goes behind the manager's back: the child's key no
    // longer matches.
    p.EmptyTable(true);
    EXPECT_EQ(
        ErrorOf([&] { c.CheckAllRows(0, "Checking constraints", "Row %s: %s"); }).substr(0, 5),
        "1004 ");
    ASSERT_FALSE(s->Session.LogMessages.empty());
    EXPECT_EQ(s->Session.LogMessages.back().substr(0, 8), "Row 10: ");
}

// ---- BLOBs ----------------------------------------------------------------------------------

TEST_F(TableOpsTest, BlobsReadBackAsWrittenAndCompressedOnesStoreLess) {
    std::string text;
    while (text.size() < 100 * 1024)
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    text.resize(100 * 1024);
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    TVODTableManager& b = s->Open("B");
    TVODColumns& columns = b.Table().Columns();
    int32_t doc = columns.FindByName("Doc", true)->Position();
    int32_t bin = columns.FindByName("Bin", true)->Position();
    auto insert = [&](int32_t id, const std::string* docText, const std::string* binBytes) {
        TestRow row(b);
        row["ID"].SetAsInteger(id);
        if (docText)
            row.Values.RowValue(doc)->GetBlobStream()->WriteData(
                docText->data(), static_cast<int32_t>(docText->size()));
        if (binBytes)
            row.Values.RowValue(bin)->GetBlobStream()->WriteData(
                binBytes->data(), static_cast<int32_t>(binBytes->size()));
        b.InsertRow(row.Values, row.RowNo, row.Version, row.UpdateCount, false);
        return row.RowNo;
    };
    const std::string empty;
    int32_t full = insert(1, &text, &bytes);
    int32_t blank = insert(2, &empty, &empty);
    int32_t none = insert(3, nullptr, nullptr);
    EXPECT_LT(int64_t{b.GetBlobManager()->GetBlockCount()} * b.GetBlobManager()->GetBlockSize(),
              static_cast<int64_t>(text.size()));
    Close(b);

    TVODTableManager& again = s->Open("B");
    // Read as a cursor reads: the values bound to the stored row, whose
    // version owns the BLOB chains.
    auto contents = [&](int32_t rowNo, int32_t column) {
        TVODRowsetRowValues values(again.Table().GetColumns(), &again);
        TVODRowsetRow* stored = again.ReadRow(rowNo, false);
        values.SetRow(stored);
        std::string text = "NULL";
        TVODRowValue* value = values.RowValue(column);
        if (!value->IsNull()) {
            TVODMemoryStream* stream = value->GetBlobStream();
            text.assign(reinterpret_cast<const char*>(stream->Memory()),
                        static_cast<size_t>(stream->GetSize()));
        }
        values.SetRow(nullptr);
        again.ReleaseRow(stored);
        return text;
    };
    EXPECT_TRUE(contents(full, doc) == text);
    EXPECT_TRUE(contents(full, bin) == bytes);
    EXPECT_EQ(contents(blank, doc), "");
    EXPECT_EQ(contents(blank, bin), "");
    EXPECT_EQ(contents(none, doc), "NULL");
    EXPECT_EQ(contents(none, bin), "NULL");
    // A copy into a row of its own, directly and through the primary key,
    // reads the same contents.
    auto copied = [&](TestRow& row, int32_t column) {
        TVODMemoryStream* stream = row.Values.RowValue(column)->GetBlobStream();
        return std::string(reinterpret_cast<const char*>(stream->Memory()),
                           static_cast<size_t>(stream->GetSize()));
    };
    TestRow direct(again);
    ASSERT_TRUE(again.ReadRowInto(full, direct.Values));
    EXPECT_TRUE(copied(direct, doc) == text);
    EXPECT_TRUE(copied(direct, bin) == bytes);
    TestRow first(again);
    ASSERT_TRUE(again.FirstIndexRow(first.Values, 0));
    EXPECT_EQ(first["ID"].GetAsInteger(), 1);
    EXPECT_TRUE(copied(first, doc) == text);
    EXPECT_FALSE(s->Table("B").HoldsLock(vodlock::Read));
    // The read lock change detection leaves for the reads after it goes
    // with the BLOB read, and the contents read under it are the same.
    ASSERT_TRUE(again.LockObject(vodlock::Read));
    ASSERT_TRUE(s->Table("B").HoldsLock(vodlock::Read));
    EXPECT_TRUE(contents(full, bin) == bytes);
    EXPECT_FALSE(s->Table("B").HoldsLock(vodlock::Read));
}

// ---- the file set ---------------------------------------------------------------------------

TEST_F(TableOpsTest, FileSetFollowsTheTablesFiles) {
    FillT(50);
    TVODTableManager& t = s->Open("T");
    EXPECT_EQ(t.GetFilesSize(true),
              static_cast<int64_t>(std::filesystem::file_size(folder + "/T.VODTbl") +
                                   std::filesystem::file_size(folder + "/T.VODIdx")));
    // A copy by copying while open; by renaming only once closed.
    t.BackupFiles(false, true, true, true, true);
    EXPECT_TRUE(Exists("T.VODTbl.Old"));
    EXPECT_TRUE(Exists("T.VODIdx.Old"));
    EXPECT_FALSE(Exists("T.VODBlb.Old"));
    InsertValues(t, {{"ID", "51"}});
    Close(t);
    t.RestoreFiles(true, true, true, true, true);
    TVODTableManager& restored = s->Open("T");
    EXPECT_EQ(restored.GetRowCount(), 50);
    EXPECT_EQ(IndexWalk(restored, 0).size(), 50u);
    Close(restored);
    EXPECT_FALSE(Exists("T.VODTbl.Old"));

    restored.RenameFiles("T2", true, false, true, true);
    EXPECT_TRUE(Exists("T2.VODTbl"));
    EXPECT_TRUE(Exists("T.VODIdx"));
    restored.RenameFiles("T", true, false, false, false);
    restored.DeleteFiles();
    restored.DeleteBackupFiles();
    EXPECT_FALSE(Exists("T.VODTbl"));
    EXPECT_FALSE(Exists("T.VODIdx"));
    EXPECT_EQ(restored.GetFilesSize(true), 0);
}

TEST_F(TableOpsTest, CopyHeaderCountersCarriesTheRowCounters) {
    FillT(20);
    TVODBaseTable& copy = s->Database->NewTable("Copy");
    CatalogBuild::AddColumn(copy, {"ID", kDataTypeInteger});
    copy.Validate();
    copy.UpdateStructureChecksum();
    TVODTableManager& t = s->Open("T");
    TVODTableManager& target = s->Open("Copy");
    target.CopyHeaderCounters(t);
    EXPECT_EQ(target.GetRowsetManager()->GetLastRowID(), 20);
    EXPECT_TRUE(target.GetRowsetManager()->IsHeaderDirty());
    EXPECT_TRUE(target.GetIndexManager()->IsHeaderDirty());
    target.FlushChanges(false);
    // The next row of the copy continues the numbering.
    std::unique_ptr<TestRow> row = InsertValues(target, {});
    EXPECT_EQ(row->Values.GetValue(0)->GetAsInteger(), 21);
}

}  // namespace vodtablemgr_ops_test
}  // namespace evaltest
