// String and draw grids: geometry, current cell and selection, keys and
// mouse, the in-place editor, scrolling and moving columns.

#include "platform/ui/grids.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWidget>

#include "platform/ui/winapi.h"
#include "tests/platform/ui/uiinput.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Exposes the grid's protected input and editing operations.
class TTestGrid : public TStringGrid {
public:
    explicit TTestGrid(TComponent* owner) : TStringGrid(owner) {}
    using TCustomGrid::KeyDown;
    using TStringGrid::DeleteColumn;
    using TStringGrid::DeleteRow;
};

// Keeps the horizontal scroll bar away and the vertical one always shown,
// through the non-client calculation.
class TStyledGrid : public TStringGrid {
public:
    explicit TStyledGrid(TComponent* owner) : TStringGrid(owner) {}

protected:
    // Changes the style bits and does not call the inherited handler. Clearing WS_HSCROLL and
    // setting WS_VSCROLL here overrides what the grid's extent would ask for.
    void WMNCCalcSize(TMessage& m) override {
        SetWindowStyle((WindowStyle() & ~WS_HSCROLL) | WS_VSCROLL);
    }
};

class GridsTest : public UiTest {
protected:
    // Tests start with the default five columns and five rows, the first of each fixed, and with
    // cell (1, 1) current. Cells are 50 by 20 and a line of one pixel follows each, so columns
    // repeat every 51 pixels and rows every 21. The grid has the focus, so keys can be sent to it
    // at once.
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 400, 300);
        grid = new TTestGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 300, 200);
        grid->SetDefaultColWidth(50);
        grid->SetDefaultRowHeight(20);
        form->Show();
        grid->SetFocus();
    }
    // Deleting the form frees the grid it owns. It goes before the base teardown, in the reverse
    // order of SetUp.
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TForm* form = nullptr;
    TTestGrid* grid = nullptr;
};

TEST_F(GridsTest, CellRectsLeaveRoomForGridLinesAndFollowScrolling) {
    EXPECT_EQ(grid->CellRect(0, 0), Rect(0, 0, 50, 20));
    // Column 2 starts at 2 * 51 = 102 and row 1 at 21. The rectangle is the cell without the lines
    // after it, so it is still 50 by 20. Without lines the same cell starts at (100, 20).
    EXPECT_EQ(grid->CellRect(2, 1), Rect(102, 21, 152, 41));
    grid->SetGridLineWidth(0);
    EXPECT_EQ(grid->CellRect(2, 1), Rect(100, 20, 150, 40));
    grid->SetGridLineWidth(1);
    grid->SetRowCount(30);
    grid->SetTopRow(5);
    // Row 5 now follows the fixed row; rows scrolled away have no rectangle.
    EXPECT_EQ(grid->CellRect(1, 5), Rect(51, 21, 101, 41));
    EXPECT_TRUE(grid->CellRect(1, 2).IsEmpty());
    // The reverse mapping has to follow the scrolling as well: y = 25 lies in the first scrolling
    // slot, which now shows row 5, while y = 5 is still in the fixed row 0.
    EXPECT_EQ(grid->MouseCoord(60, 25), (TGridCoord{1, 5}));
    EXPECT_EQ(grid->MouseCoord(60, 5), (TGridCoord{1, 0}));
    // Five columns of 51 pixels end at 255, so x = 299 is past the last one and gives -1.
    EXPECT_EQ(grid->MouseCoord(299, 199).X, -1);
}

TEST_F(GridsTest, ChangingTheFixedCountsStartsTheScrollingPartAtItsFirstCell) {
    grid->SetColCount(10);
    grid->SetRowCount(10);
    grid->SetFixedCols(3);
    grid->SetFixedRows(3);
    // With three fixed columns and rows, numbers 0 to 2 do not scroll, so 3 is the first that can
    // stand at the left or the top.
    EXPECT_EQ(grid->LeftCol(), 3);
    EXPECT_EQ(grid->TopRow(), 3);
    // Lowering them brings the columns and rows they released into view.
    grid->SetFixedCols(0);
    grid->SetFixedRows(1);
    EXPECT_EQ(grid->LeftCol(), 0);
    EXPECT_EQ(grid->TopRow(), 1);
    EXPECT_FALSE(grid->CellRect(0, 1).IsEmpty());
}

TEST_F(GridsTest, VisibleCountsAndScrollBarsFollowTheExtent) {
    grid->SetColCount(4);
    grid->SetRowCount(4);
    // Four rows of 21 pixels need 84 of the 200 available, so no bar is shown; 40 rows need 840.
    EXPECT_FALSE(grid->ScrollBarShowing(SB_VERT));
    grid->SetRowCount(40);
    EXPECT_TRUE(grid->ScrollBarShowing(SB_VERT));
    EXPECT_EQ(grid->ClientWidth(), 300 - GetSystemMetrics(SM_CXVSCROLL));
    // 200 high: fixed row 21 pixels, then 8 whole rows of 21 pixels.
    EXPECT_EQ(grid->VisibleRowCount(), 8);
    grid->SetScrollBars(ssNone);
    // ssNone wins over the extent: the 40 rows still do not fit.
    EXPECT_FALSE(grid->ScrollBarShowing(SB_VERT));
}

TEST_F(GridsTest, ArrowKeysMoveTheCurrentCellWithinTheScrollingPart) {
    grid->SetRowCount(40);
    SendKey(grid->Widget(), Qt::Key_Down);
    SendKey(grid->Widget(), Qt::Key_Right);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->Col(), 2);
    // Home goes to the first column that scrolls, here 1, and not to the fixed column 0.
    SendKey(grid->Widget(), Qt::Key_Home);
    EXPECT_EQ(grid->Col(), 1);
    SendKey(grid->Widget(), Qt::Key_Left);
    EXPECT_EQ(grid->Col(), 1) << "fixed columns are never current";
    // Moving past the visible rows scrolls them into view.
    for (int i = 0; i < 20; ++i)
        SendKey(grid->Widget(), Qt::Key_Down);
    // The current row was 2, and 20 steps down make 22. The grid scrolls just far enough to make
    // it the last wholly visible row.
    EXPECT_EQ(grid->Row(), 22);
    EXPECT_EQ(grid->TopRow() + grid->VisibleRowCount() - 1, 22);
    EXPECT_FALSE(grid->CellRect(1, 22).IsEmpty());
}

TEST_F(GridsTest, SelectCellRefusalKeepsTheCurrentCell) {
    // Refusing column 3 must undo the whole move: after the click on (3, 2) the row stays at 1
    // too, although row 2 by itself would be allowed.
    grid->OnSelectCell = [](TObject*, int32_t c, int32_t r, bool& can) { can = c != 3; };
    Click(grid->Widget(), QPoint(grid->CellRect(3, 2).Left + 5, grid->CellRect(3, 2).Top + 5));
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 1);
    Click(grid->Widget(), QPoint(grid->CellRect(2, 2).Left + 5, grid->CellRect(2, 2).Top + 5));
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_EQ(grid->Row(), 2);
}

TEST_F(GridsTest, ShiftExtendsARangeSelectionAndAPlainMoveCollapsesIt) {
    uint16_t key = VK_DOWN;
    // The cell that was current before Shift, (1, 1), stays as the anchor, and the moves down and
    // right stretch the range to (2, 2).
    grid->KeyDown(key, {ssShift});
    // KeyDown takes the key by reference and may change it, so it is set anew before each call.
    key = VK_RIGHT;
    grid->KeyDown(key, {ssShift});
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 2, 2}));
    key = VK_DOWN;
    grid->KeyDown(key, {});
    // The move starts from the moving end of the range, (2, 2), and not from its anchor, so going
    // down leads to (2, 3).
    EXPECT_EQ(grid->Selection(), (TGridRect{2, 3, 2, 3}));
    grid->SetOptions(grid->Options() + TGridOptions{goRowSelect});
    // Row selection widens the range to all the scrolling columns, 1 to 4, and keeps the current
    // row.
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 3, 4, 3}));
}

TEST_F(GridsTest, TypingOpensTheEditorWhichWritesTheCell) {
    grid->SetOptions(grid->Options() + TGridOptions{goEditing});
    grid->SetCells(1, 1, "old");
    // This key goes to the grid, not the editor. It must open the editor and be passed on to it as
    // well, or the first letter typed would be lost.
    SendKey(grid->Widget(), Qt::Key_X, "x");
    ASSERT_NE(grid->InplaceEditor(), nullptr);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_TRUE(grid->InplaceEditor()->Visible());
    EXPECT_EQ(grid->InplaceEditor()->BoundsRect(), grid->CellRect(1, 1));
    EXPECT_EQ(grid->Cells(1, 1), "x") << "typing replaces the selected cell text";
    // From here on the editor has the input, and every change is written to the cell straight
    // away, with no need to close the editor first.
    SendKey(grid->InplaceEditor()->Widget(), Qt::Key_Y, "y");
    EXPECT_EQ(grid->Cells(1, 1), "xy");
    // Esc brings back the cell text and hides the editor; Down moves on.
    SendKey(grid->InplaceEditor()->Widget(), Qt::Key_Down);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->InplaceEditor()->Text(), "");
    EXPECT_EQ(grid->InplaceEditor()->BoundsRect(), grid->CellRect(1, 2));
    SendKey(grid->InplaceEditor()->Widget(), Qt::Key_Escape, QString(QChar(27)));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_FALSE(grid->InplaceEditor()->Visible());
    // Esc was pressed on row 2, so the text already written to row 1 is left alone.
    EXPECT_EQ(grid->Cells(1, 1), "xy");
}

TEST_F(GridsTest, EnterTogglesTheEditorOnTheCurrentCell) {
    grid->SetOptions(grid->Options() + TGridOptions{goEditing});
    grid->SetCells(1, 1, "abc");
    SendKey(grid->Widget(), Qt::Key_Return, "\r");
    ASSERT_TRUE(grid->EditorMode());
    // Opening with Enter keeps the cell's text, whereas opening with a letter replaces it.
    EXPECT_EQ(grid->InplaceEditor()->Text(), "abc");
    SendKey(grid->InplaceEditor()->Widget(), Qt::Key_Return, "\r");
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridsTest, MovingAndDeletingColumnsCarriesCellsAndWidths) {
    grid->SetRows(1, {"a", "b", "c", "d", "e"});
    grid->SetColWidths(1, 70);
    std::vector<std::pair<int, int>> moved;
    grid->OnColumnMoved = [&](TObject*, int32_t from, int32_t to) { moved.push_back({from, to}); };
    // The column is taken out and put back so that it ends at index 3: "b" leaves place 1, "c" and
    // "d" move one to the left, and "b" follows them. Its width of 70 goes with it.
    grid->MoveColumn(1, 3);
    EXPECT_EQ(grid->Rows(1), (std::vector<std::string>{"a", "c", "d", "b", "e"}));
    EXPECT_EQ(grid->ColWidths(3), 70);
    EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{{1, 3}}));
    // Index 2 is counted after the move, so the column deleted is the one with "d".
    grid->DeleteColumn(2);
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->Rows(1), (std::vector<std::string>{"a", "c", "b", "e"}));
    grid->DeleteRow(1);
    EXPECT_EQ(grid->RowCount(), 4);
    // The row with the letters is gone, and the empty row below it has moved up to index 1.
    EXPECT_EQ(grid->Cells(0, 1), "");
    // Four columns are left, so 9 is out of range and raises an error instead of being clipped.
    EXPECT_THROW(grid->MoveColumn(0, 9), EInvalidGridOperation);
}

TEST_F(GridsTest, DraggingATitleMovesTheColumn) {
    grid->SetOptions(grid->Options() + TGridOptions{goColMoving});
    grid->SetRows(0, {"", "A", "B", "C", "D"});
    QWidget* w = grid->Widget();
    // Builds mouse events with a matching global position; the caller states the held buttons,
    // which are Left during the drag and none at the release.
    auto send = [w](QEvent::Type t, QPoint p, Qt::MouseButtons b) {
        QMouseEvent e(t, QPointF(p), QPointF(p), QPointF(w->mapToGlobal(p)),
                      t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, b, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    const TRect from = grid->CellRect(1, 0), to = grid->CellRect(3, 0);
    send(QEvent::MouseButtonPress, QPoint(from.Left + 10, 5), Qt::LeftButton);
    // The first move stays within column 1, the second reaches column 3. The column is dropped
    // where the mouse ends, so "A" lands at index 3.
    send(QEvent::MouseMove, QPoint(from.Left + 30, 5), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(to.Left + 10, 5), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(to.Left + 10, 5), Qt::NoButton);
    EXPECT_EQ(grid->Rows(0), (std::vector<std::string>{"", "B", "C", "A", "D"}));
}

TEST_F(GridsTest, DrawCellPaintsEveryShownCellThroughTheCanvas) {
    auto draw = new TDrawGrid(form);
    draw->SetParent(form);
    draw->SetBounds(0, 0, 220, 120);
    draw->SetDefaultColWidth(40);
    draw->SetDefaultRowHeight(20);
    std::vector<std::pair<int, int>> cells;
    // Notes every call, so the count shows whether a cell was left out or drawn twice. Fixed cells
    // must come with gdFixed, and others without it.
    draw->OnDrawCell = [&](TObject*, int32_t c, int32_t r, TRect rect, TGridDrawState state) {
        cells.push_back({c, r});
        if (c == 2 && r == 2) {
            draw->Canvas()->Brush()->SetColor(clRed);
            draw->Canvas()->FillRect(rect);
        }
        EXPECT_EQ(state.Contains(gdFixed), c == 0 || r == 0);
    };
    draw->Repaint();
    // Five columns of 41 pixels make 205 and five rows of 21 make 105, so the whole grid fits into
    // 220 by 120 and each of its 25 cells is drawn.
    EXPECT_EQ(cells.size(), 25u);
    const TRect r = draw->CellRect(2, 2);
    EXPECT_EQ(draw->Canvas()->Pixels(r.Left + 3, r.Top + 3), clRed);
    // Right is the first pixel after the cell, where the grid line runs, so the red fill must not
    // have reached it.
    EXPECT_EQ(draw->Canvas()->Pixels(r.Right, r.Top + 3), clSilver) << "grid line";
}

TEST_F(GridsTest, ACellDrawsOnTheLinesAfterItButNotIntoItsNeighbours) {
    auto draw = new TDrawGrid(form);
    draw->SetParent(form);
    draw->SetBounds(0, 0, 220, 120);
    draw->SetDefaultColWidth(40);
    draw->SetDefaultRowHeight(20);
    draw->OnDrawCell = [&](TObject*, int32_t c, int32_t r, TRect rect, TGridDrawState) {
        if (c != 2 || r != 2)
            return;
        // Its own lines at the right and bottom edges, as a data grid draws them.
        TCanvas* canvas = draw->Canvas();
        canvas->Pen()->SetColor(clBlue);
        // Right and Bottom lie just outside the cell's rectangle, on the lines after it, which a
        // cell may draw over.
        canvas->MoveTo(rect.Right, rect.Bottom);
        canvas->LineTo(rect.Right, rect.Top - 1);
        canvas->MoveTo(rect.Left, rect.Bottom);
        canvas->LineTo(rect.Right, rect.Bottom);
        // A fill far past the cell stops at the lines after it.
        canvas->Brush()->SetColor(clRed);
        // The rectangle reaches 5 pixels too far to the left, top and bottom. What may remain is
        // columns 0 to 2 of the cell, down to and including the line below it.
        canvas->FillRect(Rect(rect.Left - 5, rect.Top - 5, rect.Left + 3, rect.Bottom + 5));
    };
    draw->Repaint();
    const TRect r = draw->CellRect(2, 2);
    TCanvas* canvas = draw->Canvas();
    EXPECT_EQ(canvas->Pixels(r.Right, r.Top + 3), clBlue) << "right edge line";
    // Checked 20 pixels in, because the red fill came later and covers the first three pixels of
    // the blue bottom line.
    EXPECT_EQ(canvas->Pixels(r.Left + 20, r.Bottom), clBlue) << "bottom edge line";
    EXPECT_EQ(canvas->Pixels(r.Left + 1, r.Top + 1), clRed);
    EXPECT_EQ(canvas->Pixels(r.Left + 1, r.Bottom), clRed) << "the line below is the cell's own";
    EXPECT_EQ(canvas->Pixels(r.Left - 1, r.Top + 3), clSilver) << "the left neighbour's line";
    EXPECT_EQ(canvas->Pixels(r.Left + 1, r.Top - 1), clSilver) << "the line above";
}

TEST_F(GridsTest, ScrollBarRequestsScrollTheRows) {
    grid->SetRowCount(40);
    std::vector<int32_t> tops;
    grid->OnTopLeftChanged = [&](TObject*) { tops.push_back(grid->TopRow()); };
    QScrollBar* bar = grid->Widget()->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    QScrollBar* vbar = nullptr;
    // The grid may hold both bars as children, so the vertical one is picked by its direction and
    // by being visible.
    for (QScrollBar* b : grid->Widget()->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical && b->isVisible())
            vbar = b;
    ASSERT_NE(vbar, nullptr);
    vbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    vbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // One step moves the top row from 1 to 2, and a page adds as many rows as are wholly visible.
    // Each request changes the top row once.
    EXPECT_EQ(tops, (std::vector<int32_t>{2, 2 + grid->VisibleRowCount()}));
    // The bar counts from 0 while the first scrolling row is 1, hence the difference of one.
    EXPECT_EQ(vbar->value(), grid->TopRow() - 1);
    vbar->triggerAction(QAbstractSlider::SliderToMaximum);
    // At the end of the bar the last row, 39, is the last one wholly visible, so the sum is the
    // row count and no empty space is scrolled in below.
    EXPECT_EQ(grid->TopRow() + grid->VisibleRowCount(), 40);
}

}  // namespace

namespace {

TEST_F(GridsTest, TheNonClientCalculationDecidesWhichScrollBarsShow) {
    auto styled = new TStyledGrid(form);
    styled->SetParent(form);
    styled->SetBounds(0, 0, 100, 100);
    // Twenty columns overflow a width of 100 while two rows fit its height. Going by the extent,
    // the bars would be the other way round from what is expected here.
    styled->SetColCount(20);
    styled->SetRowCount(2);
    EXPECT_TRUE(styled->ScrollBarShowing(SB_VERT));
    EXPECT_FALSE(styled->ScrollBarShowing(SB_HORZ));
    // The vertical bar takes its width from the client area, and the height stays 100 because no
    // horizontal bar is there.
    EXPECT_EQ(styled->ClientRect(), Rect(0, 0, 100 - GetSystemMetrics(SM_CXVSCROLL), 100));
}

}  // namespace
