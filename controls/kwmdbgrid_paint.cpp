// TkwmDBGrid's painting: the cell-properties record filled per cell (text,
// font, colours, check box or image, indicator, marks and frame), the
// colour rules of stripes and highlighting, memo and Boolean display, and
// the drawing of each cell kind from the record alone.

#include <algorithm>
#include <array>
#include <memory>

#include "controls/kwmdbgrid.h"
#include "platform/db/dataset.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

namespace {
constexpr size_t kMemoCrop = 100;
// Limits the memo text before its line breaks are replaced, so the displayed result can be longer:
// each two-character break grows to three characters.
constexpr size_t kMemoMarkLength = 500;

// The title-mark bitmaps, loaded once on first use.
TBitmap* TitleBitmap(const char* name) {
    static std::array<std::pair<const char*, std::unique_ptr<TBitmap>>, 5> cache{{
        {"KWM_ARROWASC", nullptr},
        {"KWM_ARROWDESC", nullptr},
        {"KWM_FILTER", nullptr},
        {"KWM_FILTERASC", nullptr},
        {"KWM_FILTERDESC", nullptr},
    }};
    for (auto& [n, bmp] : cache) {
        if (std::string_view(n) != name)
            continue;
        if (!bmp) {
            bmp = std::make_unique<TBitmap>();
            bmp->LoadFromResourceName(n);
        }
        return bmp.get();
    }
    return nullptr;
}

std::string ReplaceLineBreaks(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is replaced, and both characters are consumed; a lone
        // CR or LF is copied unchanged. MemoTextFromEdit turns the same mark back into a break, so
        // the two strings must stay identical.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += " \xA7 ";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Cuts at the first CR only. Text that starts with a CR gives an empty line, which MemoDisplayText
// answers by falling back to the whole text.
std::string FirstLine(const std::string& text) {
    const size_t cr = text.find('\r');
    return cr == std::string::npos ? text : text.substr(0, cr);
}

// A null field counts as no memo, and GetEditText relies on this instead of testing the pointer
// itself.
bool IsMemo(const TField* f) {
    return f && (f->DataType() == ftMemo || f->DataType() == ftFmtMemo);
}
}  // namespace

// A filter mark takes precedence and carries the sort direction with it, so a filtered and sorted
// column still shows a single mark. With neither filter nor sort the result is nullptr and no mark
// is drawn.
const char* TkwmDBGrid::TitleMarkName(bool filtered, TkwmSortType sort) {
    if (filtered)
        return sort == stAscending ? "KWM_FILTERASC"
                                   : (sort == stDescending ? "KWM_FILTERDESC" : "KWM_FILTER");
    if (sort == stAscending)
        return "KWM_ARROWASC";
    if (sort == stDescending)
        return "KWM_ARROWDESC";
    return nullptr;
}

std::string TkwmDBGrid::MemoDisplayText(TMemoTextDisplay mode, const std::string& displayText,
                                        const std::string& whole) {
    switch (mode) {
        case mtdStandard:
            // The field's "(Memo)" placeholder is shown as an empty cell; any other display text
            // passes through.
            return displayText == "(Memo)" ? std::string() : displayText;
        case mtdFull:
            return whole;
        case mtdCropped: {
            // The first line is taken before the cut, so the limit of 100 applies to that line
            // alone: a first line of 30 characters is shown complete and one of 250 loses its last
            // 150.
            const std::string line = FirstLine(whole).substr(0, kMemoCrop);
            return line.empty() ? whole : line;
        }
        case mtdLine1: {
            const std::string line = FirstLine(whole);
            return line.empty() ? whole : line;
        }
        case mtdPMark:
            return ReplaceLineBreaks(whole.substr(0, kMemoMarkLength));
    }
    return displayText;
}

// The text comes from the record the data link currently points at, so FillCellProps moves the
// link before calling this. Only the string that the mode uses is fetched, the other being passed
// empty. A column that is not a TkwmDBColumn is treated as mtdStandard.
std::string TkwmDBGrid::CellText(TColumn* column) const {
    TField* f = column ? column->Field() : nullptr;
    if (!f)
        return {};
    if (!IsMemo(f))
        return f->DisplayText();
    auto* k = dynamic_cast<TkwmDBColumn*>(column);
    const TMemoTextDisplay mode = k ? k->MemoTextDisplay() : mtdStandard;
    return MemoDisplayText(mode, mode == mtdStandard ? f->DisplayText() : std::string(),
                           mode == mtdStandard ? std::string() : f->AsString());
}

std::string TkwmDBGrid::GetEditText(int32_t ACol, int32_t ARow) {
    const std::string text = TDBGrid::GetEditText(ACol, ARow);
    // The field is looked up through the selected column, not through ACol, and an index below 0
    // leaves the base text untouched.
    TColumn* column = SelectedIndex() >= 0 ? Columns()->Items(SelectedIndex()) : nullptr;
    TField* f = column ? column->Field() : nullptr;
    if (!IsMemo(f))
        return text;
    return MemoEditText(column, text, f->AsString());
}

std::string TkwmDBGrid::MemoEditText(TColumn* column, const std::string& text,
                                     const std::string& whole) const {
    auto* k = dynamic_cast<TkwmDBColumn*>(column);
    const TMemoTextDisplay mode = k ? k->MemoTextDisplay() : mtdStandard;
    // A base text that is the memo's own value gets the column's treatment
    // too: with line breaks it would otherwise reach the one-line editor raw
    // and differ from what the cell shows.
    if (!text.empty() && AnsiUpperCase(text) != "(MEMO)" && (mode == mtdStandard || text != whole))
        return text;
    if (mode == mtdStandard)
        return text;
    // Here the whole memo is converted, without the 500-character limit used for display, since a
    // shortened text would lack its tail when edited.
    if (mode == mtdPMark)
        return ReplaceLineBreaks(whole);
    return MemoDisplayText(mode, text, whole);
}

// Reverses the line-break marks of mtdPMark: "a", mark, "b" becomes two lines again. The other
// modes never insert marks, so their text is returned as typed. The mark sequence entered by hand
// also becomes a break.
std::string TkwmDBGrid::MemoTextFromEdit(TColumn* column, const std::string& typed) const {
    auto* k = dynamic_cast<TkwmDBColumn*>(column);
    if (!k || k->MemoTextDisplay() != mtdPMark)
        return typed;
    return StringReplace(typed, " \xA7 ", "\r\n", rfReplaceAll);
}

bool TkwmDBGrid::IsCheckBoxColumn(const TColumn* column) const {
    // Field() is not const, hence the cast; the column is only read here.
    const TField* f = column ? const_cast<TColumn*>(column)->Field() : nullptr;
    return exOptions_.Contains(eoBooleanAsCheckBox) && f && f->DataType() == ftBoolean;
}

// The caller passes f as true when the row is selected or current, so a row that is neither gets
// no mark. The data set is touched only after that test.
TkwmIndicatorType TkwmDBGrid::IndicatorFor(bool f, bool currentRow) const {
    // With check boxes and a kept selection the boxes already show which rows are selected, so
    // only the current row gets a mark.
    if (exOptions_.Contains(eoCheckBoxSelect) && exOptions_.Contains(eoKeepSelection))
        return f && currentRow ? indSelected : indNone;
    if (!f)
        return indNone;
    switch (DataLink()->DataSet()->State()) {
        case dsBrowse:
            if (exOptions_.Contains(eoKeepSelection))
                return currentRow ? indSelected : indSelectedCurrentRow;
            return indCurrentRow;
        case dsEdit:
            return indEdit;
        case dsInsert:
            return indInsert;
        default:
            return indNone;
    }
}

void TkwmDBGrid::ApplyPlainColours(int32_t ARow) {
    if (gridStyle_->UseStripes()) {
        // Stripes count from the first scrolling row: with TopRow() 1, row 1 is even and row 2
        // odd. Title row 0 gives -1, whose remainder is -1 in C++, so the test must be against 0
        // and not for 1.
        const bool odd = (ARow - TopRow()) % 2 != 0;
        const TRowParams* p = odd ? static_cast<const TRowParams*>(gridStyle_->Stripes()->OddRows())
                                  : gridStyle_->Stripes()->EvenRows();
        cellProps_.Color = p->Color();
        cellFont_.SetColor(p->FontColor());
    } else {
        cellProps_.Color = Color();
        cellFont_.SetColor(Font()->Color());
    }
}

// Order decides the colours: the focused cell first, then the rest of the current row, then other
// selected rows, then the plain or striped colours. Works on cellProps_ and cellFont_, which must
// already hold the cell's text and base font.
void TkwmDBGrid::ApplyColourRules(TColumn* column, int32_t ACol, int32_t ARow, bool selected,
                                  bool currentRow, TGridDrawState state) {
    const int32_t dataCol = ACol - IndicatorOffsetOf();
    // HighlightCell gets data coordinates, without the indicator and title. For the indicator cell
    // the column is therefore -1.
    cellProps_.Highlighted = HighlightCell(dataCol, ARow - TitleOffset(), cellProps_.Text, state);
    const TkwmDBGridHighlighting* h = gridStyle_->Highlighting();
    const TDBGridOptions o = TDBGrid::Options();
    if (currentRow) {
        // With dgRowSelect, or when UseSelected is off, the focused cell is coloured like the rest
        // of its row.
        if (ACol == Col() && !o.Contains(dgRowSelect) && h->UseSelected()) {
            cellProps_.Color = h->Selected()->Color();
            cellFont_.SetColor(h->Selected()->FontColor());
            // The indicator passes a null column and so never becomes editable. Cells outside this
            // branch keep the value from the reset record.
            cellProps_.Editable =
                !DataLink()->ReadOnly() && column && !column->ReadOnly() && o.Contains(dgEditing);
        } else {
            cellProps_.Color = h->Active()->Color();
            cellFont_.SetColor(h->Active()->FontColor());
            // Bold is added to the styles the font already has, so an italic column stays italic.
            if (h->Active()->Bold())
                cellFont_.SetStyle(cellFont_.Style() + TFontStyles{fsBold});
        }
    } else if (selected && h->UseSelected()) {
        cellProps_.Color = h->Selected()->Color();
        cellFont_.SetColor(h->Selected()->FontColor());
    } else {
        ApplyPlainColours(ARow);
    }
}

// Builds the record that the drawing methods read. The result refers to cellProps_, and its Font
// to cellFont_, so both are overwritten by the next call and must not be kept for a later cell.
const TDBCellProperties& TkwmDBGrid::FillCellProps(int32_t ACol, int32_t ARow,
                                                   TGridDrawState state) {
    TDBCellProperties& cp = cellProps_;
    const int32_t offset = IndicatorOffsetOf();
    const bool indicator = ACol < offset;
    TColumn* column = indicator ? nullptr : ColumnAt(ACol);
    auto* kcol = dynamic_cast<TkwmDBColumn*>(column);
    cellFont_.Assign(*Font());
    cp = TDBCellProperties{};
    cp.State = state;
    // State 2 stands for a null value and is drawn as a dash. It is the starting value for data
    // columns with eoShowNullCheckState, and stays in place when a Boolean cell has no text.
    cp.CheckState = exOptions_.Contains(eoShowNullCheckState) && column ? 2 : 0;
    cp.Filtered = kcol && kcol->Filtered();
    cp.YesIsTick = yesIsTick_;
    cp.Font = &cellFont_;
    cp.Color = Color();
    cp.GlyphAlign = kcol ? kcol->gAlignH() : taCenter;
    cp.SortType = kcol ? kcol->SortType() : stNone;
    cp.FrameColor = gridLineColour_;
    cp.FrameWidth = GridLineWidth();
    // A grid column with no data column behind it keeps just these defaults, and no event is
    // raised for it.
    if (!indicator && column == nullptr)
        return cp;
    const bool titleGradient = gridStyle_->Title()->Direction() != fdNone;

    if (ARow < TitleOffset()) {
        cp.TitleLines = exOptions_.Contains(eoTitleLines);
        if (column) {
            cp.Text = column->Title()->Caption();
            cellFont_.Assign(*column->Title()->Font());
            cp.Alignment = column->Title()->Alignment();
        }
        cp.Gradient = titleGradient;
        cp.Color = FixedColor();
    } else if (HasActiveData() && ARow - TitleOffset() < DataLink()->RecordCount()) {
        // Field values are read through the link's active record, so it is moved to this row for
        // the duration and restored on both paths. Whether this is the current row has to be
        // worked out before the move.
        const int32_t old = DataLink()->ActiveRecord();
        const bool currentRow = ARow - TitleOffset() == old;
        DataLink()->SetActiveRecord(ARow - TitleOffset());
        try {
            const bool selected = RowIsSelected();
            if (indicator) {
                // In this mode the indicator follows the row's colours like a data cell; otherwise
                // it looks like the title, with its gradient or the fixed colour.
                if (exOptions_.Contains(eoFixedLikeColumn)) {
                    cp.Gradient = false;
                    ApplyColourRules(nullptr, ACol, ARow, selected, currentRow, state);
                } else {
                    cp.Gradient = titleGradient;
                    cp.Color = FixedColor();
                }
                cp.Alignment = taCenter;
                if (exOptions_.Contains(eoCheckBoxSelect)) {
                    cp.CheckKind = 1;
                    // Without multi-select only the current row can show a tick; the other boxes
                    // stay at 0.
                    if (multiSelect_ || currentRow)
                        cp.CheckState = selected ? 1 : 0;
                }
                cp.Indicator = IndicatorFor(selected || currentRow, currentRow);
                if (OnGetCellParams)
                    OnGetCellParams(this, nullptr, ACol, ARow, cp);
            } else {
                cp.Text = CellText(column);
                if (IsCheckBoxColumn(column)) {
                    cp.CheckKind = 1;
                    if (!cp.Text.empty()) {
                        // Only the first letter counts, in either case: "True", "yes" and "1" give
                        // 1, while "False" or "No" give 0. The emptiness test above makes reading
                        // the first character valid.
                        const char c = AnsiUpperCase(cp.Text.substr(0, 1))[0];
                        cp.CheckState = c == '1' || c == 'T' || c == 'Y' ? 1 : 0;
                    }
                } else if (kcol && kcol->UseImages()) {
                    cp.CheckKind = 2;
                    // Text that is not a number gives -1, which DrawImage rejects, so such a cell
                    // stays without an image.
                    cp.ImageIndex = StrToIntDef(Trim(cp.Text), -1);
                }
                // The column's font has to be in place before the colour rules, which change its
                // colour and style; assigning it later would undo them.
                cellFont_.Assign(*column->Font());
                cp.Gradient = false;
                cp.Alignment = column->Alignment();
                ApplyColourRules(column, ACol, ARow, selected, currentRow, state);
                // Raised while the link still stands on this row, so a handler can read the row's
                // other fields, and after the colour rules, so it can change what they chose.
                if (OnGetCellParams)
                    OnGetCellParams(this, column->Field(), ACol, ARow, cp);
            }
        } catch (...) {
            DataLink()->SetActiveRecord(old);
            throw;
        }
        DataLink()->SetActiveRecord(old);
    }
    // Comes last, so in fixed cells without a gradient it replaces the fixed colour, the highlight
    // colours and any colours a handler has set.
    if (!cp.Gradient && (ARow < FixedRows() || ACol < FixedCols()))
        ApplyPlainColours(ARow);
    return cp;
}

// --- drawing --------------------------------------------------------------------------------

void TkwmDBGrid::DrawCellText(const TRect& r) {
    TCanvas* canvas = Canvas();
    const TDBCellProperties& cp = cellProps_;
    const TSize size = canvas->TextExtent(cp.Text);
    int32_t tw = size.cx, th = size.cy;
    const bool clipped = tw > r.Width();
    if (clipped)
        tw = r.Width() - 4;
    if (th > r.Height())
        th = r.Height() - 2;
    int32_t dx = 2;
    if (cp.Alignment == taRightJustify)
        dx = r.Width() - tw - 6;
    else if (cp.Alignment == taCenter)
        dx = (r.Width() - tw) / 2;
    // Vertical centring is the default; Layout 0 puts the text at the top and 1 at the bottom.
    int32_t dy = (r.Height() - th) / 2;
    if (cp.Layout == 0)
        dy = 2;
    else if (cp.Layout == 1)
        dy = r.Height() - th - 2;
    // A clear brush leaves the background painted by DrawCell visible behind the letters. It is
    // set back to solid at the end for whatever is drawn next.
    canvas->Brush()->SetStyle(bsClear);
    canvas->Font()->SetColor(cp.Font->Color());
    if (!clipped) {
        canvas->TextRect(r, r.Left + dx, r.Top + dy, cp.Text);
    } else {
        // Text that is too wide goes through DrawText to get an ellipsis. DT_NOPREFIX keeps an
        // ampersand in the data from being taken as an underline mark.
        uint32_t flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (cp.Alignment == taRightJustify)
            flags |= DT_RIGHT;
        else if (cp.Alignment == taCenter)
            flags |= DT_CENTER;
        canvas->DrawText(cp.Text, Rect(r.Left + dx, r.Top + dy, r.Right - 2, r.Bottom), flags);
    }
    canvas->Brush()->SetStyle(bsSolid);
}

void TkwmDBGrid::DrawCheckBox(const TRect& r) {
    TCanvas* canvas = Canvas();
    const TDBCellProperties& cp = cellProps_;
    // The box is 13 pixels square. In a cell 20 wide that starts at 0, it begins at 3 when
    // centred, 1 when left-aligned and 6 when right-aligned.
    int32_t x = r.Left + (r.Width() - 13) / 2;
    if (cp.Alignment == taLeftJustify)
        x = r.Left + 1;
    else if (cp.Alignment == taRightJustify)
        x = r.Right - 14;
    const int32_t y = r.Top + (r.Height() - 13) / 2;
    canvas->Brush()->SetStyle(bsSolid);
    // The null state and a disabled grid both get the grey fill; otherwise the box takes the
    // cell's own colour.
    canvas->Brush()->SetColor(cp.CheckState != 2 && Enabled() ? cp.Color : 0xEFEFEF);
    canvas->Pen()->SetColor(Enabled() ? Font()->Color() : clGray);
    canvas->Pen()->SetWidth(1);
    canvas->Rectangle(x, y, x + 13, y + 13);
    if (cp.CheckState == 1 && cp.YesIsTick) {
        // The tick is seven vertical strokes side by side, each 3 pixels high because LineTo
        // leaves out its end point. The start heights go down from 5 to 7 and then up to 3, which
        // gives the short and the long arm.
        static constexpr int32_t kStarts[7] = {5, 6, 7, 6, 5, 4, 3};
        for (int32_t i = 0; i < 7; ++i) {
            canvas->MoveTo(x + 3 + i, y + kStarts[i]);
            canvas->LineTo(x + 3 + i, y + kStarts[i] + 3);
        }
    } else if (cp.CheckState == 1) {
        canvas->Brush()->SetColor(Enabled() ? clBlack : clGray);
        // Fills the 9 by 9 pixels inside the box, leaving a one-pixel gap to the border on each
        // side.
        canvas->FillRect(Rect(x + 2, y + 2, x + 11, y + 11));
    } else if (cp.CheckState == 2) {
        canvas->MoveTo(x + 3, y + 6);
        canvas->LineTo(x + 9, y + 6);
    }
}

void TkwmDBGrid::DrawImage(const TRect& r) {
    const TDBCellProperties& cp = cellProps_;
    // An index outside the image list, including the -1 for text that is no number, draws nothing.
    if (!images_ || cp.ImageIndex < 0 || cp.ImageIndex >= images_->Count())
        return;
    const int32_t y = r.Top + (r.Height() - images_->Height()) / 2;
    int32_t x = r.Left;
    if (cp.Alignment == taRightJustify)
        x = r.Right - images_->Width();
    else if (cp.Alignment == taCenter)
        x = r.Left + (r.Width() - images_->Width()) / 2;
    // Drawn straight over the cell's background (the image keeps its alpha).
    images_->Draw(Canvas(), x, y, cp.ImageIndex, true);
}

void TkwmDBGrid::DrawIndicator(const TRect& r) {
    TCanvas* canvas = Canvas();
    const TDBCellProperties& cp = cellProps_;
    if (OnGetIndicator) {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetTransparent(true);
        // The handler may fill this bitmap, point to one of its own, or set null to show nothing.
        // bmp keeps ownership of the one created here and frees it in all three cases.
        TBitmap* given = bmp.get();
        OnGetIndicator(this, given, cp.Indicator);
        if (given == nullptr) {
            return;
        }
        // A bitmap of the handler's own stays the handler's.
        TBitmap* shown = given;
        const int32_t x = r.Left + (r.Width() - shown->Width()) / 2;
        const int32_t y = (r.Top + r.Bottom - shown->Height()) / 2;
        canvas->Draw(x, y, shown);
        return;
    }
    const int32_t w = indicatorImages_->Width();
    // With check boxes the centre of the cell is taken by the box, so the mark moves to the right
    // edge.
    const int32_t x =
        exOptions_.Contains(eoCheckBoxSelect) ? r.Right - w : r.Left + (r.Width() - w) / 2;
    const int32_t y = (r.Top + r.Bottom - indicatorImages_->Height()) / 2;
    // The indicator value is used directly as the image index, so the order of the enumeration and
    // of the images must agree. DrawCell has already left out indNone.
    indicatorImages_->Draw(canvas, x, y, static_cast<int32_t>(cp.Indicator), true);
}

void TkwmDBGrid::DrawTitleMark(const TRect& r, TColumn* column) {
    const TDBCellProperties& cp = cellProps_;
    const char* name = TitleMarkName(cp.Filtered, cp.SortType);
    TBitmap* bmp = name ? TitleBitmap(name) : nullptr;
    if (!bmp || bmp->Empty())
        return;
    // The mark goes to the end opposite the caption's alignment: at the left for right-aligned
    // titles, otherwise at the right.
    const bool right = column && column->Title()->Alignment() == taRightJustify;
    const int32_t x = right ? r.Left + 2 : r.Right - 12;
    // The transparent colour is read from the pixel at 9, 9, which exists only if both sides are
    // at least 10 pixels; smaller bitmaps use clDefault.
    const TColor transparent =
        bmp->Width() > 9 && bmp->Height() > 9 ? bmp->Canvas()->Pixels(9, 9) : clDefault;
    DrawBitmapMasked(Canvas(), x, r.Top + 5, bmp, transparent);
}

// Paints in layers that later steps rely on: background, content, title edges, indicator, grid
// lines, frame, and finally the title extras or the data cell events. Swapping them would let one
// layer cover another.
void TkwmDBGrid::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
    TDataSet* ds = DataLink()->DataSet();
    // With a closed data set only the title row is drawn, and the same holds when there is no data
    // set at all.
    if (ds && !ds->Active() && !(TitleOffset() > 0 && ARow == 0))
        return;
    if (!ds && ARow >= TitleOffset())
        return;
    TCanvas* canvas = Canvas();
    // Must come before any drawing, since the helpers below take no cell data as parameters and
    // read cellProps_ instead.
    FillCellProps(ACol, ARow, AState);
    const TDBCellProperties& cp = cellProps_;
    const bool title = ARow < TitleOffset();
    TColumn* column = ACol < IndicatorOffsetOf() ? nullptr : ColumnAt(ACol);

    if (cp.Gradient) {
        TRect g = ARect;
        // The gradient stops one pixel short, leaving room for the title line at the bottom.
        if (title && exOptions_.Contains(eoTitleLines))
            g.Bottom -= 1;
        const TkwmGradientDraw* t = gridStyle_->Title();
        GradientFill(canvas, g, t->ColorFrom(), t->ColorTo(), t->Direction(), 255);
    } else {
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(cp.Color);
        canvas->FillRect(ARect);
    }
    canvas->Font()->Assign(*cp.Font);
    // A handler can set SkipContent to suppress text, box or image; background, lines and frame
    // are still drawn.
    if (!cp.SkipContent) {
        if (cp.CheckKind == 1)
            DrawCheckBox(ARect);
        else if (cp.CheckKind == 2)
            DrawImage(ARect);
        else
            DrawCellText(ARect);
    }
    const TDBGridOptions o = TDBGrid::Options();
    if (cp.TitleLines) {
        canvas->Pen()->SetColor(clBtnShadow);
        if (!o.Contains(dgColLines)) {
            // The line runs to one pixel above the top because LineTo does not paint its end
            // point.
            canvas->MoveTo(ARect.Right - 1, ARect.Bottom);
            canvas->LineTo(ARect.Right - 1, ARect.Top - 1);
        }
        if (!o.Contains(dgRowLines)) {
            TRect e = ARect;
            canvas->DrawEdge(e, BDR_RAISEDINNER, BF_BOTTOM | BF_LEFT);
        }
    }
    if (cp.Indicator != indNone && ACol == 0 && o.Contains(dgIndicator))
        DrawIndicator(ARect);
    // The grid lines after the cell, in the grid's own colour; a title
    // row's reach one line width further down.
    const int32_t lw = GridLineWidth();
    // The lines lie at ARect.Right and the bottom edge, just outside the cell's own pixels, so the
    // background fill of this cell does not touch them.
    if (lw > 0 && (o.Contains(dgColLines) || o.Contains(dgRowLines))) {
        canvas->Pen()->SetStyle(psSolid);
        canvas->Pen()->SetWidth(lw);
        canvas->Pen()->SetColor(gridLineColour_);
        const int32_t bottom = title ? ARect.Bottom + lw : ARect.Bottom;
        if (o.Contains(dgColLines)) {
            canvas->MoveTo(ARect.Right, bottom);
            canvas->LineTo(ARect.Right, ARect.Top - lw);
        }
        if (o.Contains(dgRowLines)) {
            canvas->MoveTo(ARect.Left, bottom);
            canvas->LineTo(ARect.Right, bottom);
        }
    }
    if (cp.Framed) {
        const int32_t w = cp.FrameWidth;
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(cp.FrameColor);
        const TRect& r = ARect;
        if (cp.FrameTop)
            canvas->FillRect(Rect(r.Left, r.Top, r.Right + w, r.Top + w));
        // The bottom and right bars reach over the grid line. With Bottom 40, a width of 1 fills
        // row 40 and a width of 3 fills rows 38 to 40. The frame is drawn after the grid lines so
        // that it covers them.
        if (cp.FrameBottom)
            canvas->FillRect(Rect(r.Left, r.Bottom - w + 1, r.Right + w, r.Bottom + 1));
        if (cp.FrameLeft)
            canvas->FillRect(Rect(r.Left, r.Top, r.Left + w, r.Bottom + 1));
        if (cp.FrameRight)
            canvas->FillRect(Rect(r.Right - w + 1, r.Top, r.Right + 1, r.Bottom + 1));
    }
    if (title) {
        if (cp.Filtered || cp.SortType != stNone)
            DrawTitleMark(ARect, column);
        // A hollow 12-pixel square in the corner cell, drawn only with multi-select and without
        // eoNoQuickSelectAll. The clear brush keeps the title background visible inside it.
        if (ACol == 0 && multiSelect_ && o.Contains(dgIndicator) &&
            !exOptions_.Contains(eoNoQuickSelectAll)) {
            const int32_t cx = ARect.Left + (ARect.Width() - 12) / 2;
            const int32_t cy = ARect.Top + (ARect.Height() - 12) / 2;
            canvas->Brush()->SetStyle(bsClear);
            canvas->Rectangle(cx, cy, cx + 12, cy + 12);
            canvas->Brush()->SetStyle(bsSolid);
        }
        if (OnDrawColumnTitle)
            OnDrawColumnTitle(this, ARect, ACol, column, AState);
        // Title cells end here, so they never raise the data cell events.
        return;
    }
    if ((OnDrawColumnCell || OnDrawDataCell) && HasActiveData() &&
        ARow - TitleOffset() < DataLink()->RecordCount()) {
        // FillCellProps has put the link back by now, so it is moved to this row again for the
        // handlers to read its fields, then restored even if one throws.
        const int32_t old = DataLink()->ActiveRecord();
        DataLink()->SetActiveRecord(ARow - TitleOffset());
        try {
            if (OnDrawColumnCell)
                OnDrawColumnCell(this, ARect, ACol, column, AState);
            if (OnDrawDataCell)
                OnDrawDataCell(this, ARect, column ? column->Field() : nullptr, AState);
        } catch (...) {
            DataLink()->SetActiveRecord(old);
            throw;
        }
        DataLink()->SetActiveRecord(old);
    }
}

void TkwmDBGrid::Paint() {
    TDBGrid::Paint();
    // If the title height has drifted, both steps are needed again: the first sets the style's
    // height and the second adds the line allowance when wanted.
    if (TitleOffset() > 0 && RowCount() > 0 && RowHeights(0) != ExpectedTitleHeight() && Parent()) {
        ApplyTitleHeight();
        ApplyTitleLines();
    }
    // The message is written over the finished cells with a clear brush, so they remain visible
    // behind it. noDataShown_ records whether this painting ended with the message on screen.
    if (!HasActiveData() && !exOptions_.Contains(eoHideNoDataMsg)) {
        TCanvas* canvas = Canvas();
        canvas->Font()->Assign(*Font());
        canvas->Brush()->SetStyle(bsClear);
        canvas->DrawText(kNoDataText, ClientRect(),
                         DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        canvas->Brush()->SetStyle(bsSolid);
        noDataShown_ = true;
    } else {
        noDataShown_ = false;
    }
}
