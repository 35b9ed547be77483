// The multi-level pick form: loading choice lines into levels, showing and
// placing a level, drawing, keys and mouse.

#include "controls/kwmmlpick.h"

#include <algorithm>

#include "controls/kwmgridsupport.h"
#include "controls/rxutils.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/grids.h"
#include "platform/ui/winapi.h"

// Turns a flat list of text lines into a nested pick menu. Setup parses each line into a record
// and works out its path and whether it has children; ShowLevel then filters the records by path
// into rows_, sizes the grid and places the form. Keys and mouse move hotRow_ or call Choose,
// which opens a sub-level or reports the choice and closes. Since rows_ holds only indexes into
// items_, changing level never alters the records. The launcher owns the lines, runs the form
// inside Popup and writes tick changes back into the line text, so Setup has to run before the
// form is shown.
VOD_IMPLEMENT_CLASS(TkwmMLPickForm)

// --- choice lines ------------------------------------------------------------------

TkwmPickRecord ParsePickLine(const std::string& line) {
    // Splits a line into level marks, caption and the part after the tilde. With one mark in
    // front, "Open~12,3,VDU" gives one level, caption "Open", command 12, image 3, and a disabled
    // entry.
    TkwmPickRecord r;
    size_t i = 0;
    while (i < line.size() && line[i] == kPickLevelMark)
        ++i;
    r.Levels = line.substr(0, i);
    const size_t tilde = line.find('~', i);
    r.Caption = line.substr(i, tilde == std::string::npos ? std::string::npos : tilde - i);
    // Without a tilde the rest of the line is the caption and the other fields keep their
    // defaults.
    if (tilde == std::string::npos)
        return r;
    const std::string tail = Trim(line.substr(tilde + 1));
    // The whole tail is scanned for flag letters, not just its third field, so "~H" alone hides a
    // line. V, E and U change nothing, because they stand for the values a record starts with.
    for (char c : tail) {
        switch (c) {
            case 'h':
            case 'H':
                r.Visible = false;
                break;
            case 'd':
            case 'D':
                r.Enabled = false;
                break;
            case 'c':
            case 'C':
                r.Checked = true;
                break;
            default:
                break;
        }
    }
    const size_t comma = tail.find(',');
    if (comma == std::string::npos) {
        // With no comma the whole tail is the command: "~12" gives 12, and "~H" is not a number
        // and gives 0.
        r.Command = StrToIntDef(tail, 0);
        return r;
    }
    r.Command = StrToIntDef(tail.substr(0, comma), 0);
    const size_t second = tail.find(',', comma + 1);
    // The image number runs to the second comma, or to the end if there is none. An empty or
    // unreadable one becomes -1, which draws no image.
    r.ImageIndex =
        StrToIntDef(tail.substr(comma + 1, second == std::string::npos ? std::string::npos
                                                                       : second - comma - 1),
                    -1);
    return r;
}

// The reverse of ParsePickLine. Path and Leaf are not written, because they follow from the
// neighbouring lines and Setup works them out again.
std::string FormatPickRecord(const TkwmPickRecord& r) {
    std::string out = r.Levels + r.Caption;
    // A record with only default values is written without a tail, so a plain line stays plain.
    if (r.Command == 0 && r.ImageIndex == -1 && r.Visible && r.Enabled && !r.Checked)
        return out;
    out += "~" + std::to_string(r.Command) + "," + std::to_string(r.ImageIndex) + ",";
    out += r.Visible ? 'V' : 'H';
    out += r.Enabled ? 'E' : 'D';
    out += r.Checked ? 'C' : 'U';
    return out;
}

// --- the form ------------------------------------------------------------------------

namespace {

constexpr int32_t kIconColumn = 25;
constexpr int32_t kArrowColumn = 20;
constexpr int32_t kRowHeight = 20;
constexpr int32_t kSeparatorHeight = 6;

// The three glyphs: a back arrow, the sub-level arrow and a tick, on a
// white ground that the bottom-left pixel names transparent.
void PaintGlyphs(TImageList& list) {
    // Three 16-pixel cells side by side; the list cuts the strip into images 0, 1 and 2 in that
    // order, and DrawCell refers to them by these numbers. A shape must stay inside its own cell.
    TBitmap strip(48, 16);
    TCanvas* c = strip.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 48, 16));
    c->Brush()->SetColor(clBlack);
    c->Pen()->SetColor(clBlack);
    c->Polygon({{11, 3}, {4, 8}, {11, 13}});
    c->Polygon({{21, 3}, {28, 8}, {21, 13}});
    c->Pen()->SetWidth(2);
    c->MoveTo(35, 8);
    c->LineTo(38, 12);
    c->LineTo(44, 4);
    list.AddMasked(&strip, clDefault);
}

void DrawGlyph(TCanvas* canvas, TImageList* list, int32_t index, int32_t x, int32_t y) {
    // An index outside the list draws nothing, so callers need not check it.
    if (!list || index < 0 || index >= list->Count())
        return;
    TBitmap b;
    list->GetBitmap(index, &b);
    // The bottom-left pixel of the extracted image gives the transparent colour, so a glyph must
    // leave that corner as background.
    DrawBitmapMasked(canvas, x, y, &b, b.Canvas()->Pixels(0, b.Height() - 1));
}

}  // namespace

TkwmMLPickForm::TkwmMLPickForm(TComponent* owner)
    : TfmDropDown(owner), glyphs_(std::make_unique<TImageList>(16, 16)) {
    {
        TLoadingBracket bracket(this);
        SetKeyPreview(true);
        SetShowHint(true);
        SetBounds(0, 0, 197, 474);
        selections_ = bracket.Create<TDrawGrid>(this);
        selections_->SetName("Selections");
        selections_->SetParent(this);
        selections_->SetAlign(alClient);
        // The columns are icon, caption and sub-level arrow; DrawCell and MouseUpHandler rely on
        // this order.
        selections_->SetColCount(3);
        selections_->SetFixedCols(0);
        selections_->SetFixedRows(0);
        selections_->SetDefaultColWidth(25);
        selections_->SetDefaultRowHeight(kRowHeight);
        // DrawCell paints all cells itself, so the grid's own drawing is off.
        selections_->SetDefaultDrawing(false);
        selections_->SetOptions({goRowSelect});
        selections_->SetScrollBars(ssNone);
        bracket.Finish();
    }
    // Each move of the highlight invalidates the whole grid; double buffering keeps that from
    // flickering.
    selections_->SetDoubleBuffered(true);
    PaintGlyphs(*glyphs_);
    style_ = std::make_unique<TkwmDBGridStyle>(selections_);
    largestWidth_ = Screen->WorkAreaWidth() - 50;

    selections_->OnDrawCell = [this](TObject*, int32_t c, int32_t r, TRect rect, TGridDrawState) {
        DrawCell(c, r, rect);
    };
    selections_->OnKeyDown = [this](TObject*, uint16_t& k, TShiftState s) { KeyDownHandler(k, s); };
    selections_->OnKeyUp = [this](TObject*, uint16_t& k, TShiftState s) { KeyUpHandler(k, s); };
    selections_->OnKeyPress = [this](TObject*, char& k) { KeyPressHandler(k); };
    selections_->OnMouseMove = [this](TObject*, TShiftState, int32_t x, int32_t y) {
        MouseMoveHandler(x, y);
    };
    selections_->OnMouseUp = [this](TObject*, TMouseButton b, TShiftState, int32_t x, int32_t y) {
        MouseUpHandler(b, x, y);
    };
    // Dropping the style also stops DrawCell, which returns at once without one. OnEsc fires only
    // when the form was closed by Escape.
    OnClose = [this](TObject*, TCloseAction&) {
        style_.reset();
        if (ClosedByEscape() && OnEsc)
            OnEsc(this);
    };
    SetActiveControl(selections_);
}

TkwmMLPickForm::~TkwmMLPickForm() = default;

// Translates a grid row into an index into items_. The title row and a filler row give -1; with
// one title row, grid row 3 is rows_[2].
int32_t TkwmMLPickForm::ItemAtRow(int32_t row) const {
    const int32_t i = row - fixedRows_;
    return i >= 0 && i < static_cast<int32_t>(rows_.size()) ? rows_[i] : -1;
}

void TkwmMLPickForm::Setup(TStrings* strings, TImageList* images, bool allowChecked) {
    // Nothing to show: setUp_ is not set here, and DrawCell paints nothing until it is.
    if (!strings || strings->Count() == 0)
        return;
    images_ = images;
    allowChecked_ = allowChecked;
    TFont* font = selections_->Font();
    font->Assign(*Screen->IconFont());
    // Text is measured on the canvas, so it needs the same font as the grid before any width is
    // taken.
    selections_->Canvas()->Font()->Assign(*font);
    selections_->SetGridLineWidth(0);
    items_.clear();
    fixedRows_ = 0;
    // The current level, 1 being the top. pathParts holds the captions of the open parents, so its
    // size is always k - 1.
    int32_t k = 1;
    std::vector<std::string> pathParts;
    int32_t widest = 0;
    std::vector<std::pair<std::string, int32_t>> counts;
    const int32_t n = strings->Count();
    for (int32_t i = 0; i < n; ++i) {
        const std::string line = strings->Strings(i);
        // An empty line is kept as a hidden record, so that items_[i] still belongs to line i.
        if (line.empty()) {
            TkwmPickRecord hidden;
            hidden.Visible = false;
            items_.push_back(hidden);
            continue;
        }
        TkwmPickRecord r = ParsePickLine(line);
        const int32_t level = static_cast<int32_t>(r.Levels.size()) + 1;
        if (level > k) {
            // One level deeper than the previous line at most.
            const std::string parent = items_.empty() ? std::string() : items_.back().Caption;
            pathParts.push_back(parent);
            // One deeper line anywhere gives every level a title row, the top level included.
            fixedRows_ = 1;
            ++k;
        } else if (level < k) {
            // Going from level 3 back to level 1 drops two parents and leaves an empty path. The
            // min keeps the unsigned subtraction from wrapping.
            pathParts.resize(pathParts.size() - std::min<size_t>(pathParts.size(), k - level));
            k = level;
        }
        std::string path;
        for (size_t p = 0; p < pathParts.size(); ++p)
            path += (p ? "\\" : "") + pathParts[p];
        r.Path = path;
        r.Leaf = true;
        // A line is a parent when the next one has a level mark at position k: for a line at level
        // 1 that is the first character of the next line. Separators, the last line and a line
        // before an empty one stay leaves.
        if (i + 1 < n && !IsSeparator(r.Caption)) {
            const std::string next = strings->Strings(i + 1);
            if (!next.empty() && static_cast<int32_t>(next.size()) >= k &&
                next[k - 1] == kPickLevelMark)
                r.Leaf = false;
        }
        // Only leaves can carry a tick, and only when ticks are allowed.
        r.Checked = r.Checked && r.Leaf && allowChecked;
        widest = std::max(widest, selections_->Canvas()->TextWidth(r.Caption));
        // Counts the lines under each path; the largest count sets the overall height.
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == path; });
        if (it == counts.end())
            counts.emplace_back(path, 1);
        else
            ++it->second;
        items_.push_back(r);
    }
    int32_t most = 0;
    for (const auto& c : counts)
        most = std::max(most, c.second);
    // Sized for the fullest level: 5 lines, if kMaxRows allows them, give 5 * 20 + 20 + 2 = 122.
    // Place uses this to choose a vertical direction that can hold for all levels.
    overallHeight_ = std::min(most, kMaxRows) * kRowHeight + kRowHeight + 2;
    overallWidth_ = widest + GetSystemMetrics(SM_CXVSCROLL) + 20;
    selections_->SetColWidths(0, kIconColumn);
    // Must be set before the form is shown, since DrawCell tests it.
    setUp_ = true;
    ShowLevel("");
}

// Makes one level the visible one. Setup, EnterItem and GoUp all come through here, so row
// heights, widths, position and highlight are recomputed together.
void TkwmMLPickForm::ShowLevel(const std::string& path) {
    openPath_ = path;
    rows_.clear();
    int32_t widest = 0;
    TCanvas* canvas = selections_->Canvas();
    for (size_t i = 0; i < items_.size(); ++i) {
        const TkwmPickRecord& r = items_[i];
        // The path must match exactly, so only direct children appear and deeper descendants wait
        // for their own level.
        if (!r.Visible || r.Path != path)
            continue;
        rows_.push_back(static_cast<int32_t>(i));
        widest = std::max(widest, canvas->TextWidth(r.Caption + "XX"));
    }
    const int32_t count = static_cast<int32_t>(rows_.size());
    // A grid needs at least one row that is not fixed, so an empty level keeps one filler row. The
    // row count is set before the fixed rows for the same reason.
    selections_->SetRowCount(std::max(fixedRows_ + count, fixedRows_ + 1));
    selections_->SetFixedRows(fixedRows_);
    // Adds up the title row, a margin of 4 and the first kMaxRows rows; the rest are reached by
    // scrolling. A title, two items and one separator give 20 + 4 + 20 + 20 + 6 = 70.
    int32_t height = fixedRows_ * kRowHeight + 4;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t h = IsSeparator(items_[rows_[i]].Caption) ? kSeparatorHeight : kRowHeight;
        selections_->SetRowHeights(fixedRows_ + i, h);
        if (i < kMaxRows)
            height += h;
    }
    const bool scroll = count > kMaxRows;
    const int32_t scrollWidth = scroll ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    int32_t width = kIconColumn + widest + 24 + scrollWidth;
    // No level is narrower than overallWidth_, and none is wider than largestWidth_ unless
    // overallWidth_ itself is. With limits 120 and 1000, a width of 80 becomes 120 and 1500
    // becomes 1000.
    width = std::min(std::max(width, overallWidth_), std::max(largestWidth_, overallWidth_));
    selections_->SetScrollBars(scroll ? ssVertical : ssNone);
    selections_->SetColWidths(2, kArrowColumn);
    // The caption column takes what the others leave: a form 200 wide without a scroll bar gives
    // 200 - 25 - 20 - 2 = 153.
    selections_->SetColWidths(1, std::max(0, width - kIconColumn - kArrowColumn - scrollWidth - 2));
    Place(width, height);
    if (count > 0) {
        selections_->SetRow(fixedRows_);
        hotRow_ = fixedRows_;
    } else {
        hotRow_ = -1;
    }
    selections_->Invalidate();
    // On the first showing the form is not visible yet, and DoShow moves the pointer instead.
    if (Visible())
        MoveMouseToFirstRow();
}

void TkwmMLPickForm::Place(int32_t width, int32_t height) {
    // Two negative anchors mean none was given. The cursor position is then stored, so later
    // levels open at the same point even though the pointer has moved since.
    if (anchorX_ < 0 && anchorY_ < 0) {
        const TPoint p = GetCursorPos();
        anchorX_ = p.X;
        anchorY_ = p.Y;
    }
    const TRect work = Screen->WorkAreaRect();
    int32_t top;
    // 0 opens downwards, 1 upwards, and 2 leaves the choice open. With the anchor at 900, a work
    // area ending at 1000 and an overall height of 122, down does not fit, so the form opens
    // upwards and a level 70 high gets top 830. The choice is stored, so the form does not flip
    // between levels.
    if (vertical_ == 0 || (vertical_ == 2 && anchorY_ + overallHeight_ <= work.Bottom)) {
        top = anchorY_;
        vertical_ = 0;
    } else if (vertical_ == 1 || anchorY_ - overallHeight_ > 0) {
        top = anchorY_ - height;
        vertical_ = 1;
    } else {
        // Neither side has room for the tallest level: the form is centred on the anchor and the
        // direction stays open for the next level.
        top = anchorY_ - height / 2;
    }
    int32_t left;
    // The same scheme sideways, but judged by the width of the current level.
    if (horizontal_ == 0 || (horizontal_ == 2 && anchorX_ + width <= work.Right)) {
        left = anchorX_;
        horizontal_ = 0;
    } else if (horizontal_ == 1 || anchorX_ - width > 0) {
        left = anchorX_ - width;
        horizontal_ = 1;
    } else {
        left = anchorX_ - width / 2;
    }
    SetBounds(left, top, width, height);
}

// Puts the pointer on the first entry, which is also the highlighted one. Left where it was, its
// next movement could highlight a different row.
void TkwmMLPickForm::MoveMouseToFirstRow() {
    if (rows_.empty())
        return;
    const TRect r = selections_->CellRect(1, fixedRows_);
    const TPoint origin = selections_->ClientOrigin();
    // CellRect is relative to the grid and the cursor is set in screen coordinates, so the client
    // origin is added.
    SetCursorPos(origin.X + (r.Left + r.Right) / 2, origin.Y + (r.Top + r.Bottom) / 2);
}

void TkwmMLPickForm::DoShow() {
    TfmDropDown::DoShow();
    MoveMouseToFirstRow();
}

bool TkwmMLPickForm::EnterItem(int32_t row) {
    const int32_t item = ItemAtRow(row);
    // False tells Choose that there is nothing to open and the entry is a final choice.
    if (item < 0 || items_[item].Leaf)
        return false;
    const TkwmPickRecord& r = items_[item];
    // Builds the path the same way Setup does, so the two strings match: "Recent" below "File"
    // opens "File\Recent".
    ShowLevel(r.Path.empty() ? r.Caption : r.Path + "\\" + r.Caption);
    return true;
}

// Cuts the last part off the path: "File\Recent" becomes "File", then the empty top path, where it
// stops.
void TkwmMLPickForm::GoUp() {
    if (openPath_.empty())
        return;
    const size_t at = openPath_.rfind('\\');
    ShowLevel(at == std::string::npos ? std::string() : openPath_.substr(0, at));
}

void TkwmMLPickForm::SetHot(int32_t row) {
    // Mouse movement calls this constantly; an unchanged row must not cause a repaint.
    if (row == hotRow_)
        return;
    hotRow_ = row;
    selections_->Invalidate();
}

void TkwmMLPickForm::Choose(int32_t row, bool inIconColumn) {
    const int32_t item = ItemAtRow(row);
    // A disabled entry neither opens its sub-level nor reports a result.
    if (item < 0 || !items_[item].Enabled)
        return;
    if (EnterItem(row))
        return;
    const TkwmPickRecord r = items_[item];
    if (IsSeparator(r.Caption))
        return;
    // Set before OnResult, because the launcher reads it while handling the result to decide
    // whether to flip the tick.
    checkedClick_ = inIconColumn && allowChecked_;
    if (OnResult)
        OnResult(r.Caption, r.Path, r.Command);
    Close();
}

void TkwmMLPickForm::KeyDownHandler(uint16_t& key, TShiftState) {
    // Hovering moves only hotRow_, not the grid's own row. Aligning them before the grid handles
    // the key makes Down from a hovered row 4 land on row 5, and Enter pick the hovered row.
    if ((key == VK_RETURN || key == VK_UP || key == VK_DOWN) && hotRow_ >= fixedRows_ &&
        hotRow_ < selections_->RowCount())
        selections_->SetRow(hotRow_);
}

void TkwmMLPickForm::KeyUpHandler(uint16_t& key, TShiftState) {
    switch (key) {
        case VK_RETURN:
            Choose(selections_->Row(), false);
            break;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
            // By key-up the grid has already moved its row, so the highlight only has to follow
            // it.
            SetHot(selections_->Row());
            break;
        case VK_END:
            // An empty level has just the filler row, which must not be highlighted.
            if (!rows_.empty()) {
                selections_->SetRow(selections_->RowCount() - 1);
                SetHot(selections_->Row());
            }
            break;
        case VK_HOME:
            if (!rows_.empty()) {
                selections_->SetRow(fixedRows_);
                SetHot(fixedRows_);
            }
            break;
        case VK_LEFT:
            GoUp();
            break;
        default:
            break;
    }
}

void TkwmMLPickForm::KeyPressHandler(char& key) {
    // Control characters such as Enter and Escape pass through untouched.
    if (static_cast<unsigned char>(key) < 32)
        return;
    const std::string wanted = AnsiLowerCase(std::string(1, key));
    // Searches from below the current row to the end without wrapping, so repeating a letter steps
    // through the entries that start with it.
    for (int32_t row = selections_->Row() + 1; row < fixedRows_ + RowsInUse(); ++row) {
        const std::string& caption = items_[ItemAtRow(row)].Caption;
        if (!caption.empty() && AnsiLowerCase(caption.substr(0, 1)) == wanted) {
            selections_->SetRow(row);
            SetHot(row);
            break;
        }
    }
    // Marks the character as used, whether or not an entry matched.
    key = 0;
}

void TkwmMLPickForm::MouseMoveHandler(int32_t x, int32_t y) {
    int32_t col = -1, row = -1;
    selections_->MouseToCell(x, y, col, row);
    // Over the title row or below the last entry the old highlight stays.
    if (row >= fixedRows_ && ItemAtRow(row) >= 0)
        SetHot(row);
}

void TkwmMLPickForm::MouseUpHandler(TMouseButton button, int32_t x, int32_t y) {
    // The right button goes up a level wherever it is released; a left click on the title row does
    // the same.
    if (button == mbRight) {
        GoUp();
        return;
    }
    if (button != mbLeft)
        return;
    int32_t col = -1, row = -1;
    selections_->MouseToCell(x, y, col, row);
    if (row < 0)
        return;
    if (row < fixedRows_) {
        GoUp();
        return;
    }
    // Column 0 is the icon column, where a click can flip the tick.
    Choose(row, col == 0);
}

// Paints one cell, in order of precedence: title row, filler row, separator, then the icon,
// caption and arrow columns of an entry. Each branch returns, so later ones can rely on the
// earlier cases being excluded.
void TkwmMLPickForm::DrawCell(int32_t col, int32_t row, TRect rect) {
    if (!setUp_ || !style_)
        return;
    TCanvas* c = selections_->Canvas();
    TkwmGradientDraw* title = style_->Title();
    if (row < fixedRows_) {
        TRect r = rect;
        r.Bottom -= 1;
        GradientFill(c, r, title->ColorFrom(), title->ColorTo(), title->Direction(), 255);
        // The path starts at the left edge of column 0 and runs on into the
        // next columns; each title cell paints its own part of it, since a
        // cell paints only inside itself.
        c->Font()->SetStyle({fsBold});
        std::string path = openPath_;
        const int32_t room = selections_->ColWidths(1);
        while (c->TextWidth(path) > room && path.find('\\') != std::string::npos) {
            std::string rest = path.substr(path.find('\\') + 1);
            if (rest.rfind("..\\", 0) == 0)
                rest = rest.substr(3);
            path = "..\\" + rest;
            if (rest.find('\\') == std::string::npos)
                break;
        }
        c->Brush()->SetStyle(bsClear);
        const TRect cell0 = selections_->CellRect(0, row);
        c->TextOut(cell0.Left + 2, rect.Top + (rect.Height() - c->TextHeight(path)) / 2, path);
        c->Font()->SetStyle({});
        // The back arrow appears in the last column only below the top level, where there is a
        // level to return to.
        if (col == 2 && !openPath_.empty()) {
            DrawGlyph(c, glyphs_.get(), 0, rect.Right - 16, rect.Top + (rect.Height() - 16) / 2);
        }
        return;
    }
    const int32_t item = ItemAtRow(row);
    c->Brush()->SetStyle(bsSolid);
    if (item < 0) {
        c->Brush()->SetColor(selections_->Color());
        c->FillRect(rect);
        return;
    }
    const TkwmPickRecord& r = items_[item];
    const bool hot = row == hotRow_;
    const bool checked = allowChecked_ && r.Checked;
    const TSelectedRowParams* sel = style_->Highlighting()->Selected();
    // "--" draws a thin line at half height, while "==" fills the row with the pen colour.
    if (r.Caption == "--" || r.Caption == "==") {
        c->Brush()->SetColor(selections_->Color());
        c->FillRect(rect);
        if (r.Caption == "--") {
            const int32_t y = rect.Top + rect.Height() / 2;
            c->MoveTo(rect.Left, y);
            c->LineTo(rect.Right, y);
        } else {
            c->Brush()->SetColor(c->Pen()->Color());
            c->FillRect(rect);
        }
        return;
    }
    if (col == 0) {
        GradientFill(c, rect, title->ColorFrom(), title->ColorTo(), fdLeftToRight, 255);
        if (checked) {
            c->Brush()->SetColor(0xA6FFFF);
            c->Rectangle(rect.Left + 2, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
        }
        // A valid image takes the place of the tick glyph; the frame drawn above still shows that
        // the entry is ticked.
        if (images_ && r.ImageIndex >= 0 && r.ImageIndex < images_->Count())
            images_->Draw(c, rect.Left + (rect.Width() - images_->Width()) / 2,
                          rect.Top + (rect.Height() - images_->Height()) / 2, r.ImageIndex);
        else if (checked)
            DrawGlyph(c, glyphs_.get(), 2, (kIconColumn - 16) / 2,
                      rect.Top + (rect.Height() - 16) / 2);
        return;
    }
    if (col == 1) {
        if (hot) {
            const TRect start = selections_->CellRect(0, row);
            const TRect end = selections_->CellRect(2, row);
            const TRect band = Rect(start.Left + 1, rect.Top + 1, end.Right - 5, rect.Bottom - 1);
            c->Brush()->SetColor(sel->Color());
            c->FillRect(band);
            c->Brush()->SetColor(clBlack);
            c->FrameRect(band);
            if (checked && !(images_ && r.ImageIndex >= 0))
                DrawGlyph(c, glyphs_.get(), 2, (kIconColumn - 16) / 2,
                          rect.Top + (rect.Height() - 16) / 2);
        } else {
            c->Brush()->SetColor(selections_->Color());
            c->FillRect(rect);
        }
        c->Brush()->SetStyle(bsClear);
        // Grey for a disabled entry wins over the highlight colour, so it looks disabled under the
        // pointer too.
        c->Font()->SetColor(!r.Enabled ? clGrayText : hot ? sel->FontColor() : clBlack);
        c->TextOut(rect.Left + 2, rect.Top + (rect.Height() - c->TextHeight(r.Caption)) / 2,
                   r.Caption);
        return;
    }
    if (!hot) {
        c->Brush()->SetColor(selections_->Color());
        c->FillRect(rect);
    }
    // The sub-level arrow comes first; a parent has no tick, since Setup clears it.
    if (!r.Leaf)
        DrawGlyph(c, glyphs_.get(), 1, rect.Right - 16, rect.Top + (rect.Height() - 16) / 2);
    else if (checked && !(images_ && r.ImageIndex >= 0))
        DrawGlyph(c, glyphs_.get(), 2, rect.Right - 16, rect.Top + (rect.Height() - 16) / 2);
}

// --- the launcher -------------------------------------------------------------------

VOD_IMPLEMENT_CLASS(TkwmPickListLauncher,
                    Publish::Boolean("DoClickOnClose", &TkwmPickListLauncher::DoClickOnClose,
                                     &TkwmPickListLauncher::SetDoClickOnClose),
                    Publish::Boolean("AllowChecked", &TkwmPickListLauncher::AllowChecked,
                                     &TkwmPickListLauncher::SetAllowChecked))

TkwmPickListLauncher::TkwmPickListLauncher(TComponent* owner)
    : TPopupMenu(owner), choices_(std::make_unique<TStringList>()) {}

TkwmPickListLauncher::~TkwmPickListLauncher() = default;

int32_t TkwmPickListLauncher::Count() const {
    return choices_->Count();
}

// Copies the lines, so the caller keeps its own list; null empties the choices.
void TkwmPickListLauncher::SetChoices(TStrings* value) {
    if (value)
        choices_->Assign(value);
    else
        choices_->Clear();
}

void TkwmPickListLauncher::Popup(int32_t X, int32_t Y) {
    // Runs before anything is read, so a handler can still fill in the choices for this opening.
    if (OnPopup)
        OnPopup(this);
    const TPoint cursor = GetCursorPos();
    // Each coordinate is tested separately, so -1 for one of them takes just that one from the
    // cursor.
    if (X == -1)
        X = cursor.X;
    if (Y == -1)
        Y = cursor.Y;
    // Prefers the form under the point, then the active form; with neither there is nothing to
    // drop down from and the menu does not open.
    TCustomForm* form = nullptr;
    if (TWinControl* under = WindowFromPoint(Point(X, Y)))
        form = GetParentForm(under);
    if (!form)
        form = Screen->ActiveForm();
    if (!form)
        return;
    TkwmMLPickForm pick(nullptr);
    // The form is a local variable, so closing must hide it and not free it.
    pick.SetWantOnClose(caHide);
    pick.OnEsc = OnESCkey;
    pick.SetClickOnClose(doClickOnClose_);
    pick.SetUserTopLeft(true);
    pick.OnResult = [this](const std::string& caption, const std::string& path, int32_t command) {
        PickResult(caption, path, command);
    };
    // Comes before Setup, because Place takes the cursor position as the anchor when none is set.
    SetCursorPos(X, Y);
    pick.Setup(choices_.get(), images_, allowChecked_);
    pickForm_ = &pick;
    // Clears pickForm_ on every way out, exceptions included. Declared after pick, it is destroyed
    // first, so the pointer never outlives the form.
    struct Reset {
        TkwmMLPickForm*& slot;
        ~Reset() { slot = nullptr; }
    } reset{pickForm_};
    pick.DropDownAt(form, X, Y, -1, -1);
}

void TkwmPickListLauncher::PickResult(const std::string& caption, const std::string& path,
                                      int32_t command) {
    // Only a click in the icon column flips the tick. The change goes into the stored line, so the
    // next Popup shows it.
    if (allowChecked_ && pickForm_ && pickForm_->CheckedClick()) {
        const int32_t line = IndexOfChoice(caption);
        if (line >= 0)
            SetItemFlag(TOverloadIndex::FromIndex(line),
                        !GetItemFlag(TOverloadIndex::FromIndex(line), 2), 2);
    }
    // The menu is hidden before the result handler runs, so whatever the handler opens does not
    // appear beside it.
    if (pickForm_)
        pickForm_->Hide();
    std::string key = caption, resultPath = path;
    if (GetPickListResult)
        GetPickListResult(key, resultPath, command);
}

// Kind 0 addresses a line by position and kind 1 by caption. A position out of range, an unknown
// caption or another kind gives -1, which callers treat as not found.
int32_t TkwmPickListLauncher::LineOf(const TOverloadIndex& item) const {
    if (item.Kind == 0)
        return item.Position >= 0 && item.Position < choices_->Count() ? item.Position : -1;
    if (item.Kind == 1)
        return IndexOfChoice(item.Caption);
    return -1;
}

bool TkwmPickListLauncher::GetItem(const TOverloadIndex& item, TkwmPickRecord& record) const {
    const int32_t line = LineOf(item);
    if (line < 0)
        return false;
    // Parsed afresh from the text, so Path and Leaf are not worked out here; only Setup does that.
    // On failure the caller's record is left untouched.
    record = ParsePickLine(choices_->Strings(line));
    return true;
}

// Looks first for the caption with its level marks, then with the marks removed, so a full match
// wins over a bare one. Case is ignored, and of several equal captions the first line is returned.
int32_t TkwmPickListLauncher::IndexOfChoice(const std::string& caption) const {
    auto captionPart = [](const std::string& line) { return line.substr(0, line.find('~')); };
    for (int32_t i = 0; i < choices_->Count(); ++i)
        if (AnsiSameText(captionPart(choices_->Strings(i)), caption))
            return i;
    for (int32_t i = 0; i < choices_->Count(); ++i) {
        std::string part = captionPart(choices_->Strings(i));
        std::erase(part, kPickLevelMark);
        if (AnsiSameText(part, caption))
            return i;
    }
    return -1;
}

// Flag 0 is visible, 1 enabled and 2 checked, as in SetItemFlag. A missing line and an unknown
// flag both read as false.
bool TkwmPickListLauncher::GetItemFlag(const TOverloadIndex& item, int32_t flag) const {
    TkwmPickRecord r;
    if (!GetItem(item, r))
        return false;
    switch (flag) {
        case 0:
            return r.Visible;
        case 1:
            return r.Enabled;
        case 2:
            return r.Checked;
        default:
            return false;
    }
}

void TkwmPickListLauncher::SetItemFlag(const TOverloadIndex& item, bool value, int32_t flag) {
    const int32_t line = LineOf(item);
    if (line < 0)
        return;
    TkwmPickRecord r = ParsePickLine(choices_->Strings(line));
    switch (flag) {
        case 0:
            r.Visible = value;
            break;
        case 1:
            r.Enabled = value;
            break;
        case 2:
            r.Checked = value;
            break;
        default:
            // An unknown flag leaves before the write, so the line text is not reformatted.
            return;
    }
    // The line is rewritten in full: ticking "Open~12" stores "Open~12,-1,VEC", and clearing it
    // again stores "Open~12,-1,VEU".
    choices_->SetStrings(line, FormatPickRecord(r));
}
