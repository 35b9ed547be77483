// The data grid's cell properties: Boolean check boxes, memo display,
// images, title marks, the colour rules of highlighting and stripes, the
// indicator, and the drawing events painting raises.

#include <gtest/gtest.h>

#include "tests/controls/kwmdbgrid_fixture.h"

namespace kwmdbgrid_paint_test {

// Checks how cells look mainly by asking FillCellProps for the properties of a cell and comparing
// text, colours, check state and indicator after the data or the options change. Memo text and
// title marks come from static functions, so their tests need no grid. The closing tests repaint,
// then count the drawing events or read pixels from the canvas. The constants are data column
// indexes; they match grid columns only while the indicator is hidden, and with it shown Name
// moves to grid column 1.
constexpr int32_t kName = 0, kQty = 1, kFlag = 2, kNotes = 3;

class KwmGridPaintTest : public KwmGridTest {
protected:
    // Properties of a data cell of the first data row (no indicator).
    const TDBCellProperties& Cell(int32_t col, int32_t row = 1) {
        // Passes on the grid's reference without a copy, so the tests read one result before
        // asking for the next cell. The empty draw state leaves any highlighting to be worked out
        // from the grid itself.
        return grid->FillCellProps(col, row, {});
    }
};

TEST_F(KwmGridPaintTest, BooleansShowAsCheckBoxesInThreeStates) {
    struct Case {
        int value;  // -1 null
        bool showNull;
        uint8_t state;
    };
    // State 0 is unchecked, 1 checked and 2 null. A null shows as 2 only with the option on and
    // otherwise looks like false; a true value gives 1 either way.
    for (Case c : {Case{1, false, 1}, Case{0, false, 0}, Case{-1, false, 0}, Case{-1, true, 2},
                   Case{1, true, 1}}) {
        data->First();
        SetField("Flag", [&](TField* f) {
            if (c.value < 0)
                f->Clear();
            else
                f->SetAsBoolean(c.value == 1);
        });
        // The same grid serves all cases, so the option is set or cleared each time and nothing
        // carries over from the case before.
        TExOptions ex = grid->ExOptions();
        c.showNull ? ex.Include(eoShowNullCheckState) : ex.Exclude(eoShowNullCheckState);
        grid->SetExOptions(ex);
        const TDBCellProperties& cp = Cell(kFlag);
        EXPECT_EQ(cp.CheckKind, 1) << c.value;
        EXPECT_EQ(cp.CheckState, c.state) << c.value << " " << c.showNull;
    }
    grid->SetYesIsTick(false);
    EXPECT_FALSE(Cell(kFlag).YesIsTick);
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoBooleanAsCheckBox});
    EXPECT_EQ(Cell(kFlag).CheckKind, 0) << "without the option a Boolean is text";
}

TEST(KwmGridMemoText, EachDisplayModeShowsItsPart) {
    const std::string two = "first\r\nsecond";
    struct Case {
        TMemoTextDisplay mode;
        std::string display, whole, expected;
    };
    // At 150 characters the line is over the cropped mode's limit: mtdCropped returns the first
    // 100, while mtdLine1 returns all 150. Cropping also leaves a text that starts with a line
    // break whole instead of returning an empty first line.
    const std::string longLine(150, 'x');
    for (const Case& c : {
             // The placeholder is matched by exact case: "(Memo)" becomes empty, while "(MEMO)" is
             // kept as display text.
             Case{mtdStandard, "(Memo)", two, ""},
             Case{mtdStandard, "(MEMO)", two, "(MEMO)"},
             Case{mtdFull, "", two, two},
             Case{mtdCropped, "", two, "first"},
             Case{mtdCropped, "", longLine, std::string(100, 'x')},
             Case{mtdCropped, "", "\r\nafter", "\r\nafter"},
             Case{mtdLine1, "", two, "first"},
             Case{mtdLine1, "", longLine, longLine},
             Case{mtdPMark, "", two, "first \xA7 second"},
             Case{mtdPMark, "", "single", "single"},
             Case{mtdFull, "", "single", "single"},
         })
        EXPECT_EQ(TkwmDBGrid::MemoDisplayText(c.mode, c.display, c.whole), c.expected)
            << static_cast<int>(c.mode) << " " << c.whole;
}

TEST_F(KwmGridPaintTest, MemoCellsAndTheEditorStartTextFollowTheColumnsMode) {
    data->First();
    SetField("Notes", [](TField* f) { f->SetAsString("one\r\ntwo"); });
    Column(kNotes)->SetMemoTextDisplay(mtdPMark);
    // The mark is the single byte A7 with a space on each side, and it stands in for the whole CR
    // LF pair.
    EXPECT_EQ(Cell(kNotes).Text, "one \xA7 two");
    Column(kNotes)->SetMemoTextDisplay(mtdLine1);
    EXPECT_EQ(Cell(kNotes).Text, "one");
}

TEST_F(KwmGridPaintTest, ImageColumnsReadTheTextAsAnIndex) {
    Column(kName)->SetUseImages(true);
    data->First();
    // Kind 2 stands for an image, as 1 does for a check box. The kind stays 2 even when the text
    // gives no index.
    EXPECT_EQ(Cell(kName).CheckKind, 2);
    EXPECT_EQ(Cell(kName).ImageIndex, -1) << "N0 is no number";
    Column(kQty)->SetUseImages(true);
    data->Next();
    EXPECT_EQ(Cell(kQty, 2).ImageIndex, 10);
    grid->Repaint();  // no Images: nothing is drawn and nothing fails
}

TEST(KwmGridTitleMarks, FilterAndSortChooseTheMark) {
    EXPECT_STREQ(TkwmDBGrid::TitleMarkName(true, stDescending), "KWM_FILTERDESC");
    EXPECT_STREQ(TkwmDBGrid::TitleMarkName(true, stAscending), "KWM_FILTERASC");
    EXPECT_STREQ(TkwmDBGrid::TitleMarkName(true, stNone), "KWM_FILTER");
    EXPECT_STREQ(TkwmDBGrid::TitleMarkName(false, stAscending), "KWM_ARROWASC");
    EXPECT_STREQ(TkwmDBGrid::TitleMarkName(false, stDescending), "KWM_ARROWDESC");
    // No mark is a null pointer rather than an empty name, so it is compared as a pointer and not
    // as a string.
    EXPECT_EQ(TkwmDBGrid::TitleMarkName(false, stNone), nullptr);
}

TEST_F(KwmGridPaintTest, SelectedCurrentAndFocusedCellsTakeTheirColours) {
    AllowEditing();
    grid->SetOptions(grid->Options() - TDBGridOptions{dgIndicator} + TDBGridOptions{dgMultiSelect});
    const TkwmDBGridHighlighting* h = grid->GridStyle()->Highlighting();
    data->First();
    // The third record is selected and the cursor then returns to the first, so the selected row,
    // the current row and a plain row between them can be told apart.
    data->MoveBy(2);
    grid->SelectedRows()->SetCurrentRowSelected(true);
    data->First();
    grid->SetSelectedIndex(kQty);
    const int32_t focusCol = grid->Col();
    const TDBCellProperties& selected = Cell(kName, 3);
    EXPECT_EQ(selected.Color, h->Selected()->Color());
    EXPECT_TRUE(selected.Highlighted);
    EXPECT_FALSE(Cell(kName, 2).Highlighted);
    const TDBCellProperties& active = Cell(kName, 1);
    EXPECT_EQ(active.Color, h->Active()->Color());
    EXPECT_TRUE(active.Font->Style().Contains(fsBold));
    // The focused cell takes the selected colour although its row is not selected; the rest of the
    // current row keeps the active colour.
    const TDBCellProperties& focused = Cell(focusCol, 1);
    EXPECT_EQ(focused.Color, h->Selected()->Color());
    EXPECT_TRUE(focused.Editable);
    EXPECT_FALSE(Cell(kName, 1).Editable);
    // Row 3 is still selected here, but with this rule off it falls back to the grid's own colour.
    grid->GridStyle()->Highlighting()->SetUseSelected(false);
    EXPECT_EQ(Cell(kName, 3).Color, grid->Color());
}

TEST_F(KwmGridPaintTest, StripesFollowTheVisibleRowsNotTheRecords) {
    data->Close();
    for (int i = rows; i < 40; ++i)
        data->AddRow({"N" + std::to_string(i), "1", "", "", "", ""});
    data->Open();
    grid->GridStyle()->SetUseStripes(true);
    const TkwmDBGridStripes* s = grid->GridStyle()->Stripes();
    data->MoveBy(25);
    // The current row has its own colour, so it must lie below the rows whose stripes are
    // compared.
    ASSERT_GT(grid->Row(), 3);
    EXPECT_EQ(Cell(kName, 1).Color, s->EvenRows()->Color());
    EXPECT_EQ(Cell(kName, 2).Color, s->OddRows()->Color());
    // The text is copied because it is compared after the grid has scrolled.
    const std::string firstShown = Cell(kName, 1).Text;
    data->MoveBy(1);
    EXPECT_NE(Cell(kName, 1).Text, firstShown) << "the window scrolled";
    // Row 1 now shows another record but keeps the even colour. Counting by record would have
    // swapped the stripes on this one-row scroll.
    EXPECT_EQ(Cell(kName, 1).Color, s->EvenRows()->Color());
}

TEST_F(KwmGridPaintTest, OnlyTheInsertedRowShowsTheInsertIndicator) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator});
    data->First();
    data->MoveBy(2);
    data->Insert();
    const int32_t current = grid->Row();
    // The insert state belongs to the whole data set, so each row is checked to make sure only the
    // current one shows it.
    for (int32_t r = 1; r <= rows; ++r)
        EXPECT_EQ(grid->FillCellProps(0, r, {}).Indicator, r == current ? indInsert : indNone) << r;
    data->Cancel();
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoKeepSelection});
    EXPECT_EQ(grid->FillCellProps(0, grid->Row(), {}).Indicator, indCurrentRow);
}

TEST_F(KwmGridPaintTest, CellParamsEventSeesTheFieldAndMayChangeTheCell) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator});
    std::vector<TField*> fields;
    // The properties come by reference, so the handler's changes appear in what FillCellProps
    // returns.
    grid->OnGetCellParams = [&](TObject*, TField* f, int32_t, int32_t, TDBCellProperties& cp) {
        fields.push_back(f);
        cp.Text = "changed";
        cp.Framed = true;
    };
    EXPECT_EQ(grid->FillCellProps(1, 1, {}).Text, "changed");
    grid->FillCellProps(0, 1, {});
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], data->FieldByName("Name"));
    EXPECT_EQ(fields[1], nullptr) << "the indicator has no field";
    // The handler would have turned this text into "changed", so the plain caption shows that it
    // did not run.
    EXPECT_EQ(grid->FillCellProps(1, 0, {}).Text, "Name") << "titles raise no event";
}

TEST_F(KwmGridPaintTest, PaintingDrawsEveryCellKindAndRaisesTheDrawEvents) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator, dgMultiSelect});
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoCheckBoxSelect, eoShowNullCheckState} -
                       TExOptions{eoKeepSelection});
    grid->GridStyle()->SetUseStripes(true);
    Column(kQty)->SetSortType(stAscending);
    Column(kName)->SetFiltered(true);
    TImageList images(16, 16);
    TBitmap b;
    b.SetSize(16, 16);
    images.AddMasked(&b, clDefault);
    grid->SetImages(&images);
    Column(kQty)->SetUseImages(true);
    int titles = 0, cells = 0, indicators = 0;
    grid->OnDrawColumnTitle = [&](TObject*, const TRect&, int32_t, TColumn*, TGridDrawState) {
        ++titles;
    };
    grid->OnDrawColumnCell = [&](TObject*, const TRect&, int32_t, TColumn*, TGridDrawState) {
        ++cells;
    };
    grid->OnGetIndicator = [&](TObject*, TBitmap*& bmp, TkwmIndicatorType) {
        ++indicators;
        bmp->SetSize(8, 8);
    };
    // Selecting all rows gives each one an indicator, which makes the expected count equal to the
    // number of data rows.
    grid->SelectAll();
    grid->Repaint();
    EXPECT_EQ(titles, grid->ColCount());
    // The counts are exact, so a cell left out or drawn twice in the one repaint would fail the
    // test.
    EXPECT_EQ(cells, grid->ColCount() * rows);
    EXPECT_EQ(indicators, rows) << "every selected row shows an indicator";
    // The image list is local to this test and the grid keeps using it by pointer, so it is
    // detached before it is destroyed.
    grid->SetImages(nullptr);
}

TEST_F(KwmGridPaintTest, GridLinesShowInTheGridsOwnColour) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgColLines, dgRowLines});
    grid->SetGridLineColour(clRed);
    grid->Repaint();  // settles the title height the options changed
    grid->Repaint();
    TCanvas* canvas = grid->Canvas();
    for (int32_t row : {1, 3}) {
        const TRect r = grid->CellRect(kQty, row);
        // A cell's right and bottom edges lie just outside it, which is where the lines are drawn.
        EXPECT_EQ(canvas->Pixels(r.Right, r.Top + 2), clRed) << "line after the cell, row " << row;
        EXPECT_EQ(canvas->Pixels(r.Left + 2, r.Bottom), clRed)
            << "line below the cell, row " << row;
        EXPECT_NE(canvas->Pixels(r.Left + 2, r.Top + 2), clRed) << "the cell itself, row " << row;
    }
    const TRect title = grid->CellRect(kQty, 0);
    EXPECT_EQ(canvas->Pixels(title.Right, title.Top + 2), clRed) << "between the titles";
    grid->SetOptions(grid->Options() - TDBGridOptions{dgColLines, dgRowLines});
    grid->Repaint();
    grid->Repaint();
    // The rectangle is taken again after the repaints because removing the lines can move the
    // cells.
    const TRect r = grid->CellRect(kQty, 1);
    EXPECT_NE(canvas->Pixels(r.Right, r.Top + 2), clRed) << "no lines without the options";
}

}  // namespace kwmdbgrid_paint_test
