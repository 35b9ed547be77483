/*
 * Checks how the string table is written to a list of text lines and read back. The standard form
 * writes the stores one after another, each as a header in braces followed by its values; the
 * delimited form writes one line for each row with \xAC between the fields. SetIOFormat selects
 * the form for both saving and loading, so writer and reader need the same setting. The tests
 * compare the lines exactly, load them into a second table and cover what is dropped, refused or
 * escaped.
 */
#include <gtest/gtest.h>

#include "platform/db/dberrors.h"
#include "platform/rtl/stringlist.h"
#include "strtable_fixture.h"

namespace {

// Copies the list into a vector so that one comparison covers count, order and text, and a failure
// prints all of it.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < list.Count(); ++i) {
        lines.push_back(list[i]);
    }
    return lines;
}

// The directions go in as True and False but are stored as Yes and No, which is how the saved
// lines show them.
std::unique_ptr<TkwmStrTable> OrderTable() {
    auto table = MakeTable("Order", {{"_Field", sgString, 40}, {"_Dir", sgBoolean}});
    table->Open();
    AppendRow(*table, {"Name", "True"});
    AppendRow(*table, {"City", "False"});
    return table;
}

TEST(StrTableText, StandardAndDelimitedSave) {
    auto table = OrderTable();
    TStringList lines;
    EXPECT_TRUE(table->SaveToStrings(&lines));
    EXPECT_EQ(Lines(lines),
              (std::vector<std::string>{"{_Field}", "Name", "City", "{_Dir}", "Yes", "No"}));
    table->SetIOFormat(lsDelimited);
    // Saving replaces what the list held: six lines from the standard form become two.
    EXPECT_TRUE(table->SaveToStrings(&lines));
    EXPECT_EQ(Lines(lines), (std::vector<std::string>{"Name\xACYes", "City\xACNo"}));
    table->SetIOFormat(lsXML);
    // No XML is written: the call returns false and leaves the two lines of the last save in the
    // list.
    EXPECT_FALSE(table->SaveToStrings(&lines));
    EXPECT_EQ(lines.Count(), 2);
}

TEST(StrTableText, RoundTripsInBothForms) {
    for (TkwmStrIOFormat format : {lsStandard, lsDelimited}) {
        auto table = OrderTable();
        table->SetIOFormat(format);
        TStringList lines;
        ASSERT_TRUE(table->SaveToStrings(&lines));
        // The copy has the same stores in the same order, because delimited lines carry no names
        // and are matched by position. It is not opened here, as loading opens it and goes to the
        // first record.
        auto copy = MakeTable("Copy", {{"_Field", sgString, 40}, {"_Dir", sgBoolean}});
        copy->SetIOFormat(format);
        EXPECT_TRUE(copy->LoadFromStrings(&lines));
        EXPECT_TRUE(copy->Active());
        EXPECT_EQ(Column(*copy, 0), (std::vector<std::string>{"Name", "City"}));
        EXPECT_EQ(Column(*copy, 1), (std::vector<std::string>{"Yes", "No"}));
        EXPECT_EQ(copy->RecNo(), 0);
        EXPECT_EQ(copy->FieldByName("_Field")->AsString(), "Name");
    }
}

TEST(StrTableText, EmptyTableSavesNothing) {
    auto table = MakeTable("T", {{"A"}});
    TStringList lines;
    lines.Add("old");
    // The result is false as there is nothing to save, but the list is cleared all the same, so
    // "old" is gone.
    EXPECT_FALSE(table->SaveToStrings(&lines));
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_TRUE(table->LoadFromStrings(&lines));
    EXPECT_EQ(table->RecordCount(), 0);
}

TEST(StrTableText, CleaningKeepsTheFirstLine) {
    auto table = MakeTable("T", {{"A"}, {"B"}});
    table->SetStoredCell(0, 0, "a");
    table->SetStoredCell(0, 1, "b");
    // Added straight to the store's list, since SetStoredCell does not write empty text past the
    // end.
    table->DataStores().GetItem(0)->Data().Add("");
    table->DataStores().GetItem(1)->Data().Add("");
    table->DataStores().GetItem(1)->Data().Add("");
    TStringList lines;
    EXPECT_TRUE(table->SaveToStrings(&lines));
    EXPECT_EQ(Lines(lines), (std::vector<std::string>{"{A}", "a", "b", "{B}", ""}));
    // Saving trims the stores themselves and not just the output: B held two empty lines and keeps
    // one.
    EXPECT_EQ(table->DataStores().GetItem(1)->Data().Count(), 1);
}

TEST(StrTableText, StandardLoadDropsWhatNoStoreClaims) {
    auto table = MakeTable("T", {{"_Field"}});
    TStringList lines;
    // "stray" comes before a header, and "x" follows one that names no store, so both are dropped.
    // "{_FIELD}" matches _Field without regard to case and takes "a" and the empty line.
    for (const char* line : {"stray", "{other}", "x", "{_FIELD}", "a", "", "{b}"}) {
        lines.Add(line);
    }
    EXPECT_TRUE(table->LoadFromStrings(&lines));
    // "{b}" reads as a header naming no store: a value in braces does not
    // survive the standard form.
    EXPECT_EQ(Lines(table->DataStores().GetItem(0)->Data()), (std::vector<std::string>{"a", ""}));
}

TEST(StrTableText, DelimitedLoad) {
    auto table = MakeTable("T", {{"A"}, {"B"}, {"Note", sgMemo}});
    table->SetIOFormat(lsDelimited);
    TStringList lines;
    // The literals are split after \xAC because a hex escape would run on into the digit that
    // follows.
    lines.Add(
        "1\xAC"
        "2\xAC"
        "x\xA7y");
    // A line with fewer fields than stores is accepted: "3" goes to A, and B stays empty for that
    // row.
    lines.Add("3");
    EXPECT_TRUE(table->LoadFromStrings(&lines));
    EXPECT_EQ(Column(*table, 0), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Column(*table, 1), (std::vector<std::string>{"2", ""}));
    table->First();
    EXPECT_EQ(table->FieldByName("Note")->AsString(), "x\r\ny");

    lines.Clear();
    // Four fields do not fit three stores, so the load raises an error, and no rows are left, not
    // even those loaded before.
    lines.Add(
        "1\xAC"
        "2\xAC"
        "3\xAC"
        "4");
    try {
        table->LoadFromStrings(&lines);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "T: The number of input fields exceeds the number of datastores");
    }
    EXPECT_EQ(table->GetStoredRowCount(), 0);

    lines.Clear();
    // A list with no \xAC at all loads without an error but adds no rows. The lone "3" above did
    // load, in a list whose first line had marks.
    lines.Add("no marks");
    EXPECT_TRUE(table->LoadFromStrings(&lines));
    EXPECT_EQ(table->RecordCount(), 0);
}

}  // namespace

namespace {

// With escaping on, each value is one line of the standard form and reads
// back as itself; ordinary values are written as they stand.
TEST(StrTableText, EscapedStandardFormRoundTrips) {
    // Values that could be taken for headers, span lines or start with \x1B get a leading \x1B. A
    // line break becomes \x1Br\x1Bn, and a first \x1B is written as \x1B\x1Be, so "\x1Bx" turns
    // into \x1B\x1Bex. An \x1B in the middle of a plain value and a lone "{" stay as they are.
    const std::vector<std::string> values{"plain",
                                          "{_Field}",
                                          "<group>",
                                          "a\r\nb",
                                          "\x1B",
                                          "mid\x1B"
                                          "escape",
                                          "\x1Bx",
                                          "",
                                          "{"};
    auto table = MakeTable("T", {{"_Field", sgString, 40}});
    table->SetEscapeStandardValues(true);
    table->Open();
    for (const std::string& v : values)
        AppendRow(*table, {v});
    TStringList lines;
    ASSERT_TRUE(table->SaveToStrings(&lines));
    EXPECT_EQ(Lines(lines),
              (std::vector<std::string>{"{_Field}", "plain", "\x1B{_Field}", "\x1B<group>",
                                        "\x1B"
                                        "a\x1Br\x1Bn"
                                        "b",
                                        "\x1B\x1B"
                                        "e",
                                        "mid\x1B"
                                        "escape",
                                        "\x1B\x1B"
                                        "ex",
                                        "", "{"}));
    auto copy = MakeTable("T", {{"_Field", sgString, 40}});
    // The reader needs the same setting as the writer, and before loading, so that the marks are
    // taken off again.
    copy->SetEscapeStandardValues(true);
    ASSERT_TRUE(copy->LoadFromStrings(&lines));
    // Asserted before the loop because the row number also indexes values. It also shows that the
    // empty value kept a row of its own.
    ASSERT_EQ(copy->GetStoredRowCount(), static_cast<int32_t>(values.size()));
    for (int32_t row = 0; row < copy->GetStoredRowCount(); ++row) {
        std::string text;
        copy->GetStoredCell(0, row, text);
        EXPECT_EQ(text, values[row]) << row;
    }
}

}  // namespace
