// The row rules of a table over real files: keys, NOT NULL columns,
// foreign keys both ways, check constraints, read-only tables, identity,
// generated and default columns, and the index maintenance of changes.

#include <algorithm>

#include "tests/engine/eval/tablemgr_fixture.h"

namespace evaltest {
namespace vodtablemgr_test {

// Each test gets a scratch database of five small tables, opens the ones it needs through real
// table managers in session a, and compares error texts, row counts and index contents after a
// change. The constructor opens the database, defines the tables and saves the catalog, so every
// definition is finished before a test opens a manager. Inserts return a row object whose values,
// row number, version and update count are handed back to later updates and deletes. Refusals are
// checked through the error's code and message, often followed by a count that shows nothing was
// stored.
class TableManagerTest : public ::testing::Test {
protected:
    TableManagerTest() : folder(files.DatabaseFolder("Demo")), a(files, 1, folder) {
        a.Database->Open();
        DefineTables(*a.Database);
        // Saving comes last so that a second session opened on the same folder finds these tables,
        // as the persistence test at the end relies on.
        a.Database->SaveCatalog();
    }

    // T (ID primary key, A and B unique together, c NOT NULL, d NOT NULL
    // with its own error, Amount checked positive, Name with a text index),
    // P (ID primary key) and C (ID primary key, PID referring to P).
    static void DefineTables(FakeDatabase& database) {
        TVODBaseTable& t = database.NewTable("T");
        CatalogBuild::AddColumn(t, {"ID", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"A", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"B", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"c", kDataTypeInteger})->SetNotNull(true);
        TVODColumn* d = CatalogBuild::AddColumn(t, {"d", kDataTypeInteger});
        d->SetNotNull(true);
        // With a code and message of its own, the column is refused with "30001 d must be given",
        // while c gets the standard 1004 text.
        d->SetErrorCode(30001);
        d->SetErrorMessage("d must be given");
        CatalogBuild::AddColumn(t, {"Amount", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"Name", kDataTypeChar, 40});
        // The order in which keys and indexes are added fixes the positions the tests use: 0 is
        // PrimaryKey, 1 is UniqueAB and 2 is Words.
        CatalogBuild::AddKey(t, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        CatalogBuild::AddKey(t, "UniqueAB", vodconstraint::Unique, {"A", "B"});
        CatalogBuild::AddIndex(t, "Words", kIndexTypeText, {"Name"});
        std::unique_ptr<TVODConfigObject> made = t.Constraints().NewItem();
        auto* check = static_cast<TVODConstraint*>(made.get());
        check->SetName("Positive");
        check->SetConstraintType(vodconstraint::Check);
        check->SetCheckText("Amount > 0");
        t.Constraints().Add(check);
        // The collection owns the constraint once Add has returned, so the pointer is given up
        // here; keeping it would delete the constraint while the table still uses it.
        made.release();

        auto [p, c] = AddParentChild(database);

        TVODBaseTable& s = database.NewTable("S");
        CatalogBuild::AddColumn(s, {"ID", kDataTypeInteger});
        CatalogBuild::AddColumn(s, {"Boss", kDataTypeInteger});
        CatalogBuild::AddKey(s, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        // S is both the child and the parent of this key, which lets a row name itself or another
        // row of S as Boss.
        CatalogBuild::AddForeignKey(s, "ToBoss", {"Boss"}, s, {"ID"});

        TVODBaseTable& g = database.NewTable("G");
        TVODColumn* id = CatalogBuild::AddColumn(g, {"ID", kDataTypeInteger});
        id->SetIdentity(true);
        TVODColumn* qty = CatalogBuild::AddColumn(g, {"Qty", kDataTypeInteger});
        qty->SetHasDefault(true);
        qty->SetDefaultText("5");
        // The product is worked out when a row is written: inserting Qty 3 stores 6, and updating
        // it to 8 stores 16.
        TVODColumn* twice = CatalogBuild::AddColumn(g, {"Twice", kDataTypeInteger});
        twice->SetGenerated(true);
        twice->SetGenerateText("Qty * 2");
        // Computed instead of generated: a row whose Qty came from the default 5 reads 15 here,
        // although its Twice is NULL.
        TVODColumn* triple = CatalogBuild::AddColumn(g, {"Triple", kDataTypeInteger});
        triple->SetComputed(true);
        triple->SetComputeText("Qty * 3");
        CatalogBuild::AddKey(g, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});

        // Validation and the checksum work on the finished definition, so they run after every
        // column, key and constraint has been added and before the catalog is saved.
        for (TVODBaseTable* table : {&t, p, c, &s, &g}) {
            table->Validate();
            table->UpdateStructureChecksum();
        }
    }

    // The declaration order matters: folder is computed from files and the session is built from
    // both. Destruction runs in reverse, so the session goes before the files object it was given.
    EvalFiles files;
    std::string folder;
    TableSession a;
};

// Inserts into T with c and d given unless the values name them.
std::unique_ptr<TestRow> InsertT(TVODTableManager& t,
                                 std::vector<std::pair<std::string, std::string>> values) {
    // A column given as "NULL" counts as named and is left alone, which lets a test break the NOT
    // NULL rule on purpose.
    for (const char* required : {"c", "d"}) {
        if (std::none_of(values.begin(), values.end(),
                         [&](const auto& v) { return v.first == required; }))
            values.emplace_back(required, "0");
    }
    return InsertValues(t, values);
}

TEST_F(TableManagerTest, RowRulesRefuseWhatTheConstraintsForbid) {
    TVODTableManager& t = a.Open("T");
    // These rows prepare the later clashes: ID 1, the pair 1,1 and the half-empty pair 2,NULL. Row
    // 2 holds the all-NULL pair that a later insert repeats.
    InsertT(t, {{"ID", "1"}, {"A", "1"}, {"B", "1"}, {"Amount", "5"}});
    InsertT(t, {{"ID", "2"}, {"A", "NULL"}, {"B", "NULL"}});
    InsertT(t, {{"ID", "3"}, {"A", "2"}, {"B", "NULL"}});
    struct Case {
        std::vector<std::pair<std::string, std::string>> Values;
        std::string Error;
    };
    // Each case breaks one rule only, because the columns it leaves out are NULL, or 0 for c and
    // d, and pass the other checks. ID 9 can be reused since each insert with it is refused.
    const std::vector<Case> cases = {
        {{{"ID", "1"}},
         "1004 The primary key constraint PrimaryKey for the table T has been violated "
         "(Duplicate key 1 found)"},
        {{{"ID", "NULL"}},
         "1004 The primary key constraint PrimaryKey for the table T has been violated "
         "(NULL values are not allowed in a primary key)"},
        {{{"ID", "9"}, {"A", "1"}, {"B", "1"}},
         "1004 The unique constraint UniqueAB for the table T has been violated "
         "(Duplicate key 1,1 found)"},
        // Partly NULL keys are keys.
        {{{"ID", "9"}, {"A", "2"}, {"B", "NULL"}},
         "1004 The unique constraint UniqueAB for the table T has been violated "
         "(Duplicate key 2, found)"},
        {{{"ID", "9"}, {"c", "NULL"}}, "1004 The column c in the table T cannot be NULL"},
        {{{"ID", "9"}, {"d", "NULL"}}, "30001 d must be given"},
        {{{"ID", "9"}, {"Amount", "0"}},
         "1004 The check constraint Positive for the table T has been violated "
         "(Check expression evaluated to False)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Error);
        EXPECT_EQ(ErrorOf([&] { InsertT(t, c.Values); }), c.Error);
    }
    // A unique key all NULL repeats, a check that is NULL passes.
    EXPECT_EQ(ErrorOf([&] {
                  InsertT(t, {{"ID", "4"}, {"A", "NULL"}, {"B", "NULL"}});
              }),
              "no error");
    EXPECT_EQ(ErrorOf([&] { InsertT(t, {{"ID", "5"}, {"Amount", "NULL"}}); }), "no error");
    // Refused rows left nothing behind: rows and every key index agree.
    EXPECT_EQ(t.GetRowCount(), 5);
    EXPECT_EQ(IndexWalk(t, 0).size(), 5u);
    // Keys that are all NULL have entries as well: rows 2, 4 and 5 are among the five in UniqueAB.
    EXPECT_EQ(IndexWalk(t, 1).size(), 5u);
}

TEST_F(TableManagerTest, ForeignKeysCheckBothWays) {
    TVODTableManager& child = a.Open("C");
    TVODTableManager& parent = a.Open("P");
    auto seven = InsertValues(parent, {{"ID", "7"}});
    InsertValues(child, {{"ID", "1"}, {"PID", "7"}});
    // A NULL reference needs no parent row, so this passes although P holds only 7.
    EXPECT_EQ(ErrorOf([&] { InsertValues(child, {{"ID", "2"}, {"PID", "NULL"}}); }), "no error");
    EXPECT_EQ(ErrorOf([&] {
                  InsertValues(child, {{"ID", "3"}, {"PID", "8"}});
              }),
              "1004 The foreign key constraint ToParent for the table C has been violated (The "
              "foreign key 8 does not match any existing primary or unique key in the table P)");
    // The delete is refused because child row 1 still refers to 7. The message names the
    // constraint of C, the table that holds the reference, although the change was made to P.
    EXPECT_EQ(ErrorOf([&] {
                  parent.DeleteRow(nullptr, seven->Values, seven->RowNo, seven->Version,
                                   seven->UpdateCount);
              }),
              "1004 The foreign key constraint ToParent for the table C has been violated "
              "(Foreign keys exist which refer to the primary or unique key 7 in the table P)");
    EXPECT_EQ(parent.GetRowCount(), 1);
    // Parent-key locks of the checks are gone once each change ends.
    EXPECT_EQ(parent.RowLocks().Count(), 0);
    EXPECT_EQ(parent.ParentKeyLocks().Count(), 0);

    // Once no child refers to it, the parent row goes.
    auto unreferenced = InsertValues(parent, {{"ID", "9"}});
    EXPECT_TRUE(parent.DeleteRow(nullptr, unreferenced->Values, unreferenced->RowNo,
                                 unreferenced->Version, unreferenced->UpdateCount));
    EXPECT_EQ(parent.GetRowCount(), 1);
    EXPECT_EQ(IndexWalk(parent, 0).size(), 1u);
}

TEST_F(TableManagerTest, ARowMayReferToItself) {
    TVODTableManager& s = a.Open("S");
    // The key this row refers to is the one it brings itself, so the check has to accept the row's
    // own ID 1 as a parent.
    auto chief = InsertValues(s, {{"ID", "1"}, {"Boss", "1"}});
    auto clerk = InsertValues(s, {{"ID", "2"}, {"Boss", "1"}});
    EXPECT_EQ(ErrorOf([&] {
                  InsertValues(s, {{"ID", "3"}, {"Boss", "9"}});
              }),
              "1004 The foreign key constraint ToBoss for the table S has been violated (The "
              "foreign key 9 does not match any existing primary or unique key in the table S)");
    // The chief's own reference does not hold it; the clerk's does.
    EXPECT_EQ(ErrorOf([&] {
                  s.DeleteRow(nullptr, chief->Values, chief->RowNo, chief->Version,
                              chief->UpdateCount);
              }),
              "1004 The foreign key constraint ToBoss for the table S has been violated "
              "(Foreign keys exist which refer to the primary or unique key 1 in the table S)");
    // The clerk has to go first, and a failure here stops the test, since the chief's delete below
    // can only succeed without it.
    ASSERT_TRUE(
        s.DeleteRow(nullptr, clerk->Values, clerk->RowNo, clerk->Version, clerk->UpdateCount));
    EXPECT_TRUE(
        s.DeleteRow(nullptr, chief->Values, chief->RowNo, chief->Version, chief->UpdateCount));
    EXPECT_EQ(s.GetRowCount(), 0);
}

TEST_F(TableManagerTest, CursorsComeFromTheExecutionLayer) {
    a.Table("P").SetReadOnly(true);
    TVODTableManager& p = a.Open("P");
    // The first flag asks for a writable cursor, yet the recorded call says ro=1, because the
    // table is read-only. The other two flags arrive as given. The call ends in an error with code
    // 900, and only that code is compared.
    EXPECT_EQ(ErrorOf([&] { p.CreateCursor("Cur", false, true, true); }).substr(0, 3), "900");
    EXPECT_EQ(a.Session.DefaultExecution->Calls,
              (std::vector<std::string>{"CreateCursor Cur ro=1 ex=1 ix=1"}));
}

TEST_F(TableManagerTest, ForeignKeyCheckNeedsTheParentOpen) {
    TVODBaseTable& c = a.Table("C");
    // Opened without its related tables, as maintenance does.
    c.MaintenanceOpen = true;
    // The flag has to be set before this call, because opening the table is what would otherwise
    // open P along with it.
    TVODTableManager& child = a.Open("C");
    // Without P the key cannot be looked up, so the insert fails with 402 instead of letting an
    // unchecked reference in; 1004 would mean that the lookup had been made.
    EXPECT_EQ(ErrorOf([&] {
                  InsertValues(child, {{"ID", "1"}, {"PID", "1"}});
              }),
              "402 The table P must be open in order to perform this operation (CHECK "
              "CONSTRAINT)");
}

TEST_F(TableManagerTest, ReadOnlyTablesAndPrivilegesRefuseChanges) {
    a.Table("T").SetReadOnly(true);
    TVODTableManager& t = a.Open("T");
    EXPECT_EQ(ErrorOf([&] {
                  InsertT(t, {{"ID", "1"}});
              }),
              "403 The table T is read-only and this operation cannot be performed (INSERT)");

    TVODTableManager& p = a.Open("P");
    // The privilege is withdrawn after P was opened, so the refusal comes from the insert itself
    // and not from opening the table.
    a.Session.Denied.insert(vodpriv::Insert);
    EXPECT_EQ(ErrorOf([&] { InsertValues(p, {{"ID", "1"}}); }).substr(0, 3), "503");
    EXPECT_EQ(p.GetRowCount(), 0);
}

TEST_F(TableManagerTest, IdentityDefaultAndGeneratedColumnsGetTheirValues) {
    TVODTableManager& g = a.Open("G");
    // Generated values are computed before defaults fill the NULL columns
    // (cursors give new rows their defaults when they make them).
    auto first = InsertValues(g, {});
    // Qty is given here, so Twice can be computed at once as 3 * 2 = 6, unlike in the first row,
    // where Qty was still NULL at that moment.
    auto second = InsertValues(g, {{"ID", "40"}, {"Qty", "3"}});
    EXPECT_EQ((*first)["ID"].GetAsInteger(), 1);
    EXPECT_EQ((*first)["Qty"].GetAsInteger(), 5);
    EXPECT_TRUE((*first)["Twice"].IsNull());
    // GENERATED ALWAYS: the identity given is replaced.
    EXPECT_EQ((*second)["ID"].GetAsInteger(), 2);
    EXPECT_EQ((*second)["Twice"].GetAsInteger(), 6);
    // A computed column is evaluated from the row when read.
    EXPECT_EQ((*first)["Triple"].GetAsInteger(), 15);

    // An update recomputes the generated column from the changed one.
    (*second)["Qty"].SetAsInteger(8);
    EXPECT_TRUE(
        g.UpdateRow(nullptr, second->Values, second->RowNo, second->Version, second->UpdateCount));
    // The row is read back into a separate object, so the 16 checked below comes from the table
    // and not from the values passed to the update.
    TestRow stored(g);
    ASSERT_TRUE(g.ReadRowInto(second->RowNo, stored.Values));
    EXPECT_EQ(stored["Twice"].GetAsInteger(), 16);
}

TEST_F(TableManagerTest, UpdateWithoutChangesDoesNothing) {
    a.Session.RecordLockProtocol = kRecordLockOptimistic;
    TVODTableManager& t = a.Open("T");
    auto row = InsertT(t, {{"ID", "1"}});
    // The locks held after the insert are the baseline: the update has to leave exactly these,
    // whatever they are.
    uint8_t locks = a.Table("T").GetHeldLocks();
    int32_t count = row->UpdateCount;
    // No value differs from the stored row, so the call returns false and the update count stays
    // as it was.
    EXPECT_FALSE(t.UpdateRow(nullptr, row->Values, row->RowNo, row->Version, row->UpdateCount));
    EXPECT_EQ(row->UpdateCount, count);
    EXPECT_EQ(t.RowLocks().Count(), 0);
    EXPECT_EQ(a.Table("T").GetHeldLocks(), locks);
}

TEST_F(TableManagerTest, UpdatesMoveOnlyTheChangedKeys) {
    TVODTableManager& t = a.Open("T");
    auto row = InsertT(t, {{"ID", "1"}, {"Name", "alpha beta"}});
    InsertT(t, {{"ID", "2"}, {"Name", "beta"}});
    // Lists the text index in key order as word@row number, with one entry for each word of a row.
    // The navigator is made anew on each call, so every list shows the index as it is then.
    auto words = [&] {
        std::vector<std::string> found;
        TVODIndexNavigator nav(t.GetIndexManager(), 2);
        bool retry = false;
        for (bool more = nav.First(retry); more; more = nav.Next(retry))
            found.push_back(nav.CurrentKey().GetValue(0)->GetAsString() + "@" +
                            std::to_string(nav.GetCurrentRowNo()));
        return found;
    };
    ASSERT_EQ(words(), (std::vector<std::string>{"alpha@1", "beta@1", "beta@2"}));
    (*row)["Name"].SetAsString("beta gamma");
    // Going from "alpha beta" to "beta gamma" drops alpha@1 and adds gamma@1; beta@1 belongs to
    // both texts and has to be there afterwards.
    ASSERT_TRUE(t.UpdateRow(nullptr, row->Values, row->RowNo, row->Version, row->UpdateCount));
    EXPECT_EQ(words(), (std::vector<std::string>{"beta@1", "beta@2", "gamma@1"}));

    // A changed primary key moves its key; the new key is checked first.
    (*row)["ID"].SetAsInteger(2);
    // ID 2 belongs to the second row, so the update is refused. The row object still holds the
    // refused 2 and needs a new ID before its next use.
    EXPECT_EQ(ErrorOf([&] {
                  t.UpdateRow(nullptr, row->Values, row->RowNo, row->Version, row->UpdateCount);
              }).substr(0, 4),
              "1004");
    (*row)["ID"].SetAsInteger(10);
    // The same row object is used again without rereading it, so the refused update must not have
    // changed the stored row's version or update count.
    ASSERT_TRUE(t.UpdateRow(nullptr, row->Values, row->RowNo, row->Version, row->UpdateCount));
    TestRow probe(t);
    TVODValues keys;
    auto key = std::make_unique<TVODContainedValue>();
    key->SetDataType(kDataTypeInteger);
    key->SetAsInteger(10);
    // The container takes over the value, which is why the pointer is released into it; the
    // primary key has one column, so one value makes a full key.
    keys.Add(key.release());
    EXPECT_TRUE(t.FindIndexRow(probe.Values, keys, true, 0));
    EXPECT_EQ(probe["Name"].GetAsString(), "beta gamma");
    // The same key container now asks for the old ID 1, which must no longer be found once the row
    // has moved to 10.
    keys.GetValue(0)->SetAsInteger(1);
    EXPECT_FALSE(t.FindIndexRow(probe.Values, keys, false, 0));

    ASSERT_TRUE(t.DeleteRow(nullptr, row->Values, row->RowNo, row->Version, row->UpdateCount));
    // Deleting row 1 takes both its words out of the index and leaves the entry of row 2.
    EXPECT_EQ(words(), (std::vector<std::string>{"beta@2"}));
    EXPECT_EQ(IndexWalk(t, 0).size(), 1u);
}

TEST_F(TableManagerTest, IndexRowsComeInKeyOrder) {
    TVODTableManager& p = a.Open("P");
    // The IDs go in out of order, so a walk that followed the order of insertion would give 3, 1,
    // 2 and fail the comparison.
    for (const char* id : {"3", "1", "2"})
        InsertValues(p, {{"ID", id}});
    TestRow row(p);
    std::vector<int32_t> ids;
    // Each step overwrites the same row values, so the ID is copied out before the walk moves on.
    for (bool more = p.FirstIndexRow(row.Values, 0); more; more = p.NextIndexRow(row.Values, 0))
        ids.push_back(row["ID"].GetAsInteger());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(TableManagerTest, RowsSurviveTheManagerAndTheSession) {
    {
        TVODTableManager& t = a.Open("T");
        InsertT(t, {{"ID", "1"}, {"Name", "kept"}});
        // Closing the managers ends the first session's use of T before another one reads it, so
        // the row below has to come from the files.
        a.Database->TableManagers->CloseAllManagers();
    }
    // The second session has its own session number but the same folder, and takes the definition
    // of T from the catalog saved there.
    TableSession b(files, 2, folder);
    b.Database->Open();
    TVODTableManager& t = b.Open("T");
    EXPECT_EQ(t.GetRowCount(), 1);
    TestRow row(t);
    ASSERT_TRUE(t.ReadRowInto(1, row.Values));
    EXPECT_EQ(row["Name"].GetAsString(), "kept");
}

}  // namespace vodtablemgr_test
}  // namespace evaltest
