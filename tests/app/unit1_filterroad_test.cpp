// The filter road: criteria built through the window (pick lists, typed
// values, the between form, the lookup drop-down, the long-text editor),
// then "Filter table". The rows the grid's table yields equal those of a
// statement written by hand for the same question, run on a query of its
// own; "Remove filter" shows every row again.

#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

class FilterRoadTest : public AppTest {
protected:
    // The generator's criteria grid in the form showing.
    static TkwmDBGrid* Grid(TbrFilterForm& f) { return f.FilterMaker()->CriteriaGrid(); }
    // Appends a criteria row through the indicator menu.
    void AddRow(TbrFilterForm& f) { Menu(Grid(f), {"Add Row"}); }
    void FieldAndTest(TbrFilterForm& f, int32_t row, const std::string& field,
                      const std::string& test) {
        PickInCell(Grid(f), 3, row, {field});
        PickInCell(Grid(f), 4, row, {test});
    }

    // The table is filtered, and yields the rows reference finds: some,
    // not all.
    void ExpectFilteredLike(const std::string& reference) {
        SCOPED_TRACE(reference);
        TVODTable& table = *form->VODTable1();
        SCOPED_TRACE("filter: " + table.Filter());
        ASSERT_TRUE(table.Filtered());
        std::vector<int64_t> ids = Ids(table);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, ReferenceIds(reference));
        EXPECT_GT(ids.size(), 0u);
        EXPECT_LT(ids.size(), static_cast<size_t>(AllCompanies()));
        EXPECT_EQ(Lines(form->TableStatus()),
                  (std::vector<std::string>{"Status: FILTERED", table.Filter()}));
    }
    int64_t AllCompanies() { return std::stoll(Rows("SELECT COUNT(*) FROM Companies")[0]); }
};

TEST_F(FilterRoadTest, NameStartsWithAQuoteThenRemoveFilterShowsEveryRow) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             FieldAndTest(f, 1, "Name", "starts with");
             TypeInCell(Grid(f), 5, 1, "O'");
             ClickOn(f.Setter());
         }});
    ExpectFilteredLike("SELECT _ID FROM Companies WHERE _Name LIKE 'O''%' ORDER BY _ID");

    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             // The form starts empty each time.
             EXPECT_EQ(Criteria(f).RecordCount(), 0);
             ClickOn(f.Forgetter());
         }});
    EXPECT_EQ(Lines(form->TableStatus()), std::vector<std::string>{"Status: UNFILTERED"});
    EXPECT_FALSE(form->VODTable1()->Filtered());
    EXPECT_EQ(static_cast<int64_t>(Ids(*form->VODTable1()).size()), AllCompanies());
}

TEST_F(FilterRoadTest, DatesBetweenAndTwoMarketsTickedInTheLookup) {
    Start();
    std::vector<std::string> markets;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             FieldAndTest(f, 1, "Date created", "is between");
             TypeBetweenDates(Grid(f), 1, "01/01/2012", "31/12/2016");
             PickInCell(Grid(f), 7, 1, {"AND"});
             AddRow(f);
             FieldAndTest(f, 2, "Main market", "is exactly");
             markets = ChooseInLookup(Grid(f), 2, {0, 1});
             const QImage image = Render(&f, "filter_form_filter_road");
             ExpectGridPainted(&f, image, Grid(f), 4);
             EXPECT_GT(Ink(image, PlaceIn(&f, f.FilterMaker()->TitleBar())), 20);
             for (TkwmButton* button : {f.Setter(), f.Forgetter()})
                 EXPECT_GT(Ink(image, PlaceIn(&f, button)), 20);
             ClickOn(f.Setter());
         }});
    ASSERT_EQ(markets.size(), 2u);
    // The lookup's rows: tick, key, description.
    const auto key = [](const std::string& row) {
        const size_t a = row.find('|') + 1;
        return row.substr(a, row.find('|', a) - a);
    };
    ExpectFilteredLike(
        "SELECT _ID FROM Companies WHERE _Created >= DATE '2012-01-01' AND _Created <= DATE "
        "'2016-12-31' AND (_fkMarkets = " +
        key(markets[0]) + " OR _fkMarkets = " + key(markets[1]) + ") ORDER BY _ID");
    form->VODTable1()->First();
    ExpectMainFormPainted(form->kwmPage1(), form->TableStatus(), form->kwmDBGrid1(),
                          "main_form_filters");
}

// The Companies grid under the mouse: its vertical thumb dragged to the
// bottom shows the last rows, its horizontal thumb scrolls the columns.
TEST_F(FilterRoadTest, DraggingTheCompaniesGridThumbsScrollsRowsAndColumns) {
    Start();
    ShowPage(form->kwmPage1());
    TkwmDBGrid* grid = form->kwmDBGrid1();
    TVODTable& table = *form->VODTable1();
    ASSERT_GT(AllCompanies(), 1000);
    QScrollBar* vert = GridScrollBar(grid, Qt::Vertical);
    ASSERT_NE(vert, nullptr);
    DragThumb(vert, true);
    EXPECT_EQ(vert->value(), vert->maximum());
    table.Next();
    EXPECT_TRUE(table.Eof()) << "the last row is current";
    DragThumb(vert, false);
    EXPECT_TRUE(table.Bof() || (table.Prior(), table.Bof())) << "the first row is current";
    QScrollBar* horz = GridScrollBar(grid, Qt::Horizontal);
    ASSERT_NE(horz, nullptr);
    const int32_t firstLeft = grid->LeftCol();
    DragThumb(horz, true);
    EXPECT_GT(grid->LeftCol(), firstLeft + 10) << "the columns scrolled far to the right";
    EXPECT_EQ(grid->LeftCol() + grid->VisibleColCount(), grid->ColCount())
        << "the last column shows whole";
    DragThumb(horz, false);
    EXPECT_EQ(grid->LeftCol(), firstLeft);
}

// The two-column lookup with ticks: its columns fill the form, the form is
// no wider than its columns (and its frame), and every tick box is whole.
TEST_F(FilterRoadTest, TheMarketsLookupIsAsWideAsItsColumnsAndShowsWholeTickBoxes) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             FieldAndTest(f, 1, "Main market", "is exactly");
             const bool shown =
                 InDropDown<TkwmFileLookupForm>(Grid(f), 5, 1, [&](TkwmFileLookupForm* lookup) {
                     ASSERT_TRUE(lookup->MultiSelect);
                     TDrawGrid* grid = lookup->Selections();
                     ASSERT_EQ(grid->ColCount(), 3);  // tick, key, description
                     int32_t columns = 0;
                     for (int32_t c = 0; c < grid->ColCount(); ++c)
                         columns += grid->ColWidths(c) + grid->GridLineWidth();
                     EXPECT_LE(columns, grid->ClientWidth());
                     EXPECT_GE(columns, grid->ClientWidth() - grid->ColCount())
                         << "the columns fill the grid";
                     EXPECT_LE(lookup->Width(), std::max(columns, 150) + 8)
                         << "the form is as wide as its columns and frame";
                     // Columns are as wide as their values need: the keys
                     // (1 to 10) take less room than the descriptions, and
                     // the whole form stays narrow.
                     EXPECT_LT(grid->ColWidths(1), grid->ColWidths(2));
                     EXPECT_LT(lookup->Width(), 300);
                     const QImage image = Render(lookup, "markets_lookup");
                     for (int32_t row = 1; row <= 3; ++row) {
                         SCOPED_TRACE(row);
                         const QRect cell = CellIn(lookup, grid, 0, row).adjusted(0, 2, 0, -2);
                         const auto [left, right] = InkSpan(image, cell);
                         EXPECT_EQ(right - left + 1, 13) << "a whole 13-pixel tick box";
                         EXPECT_GT(left, cell.left());
                         EXPECT_LT(right, cell.right());
                     }
                     ClickOn(lookup->ForgetIt());
                 });
             EXPECT_TRUE(shown);
             ClickOn(f.Forgetter());
         }});
}

TEST_F(FilterRoadTest, NotesHasAllTwoWordsOrProductsHasSomeOneWord) {
    Start();
    std::vector<std::string> product;
    std::string word;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             FieldAndTest(f, 1, "Notes", "has all");
             TypeInLongText(Grid(f), 1, "warranty repair");
             PickInCell(Grid(f), 7, 1, {"OR"});
             AddRow(f);
             FieldAndTest(f, 2, "Products", "has some");
             product = ChooseInLookup(Grid(f), 2, {2});
             // The word as the criteria cell shows it.
             word = Criteria(f).FieldByName("_UICriteria")->AsString();
             ClickOn(f.Setter());
         }});
    ASSERT_EQ(product.size(), 1u);
    ASSERT_FALSE(word.empty());
    ExpectFilteredLike(
        "SELECT _ID FROM Companies WHERE (_Notes CONTAINS 'warranty' AND _Notes CONTAINS "
        "'repair') OR _Products CONTAINS '" +
        word + "' ORDER BY _ID");
}

TEST_F(FilterRoadTest, BracketedNotStatusExactlyAndWebsiteEmpty) {
    Start();
    std::vector<std::string> status;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             PickInCell(Grid(f), 1, 1, {"("});
             PickInCell(Grid(f), 2, 1, {"NOT"});
             FieldAndTest(f, 1, "Status", "is exactly");
             status = ChooseInLookup(Grid(f), 1, {0});
             PickInCell(Grid(f), 6, 1, {")"});
             PickInCell(Grid(f), 7, 1, {"AND"});
             AddRow(f);
             FieldAndTest(f, 2, "Website", "is empty");
             ClickOn(f.Setter());
         }});
    ASSERT_EQ(status.size(), 1u);
    const std::string value = status[0].substr(status[0].rfind('|') + 1);
    ExpectFilteredLike("SELECT _ID FROM Companies WHERE NOT (_Status = '" + value +
                       "') AND _Website IS NULL ORDER BY _ID");
}

TEST_F(FilterRoadTest, ARefusedFilterLeavesTheTableUnfiltered) {
    Start();
    // No rows: the generator says why it makes no filter.
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) { ClickOn(f.Setter()); },
                              [&](TbrFilterForm& f) { ClickOn(f.Forgetter()); }});
    ASSERT_FALSE(dialogs->Messages.empty());
    EXPECT_NE(dialogs->Messages[0].Text.find("No filter information specified"), std::string::npos)
        << dialogs->Messages[0].Text;
    EXPECT_FALSE(form->VODTable1()->Filtered());
    EXPECT_EQ(Lines(form->TableStatus()), std::vector<std::string>{"Status: UNFILTERED"});
}

}  // namespace
}  // namespace apptest
