/*
 * Exercises an open in-memory table through its fields: how rows are laid out in the buffer, what
 * writes are refused, how nulls, old values and memos behave, and how bookmarks are ordered.
 * Tables come from MakeTable, which takes a name and a list of stores, and rows from AppendRow.
 * The table must be opened before its fields are used, and a value can be written only between
 * Edit, Insert or Append and the Post or Cancel that ends it.
 */
#include "querygen/basedataset.h"

#include <gtest/gtest.h>

#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/fields.h"
#include "strtable_fixture.h"

namespace {

// Name has size 40 but takes 41 bytes, so Done starts at offset 41; Done takes two more, which
// gives 41 + 2 = 43 for the whole row.
TEST(BaseDataset, FieldDataSizeAndTruncation) {
    auto table = MakeTable("T", {{"Name", sgString, 40}, {"Done", sgBoolean}});
    table->Open();
    EXPECT_EQ(table->GetFieldDataSize(), 43);
    EXPECT_EQ(table->GetFieldBufferOffset(table->FieldByName("Done")), 41);
    AppendRow(*table, {std::string(45, 'x'), "True"});
    EXPECT_EQ(table->FieldByName("Name")->AsString(), std::string(40, 'x'));
    std::string cell;
    // Reading the stored cell as well shows that the 45 characters were cut to 40 in storage, not
    // just in the field's view of them.
    table->GetStoredCell(0, 0, cell);
    EXPECT_EQ(cell, std::string(40, 'x'));
}

TEST(BaseDataset, WritingWhileBrowsingIsRefused) {
    auto table = MakeTable("T", {{"Name"}});
    table->Open();
    AppendRow(*table, {"a"});
    try {
        table->FieldByName("Name")->SetAsString("b");
        // FAIL records the failure and returns from the test, so the catch below cannot mistake a
        // missing error for the expected one.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Table is not in edit mode");
    }
    // The refused write must leave the old value in place.
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "a");
}

TEST(BaseDataset, RequiredEmptyTextIsRefused) {
    auto table = MakeTable("T", {{"X"}, {"Y"}});
    table->Open();
    // The rule is applied by Post, not by the write: Y is filled and X is left alone, so the row
    // is not blank and the error has to name X.
    table->FieldByName("X")->SetRequired(true);
    table->Append();
    table->FieldByName("Y")->SetAsString("y");
    try {
        table->Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Required field: X is empty");
    }
    // A refused Post leaves the new row pending. Cancel has to drop it without leaving a stored
    // row behind.
    table->Cancel();
    EXPECT_EQ(table->GetStoredRowCount(), 0);
}

TEST(BaseDataset, NullsAndEmptyStrings) {
    auto table = MakeTable("T", {{"Name"}, {"Qty", sgInteger}});
    table->Open();
    AppendRow(*table, {"", ""});
    EXPECT_TRUE(table->FieldByName("Qty")->IsNull());
    EXPECT_TRUE(table->FieldByName("Name")->IsNull());  // empty text counts as null
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "");
    // The switch acts on reading: the same stored row now answers differently, though nothing was
    // written again.
    table->SetEmptyStringIsNull(false);
    EXPECT_FALSE(table->FieldByName("Name")->IsNull());
}

TEST(BaseDataset, OldValuesAreThoseBeforeTheEdit) {
    auto table = MakeTable("T", {{"Name"}, {"Qty", sgInteger}});
    table->Open();
    AppendRow(*table, {"a", ""});
    table->Edit();
    table->FieldByName("Name")->SetAsString("b");
    table->FieldByName("Qty")->SetAsInteger(3);
    // OldValue is read while the edit is still open, and a value that was null before the edit
    // comes back as null rather than as 0.
    EXPECT_EQ(VarToStr(table->FieldByName("Name")->OldValue()), "a");
    EXPECT_TRUE(table->FieldByName("Qty")->OldValue().IsNull());
    table->Post();
    EXPECT_EQ(table->FieldByName("Qty")->AsInteger(), 3);
}

TEST(BaseDataset, MemoChangesOnlyThroughItsBlobStream) {
    auto table = MakeTable("T", {{"Name"}, {"Note", sgMemo}});
    table->Open();
    AppendRow(*table, {"a"});
    table->Edit();
    // SetText has no effect on a memo, even in edit mode; SetAsString is the call that stores the
    // text.
    table->FieldByName("Note")->SetText("ignored");
    EXPECT_EQ(table->FieldByName("Note")->AsString(), "");
    table->FieldByName("Note")->SetAsString("Hello world");
    table->Post();
    table->Edit();
    // A shorter text replaces the longer one completely.
    table->FieldByName("Note")->SetAsString("Hi");
    table->Post();
    EXPECT_EQ(table->FieldByName("Note")->AsString(), "Hi");
}

// Counts the field changes a data source announces.
class FieldChangeCounter : public TDataLink {
public:
    int32_t changes = 0;

protected:
    // Calls with a null field are left out, so the count holds changes to single fields only.
    void RecordChanged(TField* Field) override { changes += Field != nullptr ? 1 : 0; }
};

TEST(BaseDataset, ReadingAMemoWhileEditingAnnouncesNoChange) {
    auto table = MakeTable("T", {{"Name"}, {"Note", sgMemo}});
    TDataSource source(nullptr);
    source.SetDataSet(table.get());
    FieldChangeCounter link;
    link.SetDataSource(&source);
    table->Open();
    AppendRow(*table, {"a", "Hello"});
    // The writes made by AppendRow may have been counted, so the count starts afresh here.
    link.changes = 0;
    for (TDataSetState state : {dsEdit, dsInsert}) {
        SCOPED_TRACE(static_cast<int>(state));
        if (state == dsEdit) {
            table->Edit();
            EXPECT_EQ(table->FieldByName("Note")->AsString(), "Hello");
        } else {
            table->Insert();
            EXPECT_EQ(link.changes, 0) << "on insert";
            EXPECT_EQ(table->FieldByName("Note")->AsString(), "");
        }
        EXPECT_EQ(table->FieldByName("Note")->Text(), table->FieldByName("Note")->AsString());
        // AsString and Text have both been read by now, and neither may count as a change.
        EXPECT_EQ(link.changes, 0);
        // A write still announces itself.
        table->FieldByName("Note")->SetAsString("Bye");
        EXPECT_EQ(link.changes, 1);
        table->Cancel();
        link.changes = 0;
    }
    link.SetDataSource(nullptr);
}

TEST(BaseDataset, ManyFieldsKeepTheirNotNullFlags) {
    auto table = MakeTable("T", {});
    // The limit is raised before the stores are added, as 80 are about to follow.
    table->SetMaxColumns(100);
    for (int i = 0; i < 80; ++i) {
        std::string actual;
        table->AddDataStore("C" + std::to_string(i), sgInteger, actual, 0);
    }
    ASSERT_EQ(table->DataStores().Count(), 80);
    table->Open();
    table->Append();
    table->Fields()->Fields(79)->SetAsInteger(7);
    table->Post();
    EXPECT_EQ(table->Fields()->Fields(79)->AsInteger(), 7);
    // Field 79 was written and its neighbour 78 was not. With 80 fields, flags kept in a single
    // 64-bit word would run out or overlap, and one of these two checks would fail.
    EXPECT_TRUE(table->Fields()->Fields(78)->IsNull());
}

TEST(BaseDataset, BookmarksCompareByNumber) {
    auto table = MakeTable("T", {{"Name"}});
    table->Open();
    AppendRow(*table, {"a"});
    AppendRow(*table, {"b"});
    table->First();
    const TBookmark a = table->GetBookmark();
    table->Next();
    const TBookmark b = table->GetBookmark();
    EXPECT_EQ(table->CompareBookmarks(a, b), -1);
    EXPECT_EQ(table->CompareBookmarks(b, a), 1);
    EXPECT_EQ(table->CompareBookmarks(a, a), 0);
    // An empty bookmark sorts before a real one and equals another empty one.
    EXPECT_EQ(table->CompareBookmarks({}, a), -1);
    EXPECT_EQ(table->CompareBookmarks({}, {}), 0);
    EXPECT_TRUE(table->BookmarkValid(a));
    EXPECT_FALSE(table->BookmarkValid({9, 9, 0, 0}));
}

}  // namespace
