// The splitter bar and its drag.

#include "platform/ui/splitter.h"

#include <algorithm>

#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TSplitter,
                    Publish::Integer("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize))

TSplitter::TSplitter(TComponent* owner) : TCustomControl(owner) {
    // A bar 3 pixels thick; alignment to the left edge later stretches it to the height of the
    // parent's free area.
    SetBounds(Left(), Top(), 3, 100);
    SetParentColor(true);
    SetCursor(crHSplit);
    SetAlign(alLeft);
}

TSplitter::~TSplitter() {
    StopResizing();
}

void TSplitter::SetMinSize(int32_t value) {
    // At least 1, so a drag cannot shrink the control to nothing.
    minSize_ = std::max(value, 1);
}

void TSplitter::RequestAlign() {
    TCustomControl::RequestAlign();
    // Only the splitter's own shapes follow; a cursor set by the user stays.
    if (Cursor() == crHSplit || Cursor() == crVSplit)
        SetCursor(Align() == alTop || Align() == alBottom ? crVSplit : crHSplit);
}

TControl* TSplitter::FindResizeControl() const {
    TWinControl* parent = Parent();
    if (!parent ||
        (Align() != alLeft && Align() != alRight && Align() != alTop && Align() != alBottom))
        return nullptr;
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == this || !c->Visible() || c->Align() != Align())
            continue;
        // The control's inner edge must meet the bar exactly: aligned left, a control at 0 with
        // width 100 touches a bar at 100.
        const bool touches = Align() == alLeft    ? c->Left() + c->Width() == Left()
                             : Align() == alRight ? c->Left() == Left() + Width()
                             : Align() == alTop   ? c->Top() + c->Height() == Top()
                                                  : c->Top() == Top() + Height();
        if (touches)
            return c;
    }
    return nullptr;
}

// Needs control_ set and a parent, which MouseDown ensures by calling it only after
// FindResizeControl has found a control.
int32_t TSplitter::MaxSize() const {
    TWinControl* parent = Parent();
    const bool vertical = Vertical();
    // With a client width of 400, MinSize 30, a control of 100 and this bar of 3, room is 370 -
    // 103 = 267. Adding the control's own 100 back gives 367, and 367 + 3 + 30 is 400 again.
    int32_t room = (vertical ? parent->ClientWidth() : parent->ClientHeight()) - minSize_;
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
        const TControl* c = parent->Controls(i);
        if (!c->Visible())
            continue;
        if (vertical && (c->Align() == alLeft || c->Align() == alRight))
            room -= c->Width();
        else if (!vertical && (c->Align() == alTop || c->Align() == alBottom))
            room -= c->Height();
    }
    return room + (vertical ? control_->Width() : control_->Height());
}

void TSplitter::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    TCustomControl::Paint();
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseDown(button, shift, x, y);
    // A further press during a drag is ignored, so the starting point and size stay those of the
    // first press.
    if (button != mbLeft || control_)
        return;
    TControl* control = FindResizeControl();
    if (!control)
        return;
    control_ = control;
    // Asks to be told when the control is freed, so that Notification can drop the pointer in the
    // middle of a drag.
    control_->FreeNotification(this);
    downAt_ = ClientToScreen(Point(x, y));
    startSize_ = Vertical() ? control_->Width() : control_->Height();
    // Worked out once per drag; later changes to the parent or its other children do not alter
    // this limit until the next press.
    maxSize_ = MaxSize();
}

void TSplitter::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseMove(shift, x, y);
    if (!control_)
        return;
    // Screen points: the bar itself moves as the control is resized.
    const TPoint p = ClientToScreen(Point(x, y));
    int32_t size = startSize_;
    switch (Align()) {
        case alLeft:
            size += p.X - downAt_.X;
            break;
        case alRight:
            // A control on the far side grows as the mouse moves back: start 100, press at X 500,
            // now 480 gives 100 - (-20) = 120.
            size -= p.X - downAt_.X;
            break;
        case alTop:
            size += p.Y - downAt_.Y;
            break;
        default:
            size -= p.Y - downAt_.Y;
            break;
    }
    // The minimum is applied last and wins in a cramped parent: maxSize_ 20 with minSize_ 30 gives
    // 30.
    size = std::max(std::min(size, maxSize_), minSize_);
    if (Vertical())
        control_->SetWidth(size);
    else
        control_->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // Ends the drag before the inherited handling, which therefore already finds Resizing() false.
    if (button == mbLeft)
        StopResizing();
    TCustomControl::MouseUp(button, shift, x, y);
}

// A cancelled drag keeps the size reached so far; startSize_ is not restored.
void TSplitter::WMCancelMode(TMessage& m) {
    StopResizing();
    TCustomControl::WMCancelMode(m);
}

// Does nothing without a drag, so the destructor and each left button release can call it freely.
void TSplitter::StopResizing() {
    if (control_)
        control_->RemoveFreeNotification(this);
    control_ = nullptr;
}

void TSplitter::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    // The control is going away by itself, so only the pointer is cleared.
    if (operation == opRemove && component == control_)
        control_ = nullptr;
}
