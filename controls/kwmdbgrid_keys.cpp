// TkwmDBGrid's input: its own multi-row selection with keyboard and mouse
// extension, extended keys, presses and releases on cells, titles, fixed
// columns and the indicator, clicks that toggle check-box Booleans or open a
// cell's picker, right-click events, scrolling while dragging, cell and
// title hints, and deleting rows with confirmation.

#include <algorithm>

#include "controls/kwmdbgrid.h"
#include "platform/db/dataset.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/winapi.h"

namespace {
// The virtual key codes of letters equal their uppercase ASCII codes, so these can be compared
// with the key directly.
constexpr uint16_t kKeyA = 'A', kKeyU = 'U', kKeyR = 'R';
const char* const kDeleteOne = "Delete a record?";
const char* const kDeleteMany = "Do you really want to delete the selected records?";
const char* const kFilterHint = "Filter: ";

// Runs body with the dataset's controls disabled, enabling them again
// whatever happens.
template <class Body>
void WithControlsDisabled(TDataSet* ds, Body body) {
    ds->DisableControls();
    try {
        body();
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
}
}  // namespace

// --- selection ---------------------------------------------------------------------------

void TkwmDBGrid::RaiseChangeSelection() {
    if (OnChangeSelection)
        OnChangeSelection(this);
}

void TkwmDBGrid::ClearSelection() {
    // With eoKeepSelection the rows stay selected but the anchor is still dropped, so the next
    // Shift step begins a new range. No event is raised here; KeyDown notices the change by
    // comparing counts.
    if (multiSelect_ && !exOptions_.Contains(eoKeepSelection))
        SelectedRows()->Clear();
    rangeAnchorSet_ = false;
}

// Visits every record from first to last and selects it, or flips it when invert is set. Selection
// works on the current record, so the cursor really moves; callers make sure the dataset is
// active.
void TkwmDBGrid::SelectRange(bool invert) {
    TDataSet* ds = DataLink()->DataSet();
    if (ds->IsEmpty())
        return;
    WithControlsDisabled(ds, [&] {
        const TBookmark bm = ds->GetBookmark();
        ds->First();
        while (!ds->Eof()) {
            TBookmarkList* rows = SelectedRows();
            rows->SetCurrentRowSelected(invert ? !rows->CurrentRowSelected() : true);
            ds->Next();
        }
        // The bookmark is checked before use, and a jump that still fails is tolerated, since the
        // selection itself is already complete.
        if (!bm.empty() && ds->BookmarkValid(bm)) {
            try {
                ds->GotoBookmark(bm);
            } catch (const Exception&) {
                // The row stays where the walk ended.
            }
        }
        // Raised once for the whole walk, after the cursor is back but while controls are still
        // disabled.
        RaiseChangeSelection();
    });
}

void TkwmDBGrid::SelectAll() {
    if (!multiSelect_ || exOptions_.Contains(eoNoQuickSelectAll) || !DataLink()->Active())
        return;
    // Announced before the first row is touched, whereas OnChangeSelection follows when the walk
    // is over.
    if (OnStartBulkSelect)
        OnStartBulkSelect(this, bsmAll);
    SelectRange(false);
}

void TkwmDBGrid::UnselectAll() {
    // No active dataset is required, unlike in SelectAll, because only the bookmark list is
    // emptied and no record is visited.
    if (!multiSelect_ || exOptions_.Contains(eoNoQuickSelectAll))
        return;
    if (OnStartBulkSelect)
        OnStartBulkSelect(this, bsmNone);
    SelectedRows()->Clear();
    rangeAnchorSet_ = false;
    RaiseChangeSelection();
}

void TkwmDBGrid::InvertSelection() {
    if (!multiSelect_ || exOptions_.Contains(eoNoQuickSelectAll) || !DataLink()->Active())
        return;
    // The two extremes go to SelectAll and UnselectAll, which raise their own start events. Only a
    // partial selection is flipped row by row: with 3 of 10 records selected, the walk leaves the
    // other 7.
    const int32_t count = SelectedRows()->Count();
    if (count == 0) {
        SelectAll();
    } else if (count == DataLink()->DataSet()->RecordCount()) {
        UnselectAll();
    } else {
        if (OnStartBulkSelect)
            OnStartBulkSelect(this, bsmAll);
        SelectRange(true);
    }
}

void TkwmDBGrid::ToggleCurrentRow() {
    if (!DataLink()->Active() || !(multiSelect_ || exOptions_.Contains(eoCheckBoxSelect)))
        return;
    TBookmarkList* rows = SelectedRows();
    // Read before the list is cleared. In single selection a selected row would otherwise look
    // unselected after Clear and be selected again instead of being switched off.
    const bool was = rows->CurrentRowSelected();
    if (!multiSelect_)
        rows->Clear();
    rows->SetCurrentRowSelected(!was);
    RaiseChangeSelection();
}

void TkwmDBGrid::DeleteRecords() {
    TDataSet* ds = DataLink()->DataSet();
    if (!DataLink()->Active() || ds->IsEmpty())
        return;
    // With nothing selected the current record is deleted; otherwise the selected rows are,
    // wherever the cursor stands. Counts 0 and 1 both ask the singular question.
    const int32_t count = SelectedRows()->Count();
    if (TDBGrid::Options().Contains(dgConfirmDelete) &&
        MessageDlg(count < 2 ? kDeleteOne : kDeleteMany, mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
        return;
    if (count == 0)
        ds->Delete();
    else
        SelectedRows()->Delete();
    // The anchor may point to a record that has just been deleted.
    rangeAnchorSet_ = false;
}

// Moves the cursor by distance and, with Shift, grows or shrinks the range between the anchor and
// the cursor. The row being left is handled before the move and the row reached after it, because
// selection applies to the current record.
void TkwmDBGrid::RangeStep(int32_t distance, bool extend, TShiftState shift) {
    TDataSet* ds = DataLink()->DataSet();
    bool selectNew = false;
    BeginUpdate();
    try {
        if (multiSelect_ && DataLink()->Active()) {
            if (!extend || !shift.Contains(ssShift)) {
                ClearSelection();
            } else if (rangeAnchorSet_) {
                const int32_t cmp = ds->CompareBookmarks(ds->GetBookmark(), anchorBookmark_);
                // sign is the side of the anchor the cursor is on. With the anchor on row 5 and
                // the cursor on row 7 it is 1: a step of -1 sums to 0, so the range shrinks and
                // row 7 is deselected, while a step of 1 sums to 2 and row 8 is added. On the
                // anchor itself sign is 0, so either direction extends.
                const int32_t sign = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
                if (distance + sign == 0)
                    SelectedRows()->SetCurrentRowSelected(false);
                else
                    selectNew = true;
            } else {
                // The first Shift step fixes the anchor on the row being left and selects it along
                // with the row reached.
                anchorBookmark_ = ds->GetBookmark();
                rangeAnchorSet_ = true;
                SelectedRows()->SetCurrentRowSelected(true);
                selectNew = true;
            }
        }
        // A record still being inserted gets a distance of 0, so the step does not carry the
        // cursor past a neighbouring row.
        ds->MoveBy(ds->State() == dsInsert ? 0 : distance);
        if (selectNew)
            SelectedRows()->SetCurrentRowSelected(true);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// --- keys ----------------------------------------------------------------------------------

void TkwmDBGrid::KeyDown(uint16_t& key, TShiftState shift) {
    const bool watch = multiSelect_ && OnChangeSelection;
    // Taken before OnKeyDown runs, so a selection change made by that handler is noticed at the
    // end as well.
    const int32_t before = watch ? SelectedRows()->Count() : 0;
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
    // A key of 0 means the key has been dealt with; the handler may set it, and consume() below
    // does the same to keep the key from the base grid.
    if (key == 0 || !DataLink()->Active())
        return;
    TDataSet* ds = DataLink()->DataSet();
    const TDBGridOptions o = TDBGrid::Options();
    const bool rowSelect = o.Contains(dgRowSelect);
    auto consume = [&] { key = 0; };
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_UP:
        case VK_DOWN:
            Invalidate();
            break;
        default:
            break;
    }
    if (shift.Contains(ssCtrl)) {
        switch (key) {
            case kKeyA:
                SelectAll();
                consume();
                break;
            case kKeyU:
                UnselectAll();
                consume();
                break;
            case kKeyR:
                InvertSelection();
                consume();
                break;
            case VK_PRIOR:
            case VK_NEXT:
            case VK_END:
            case VK_HOME:
            case VK_UP:
            case VK_DOWN:
                // The key is not consumed: the selection is dropped and the base grid still
                // carries out the movement.
                ClearSelection();
                break;
            case VK_LEFT:
                // Jumps to the first column after the fixed ones; without fixed columns the key is
                // left to the base grid.
                if (FixedCols() > 0) {
                    SetSelectedIndex(FixedCols());
                    consume();
                }
                break;
            case VK_DELETE:
                if (!exOptions_.Contains(eoDisableDelete) && !ReadOnly() && ds->CanModify())
                    DeleteRecords();
                // Consumed even when deletion is not allowed, so the base grid cannot act on the
                // key instead.
                consume();
                break;
            default:
                break;
        }
    } else {
        TColumn* column = SelectedIndex() >= 0 ? Columns()->Items(SelectedIndex()) : nullptr;
        const bool canModify = ds->CanModify() && !ReadOnly() && o.Contains(dgEditing);
        switch (key) {
            case VK_SPACE:
                // Space takes the same path as a mouse click, so CellClick applies its tests
                // before the Boolean is toggled.
                if (IsCheckBoxColumn(column)) {
                    CellClick(column);
                    consume();
                }
                break;
            case VK_HOME:
                if (FixedCols() >= 1 && FieldCount() > 1 && !rowSelect) {
                    SetSelectedIndex(FixedCols());
                    consume();
                }
                break;
            case VK_LEFT:
                // Keeps the cursor out of the fixed columns: with 2 of them, Left at index 2 is
                // swallowed, while at index 3 the base grid moves to 2.
                if (FixedCols() > 0 && !rowSelect && SelectedIndex() <= FixedCols())
                    consume();
                break;
            case VK_DOWN:
                if (ds->State() == dsInsert && !ds->Modified()) {
                    // The new blank row stays; a second one is never appended.
                    consume();
                    break;
                }
                RangeStep(1, true, shift);
                // Eof is set when the step tries to go beyond the last record, not when it lands
                // on it. Only then is a new record appended, or with eoDisableInsert any pending
                // one cancelled.
                if (ds->Eof()) {
                    if (exOptions_.Contains(eoDisableInsert))
                        ds->Cancel();
                    else if (ds->CanModify() && !ReadOnly())
                        ds->Append();
                }
                consume();
                break;
            case VK_INSERT:
                if (exOptions_.Contains(eoDisableInsert))
                    consume();
                break;
            default:
                break;
        }
        // Enter and Up get their special treatment only while browsing; in edit or insert state
        // they go on to the base grid.
        if (key != 0 && ds->State() == dsBrowse) {
            if (key == VK_RETURN && exOptions_.Contains(eoENTERlikeTAB)) {
                // Enter walks to the right through the columns. On the last one it appends a
                // record where that is allowed and returns to the first column after the fixed
                // ones.
                if (Col() < ColCount() - 1) {
                    SetSelectedIndex(SelectedIndex() + 1);
                } else {
                    if (!exOptions_.Contains(eoDisableInsert) && ds->CanModify() && !ReadOnly())
                        ds->Append();
                    SetSelectedIndex(FixedCols());
                }
                consume();
            } else if (key == VK_UP) {
                RangeStep(-1, true, shift);
                consume();
            }
        }
        if (key != 0) {
            // These keys abandon the selection before the base grid acts on them. Left, Right,
            // Home and End count only with row selection, or for Home and End with a single field;
            // Insert counts only when the data can be modified.
            const bool clears =
                ((key == VK_LEFT || key == VK_RIGHT) && rowSelect) ||
                ((key == VK_END || key == VK_HOME) && (FieldCount() == 1 || rowSelect)) ||
                key == VK_ESCAPE || key == VK_PRIOR || key == VK_NEXT ||
                (key == VK_INSERT && canModify);
            if (clears)
                ClearSelection();
            if (key == VK_TAB && !shift.Contains(ssAlt) && o.Contains(dgTabs)) {
                // Tab on the last column goes to the next record and is consumed, so the column
                // does not change. Shift+Tab at the left edge only clears the selection and leaves
                // the move to the base grid.
                if (!shift.Contains(ssShift) && Col() >= ColCount() - 1) {
                    ClearSelection();
                    ds->Next();
                    consume();
                } else if (shift.Contains(ssShift) && Col() <= TCustomGrid::FixedCols()) {
                    ClearSelection();
                }
            }
        }
    }
    if (key != 0) {
        // The base grid raises OnKeyDown itself; it has been raised above.
        TKeyEvent saved = std::move(OnKeyDown);
        // A handler that has been moved from is not necessarily empty, so it is emptied
        // explicitly; otherwise the base call could raise it a second time.
        OnKeyDown = nullptr;
        try {
            TDBGrid::KeyDown(key, shift);
        } catch (...) {
            // Restored on failure too, or the grid would lose its key handler for good.
            OnKeyDown = std::move(saved);
            throw;
        }
        OnKeyDown = std::move(saved);
    }
    // Catches changes that raise no event themselves, such as those made by ClearSelection and
    // RangeStep.
    if (watch && SelectedRows()->Count() != before)
        RaiseChangeSelection();
}

void TkwmDBGrid::DefaultHandler(TMessage& message) {
    // A key message that arrives here closes an open in-place editor, brings the focus back to the
    // grid and prepares the selected cell again. Key-up matters only while such an editor exists.
    // The message is passed to the base handler in every case.
    if (message.Msg == WM_KEYDOWN || (message.Msg == WM_KEYUP && InplaceEditor())) {
        if (InplaceEditor())
            HideEditor();
        AcquireFocus();
        if (SelectedIndex() >= 0)
            PrepareCellEditor(GetColumns()->GetColumn(SelectedIndex()));
    }
    TDBGrid::DefaultHandler(message);
}

// --- mouse -----------------------------------------------------------------------------------

void TkwmDBGrid::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    TDataSet* ds = DataLink()->DataSet();
    // A press is dropped when there is no dataset, when its controls are disabled, or when the
    // focus cannot be taken.
    if (!ds || ds->ControlsDisabled() || !AcquireFocus())
        return;
    const TGridCoord cell = MouseCoord(x, y);
    const bool titleRow = cell.Y >= 0 && cell.Y < TitleOffset();
    // The second press of a double click ends here, so it neither changes the selection nor
    // presses a title again; DblClick is raised for data rows only.
    if (button == mbLeft && shift.Contains(ssDouble)) {
        if (cell.Y >= TitleOffset())
            DblClick();
        return;
    }
    const bool active = DataLink()->Active();
    // Saved before the base press moves the cursor, so it marks the row that was current before
    // the click. MouseUp uses it as the far end of a Shift range.
    if (multiSelect_ && active && !ds->IsEmpty())
        pressBookmark_ = ds->GetBookmark();
    // A press on a column border belongs to the base grid's resizing and must not press a title or
    // change the selection.
    if (Sizing(x, y)) {
        TDBGrid::MouseDown(button, shift, x, y);
        return;
    }
    const TDBGridOptions o = TDBGrid::Options();
    const int32_t offset = IndicatorOffsetOf();
    if (exOptions_.Contains(eoTitleButtons) && active && titleRow && cell.X >= offset &&
        !ComponentState().Contains(csDesigning)) {
        // The base grid resizes with the left button, so a right press on a title is passed on as
        // a left one. The flag makes MouseUp translate the release in the same way.
        if (o.Contains(dgColumnResize) && button == mbRight) {
            rightButtonSizing_ = true;
            SetMouseCapture(true);
            button = mbLeft;
        } else if (button == mbLeft) {
            // The mouse is captured so that the release arrives even outside the grid. TitleClick
            // waits for that release, which is compared with pressedTitleCol_.
            SetMouseCapture(true);
            titlePressed_ = true;
            titleDrawnPressed_ = true;
            pressedTitleCol_ = cell.X;
            InvalidateRow(0);
            return;
        }
    }
    // The base grid's press raises OnMouseDown itself; it is raised below for
    // data rows only.
    TMouseEvent saved = std::move(OnMouseDown);
    OnMouseDown = nullptr;
    try {
        const int32_t fixedEnd = offset + FixedCols();
        // Only a press on a fixed data column or the indicator of an active grid needs the detour
        // below; the rest goes to the base grid as it came.
        if (cell.X >= fixedEnd || !active || cell.X < 0) {
            TDBGrid::MouseDown(button, shift, x, y);
        } else if (offset > 0) {
            // A fixed data column moves the record as the indicator does.
            const TRect ind = CellRect(0, std::max(cell.Y, 0));
            // Only x is replaced, by a point one pixel inside column 0; y stays, so the same row
            // is hit.
            TDBGrid::MouseDown(button, shift, ind.Left + 1, y);
        } else if (cell.Y >= TitleOffset()) {
            // Without an indicator there is nothing to redirect to, so the cursor moves by the row
            // difference: a click on row 5 with row 3 current moves it by 2.
            ds->MoveBy(cell.Y - Row());
        }
    } catch (...) {
        OnMouseDown = std::move(saved);
        throw;
    }
    OnMouseDown = std::move(saved);
    // The handler receives the real x, even when the base grid was given a point on the indicator.
    if (cell.Y >= TitleOffset() && OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
    if (titleRow && (ComponentState().Contains(csDesigning) || o.Contains(dgColumnResize)))
        return;
    // By now the base press has moved the cursor, so the current row is the clicked one. Ctrl
    // toggles it, and other presses reduce the selection to it unless eoKeepSelection is set. A
    // Shift press passes here too, and MouseUp then adds the range.
    if (button == mbLeft && multiSelect_ && active && !ds->IsEmpty()) {
        rangeAnchorSet_ = false;
        TBookmarkList* rows = SelectedRows();
        if (shift.Contains(ssCtrl)) {
            rows->SetCurrentRowSelected(!rows->CurrentRowSelected());
            RaiseChangeSelection();
        } else if (!exOptions_.Contains(eoKeepSelection)) {
            rows->Clear();
            rows->SetCurrentRowSelected(true);
            RaiseChangeSelection();
        }
    }
}

void TkwmDBGrid::ReleaseTitleButton() {
    // Without a pressed title or a right-button resize there is no capture to give up and nothing
    // to repaint.
    if (!titlePressed_ && !rightButtonSizing_)
        return;
    titlePressed_ = false;
    titleDrawnPressed_ = false;
    pressedTitleCol_ = -1;
    SetMouseCapture(false);
    InvalidateRow(0);
}

void TkwmDBGrid::FixedCellClick(TMouseButton button, TShiftState shift, TColumn* column) {
    // A plain left click reduces a selection of several rows to the clicked one; a single selected
    // row is left alone. With eoKeepSelection only the anchor is dropped.
    if (button == mbLeft && SelectedRows()->Count() > 1 && !shift.Contains(ssCtrl)) {
        if (multiSelect_ && !exOptions_.Contains(eoKeepSelection)) {
            SelectedRows()->Clear();
            SelectedRows()->SetCurrentRowSelected(true);
        }
        rangeAnchorSet_ = false;
    }
    // A click with a modifier key is meant for the selection, so it does not act as a cell click.
    if (button == mbLeft && !shift.Contains(ssShift) && !shift.Contains(ssAlt) &&
        !shift.Contains(ssCtrl) && !shift.Contains(ssDouble))
        CellClick(column);
}

void TkwmDBGrid::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    const TGridCoord cell = MouseCoord(x, y);
    const TDBGridOptions o = TDBGrid::Options();
    const int32_t offset = IndicatorOffsetOf();
    TDataSet* ds = DataLink()->DataSet();
    const bool active = DataLink()->Active();
    // The corner cell above the indicator switches between everything and nothing: a single
    // selected row is enough for it to deselect.
    if (button == mbLeft && cell.X == 0 && cell.Y == 0 && multiSelect_ && o.Contains(dgIndicator) &&
        o.Contains(dgTitles)) {
        if (SelectedRows()->Count() > 0)
            UnselectAll();
        else
            SelectAll();
        return;
    }
    if (multiSelect_ && !exOptions_.Contains(eoNoQuickSelectAll) && shift.Contains(ssShift) &&
        !pressBookmark_.empty() && active && ds->BookmarkValid(pressBookmark_)) {
        WithControlsDisabled(ds, [&] {
            const TBookmark current = ds->GetBookmark();
            // The walk goes from the row that was current before the press towards the clicked
            // one. From row 3 to row 7 the comparison is negative, step is 1, and rows 3, 4, 5, 6
            // and 7 are selected.
            const int32_t step = ds->CompareBookmarks(pressBookmark_, current) < 0 ? 1 : -1;
            ds->GotoBookmark(pressBookmark_);
            for (;;) {
                SelectedRows()->SetCurrentRowSelected(true);
                // Tested after selecting, so both ends belong to the range, and a range of one row
                // ends at once.
                if (ds->CompareBookmarks(ds->GetBookmark(), current) == 0)
                    break;
                ds->MoveBy(step);
                // Ends the loop at the edge of the dataset even if the target row is never met.
                if (ds->Eof() || ds->Bof())
                    break;
            }
            ds->GotoBookmark(current);
        });
        // Cleared so that another release without a new press does not select the range again.
        pressBookmark_.clear();
        RaiseChangeSelection();
    }
    if (titlePressed_) {
        // Copied first, because ReleaseTitleButton resets the column to -1.
        const int32_t pressedCol = pressedTitleCol_;
        ReleaseTitleButton();
        const TRect client = ClientRect();
        const bool inside =
            x >= client.Left && x < client.Right && y >= client.Top && y < client.Bottom;
        // Only a release over the title that was pressed counts as a click; dragging off it
        // cancels the press.
        if (inside && cell.Y == 0 && cell.X == pressedCol)
            if (TColumn* c = ColumnAt(cell.X))
                TitleClick(c);
        return;
    }
    // Turning the button back into the left one gives the base grid a release that matches its
    // press, and keeps a right-button resize from raising the right-click events below.
    if (rightButtonSizing_) {
        rightButtonSizing_ = false;
        SetMouseCapture(false);
        if (button == mbRight)
            button = mbLeft;
    }
    // As soon as one of the two handlers applies, the right release ends here, even over an area
    // for which no handler is called.
    if (button == mbRight && ((OnRightClickTitle && o.Contains(dgTitles)) || OnRightClick)) {
        if (cell.X >= offset && cell.Y >= 0) {
            if (cell.Y < TitleOffset()) {
                if (OnRightClickTitle)
                    OnRightClickTitle(this);
            } else if (OnRightClick) {
                OnRightClick(ColumnAt(cell.X));
            }
        }
        return;
    }
    const bool dataRow = cell.Y >= TitleOffset();
    if (exOptions_.Contains(eoCheckBoxSelect) && offset > 0 && cell.X == 0 && dataRow)
        ToggleCurrentRow();
    const int32_t dataCol = cell.X - offset;
    // Fixed data columns are handled by FixedCellClick, and the base grid does not see this
    // release.
    if (button == mbLeft && dataRow && cell.X >= offset && dataCol < FixedCols()) {
        FixedCellClick(button, shift, ColumnAt(cell.X));
        return;
    }
    // With eoCheckBoxSelect the indicator column serves for ticking rows, so OnIndicatorClick is
    // raised only without that option.
    if (o.Contains(dgIndicator) && cell.X == 0 && !exOptions_.Contains(eoCheckBoxSelect)) {
        if (OnIndicatorClick)
            OnIndicatorClick(this, button, cell.Y);
        return;
    }
    TDBGrid::MouseUp(button, shift, x, y);
}

bool TkwmDBGrid::CellTakesInput(TColumn* column) const {
    const TDBGridOptions o = TDBGrid::Options();
    TField* f = column ? column->Field() : nullptr;
    // The order matters: !f is also true when there is no column, so column->ReadOnly() is reached
    // only with a valid pointer.
    if (o.Contains(dgRowSelect) || ReadOnly() || DataLink()->ReadOnly() || !DataLink()->Active() ||
        !f || column->ReadOnly() || !f->CanModify() || f->DataType() == ftAutoInc)
        return false;
    // Binary and formatted memo fields cannot be entered in a cell, while a plain ftMemo passes
    // and is edited as text.
    switch (f->DataType()) {
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftFmtMemo:
        case ftTypedBinary:
            return false;
        default:
            return true;
    }
}

void TkwmDBGrid::CellClick(TColumn* column) {
    // The base click runs before any test, so it also takes place for cells that accept no input.
    TDBGrid::CellClick(column);
    if (!CellTakesInput(column))
        return;
    TField* f = column->Field();
    const TRect cellRect = CellRect(Col(), Row());
    if (IsCheckBoxColumn(column)) {
        DataLink()->Edit();
        try {
            // If the value cannot be read or written as a Boolean, the field is set to null
            // instead of letting the click fail.
            f->SetAsBoolean(!f->AsBoolean());
        } catch (const Exception&) {
            f->Clear();
        }
        InvalidateCell(Col(), Row());
        return;
    }
    if (ReadOnly() || !TDBGrid::Options().Contains(dgEditing) || column->ReadOnly() ||
        f->ReadOnly() || !exOptions_.Contains(eoAutoEditDropDown))
        return;
    // Every click shows the editor on the cell it landed on, preparing it
    // once: a refusal that the preparation announces is announced once.
    const uint32_t runsBefore = prepareRuns_;
    ShowEditor();
    // UpdateData commits typed memo text only while the link counts as modified, so it is marked
    // as soon as the memo editor opens.
    if (f->DataType() == ftMemo) {
        DataLink()->Edit();
        DataLink()->MarkModified();
    }
    auto* k = dynamic_cast<TkwmDBColumn*>(column);
    // A changed counter means ShowEditor has already led to a preparation, whose answer is reused.
    // Otherwise, for instance when the editor was already prepared, it is done now, and only for a
    // TkwmDBColumn.
    const bool prepared = prepareRuns_ != runsBefore ? lastPrepared_ : k && PrepareCellEditor(k);
    if (k && prepared && CellEditor())
        CellEditor()->ShowPicker(cellRect.Left, cellRect.Top);
}

void TkwmDBGrid::DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept) {
    TDBGrid::DragOver(source, x, y, state, accept);
    TDataSet* ds = DataLink()->DataSet();
    // The base call decides accept; a refused drag does not scroll the grid.
    if (!accept || !ds || !DataLink()->Active())
        return;
    const int32_t rowHeight = DefaultRowHeight();
    // When all records fit there is nothing to scroll: 10 records of 20 pixels need 200, so a
    // height of 300 returns here.
    if (Height() >= ds->RecordCount() * rowHeight)
        return;
    // The top and bottom half rows are the scrolling zones. With 20-pixel rows and a height of
    // 300, y below 10 scrolls one line up and y above 290 one line down.
    if (y < rowHeight / 2)
        Perform(WM_VSCROLL, SB_LINEUP, 0);
    else if (y > Height() - rowHeight / 2)
        Perform(WM_VSCROLL, SB_LINEDOWN, 0);
}

// --- the mouse position ------------------------------------------------------------------------

int32_t TkwmDBGrid::GetMouseDataCol() const {
    const TPoint p = ScreenToClient(GetCursorPos());
    // Counted from the first data column, so the result is negative over the indicator.
    return MouseCoord(p.X, p.Y).X - IndicatorOffsetOf();
}

int32_t TkwmDBGrid::GetMouseDataRow() const {
    const TPoint p = ScreenToClient(GetCursorPos());
    // Counted from the first data row, so the result is negative over the titles.
    return MouseCoord(p.X, p.Y).Y - TitleOffset();
}

int32_t TkwmDBGrid::GetMouseRecNo() {
    if (!DataLink()->Active())
        return -1;
    const int32_t row = GetMouseDataRow();
    // row indexes the records the link has buffered for display, not the whole dataset, so it has
    // to lie within the link's count.
    if (row < 0 || row >= DataLink()->RecordCount())
        return -1;
    const int32_t old = DataLink()->ActiveRecord();
    // The link is pointed at the hovered row just long enough to read its number. Both ways out
    // restore the old row, since otherwise the grid would go on working with the wrong record.
    DataLink()->SetActiveRecord(row);
    int32_t recNo = -1;
    try {
        recNo = DataLink()->DataSet()->RecNo();
    } catch (...) {
        DataLink()->SetActiveRecord(old);
        throw;
    }
    DataLink()->SetActiveRecord(old);
    return recNo;
}

// --- hints ---------------------------------------------------------------------------------------

bool TkwmDBGrid::ComputeHint(THintInfo& info) {
    // The grid's own hint is set first, so each early return leaves a defined text behind.
    info.HintStr = Hint();
    if (!DataLink()->Active())
        return false;
    TDataSet* ds = DataLink()->DataSet();
    const TGridCoord cell = MouseCoord(info.CursorPos.X, info.CursorPos.Y);
    const int32_t offset = IndicatorOffsetOf();
    if (cell.X < offset)
        return false;
    TColumn* column = ColumnAt(cell.X);
    if (!column)
        return false;
    auto* kcol = dynamic_cast<TkwmDBColumn*>(column);
    const bool titles = TitleOffset() > 0;
    const bool belowLast = cell.Y < 0;
    if (belowLast && !titles) {
        // Without titles, the caption shows under the last row.
        const std::string caption = column->Title()->Caption();
        info.HintStr = caption;
        info.CursorRect = CellRect(cell.X, std::max(0, RowCount() - 1));
        // The canvas may still hold another font, so the right one is assigned before the text is
        // measured.
        Canvas()->Font()->Assign(*Font());
        return Canvas()->TextWidth(caption) >= column->Width();
    }
    TRect rect = CellRect(cell.X, belowLast ? 0 : cell.Y);
    info.CursorRect = rect;
    // Over a title, or below the last row when titles exist, the hint shows the active filter,
    // which OnTitleHint may replace.
    if ((cell.Y >= 0 && cell.Y < TitleOffset()) || belowLast) {
        std::string text = kFilterHint + ds->Filter();
        bool force = true;
        if (OnTitleHint)
            OnTitleHint(this, column, text, info, force);
        info.HintStr = text;
        return true;
    }
    // An image column has no text worth repeating, so only a handler could supply a hint for it.
    if (kcol && kcol->UseImages() && !OnCellHint)
        return false;
    info.HintPos = ClientToScreen(TPoint{rect.Left, rect.Top});
    // The area grows by one pixel on each side, so rect.Width() in the final test is 2 more than
    // the cell's width.
    rect = Rect(rect.Left - 1, rect.Top - 1, rect.Right + 1, rect.Bottom + 1);
    info.CursorRect = rect;
    const int32_t dataRow = cell.Y - TitleOffset();
    if (dataRow >= DataLink()->RecordCount())
        return false;
    std::string text;
    bool force = kcol && kcol->ForceHint();
    TField* field = nullptr;
    const int32_t old = DataLink()->ActiveRecord();
    DataLink()->SetActiveRecord(dataRow);
    try {
        // hintField_ lets another field of the same record supply the text. If no such field is
        // found, the text stays empty unless the handler fills it.
        field = hintField_.empty() ? column->Field() : ds->FindField(hintField_);
        if (field)
            text = field->IsBlob() ? field->AsString() : field->DisplayText();
        if (OnCellHint)
            OnCellHint(this, column, text, info, force);
    } catch (...) {
        DataLink()->SetActiveRecord(old);
        throw;
    }
    // Restored before the measuring below, just as on the exception path, so the link is back on
    // its own row.
    DataLink()->SetActiveRecord(old);
    info.HintStr = text;
    // Without a field of its own the column offers nothing to compare, and a forced hint is wanted
    // even when the text fits.
    if (!column->Field() || force)
        return true;
    const TFieldType type = column->Field()->DataType();
    if (type == ftBoolean)
        return false;
    Canvas()->Font()->Assign(*column->Font());
    const bool stringLike =
        type == ftString || type == ftFixedChar || type == ftMemo || type == ftFmtMemo;
    // Text types are measured with five extra wide letters, so the hint already appears when the
    // text comes close to the edge.
    const int32_t width = Canvas()->TextWidth(stringLike ? text + "XXXXX" : text);
    const int32_t colWidth = column->Width();
    // In a fully visible column 100 wide, rect is 102 wide. A width of 90 fits; a width of 100
    // fails the first test but passes the second if left-aligned, so only another alignment brings
    // up the hint. A partly scrolled column relies on the second test alone.
    const bool fits = (rect.Width() >= colWidth && width < colWidth) ||
                      (width < rect.Width() && column->Alignment() == taLeftJustify);
    return !fits;
}

void TkwmDBGrid::CMHintShow(TMessage& m) {
    // Without the cell-hint option and without a hint field, the base grid handles the message
    // unchanged.
    if (!exOptions_.Contains(eoCellHint) && hintField_.empty()) {
        TDBGrid::CMHintShow(m);
        return;
    }
    auto* info = reinterpret_cast<THintInfo*>(m.LParam);
    bool show = false;
    if (info) {
        try {
            show = ComputeHint(*info);
        } catch (const std::exception&) {
            // Any failure while computing the hint means no hint.
            show = false;
        }
    }
    // In this message a result of 0 lets the hint appear and any other value suppresses it.
    m.Result = show ? 0 : 1;
}
