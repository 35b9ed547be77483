// The data grid's model: defaults, options and extended options, columns,
// the indicator width, fixed data columns, automatic widths, the title row
// and the scroll bar policy.

#include "controls/kwmdbgrid.h"

#include <gtest/gtest.h>

#include "platform/rtl/classregistry.h"
#include "tests/controls/kwmdbgrid_fixture.h"

namespace {

// These values are what later tests start from: an indicator of 11 pixels, six columns, and the
// extended options pinned as one bit value so that a change to any default shows up here.
TEST_F(KwmGridTest, StartsWithTheDocumentedSettings) {
    EXPECT_EQ(grid->ExOptions().Bits(), 0x1423Bu);
    EXPECT_EQ(grid->Options(), TkwmDBGrid::kDefaultOptions);
    EXPECT_EQ(grid->WidthOfIndicator(), 11);
    EXPECT_EQ(grid->GridLineColour(), clSilver);
    EXPECT_TRUE(grid->YesIsTick());
    EXPECT_EQ(grid->AEFieldList(), TAEFields{aefAll});
    EXPECT_EQ(grid->AddictSpell(), nullptr);
    ASSERT_EQ(grid->GetColumns()->Count(), 6);
    EXPECT_EQ(Column(0)->MemoTextDisplay(), mtdCropped);
    EXPECT_EQ(Column(0)->gAlignH(), taCenter);
    EXPECT_NE(FindClass("TkwmDBColumn"), nullptr);
    EXPECT_NE(FindClass("TkwmDBGridColumns"), nullptr);
    // Tests that compute the widened indicator add the width of this image list, so it has to
    // exist even while the indicator shows no check boxes.
    EXPECT_EQ(grid->IndicatorImages()->Count(), 5);
}

// The grid keeps multi-select to itself: Options() reports it while BaseOptions() does not, so
// code that asks the base grid cannot find out whether several rows may be selected.
TEST_F(KwmGridTest, MultiSelectLivesInTheGridNotInTheBaseOptions) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect});
    EXPECT_TRUE(grid->Options().Contains(dgMultiSelect));
    EXPECT_FALSE(grid->BaseOptions().Contains(dgMultiSelect));
    grid->SelectAll();
    EXPECT_EQ(grid->SelectedRows()->Count(), rows);
    // This set still contains dgMultiSelect, because it is built from the current Options(). The
    // selection may be emptied when that flag goes away, not on every SetOptions call.
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator, dgColLines});
    EXPECT_EQ(grid->SelectedRows()->Count(), rows) << "other option changes keep the selection";
    grid->SetOptions(grid->Options() - TDBGridOptions{dgMultiSelect});
    EXPECT_FALSE(grid->Options().Contains(dgMultiSelect));
    EXPECT_EQ(grid->SelectedRows()->Count(), 0) << "turning multi-select off empties the list";
}

// Turning the check boxes off returns the indicator to 11 only if its width is still the one that
// turning them on produced. A width set in between counts as the user's choice and survives.
TEST_F(KwmGridTest, CheckBoxSelectWidensTheIndicatorAndNarrowsItBackIfUntouched) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator});
    const TDBGridOptions o = grid->BaseOptions();
    // The margin is 4 when both column and row lines are drawn and 8 as soon as one of them is
    // off. Check box and indicator image then stand side by side, so their widths are added.
    const int32_t margin = o.Contains(dgColLines) && o.Contains(dgRowLines) ? 4 : 8;
    const int32_t wide = margin + TkwmDBGrid::CheckBoxSize().X + grid->IndicatorImages()->Width();
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoCheckBoxSelect});
    EXPECT_EQ(grid->WidthOfIndicator(), wide);
    EXPECT_EQ(grid->ColWidths(0), wide);
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoCheckBoxSelect});
    EXPECT_EQ(grid->WidthOfIndicator(), 11);
    // Changed meanwhile: the width stays.
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoCheckBoxSelect});
    // Ten pixels more than the automatic width is enough to make the two differ, which is how the
    // grid can tell that the width was changed by hand.
    grid->SetWidthOfIndicator(wide + 10);
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoCheckBoxSelect});
    EXPECT_EQ(grid->WidthOfIndicator(), wide + 10);
}

// Requests below the minimum are raised without an error: 5 becomes 11. With eoFixedLikeColumn the
// floor is higher, so 6 becomes 20.
TEST_F(KwmGridTest, IndicatorWidthHasAMinimum) {
    grid->SetWidthOfIndicator(5);
    EXPECT_EQ(grid->WidthOfIndicator(), 11);
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoFixedLikeColumn});
    grid->SetWidthOfIndicator(6);
    EXPECT_EQ(grid->WidthOfIndicator(), 20);
}

TEST_F(KwmGridTest, FixedColumnsWaitForTheDataAndAreLimited) {
    data->Close();
    // With the dataset closed there is no final column count to check against, so the 3 is stored
    // as given and cut down when the data opens.
    grid->SetFixedCols(3);
    EXPECT_EQ(grid->FixedCols(), 3) << "kept while no data shows";
    grid->Columns()->SetState(csCustomized);
    grid->Columns()->Clear();
    grid->GetColumns()->Add()->SetFieldName("Name");
    grid->GetColumns()->Add()->SetFieldName("Qty");
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator});
    data->Open();
    // The three grid columns are the indicator plus Name and Qty. At most two of them may be
    // fixed, and the indicator takes one, which leaves one fixed data column out of the three
    // asked for.
    EXPECT_EQ(grid->ColCount(), 3);
    EXPECT_EQ(grid->FixedCols(), 1) << "limited to ColCount - 1 grid columns";
    // The base grid counts the indicator as a fixed column too, so its number is one higher than
    // the data grid's own.
    EXPECT_EQ(grid->TCustomGrid::FixedCols(), 2);
}

// A fixed count set while the data is closed takes effect on opening, and the selected column
// moves with it: with columns 0 and 1 fixed, the first index that can be selected is 2.
TEST_F(KwmGridTest, FixedColumnsApplyWhenTheLinkOpens) {
    data->Close();
    grid->SetFixedCols(2);
    grid->SetOptions(grid->Options() - TDBGridOptions{dgRowSelect});
    data->Open();
    EXPECT_EQ(grid->FixedCols(), 2);
    EXPECT_GE(grid->SelectedIndex(), 2) << "the cursor never rests in a fixed column";
}

// One fitting case. The widths and fixed flags run in parallel, so both need the same length, and
// three entries is the limit because the test has three field names to hand out.
struct FitCase {
    std::vector<int32_t> widths;
    std::vector<bool> fixed;
    std::vector<int32_t> expected;
};

class KwmGridFitTest : public KwmGridTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(KwmGridFitTest, ColumnsFillTheRoomInProportion) {
    const FitCase& c = GetParam();
    grid->SetOptions((grid->Options() - TDBGridOptions{dgIndicator}) + TDBGridOptions{dgColLines});
    // Fitting is off during the setup. Otherwise the columns could be refitted as they are added
    // and the widths of the case would be lost before they count as proportions.
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoAutoWidth});
    grid->Columns()->SetState(csCustomized);
    grid->Columns()->Clear();
    const char* names[] = {"Name", "Qty", "Notes"};
    for (size_t i = 0; i < c.widths.size(); ++i) {
        TkwmDBColumn* col = grid->GetColumns()->Add();
        col->SetFieldName(names[i]);
        col->SetWidth(c.widths[i]);
        col->SetFixedWidth(c.fixed[i]);
    }
    // A client area of 410 pixels.
    grid->SetWidth(grid->Width() + 410 - grid->ClientWidth());
    // The expected widths are worked out for exactly 410 pixels, so the test stops here if borders
    // or a scroll bar leave another client width.
    ASSERT_EQ(grid->ClientWidth(), 410);
    // Stored base widths are dropped before fitting is switched on, so the fit takes its
    // proportions from the widths just set.
    grid->ResetColumnBaseWidths();
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoAutoWidth});
    for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(Column(static_cast<int32_t>(i))->Width(), c.expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, KwmGridFitTest,
    ::testing::Values(
        // room = 410 - 51 = 359; 359 x 100 / 202 = 177.7 -> 178; last: 359 - 179 - 2.
        FitCase{{100, 50, 100}, {false, true, false}, {178, 50, 178}},
        // Every column fixed: the last still takes the room left by the fixed
        // widths: 410 - 152 - 2.
        FitCase{{100, 50}, {true, true}, {100, 256}}));

// Setting one width under automatic fitting redefines the proportions of the whole grid, not just
// those of the changed column.
TEST_F(KwmGridTest, AnExplicitWidthBecomesTheNewProportion) {
    grid->RefitColumns();
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < grid->GetColumns()->Count(); ++i)
        widths.push_back(Column(i)->Width());
    // If the base width already had the new value, the check after SetWidth would pass without
    // anything having happened.
    ASSERT_NE(Column(0)->BaseWidth(), widths[0] + 7);
    // The change resets the base widths; the fit that follows takes the
    // widths of that moment as the new proportions.
    Column(0)->SetWidth(widths[0] + 7);
    EXPECT_EQ(Column(0)->BaseWidth(), widths[0] + 7);
    // The other columns now have as base width the width they showed before the change, which
    // proves that their old proportions were dropped as well.
    for (int32_t i = 1; i < grid->GetColumns()->Count(); ++i)
        EXPECT_EQ(Column(i)->BaseWidth(), widths[i]) << i;
}

// A style height of 12 still gives a title of 20 pixels, while 26 is taken as it is. Without row
// lines the title row grows by one grid line so that its own line has room.
TEST_F(KwmGridTest, TitleRowTakesTheStyleHeightAndTitleLines) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgRowLines});
    grid->GridStyle()->SetTitleHeight(12);
    grid->Repaint();
    EXPECT_EQ(grid->RowHeights(0), 20);
    grid->SetOptions(grid->Options() - TDBGridOptions{dgRowLines});
    grid->Repaint();
    EXPECT_EQ(grid->RowHeights(0), 20 + grid->GridLineWidth()) << "eoTitleLines without row lines";
    grid->GridStyle()->SetTitleHeight(26);
    grid->Repaint();
    EXPECT_EQ(grid->RowHeights(0), 26 + grid->GridLineWidth());
}

// The bar appears when fewer rows fit than there are records. A height of 200 with rows of 20
// gives 10 rows, less one for the title: 9 records fit and the tenth brings up the bar.
TEST_F(KwmGridTest, VerticalScrollBarShowsOnceRowsOverflow) {
    data->Close();
    data->Rows.clear();
    grid->SetHeight(200);
    grid->SetDefaultRowHeight(20);
    for (int i = 0; i < 9; ++i)
        data->AddRow({"R" + std::to_string(i), "1", "", "", "", ""});
    data->Open();
    grid->Perform(WM_SIZE, 0, 0);
    EXPECT_FALSE(grid->ScrollBarShowing(SB_VERT)) << "9 records: 200 / 20 - 1 is not less";
    data->Close();
    data->AddRow({"R9", "1", "", "", "", ""});
    data->Open();
    EXPECT_TRUE(grid->ScrollBarShowing(SB_VERT));
    EXPECT_FALSE(grid->ScrollBarShowing(SB_HORZ)) << "eoAutoWidth never shows one";
    data->Close();
    data->Rows.resize(2);
    data->Open();
    EXPECT_FALSE(grid->ScrollBarShowing(SB_VERT));
    grid->GridStyle()->SetVScroller(true);
    data->Refresh();
    // The height differs from the 200 set before, so the grid goes through a real change of size
    // with the new scroller setting.
    grid->SetHeight(201);
    EXPECT_TRUE(grid->ScrollBarShowing(SB_VERT)) << "VScroller always shows it";
}

// The message depends on whether a dataset is open, not on whether it has records. A closed
// dataset and a missing data source both show it, and eoHideNoDataMsg suppresses it.
TEST_F(KwmGridTest, NoDataMessageOnlyWithoutActiveData) {
    grid->Repaint();
    EXPECT_FALSE(grid->NoDataMessageShown());
    data->Close();
    grid->Repaint();
    EXPECT_TRUE(grid->NoDataMessageShown());
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoHideNoDataMsg});
    grid->Repaint();
    EXPECT_FALSE(grid->NoDataMessageShown());
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoHideNoDataMsg});
    grid->SetDataSource(nullptr);
    grid->Repaint();
    EXPECT_TRUE(grid->NoDataMessageShown());
    grid->SetDataSource(source);
    // The dataset has been closed since the first part of the test, so the rows can be emptied
    // before it opens again.
    data->Rows.clear();
    data->Open();
    grid->Repaint();
    EXPECT_FALSE(grid->NoDataMessageShown()) << "an open empty dataset shows no message";
}

TEST_F(KwmGridTest, SortTypeRaisesTheEventOnlyForANewValue) {
    std::vector<TColumn*> changed;
    grid->OnSortChanged = [&](TObject*, TColumn* c) { changed.push_back(c); };
    // The column starts unsorted, so setting stNone changes nothing and must stay silent. Of the
    // two identical calls that follow, the first alone raises the event.
    Column(1)->SetSortType(stNone);
    EXPECT_TRUE(changed.empty());
    Column(1)->SetSortType(stDescending);
    Column(1)->SetSortType(stDescending);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], Column(1));
}

TEST_F(KwmGridTest, ColumnAssignCopiesSortTagAndEllipsis) {
    grid->Columns()->SetState(csCustomized);
    Column(0)->SetSortType(stAscending);
    Column(0)->SetTag(42);
    Column(0)->SetTextEllipsis(teMiddle);
    Column(1)->Assign(Column(0));
    EXPECT_EQ(Column(1)->SortType(), stAscending);
    EXPECT_EQ(Column(1)->Tag(), 42);
    EXPECT_EQ(Column(1)->TextEllipsis(), teMiddle);
    // The base width gets a real value first, so the -1 seen after RestoreDefaults must come from
    // that call and not from a column that never had one.
    Column(1)->SetBaseWidth(80);
    Column(1)->RestoreDefaults();
    EXPECT_EQ(Column(1)->BaseWidth(), -1);
}

// The grid copies the values and keeps its own style object. Pointers taken from GridStyle()
// therefore stay valid, and the source style may be a local that ends with the test.
TEST_F(KwmGridTest, AssigningAStyleCopiesIntoTheGridsOwnStyle) {
    TkwmDBGridStyle other(nullptr);
    other.SetTitleHeight(33);
    other.SetUseStripes(true);
    TkwmDBGridStyle* own = grid->GridStyle();
    grid->SetGridStyle(&other);
    EXPECT_EQ(grid->GridStyle(), own);
    EXPECT_EQ(own->TitleHeight(), 33);
    EXPECT_TRUE(own->UseStripes());
    // No Repaint is needed here: assigning the style already updates the title row. The extra
    // pixel is the title's own line, added when row lines are off.
    EXPECT_EQ(grid->RowHeights(0), 33 + (grid->BaseOptions().Contains(dgRowLines) ? 0 : 1));
}

}  // namespace
