// The DB grid's keys and mouse: moving through records and columns,
// appending, inserting, deleting and cancelling, and clicks on titles and
// cells.

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/ui/dbgrids.h"
#include "platform/ui/dialogs.h"

// Runs in three stages: the event handler, the switch over navigation and editing keys, then the
// inherited grid for keys the switch left alone. A key of 0 means "used up" throughout, so a
// branch that handles a key must clear it or the inherited grid acts on it as well.
void TCustomDBGrid::KeyDown(uint16_t& key, TShiftState shift) {
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
    // The handler takes key by reference and can set it to 0 to suppress the grid's own action.
    if (key == 0)
        return;
    TDataSet* ds = dataLink_->DataSet();
    if (!dataLink_->Active() || !ds) {
        TCustomGrid::KeyDown(key, shift);
        return;
    }
    const bool ctrl = shift.Contains(ssCtrl);
    const bool canModify = !readOnly_ && ds->CanModify() && dbOptions_.Contains(dgEditing);
    // At least 1, so that Page Up and Page Down still move when no whole row is visible.
    const int32_t page = std::max(1, VisibleRowCount());
    auto consumed = [&] { key = 0; };
    switch (key) {
        case VK_UP:
            // Up on an untouched blank row at the end takes that row away instead of moving off
            // it. A row with typed data, or one inserted further up, goes through MoveBy.
            if (ds->State() == dsInsert && !ds->Modified() && ds->Eof())
                ds->Cancel();
            else
                ds->MoveBy(-1);
            consumed();
            break;
        case VK_DOWN:
            // Down on a blank row that has not been filled in stays there, so holding the key does
            // not add one empty row after another.
            if (ds->State() == dsInsert && !ds->Modified()) {
                consumed();
                break;
            }
            ds->MoveBy(1);
            // Eof is tested after the move, because it is the attempt to step past the last record
            // that shows there is no next one. The append also requires browse state.
            if (ds->Eof() && canModify && ds->State() == dsBrowse)
                ds->Append();
            consumed();
            break;
        case VK_PRIOR:
            ds->MoveBy(-page);
            consumed();
            break;
        case VK_NEXT:
            ds->MoveBy(page);
            consumed();
            break;
        case VK_HOME:
            // With row select there is no single current cell to move, so Home and End go to the
            // first and last record even without Ctrl.
            if (ctrl || dbOptions_.Contains(dgRowSelect))
                ds->First();
            else
                MoveCol(indicatorOffset_);
            consumed();
            break;
        case VK_END:
            if (ctrl || dbOptions_.Contains(dgRowSelect))
                ds->Last();
            else
                MoveCol(ColCount() - 1);
            consumed();
            break;
        case VK_LEFT:
            // In row select the arrows scroll the columns sideways and leave the current column
            // alone.
            if (dbOptions_.Contains(dgRowSelect))
                SetLeftCol(LeftCol() - 1);
            else
                MoveCol(Col() - 1);
            consumed();
            break;
        case VK_RIGHT:
            if (dbOptions_.Contains(dgRowSelect))
                SetLeftCol(LeftCol() + 1);
            else
                MoveCol(Col() + 1);
            consumed();
            break;
        case VK_TAB:
            // Leaves key unchanged, so the inherited grid still gets the Tab.
            if (!dbOptions_.Contains(dgTabs) || shift.Contains(ssAlt))
                break;
            if (shift.Contains(ssShift)) {
                // Shift+Tab wraps backwards: with indicatorOffset_ 1 and ColCount() 5, columns 4,
                // 3, 2, 1 are followed by column 4 of the previous record.
                if (Col() > indicatorOffset_) {
                    MoveCol(Col() - 1);
                } else if (!ds->Bof()) {
                    ds->MoveBy(-1);
                    MoveCol(ColCount() - 1);
                }
            } else if (Col() < ColCount() - 1) {
                MoveCol(Col() + 1);
            } else {
                // Tab in the last column goes on to the first data column of the next record, or
                // of a new one when the move ran off the end.
                ds->MoveBy(1);
                if (ds->Eof() && canModify)
                    ds->Append();
                MoveCol(indicatorOffset_);
            }
            consumed();
            break;
        case VK_ESCAPE:
            CancelEdit();
            if (!dbOptions_.Contains(dgAlwaysShowEditor))
                HideEditor();
            consumed();
            break;
        case VK_INSERT:
            if (shift.Empty() && canModify)
                ds->Insert();
            consumed();
            break;
        case VK_DELETE:
            // Delete without Ctrl is not consumed and goes on to the inherited grid.
            if (ctrl) {
                // The tests run left to right, so the question appears only when there is a record
                // that may be deleted. Without dgConfirmDelete the delete happens at once.
                if (canModify && !ds->IsEmpty() &&
                    (!dbOptions_.Contains(dgConfirmDelete) ||
                     MessageDlg("Delete record?", mtConfirmation, {mbOK, mbCancel}, 0) == mrOk))
                    ds->Delete();
                consumed();
            }
            break;
        case VK_F2:
            SetEditorMode(!EditorMode());
            consumed();
            break;
        default:
            break;
    }
    if (key != 0) {
        // The key event has been raised above.
        TKeyEvent saved = std::move(OnKeyDown);
        // A move need not leave its source empty, so the handler is cleared explicitly; otherwise
        // the inherited call could raise the event a second time.
        OnKeyDown = nullptr;
        try {
            TCustomGrid::KeyDown(key, shift);
        } catch (...) {
            // Put back before rethrowing, or one exception would leave the grid without its
            // handler.
            OnKeyDown = std::move(saved);
            throw;
        }
        OnKeyDown = std::move(saved);
    }
}

void TCustomDBGrid::KeyPress(char& key) {
    if (OnKeyPress)
        OnKeyPress(this, key);
    // Tested after the handler, which may have replaced the character. Enter is used up on an
    // active dataset even when no editor is opened or closed.
    if (key == '\r' && dataLink_->Active()) {
        if (EditorMode()) {
            // Enter writes the edit into the record and leaves the editor.
            dataLink_->UpdateRecord();
            if (!dbOptions_.Contains(dgAlwaysShowEditor))
                HideEditor();
        } else if (dbOptions_.Contains(dgEditing) && !dbOptions_.Contains(dgRowSelect)) {
            ShowEditor();
        }
        key = 0;
    }
}

void TCustomDBGrid::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (!AcquireFocus())
        return;
    // Kept for MouseUp, which counts a click only when press and release hit the same cell. It is
    // set before the early returns below so that title presses are recorded too.
    pressedCell_ = MouseCoord(x, y);
    if (button == mbLeft && shift.Contains(ssDouble)) {
        TCustomControl::MouseDown(button, shift, x, y);
        return;
    }
    const TGridCoord cell = pressedCell_;
    if (!dataLink_->Active() || cell.Y < titleOffset_ || cell.X < 0 || cell.Y < 0) {
        TCustomGrid::MouseDown(button, shift, x, y);
        return;
    }
    TDataSet* ds = dataLink_->DataSet();
    // The position before the press: the editor opens on a press in the cell that was already
    // current, so the first press selects and the next one edits.
    const int32_t oldCol = Col(), oldRow = Row();
    BeginUpdate();
    try {
        // A press on the current row leaves the dataset where it is: a move,
        // even by nothing, ends an edit and cancels a blank row just added.
        if (cell.Y != Row()) {
            HideEditor();
            // Rows on screen stand for consecutive records: pressing row 5 while row 2 is current
            // moves by 3.
            ds->MoveBy(cell.Y - Row());
        }
        if (cell.X >= indicatorOffset_)
            MoveCol(cell.X);
        if (button == mbLeft && cell.X >= indicatorOffset_ &&
            ((cell.X == oldCol && cell.Y == oldRow) || dbOptions_.Contains(dgAlwaysShowEditor)) &&
            dbOptions_.Contains(dgEditing) && !dbOptions_.Contains(dgRowSelect))
            ShowEditor();
    } catch (...) {
        // Each BeginUpdate needs its EndUpdate, on the failing path too.
        EndUpdate();
        throw;
    }
    EndUpdate();
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomDBGrid::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // Both are read before the inherited call, so the test below sees the gesture as it was when
    // the button came up.
    const TGridState state = GridState();
    const bool moved = moving_;
    TCustomGrid::MouseUp(button, shift, x, y);
    // A press on a title that moved nothing is a click.
    if (state == gsColSizing || state == gsRowSizing || moved)
        return;
    const TGridCoord cell = MouseCoord(x, y);
    if (button != mbLeft || !(cell == pressedCell_) || cell.X < indicatorOffset_)
        return;
    if (cell.Y >= 0 && cell.Y < titleOffset_) {
        if (TColumn* c = ColumnAt(cell.X))
            TitleClick(c);
    } else if (cell.Y >= titleOffset_ && SelectedIndex() >= 0) {
        CellClick(columns_->Items(SelectedIndex()));
    }
}

bool TCustomDBGrid::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) {
    if (OnMouseWheel) {
        bool handled = false;
        OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
        if (handled)
            return true;
    }
    if (wheelDelta == 0)
        return false;
    // Only the sign counts: a delta of -240 moves one record, just as -120 does.
    return wheelDelta < 0 ? DoMouseWheelDown(shift, mousePos) : DoMouseWheelUp(shift, mousePos);
}

bool TCustomDBGrid::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
    bool handled = false;
    if (OnMouseWheelDown)
        OnMouseWheelDown(this, shift, mousePos, handled);
    // A handler that reports the wheel as handled stops the record move. On an inactive link the
    // result is false.
    if (handled || !dataLink_->Active())
        return handled;
    dataLink_->DataSet()->MoveBy(1);
    return true;
}

bool TCustomDBGrid::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
    bool handled = false;
    if (OnMouseWheelUp)
        OnMouseWheelUp(this, shift, mousePos, handled);
    if (handled || !dataLink_->Active())
        return handled;
    dataLink_->DataSet()->MoveBy(-1);
    return true;
}
