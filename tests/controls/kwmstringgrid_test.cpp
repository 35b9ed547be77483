// The styled string grid: the header row, per-cell properties by the grid
// style (stripes anchored to the visible rows, selected and active
// colours), the handler's last word, painting, cell hints and fitting the
// columns.

#include "controls/kwmstringgrid.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "platform/rtl/properties.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Runs a grid of 3 columns and 20 rows on a form built afresh for each test. Most checks ask
// CellProperties(col, row) for the finished look of a cell, so styles, options and the
// OnGetCellParams handler can be tried without painting; PixelAt then confirms that what is
// painted agrees. Hints are driven by sending CM_HINTSHOW straight to the grid, and column fitting
// by setting widths and reading them back after FitColumns. Tests change the grid step by step, so
// later checks in a test build on the settings made earlier in it.
class KwmStringGridTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 500, 400);
        grid = new TkwmStringGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 300, 150);
        grid->SetColCount(3);
        grid->SetRowCount(20);
        grid->SetDefaultRowHeightValue(20);
        form->Show();
    }
    void TearDown() override {
        // The form has no owner and must be deleted here; the grid was created with the form as
        // its owner and goes with it, so it gets no delete of its own.
        delete form;
        UiTest::TearDown();
    }
    TColor PixelAt(int32_t x, int32_t y) {
        grid->Repaint();
        // The grab goes through Qt, so the pixel comes back as a QColor and is rebuilt with RGB to
        // compare equal to TColor constants such as clBlue.
        const QImage shot = grid->Widget()->grab().toImage();
        const QColor c(shot.pixel(x, y));
        return RGB(c.red(), c.green(), c.blue());
    }
    TForm* form = nullptr;
    TkwmStringGrid* grid = nullptr;
};

TEST_F(KwmStringGridTest, HeaderRowShowsTheTitlesCentredAndBold) {
    // Only two titles follow for three columns, so this old text shows whether a header cell
    // without a title is cleared or left over.
    grid->SetCells(2, 0, "old");
    TStringList titles;
    titles.Add("Name");
    titles.Add("City");
    grid->SetColumnHeaders(&titles);
    EXPECT_EQ(grid->Cells(0, 0), "Name");
    EXPECT_EQ(grid->Cells(1, 0), "City");
    EXPECT_EQ(grid->Cells(2, 0), "");  // emptied first
    // The reference is read out before the next CellProperties call, here and in the other tests,
    // so no check relies on an earlier result staying unchanged.
    const TCellProperties& first = grid->CellProperties(0, 0);
    EXPECT_EQ(first.Alignment, 0);
    EXPECT_TRUE(first.FixedLook);
    EXPECT_TRUE(first.Font->Style().Contains(fsBold));
    // Column 1 gets the centred value 2 both ways, while the corner cell above stays at 0 although
    // it is bold and fixed too.
    const TCellProperties& second = grid->CellProperties(1, 0);
    EXPECT_EQ(second.Alignment, 2);
    EXPECT_EQ(second.VAlignment, 2);
    EXPECT_EQ(second.ImageAlignment, 0);
    EXPECT_EQ(second.Text, "City");
    EXPECT_TRUE(second.Font->Style().Contains(fsBold));
    // The switch takes effect on the next query; the headers need not be set again.
    grid->SetBoldFixedRows(false);
    EXPECT_FALSE(grid->CellProperties(1, 0).Font->Style().Contains(fsBold));
    // A data cell is plain and left-aligned with its image at the right.
    const TCellProperties& data = grid->CellProperties(1, 3);
    EXPECT_FALSE(data.FixedLook);
    EXPECT_EQ(data.Alignment, 0);
    EXPECT_EQ(data.ImageAlignment, 1);
    EXPECT_FALSE(data.Font->Style().Contains(fsBold));
}

TEST_F(KwmStringGridTest, StripesFollowTheVisibleRows) {
    grid->GridStyle()->SetUseStripes(true);
    const TColor even = grid->GridStyle()->Stripes()->EvenRows()->Color();
    const TColor odd = grid->GridStyle()->Stripes()->OddRows()->Color();
    ASSERT_NE(even, odd);
    // Stripes count from the first visible data row, not from row 0, so every expectation is
    // written relative to TopRow.
    const int32_t top = grid->TopRow();
    EXPECT_EQ(grid->CellProperties(2, top + 2).Color, even);
    EXPECT_EQ(grid->CellProperties(2, top + 3).Color, odd);
    // Scrolling by one row flips the parity: row top + 2 was at offset 2 (even) and is now at
    // offset 1 (odd), while top + 3 moves from offset 3 to 2.
    grid->SetTopRow(top + 1);
    EXPECT_EQ(grid->CellProperties(2, top + 2).Color, odd);
    EXPECT_EQ(grid->CellProperties(2, top + 3).Color, even);
    grid->GridStyle()->SetUseStripes(false);
    // With stripes off, a data cell falls back to the grid's own colour.
    grid->SetColor(clLime);
    EXPECT_EQ(grid->CellProperties(2, top + 3).Color, clLime);
}

TEST_F(KwmStringGridTest, SelectedAndActiveRowColours) {
    TkwmDBGridHighlighting* hl = grid->GridStyle()->Highlighting();
    grid->SetCol(1);
    grid->SetRow(4);
    EXPECT_EQ(grid->CellProperties(1, 4).Color, hl->Selected()->Color());
    // Without row selection only the current cell is highlighted; its neighbour in row 4 keeps the
    // grid colour.
    EXPECT_EQ(grid->CellProperties(2, 4).Color, grid->Color());
    hl->SetUseSelected(false);
    EXPECT_EQ(grid->CellProperties(1, 4).Color, grid->Color());

    // A row-selecting grid shows its current row in the active colours,
    // bold except in the fixed column.
    grid->SetOptionsValue(grid->OptionsValue() + TGridOptions{goRowSelect});
    // Selected colours are switched on again so that the active colour is shown to win over them
    // in a row-selecting grid.
    hl->SetUseSelected(true);
    const TCellProperties& active = grid->CellProperties(2, 4);
    EXPECT_EQ(active.Color, hl->Active()->Color());
    EXPECT_TRUE(active.Font->Style().Contains(fsBold));
    grid->SetBoldFixedCols(false);
    EXPECT_FALSE(grid->CellProperties(0, 4).Font->Style().Contains(fsBold));
    // The row below the current one shows that the active colours stop at row 4.
    EXPECT_EQ(grid->CellProperties(2, 5).Color, grid->Color());
}

TEST_F(KwmStringGridTest, TheHandlerHasTheLastWordAndFixedCellsWithoutTheirLookTakeRowColours) {
    grid->GridStyle()->SetUseStripes(true);
    // The handler receives the properties by reference, and what it writes is what CellProperties
    // returns. For cell (0, 3) it clears only FixedLook and leaves the colour alone.
    grid->OnGetCellParams = [](TObject*, int32_t col, int32_t row, TCellProperties& p) {
        if (col == 0 && row == 3)
            p.FixedLook = false;
        if (col == 2 && row == 3) {
            p.Color = clRed;
            p.Text = "changed";
            p.Alignment = 1;
        }
    };
    const TCellProperties& fixed = grid->CellProperties(0, 3);
    EXPECT_FALSE(fixed.FixedLook);
    // Same count as for data rows: with a top row of 1, row 3 is at offset 2 and takes the even
    // colour.
    const TColor expected = (3 - grid->TopRow()) % 2 == 0
                                ? grid->GridStyle()->Stripes()->EvenRows()->Color()
                                : grid->GridStyle()->Stripes()->OddRows()->Color();
    EXPECT_EQ(fixed.Color, expected);
    const TCellProperties& data = grid->CellProperties(2, 3);
    EXPECT_EQ(data.Color, clRed);
    EXPECT_EQ(data.Text, "changed");
}

TEST_F(KwmStringGridTest, PaintsTitleGradientBackgroundsAndThenTheDrawCellEvent) {
    grid->GridStyle()->Title()->SetColorFrom(clBlue);
    // Both ends of the gradient are the same colour, so the pixel is blue wherever in the title it
    // is sampled.
    grid->GridStyle()->Title()->SetColorTo(clBlue);
    grid->SetColor(clLime);
    int drawn = 0;
    // Counts the calls only; it draws nothing itself, so the sampled pixels are the grid's own
    // painting.
    grid->OnDrawCell = [&](TObject*, int32_t, int32_t, TRect, TGridDrawState) { ++drawn; };
    const TRect fixedCell = grid->CellRect(1, 0);
    const TRect dataCell = grid->CellRect(2, 3);
    // One pixel in from the corner keeps the sample off the cell's edge and away from centred
    // text.
    EXPECT_EQ(PixelAt(fixedCell.Left + 1, fixedCell.Top + 1), clBlue);
    EXPECT_EQ(PixelAt(dataCell.Left + 1, dataCell.Top + 1), clLime);
    EXPECT_GT(drawn, 0);
}

TEST_F(KwmStringGridTest, HintsCoverCellsWhoseTextDoesNotFit) {
    grid->SetCells(1, 2, "a text far too long to fit into the cell");
    grid->SetCells(2, 2, "ok");
    const TRect longCell = grid->CellRect(1, 2);
    const TRect shortCell = grid->CellRect(2, 2);
    // Imitates the request made before a hint is shown, with the mouse 3 pixels inside the cell. A
    // result of 0 lets the hint appear; anything else suppresses it.
    auto hint = [&](TRect cell, THintInfo& info) {
        info.HintStr = "grid hint";
        info.CursorPos = {cell.Left + 3, cell.Top + 3};
        return grid->Perform(CM_HINTSHOW, 0, reinterpret_cast<intptr_t>(&info));
    };
    // Without ForceHintDisplay or a handler the grid's own hint stands.
    THintInfo plain;
    EXPECT_EQ(hint(longCell, plain), 0);
    EXPECT_EQ(plain.HintStr, "grid hint");

    // An empty handler is enough to switch the grid from its own hint to cell hints.
    grid->OnGetCellHint = [](TObject*, int32_t, int32_t, std::string&, THintInfo&, bool&) {};
    THintInfo info;
    EXPECT_EQ(hint(longCell, info), 0);
    EXPECT_EQ(info.HintStr, "a text far too long to fit into the cell");
    // The hint is placed in screen coordinates, one pixel left of and above the cell.
    EXPECT_EQ(info.HintPos, grid->ClientToScreen({longCell.Left - 1, longCell.Top - 1}));
    THintInfo shortInfo;
    // "ok" fits its cell, so there is nothing more to show and the hint is refused.
    EXPECT_NE(hint(shortCell, shortInfo), 0);
    // Fixed cells show none.
    THintInfo fixedInfo;
    EXPECT_NE(hint(grid->CellRect(1, 0), fixedInfo), 0);

    // The handler may force the display and change the text.
    grid->OnGetCellHint = [](TObject*, int32_t col, int32_t row, std::string& text, THintInfo&,
                             bool& force) {
        text += " (" + std::to_string(col) + "," + std::to_string(row) + ")";
        force = true;
    };
    THintInfo forced;
    EXPECT_EQ(hint(shortCell, forced), 0);
    EXPECT_EQ(forced.HintStr, "ok (2,2)");
    // The flag set through the handler's force argument stays on in the grid after the hint.
    EXPECT_TRUE(grid->ForceHintDisplay());

    // An error while preparing the hint suppresses it.
    grid->OnGetCellHint = [](TObject*, int32_t, int32_t, std::string&, THintInfo&, bool&) {
        // The exception must not escape from Perform; it only turns the result into a refusal,
        // even for the long text that had a hint before.
        throw Exception("broken");
    };
    THintInfo failed;
    EXPECT_NE(hint(longCell, failed), 0);
}

TEST_F(KwmStringGridTest, FitColumnsSpreadsTheWidthInProportion) {
    grid->SetFixedColsValue(0);
    grid->SetFixedRows(0);
    grid->SetScrollBarsValue(ssNone);
    grid->SetBorderStyle(bsNone);
    // With no fixed cells, scroll bars, border or column lines, the whole grid width is there to
    // be shared out.
    grid->SetOptionsValue(grid->OptionsValue() - TGridOptions{goVertLine});
    // Each share is rounded and the first column absorbs the difference. Three equal columns in
    // 100 get 33 each, 99 in all, so the first becomes 34; in 80 they round to 27 each, 81 in all,
    // so the first becomes 26.
    const struct {
        std::vector<int32_t> widths;
        int32_t width;
        std::vector<int32_t> fitted;
    } cases[] = {
        {{50, 50, 100}, 400, {100, 100, 200}},
        {{10, 10, 10}, 100, {34, 33, 33}},
        {{30, 30, 30}, 80, {26, 27, 27}},
    };
    for (const auto& c : cases) {
        grid->SetWidth(c.width);
        for (size_t i = 0; i < c.widths.size(); ++i)
            grid->SetColWidths(static_cast<int32_t>(i), c.widths[i]);
        grid->FitColumns();
        std::vector<int32_t> got;
        for (int32_t i = 0; i < 3; ++i)
            got.push_back(grid->ColWidths(i));
        EXPECT_EQ(got, c.fitted) << c.width;
    }
    // Fixed columns keep their width; a single border and the lines between
    // columns are taken off.
    grid->SetFixedColsValue(1);
    grid->SetBorderStyle(bsSingle);
    grid->SetCtl3D(true);
    grid->SetOptionsValue(grid->OptionsValue() + TGridOptions{goVertLine});
    grid->SetWidth(300);
    // Column 0 keeps 40 of the 300 pixels, and the border and lines take 6 more, leaving 254 for
    // the other two in the ratio 10 : 30.
    grid->SetColWidths(0, 40);
    grid->SetColWidths(1, 10);
    grid->SetColWidths(2, 30);
    grid->FitColumns();
    EXPECT_EQ(grid->ColWidths(0), 40);
    // 254 pixels in 1 : 3 are 63.5 and 190.5, rounded up; the extra pixel
    // comes off the first column.
    EXPECT_EQ(grid->ColWidths(1), 63);
    EXPECT_EQ(grid->ColWidths(2), 191);
}

TEST_F(KwmStringGridTest, DefaultFixedColWidthAndStoredSettings) {
    grid->SetFixedColsValue(2);
    // The width reaches both fixed columns that already exist, not just ones added later.
    grid->SetDefaultFixedColWidth(90);
    EXPECT_EQ(grid->ColWidths(0), 90);
    EXPECT_EQ(grid->ColWidths(1), 90);
    EXPECT_EQ(GetPropValue(*grid, "IOFormat"), "lsStandard");
    EXPECT_EQ(grid->Delimiters()->RecordMark(), '\xAC');
    EXPECT_EQ(grid->Delimiters()->CRLFAlias(), '\xA7');
    EXPECT_EQ(grid->Delimiters()->FieldNameStart(), "{");
    EXPECT_EQ(grid->Delimiters()->FieldNameEnd(), "}");
    // Assigning a style copies it.
    TkwmGridStyle other(nullptr);
    other.SetUseStripes(true);
    grid->SetGridStyle(&other);
    EXPECT_TRUE(grid->GridStyle()->UseStripes());
    EXPECT_NE(grid->GridStyle(), &other);
}

}  // namespace
