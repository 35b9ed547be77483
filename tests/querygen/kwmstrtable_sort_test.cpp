/*
 * Checks sorting, Locate and cloning of the string table through its public calls. The sort and
 * search tests work mostly on one four-row table, read columns back in view order and compare
 * errors by their full text. Sorting changes the order in which records are seen, switching it off
 * brings the stored order back, and Locate searches in the order of the view. The clone tests copy
 * one table into another and check the progress reports, the columns taken over and the state in
 * which the source is left.
 */
#include <gtest/gtest.h>

#include "platform/db/dberrors.h"
#include "strtable_fixture.h"

namespace {

// The rows are picked for their ties: Smith and smith are equal when case is ignored, and two rows
// share City A. One Qty is empty, and 10 and 9 come in a different order as text than as numbers.
std::unique_ptr<TkwmStrTable> People() {
    auto table = MakeTable("People", {{"Name"}, {"City"}, {"Qty", sgInteger}, {"Note", sgMemo}});
    table->Open();
    FillRows(*table,
             {{"Smith", "B", "10"}, {"Adams", "A", ""}, {"smith", "C", "9"}, {"Brown", "A", "3"}});
    return table;
}

// Fails when the action throws nothing or the text differs. An exception that is not an
// EDatabaseError is not caught here and fails the calling test.
void ExpectTableError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// A name followed by "d" or "DESC" sorts downwards, and a semicolon starts the next level. Smith
// and smith tie on Name, so City downwards decides and smith (C) comes before Smith (B). Qty sorts
// as a number with the empty cell lowest: empty, 3, 9, 10.
TEST(StrTableSort, LevelsAndDirections) {
    auto table = People();
    table->SetSort("Name;City d");
    table->SetSorted(true);
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"Adams", "Brown", "smith", "Smith"}));
    EXPECT_EQ(Column(*table, 1), (std::vector<std::string>{"A", "A", "C", "B"}));
    table->SetSort("Qty");
    EXPECT_EQ(Column(*table, 2), (std::vector<std::string>{"", "3", "9", "10"}));
    table->SetSort("Qty DESC");
    EXPECT_EQ(Column(*table, 2), (std::vector<std::string>{"10", "9", "3", ""}));
    table->SetSorted(false);
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"Smith", "Adams", "smith", "Brown"}));
}

// RecNo is the place in the view, not in the store. Brown is stored at 3 and moves to 1, right
// after Adams, and stays the current record.
TEST(StrTableSort, CurrentRecordStaysCurrent) {
    auto table = People();
    table->SetRecNo(3);
    ASSERT_EQ(table->FieldByName("Name")->AsString(), "Brown");
    table->SetSort("Name");
    table->SetSorted(true);
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Brown");
    EXPECT_EQ(table->RecNo(), 1);
}

// The last check shows that refused sorts leave the rows in their stored order.
TEST(StrTableSort, Errors) {
    auto table = People();
    ExpectTableError([&] { table->SortRows("Name;City;Qty;Name"); },
                     "People: Maximum sort levels exceeded");
    ExpectTableError([&] { table->SortRows("Note"); },
                     "People: Sorting on memo columns is not permitted");
    // The direction mark is split off before the column is looked up, so the message names "Nope"
    // without the "d".
    ExpectTableError([&] { table->SortRows("Nope d"); }, "People: Invalid column reference: Nope");
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"Smith", "Adams", "smith", "Brown"}));
}

// One row leaves nothing to order, so Sorted stays false even after SetSorted(true). Code that
// asks for sorting cannot take the flag for granted.
TEST(StrTableSort, OneRowSwitchesSortingOff) {
    auto table = MakeTable("T", {{"A"}});
    table->Open();
    FillRows(*table, {{"x"}});
    table->SetSort("A");
    table->SetSorted(true);
    EXPECT_FALSE(table->Sorted());
}

// Without loPartialKey the whole value has to match, so "sm" finds nothing. Without
// loCaseInsensitive case counts, so "Smith" passes over smith (C), which comes first in the view,
// and stops at Smith (B).
TEST(StrTableLocate, FindsInViewOrder) {
    auto table = People();
    table->SetSort("City d");
    table->SetSorted(true);  // smith (C) now comes before Smith (B)
    EXPECT_TRUE(table->Locate("Name", Variant("sm"), {loPartialKey, loCaseInsensitive}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "smith");
    EXPECT_EQ(table->RecNo(), 0);
    EXPECT_FALSE(table->Locate("Name", Variant("sm"), {loCaseInsensitive}));
    EXPECT_TRUE(table->Locate("Name", Variant("Smith"), {}));
    EXPECT_EQ(table->FieldByName("City")->AsString(), "B");
    // Both values have to match in the same record: Adams also has City A, but its Qty is empty,
    // so Brown with 3 is found.
    EXPECT_TRUE(table->Locate("City;Qty", VarArrayOf({"A", 3}), {}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Brown");
    // A search that fails leaves the current record where it was, here on Brown.
    EXPECT_FALSE(table->Locate("Qty", Variant(4), {}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Brown");
}

TEST(StrTableLocate, Errors) {
    auto table = People();
    // The actions are kept as functions and run in the loop below, all on the same table, which
    // they hold by reference. A plain value counts as one criterion, so two columns with "x" fail
    // in the same way as with a one-element array.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { table->Locate(" ", Variant("x"), {}); },
         "People: One or more column names must be supplied"},
        {[&] { table->Locate("Name", Variant::Null(), {}); },
         "People: No criteria supplied for Find"},
        {[&] { table->Locate("Name;City", Variant("x"), {}); },
         "People: A different number of columns and criteria specified"},
        {[&] { table->Locate("Name;City", VarArrayOf({"x"}), {}); },
         "People: A different number of columns and criteria specified"},
        {[&] {
             table->Locate("Name;City;Qty;Note", VarArrayOf({"a", "b", "c", "d"}), {});
         },
         "People: To many columns specified for find operation"},
        {[&] {
             table->Locate("Name", VarArrayOf({"a", "b"}), {});
         },
         "People: More criteria than columns specified"},
        {[&] { table->Locate("Town", Variant("a"), {}); },
         "People: Invalid column name \"Town\" supplied for Find"},
    };
    for (const auto& [action, message] : cases) {
        ExpectTableError(action, message);
    }
}

TEST(StrTableClone, CopiesEveryRecordWithProgress) {
    UseTestFormats();
    auto source = MakeTable("Src", {{"Name"}, {"Qty", sgInteger}, {"Done", sgBoolean}});
    // Makes room for the 1000 records, since a table at its row limit refuses further ones.
    source->SetMaxRows(2000);
    source->Open();
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 1000; ++i) {
        rows.push_back({"n" + std::to_string(i), std::to_string(i), i % 2 ? "Yes" : "No"});
    }
    FillRows(*source, rows);
    // A place that is neither first nor last lets the check below tell a restored position from
    // one left at either end.
    source->SetRecNo(7);

    auto copy = MakeTable("Copy", {});
    std::vector<int32_t> progress;
    copy->OnCloningProgress = [&](TObject*, int32_t percent) { progress.push_back(percent); };
    EXPECT_TRUE(copy->CloneFromDataset(source.get(), false));
    // The clone's row limit is the 1000 copied records plus 5.
    EXPECT_EQ(copy->MaxRows(), 1005);
    // Stops the test here if the count is wrong, because front() and back() must not be called on
    // an empty vector. The 1000 records give one report for each ten.
    ASSERT_EQ(progress.size(), 100u);
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(copy->RecordCount(), 1000);
    // The copied text column is one wider than the source's 40.
    EXPECT_EQ(copy->DataStores().GetItem(0)->Size(), 41);
    EXPECT_EQ(copy->DataStores().GetItem(1)->SGType(), sgInteger);
    EXPECT_EQ(copy->DataStores().GetItem(2)->SGType(), sgBoolean);
    // Record 999 is odd, so its Done cell was filled with "Yes" and has to read as true.
    copy->SetRecNo(999);
    EXPECT_EQ(copy->FieldByName("Name")->AsString(), "n999");
    EXPECT_TRUE(copy->FieldByName("Done")->AsBoolean());
    EXPECT_EQ(source->RecNo(), 7);
    EXPECT_FALSE(source->ControlsDisabled());
}

// The reports count up by one for each ten records, so 30 records end at 3 and not at 100.
TEST(StrTableClone, SmallSourceReportsEveryTenRecords) {
    auto source = MakeTable("Src", {{"Name"}});
    source->Open();
    std::vector<std::vector<std::string>> rows(30, {"x"});
    FillRows(*source, rows);
    auto copy = MakeTable("Copy", {});
    std::vector<int32_t> progress;
    copy->OnCloningProgress = [&](TObject*, int32_t percent) { progress.push_back(percent); };
    copy->CloneFromDataset(source.get(), false);
    EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3}));
}

TEST(StrTableClone, ErrorsRestoreTheSource) {
    auto closed = MakeTable("Src", {{"Name"}});
    auto copy = MakeTable("Copy", {});
    ExpectTableError([&] { copy->CloneFromDataset(closed.get(), false); },
                     "Copy: Source dataset is not open");

    auto source = People();
    source->SetRecNo(2);
    auto target = MakeTable("Copy", {{"Name"}});
    // Throwing from the progress handler breaks the cloning off partway, which is the case where
    // the source must still be put back.
    target->OnCloningProgress = [](TObject*, int32_t) { throw Exception("stop"); };
    // Four records would be too few for a progress report, which comes with each tenth one, so
    // more are filled in to make the handler run.
    std::vector<std::vector<std::string>> rows(20, {"y"});
    FillRows(*source, rows);
    // Set again after the filling, so that the position checked below is known when cloning
    // starts.
    source->SetRecNo(2);
    EXPECT_THROW(target->CloneFromDataset(source.get(), false), Exception);
    EXPECT_EQ(source->RecNo(), 2);
    EXPECT_FALSE(source->ControlsDisabled());
    EXPECT_TRUE(target->Active());
}

TEST(StrTableClone, MemoLineBreaksBecomeTheAlias) {
    auto source = MakeTable("Src", {{"Note", sgMemo}});
    source->Open();
    source->Append();
    source->FieldByName("Note")->SetAsString("a\r\nb");
    source->Post();
    auto copy = MakeTable("Copy", {});
    ASSERT_TRUE(copy->CloneFromDataset(source.get(), false));
    // The line break arrives as the single character \xA7. The literal is split because a hex
    // escape runs on through hex digits, and the "b" would otherwise become part of it.
    EXPECT_EQ(Column(*copy, 0), (std::vector<std::string>{"a\xA7"
                                                          "b"}));
}

}  // namespace
