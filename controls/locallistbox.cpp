/*
 * Lays out, paints and hit-tests items of one fixed height in one or more columns. ItemRect alone
 * holds the geometry; Paint and ItemAtPos both ask it, so a press lands on the item drawn there.
 * Mouse and arrow keys move the focus through SetFocusedIndex. Changes to the items or the layout
 * only invalidate the control, and Paint then redraws the whole list.
 */
#include "controls/locallistbox.h"

#include <algorithm>

#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TLocalListBox)

TLocalListBox::TLocalListBox(TComponent* owner)
    : TCustomControl(owner), items_(std::make_unique<TStringList>()) {
    SetBounds(Left(), Top(), 121, 97);
    SetTabStop(true);
    items_->OnChange = [this](TObject*) { Invalidate(); };
}

TLocalListBox::~TLocalListBox() {
    // Unhooked first so that the list cannot call back into a control being destroyed.
    items_->OnChange = nullptr;
}

void TLocalListBox::SetItemHeight(int32_t v) {
    // Refusing heights below 1 protects the division by itemHeight_ in ItemRect.
    if (v < 1 || v == itemHeight_)
        return;
    itemHeight_ = v;
    Invalidate();
}

void TLocalListBox::SetColumns(int32_t v) {
    v = std::max(v, 0);
    if (v == columns_)
        return;
    columns_ = v;
    Invalidate();
}

void TLocalListBox::SetFocusedIndex(int32_t v) {
    // Out of range means no focus, not the nearest item: with 5 items, 5 becomes -1.
    if (v < -1 || v >= items_->Count())
        v = -1;
    if (v == focused_)
        return;
    focused_ = v;
    Invalidate();
}

TRect TLocalListBox::ItemRect(int32_t index) const {
    const TRect client = ClientRect();
    if (columns_ <= 0)
        return Rect(client.Left, index * itemHeight_, client.Right, (index + 1) * itemHeight_);
    // At least one row, since index is divided by it. A client height of 97 with items of 13 gives
    // 7 rows, so item 9 sits in column 1, row 2.
    const int32_t rows = std::max(1, client.Height() / itemHeight_);
    const int32_t width = client.Width() / columns_;
    const int32_t column = index / rows, row = index % rows;
    return Bounds(column * width, row * itemHeight_, width, itemHeight_);
}

int32_t TLocalListBox::ItemAtPos(TPoint pos, bool existing) const {
    for (int32_t i = 0; i < items_->Count(); ++i)
        if (ItemRect(i).Contains(pos))
            return i;
    if (existing)
        return -1;
    // One past the last item stands for empty space.
    return items_->Count();
}

void TLocalListBox::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    for (int32_t i = 0; i < items_->Count(); ++i)
        DrawItem(i, ItemRect(i), i == focused_ && Focused());
}

void TLocalListBox::DrawItem(int32_t index, const TRect& rect, bool focused) {
    if (OnDrawItem) {
        OnDrawItem(this, index, rect, focused);
        return;
    }
    TCanvas* c = Canvas();
    c->Font()->Assign(*Font());
    c->TextOut(rect.Left + 2, rect.Top, (*items_)[index]);
}

void TLocalListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (button == mbLeft) {
        const int32_t i = ItemAtPos(Point(x, y), true);
        if (i >= 0)
            SetFocusedIndex(i);
        // Pressing empty space keeps the focused item but still takes the keyboard focus.
        if (CanFocus())
            SetFocus();
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TLocalListBox::KeyDown(uint16_t& key, TShiftState shift) {
    // From -1, Down moves to item 0 if there is one; Up stops at the first item.
    if (key == VK_DOWN && focused_ + 1 < items_->Count())
        SetFocusedIndex(focused_ + 1);
    else if (key == VK_UP && focused_ > 0)
        SetFocusedIndex(focused_ - 1);
    TCustomControl::KeyDown(key, shift);
}
