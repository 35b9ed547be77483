// TkwmDBGrid's layout: the indicator width, data columns that stay fixed,
// columns stretched to the client width, the default row height that
// survives layout changes, the title row height and the scroll bars.

#include <algorithm>
#include <cmath>

#include "controls/kwmdbgrid.h"
#include "platform/db/dataset.h"

// Grid columns count the indicator as column 0, so a data column's grid index is its own index
// plus this offset. With the indicator on, data column 2 is grid column 3; with it off, the two
// numbers agree.
int32_t TkwmDBGrid::IndicatorOffsetOf() const {
    return TDBGrid::Options().Contains(dgIndicator) ? 1 : 0;
}

// The requested width is raised to a floor before it is stored. With eoFixedLikeColumn the floor
// is 20 and the check-box widening is passed over, so a request for 12 stores 20. The early return
// compares the raw request with the stored, already raised width.
void TkwmDBGrid::SetWidthOfIndicator(int32_t value) {
    if (value == widthOfIndicator_)
        return;
    int32_t minimum = kIndicatorWidth;
    if (exOptions_.Contains(eoFixedLikeColumn))
        minimum = 20;
    else if (exOptions_.Contains(eoCheckBoxSelect))
        value = std::max(value, WideIndicatorWidth());
    widthOfIndicator_ = std::max(value, minimum);
    SetColumnAttributes();
}

// The base call comes first because the indicator width and the fixed columns are laid over
// whatever it sets. Column 0 is the indicator only while dgIndicator is on; without that test the
// first data column would get the indicator's width.
void TkwmDBGrid::SetColumnAttributes() {
    TDBGrid::SetColumnAttributes();
    if (TDBGrid::Options().Contains(dgIndicator) && Columns()->Count() > 0 && ColCount() > 0)
        SetColWidths(0, widthOfIndicator_);
    SetFixedCols(requestedFixedCols_);
}

// The result counts data columns only, while TCustomGrid::FixedCols() also counts the indicator.
// Without an active link the last requested number is returned, since it may not have been applied
// to the grid yet.
int32_t TkwmDBGrid::FixedCols() const {
    if (DataLink()->Active())
        return TCustomGrid::FixedCols() - IndicatorOffsetOf();
    return requestedFixedCols_;
}

// Takes a count of data columns; negative values become 0. While the link is inactive, the form is
// loading or there are too few columns, the number is only remembered, and SetColumnAttributes
// applies it on a later pass.
void TkwmDBGrid::SetFixedCols(int32_t value) {
    const int32_t offset = IndicatorOffsetOf();
    int32_t target = std::max(value, 0) + offset;
    if (DataLink()->Active() && !ComponentState().Contains(csLoading) && ColCount() > offset + 1) {
        // At least one column has to stay scrollable. With the indicator on, 5 grid columns and a
        // value of 7, the target 8 is cut to 4 and 3 is stored as the request.
        target = std::min(target, ColCount() - 1);
        const int32_t row = Row();
        SetFixedColsInternal(target);
        // Changing the fixed columns can move the cursor's row, so the earlier row is put back as
        // long as it still exists.
        if (row != Row() && row < RowCount())
            SetRow(row);
    }
    requestedFixedCols_ = target - offset;
}

void TkwmDBGrid::KeepCursorOutOfFixedColumns(int32_t previousCol) {
    if (!DataLink()->Active() || FixedCols() <= 0)
        return;
    // The cursor returns to its former column unless that column is now fixed. With 3 fixed grid
    // columns out of 8, a former column 1 becomes 3 and a former column 5 stays 5. The cap at
    // ColCount() - 1 covers columns that have since gone.
    const int32_t col = std::min(std::max(TCustomGrid::FixedCols(), previousCol), ColCount() - 1);
    if (col != Col())
        SetCol(col);
}

void TkwmDBGrid::ResetColumnBaseWidths() {
    // A base width of -1 means not yet taken: the next fit that gets past its guards copies the
    // column's current width into it. The current widths thereby become the new proportions.
    for (int32_t i = 0; i < GetColumns()->Count(); ++i)
        GetColumns()->GetColumn(i)->SetBaseWidth(-1);
}

void TkwmDBGrid::RefitColumns() {
    ResetColumnBaseWidths();
    FitColumnsToWidth();
}

// Shares the client width among the showing columns in proportion to their base widths. Columns
// with FixedWidth keep their size, and one column takes what rounding leaves over. Because the
// base widths are kept between calls, repeated resizing scales from the same figures and rounding
// errors do not add up.
void TkwmDBGrid::FitColumnsToWidth() {
    const TComponentState cs = ComponentState();
    if (!exOptions_.Contains(eoAutoWidth) || ColCount() < 1 || cs.Contains(csDesigning) ||
        cs.Contains(csReading) || cs.Contains(csLoading) || fittingColumns_ || UpdateLock() > 0 ||
        LayoutLock() > 0)
        return;
    fittingColumns_ = true;
    const int32_t rowHeight = DefaultRowHeight();
    // Runs on both the normal and the throwing path. If fittingColumns_ stayed set, every later
    // fit would return at the guard; the row height is put back in case the width changes altered
    // it.
    auto finish = [&] {
        if (DefaultRowHeight() != rowHeight)
            SetDefaultRowHeight(rowHeight);
        fittingColumns_ = false;
    };
    try {
        std::vector<TkwmDBColumn*> cols;
        for (int32_t i = 0; i < GetColumns()->Count(); ++i)
            if (GetColumns()->GetColumn(i)->Showing())
                cols.push_back(GetColumns()->GetColumn(i));
        if (!cols.empty()) {
            // The last column without FixedWidth absorbs the remainder. If all showing columns are
            // fixed, the final one is taken instead, so the index is valid in either case.
            int32_t last = -1;
            for (int32_t i = 0; i < static_cast<int32_t>(cols.size()); ++i)
                if (!cols[i]->FixedWidth())
                    last = i;
            if (last < 0)
                last = static_cast<int32_t>(cols.size()) - 1;
            for (TkwmDBColumn* c : cols)
                if (c->BaseWidth() == -1)
                    c->SetBaseWidth(c->Width());
            const int32_t line = TDBGrid::Options().Contains(dgColLines) ? GridLineWidth() : 0;
            int32_t fixedSum = 0;
            for (TkwmDBColumn* c : cols)
                if (c->FixedWidth())
                    fixedSum += c->Width() + line;
            int32_t room = ClientWidth() - fixedSum;
            if (TDBGrid::Options().Contains(dgIndicator))
                room -= widthOfIndicator_;
            int32_t total = 0;
            for (TkwmDBColumn* c : cols)
                total += line + c->BaseWidth();
            // Both sides cover only the stretchable part: the base widths with their lines, less
            // the fixed columns, against the room left beside the fixed columns and the indicator.
            // When they already match, no width is touched.
            if (total - fixedSum != room) {
                // The new widths are worked out first and applied only when
                // every column keeps at least one pixel: a grid too narrow
                // for its columns (not yet sized, or squeezed) keeps the
                // widths it has, and with them the proportions of the next
                // fit.
                std::vector<int32_t> widths(cols.size());
                int32_t placed = 0;
                for (int32_t i = 0; i < static_cast<int32_t>(cols.size()); ++i) {
                    widths[i] = cols[i]->Width();
                    if (cols[i]->FixedWidth() || i == last)
                        continue;
                    const double share =
                        total - fixedSum > 0 ? static_cast<double>(total - fixedSum) : 1.0;
                    const double exact = static_cast<double>(cols[i]->BaseWidth()) * room / share;
                    widths[i] = static_cast<int32_t>(std::nearbyint(exact));
                    placed += line + widths[i];
                }
                // Continuing that case, the last column gets 388 - 306 - 2 = 80. Columns, three
                // lines and indicator then add up to 399, within the 400 available.
                widths[last] = room - placed - 2 * line;
                if (std::all_of(widths.begin(), widths.end(), [](int32_t w) { return w > 0; }))
                    for (size_t i = 0; i < cols.size(); ++i)
                        cols[i]->SetWidth(widths[i]);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// The title row's height is read before the default changes and written back afterwards, so that
// only the data rows follow the new value. A value of 0 means applying the current default again.
void TkwmDBGrid::SetDefaultRowHeight(int32_t value) {
    if (value == DefaultRowHeight())
        return;
    const int32_t titleHeight = RowCount() > 0 ? RowHeights(0) : -1;
    if (value == 0)
        value = DefaultRowHeight();
    SetDefaultRowHeightValue(value);
    if (RowCount() > 0 && HandleAllocated() && TDBGrid::Options().Contains(dgTitles)) {
        try {
            SetRowHeights(0, titleHeight);
        } catch (...) {
            // The title row keeps the new height; the row height is what counts.
        }
    }
    UpdateRowCount();
}

// The row height is noted before the base call and restored after it, because opening or closing
// the data may reset it. The range anchor is dropped in both directions, the pressed bookmark only
// on closing.
void TkwmDBGrid::LinkActive(bool value) {
    const int32_t rowHeight = DefaultRowHeight();
    if (!value)
        pressBookmark_.clear();
    rangeAnchorSet_ = false;
    TDBGrid::LinkActive(value);
    if (DefaultRowHeight() != rowHeight)
        SetDefaultRowHeight(rowHeight);
}

void TkwmDBGrid::LayoutChanged() {
    if (layingOut_)
        return;
    // The steps below change widths and heights, which can lead back into this method. The flag
    // stops that recursion and also tells ColWidthsChanged to leave the cursor alone until the
    // layout is done.
    layingOut_ = true;
    try {
        const int32_t previousCol = Col();
        const int32_t rowHeight = DefaultRowHeight();
        TDBGrid::LayoutChanged();
        if (rowHeight > 0 && DefaultRowHeight() != rowHeight)
            SetDefaultRowHeight(rowHeight);
        KeepCursorOutOfFixedColumns(previousCol);
        if (exOptions_.Contains(eoAutoWidth))
            FitColumnsToWidth();
        // ApplyTitleHeight may set the bare style height, and ApplyTitleLines then adds the line
        // to it, so the two must run in this order.
        ApplyTitleHeight();
        ApplyTitleLines();
    } catch (...) {
        layingOut_ = false;
        throw;
    }
    layingOut_ = false;
}

void TkwmDBGrid::ColWidthsChanged() {
    const int32_t previousCol = Col();
    TDBGrid::ColWidthsChanged();
    if (!layingOut_)
        KeepCursorOutOfFixedColumns(previousCol);
    // Fitting sets column widths itself, so without the fittingColumns_ test it would start again
    // from its own changes. The event below comes after the fit and therefore sees the fitted
    // widths.
    if (exOptions_.Contains(eoAutoWidth) && !fittingColumns_ &&
        !ComponentState().Contains(csDesigning))
        FitColumnsToWidth();
    if (OnColWidthsChanged)
        OnColWidthsChanged(this);
}

void TkwmDBGrid::SizeChanged(int32_t oldColCount, int32_t oldRowCount) {
    TDBGrid::SizeChanged(oldColCount, oldRowCount);
    if (exOptions_.Contains(eoAutoWidth))
        FitColumnsToWidth();
}

// The title row's height: the style's, plus the title-lines adjustment.
namespace {
// The extra title line is wanted only where dgRowLines draws none, and only if there is a title
// row.
bool TitleLinesWanted(const TkwmDBGrid& g, TDBGridOptions o, TExOptions ex) {
    return !o.Contains(dgRowLines) && ex.Contains(eoTitleLines) && o.Contains(dgTitles);
}
}  // namespace

int32_t TkwmDBGrid::ExpectedTitleHeight() const {
    return gridStyle_->TitleHeight() +
           (TitleLinesWanted(*this, TDBGrid::Options(), exOptions_) ? GridLineWidth() : 0);
}

void TkwmDBGrid::ApplyTitleHeight() {
    if (ComponentState().Contains(csDestroying) || !Parent() ||
        !TDBGrid::Options().Contains(dgTitles) || RowCount() < 1)
        return;
    if (RowHeights(0) != ExpectedTitleHeight()) {
        // Sets the height without the line allowance, so when title lines are wanted the row is
        // still short of the expected height until ApplyTitleLines has run.
        SetRowHeights(0, gridStyle_->TitleHeight());
        UpdateRowCount();
    }
}

void TkwmDBGrid::ApplyTitleLines() {
    if (ComponentState().Contains(csDestroying) || !Parent() || RowCount() < 1 ||
        !TitleLinesWanted(*this, TDBGrid::Options(), exOptions_) ||
        RowHeights(0) == ExpectedTitleHeight())
        return;
    SetRowHeights(0, ExpectedTitleHeight());
    UpdateRowCount();
}

void TkwmDBGrid::SetScrollBars(TScrollStyle value) {
    SetScrollBarsValue(value);
    // The scroll bar styles belong to the window, so an existing window is rebuilt. Before the
    // handle exists, storing the value is enough.
    if (HandleAllocated())
        RecreateWnd();
}

// The style bits are settled before the base call, because the client area it works out depends on
// which scroll bars are present.
void TkwmDBGrid::WMNCCalcSize(TMessage& m) {
    uint32_t style = WindowStyle();
    if (exOptions_.Contains(eoAutoWidth))
        style &= ~WS_HSCROLL;
    TDataSource* src = DataSource();
    TDataSet* ds = src ? src->DataSet() : nullptr;
    if (ds && ds->Active()) {
        const int32_t rowHeight = std::max(1, DefaultRowHeight());
        // One row is taken off the number that fits. At height 220 and row height 20 that leaves
        // 10, so 10 records need no bar and 11 do. The std::max above keeps a zero row height from
        // dividing by zero.
        if (gridStyle_->VScroller() || Height() / rowHeight - 1 < ds->RecordCount())
            style |= WS_VSCROLL;
        else
            style &= ~WS_VSCROLL;
    }
    SetWindowStyle(style);
    TDBGrid::WMNCCalcSize(m);
}
