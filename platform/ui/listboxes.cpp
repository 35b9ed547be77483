// List boxes painted through the control's canvas.

#include "platform/ui/listboxes.h"

#include <algorithm>

#include "platform/rtl/properties.h"

// Keeps a list of strings on screen with a current item, a selection and scrolling, and adds a
// variant with a check box per item. The strings live in an owned list that reports its changes to
// the box, which then fits the selection flags, the current item and the top item to the new
// count. Selection, check states and disabled marks are vectors indexed like the strings. Painting
// asks ItemRect where an item goes and the mouse asks ItemAtPos which item was hit; the two are
// inverses built on RowsPerColumn and ColumnWidth, so they must change together.
VOD_IMPLEMENT_CLASS(
    TCustomListBox,
    Publish::Integer("ItemIndex", &TCustomListBox::ItemIndex, &TCustomListBox::SetItemIndex),
    Publish::Integer("ItemHeight", &TCustomListBox::ItemHeight, &TCustomListBox::SetItemHeight),
    Publish::Integer("Columns", &TCustomListBox::Columns, &TCustomListBox::SetColumns),
    Publish::Boolean("MultiSelect", &TCustomListBox::MultiSelect, &TCustomListBox::SetMultiSelect))
VOD_IMPLEMENT_CLASS(TListBox)
VOD_IMPLEMENT_CLASS(TCheckListBox)

// The items of a list box: a string list whose changes the box follows.
class TCustomListBox::TListBoxStrings : public TStringList {
public:
    explicit TListBoxStrings(TCustomListBox* box) : box_(box) {}

protected:
    // Inside an update batch the count is above 0 and the box is not told, so a bulk load does not
    // refit and repaint for every string.
    void Changed() override {
        TStringList::Changed();
        if (UpdateCount() == 0)
            box_->ItemsChanged();
    }

private:
    // Not owned. The box owns this list, so the pointer lasts as long as the list does.
    TCustomListBox* box_;
};

// The list only stores the box pointer during construction, so passing this here reads no member
// that is not yet set.
TCustomListBox::TCustomListBox(TComponent* owner)
    : TCustomControl(owner), items_(std::make_unique<TListBoxStrings>(this)) {
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
}

TCustomListBox::~TCustomListBox() = default;

TStrings* TCustomListBox::Items() {
    return items_.get();
}

const TStrings* TCustomListBox::Items() const {
    return items_.get();
}

// The box keeps its own list object and takes over the content through Assign. Null leaves the
// items as they are.
void TCustomListBox::SetItems(TStrings* value) {
    if (value)
        items_->Assign(value);
}

int32_t TCustomListBox::Count() const {
    return items_->Count();
}

// Brings everything indexed by item back into range. With 5 items and item 4 current, removing two
// makes item 2 current; an empty list gives -1. The outer max keeps topIndex_ at 0 when Count() -
// 1 is -1.
void TCustomListBox::ItemsChanged() {
    selected_.resize(Count(), false);
    if (itemIndex_ >= Count())
        itemIndex_ = Count() - 1;
    topIndex_ = std::max(0, std::min(topIndex_, Count() - 1));
    Invalidate();
}

void TCustomListBox::Clear() {
    items_->Clear();
    // These resets do not rely on ItemsChanged, which is not called while the list is in an update
    // batch.
    std::fill(selected_.begin(), selected_.end(), false);
    itemIndex_ = -1;
    topIndex_ = 0;
    Invalidate();
}

// A value out of range means no current item. In single selection the flags mirror itemIndex_, so
// at most one is set; in multiple selection they are left alone and only the current item moves.
void TCustomListBox::SetItemIndex(int32_t value) {
    if (value < -1 || value >= Count())
        value = -1;
    itemIndex_ = value;
    if (!multiSelect_) {
        std::fill(selected_.begin(), selected_.end(), false);
        if (value >= 0)
            selected_[value] = true;
    }
    if (value >= 0)
        MakeVisible(value);
    Invalidate();
}

void TCustomListBox::SetMultiSelect(bool value) {
    multiSelect_ = value;
    // Leaving multiple selection cuts the flags down to the current item, which restores the
    // single selection rule. Entering it keeps what was selected.
    if (!value) {
        std::fill(selected_.begin(), selected_.end(), false);
        if (itemIndex_ >= 0)
            selected_[itemIndex_] = true;
    }
    Invalidate();
}

bool TCustomListBox::Selected(int32_t index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    // The flags may be shorter than the list while a batch is open; an item without a flag reads
    // as not selected.
    return index < static_cast<int32_t>(selected_.size()) && selected_[index];
}

void TCustomListBox::SetSelected(int32_t index, bool value) {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    selected_.resize(Count(), false);
    if (!multiSelect_) {
        // Single selection goes through SetItemIndex so that flag and current item stay together.
        // With item 2 current, clearing 2 gives -1, while clearing 4 leaves 2 current.
        SetItemIndex(value ? index : (itemIndex_ == index ? -1 : itemIndex_));
        return;
    }
    selected_[index] = value;
    Invalidate();
}

int32_t TCustomListBox::SelCount() const {
    // -1 says that a count does not apply, which differs from 0 selected items.
    if (!multiSelect_)
        return -1;
    return static_cast<int32_t>(std::count(selected_.begin(), selected_.end(), true));
}

void TCustomListBox::ClearSelection() {
    std::fill(selected_.begin(), selected_.end(), false);
    // Multiple selection keeps its current item, since there it is separate from the flags.
    if (!multiSelect_)
        itemIndex_ = -1;
    Invalidate();
}

void TCustomListBox::SelectAll() {
    if (!multiSelect_)
        return;
    selected_.assign(Count(), true);
    Invalidate();
}

void TCustomListBox::SetTopIndex(int32_t value) {
    // The inner max covers an empty list, where Count() - 1 would be -1.
    topIndex_ = std::max(0, std::min(value, std::max(0, Count() - 1)));
    Invalidate();
}

void TCustomListBox::SetItemHeight(int32_t value) {
    // RowsPerColumn and ItemAtPos divide by this height, so zero and negative values are ignored.
    if (value > 0)
        itemHeight_ = value;
    Invalidate();
}

void TCustomListBox::SetColumns(int32_t value) {
    // 0 means one column running down the full width; negative values are taken as 0.
    columns_ = std::max(0, value);
    Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle value) {
    style_ = value;
    Invalidate();
}

void TCustomListBox::SetSorted(bool value) {
    sorted_ = value;
    items_->SetSorted(value);
}

void TCustomListBox::SetBorderStyle(TBorderStyle value) {
    borderStyle_ = value;
    Invalidate();
}

TRect TCustomListBox::ItemsArea() const {
    TRect r = ClientRect();
    // The frame takes one pixel on each side, so a client area of 121 by 97 leaves 119 by 95 for
    // items.
    if (borderStyle_ != bsNone)
        r = InflateRect(r, -1, -1);
    return r;
}

int32_t TCustomListBox::RowsPerColumn() const {
    // Counts whole rows only: a height of 95 with items of 16 gives 5. The minimum of 1 matters
    // because ItemRect divides by the result.
    return std::max(1, ItemsArea().Height() / itemHeight_);
}

int32_t TCustomListBox::ColumnWidth() const {
    const TRect a = ItemsArea();
    return columns_ > 0 ? std::max(1, a.Width() / columns_) : a.Width();
}

// Items fill a column downwards, then the next one. With topIndex_ 10, 5 rows and 2 columns, item
// 17 is at position 7, so column 1, row 2. Items scrolled away or starting beyond the area get an
// empty rectangle. Without columns, a last row that only partly fits still gets its full height.
TRect TCustomListBox::ItemRect(int32_t index) const {
    if (index < topIndex_ || index >= Count())
        return {};
    const TRect a = ItemsArea();
    const int32_t rows = RowsPerColumn();
    const int32_t pos = index - topIndex_;
    const int32_t column = columns_ > 0 ? pos / rows : 0;
    const int32_t row = columns_ > 0 ? pos % rows : pos;
    const int32_t left = a.Left + column * ColumnWidth();
    const int32_t top = a.Top + row * itemHeight_;
    if (left >= a.Right || top >= a.Bottom)
        return {};
    return {left, top, left + ColumnWidth(), top + itemHeight_};
}

// Reverses ItemRect: column 1, row 2 with topIndex_ 10 and 5 rows gives 10 + 5 + 2 = 17. Where
// there is no item, existing chooses between -1 and Count(), the position after the last item.
int32_t TCustomListBox::ItemAtPos(TPoint pos, bool existing) const {
    const TRect a = ItemsArea();
    if (!a.Contains(pos))
        return existing ? -1 : Count();
    const int32_t row = (pos.Y - a.Top) / itemHeight_;
    const int32_t column = columns_ > 0 ? (pos.X - a.Left) / ColumnWidth() : 0;
    const int32_t index = topIndex_ + column * RowsPerColumn() + row;
    if (index < Count())
        return index;
    return existing ? -1 : Count();
}

void TCustomListBox::MakeVisible(int32_t index) {
    if (index < topIndex_) {
        topIndex_ = index;
        return;
    }
    const int32_t page = RowsPerColumn() * std::max(1, columns_);
    // Scrolls down just far enough. Without columns, 5 rows and item 7 give a top of 3, so 7 is
    // the last row. With 2 columns of 5, item 17 gives (3 - 2 + 1) * 5 = 10: the top stays at the
    // start of a column and 17 falls in the last one.
    if (index >= topIndex_ + page)
        topIndex_ = columns_ > 0 ? (index / RowsPerColumn() - columns_ + 1) * RowsPerColumn()
                                 : index - page + 1;
    topIndex_ = std::max(0, topIndex_);
}

void TCustomListBox::DrawItem(int32_t index, TRect rect, TOwnerDrawState state) {
    // The handler replaces the whole drawing of the item, but only when the style is not
    // lbStandard.
    if (OnDrawItem && style_ != lbStandard) {
        OnDrawItem(this, index, rect, state);
        return;
    }
    TCanvas* canvas = Canvas();
    canvas->FillRect(rect);
    // The background is already filled, so the text is drawn with a clear brush and the solid one
    // is put back afterwards. Measuring a fixed sample places every item's text at the same
    // height, whatever its letters.
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOut(rect.Left + 2, rect.Top + (rect.Height() - canvas->TextHeight("Ag")) / 2,
                    items_->Strings(index));
    canvas->Brush()->SetStyle(bsSolid);
}

void TCustomListBox::Paint() {
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(ClientRect());
    if (borderStyle_ != bsNone) {
        canvas->Brush()->SetColor(clGray);
        canvas->FrameRect(ClientRect());
    }
    for (int32_t i = topIndex_; i < Count(); ++i) {
        const TRect r = ItemRect(i);
        // Positions only go downwards and to the right, so after the first item without a
        // rectangle no later one can be visible.
        if (r.IsEmpty())
            break;
        TOwnerDrawState state;
        const bool selected = i < static_cast<int32_t>(selected_.size()) && selected_[i];
        if (selected)
            state.Include(odSelected);
        if (i == itemIndex_ && Focused())
            state.Include(odFocused);
        if (!Enabled())
            state.Include(odDisabled);
        // Font and brush are set anew for each item, because a selected item or a draw handler may
        // have changed them.
        canvas->Font()->Assign(*Font());
        canvas->Brush()->SetStyle(bsSolid);
        if (selected) {
            canvas->Brush()->SetColor(clHighlight);
            canvas->Font()->SetColor(clHighlightText);
        } else {
            canvas->Brush()->SetColor(Color());
        }
        const int32_t level = canvas->SaveState();
        canvas->IntersectClipRect(r);
        try {
            DrawItem(i, r, state);
        } catch (...) {
            // The clip set for this item must be undone even when a draw handler throws, or it
            // would stay on the canvas.
            canvas->RestoreState(level);
            throw;
        }
        canvas->RestoreState(level);
        if (state.Contains(odFocused))
            canvas->DrawFocusRect(r);
    }
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (CanFocus() && !Focused())
        SetFocus();
    if (button == mbLeft) {
        const int32_t i = ItemAtPos({x, y}, true);
        if (i >= 0) {
            if (!multiSelect_) {
                // The anchor is set by plain and Ctrl clicks but not by Shift clicks, so a range
                // can be drawn again from the same item. Click 3, then Shift+click 6 selects 3 to
                // 6, and Shift+click 1 then selects 1 to 3. Without extendedSelect_ each click
                // simply toggles its item.
                SetItemIndex(i);
            } else if (shift.Contains(ssShift) && extendedSelect_ && anchor_ >= 0) {
                std::fill(selected_.begin(), selected_.end(), false);
                for (int32_t k = std::min(anchor_, i); k <= std::max(anchor_, i); ++k)
                    selected_[k] = true;
                itemIndex_ = i;
            } else if (shift.Contains(ssCtrl) || !extendedSelect_) {
                selected_[i] = !selected_[i];
                itemIndex_ = i;
                anchor_ = i;
            } else {
                std::fill(selected_.begin(), selected_.end(), false);
                selected_[i] = true;
                itemIndex_ = i;
                anchor_ = i;
            }
            Invalidate();
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomListBox::KeyDown(uint16_t& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    int32_t i = itemIndex_;
    switch (key) {
        case VK_UP:
            --i;
            break;
        case VK_DOWN:
            ++i;
            break;
        case VK_LEFT:
            // With several columns, Left and Right step a full column, landing on the same row
            // next door; otherwise they act like Up and Down.
            i -= columns_ > 0 ? RowsPerColumn() : 1;
            break;
        case VK_RIGHT:
            i += columns_ > 0 ? RowsPerColumn() : 1;
            break;
        case VK_HOME:
            i = 0;
            break;
        case VK_END:
            i = Count() - 1;
            break;
        default:
            return;
    }
    if (Count() == 0)
        return;
    // The clamp also covers having no current item: from -1, both Up and Down end on item 0. Click
    // is raised only if the item changes, but the key is used up either way.
    i = std::max(0, std::min(i, Count() - 1));
    if (i != itemIndex_) {
        SetItemIndex(i);
        Click();
    }
    key = 0;
}

bool TCustomListBox::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) {
    if (TCustomControl::DoMouseWheel(shift, wheelDelta, mousePos))
        return true;
    // The wheel moves the view by one item and leaves the current item alone. SetTopIndex keeps
    // the result in range.
    SetTopIndex(topIndex_ + (wheelDelta < 0 ? 1 : -1));
    return true;
}

void TCustomListBox::WMSetFocus(TMessage& m) {
    TCustomControl::WMSetFocus(m);
    // Paint draws the focus rectangle according to Focused(), so gaining or losing focus needs a
    // repaint.
    Invalidate();
}

void TCustomListBox::WMKillFocus(TMessage& m) {
    TCustomControl::WMKillFocus(m);
    Invalidate();
}

// --- TCheckListBox -----------------------------------------------------------------------

namespace {
// Width in pixels at the left of an item that belongs to the check box: clicks there toggle it,
// and the text starts to its right.
constexpr int32_t kCheckWidth = 16;
}

TCheckListBox::TCheckListBox(TComponent* owner) : TCustomListBox(owner) {}

TCheckBoxState TCheckListBox::State(int32_t index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    // The vector grows only when a state is set, so an item without an entry is unchecked.
    return index < static_cast<int32_t>(states_.size()) ? states_[index] : cbUnchecked;
}

void TCheckListBox::SetState(int32_t index, TCheckBoxState value) {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    // Sized to the list first, since the vector may be shorter than the index being written.
    states_.resize(Count(), cbUnchecked);
    states_[index] = value;
    Invalidate();
}

bool TCheckListBox::ItemEnabled(int32_t index) const {
    // The vector stores disabled marks, so items beyond its end count as enabled and new items
    // need no entry.
    return index >= static_cast<int32_t>(disabled_.size()) || !disabled_[index];
}

void TCheckListBox::SetItemEnabled(int32_t index, bool value) {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    disabled_.resize(Count(), false);
    disabled_[index] = !value;
    Invalidate();
}

void TCheckListBox::DrawItem(int32_t index, TRect rect, TOwnerDrawState state) {
    TCanvas* canvas = Canvas();
    // Centres a 13 pixel box in the row: an item 16 high puts it 1 pixel below the top.
    const TRect box = Bounds(rect.Left + 2, rect.Top + (rect.Height() - 13) / 2, 13, 13);
    const TCheckBoxState s = State(index);
    // A grayed item is passed as checked with a false last argument, the same as a checked item
    // that is disabled.
    canvas->DrawCheckBox(box, s != cbUnchecked, true,
                         Enabled() && ItemEnabled(index) && s != cbGrayed);
    TRect text = rect;
    text.Left += kCheckWidth + 2;
    TCustomListBox::DrawItem(index, text, state);
}

// Goes from unchecked to checked, then to grayed if allowGrayed_ is set, and back to unchecked.
// Disabled items stay as they are. ClickCheck is raised here and not in SetState, so setting a
// state from code raises no event.
void TCheckListBox::Toggle(int32_t index) {
    if (!ItemEnabled(index))
        return;
    TCheckBoxState s = State(index);
    if (s == cbUnchecked)
        s = cbChecked;
    else if (s == cbChecked && allowGrayed_)
        s = cbGrayed;
    else
        s = cbUnchecked;
    SetState(index, s);
    ClickCheck();
}

void TCheckListBox::ClickCheck() {
    if (OnClickCheck)
        OnClickCheck(this);
}

void TCheckListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // The base class selects the item first, so a check handler already finds it current.
    TCustomListBox::MouseDown(button, shift, x, y);
    if (button != mbLeft)
        return;
    const int32_t i = ItemAtPos({x, y}, true);
    if (i >= 0 && x - ItemRect(i).Left < kCheckWidth)
        Toggle(i);
}

void TCheckListBox::KeyPress(char& key) {
    TCustomListBox::KeyPress(key);
    // Space toggles the current item and is then used up.
    if (key == ' ' && ItemIndex() >= 0) {
        Toggle(ItemIndex());
        key = 0;
    }
}
