/*
 * Decides how each grid cell looks, paints it, fills the header row, prepares cell hints and fits
 * the column widths. DrawCell asks CellProperties for one record per cell, which combines the
 * grid's font, the style's colours and the changes made by OnGetCellParams, and then paints
 * background, text and image from it. That record and its font are members reused for each cell,
 * so a result must be used before the next call. Hints go their own way through CMHintShow and
 * PrepareHint, and FitColumns runs when it is called from outside.
 */
#include "controls/kwmstringgrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/rxutils.h"
#include "platform/rtl/properties.h"
#include "platform/ui/winapi.h"

namespace {
const TEnumInfo kIOFormatInfo{"TkwmSGIOFormat", {"lsStandard", "lsDelimited", "lsXML"}};
}

VOD_IMPLEMENT_CLASS(TkwmStringGrid,
                    Publish::Integer("DefaultFixedColWidth", &TkwmStringGrid::DefaultFixedColWidth,
                                     &TkwmStringGrid::SetDefaultFixedColWidth),
                    Publish::Object("GridStyle", &TkwmStringGrid::GridStyle,
                                    &TkwmStringGrid::SetGridStyle),
                    Publish::Boolean("ForceHintDisplay", &TkwmStringGrid::ForceHintDisplay,
                                     &TkwmStringGrid::SetForceHintDisplay),
                    Publish::Object("ColumnHeaders", &TkwmStringGrid::ColumnHeaders,
                                    &TkwmStringGrid::SetColumnHeaders),
                    Publish::Object("Delimiters", &TkwmStringGrid::Delimiters,
                                    &TkwmStringGrid::SetDelimiters),
                    Publish::Enum("IOFormat", kIOFormatInfo, &TkwmStringGrid::IOFormat,
                                  &TkwmStringGrid::SetIOFormat),
                    Publish::Boolean("BoldFixedRows", &TkwmStringGrid::BoldFixedRows,
                                     &TkwmStringGrid::SetBoldFixedRows),
                    Publish::Boolean("BoldFixedCols", &TkwmStringGrid::BoldFixedCols,
                                     &TkwmStringGrid::SetBoldFixedCols))

TkwmStringGrid::TkwmStringGrid(TComponent* owner)
    : TStringGrid(owner),
      gridStyle_(std::make_unique<TkwmGridStyle>(this)),
      columnHeaders_(std::make_unique<TStringList>()),
      delimiters_(std::make_unique<TkwmSGDelimiters>()) {
    // The record points at the grid's own cellFont_, so CellProperties changes the painted font by
    // changing that member.
    props_.Font = &cellFont_;
}

TkwmStringGrid::~TkwmStringGrid() = default;

// The width reaches the columns that are fixed at the time of the call; raising FixedCols later
// does not apply it to the new ones here.
void TkwmStringGrid::SetDefaultFixedColWidth(int32_t value) {
    defaultFixedColWidth_ = value;
    for (int32_t c = 0; c < FixedCols(); ++c)
        SetColWidths(c, value);
    ColWidthsChanged();
    Invalidate();
}

void TkwmStringGrid::SetImages(TImageList* value) {
    images_ = value;
    Invalidate();
}

void TkwmStringGrid::SetGridStyle(TkwmGridStyle* value) {
    if (value)
        gridStyle_->Assign(value);
}

// Null empties the titles, whereas SetGridStyle and SetDelimiters ignore null.
void TkwmStringGrid::SetColumnHeaders(TStrings* value) {
    if (value)
        columnHeaders_->Assign(value);
    else
        columnHeaders_->Clear();
    FillHeaderRow();
}

void TkwmStringGrid::SetDelimiters(TkwmSGDelimiters* value) {
    if (value)
        delimiters_->Assign(value);
}

void TkwmStringGrid::SetBoldFixedRows(bool value) {
    boldFixedRows_ = value;
    Invalidate();
}

void TkwmStringGrid::SetBoldFixedCols(bool value) {
    boldFixedCols_ = value;
    Invalidate();
}

// The header row is written again once loading is over, so that it matches the loaded titles and
// the final number of columns.
void TkwmStringGrid::Loaded() {
    TStringGrid::Loaded();
    FillHeaderRow();
}

// Row 0 is cleared over its whole width first, so text put there by other means is lost. With 5
// columns and 3 titles, cells 3 and 4 stay empty; with 7 titles the last two are ignored.
void TkwmStringGrid::FillHeaderRow() {
    if (FixedRows() < 1)
        return;
    for (int32_t c = 0; c < ColCount(); ++c)
        SetCells(c, 0, "");
    const int32_t n = std::min(ColCount(), columnHeaders_->Count());
    for (int32_t c = 0; c < n; ++c)
        SetCells(c, 0, columnHeaders_->Strings(c));
}

// --- cell properties -------------------------------------------------------------------

void TkwmStringGrid::RowColours(int32_t ARow, TColor& color, TColor& fontColor) const {
    // With TopRow 5, rows 5 and 7 are even and row 6 is odd. A fixed row above gives a negative
    // difference, whose remainder of -1 also counts as odd.
    if (gridStyle_->UseStripes()) {
        // Counted from the top visible row, so the stripes stay with the
        // rows shown rather than with the data.
        const bool even = (ARow - TopRow()) % 2 == 0;
        const TRowParams* pair =
            even ? static_cast<const TRowParams*>(gridStyle_->Stripes()->EvenRows())
                 : gridStyle_->Stripes()->OddRows();
        color = pair->Color();
        fontColor = pair->FontColor();
    } else {
        color = Color();
        fontColor = Font()->Color();
    }
}

const TCellProperties& TkwmStringGrid::CellProperties(int32_t ACol, int32_t ARow) {
    const bool fixedRow = ARow < FixedRows();
    const bool fixedCol = ACol < FixedCols();
    const bool rowSelect = OptionsValue().Contains(goRowSelect);
    const TkwmDBGridHighlighting* hl = gridStyle_->Highlighting();

    props_.ImageIndex = -1;
    props_.Text = Cells(ACol, ARow);
    // The font is copied afresh for each cell, otherwise the bold style or colour of the previous
    // cell would carry over.
    cellFont_.Assign(*Font());
    TFontStyles style = cellFont_.Style();
    if ((boldFixedRows_ && fixedRow) || (boldFixedCols_ && fixedCol))
        style.Include(fsBold);
    props_.FixedLook = fixedRow || fixedCol;
    // In DrawCell 0 means left (or top), 1 right (or bottom) and 2 centred. Cells of row 0 are
    // centred except in column 0, and the image goes to the side the text leaves free: right of
    // left-aligned text, otherwise left.
    props_.Alignment = (ARow == 0 && ACol > 0) ? 2 : 0;
    props_.VAlignment = 2;
    props_.ImageAlignment = props_.Alignment == 0 ? 1 : 0;

    TColor fontColor = cellFont_.Color();
    const bool selected = !fixedRow && !fixedCol && IsSelectedCell(ACol, ARow);
    // The order of the cases matters. With one fixed column and Row 3, cell (0, 3) takes the
    // Active colours, while (2, 3) takes the Selected colours if it is selected and UseSelected is
    // on, otherwise the row colours. With goRowSelect the first case is off and (2, 3) takes the
    // Active colours too. Fixed columns of other rows end at FixedColor.
    if (hl->UseSelected() && !rowSelect && selected) {
        props_.Color = hl->Selected()->Color();
        fontColor = hl->Selected()->FontColor();
    } else if (!fixedCol && !(rowSelect && ARow == Row())) {
        RowColours(ARow, props_.Color, fontColor);
    } else if (ARow == Row()) {
        props_.Color = hl->Active()->Color();
        fontColor = hl->Active()->FontColor();
        if (hl->Active()->Bold() && !fixedCol)
            style.Include(fsBold);
    } else {
        props_.Color = FixedColor();
    }
    cellFont_.SetStyle(style);
    cellFont_.SetColor(fontColor);

    if (OnGetCellParams)
        OnGetCellParams(this, ACol, ARow, props_);

    // When the event turns FixedLook off, the cell is painted as a data cell and takes the row's
    // colours, which replace those set before, including the ones from the event. A fixed cell
    // that keeps FixedLook gets the title gradient, so its Color is not painted.
    if ((fixedRow || fixedCol) && !props_.FixedLook) {
        TColor color, font;
        RowColours(ARow, color, font);
        props_.Color = color;
        cellFont_.SetColor(font);
    }
    return props_;
}

// --- painting ------------------------------------------------------------------------------

void TkwmStringGrid::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect,
                              TGridDrawState AState) {
    const TCellProperties& p = CellProperties(ACol, ARow);
    TCanvas* canvas = Canvas();

    if (p.FixedLook) {
        TRect r = ARect;
        // The bottom pixel row is left out of the gradient, leaving room for the horizontal line.
        if (OptionsValue().Contains(goFixedHorzLine))
            r.Bottom -= 1;
        const TkwmGradientDraw* title = gridStyle_->Title();
        GradientFill(canvas, r, title->ColorFrom(), title->ColorTo(), title->Direction(), 255);
    } else {
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(p.Color);
        canvas->FillRect(ARect);
    }

    if (!p.Text.empty()) {
        canvas->Font()->Assign(*p.Font);
        // A clear brush lets the text stand on the gradient or fill without a box of its own. The
        // font must be assigned before the text is measured.
        canvas->Brush()->SetStyle(bsClear);
        const TSize size = canvas->TextExtent(p.Text);
        // The text box is cut to the cell: at a width of 64 it gets at most 58 pixels, so long
        // centred text starts 3 pixels in and loses its end. Cells up to 6 pixels wide or 2 high
        // show no text.
        const int32_t w = std::min(size.cx, ARect.Width() - 6);
        const int32_t h = std::min(size.cy, ARect.Height() - 2);
        int32_t x = ARect.Left + 2;
        if (p.Alignment == 1)
            x = ARect.Right - 2 - w;
        else if (p.Alignment == 2)
            x = ARect.Left + (ARect.Width() - w) / 2;
        int32_t y = ARect.Top + 2;
        if (p.VAlignment == 1)
            y = ARect.Bottom - 2 - h;
        else if (p.VAlignment == 2)
            y = ARect.Top + (ARect.Height() - h) / 2;
        if (w > 0 && h > 0)
            canvas->TextRect(Rect(x, y, x + w, y + h), x, y, p.Text);
        canvas->Brush()->SetStyle(bsSolid);
    }

    // An index of -1 or one past the list means no image. The image is drawn after the text and
    // covers it where they overlap.
    if (images_ && p.ImageIndex >= 0 && p.ImageIndex < images_->Count()) {
        const int32_t iw = images_->Width(), ih = images_->Height();
        int32_t x = ARect.Left;
        if (p.ImageAlignment == 1)
            x = ARect.Right - iw;
        else if (p.ImageAlignment == 2)
            x = ARect.Left + (ARect.Width() - iw) / 2;
        const int32_t y = ARect.Top + (ARect.Height() - ih) / 2;
        images_->Draw(canvas, x, y, p.ImageIndex);
    }

    // The platform grid's own draw-cell event comes last.
    TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

// --- hints ---------------------------------------------------------------------------------

bool TkwmStringGrid::PrepareHint(THintInfo& info) {
    const TGridCoord cell = MouseCoord(info.CursorPos.X, info.CursorPos.Y);
    if (cell.X < FixedCols() || cell.Y < FixedRows() || cell.X >= ColCount() ||
        cell.Y >= RowCount())
        return false;
    const TRect rect = CellRect(cell.X, cell.Y);
    if (rect.IsEmpty())
        return false;
    std::string text = Cells(cell.X, cell.Y);
    // The hint window is one pixel larger than the cell on each side, so a cell 64 wide allows a
    // hint 66 wide.
    const TRect cover = InflateRect(rect, 1, 1);
    info.HintPos = ClientToScreen(cover.TopLeft());
    info.CursorRect = rect;
    info.HintMaxWidth = cover.Width();
    bool force = forceHintDisplay_;
    if (OnGetCellHint) {
        OnGetCellHint(this, cell.X, cell.Y, text, info, force);
        // The event's answer is stored in the property, so it also applies to later hints until it
        // is changed again.
        forceHintDisplay_ = force;
    }
    info.HintStr = text;
    if (!forceHintDisplay_) {
        Canvas()->Font()->Assign(*Font());
        // Five extra letters serve as a margin: the hint is dropped only if the text fits with
        // them. The grid's font is measured, not the one OnGetCellParams may have chosen.
        if (Canvas()->TextWidth(text + "XXXXX") <= rect.Width())
            return false;
    }
    return !text.empty();
}

void TkwmStringGrid::CMHintShow(TMessage& m) {
    // Without forced hints and without a handler the inherited hint logic does the whole job.
    if (!forceHintDisplay_ && !OnGetCellHint) {
        TStringGrid::CMHintShow(m);
        return;
    }
    auto info = reinterpret_cast<THintInfo*>(m.LParam);
    bool show = false;
    try {
        show = info && PrepareHint(*info);
    } catch (...) {
        // A failure while preparing the hint only means no hint.
        show = false;
    }
    // A result of 0 lets the hint appear, 1 suppresses it.
    m.Result = show ? 0 : 1;
}

// --- column fitting ------------------------------------------------------------------------

void TkwmStringGrid::FitColumns() {
    if (ComponentState().Contains(csLoading) || ColCount() < 1)
        return;
    int32_t available = Width();
    const TScrollStyle bars = ScrollBarsValue();
    // The minimum of 1 guards the division below. A client height of 200 with rows of 24 makes
    // room for the scroll bar from 8 rows on.
    const int32_t rowHeight = std::max(1, DefaultRowHeightValue());
    if ((bars == ssVertical || bars == ssBoth) && RowCount() >= ClientHeight() / rowHeight)
        available -= GetSystemMetrics(SM_CXVSCROLL);
    if (BorderStyle() == bsSingle)
        available -= Ctl3D() ? 4 : 2;
    if (OptionsValue().Contains(goVertLine))
        available -= GridLineWidth() * (ColCount() - 1);
    if (ColCount() < 2) {
        SetColWidths(0, std::max(0, available));
        return;
    }
    std::vector<int32_t> scaled;
    int64_t sum = 0;
    // Fixed columns keep their width and are taken off the space; the others share what is left in
    // proportion to their present widths.
    for (int32_t c = 0; c < ColCount(); ++c) {
        if (c < FixedCols())
            available -= ColWidths(c);
        else
            sum += ColWidths(c);
    }
    // A positive sum also proves that there is at least one scrolling column, which the modulo by
    // scaled.size() below relies on.
    if (sum <= 0 || available <= 0)
        return;
    const double factor = static_cast<double>(available) / static_cast<double>(sum);
    int32_t total = 0;
    for (int32_t c = FixedCols(); c < ColCount(); ++c) {
        const int32_t w = static_cast<int32_t>(std::lround(ColWidths(c) * factor));
        scaled.push_back(w);
        total += w;
    }
    // The rounding difference goes one pixel at a time to the columns in
    // order.
    int32_t diff = available - total;
    // Columns already at zero are skipped when shrinking, so the number of turns is limited to
    // make the loop end. For example, three columns of 50 in 100 pixels scale to 33 each, and the
    // missing pixel makes the first one 34.
    const size_t rounds = 2 * scaled.size() * (static_cast<size_t>(std::abs(diff)) + 1);
    for (size_t i = 0, n = 0; diff != 0 && n < rounds; i = (i + 1) % scaled.size(), ++n) {
        if (diff > 0) {
            ++scaled[i];
            --diff;
        } else if (scaled[i] > 0) {
            --scaled[i];
            ++diff;
        }
    }
    for (size_t i = 0; i < scaled.size(); ++i)
        SetColWidths(FixedCols() + static_cast<int32_t>(i), scaled[i]);
}
