/*
 * Checks the string table itself: its columns, stored cells, rows, and opening and closing. Some
 * tests work on the stores directly, others go through dataset calls such as Append, Edit and
 * Post, and the results are read back as cells, fields or whole columns. Refusals come in two
 * kinds that callers must tell apart: exceptions, checked by ExpectError, and messages that let
 * the code run on, collected by a MessageRecorder created before the table.
 */
#include "querygen/kwmstrtable.h"

#include <gtest/gtest.h>

#include "platform/db/dberrors.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"
#include "strtable_fixture.h"

namespace kwmstrtable_test {

// E selects the exception type that counts as the expected one. Another type is not caught and
// fails the calling test, so naming EDatabaseError makes the check stricter than the default.
template <class E = Exception>
void ExpectError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// Captions clash without regard to case, so adding "Name" beside "name" gives Name1 and then
// Name2. The caption really used comes back in the third argument, and callers need it to find the
// column later.
TEST(StrTableColumns, CaptionsAreMadeUnique) {
    auto table = MakeTable("T", {{"name"}});
    std::string actual;
    table->AddDataStore("Name", sgString, actual, 10);
    EXPECT_EQ(actual, "Name1");
    table->AddDataStore("Name", sgString, actual, 10);
    EXPECT_EQ(actual, "Name2");
    EXPECT_EQ(table->IndexOfStore("NAME2"), 2);
    EXPECT_EQ(table->IndexOfStore("none"), -1);
}

// The two refusals differ: a blank in the name raises an exception, while a duplicate only shows a
// message. In the duplicate case the old caption is kept and the caller runs on.
TEST(StrTableColumns, CaptionSetter) {
    MessageRecorder recorder;
    auto table = MakeTable("T", {{"Name"}, {"City"}});
    TkwmStrDataStore* city = table->DataStores().GetItem(1);
    ExpectError([&] { city->SetCaption("a b"); }, "Invalid character in store name: { }");
    city->SetCaption("NAME");
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Duplicate store name"});
    EXPECT_EQ(city->Caption(), "City");
    city->SetCaption("Town_2");
    EXPECT_EQ(city->Caption(), "Town_2");
}

TEST(StrTableColumns, DefaultCaptionsSkipTakenNames) {
    auto table = MakeTable("T", {});
    TkwmStrDataStore* first = table->DataStores().Add();
    TkwmStrDataStore* second = table->DataStores().Add();
    EXPECT_EQ(first->Caption(), "Store0");
    EXPECT_EQ(second->Caption(), "Store1");
    table->DataStores().Delete(0);
    // Store0 is free again after the delete, yet the next default name is Store2, as Store1 is
    // still taken. Code must not expect freed names to come back.
    EXPECT_EQ(table->DataStores().Add()->Caption(), "Store2");
}

// A limit of 255 is over the 254 allowed, so it is refused with a message and the value stays at
// 20. With the limit at 2, the third of three adds creates no store and gives a warning.
TEST(StrTableColumns, Limits) {
    MessageRecorder recorder;
    auto table = MakeTable("T", {});
    table->SetMaxColumns(255);
    EXPECT_EQ(table->MaxColumns(), 20);
    table->SetMaxColumns(2);
    std::string actual;
    for (int i = 0; i < 3; ++i) {
        table->AddDataStore("C", sgString, actual, 5);
    }
    EXPECT_EQ(table->DataStores().Count(), 2);
    EXPECT_EQ(recorder.Texts(),
              (std::vector<std::string>{"Maximum number of datastores / columns allowed is 254",
                                        "Maximum column count exceeded"}));
    EXPECT_EQ(recorder.Service().Messages[1].Type, mtWarning);
}

// Changing the type from text to integer sets the size to 0, and a size set afterwards is ignored.
TEST(StrTableColumns, TypeAndSize) {
    auto table = MakeTable("T", {{"A"}});
    TkwmStrDataStore* store = table->DataStores().GetItem(0);
    EXPECT_EQ(store->Size(), 40);
    store->SetSGType(sgInteger);
    EXPECT_EQ(store->Size(), 0);
    store->SetSize(9);
    EXPECT_EQ(store->Size(), 0);
}

TEST(StrTableCells, BoundsAndPadding) {
    auto table = MakeTable("T", {{"A"}, {"B"}});
    ExpectError(
        [&] {
            std::string t;
            table->GetStoredCell(5, 0, t);
        },
        "Cell index [5,0] out of bounds");
    ExpectError(
        [&] {
            std::string t;
            table->GetStoredCell(0, 1000, t);
        },
        "Cell index [0,1000] out of bounds");
    ExpectError([&] { table->SetStoredCell(2, 0, "x"); }, "Cell index out of bounds");
    // Empty text past the end of a store is not written, so the count stays 0. Writing "x" to row
    // 3 fills rows 0 to 2 with empty cells and gives a count of 4.
    table->SetStoredCell(0, 3, "");
    EXPECT_EQ(table->DataStores().GetItem(0)->Data().Count(), 0);
    table->SetStoredCell(0, 3, "x");
    EXPECT_EQ(table->DataStores().GetItem(0)->Data().Count(), 4);
    EXPECT_EQ(table->GetStoredRowCount(), 4);
    // Starts with leftover text to show that reading a missing cell clears the variable and does
    // not just leave it alone.
    std::string text = "stale";
    table->GetStoredCell(1, 3, text);
    EXPECT_EQ(text, "");  // the short store reads empty
    table->Open();
    // Four rows are numbered 0 to 3, so 4 is the first row that GetCell refuses.
    ExpectError([&] { table->GetCell(0, 4, text); }, "Redirected cell index [0,4] out of bounds");
}

// In design mode, bad indexes that raise elsewhere are let through, and the read gives empty text.
// The two writes have no check of their own: an exception from them would fail the test.
TEST(StrTableCells, DesignTimeNeverRaises) {
    auto table = MakeTable("T", {{"A"}});
    table->SetDesigning(true);
    std::string text = "x";
    table->GetStoredCell(9, 0, text);
    EXPECT_EQ(text, "");
    table->SetStoredCell(9, 0, "y");
    table->SetCell(0, 7, "y");
}

// Each type is stored as text in its own form: a Boolean as Yes or No even when "False" was
// entered, a memo line break as \xA7, a date in the test format. Reading through the fields turns
// the text back into the value.
TEST(StrTableCells, TypedTexts) {
    UseTestFormats();
    auto table = MakeTable(
        "T", {{"Done", sgBoolean}, {"Note", sgMemo}, {"Day", sgDate}, {"Qty", sgInteger}});
    table->Open();
    table->Append();
    table->FieldByName("Done")->SetAsBoolean(true);
    table->FieldByName("Note")->SetAsString("a\r\nb");
    table->FieldByName("Day")->SetAsDateTime(EncodeDate(2024, 3, 5));
    table->FieldByName("Qty")->SetAsInteger(-12);
    table->Post();
    // Only the first cell is given, so Day stays empty in this record and reads as null further
    // down.
    AppendRow(*table, {"False"});
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(Column(*table, 1)[0],
              "a\xA7"
              "b");
    EXPECT_EQ(Column(*table, 2)[0], "05/03/2024");
    EXPECT_EQ(Column(*table, 3)[0], "-12");
    table->First();
    EXPECT_EQ(table->FieldByName("Note")->AsString(), "a\r\nb");
    EXPECT_EQ(table->FieldByName("Day")->AsDateTime(), EncodeDate(2024, 3, 5));
    table->Next();
    EXPECT_TRUE(table->FieldByName("Day")->IsNull());
    EXPECT_FALSE(table->FieldByName("Done")->AsBoolean());
}

TEST(StrTableCells, BooleanReadings) {
    auto table = MakeTable("T", {{"Done", sgBoolean}});
    const std::pair<const char*, bool> cases[] = {
        {"yes", true}, {"TRUE", true}, {"1", true},  {"t", true}, {"y", true},
        {"no", false}, {"x", false},   {"0", false}, {"", false}, {"yess", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Writing to the store skips the field, which would turn the texts into Yes or No before
        // they could be tested. The empty case at row 8 is not written by itself; "yess" at row 9
        // fills it in.
        table->SetStoredCell(0, static_cast<int32_t>(i), cases[i].first);
    }
    table->DataStores().GetItem(0)->Data().Add("");  // the empty last case
    // The cells were written behind the view's back, so its row index has to be rebuilt before
    // First and Next can walk the rows.
    table->RebuildRowIndex();
    table->First();
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(table->FieldByName("Done")->AsBoolean(), expected) << text;
        table->Next();
    }
}

// The third record is refused with a message, not an exception. The table is back in browse state
// afterwards, so no half-made record is left to cancel.
TEST(StrTableRows, AppendAtMaxRowsLeavesTheTableUnchanged) {
    MessageRecorder recorder;
    auto table = MakeTable("T", {{"A"}});
    table->SetMaxRows(2);
    table->Open();
    AppendRow(*table, {"a"});
    AppendRow(*table, {"b"});
    AppendRow(*table, {"c"});
    EXPECT_EQ(recorder.Texts(),
              std::vector<std::string>{"Maximum row count exceeded. Data will not be included"});
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"a", "b"}));
}

// Empty text past the end of a store is normally not written, so posting an empty record has to
// create its row in another way. Otherwise "x" would land in row 0 and the two records would
// become one.
TEST(StrTableRows, EmptyAppendedRecordsGetRowsOfTheirOwn) {
    auto table = MakeTable("T", {{"A"}});
    table->Open();
    AppendRow(*table, {""});
    AppendRow(*table, {"x"});
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(table->GetStoredRowCount(), 2);
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"", "x"}));
}

TEST(StrTableRows, UniqueStoreZero) {
    auto table = MakeTable("Values", {{"_Item"}});
    table->SetUniqueStoreZero(true);
    table->Open();
    AppendRow(*table, {"abc"});
    // The comparison ignores case, so "ABC" clashes with "abc".
    ExpectError<EDatabaseError>([&] { AppendRow(*table, {"ABC"}); },
                                "Values: \"ABC\" duplicates an entry already in store <_Item>");
    // Drops the refused record before the table is moved to its first row.
    table->Cancel();
    // Editing a row keeps its own value without complaint.
    table->First();
    table->Edit();
    table->FieldByName("_Item")->SetAsString("abc");
    table->Post();
    EXPECT_EQ(table->RecordCount(), 1);
}

TEST(StrTableRows, RecNoAndBookmarksAcrossDeletes) {
    auto table = MakeTable("T", {{"A"}});
    table->Open();
    // An empty table also gives 0, so RecNo alone does not tell whether there is a record.
    EXPECT_EQ(table->RecNo(), 0);
    for (const char* v : {"a", "b", "c"}) {
        AppendRow(*table, {v});
    }
    table->First();
    EXPECT_EQ(table->RecNo(), 0);
    table->Last();
    EXPECT_EQ(table->RecNo(), 2);
    // The bookmark belongs to the record and not to its place: deleting the first row moves "c"
    // from 2 to 1, and the bookmark still finds it.
    const TBookmark c = table->GetBookmark();
    table->First();
    table->Delete();
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"b", "c"}));
    table->First();
    table->GotoBookmark(c);
    EXPECT_EQ(table->FieldByName("A")->AsString(), "c");
    EXPECT_EQ(table->RecNo(), 1);
    table->SetRecNo(0);
    EXPECT_EQ(table->FieldByName("A")->AsString(), "b");
    table->SetRecNo(5);  // ignored
    EXPECT_EQ(table->RecNo(), 0);
}

TEST(StrTableRows, InsertAndMoveRows) {
    auto table = MakeTable("T", {{"A"}});
    table->Open();
    FillRows(*table, {{"a"}, {"b"}, {"c"}});
    table->SetRecNo(0);
    // With true the empty row goes in after the current one and becomes current, so RecNo goes
    // from 0 to 1.
    table->InsertRow(true);
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"a", "", "b", "c"}));
    EXPECT_EQ(table->RecNo(), 1);
    // The second number is the row's place after the move: "a" leaves row 0, the others move up,
    // and it ends at 3 as the current record.
    table->MoveRow(0, 3);
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"", "b", "c", "a"}));
    EXPECT_EQ(table->RecNo(), 3);
    EXPECT_EQ(table->FieldByName("A")->AsString(), "a");
}

TEST(StrTableLifecycle, OpenCloseAndEmpty) {
    auto bare = MakeTable("T", {});
    // A table without columns cannot be opened and raises EAbort, so the caller gets an exception
    // and the table stays closed.
    EXPECT_THROW(bare->Open(), EAbort);
    EXPECT_FALSE(bare->Active());

    auto table = MakeTable("T", {{"A"}});
    table->Open();
    AppendRow(*table, {"a"});
    table->Close();
    table->Open();
    EXPECT_EQ(table->RecordCount(), 0);
    // Closing empties the table unless this is turned off, so it has to be set before Close for
    // the row to survive.
    table->SetEmptyOnClose(false);
    AppendRow(*table, {"a"});
    table->Close();
    table->Open();
    EXPECT_EQ(table->RecordCount(), 1);
}

// Append opens a closed table as long as automatic opening is allowed. Once that is off, the same
// call on a closed table raises an error.
TEST(StrTableLifecycle, AutoOpenOnUse) {
    auto table = MakeTable("T", {{"A"}});
    table->Append();
    EXPECT_TRUE(table->Active());
    table->SetAllowAutoOpen(false);
    table->Cancel();
    table->Close();
    EXPECT_THROW(table->Append(), EDatabaseError);
}

}  // namespace kwmstrtable_test
