// The grid: geometry, painting, current cell and selection, scrolling and
// the in-place editor. Input (keys and mouse) is in grids_input.cpp.

#include "platform/ui/grids.h"

#include <QApplication>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "platform/rtl/properties.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/winapi.h"

// Lays out, paints and scrolls a grid of cells and edits the current cell through a child edit
// control. Pixel positions are worked out afresh on request from the stored sizes, the fixed
// counts and the first scrolled column and row. Setting the current cell goes through MoveColRow,
// which asks SelectCell, stores the editor's text, scrolls the cell into view and refills the
// editor. Scroll bar actions become window messages that end in MoveTopLeft. Cell content passes
// through DrawCell, GetEditText and SetEditText: TDrawGrid forwards these to event handlers, and
// TStringGrid adds its own text store.
VOD_IMPLEMENT_CLASS(TInplaceEdit)
VOD_IMPLEMENT_CLASS(
    TCustomGrid, Publish::Integer("ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount),
    Publish::Integer("RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount),
    Publish::Integer("FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows),
    Publish::Integer("DefaultColWidth", &TCustomGrid::DefaultColWidth,
                     &TCustomGrid::SetDefaultColWidth),
    Publish::Integer("GridLineWidth", &TCustomGrid::GridLineWidth, &TCustomGrid::SetGridLineWidth),
    Publish::Boolean("DefaultDrawing", &TCustomGrid::DefaultDrawing,
                     &TCustomGrid::SetDefaultDrawing))
VOD_IMPLEMENT_CLASS(TDrawGrid)
VOD_IMPLEMENT_CLASS(TStringGrid)

namespace {
constexpr TColor kLineColor = clSilver;
}

// --- TInplaceEdit ---------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TComponent* owner) : TCustomMaskEdit(owner) {
    // The editor has to blend into the cell it covers, so it has no border or 3D frame. It is no
    // tab stop of its own, because the grid decides when it gets the focus, and it stays hidden
    // until Move places it.
    SetParentCtl3D(false);
    SetCtl3D(false);
    SetTabStop(false);
    SetBorderStyle(bsNone);
    SetVisible(false);
}

// Places the editor over a cell rectangle and shows it. The bounds are set before the control
// becomes visible, so it does not appear for a moment at its previous cell.
void TInplaceEdit::Move(const TRect& loc) {
    SetBounds(loc.Left, loc.Top, loc.Width(), loc.Height());
    BoundsChanged();
    SetVisible(true);
}

void TInplaceEdit::CMVisibleChanged(TMessage& m) {
    // An editor that is hidden while it has the focus hands the focus to the grid, so that the
    // keyboard goes on working there. This happens, for example, when the current cell is scrolled
    // out of view and UpdateEdit hides the editor.
    if (!Visible() && grid_ && Focused() && grid_->Visible() && grid_->Enabled())
        grid_->SetFocus();
    TCustomMaskEdit::CMVisibleChanged(m);
}

void TInplaceEdit::UpdateLoc(const TRect& loc) {
    Move(loc);
}

// Loads mask, length limit and text of the grid's current cell. While loading_ is set, Change does
// not report the text back, so filling the editor is not mistaken for typing and written to the
// cell again.
void TInplaceEdit::UpdateContents() {
    // Reading the cell's text may make the dataset announce a data event
    // that asks for a reload again: the reload under way answers it.
    if (!grid_ || loading_)
        return;
    loading_ = true;
    try {
        SetEditMask(grid_->GetEditMask(grid_->Col(), grid_->Row()));
        SetMaxLength(grid_->GetEditLimit());
        // An unchanged text keeps the caret and the selection.
        const std::string text = grid_->GetEditText(grid_->Col(), grid_->Row());
        if (text != Text())
            SetText(text);
    } catch (...) {
        // The flag has to be cleared on a failure too; otherwise later reloads would return at
        // once and typed text would no longer reach the grid.
        loading_ = false;
        throw;
    }
    loading_ = false;
    // The loaded text is the cell's own, so the editor starts out as unmodified.
    SetModified(false);
}

// Drops the selection by putting the caret behind the last character. SetEditorMode uses this
// after ShowEditor, whose UpdateEdit selects the whole text of a newly entered cell.
void TInplaceEdit::Deselect() {
    SetSelStart(static_cast<int32_t>(Text().size()));
}

// Splits the keys between the grid and the edit control. A key that goes to the grid is zeroed
// afterwards, and the check at the end then keeps the inherited handler from acting on it a second
// time.
void TInplaceEdit::KeyDown(uint16_t& key, TShiftState shift) {
    auto toGrid = [&] {
        if (grid_)
            grid_->EditorKeyDown(key, shift);
        key = 0;
    };
    const auto len = static_cast<int32_t>(Text().size());
    const bool movesCells = grid_ && grid_->OptionsValue().Contains(goAlwaysShowEditor);
    // The caret, or a selection of the whole text, stands at that side.
    const int32_t selEnd = SelStart() + SelLength();
    // Take the text "abcd". A caret at 0 is at the left side and a caret at 4 at the right side; a
    // selection from 0 to 4 counts as both. A selection from 0 to 2 or from 2 to 4 counts as
    // neither, so the arrow key first collapses it inside the editor. In an empty text both are
    // true.
    const bool leftSide = SelStart() == 0 && (SelLength() == 0 || selEnd == len);
    const bool rightSide = (SelStart() == 0 || SelLength() == 0) && selEnd == len;
    switch (key) {
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_ESCAPE:
            toGrid();
            break;
        // Insert with a modifier key stays with the edit control; the grid gets the plain key.
        case VK_INSERT:
            if (shift.Empty())
                toGrid();
            break;
        // At the edge of the text Left and Right go on to the neighbouring
        // cell. Home and End are caret keys: only a grid that keeps its
        // editor showing moves to the first or last cell with them (End
        // pressed to reach the end of the text must not leave the cell).
        case VK_LEFT:
            if (leftSide && shift.Empty())
                toGrid();
            break;
        case VK_RIGHT:
            if (rightSide && shift.Empty())
                toGrid();
            break;
        case VK_HOME:
            if (movesCells && leftSide && shift.Empty())
                toGrid();
            break;
        case VK_END:
            if (movesCells && rightSide && shift.Empty())
                toGrid();
            break;
        case VK_TAB:
            if (!shift.Contains(ssAlt))
                toGrid();
            break;
        // Plain Delete removes text inside the editor; with Ctrl held it is a command for the
        // grid.
        case VK_DELETE:
            if (shift.Contains(ssCtrl))
                toGrid();
            break;
        default:
            break;
    }
    if (key != 0)
        TCustomMaskEdit::KeyDown(key, shift);
}

// Filters a typed character in steps: the grid sees it first and may change it, then
// CanEditAcceptKey judges it, then CanEditModify must agree before the text may change. Whatever
// is still non-zero at the end reaches the edit control.
void TInplaceEdit::KeyPress(char& key) {
    if (grid_)
        grid_->EditorKeyPress(key);
    // Read after EditorKeyPress, so that it reflects a key the grid has replaced. The unsigned
    // form matters where char is signed: a byte such as 0xE4 would otherwise be negative and fail
    // the test for 32 and above.
    const auto u = static_cast<unsigned char>(key);
    if (u >= 32 && grid_ && !grid_->CanEditAcceptKey(key))
        key = 0;
    switch (key) {
        case '\t':
        case 27:
            key = 0;
            break;
        // Enter selects the whole text instead of inserting a line break, so the next typed
        // character replaces the content.
        case '\r':
            SetSelStart(0);
            SetSelLength(static_cast<int32_t>(Text().size()));
            key = 0;
            break;
        default:
            // u keeps its old value when CanEditAcceptKey has refused the character, hence the
            // separate test for a zero key. CanEditModify is therefore asked just for keys that
            // are still going to change the text.
            if (key != 0 && (key == 8 || key == 0x16 || key == 0x18 || u >= 32) && grid_ &&
                !grid_->CanEditModify())
                key = 0;
            break;
    }
    if (key != 0)
        TCustomMaskEdit::KeyPress(key);
}

// Passes each change of the text on to the grid at once, so the cell is already up to date before
// the editor is left. Changes made by UpdateContents are held back through loading_.
void TInplaceEdit::Change() {
    TCustomMaskEdit::Change();
    if (grid_ && !loading_)
        grid_->EditorTextChanged(Text());
}

void TInplaceEdit::DblClick() {
    if (grid_)
        grid_->DblClick();
}

void TInplaceEdit::WMGetDlgCode(TMessage& m) {
    // Claims arrows, characters and Tab for the editor. Without this, dialog navigation would take
    // them before KeyDown can decide between the caret and the grid.
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
}

// --- TCustomGrid: construction and settings ----------------------------------------------

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
    // The two size arrays have one entry per column and row. ChangeSize keeps it that way, and
    // SetColWidths and SetRowHeights rely on it when they check an index against the count and
    // then use it on the array.
    colWidths_.assign(colCount_, defaultColWidth_);
    rowHeights_.assign(rowCount_, defaultRowHeight_);
    SetBounds(0, 0, 320, 120);
    SetColor(clWindow);
    SetParentColor(false);
    SetTabStop(true);
    // csOpaque fits Paint, which fills the whole client area itself before it draws anything else.
    SetControlStyle(TControlStyle{csCaptureMouse, csOpaque, csDoubleClicks, csClickEvents});
}

TCustomGrid::~TCustomGrid() {
    // The editor is a child and goes with the grid.
    inplaceEdit_ = nullptr;
}

// The one place where the counts change. It resizes the size arrays, pulls fixed counts, current
// cell, anchor and scroll position back to the new limits, and then tells descendants through
// SizeChanged. Scroll bars and editor come last because they are computed from these values.
void TCustomGrid::ChangeSize(int32_t newColCount, int32_t newRowCount) {
    const int32_t oldCols = colCount_, oldRows = rowCount_;
    if (newColCount == oldCols && newRowCount == oldRows)
        return;
    colCount_ = newColCount;
    rowCount_ = newRowCount;
    // Added columns get the default width; columns that remain keep their own.
    colWidths_.resize(colCount_, defaultColWidth_);
    rowHeights_.resize(rowCount_, defaultRowHeight_);
    if (fixedCols_ > colCount_)
        fixedCols_ = colCount_;
    if (fixedRows_ > rowCount_)
        fixedRows_ = rowCount_;
    // Keep the current cell and the scrolled part inside the grid.
    auto clampIndex = [](int32_t v, int32_t lo, int32_t hi) {
        // The upper limit passed in is at least the lower one, even when fixed cells take up the
        // whole axis. Example: a grid with 1 fixed column shrinks from 5 to 3 columns while column
        // 4 is current; min(4, 2) gives 2, and max(1, 2) leaves 2.
        return std::max(lo, std::min(v, hi));
    };
    col_ = clampIndex(col_, fixedCols_, std::max(fixedCols_, colCount_ - 1));
    row_ = clampIndex(row_, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
    anchorCol_ = clampIndex(anchorCol_, fixedCols_, std::max(fixedCols_, colCount_ - 1));
    anchorRow_ = clampIndex(anchorRow_, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
    leftCol_ = clampIndex(leftCol_, fixedCols_, std::max(fixedCols_, colCount_ - 1));
    topRow_ = clampIndex(topRow_, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
    // Called after the new counts are in place, so an override reads the new size from ColCount
    // and RowCount and receives the old one as arguments.
    SizeChanged(oldCols, oldRows);
    UpdateScrollBars();
    Invalidate();
    if (editorMode_)
        UpdateEdit();
}

// Zero and negative counts become 1. If the fixed columns would then fill the grid, their number
// is cut so that one scrollable column is left.
void TCustomGrid::SetColCount(int32_t value) {
    ChangeSize(std::max(1, value), rowCount_);
    if (fixedCols_ >= colCount_)
        SetFixedColsInternal(colCount_ - 1);
}

void TCustomGrid::SetRowCount(int32_t value) {
    ChangeSize(colCount_, std::max(1, value));
    if (fixedRows_ >= rowCount_)
        SetFixedRows(rowCount_ - 1);
}

void TCustomGrid::SetFixedColsValue(int32_t value) {
    if (value < 0)
        throw EInvalidGridOperation("Grid index out of range");
    // While the component is being loaded, the fixed count may be read before the column count it
    // belongs to, so the upper limit is not enforced then.
    if (value >= colCount_ && !ComponentState().Contains(csLoading))
        throw EInvalidGridOperation("Fixed column count must be less than column count");
    SetFixedColsInternal(value);
}

// Applies the count without the range errors of SetFixedColsValue, which lets SetColCount use it
// to correct a value. A current cell or anchor that now lies among the fixed columns moves out to
// the first scrollable one.
void TCustomGrid::SetFixedColsInternal(int32_t value) {
    fixedCols_ = std::max(0, value);
    if (col_ < fixedCols_)
        col_ = std::min(fixedCols_, colCount_ - 1);
    if (anchorCol_ < fixedCols_)
        anchorCol_ = col_;
    // A new fixed count starts the scrollable part again at its first
    // column, so lowering it never leaves columns scrolled out of view.
    leftCol_ = std::max(0, std::min(fixedCols_, colCount_ - 1));
    UpdateScrollBars();
    Invalidate();
}

// Checks and applies in one step, with the same rules as for columns: the scrollable part starts
// again at its first row, and the current row leaves the fixed area.
void TCustomGrid::SetFixedRows(int32_t value) {
    if (value < 0)
        throw EInvalidGridOperation("Grid index out of range");
    if (value >= rowCount_ && !ComponentState().Contains(csLoading))
        throw EInvalidGridOperation("Fixed row count must be less than row count");
    fixedRows_ = value;
    if (row_ < fixedRows_)
        row_ = std::min(fixedRows_, rowCount_ - 1);
    if (anchorRow_ < fixedRows_)
        anchorRow_ = row_;
    topRow_ = std::max(0, std::min(fixedRows_, rowCount_ - 1));
    UpdateScrollBars();
    Invalidate();
}

// Overwrites the width of each existing column, including those set one by one with SetColWidths.
// Columns added later get the new default too.
void TCustomGrid::SetDefaultColWidth(int32_t value) {
    defaultColWidth_ = value;
    std::fill(colWidths_.begin(), colWidths_.end(), value);
    ColWidthsChanged();
    Invalidate();
}

void TCustomGrid::SetDefaultRowHeightValue(int32_t value) {
    defaultRowHeight_ = value;
    std::fill(rowHeights_.begin(), rowHeights_.end(), value);
    RowHeightsChanged();
    Invalidate();
}

// An index outside the array yields the default width rather than an error, so geometry code may
// ask at any time. The setter is strict and throws.
int32_t TCustomGrid::ColWidths(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(colWidths_.size()))
        return defaultColWidth_;
    return colWidths_[index];
}

void TCustomGrid::SetColWidths(int32_t index, int32_t value) {
    if (index < 0 || index >= colCount_)
        throw EInvalidGridOperation("Grid index out of range");
    // An unchanged width returns early and so avoids recomputing the scroll bars and moving the
    // editor.
    if (colWidths_[index] == value)
        return;
    colWidths_[index] = value;
    ColWidthsChanged();
}

int32_t TCustomGrid::RowHeights(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(rowHeights_.size()))
        return defaultRowHeight_;
    return rowHeights_[index];
}

void TCustomGrid::SetRowHeights(int32_t index, int32_t value) {
    if (index < 0 || index >= rowCount_)
        throw EInvalidGridOperation("Grid index out of range");
    if (rowHeights_[index] == value)
        return;
    rowHeights_[index] = value;
    RowHeightsChanged();
}

void TCustomGrid::SetGridLineWidth(int32_t value) {
    gridLineWidth_ = std::max(0, value);
    // Line widths take part in each cell position, so a change has the same consequences as a
    // changed column width: new scroll ranges and a new place for the editor.
    ColWidthsChanged();
    Invalidate();
}

void TCustomGrid::SetOptionsValue(TGridOptions value) {
    if (value == options_)
        return;
    // Row selection and a permanently shown editor exclude each other, and row selection wins.
    // CanEditShow refuses an editor under goRowSelect as well.
    if (value.Contains(goRowSelect))
        value.Exclude(goAlwaysShowEditor);
    options_ = value;
    // options_ already holds the new set here. HideEditor still writes the editor's text to its
    // cell, so switching editing off does not discard what was typed.
    if (!options_.Contains(goEditing))
        HideEditor();
    if (options_.Contains(goRowSelect))
        anchorCol_ = col_;
    else if (options_.Contains(goAlwaysShowEditor) && IsActiveControl())
        ShowEditor();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedColor(TColor value) {
    fixedColor_ = value;
    Invalidate();
}

void TCustomGrid::SetDefaultDrawing(bool value) {
    defaultDrawing_ = value;
    Invalidate();
}

void TCustomGrid::SetBorderStyle(TBorderStyle value) {
    borderStyle_ = value;
    Invalidate();
}

void TCustomGrid::SetCtl3D(bool value) {
    ctl3D_ = value;
    Invalidate();
}

void TCustomGrid::SetScrollBarsValue(TScrollStyle value) {
    if (value == scrollBars_)
        return;
    scrollBars_ = value;
    UpdateScrollBars();
}

// Common follow-up to any change of widths. The scroll ranges come first, since a bar that appears
// or disappears changes the client area in which UpdateEdit then looks for the cell.
void TCustomGrid::ColWidthsChanged() {
    UpdateScrollBars();
    Invalidate();
    if (editorMode_)
        UpdateEdit();
}

void TCustomGrid::RowHeightsChanged() {
    UpdateScrollBars();
    Invalidate();
    if (editorMode_)
        UpdateEdit();
}

// --- geometry ------------------------------------------------------------------------------

int32_t TCustomGrid::LineWidthAfterCol(int32_t c) const {
    const TGridOption o = c < fixedCols_ ? goFixedVertLine : goVertLine;
    return options_.Contains(o) ? gridLineWidth_ : 0;
}

int32_t TCustomGrid::LineWidthAfterRow(int32_t r) const {
    const TGridOption o = r < fixedRows_ ? goFixedHorzLine : goHorzLine;
    return options_.Contains(o) ? gridLineWidth_ : 0;
}

// Measures the horizontal axis: the fixed columns first, then the scrollable ones from leftCol_
// until the client width is used up. VertInfo does the same for rows.
TCustomGrid::AxisInfo TCustomGrid::HorzInfo() const {
    AxisInfo a;
    a.count = colCount_;
    a.fixed = fixedCols_;
    a.first = leftCol_;
    a.extent = ClientWidth();
    int32_t x = 0;
    for (int32_t c = 0; c < fixedCols_; ++c)
        x += ColWidths(c) + LineWidthAfterCol(c);
    a.fixedBoundary = x;
    // Starting one before the first column makes VisibleColCount come out as 0 when not even the
    // first scrollable column fits.
    a.lastFull = leftCol_ - 1;
    a.fullVisBoundary = x;
    for (int32_t c = leftCol_; c < colCount_ && x < a.extent; ++c) {
        x += ColWidths(c) + LineWidthAfterCol(c);
        if (x - LineWidthAfterCol(c) <= a.extent) {
            a.lastFull = c;
            a.fullVisBoundary = x;
        }
    }
    a.gridBoundary = std::min(x, a.extent);
    return a;
}

TCustomGrid::AxisInfo TCustomGrid::VertInfo() const {
    AxisInfo a;
    a.count = rowCount_;
    a.fixed = fixedRows_;
    a.first = topRow_;
    a.extent = ClientHeight();
    int32_t y = 0;
    for (int32_t r = 0; r < fixedRows_; ++r)
        y += RowHeights(r) + LineWidthAfterRow(r);
    a.fixedBoundary = y;
    a.lastFull = topRow_ - 1;
    a.fullVisBoundary = y;
    for (int32_t r = topRow_; r < rowCount_ && y < a.extent; ++r) {
        y += RowHeights(r) + LineWidthAfterRow(r);
        if (y - LineWidthAfterRow(r) <= a.extent) {
            a.lastFull = r;
            a.fullVisBoundary = y;
        }
    }
    a.gridBoundary = std::min(y, a.extent);
    return a;
}

// Width of the whole grid including columns that are scrolled away. UpdateScrollBars compares it
// with the client width.
int32_t TCustomGrid::GridWidth() const {
    int32_t w = 0;
    for (int32_t c = 0; c < colCount_; ++c)
        w += ColWidths(c) + LineWidthAfterCol(c);
    return w;
}

int32_t TCustomGrid::GridHeight() const {
    int32_t h = 0;
    for (int32_t r = 0; r < rowCount_; ++r)
        h += RowHeights(r) + LineWidthAfterRow(r);
    return h;
}

namespace {
// The first index from which every later one fits in room, at least fixed.
template <class W, class L>
int32_t FirstOfLastFit(int32_t count, int32_t fixed, int32_t room, W width, L line) {
    int32_t first = count;
    int32_t used = 0;
    while (first > fixed) {
        const int32_t next = used + width(first - 1) + (first < count ? line(first - 1) : 0);
        // The last cell is accepted even if it is larger than the room; otherwise the end of the
        // grid could not be scrolled to.
        if (next > room && first < count)
            break;
        used = next;
        --first;
    }
    return std::max(fixed, std::min(first, count - 1));
}
}  // namespace

// The furthest column the scroll bar can bring to the left edge, so that scrolling by bar ends
// with the last columns filling the view. SetLeftCol is not bound by this and accepts anything up
// to the last column.
int32_t TCustomGrid::MaxLeftCol() const {
    return FirstOfLastFit(
        colCount_, fixedCols_, ClientWidth() - HorzInfo().fixedBoundary,
        [this](int32_t c) { return ColWidths(c); },
        [this](int32_t c) { return LineWidthAfterCol(c); });
}

int32_t TCustomGrid::MaxTopRow() const {
    return FirstOfLastFit(
        rowCount_, fixedRows_, ClientHeight() - VertInfo().fixedBoundary,
        [this](int32_t r) { return RowHeights(r); },
        [this](int32_t r) { return LineWidthAfterRow(r); });
}

// Counts fully visible scrollable columns; a column cut off at the edge is left out.
// UpdateScrollPos and WMHScroll raise the result to at least 1 when they use it as a page.
int32_t TCustomGrid::VisibleColCount() const {
    const AxisInfo a = HorzInfo();
    return std::max(0, a.lastFull - leftCol_ + 1);
}

int32_t TCustomGrid::VisibleRowCount() const {
    const AxisInfo a = VertInfo();
    return std::max(0, a.lastFull - topRow_ + 1);
}

namespace {
// Start of cell index along an axis, -1 when it is scrolled out of view.
template <class W, class L>
int32_t CellStart(int32_t index, int32_t fixed, int32_t first, W width, L line) {
    int32_t pos = 0;
    if (index < fixed) {
        for (int32_t i = 0; i < index; ++i)
            pos += width(i) + line(i);
        return pos;
    }
    // Scrollable cells before the first shown one have no position. The rest start after the fixed
    // block, and the cells scrolled away between the two are skipped in the sum.
    if (index < first)
        return -1;
    for (int32_t i = 0; i < fixed; ++i)
        pos += width(i) + line(i);
    for (int32_t i = first; i < index; ++i)
        pos += width(i) + line(i);
    return pos;
}
}  // namespace

// Returns the cell without the grid lines after it. The result is empty for an index outside the
// grid and for a cell that is scrolled away or starts beyond the client area. A cell that is
// partly cut off keeps its full size, so the rectangle may extend past the client edge.
TRect TCustomGrid::CellRect(int32_t ACol, int32_t ARow) const {
    if (ACol < 0 || ACol >= colCount_ || ARow < 0 || ARow >= rowCount_)
        return {};
    const int32_t x = CellStart(
        ACol, fixedCols_, leftCol_, [this](int32_t i) { return ColWidths(i); },
        [this](int32_t i) { return LineWidthAfterCol(i); });
    const int32_t y = CellStart(
        ARow, fixedRows_, topRow_, [this](int32_t i) { return RowHeights(i); },
        [this](int32_t i) { return LineWidthAfterRow(i); });
    if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight())
        return {};
    return {x, y, x + ColWidths(ACol), y + RowHeights(ARow)};
}

// Inverse of CellRect: walks the fixed cells, then the scrollable ones, until the running end
// passes the point.
TGridCoord TCustomGrid::MouseCoord(int32_t X, int32_t Y) const {
    auto find = [](int32_t p, int32_t count, int32_t fixed, int32_t first, int32_t extent,
                   auto width, auto line) -> int32_t {
        if (p < 0 || p >= extent)
            return -1;
        int32_t pos = 0;
        for (int32_t i = 0; i < fixed; ++i) {
            // The line after a cell belongs to that cell. With widths of 64 and lines of 1, x = 64
            // still hits column 0 and x = 65 is the first pixel of column 1.
            pos += width(i) + line(i);
            if (p < pos)
                return i;
        }
        for (int32_t i = first; i < count; ++i) {
            pos += width(i) + line(i);
            if (p < pos)
                return i;
        }
        return -1;
    };
    TGridCoord c;
    c.X = find(
        X, colCount_, fixedCols_, leftCol_, ClientWidth(),
        [this](int32_t i) { return ColWidths(i); },
        [this](int32_t i) { return LineWidthAfterCol(i); });
    c.Y = find(
        Y, rowCount_, fixedRows_, topRow_, ClientHeight(),
        [this](int32_t i) { return RowHeights(i); },
        [this](int32_t i) { return LineWidthAfterRow(i); });
    // A point must hit both a column and a row. If either is missing, both come back as -1, so
    // callers need to test just one of them.
    if (c.X < 0 || c.Y < 0)
        return {-1, -1};
    return c;
}

void TCustomGrid::MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const {
    const TGridCoord c = MouseCoord(X, Y);
    ACol = c.X;
    ARow = c.Y;
}

// --- current cell, selection, scrolling -----------------------------------------------

TGridRect TCustomGrid::Selection() const {
    TGridRect r{std::min(col_, anchorCol_), std::min(row_, anchorRow_), std::max(col_, anchorCol_),
                std::max(row_, anchorRow_)};
    if (options_.Contains(goRowSelect)) {
        r.Left = fixedCols_;
        r.Right = colCount_ - 1;
    }
    return r;
}

// The top left corner becomes the anchor and the bottom right corner the current cell. Without
// goRangeSelect, MoveColRow pulls the anchor to the current cell, which leaves a single cell
// selected.
void TCustomGrid::SetSelection(const TGridRect& value) {
    anchorCol_ = value.Left;
    anchorRow_ = value.Top;
    MoveColRow(value.Right, value.Bottom, false, true);
}

bool TCustomGrid::IsSelectedCell(int32_t ACol, int32_t ARow) const {
    const TGridRect s = Selection();
    return ACol >= s.Left && ACol <= s.Right && ARow >= s.Top && ARow <= s.Bottom;
}

void TCustomGrid::SetCol(int32_t value) {
    if (value != col_)
        FocusCell(value, row_, true);
}

void TCustomGrid::SetRow(int32_t value) {
    if (value != row_)
        FocusCell(col_, value, true);
}

void TCustomGrid::FocusCell(int32_t ACol, int32_t ARow, bool moveAnchor) {
    MoveColRow(ACol, ARow, moveAnchor, true);
    if (!options_.Contains(goAlwaysShowEditor) || !IsActiveControl())
        return;
}

// Moves the current cell. An index outside the grid throws, while a refusal by SelectCell returns
// quietly and leaves the current cell where it was. With moveAnchor false and goRangeSelect set,
// the anchor stays and the selection grows or shrinks.
void TCustomGrid::MoveColRow(int32_t ACol, int32_t ARow, bool moveAnchor, bool show) {
    if (ACol < 0 || ACol >= colCount_ || ARow < 0 || ARow >= rowCount_)
        throw EInvalidGridOperation("Grid index out of range");
    if (!SelectCell(ACol, ARow))
        return;
    const bool moved = ACol != col_ || ARow != row_;
    // Stored before col_ and row_ change, so that code called from SetEditText still finds the
    // edited cell as the current one. If storing throws, the grid stays on that cell.
    if (moved && editorMode_)
        UpdateText();
    col_ = ACol;
    row_ = ARow;
    if (moveAnchor || !options_.Contains(goRangeSelect)) {
        anchorCol_ = col_;
        anchorRow_ = row_;
    }
    if (options_.Contains(goRowSelect))
        anchorCol_ = col_;
    Invalidate();
    if (show)
        ClampInView(col_, row_);
    // Comes after scrolling, because the editor is placed at the cell's final position. UpdateEdit
    // sees that the cell is another one and loads its text.
    if (moved && editorMode_)
        UpdateEdit();
}

void TCustomGrid::SetTopRow(int32_t value) {
    MoveTopLeft(leftCol_, value);
}

void TCustomGrid::SetLeftCol(int32_t value) {
    MoveTopLeft(value, topRow_);
}

// Shared end point of scrolling by bar, by property and by ClampInView. Values are limited to the
// scrollable cells. If nothing changes it returns before TopLeftChanged, so no event is raised for
// a scroll that did not happen.
void TCustomGrid::MoveTopLeft(int32_t ALeft, int32_t ATop) {
    ALeft = std::max(fixedCols_, std::min(ALeft, colCount_ - 1));
    ATop = std::max(fixedRows_, std::min(ATop, rowCount_ - 1));
    if (ALeft == leftCol_ && ATop == topRow_)
        return;
    leftCol_ = ALeft;
    topRow_ = ATop;
    Invalidate();
    TopLeftChanged();
}

// Brings the scroll bars and the editor in line with the new position. The editor is moved with
// its cell, or hidden when the cell has left the view.
void TCustomGrid::TopLeftChanged() {
    UpdateScrollPos();
    if (editorMode_ && inplaceEdit_)
        UpdateEdit();
}

// Scrolls just far enough to show a cell in full. Fixed columns and rows are left out, since they
// do not scroll. Before the grid has a window or a parent there is no meaningful client size, so
// it does nothing.
void TCustomGrid::ClampInView(int32_t ACol, int32_t ARow) {
    if (!HandleAllocated() && !Parent())
        return;
    int32_t left = leftCol_, top = topRow_;
    if (ACol >= fixedCols_) {
        if (ACol < left) {
            left = ACol;
        } else {
            // Scroll right until the column is fully visible (or first).
            const int32_t room = ClientWidth() - HorzInfo().fixedBoundary;
            while (left < ACol) {
                int32_t w = 0;
                for (int32_t c = left; c <= ACol; ++c)
                    w += ColWidths(c) + (c < ACol ? LineWidthAfterCol(c) : 0);
                if (w <= room)
                    break;
                ++left;
            }
        }
    }
    if (ARow >= fixedRows_) {
        if (ARow < top) {
            top = ARow;
        } else {
            const int32_t room = ClientHeight() - VertInfo().fixedBoundary;
            while (top < ARow) {
                int32_t h = 0;
                for (int32_t r = top; r <= ARow; ++r)
                    h += RowHeights(r) + (r < ARow ? LineWidthAfterRow(r) : 0);
                if (h <= room)
                    break;
                ++top;
            }
        }
    }
    MoveTopLeft(left, top);
}

// The grid and its editor count as one control here. Otherwise the grid would lose its focused
// look, and CanEditShow its consent, as soon as the editor takes the focus. The form's
// ActiveControl also counts when neither has the focus itself.
bool TCustomGrid::IsActiveControl() const {
    if (Focused() || (inplaceEdit_ && inplaceEdit_->Focused()))
        return true;
    if (TCustomForm* form = GetParentForm(this))
        return form->ActiveControl() == this ||
               (inplaceEdit_ && form->ActiveControl() == inplaceEdit_);
    return false;
}

// --- scroll bars ---------------------------------------------------------------------

TRect TCustomGrid::ClientRect() const {
    TRect r{0, 0, Width(), Height()};
    if (windowStyle_ & WS_VSCROLL)
        r.Right = std::max(0, r.Right - GetSystemMetrics(SM_CXVSCROLL));
    if (windowStyle_ & WS_HSCROLL)
        r.Bottom = std::max(0, r.Bottom - GetSystemMetrics(SM_CYHSCROLL));
    return r;
}

bool TCustomGrid::ScrollBarShowing(int32_t bar) const {
    return (windowStyle_ & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

void TCustomGrid::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Compared before the inherited call replaces the old size. A mere move does not affect the
    // scroll bars.
    const bool sized = width != Width() || height != Height();
    TCustomControl::SetBounds(left, top, width, height);
    if (sized)
        UpdateScrollBars();
}

// Decides which bars are needed, records that in windowStyle_, and then updates the widgets and
// their ranges. The flag stops the work from being entered again by calls that arrive while the
// style is being worked out.
void TCustomGrid::UpdateScrollBars() {
    if (updatingScroll_)
        return;
    updatingScroll_ = true;
    const uint32_t before = windowStyle_;
    // Two passes: showing one bar may make the other necessary.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t style = 0;
        const bool horz = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
        const bool vert = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
        windowStyle_ = windowStyle_ & (WS_HSCROLL | WS_VSCROLL);
        // A grid that is scrolled keeps its bar even if its columns would now fit, because the
        // user needs it to get back to the first ones.
        if (horz && (GridWidth() > ClientWidth() || leftCol_ > fixedCols_))
            style |= WS_HSCROLL;
        if (vert && (GridHeight() > ClientHeight() || topRow_ > fixedRows_))
            style |= WS_VSCROLL;
        windowStyle_ = style;
        TMessage m{WM_NCCALCSIZE, 0, 0, 0, nullptr};
        try {
            WindowProc(m);
        } catch (...) {
            // Left set, the flag would make later calls return at once and the scroll bar handlers
            // ignore the user.
            updatingScroll_ = false;
            throw;
        }
    }
    updatingScroll_ = false;
    if (windowStyle_ != before) {
        // The visible bars change the size of the drawing area, so the buffer has to follow before
        // the next paint.
        ResizeBuffer();
        Invalidate();
    }
    LayoutScrollBars();
    UpdateScrollPos();
}

void TCustomGrid::SetScrollBarParams(int32_t bar, int32_t maximum, int32_t page, int32_t position) {
    QScrollBar* sb = bar == SB_VERT ? vScroll_ : hScroll_;
    if (!sb)
        return;
    // While the user drags the thumb it stays under the mouse (a new range
    // or value would put it back); the grid's own position is shown again
    // once the thumb is let go.
    if (sb->isSliderDown())
        return;
    // The previous value is put back instead of plain false, so a call made while the flag is
    // already set does not clear it too early. While it is set, the bar's action handler takes no
    // notice.
    const bool old = updatingScroll_;
    updatingScroll_ = true;
    sb->setRange(0, std::max(0, maximum));
    sb->setPageStep(std::max(1, page));
    sb->setValue(std::clamp(position, 0, std::max(0, maximum)));
    updatingScroll_ = old;
}

// The bars count from the first scrollable cell, so the fixed count is subtracted here and added
// again in the scroll handlers. Example: 100 rows, 1 fixed, 10 fitting: MaxTopRow is 90, the range
// is 0 to 89, and position 89 means row 90.
void TCustomGrid::UpdateScrollPos() {
    if (hScroll_) {
        const int32_t page = std::max(1, VisibleColCount());
        SetScrollBarParams(SB_HORZ, MaxLeftCol() - fixedCols_, page, leftCol_ - fixedCols_);
    }
    if (vScroll_) {
        const int32_t page = std::max(1, VisibleRowCount());
        SetScrollBarParams(SB_VERT, MaxTopRow() - fixedRows_, page, topRow_ - fixedRows_);
    }
}

// Creates the bars when they are first needed and afterwards just shows, hides and places them.
// Without a widget there is nothing to do; CreateWnd calls UpdateScrollBars again once there is
// one.
void TCustomGrid::LayoutScrollBars() {
    QWidget* w = Widget();
    if (!w)
        return;
    const int32_t cw = GetSystemMetrics(SM_CXVSCROLL), ch = GetSystemMetrics(SM_CYHSCROLL);
    auto make = [this, w](Qt::Orientation o, int32_t bar) {
        auto sb = new QScrollBar(o, w);
        // Clicking a bar must not take the focus from the grid or its editor.
        sb->setFocusPolicy(Qt::NoFocus);
        // Translates Qt's slider actions into the scroll codes that the message handlers
        // understand. Qt emits this signal after adjusting the slider position but before the
        // value follows, which is why sliderPosition is the one to read.
        QObject::connect(sb, &QScrollBar::actionTriggered, [this, sb, bar](int action) {
            if (updatingScroll_)
                return;
            intptr_t code = -1;
            switch (action) {
                case QAbstractSlider::SliderSingleStepAdd:
                    code = SB_LINEDOWN;
                    break;
                case QAbstractSlider::SliderSingleStepSub:
                    code = SB_LINEUP;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    code = SB_PAGEDOWN;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    code = SB_PAGEUP;
                    break;
                case QAbstractSlider::SliderMove:
                    code = SB_THUMBTRACK;
                    break;
                case QAbstractSlider::SliderToMinimum:
                    code = SB_TOP;
                    break;
                case QAbstractSlider::SliderToMaximum:
                    code = SB_BOTTOM;
                    break;
                default:
                    break;
            }
            if (code < 0)
                return;
            // An exception must not travel through Qt's signal code, so errors from scrolling,
            // including those from event handlers, end at the application's handler.
            try {
                ModifyScrollBar(bar, code, sb->sliderPosition());
            } catch (...) {
                Application->HandleException(this);
            }
            // The slider shows where the grid really is, except under a
            // dragging mouse: putting the thumb back there would undo the
            // drag, and the release reports where the thumb was let go.
            if (!sb->isSliderDown())
                sb->setSliderPosition(sb->value());
        });
        // Reports where the thumb was let go. Without goThumbTracking the moves during the drag
        // are ignored, and this message is what scrolls the grid.
        QObject::connect(sb, &QScrollBar::sliderReleased, [this, sb, bar] {
            try {
                ModifyScrollBar(bar, SB_THUMBPOSITION, sb->sliderPosition());
            } catch (...) {
                Application->HandleException(this);
            }
        });
        return sb;
    };
    const bool showH = windowStyle_ & WS_HSCROLL, showV = windowStyle_ & WS_VSCROLL;
    if (showH && !hScroll_)
        hScroll_ = make(Qt::Horizontal, SB_HORZ);
    if (showV && !vScroll_)
        vScroll_ = make(Qt::Vertical, SB_VERT);
    if (hScroll_) {
        hScroll_->setVisible(showH);
        // When both bars show, each one stops short of the corner, so they do not overlap.
        hScroll_->setGeometry(0, Height() - ch, Width() - (showV ? cw : 0), ch);
    }
    if (vScroll_) {
        vScroll_->setVisible(showV);
        vScroll_->setGeometry(Width() - cw, 0, cw, Height() - (showH ? ch : 0));
    }
}

// Counterpart to the packing in ModifyScrollBar: everything above the low 16 bits is the position.
int32_t ScrollPosOf(const TMessage& m) {
    return static_cast<int32_t>(m.WParam >> 16);
}

// Sends the scroll request as a window message instead of calling the handler directly, so it
// takes the same path through WindowProc and Dispatch as a scroll message from elsewhere.
void TCustomGrid::ModifyScrollBar(int32_t bar, intptr_t code, int32_t pos) {
    // The thumb position takes every bit above the code: a grid of more
    // than 65,535 rows or records scrolls to the place dragged to.
    TMessage m{bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
               static_cast<intptr_t>(code | (static_cast<intptr_t>(pos) << 16)), 0, 0, nullptr};
    WindowProc(m);
}

// Works out the new top row from the scroll code. Results below the first scrollable row need no
// check here, because MoveTopLeft raises them to the fixed count.
void TCustomGrid::WMVScroll(TMessage& m) {
    const intptr_t code = m.WParam & 0xFFFF;
    const int32_t pos = ScrollPosOf(m);
    const int32_t page = std::max(1, VisibleRowCount());
    int32_t top = topRow_;
    switch (code) {
        case SB_LINEUP:
            --top;
            break;
        case SB_LINEDOWN:
            ++top;
            break;
        case SB_PAGEUP:
            top -= page;
            break;
        case SB_PAGEDOWN:
            top += page;
            break;
        case SB_THUMBTRACK:
            // Without goThumbTracking the view stays still during the drag and waits for
            // SB_THUMBPOSITION.
            if (!options_.Contains(goThumbTracking))
                return;
            top = fixedRows_ + pos;
            break;
        case SB_THUMBPOSITION:
            top = fixedRows_ + pos;
            break;
        case SB_TOP:
            top = fixedRows_;
            break;
        case SB_BOTTOM:
            // Deliberately too large: the limit below turns it into MaxTopRow.
            top = rowCount_;
            break;
        default:
            return;
    }
    top = std::min(top, MaxTopRow());
    MoveTopLeft(leftCol_, top);
}

// Column version of WMVScroll. The codes have the same names for both directions, so SB_LINEUP
// means one column to the left and SB_TOP the first scrollable column.
void TCustomGrid::WMHScroll(TMessage& m) {
    const intptr_t code = m.WParam & 0xFFFF;
    const int32_t pos = ScrollPosOf(m);
    const int32_t page = std::max(1, VisibleColCount());
    int32_t left = leftCol_;
    switch (code) {
        case SB_LINEUP:
            --left;
            break;
        case SB_LINEDOWN:
            ++left;
            break;
        case SB_PAGEUP:
            left -= page;
            break;
        case SB_PAGEDOWN:
            left += page;
            break;
        case SB_THUMBTRACK:
            if (!options_.Contains(goThumbTracking))
                return;
            left = fixedCols_ + pos;
            break;
        case SB_THUMBPOSITION:
            left = fixedCols_ + pos;
            break;
        case SB_TOP:
            left = fixedCols_;
            break;
        case SB_BOTTOM:
            left = colCount_;
            break;
        default:
            return;
    }
    left = std::min(left, MaxLeftCol());
    MoveTopLeft(left, topRow_);
}

// --- painting ------------------------------------------------------------------------

void TCustomGrid::InvalidateCell(int32_t ACol, int32_t ARow) {
    // Any change repaints the whole grid. The cell passed in is not looked at, so an index outside
    // the grid does no harm here, and the same goes for columns and rows below.
    Invalidate();
}
void TCustomGrid::InvalidateCol(int32_t ACol) {
    Invalidate();
}
void TCustomGrid::InvalidateRow(int32_t ARow) {
    Invalidate();
}

// Draws the lines as filled strips in the gaps that LineWidthAfterCol and LineWidthAfterRow
// reserve. The strips run to gridBoundary of the other axis, so they end with the last cell and do
// not cross the empty area beyond it.
void TCustomGrid::PaintLines(TCanvas* canvas) {
    if (gridLineWidth_ <= 0)
        return;
    const AxisInfo h = HorzInfo(), v = VertInfo();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(kLineColor);
    // Vertical lines after each shown column, horizontal after each row.
    auto colList = [&](auto f) {
        int32_t x = 0;
        for (int32_t c = 0; c < fixedCols_; ++c) {
            x += ColWidths(c);
            f(c, x);
            x += LineWidthAfterCol(c);
        }
        for (int32_t c = leftCol_; c < colCount_ && x < h.extent; ++c) {
            x += ColWidths(c);
            f(c, x);
            x += LineWidthAfterCol(c);
        }
    };
    auto rowList = [&](auto f) {
        int32_t y = 0;
        for (int32_t r = 0; r < fixedRows_; ++r) {
            y += RowHeights(r);
            f(r, y);
            y += LineWidthAfterRow(r);
        }
        for (int32_t r = topRow_; r < rowCount_ && y < v.extent; ++r) {
            y += RowHeights(r);
            f(r, y);
            y += LineWidthAfterRow(r);
        }
    };
    colList([&](int32_t c, int32_t x) {
        if (const int32_t lw = LineWidthAfterCol(c))
            canvas->FillRect(Rect(x, 0, x + lw, v.gridBoundary));
    });
    rowList([&](int32_t r, int32_t y) {
        if (const int32_t lw = LineWidthAfterRow(r))
            canvas->FillRect(Rect(0, y, h.gridBoundary, y + lw));
    });
}

// Paints in layers: background, grid lines, then cell by cell the fill, the content and the focus
// rectangle. The lines come before the cells, so that a cell may draw over the lines next to it.
void TCustomGrid::Paint() {
    TCanvas* canvas = Canvas();
    const TRect client = ClientRect();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(client);
    PaintLines(canvas);
    const AxisInfo h = HorzInfo(), v = VertInfo();
    const bool focused = IsActiveControl();
    std::vector<int32_t> rows, cols;
    for (int32_t r = 0; r < fixedRows_; ++r)
        rows.push_back(r);
    // The column used for this test has to be one that is shown, since CellRect is empty for a
    // scrolled-away column whatever the row. With fixed columns that is column 0, otherwise
    // leftCol_.
    for (int32_t r = topRow_; r < rowCount_ && CellRect(0, r).Top < v.extent; ++r)
        if (!CellRect(std::min(colCount_ - 1, std::max(0, fixedCols_ > 0 ? 0 : leftCol_)), r)
                 .IsEmpty())
            rows.push_back(r);
    for (int32_t c = 0; c < fixedCols_; ++c)
        cols.push_back(c);
    for (int32_t c = leftCol_; c < colCount_; ++c) {
        const TRect r = CellRect(c, rows.empty() ? 0 : rows.front());
        if (r.IsEmpty())
            break;
        cols.push_back(c);
    }
    (void)h;
    for (int32_t r : rows) {
        for (int32_t c : cols) {
            const TRect rect = CellRect(c, r);
            if (rect.IsEmpty())
                continue;
            TGridDrawState state;
            const bool fixed = c < fixedCols_ || r < fixedRows_;
            if (fixed)
                state.Include(gdFixed);
            if (!fixed && c == col_ && r == row_ && focused)
                state.Include(gdFocused);
            // The focused cell inside the selection is normally not marked as selected, so it
            // stands out from the highlighted cells around it. goDrawFocusSelected and goRowSelect
            // lift this exception.
            if (!fixed && IsSelectedCell(c, r) &&
                (!state.Contains(gdFocused) || options_.Contains(goDrawFocusSelected) ||
                 options_.Contains(goRowSelect)))
                state.Include(gdSelected);
            // Font and brush are set anew for each cell, because DrawCell may have changed them
            // while drawing the one before.
            canvas->Font()->Assign(*Font());
            canvas->Brush()->SetStyle(bsSolid);
            if (defaultDrawing_) {
                if (fixed) {
                    canvas->Brush()->SetColor(fixedColor_);
                } else if (state.Contains(gdSelected)) {
                    canvas->Brush()->SetColor(clHighlight);
                    canvas->Font()->SetColor(clHighlightText);
                } else {
                    canvas->Brush()->SetColor(Color());
                }
                canvas->FillRect(rect);
            } else {
                // Without default drawing the cell is not filled, but the brush already has the
                // matching colour for the code in DrawCell.
                canvas->Brush()->SetColor(fixed ? fixedColor_ : Color());
            }
            // A cell may draw on the grid lines after it (its right and
            // bottom edges), never into its neighbours.
            const int32_t level = canvas->SaveState();
            canvas->IntersectClipRect(Rect(rect.Left, rect.Top, rect.Right + LineWidthAfterCol(c),
                                           rect.Bottom + LineWidthAfterRow(r)));
            try {
                DrawCell(c, r, rect, state);
            } catch (...) {
                // The clip area must be lifted on a failure as well, or later drawing would stay
                // confined to this cell.
                canvas->RestoreState(level);
                throw;
            }
            canvas->RestoreState(level);
            // Drawn after the clip is lifted and on top of the content. A visible editor already
            // marks the cell, and under row selection the highlight does, so neither gets the
            // rectangle.
            if (defaultDrawing_ && state.Contains(gdFocused) && !options_.Contains(goRowSelect) &&
                !(editorMode_ && inplaceEdit_ && inplaceEdit_->Visible()))
                canvas->DrawFocusRect(rect);
        }
    }
}

void TCustomGrid::CMFontChanged(TMessage& m) {
    TCustomControl::CMFontChanged(m);
    if (inplaceEdit_)
        inplaceEdit_->SetFont(Font());
}

// --- the in-place editor ----------------------------------------------------------------

bool TCustomGrid::CanEditShow() const {
    return options_.Contains(goEditing) && !options_.Contains(goRowSelect) && editorMode_ &&
           !ComponentState().Contains(csDesigning) && HandleAllocated() &&
           (options_.Contains(goAlwaysShowEditor) || IsActiveControl());
}

// Called by UpdateEdit when an editor is first needed. A descendant can supply its own kind of
// editor here; UpdateEdit then sets its grid, font and parent.
TInplaceEdit* TCustomGrid::CreateEditor() {
    return new TInplaceEdit(this);
}

void TCustomGrid::SetEditorMode(bool value) {
    if (!value) {
        HideEditor();
    } else {
        ShowEditor();
        if (inplaceEdit_)
            inplaceEdit_->Deselect();
    }
}

void TCustomGrid::ShowEditor() {
    editorMode_ = true;
    UpdateEdit();
}

// Ends editing: writes the text to the cell, hides the editor and takes the focus back.
// editorMode_ is cleared first, so that an UpdateEdit triggered by storing the text does not bring
// the editor up again.
void TCustomGrid::HideEditor() {
    editorMode_ = false;
    if (!inplaceEdit_)
        return;
    // Has to be read before Hide, since a hidden control no longer has the focus.
    const bool hadFocus = inplaceEdit_->Focused();
    try {
        UpdateText();
    } catch (...) {
        // If storing fails, the editor still goes away and the caller gets the exception. The cell
        // is forgotten first, so that no later change is written to it.
        inplaceCol_ = inplaceRow_ = -1;
        inplaceEdit_->Hide();
        throw;
    }
    inplaceCol_ = inplaceRow_ = -1;
    inplaceEdit_->Hide();
    if (hadFocus && CanFocus())
        SetFocus();
    Invalidate();
}

// Starts editing with a typed character. The whole text is selected, so the character replaces it.
// The cast keeps characters above 127 positive: 0xE4 is sent as 228 and not as -28.
void TCustomGrid::ShowEditorChar(char ch) {
    ShowEditor();
    if (inplaceEdit_ && inplaceEdit_->Visible()) {
        inplaceEdit_->SelectAll();
        inplaceEdit_->Perform(WM_CHAR, static_cast<unsigned char>(ch), 0);
    }
}

// Brings the editor in line with the current cell: creates it if needed, loads the text when the
// cell has changed, and moves, shows or hides it. It may be called at any time, as it returns at
// once when CanEditShow says no.
void TCustomGrid::UpdateEdit() {
    if (!CanEditShow())
        return;
    if (!inplaceEdit_) {
        inplaceEdit_ = CreateEditor();
        // Set before the editor gets its parent, because its handlers work through grid_.
        inplaceEdit_->grid_ = this;
        inplaceEdit_->SetFont(Font());
        inplaceEdit_->SetParent(this);
    }
    // An editor still showing the same cell is just moved, which keeps the caret and selection.
    // One that was hidden, for example by scrolling, loads its text again when it returns.
    const bool sameCell = inplaceCol_ == col_ && inplaceRow_ == row_ && inplaceEdit_->Visible();
    if (!sameCell) {
        inplaceCol_ = col_;
        inplaceRow_ = row_;
        inplaceEdit_->UpdateContents();
        inplaceEdit_->SelectAll();
    }
    const TRect r = CellRect(col_, row_);
    // The current cell is out of view. editorMode_ stays set, so the editor comes back when the
    // cell does.
    if (r.IsEmpty()) {
        inplaceEdit_->Hide();
        return;
    }
    inplaceEdit_->Move(r);
    if (IsActiveControl() && inplaceEdit_->CanFocus())
        inplaceEdit_->SetFocus();
}

// Forgets which cell the editor holds, so that UpdateEdit takes it for a new one and reads the
// text again. To be used when the cell's content has changed from outside; the editor's text is
// not stored first.
void TCustomGrid::InvalidateEditor() {
    inplaceCol_ = inplaceRow_ = -1;
    UpdateEdit();
}

// Writes to the cell the editor was loaded from, which need not be the current one. The check
// against the counts skips a cell that has disappeared because the grid was made smaller.
void TCustomGrid::UpdateText() {
    if (inplaceEdit_ && inplaceCol_ >= 0 && inplaceRow_ >= 0 && inplaceCol_ < colCount_ &&
        inplaceRow_ < rowCount_)
        SetEditText(inplaceCol_, inplaceRow_, inplaceEdit_->Text());
}

void TCustomGrid::EditorTextChanged(const std::string& text) {
    if (inplaceCol_ >= 0 && inplaceRow_ >= 0 && inplaceCol_ < colCount_ && inplaceRow_ < rowCount_)
        SetEditText(inplaceCol_, inplaceRow_, text);
}

// --- moving and deleting rows and columns ------------------------------------------------

namespace {
// Removes the item and inserts it so that it ends up at index to, in either direction. Moving 0 to
// 2 in a, b, c, d gives b, c, d after the removal and b, c, a, d after the insertion. Indexes
// outside the vector leave it unchanged.
template <class T>
void MoveItem(std::vector<T>& v, int32_t from, int32_t to) {
    if (from == to || from < 0 || to < 0 || from >= static_cast<int32_t>(v.size()) ||
        to >= static_cast<int32_t>(v.size()))
        return;
    T item = std::move(v[from]);
    v.erase(v.begin() + from);
    v.insert(v.begin() + to, std::move(item));
}
}  // namespace

void TCustomGrid::MoveColumn(int32_t fromIndex, int32_t toIndex) {
    if (fromIndex == toIndex)
        return;
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= colCount_ || toIndex >= colCount_)
        throw EInvalidGridOperation("Grid index out of range");
    // The widths move first and ColumnMoved follows, so an override or handler finds the new
    // widths in place but still the old current column.
    MoveItem(colWidths_, fromIndex, toIndex);
    ColumnMoved(fromIndex, toIndex);
    // The current column keeps its content when others move past it. With column 2 current, moving
    // 0 to 3 shifts it to 1, and moving 3 to 0 shifts it to 3. A range selection collapses to that
    // column.
    if (col_ == fromIndex)
        col_ = toIndex;
    else if (fromIndex < col_ && toIndex >= col_)
        --col_;
    else if (fromIndex > col_ && toIndex <= col_)
        ++col_;
    anchorCol_ = col_;
    ColWidthsChanged();
    Invalidate();
}

void TCustomGrid::MoveRow(int32_t fromIndex, int32_t toIndex) {
    if (fromIndex == toIndex)
        return;
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= rowCount_ || toIndex >= rowCount_)
        throw EInvalidGridOperation("Grid index out of range");
    MoveItem(rowHeights_, fromIndex, toIndex);
    RowMoved(fromIndex, toIndex);
    if (row_ == fromIndex)
        row_ = toIndex;
    anchorRow_ = row_;
    RowHeightsChanged();
    Invalidate();
}

void TCustomGrid::ColumnMoved(int32_t fromIndex, int32_t toIndex) {}
void TCustomGrid::RowMoved(int32_t fromIndex, int32_t toIndex) {}

// Moves the column to the end and cuts it off there, so ColumnMoved is raised unless it was
// already last. Stored cells follow through ColumnMoved and SizeChanged. A wrong index throws in
// MoveColumn before anything has changed. The count does not fall below 1.
void TCustomGrid::DeleteColumn(int32_t ACol) {
    MoveColumn(ACol, colCount_ - 1);
    SetColCount(colCount_ - 1);
}

void TCustomGrid::DeleteRow(int32_t ARow) {
    MoveRow(ARow, rowCount_ - 1);
    SetRowCount(rowCount_ - 1);
}

// --- window ------------------------------------------------------------------------------

void TCustomGrid::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.Style |= WS_TABSTOP;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth)
        params.Style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth)
        params.Style |= WS_HSCROLL;
}

void TCustomGrid::CreateWnd() {
    // Bars of an earlier window went away with its widget. The pointers are cleared so that
    // UpdateScrollBars creates new ones for the new widget.
    hScroll_ = vScroll_ = nullptr;
    TCustomControl::CreateWnd();
    UpdateScrollBars();
}

void TCustomGrid::DestroyWnd() {
    // The scroll bars are children of the widget and go with it.
    hScroll_ = vScroll_ = nullptr;
    TCustomControl::DestroyWnd();
}

void TCustomGrid::Loaded() {
    TCustomControl::Loaded();
    UpdateScrollBars();
}

// The bars are settled first, because they determine the client area in which the editor's cell is
// looked up.
void TCustomGrid::WMSize(TMessage& m) {
    TCustomControl::WMSize(m);
    UpdateScrollBars();
    if (editorMode_)
        UpdateEdit();
}

// With goAlwaysShowEditor the editor opens as soon as the grid gets the focus, and UpdateEdit
// passes the focus on to it.
void TCustomGrid::WMSetFocus(TMessage& m) {
    TCustomControl::WMSetFocus(m);
    Invalidate();
    if (options_.Contains(goAlwaysShowEditor) && options_.Contains(goEditing) &&
        !options_.Contains(goRowSelect))
        ShowEditor();
}

void TCustomGrid::WMKillFocus(TMessage& m) {
    TCustomControl::WMKillFocus(m);
    Invalidate();
}

// Arrow keys belong to the grid in any case. Tab is claimed under goTabs, otherwise it moves on to
// the next control, and characters are claimed if cells can be edited.
void TCustomGrid::WMGetDlgCode(TMessage& m) {
    m.Result = DLGC_WANTARROWS | (options_.Contains(goTabs) ? DLGC_WANTTAB : 0) |
               (options_.Contains(goEditing) ? DLGC_WANTCHARS : 0);
}

// Scroll messages and WM_NCCALCSIZE are handled here; other messages go on to the base class.
// ModifyScrollBar and UpdateScrollBars depend on this route, since both send their messages
// through WindowProc.
void TCustomGrid::Dispatch(TMessage& m) {
    switch (m.Msg) {
        case WM_HSCROLL:
            WMHScroll(m);
            break;
        case WM_VSCROLL:
            WMVScroll(m);
            break;
        case WM_NCCALCSIZE:
            WMNCCalcSize(m);
            break;
        default:
            TCustomControl::Dispatch(m);
    }
}

// --- TDrawGrid -----------------------------------------------------------------------

void TDrawGrid::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
    if (OnDrawCell)
        OnDrawCell(this, ACol, ARow, ARect, AState);
}

// The inherited answer is the starting value for the handler and stands if there is none. A final
// false makes MoveColRow leave the current cell unchanged.
bool TDrawGrid::SelectCell(int32_t ACol, int32_t ARow) {
    bool can = TCustomGrid::SelectCell(ACol, ARow);
    if (OnSelectCell)
        OnSelectCell(this, ACol, ARow, can);
    return can;
}

std::string TDrawGrid::GetEditText(int32_t ACol, int32_t ARow) {
    std::string value;
    if (OnGetEditText)
        OnGetEditText(this, ACol, ARow, value);
    return value;
}

std::string TDrawGrid::GetEditMask(int32_t ACol, int32_t ARow) {
    std::string value;
    if (OnGetEditMask)
        OnGetEditMask(this, ACol, ARow, value);
    return value;
}

void TDrawGrid::SetEditText(int32_t ACol, int32_t ARow, const std::string& value) {
    if (OnSetEditText)
        OnSetEditText(this, ACol, ARow, value);
}

void TDrawGrid::ColumnMoved(int32_t fromIndex, int32_t toIndex) {
    if (OnColumnMoved)
        OnColumnMoved(this, fromIndex, toIndex);
}

void TDrawGrid::RowMoved(int32_t fromIndex, int32_t toIndex) {
    if (OnRowMoved)
        OnRowMoved(this, fromIndex, toIndex);
}

// The inherited part runs first, so the scroll bars and the editor already match the new position
// when the handler is called.
void TDrawGrid::TopLeftChanged() {
    TCustomGrid::TopLeftChanged();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

// --- TStringGrid ---------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner) : TDrawGrid(owner) {}
TStringGrid::~TStringGrid() = default;

// Returns the stored cell and creates it if needed. Rows and their cells are added just up to the
// requested index, so the store may be smaller than the grid and its rows of different length. The
// pointer holds until the store is next resized.
TStringGrid::CellData* TStringGrid::Ensure(int32_t ACol, int32_t ARow) {
    if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount())
        throw EInvalidGridOperation("Grid index out of range");
    if (static_cast<int32_t>(cells_.size()) <= ARow)
        cells_.resize(ARow + 1);
    auto& row = cells_[ARow];
    if (static_cast<int32_t>(row.size()) <= ACol)
        row.resize(ACol + 1);
    return &row[ACol];
}

// Reading does not create anything: a cell that was not stored, or that lies outside the grid, is
// an empty string. Writing outside the grid throws, through Ensure.
std::string TStringGrid::Cells(int32_t ACol, int32_t ARow) const {
    if (ARow < 0 || ARow >= static_cast<int32_t>(cells_.size()) || ACol < 0 ||
        ACol >= static_cast<int32_t>(cells_[ARow].size()))
        return {};
    return cells_[ARow][ACol].text;
}

void TStringGrid::SetCells(int32_t ACol, int32_t ARow, const std::string& value) {
    Ensure(ACol, ARow)->text = value;
    InvalidateCell(ACol, ARow);
}

TObject* TStringGrid::Objects(int32_t ACol, int32_t ARow) const {
    if (ARow < 0 || ARow >= static_cast<int32_t>(cells_.size()) || ACol < 0 ||
        ACol >= static_cast<int32_t>(cells_[ARow].size()))
        return nullptr;
    return cells_[ARow][ACol].object;
}

// Keeps the pointer alone; no code here deletes the object when the cell is overwritten or cut
// off.
void TStringGrid::SetObjects(int32_t ACol, int32_t ARow, TObject* value) {
    Ensure(ACol, ARow)->object = value;
}

std::vector<std::string> TStringGrid::Cols(int32_t index) const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < RowCount(); ++r)
        out.push_back(Cells(index, r));
    return out;
}

// Fills the whole column. With 2 values and 5 rows, rows 2 to 4 become empty; values beyond the
// last row are ignored.
void TStringGrid::SetCols(int32_t index, const std::vector<std::string>& values) {
    for (int32_t r = 0; r < RowCount(); ++r)
        SetCells(index, r, r < static_cast<int32_t>(values.size()) ? values[r] : std::string());
}

std::vector<std::string> TStringGrid::Rows(int32_t index) const {
    std::vector<std::string> out;
    for (int32_t c = 0; c < ColCount(); ++c)
        out.push_back(Cells(c, index));
    return out;
}

void TStringGrid::SetRows(int32_t index, const std::vector<std::string>& values) {
    for (int32_t c = 0; c < ColCount(); ++c)
        SetCells(c, index, c < static_cast<int32_t>(values.size()) ? values[c] : std::string());
}

void TStringGrid::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
    if (DefaultDrawing()) {
        TCanvas* canvas = Canvas();
        // The clear brush keeps the text from covering the background that Paint has filled, which
        // may be the highlight. The brush is solid again before OnDrawCell runs on top of the
        // text.
        canvas->Brush()->SetStyle(bsClear);
        canvas->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, Cells(ACol, ARow));
        canvas->Brush()->SetStyle(bsSolid);
    }
    TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

// Does not call the TDrawGrid version, because that one starts from an empty string. Here the
// handler is given the stored text and the result is what it leaves.
std::string TStringGrid::GetEditText(int32_t ACol, int32_t ARow) {
    std::string value = Cells(ACol, ARow);
    if (OnGetEditText)
        OnGetEditText(this, ACol, ARow, value);
    return value;
}

void TStringGrid::SetEditText(int32_t ACol, int32_t ARow, const std::string& value) {
    // Stored before the event is raised, so a handler that reads Cells gets the new text.
    SetCells(ACol, ARow, value);
    TDrawGrid::SetEditText(ACol, ARow, value);
}

void TStringGrid::ColumnMoved(int32_t fromIndex, int32_t toIndex) {
    for (auto& row : cells_) {
        // Short rows are filled up first, because MoveItem ignores an index beyond the end. A row
        // with 1 stored cell in a grid of 4 columns would otherwise keep its text in column 0 when
        // that column moves to 3.
        if (static_cast<int32_t>(row.size()) < ColCount())
            row.resize(ColCount());
        MoveItem(row, fromIndex, toIndex);
    }
    TDrawGrid::ColumnMoved(fromIndex, toIndex);
}

void TStringGrid::RowMoved(int32_t fromIndex, int32_t toIndex) {
    // Rows not stored yet are added as empty ones for the same reason: both indexes must exist for
    // the move to take place.
    if (static_cast<int32_t>(cells_.size()) < RowCount())
        cells_.resize(RowCount());
    MoveItem(cells_, fromIndex, toIndex);
    TDrawGrid::RowMoved(fromIndex, toIndex);
}

void TStringGrid::DeleteColumn(int32_t ACol) {
    TDrawGrid::DeleteColumn(ACol);
}

void TStringGrid::DeleteRow(int32_t ARow) {
    TDrawGrid::DeleteRow(ARow);
}

// Cuts off cells outside the new size, so their text does not come back when the grid grows again.
// Growing needs no work here, as Ensure adds cells on demand.
void TStringGrid::SizeChanged(int32_t oldColCount, int32_t oldRowCount) {
    if (static_cast<int32_t>(cells_.size()) > RowCount())
        cells_.resize(RowCount());
    for (auto& row : cells_)
        if (static_cast<int32_t>(row.size()) > ColCount())
            row.resize(ColCount());
}
