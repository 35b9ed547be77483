/*
 * Tests the row filter at two levels. The first group compiles filter text against an in-memory
 * set of cells and asks whether a row matches, so parsing and comparing are checked with no table
 * involved. The second group puts filters on a real string table and checks which records stay in
 * view, which one is current and how errors are worded. Error texts are compared with their
 * prefix, "T: " from the in-memory cells and the table name from the real table.
 */
#include "querygen/kwmstrtable_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/textcase.h"

namespace {

// Columns Name, City, Qty (integer), Done (Boolean), Remark, Limit
// (integer); each row is one line of cells.
class FakeCells : public TkwmStrCells {
public:
    std::vector<std::string> captions{"Name", "City", "Qty", "Done", "Remark", "Limit"};
    std::vector<TkwmStrType> types{sgString, sgString, sgInteger, sgBoolean, sgString, sgInteger};
    std::vector<std::vector<std::string>> rows;

    // Finds the first caption that matches without regard to case. The -1 for an unknown name is
    // what the "Foo = 1" case in the Errors test relies on.
    int32_t IndexOfStore(const std::string& Caption) const override {
        for (size_t i = 0; i < captions.size(); ++i) {
            if (AnsiSameText(captions[i], Caption)) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    // at() throws for a store number outside the list, -1 included, so a lookup that failed cannot
    // pass for a column type.
    TkwmStrType StoreType(int32_t Store) const override { return types.at(Store); }
    std::string StoredCellText(int32_t Store, int32_t Row) const override {
        const std::vector<std::string>& row = rows.at(Row);
        // Rows in the tests may stop early: a store past the end of its row reads as empty text,
        // so {"", "", "5"} has empty Done, Remark and Limit cells.
        return Store < static_cast<int32_t>(row.size()) ? row[Store] : std::string();
    }
    // Has to throw, because callers rely on [[noreturn]]. The "T: " prefix shows that an error
    // came through the cells and not from elsewhere, such as a failed number conversion.
    [[noreturn]] void TableError(const std::string& Message) const override {
        throw Exception("T: " + Message);
    }
};

// Builds new cells and a new filter on each call, so no case can affect the next. Errors from
// compiling or matching pass through to the caller, which the Errors test needs.
bool Passes(const std::string& filter, const std::vector<std::string>& row,
            bool noPartialCompare = true) {
    FakeCells cells;
    cells.rows.push_back(row);
    TkwmStrFilter f;
    f.Compile(filter, cells, true, noPartialCompare);
    return f.RowMatches(0, cells);
}

struct Case {
    const char* filter;
    std::vector<std::string> row;  // Name, City, Qty, Done, Remark, Limit
    bool passes;
};

// Each case pins one rule. Text is compared without regard to case, and both ends of between are
// included. A percent sign works as a wildcard at the ends of a pattern but not in the middle:
// 'a%c' takes "ac" and refuses "abc".
TEST(StrFilter, ConditionsOverOneRow) {
    const Case cases[] = {
        {"Name = 'smith'", {"SMITH"}, true},
        {"Name = 'smith'", {"Smith"}, true},
        {"Name = 'smith'", {"Smyth"}, false},
        {"Name <> 'smith'", {"Smyth"}, true},
        {"Qty between 10 and 20", {"", "", "10"}, true},
        {"Qty between 10 and 20", {"", "", "20"}, true},
        {"Qty between 10 and 20", {"", "", "21"}, false},
        {"Qty between 10 and 20", {"", "", "9"}, false},
        {"Qty in (1,2,3)", {"", "", "2"}, true},
        {"Qty in (1,2,3)", {"", "", "4"}, false},
        {"City in ('A','B')", {"", "A"}, true},
        {"City in ('A', 'B')", {"", "B"}, false},  // the blank stays in the item
        {"Name like 'ab%'", {"abc"}, true},
        {"Name like 'ab%'", {"cabc"}, false},
        {"Name like '%bc'", {"abc"}, true},
        {"Name like '%bc'", {"abcd"}, false},
        {"Name like '%b%'", {"abc"}, true},
        {"Name like 'a%c'", {"ac"}, true},
        {"Name like 'a%c'", {"abc"}, false},
        {"not Done = true", {"", "", "", "No"}, true},
        {"not Done = true", {"", "", "", "Yes"}, false},
        {"Done = true", {"", "", "", "1"}, true},  // lenient reading
        {"Done = false", {"", "", "", "n"}, true},
        {"Remark is null", {"", "", "", "", ""}, true},
        {"Remark is null", {"", "", "", "", "x"}, false},
        {"Remark is not null", {"", "", "", "", "x"}, true},
        {"Remark IS NOT NULL", {"", "", "", "", ""}, false},
        {"Qty = Limit", {"", "", "5", "", "", "5"}, true},
        {"Qty = Limit", {"", "", "5", "", "", "6"}, false},
        {"Qty < Limit", {"", "", "5", "", "", "6"}, true},
        {"Qty >= 5", {"", "", "5"}, true},
        {"Qty > 5", {"", "", "5"}, false},
        {"Qty <= 5", {"", "", "5"}, true},
        // The fourth word is read as a link, so only "New" is compared.
        {"Name = New York", {"new"}, true},
        {"Name = 'New York'", {"New York"}, true},
        // Strictly left to right: (a or b) and c.
        {"Name = 'x' or City = 'y' and Qty = 1", {"x", "", "2"}, false},
        {"Name = 'x' or City = 'y' and Qty = 1", {"x", "", "1"}, true},
        // (a and b) or c.
        {"Name = 'x' and City = 'y' or Qty = 1", {"q", "", "1"}, true},
        // A sixth condition is ignored.
        {"Qty = 1 and Qty = 1 and Qty = 1 and Qty = 1 and Qty = 1 and Qty = 2",
         {"", "", "1"},
         true},
        // Runs of blanks separate words once.
        {"  Name   =    'smith'  ", {"smith"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Passes(c.filter, c.row), c.passes) << c.filter;
    }
}

// The last argument is noPartialCompare. With false the closing star accepts further text, so
// 'ab*' takes "abc"; with true the same filter refuses "abc".
TEST(StrFilter, StarSuffixBecomesLikeOnlyWithPartialCompare) {
    EXPECT_TRUE(Passes("Name = 'ab*'", {"abc"}, false));
    EXPECT_FALSE(Passes("Name = 'ab*'", {"abc"}, true));
}

TEST(StrFilter, CurrentDateIsTakenWhenCompiled) {
    FormatSettings = TFormatSettings::Invariant();
    // A fixed clock keeps the result the same on whatever day the test runs. The added 0.5 makes
    // it noon, so the plain date expected below also shows that the time of day is dropped.
    SetNowSource([] { return EncodeDate(2024, 3, 5) + 0.5; });
    FakeCells cells;
    // The type is changed before Compile so that the filter sees Qty as a date column from the
    // start.
    cells.types[2] = sgDate;
    TkwmStrFilter f;
    f.Compile("Qty = current_date", cells, true, true);
    EXPECT_EQ(f.Condition(0).ValueText, "05/03/2024");
    cells.rows.push_back({"", "", "05/03/2024"});
    cells.rows.push_back({"", "", "06/03/2024"});
    EXPECT_TRUE(f.RowMatches(0, cells));
    EXPECT_FALSE(f.RowMatches(1, cells));
    // The clock source outlives this test, so it is reset here. The checks above are EXPECT ones,
    // which carry on after a failure and so cannot skip this line.
    SetNowSource(nullptr);
}

// The text splits into three conditions. The "and" inside between stays in the value "1 and 5",
// "or" links the first condition to the second, and the closing "and" opens a third one with no
// test. Parse accepts that, while a dangling "and" makes Passes raise in the Errors test.
TEST(StrFilter, CompiledConditions) {
    FakeCells cells;
    TkwmStrFilter f;
    f.Parse("not Qty between 1 and 5 or Remark is not null and", cells, true, true);
    ASSERT_EQ(f.Count(), 3);
    EXPECT_TRUE(f.Condition(0).Negate);
    EXPECT_EQ(f.Condition(0).Test, ftBetween);
    EXPECT_EQ(f.Condition(0).ValueText, "1 and 5");
    EXPECT_EQ(f.Condition(0).Link, flOr);
    EXPECT_EQ(f.Condition(1).Test, ftIsNot);
    EXPECT_EQ(f.Condition(1).Link, flAnd);
    EXPECT_EQ(f.Condition(2).Test, ftNone);
}

TEST(StrFilter, Errors) {
    const std::pair<const char*, const char*> cases[] = {
        {"Remark is 5", "T: \"IS\" or \"IS NOT\" must be followed by NULL"},
        {"Foo = 1", "T: Column [Foo] not found"},
        {"Name ~ 1", "T: Unknown filter test specified"},
        {"Name = 'x' and", "T: Invalid test specified in filter"},
    };
    for (const auto& [filter, message] : cases) {
        try {
            Passes(filter, {"x"});
            ADD_FAILURE() << filter;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message) << filter;
        }
    }
    // The text abc is no integer, so the failure is a conversion error without the table prefix
    // and is checked by its type alone.
    EXPECT_THROW(Passes("Qty = abc", {""}), EConvertError);
}

}  // namespace

#include "platform/db/dberrors.h"
#include "strtable_fixture.h"

namespace {

// Smith and SMITH differ only in case, so a name filter keeps rows 0 and 2 and leaves out the one
// between. The quantities 10, 15 and 30 let a range pick a different pair.
std::unique_ptr<TkwmStrTable> FilterTable() {
    auto table = MakeTable("People", {{"Name"}, {"City"}, {"Qty", sgInteger}});
    table->Open();
    FillRows(*table, {{"Smith", "A", "10"}, {"Jones", "B", "15"}, {"SMITH", "C", "30"}});
    return table;
}

// A filter text has no effect until filtering is on; from then on a new text applies at once. An
// empty text shows all three records although filtering is still on, and the stored rows are
// untouched at the end.
TEST(StrTableFilter, FilterRearrangesOnlyTheView) {
    auto table = FilterTable();
    // Record numbers start at 0, so 2 is the third row, the one with City C.
    table->SetRecNo(2);
    ASSERT_EQ(table->FieldByName("City")->AsString(), "C");
    table->SetFilter("Name = 'smith'");
    ASSERT_EQ(table->FieldByName("City")->AsString(), "C");
    table->SetFiltered(true);
    EXPECT_EQ(Column(*table, 1), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(table->FieldByName("City")->AsString(), "C");  // stays on its record
    table->SetFilter("Qty between 10 and 20");
    EXPECT_EQ(Column(*table, 1), (std::vector<std::string>{"A", "B"}));
    table->SetFilter("");
    EXPECT_EQ(table->RecordCount(), 3);
    table->SetFiltered(false);
    EXPECT_EQ(table->GetStoredRowCount(), 3);
}

TEST(StrTableFilter, ErrorsCarryTheTableName) {
    auto table = FilterTable();
    // Filtering is on before the text is set, so SetFilter itself applies the bad filter and
    // raises the error.
    table->SetFiltered(true);
    try {
        table->SetFilter("Foo = 1");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "People: Column [Foo] not found");
    }
}

// Changing City from A to x makes the record fail "City <> 'x'". With live filtering the view is
// checked again on Post, so the record leaves it at once and B and C remain.
TEST(StrTableFilter, LiveFilteringDropsAnEditedRow) {
    auto table = FilterTable();
    table->SetLiveFiltering(true);
    table->SetFilter("City <> 'x'");
    table->SetFiltered(true);
    table->First();
    table->Edit();
    table->FieldByName("City")->SetAsString("x");
    table->Post();
    EXPECT_EQ(Column(*table, 1), (std::vector<std::string>{"B", "C"}));
}

}  // namespace
