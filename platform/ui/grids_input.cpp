// The grid's keys and mouse: moving the current cell, extending the
// selection, showing the editor, and sizing and moving rows and columns.

#include <QApplication>
#include <QWidget>
#include <algorithm>

#include "platform/ui/grids.h"

namespace {
// How close to a grid line the pointer sizes a column or row.
constexpr int32_t kSizingMargin = 3;
}  // namespace

// The base class sees the key first, and a key it sets to 0 counts as used up. The switch then
// works on copies of the current cell, so nothing changes until MoveColRow at the end. Cases that
// scroll, drive the editor or don't apply clear move and skip that call.
void TCustomGrid::KeyDown(uint16_t& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    if (key == 0)
        return;
    const bool ctrl = shift.Contains(ssCtrl);
    const bool rowSelect = options_.Contains(goRowSelect);
    int32_t c = col_, r = row_;
    // At least 1, so Page Up and Page Down still move when no full row is visible. With 5 visible
    // rows, Page Down takes row 12 to 17 before the clamp below.
    const int32_t pageRows = std::max(1, VisibleRowCount());
    bool move = true;
    switch (key) {
        case VK_UP:
            --r;
            break;
        case VK_DOWN:
            ++r;
            break;
        case VK_PRIOR:
            r -= pageRows;
            break;
        case VK_NEXT:
            r += pageRows;
            break;
        case VK_LEFT:
            if (rowSelect) {
                // With whole rows selected the current column has no use, so Left and Right scroll
                // the view by one column instead.
                MoveTopLeft(leftCol_ - 1, topRow_);
                move = false;
            } else {
                --c;
            }
            break;
        case VK_RIGHT:
            if (rowSelect) {
                MoveTopLeft(leftCol_ + 1, topRow_);
                move = false;
            } else {
                ++c;
            }
            break;
        case VK_HOME:
            // Ctrl, or row selection, sends Home and End along the rows and keeps the column.
            // Otherwise they stay in the row and go to its first scrollable or its last column.
            if (ctrl || rowSelect)
                r = fixedRows_;
            else
                c = fixedCols_;
            break;
        case VK_END:
            if (ctrl || rowSelect)
                r = rowCount_ - 1;
            else
                c = colCount_ - 1;
            break;
        case VK_TAB:
            if (!options_.Contains(goTabs) || shift.Contains(ssAlt)) {
                move = false;
                break;
            }
            // Tab runs through the scrollable cells row by row and wraps at both ends. With 4
            // columns, 5 rows and one fixed of each, Tab on cell (3, 4) gives c = 4, which wraps
            // to 1, then r = 5, which wraps to 1. Shift+Tab on (1, 1) goes back to (3, 4).
            if (shift.Contains(ssShift)) {
                if (--c < fixedCols_) {
                    c = colCount_ - 1;
                    if (--r < fixedRows_)
                        r = rowCount_ - 1;
                }
            } else if (++c >= colCount_) {
                c = fixedCols_;
                if (++r >= rowCount_)
                    r = fixedRows_;
            }
            // Shift has already served as the direction here, so it is dropped before the range
            // test below.
            shift = {};
            break;
        case VK_F2:
            SetEditorMode(true);
            move = false;
            break;
        case VK_ESCAPE:
            // Escape acts only on an open editor. Under goAlwaysShowEditor the editor must stay
            // up, so its text is selected instead of the editor being hidden.
            if (editorMode_ && inplaceEdit_) {
                inplaceEdit_->UpdateContents();
                if (!options_.Contains(goAlwaysShowEditor))
                    HideEditor();
                else
                    inplaceEdit_->SelectAll();
            }
            move = false;
            break;
        default:
            move = false;
            break;
    }
    if (!move)
        return;
    // The switch may step past either end, so both coordinates are brought back between the first
    // scrollable and the last index. A move that ends on the current cell, such as Down on the
    // last row, stops at the next test.
    c = std::max(fixedCols_, std::min(c, colCount_ - 1));
    r = std::max(fixedRows_, std::min(r, rowCount_ - 1));
    if (c == col_ && r == row_)
        return;
    // Only Shift with goRangeSelect extends the selection. MoveColRow gets the negated flag, the
    // same convention the mouse code uses.
    const bool extend =
        shift.Contains(ssShift) && options_.Contains(goRangeSelect) && key != VK_TAB && !rowSelect;
    MoveColRow(c, r, !extend, true);
}

// Enter switches the editor on and off, except under goAlwaysShowEditor, where it never goes away.
// The key is set to 0 so that nothing later treats the Enter as input.
void TCustomGrid::KeyPress(char& key) {
    TCustomControl::KeyPress(key);
    if (key == '\r' && options_.Contains(goEditing) && !options_.Contains(goAlwaysShowEditor)) {
        if (editorMode_)
            HideEditor();
        else
            ShowEditor();
        key = 0;
    }
}

void TCustomGrid::WMChar(TMessage& m) {
    // The unsigned cast keeps characters above 127 positive. Character 233 passes the ch >= 32
    // test below, where a signed char would be negative and fail it.
    const auto ch = static_cast<unsigned char>(m.WParam);
    // Backspace (8) and everything from the space up start or feed the editor. Other control
    // characters, Enter (13) among them, go on to the base class.
    if (options_.Contains(goEditing) && !options_.Contains(goRowSelect) && (ch == 8 || ch >= 32)) {
        // The editor takes the character (its KeyPress shows it to the grid).
        if (editorMode_ && inplaceEdit_ && inplaceEdit_->Visible()) {
            inplaceEdit_->Perform(WM_CHAR, ch, 0);
            return;
        }
        // The mode is raised before CanEditShow is asked and lowered again on refusal, so the grid
        // does not stay in edit mode with no editor showing. The character then goes to the base
        // class like any other.
        editorMode_ = true;
        if (CanEditShow()) {
            ShowEditorChar(static_cast<char>(ch));
            return;
        }
        editorMode_ = false;
    }
    TCustomControl::WMChar(m);
}

// --- mouse ----------------------------------------------------------------------------

void TCustomGrid::CalcSizingState(int32_t x, int32_t y, TGridState& state, int32_t& index,
                                  int32_t& sizingPos, int32_t& sizingOfs) const {
    // Only state and index are always written. The position and offset are set on a hit alone, so
    // callers give them starting values.
    state = gsNormal;
    index = -1;
    const AxisInfo h = HorzInfo(), v = VertInfo();
    // Columns are sized on the fixed rows, rows on the fixed columns.
    if (options_.Contains(goColSizing) && y < v.fixedBoundary) {
        int32_t pos = 0;
        // Adds up widths and line widths from the left edge to find where each grid line lies. A
        // first column 64 wide with a line of 1 puts the line at 64, so x from 61 to 67 hits it.
        // There is no early exit: if two lines are within reach, the later column wins.
        auto test = [&](int32_t c) {
            pos += ColWidths(c);
            const int32_t line = pos + LineWidthAfterCol(c) / 2;
            if (std::abs(x - line) <= kSizingMargin) {
                state = gsColSizing;
                index = c;
                sizingPos = line;
                sizingOfs = line - x;
            }
            pos += LineWidthAfterCol(c);
        };
        // Fixed columns come first, then those from leftCol_ on. Columns scrolled out of view are
        // skipped, which keeps pos in step with what is on screen.
        for (int32_t c = 0; c < fixedCols_; ++c)
            test(c);
        for (int32_t c = leftCol_; c < colCount_ && pos < h.extent; ++c)
            test(c);
        // Where fixed rows and fixed columns overlap, a column hit takes precedence over a row
        // hit.
        if (state == gsColSizing)
            return;
    }
    if (options_.Contains(goRowSizing) && x < h.fixedBoundary) {
        int32_t pos = 0;
        auto test = [&](int32_t r) {
            pos += RowHeights(r);
            const int32_t line = pos + LineWidthAfterRow(r) / 2;
            if (std::abs(y - line) <= kSizingMargin) {
                state = gsRowSizing;
                index = r;
                sizingPos = line;
                sizingOfs = line - y;
            }
            pos += LineWidthAfterRow(r);
        };
        for (int32_t r = 0; r < fixedRows_; ++r)
            test(r);
        for (int32_t r = topRow_; r < rowCount_ && pos < v.extent; ++r)
            test(r);
    }
}

bool TCustomGrid::Sizing(int32_t X, int32_t Y) const {
    TGridState state;
    int32_t index = 0, pos = 0, ofs = 0;
    CalcSizingState(X, Y, state, index, pos, ofs);
    return state != gsNormal;
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // Focus held by the cell editor is left where it is, so a click in the grid does not pull it
    // away here.
    if (!ComponentState().Contains(csDesigning) && CanFocus() && !Focused() &&
        !(inplaceEdit_ && inplaceEdit_->Focused())) {
        SetFocus();
    }
    // The second press of a double click only reaches the base class and starts no sizing, moving
    // or selecting.
    if (button == mbLeft && shift.Contains(ssDouble)) {
        TCustomControl::MouseDown(button, shift, x, y);
        return;
    }
    if (button == mbLeft) {
        TGridState state;
        int32_t index = -1, pos = 0, ofs = 0;
        CalcSizingState(x, y, state, index, pos, ofs);
        // Sizing is tested before the cell is looked up, so a press close to a line in the fixed
        // area sizes rather than starting a move.
        if (state != gsNormal) {
            gridState_ = state;
            sizingIndex_ = index;
            sizingPos_ = pos;
            sizingOfs_ = ofs;
            TCustomControl::MouseDown(button, shift, x, y);
            return;
        }
        const TGridCoord cell = MouseCoord(x, y);
        if (cell.X >= 0 && cell.Y >= 0) {
            if (cell.Y < fixedRows_ && cell.X >= fixedCols_ && options_.Contains(goColMoving)) {
                // This only arms a move. moving_ stays false until MouseMove sees enough travel,
                // so a plain click on a fixed cell moves nothing.
                moveIndex_ = cell.X;
                movePos_ = cell.X;
                moving_ = false;
                moveStart_ = x;
                gridState_ = gsColMoving;
            } else if (cell.X < fixedCols_ && cell.Y >= fixedRows_ &&
                       options_.Contains(goRowMoving)) {
                moveIndex_ = cell.Y;
                movePos_ = cell.Y;
                moving_ = false;
                moveStart_ = y;
                gridState_ = gsRowMoving;
            } else if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) {
                const bool sameCell = cell.X == col_ && cell.Y == row_;
                // A click on the cell that is already current opens the editor. A click on another
                // cell moves there first, so editing by mouse takes a second click unless
                // goAlwaysShowEditor is set.
                if (sameCell && options_.Contains(goEditing) && !options_.Contains(goRowSelect) &&
                    !editorMode_) {
                    ShowEditor();
                } else {
                    const bool extend = shift.Contains(ssShift) && options_.Contains(goRangeSelect);
                    MoveColRow(cell.X, cell.Y, !extend, true);
                    if (options_.Contains(goRangeSelect))
                        gridState_ = gsSelecting;
                    if (options_.Contains(goAlwaysShowEditor))
                        ShowEditor();
                }
            }
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomGrid::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    switch (gridState_) {
        case gsSelecting: {
            const TGridCoord cell = MouseCoord(x, y);
            // Fixed cells and points outside the cells are ignored, and so is movement within the
            // current cell. Passing false keeps extending the selection begun in MouseDown.
            if (cell.X >= fixedCols_ && cell.Y >= fixedRows_ && (cell.X != col_ || cell.Y != row_))
                MoveColRow(cell.X, cell.Y, false, true);
            break;
        }
        case gsColSizing: {
            const TRect r = CellRect(sizingIndex_, 0);
            if (!r.IsEmpty() || sizingIndex_ < fixedCols_) {
                const int32_t left = r.IsEmpty() ? 0 : r.Left;
                // sizingOfs_ is the gap between the line and the point pressed, which keeps the
                // line from jumping to the pointer. For a column starting at 65, 64 wide with a
                // line of 1, the line is at 129. A press at 127 stores 2, and dragging to 137
                // gives 137 + 2 - 65 - 0 = 74, ten more. The width never drops below 1.
                SetColWidths(sizingIndex_, std::max(1, x + sizingOfs_ - left -
                                                           LineWidthAfterCol(sizingIndex_) / 2));
            }
            break;
        }
        case gsRowSizing: {
            const TRect r = CellRect(0, sizingIndex_);
            const int32_t top = r.IsEmpty() ? 0 : r.Top;
            SetRowHeights(sizingIndex_,
                          std::max(1, y + sizingOfs_ - top - LineWidthAfterRow(sizingIndex_) / 2));
            break;
        }
        case gsColMoving:
        case gsRowMoving: {
            const bool cols = gridState_ == gsColMoving;
            // Less than 3 pixels of travel along the axis is still a click. A press at 100 becomes
            // a drag at 103 or 97.
            if (!moving_ && std::abs((cols ? x : y) - moveStart_) < kSizingMargin)
                break;
            if (!moving_) {
                int32_t origin = moveIndex_, dest = moveIndex_;
                // Column moves ask BeginColumnDrag once, at the start, and a refusal ends the
                // gesture. Row moves have no such question.
                if (cols && !BeginColumnDrag(origin, dest, {x, y})) {
                    gridState_ = gsNormal;
                    break;
                }
                moveIndex_ = origin;
                movePos_ = dest;
                moving_ = true;
            }
            const TGridCoord cell = MouseCoord(x, y);
            int32_t target = cols ? cell.X : cell.Y;
            // Over fixed cells or outside the grid the last accepted target stands, so movePos_
            // keeps a place the drop can use.
            if (target >= (cols ? fixedCols_ : fixedRows_)) {
                int32_t origin = moveIndex_;
                if (!cols || CheckColumnDrag(origin, target, {x, y}))
                    movePos_ = target;
            }
            break;
        }
        // With no gesture under way the pointer shape shows whether a press here would size.
        // During a drag this branch is not reached, so the shape stays as it was.
        default: {
            TGridState state;
            int32_t index = 0, pos = 0, ofs = 0;
            CalcSizingState(x, y, state, index, pos, ofs);
            if (Widget())
                Widget()->setCursor(state == gsColSizing   ? Qt::SplitHCursor
                                    : state == gsRowSizing ? Qt::SplitVCursor
                                                           : Qt::ArrowCursor);
            break;
        }
    }
    TCustomControl::MouseMove(shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // The state is copied and reset before any hook runs, so code called from here already finds
    // the grid out of its gesture.
    const TGridState state = gridState_;
    gridState_ = gsNormal;
    try {
        if (state == gsColMoving && moving_) {
            int32_t origin = moveIndex_, dest = movePos_;
            if (EndColumnDrag(origin, dest, {x, y}) && origin != dest && dest >= fixedCols_)
                MoveColumn(origin, dest);
        } else if (state == gsRowMoving && moving_ && movePos_ != moveIndex_ &&
                   movePos_ >= fixedRows_) {
            MoveRow(moveIndex_, movePos_);
        } else if (state == gsColSizing) {
            // Widths were applied live in MouseMove. This notice comes once, when the button is
            // released.
            ColWidthsChanged();
        } else if (state == gsRowSizing) {
            RowHeightsChanged();
        }
    } catch (...) {
        // If a hook or move throws, the drag flag is still cleared and the base class still gets
        // its mouse-up before the exception goes on.
        moving_ = false;
        TCustomControl::MouseUp(button, shift, x, y);
        throw;
    }
    moving_ = false;
    TCustomControl::MouseUp(button, shift, x, y);
}

bool TCustomGrid::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) {
    if (TCustomControl::DoMouseWheel(shift, wheelDelta, mousePos))
        return true;
    if (wheelDelta == 0)
        return false;
    // One row per event, whatever the size of the delta: -120 and -240 both take row 5 to row 6.
    // The event counts as handled even at the first or last row.
    const int32_t r =
        std::max(fixedRows_, std::min(row_ + (wheelDelta < 0 ? 1 : -1), rowCount_ - 1));
    if (r != row_)
        MoveColRow(col_, r, true, true);
    return true;
}
