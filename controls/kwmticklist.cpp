/*
 * Shows a list whose items carry ticks and keeps each tick as a small integer in the item's object
 * slot, so the string list is the one store of tick states. Single changes go through
 * SetTickState, which checks the index and repaints; TickAll and UntickAll write the slots
 * directly and repaint once. Painting reads the slot back and passes it to DrawTick. In
 * TkwmTickList a left press is hit-tested, then ToggleTick works out the next state and stores it.
 */
#include "controls/kwmticklist.h"

#include "platform/rtl/properties.h"

namespace {
// The number itself is the pointer value, so a slot must never be dereferenced or freed as an
// object. State 0 becomes a null pointer, which is why an item without an object reads as
// unticked.
TObject* StateSlot(int32_t state) {
    return reinterpret_cast<TObject*>(static_cast<intptr_t>(state));
}
int32_t SlotState(TObject* slot) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(slot));
}
}  // namespace

VOD_IMPLEMENT_CLASS(TkwmCustomTickList,
                    Publish::Object("TickControl", &TkwmCustomTickList::TickControl,
                                    &TkwmCustomTickList::SetTickControl),
                    Publish::Integer("Inset", &TkwmCustomTickList::Inset,
                                     &TkwmCustomTickList::SetInset))
VOD_IMPLEMENT_CLASS(TkwmTickList)

TkwmCustomTickList::TkwmCustomTickList(TComponent* owner)
    : TCustomListBox(owner), tickControl_(std::make_unique<TTickControl>(this)) {
    SetParentColor(true);
    SetCtl3D(false);
    SetParentCtl3D(false);
    SetExtendedSelect(false);
    // A height of 17 leaves two pixels above and below the 13-pixel box.
    SetItemHeight(17);
    SetStyle(lbOwnerDrawFixed);
}

TkwmCustomTickList::~TkwmCustomTickList() = default;

void TkwmCustomTickList::SetInset(int32_t v) {
    if (v == inset_)
        return;
    inset_ = v;
    Invalidate();
}

bool TkwmCustomTickList::GetTicked(int32_t index) const {
    return GetTickState(index) == 1;
}

int32_t TkwmCustomTickList::GetTickState(int32_t index) const {
    // An index outside the list reads as unticked, so callers may pass -1.
    if (index < 0 || index >= Items()->Count())
        return 0;
    return SlotState(Items()->Objects(index));
}

void TkwmCustomTickList::SetTickState(int32_t index, int32_t state) {
    if (index < 0 || index >= Items()->Count())
        return;
    // Anything but 1 or 2 is stored as 0, so a call with 7 unticks the item. DrawItem casts the
    // slot to TTickState and relies on such values.
    const int32_t value = state == 1 ? 1 : state == 2 ? 2 : 0;
    if (value == GetTickState(index))
        return;
    Items()->SetObjects(index, StateSlot(value));
    Invalidate();
}

void TkwmCustomTickList::TickAll() {
    // Without MultiSelect at most one item may be ticked, so the call does nothing.
    if (!MultiSelect())
        return;
    for (int32_t i = 0; i < Items()->Count(); ++i)
        Items()->SetObjects(i, StateSlot(1));
    Invalidate();
}

void TkwmCustomTickList::UntickAll() {
    for (int32_t i = 0; i < Items()->Count(); ++i)
        Items()->SetObjects(i, StateSlot(0));
    Invalidate();
}

int32_t TkwmCustomTickList::ItemIndex() const {
    if (MultiSelect())
        return -1;
    // GetTicked is true for state 1 alone, so a grayed item is passed over.
    for (int32_t i = 0; i < Items()->Count(); ++i)
        if (GetTicked(i))
            return i;
    return -1;
}

void TkwmCustomTickList::SetItemIndex(int32_t index) {
    if (MultiSelect())
        return;
    // Clearing first keeps the single tick unique. SetTickState ignores an index out of range, so
    // passing -1 simply leaves the list unticked.
    UntickAll();
    SetTickState(index, 1);
}

void TkwmCustomTickList::Loaded() {
    // The inherited step first: the layer hands the parent's font on while
    // loading, and that font change sets the item height of its own.
    TCustomListBox::Loaded();
    FitItemHeight();
}

void TkwmCustomTickList::FitItemHeight() {
    const int32_t count = Items()->Count();
    if (Columns() <= 1 || count < 1)
        return;
    // Remembered so that DrawItem fits the height again only after the number of items has
    // changed.
    fittedCount_ = count;
    // Rounded up so that the last, partly filled row counts: 7 items in 3 columns give (7 + 2) / 3
    // = 3 rows, and an area 100 high then gives items of 33.
    const int32_t rows = (count + Columns() - 1) / Columns();
    // The client height of the items: the area inside the border.
    int32_t height = ItemsArea().Height() / rows;
    if (height <= 16)
        height = 17;
    SetItemHeight(height);
}

void TkwmCustomTickList::CMFontChanged(TMessage& m) {
    TCustomListBox::CMFontChanged(m);
    // The canvas needs the new font before TextHeight, or the old font would be measured.
    Canvas()->Font()->Assign(*Font());
    int32_t height = Canvas()->TextHeight(" ");
    if (height <= 16)
        height = 17;
    SetItemHeight(height);
}

TRect TkwmCustomTickList::TickBoxRect(int32_t index) const {
    const TRect r = ItemRect(index);
    // Centres the box vertically: an item 17 high puts it 2 below the item's top. DrawItem uses
    // the same sums, so keep both alike or precise clicks will miss the drawn box.
    return Bounds(r.Left + inset_, r.Top + (r.Height() - kTickSize) / 2, kTickSize, kTickSize);
}

void TkwmCustomTickList::DrawItem(int32_t index, TRect rect, TOwnerDrawState state) {
    if (Items()->Count() != fittedCount_)
        FitItemHeight();
    TCanvas* c = Canvas();
    // Brush and pen settings are kept here and put back at the end, since the canvas is shared by
    // all items.
    const TBrushStyle brushStyle = c->Brush()->Style();
    const TColor brushColor = c->Brush()->Color();
    const TColor penColor = c->Pen()->Color();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(rect);
    c->Brush()->SetStyle(bsClear);
    const std::string text = (*Items())[index];
    if (!text.empty()) {
        c->Font()->Assign(*Font());
        const int32_t th = c->TextHeight(text);
        // With the default inset of 3 and text offset of 5, the text starts 3 + 5 + 13 = 21 pixels
        // from the item's left edge.
        c->TextOut(rect.Left + inset_ + tickControl_->TextOffset() + kTickSize,
                   rect.Top + (rect.Height() - th) / 2, text);
    }
    TRect box;
    DrawTick(c,
             Bounds(rect.Left + inset_, rect.Top + (rect.Height() - kTickSize) / 2, kTickSize,
                    kTickSize),
             *tickControl_, box, Enabled(), static_cast<TTickState>(GetTickState(index)),
             Font()->Color());
    if (state.Contains(odFocused)) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(Color());
        c->DrawFocusRect(rect);
    }
    c->Brush()->SetStyle(brushStyle);
    c->Brush()->SetColor(brushColor);
    c->Pen()->SetColor(penColor);
}

// --- TkwmTickList --------------------------------------------------------------------------

TkwmTickList::TkwmTickList(TComponent* owner) : TkwmCustomTickList(owner) {
    SetMultiSelect(true);
}

void TkwmTickList::ToggleTick(int32_t index) {
    // Read before UntickAll clears it; otherwise a ticked item would always read 0 and a second
    // click could not untick it.
    int32_t state = GetTickState(index);
    if (!MultiSelect())
        UntickAll();
    // With grayed allowed the cycle is 0, 2, 1, 0. Without it, any state other than 0 goes to 0,
    // so an item left grayed becomes unticked.
    if (TickControl()->AllowGrayed())
        state = state == 0 ? 2 : state == 2 ? 1 : 0;
    else
        state = state == 0 ? 1 : 0;
    SetTickState(index, state);
}

void TkwmTickList::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (button == mbLeft) {
        const int32_t i = ItemAtPos(Point(x, y), true);
        // ItemAtPos gives -1 for a point on no item. With PreciseClick the press must also fall
        // inside the tick box, not just on the item's row.
        if (i >= 0 && (!TickControl()->PreciseClick() || TickBoxRect(i).Contains(Point(x, y))))
            ToggleTick(i);
    }
    TkwmCustomTickList::MouseDown(button, shift, x, y);
}

void TkwmTickList::KeyUp(uint16_t& key, TShiftState shift) {
    if (ItemIndex() != -1 && key == VK_SPACE)
        ToggleTick(ItemIndex());
    TkwmCustomTickList::KeyUp(key, shift);
}
