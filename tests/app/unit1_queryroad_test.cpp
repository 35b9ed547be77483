// The query road: the report grids the tick list asks for, rows built
// through the window, then "Create query". The second grid shows the rows
// of a statement written by hand (in its order where it orders), the memo
// the statement; "Close query" closes it and hides the grid.

#include <gtest/gtest.h>

#include "controls/kwmpages.h"
#include "controls/kwmticklist.h"
#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

// Drives the second page end to end: a test sets the tick list, then passes Road a lambda that
// works the filter form while it is up, and afterwards judges what is left on the main form. The
// ticks decide which report grids the form offers, so they are set before Road. Values chosen
// inside a lambda, such as a lookup row, are copied to locals of the test, because the reference
// statement is built from them once Road returns. ExpectQueryLike then compares the open query
// with that statement; the last test reads the generator's tables instead and makes no query.
class QueryRoadTest : public AppTest {
protected:
    // Gives the grid, and so hides the Criteria that the filter road tests call, whose result is
    // read like a table with RecordCount and FieldByName.
    static TkwmDBGrid* Criteria(TbrFilterForm& f) { return f.FilterMaker()->CriteriaGrid(); }
    void AddRow(TkwmDBGrid* grid) { Menu(grid, {"Add Row"}); }
    // Clicks the tick box of VisGrids' item until it shows ticked.
    void SetVisGrid(int32_t item, bool ticked) {
        TkwmTickList& list = *form->VisGrids();
        // A click toggles the box, so an item already in the wanted state must not be clicked.
        // Judging by the tests, item 0 is the select grid, 1 the sort grid and 2 the group grid.
        if (list.GetTicked(item) == ticked)
            return;
        const TRect box = list.TickBoxRect(item);
        // Aims at the middle of the box in the widget's own coordinates: Left 2 and Right 15 give
        // x = 8.
        QTest::mouseClick(list.Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2));
        Application->ProcessMessages();
        ASSERT_EQ(list.GetTicked(item), ticked) << item;
    }
    // The query is open in the second grid with the rows of reference (in
    // its order when ordered, else as sets) and the memo shows it.
    void ExpectQueryLike(const std::string& reference, bool ordered) {
        SCOPED_TRACE(reference);
        TVODQuery& query = *form->VODQuery1();
        // A failed ASSERT here leaves only this helper, before a closed query is read; the calling
        // test goes on.
        ASSERT_TRUE(query.Active());
        EXPECT_TRUE(form->kwmDBGrid2()->Visible());
        EXPECT_EQ(form->DataSource2()->DataSet(), &query);
        std::vector<std::string> shown;
        // The cursor may stand anywhere after the grid has used the query, so the walk starts from
        // the first row. It ends at Eof, and a caller that needs a current row must call First
        // again.
        query.First();
        while (!query.Eof()) {
            std::string line;
            // The fields are joined with a bar because the lines are compared as plain strings
            // with those Rows returns.
            for (int32_t i = 0; i < query.FieldCount(); ++i)
                line += (i > 0 ? "|" : "") + query.Fields()->Fields(i)->AsString();
            shown.push_back(line);
            query.Next();
        }
        std::vector<std::string> expected = Rows(reference);
        // Sorting both sides drops the order but keeps duplicates: a line that occurs twice in the
        // reference must be shown twice.
        if (!ordered) {
            std::sort(shown.begin(), shown.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(shown, expected);
        // Two empty results would compare equal, so a reference that finds nothing must fail here.
        EXPECT_GT(shown.size(), 0u);
        std::vector<std::string> memo{"Status: The following query is active:"};
        for (int32_t i = 0; i < query.SQL().Count(); ++i)
            memo.push_back(query.SQL()[i]);
        EXPECT_EQ(Lines(form->QueryStatus()), memo);
    }
};

TEST_F(QueryRoadTest, SelectAndOrderTickedNameAndTownByStatusOrderedByTownThenNameDown) {
    Start();
    ShowPage(form->kwmPage2());
    SetVisGrid(2, false);
    std::vector<std::string> status;
    // Starts as true so that the check after Road fails if the lambda never ran.
    bool groupShown = true;
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
             TkwmBRIX& maker = *f.FilterMaker();
             EXPECT_EQ(maker.Title(), "Creating SQL query code");
             EXPECT_EQ(f.Setter()->Caption(), "Create query");
             EXPECT_EQ(f.Forgetter()->Caption(), "Close query");
             groupShown = maker.GroupGrid()->Visible();
             AddRow(maker.SelectGrid());
             PickInCell(maker.SelectGrid(), 1, 1, {"Companies", "Name"});
             AddRow(maker.SelectGrid());
             PickInCell(maker.SelectGrid(), 1, 2, {"Sites", "Town"});
             AddRow(Criteria(f));
             PickInCell(Criteria(f), 3, 1, {"Companies", "Status"});
             PickInCell(Criteria(f), 4, 1, {"is exactly"});
             status = ChooseInLookup(Criteria(f), 1, {0});
             AddRow(maker.SortGrid());
             // The sort grid is picked from by bare name, without the table, so the select rows
             // are filled in first.
             PickInCell(maker.SortGrid(), 1, 1, {"Town"});
             AddRow(maker.SortGrid());
             PickInCell(maker.SortGrid(), 1, 2, {"Name"});
             // Turns the second sort row, Name, to descending; the reference has DESC on that
             // column only.
             ClickOnCell(maker.SortGrid(), 2, 2);
             const QImage image = Render(&f, "filter_form_query_road");
             ExpectGridPainted(&f, image, Criteria(f), 3);
             ExpectGridPainted(&f, image, maker.SelectGrid(), 2);
             ExpectGridPainted(&f, image, maker.SortGrid(), 2);
             ClickOn(f.Setter());
         }});
    EXPECT_FALSE(groupShown);
    ASSERT_EQ(status.size(), 1u);
    // Takes the text after the last bar: "1|Active" gives "Active". Without a bar, npos + 1 wraps
    // to 0 and the whole row is taken.
    const std::string value = status[0].substr(status[0].rfind('|') + 1);
    ExpectQueryLike(
        "SELECT C._Name, S._Town FROM Companies C JOIN Sites S ON S._fkCompanies = C._ID "
        "WHERE C._Status = '" +
            value + "' ORDER BY S._Town, C._Name DESC",
        true);
    // ExpectQueryLike left the query at its end; the grid is painted from the first row.
    form->VODQuery1()->First();
    ExpectMainFormPainted(form->kwmPage2(), form->QueryStatus(), form->kwmDBGrid2(),
                          "main_form_queries");

    Road(form->kwmButton2(), {[&](TbrFilterForm& f) { ClickOn(f.Forgetter()); }});
    EXPECT_EQ(Lines(form->QueryStatus()), std::vector<std::string>{"Status: No open query"});
    EXPECT_FALSE(form->VODQuery1()->Active());
    EXPECT_FALSE(form->kwmDBGrid2()->Visible());
}

TEST_F(QueryRoadTest, NothingTickedTownPickedAndItsSwitchboardTypedWithBlanksMoved) {
    Start();
    ShowPage(form->kwmPage2());
    for (int32_t i = 0; i < 3; ++i)
        SetVisGrid(i, false);
    std::vector<std::string> town;
    std::string number;
    bool reportGridsShown = true;
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
             TkwmBRIX& maker = *f.FilterMaker();
             reportGridsShown = maker.SelectGrid()->Visible() || maker.SortGrid()->Visible() ||
                                maker.GroupGrid()->Visible();
             AddRow(Criteria(f));
             PickInCell(Criteria(f), 3, 1, {"Sites", "Town"});
             PickInCell(Criteria(f), 4, 1, {"is exactly"});
             town = ChooseInLookup(Criteria(f), 1, {3});
             ASSERT_EQ(town.size(), 1u);
             const std::string name = town[0].substr(town[0].rfind('|') + 1);
             // Looks for a stored number with a blank in the chosen town, so that both criteria
             // together match at least one site.
             const std::vector<std::string> numbers =
                 Rows("SELECT _Switchboard FROM Sites WHERE _Town = '" + name +
                      "' AND _Switchboard LIKE '% %'");
             ASSERT_FALSE(numbers.empty());
             number = numbers[0];
             // The same digits with the blank one place further on.
             std::string moved = number;
             const size_t blank = moved.find(' ');
             moved.erase(blank, 1);
             // With "12 345" the blank is at 2, the erased text is "12345" and the blank goes back
             // in at 3, giving "123 45". The min keeps the position in range when the blank was
             // the last character, as insert throws beyond the end.
             moved.insert(std::min(blank + 1, moved.size()), " ");
             PickInCell(Criteria(f), 7, 1, {"AND"});
             AddRow(Criteria(f));
             PickInCell(Criteria(f), 3, 2, {"Sites", "Switchboard"});
             PickInCell(Criteria(f), 4, 2, {"is exactly"});
             TypeInCell(Criteria(f), 5, 2, moved);
             ClickOn(f.Setter());
         }});
    EXPECT_FALSE(reportGridsShown);
    // The same ASSERT inside the lambda leaves only the lambda, so the size is checked again
    // before town[0] is used.
    ASSERT_EQ(town.size(), 1u);
    const std::string name = town[0].substr(town[0].rfind('|') + 1);
    ASSERT_FALSE(form->VODQuery1()->SQL().Text().empty());
    // rfind with position 0 tries only the start of the line, so 0 means it begins with "SELECT
    // *", as expected when no select grid is offered.
    EXPECT_EQ(form->VODQuery1()->SQL()[0].rfind("SELECT *", 0), 0u);
    // The reference uses the number as stored, not as typed, so the rows agree only if the moved
    // blank makes no difference to the match.
    ExpectQueryLike(
        "SELECT * FROM Companies JOIN Sites ON Sites._fkCompanies = Companies._ID "
        "WHERE Sites._Town = '" +
            name + "' AND Sites._Switchboard = '" + number + "'",
        false);
}

TEST_F(QueryRoadTest, SelectAndGroupTickedTownsOfSitesWhoseNotesHaveSomeOfTwoWords) {
    Start();
    ShowPage(form->kwmPage2());
    SetVisGrid(1, false);
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
             TkwmBRIX& maker = *f.FilterMaker();
             AddRow(maker.SelectGrid());
             PickInCell(maker.SelectGrid(), 1, 1, {"Sites", "Town"});
             AddRow(maker.GroupGrid());
             PickInCell(maker.GroupGrid(), 1, 1, {"Town"});
             AddRow(Criteria(f));
             PickInCell(Criteria(f), 3, 1, {"Sites", "Notes"});
             PickInCell(Criteria(f), 4, 1, {"has some"});
             TypeInLongText(Criteria(f), 1, "warranty repair");
             ClickOn(f.Setter());
         }});
    // "has some" turns the two typed words into two CONTAINS joined by OR, where "has all" would
    // need AND. Grouping leaves one line per town.
    ExpectQueryLike(
        "SELECT S._Town FROM Companies C JOIN Sites S ON S._fkCompanies = C._ID "
        "WHERE S._Notes CONTAINS 'warranty' OR S._Notes CONTAINS 'repair' "
        "GROUP BY S._Town",
        false);
}

// "Add Row" on a select or group grid that already holds a row gives a
// new blank row below it, which stays to be filled by picks and keys.
TEST_F(QueryRoadTest, AddRowGivesTheSelectAndGroupGridsARowThatStaysToBeFilled) {
    Start();
    ShowPage(form->kwmPage2());
    SetVisGrid(1, false);
    std::vector<std::string> selects, groups;
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
             TkwmBRIX& maker = *f.FilterMaker();
             int32_t row = 0;
             for (auto [field, title] :
                  {std::pair{"Town", "Where"}, std::pair{"Switchboard", "Phone"}}) {
                 AddRow(maker.SelectGrid());
                 ++row;
                 PickInCell(maker.SelectGrid(), 1, row, {"Sites", field});
                 // The title typed here is the name under which the group grid offers the field
                 // below.
                 TypeInCell(maker.SelectGrid(), 2, row, title);
             }
             row = 0;
             for (const char* field : {"Where", "Phone"}) {
                 AddRow(maker.GroupGrid());
                 PickInCell(maker.GroupGrid(), 1, ++row, {field});
             }
             const QImage image = Render(&f, "filter_form_rows_added");
             ExpectGridPainted(&f, image, maker.SelectGrid(), 2);
             ExpectGridPainted(&f, image, maker.GroupGrid(), 1);
             for (auto [table, lines] : {std::pair{maker.SelectTable(), &selects},
                                         std::pair{maker.GroupTable(), &groups}}) {
                 // Posts edits still open in the grids first, so that the row filled last is read
                 // with its values.
                 maker.PostPendingEdits();
                 for (int32_t r = 0; r < table->RecordCount(); ++r) {
                     // Records count from 0 while the grid rows above count from 1, so grid row 1
                     // is record 0.
                     table->SetRecNo(r);
                     std::string line = table->FieldByName("_Field")->AsString();
                     if (table == maker.SelectTable())
                         line += " AS " + table->FieldByName("_AS")->AsString();
                     lines->push_back(line);
                 }
             }
             ClickOn(f.Forgetter());
         }});
    // A select row keeps the field with its table in brackets, while a group row keeps just the
    // title given in the select grid.
    EXPECT_EQ(selects,
              (std::vector<std::string>{"Town (sites) AS Where", "Switchboard (sites) AS Phone"}));
    EXPECT_EQ(groups, (std::vector<std::string>{"Where", "Phone"}));
}

}  // namespace
}  // namespace apptest
