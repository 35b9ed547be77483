#include "controls/kwmsplitter.h"

#include <algorithm>

#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TLocalSplitter)
VOD_IMPLEMENT_CLASS(TColours,
                    Publish::Color("NormalFrom", &TColours::NormalFrom, &TColours::SetNormalFrom),
                    Publish::Color("NormalTo", &TColours::NormalTo, &TColours::SetNormalTo),
                    Publish::Color("OverFrom", &TColours::OverFrom, &TColours::SetOverFrom),
                    Publish::Color("OverTo", &TColours::OverTo, &TColours::SetOverTo))
VOD_IMPLEMENT_CLASS(TkwmSplitter,
                    Publish::Object("Colours", &TkwmSplitter::Colours, &TkwmSplitter::SetColours))

// --- TLocalSplitter --------------------------------------------------------------------

TLocalSplitter::TLocalSplitter(TComponent* owner) : TCustomControl(owner) {
    SetBounds(Left(), Top(), 3, 100);
    SetCursor(crHSplit);
}

TControl* TLocalSplitter::FindResizeControl() const {
    TWinControl* parent = Parent();
    if (!parent ||
        (Align() != alLeft && Align() != alRight && Align() != alTop && Align() != alBottom))
        return nullptr;
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == this || !c->Visible() || c->Align() != Align())
            continue;
        const bool touches = Align() == alLeft    ? c->Left() + c->Width() == Left()
                             : Align() == alRight ? c->Left() == Left() + Width()
                             : Align() == alTop   ? c->Top() + c->Height() == Top()
                                                  : c->Top() == Top() + Height();
        if (touches)
            return c;
    }
    return nullptr;
}

void TLocalSplitter::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft)
        return;
    resizing_ = FindResizeControl();
    downAt_ = ClientToScreen(Point(x, y));
    if (resizing_)
        startSize_ =
            (Align() == alLeft || Align() == alRight) ? resizing_->Width() : resizing_->Height();
}

void TLocalSplitter::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    TCustomControl::MouseMove(shift, x, y);
    if (!resizing_)
        return;
    const TPoint p = ClientToScreen(Point(x, y));
    int32_t size = startSize_;
    switch (Align()) {
        case alLeft:
            size += p.X - downAt_.X;
            break;
        case alRight:
            size -= p.X - downAt_.X;
            break;
        case alTop:
            size += p.Y - downAt_.Y;
            break;
        default:
            size -= p.Y - downAt_.Y;
            break;
    }
    size = std::max(size, minSize_);
    if (Align() == alLeft || Align() == alRight)
        resizing_->SetWidth(size);
    else
        resizing_->SetHeight(size);
}

void TLocalSplitter::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    resizing_ = nullptr;
    TCustomControl::MouseUp(button, shift, x, y);
}

// --- TColours ------------------------------------------------------------------------------

void TColours::Store(TColor& field, TColor value) {
    if (field == value)
        return;
    field = value;
    if (splitter_)
        splitter_->Invalidate();
}

void TColours::Assign(const TPersistent* source) {
    auto o = dynamic_cast<const TColours*>(source);
    if (!o) {
        TPersistent::Assign(source);
        return;
    }
    SetNormalFrom(o->normalFrom_);
    SetNormalTo(o->normalTo_);
    SetOverFrom(o->overFrom_);
    SetOverTo(o->overTo_);
}

// --- TkwmSplitter ------------------------------------------------------------------------------

TkwmSplitter::TkwmSplitter(TComponent* owner)
    : TLocalSplitter(owner), colours_(std::make_unique<TColours>(this)) {}

TkwmSplitter::~TkwmSplitter() = default;

void TkwmSplitter::CMMouseEnter(TMessage& m) {
    TLocalSplitter::CMMouseEnter(m);
    if (!ComponentState().Contains(csDesigning)) {
        over_ = true;
        Invalidate();
    }
}

void TkwmSplitter::CMMouseLeave(TMessage& m) {
    TLocalSplitter::CMMouseLeave(m);
    if (!ComponentState().Contains(csDesigning)) {
        over_ = false;
        Invalidate();
    }
}

void TkwmSplitter::Paint() {
    TCanvas* c = Canvas();
    const TRect r = ClientRect();
    const bool vertical = Align() == alLeft || Align() == alRight;
    int32_t x = 0, y = 0, start = 0;
    TSMGradientDirection direction;
    if (vertical) {
        direction = fdLeftToRight;
        x = r.Left + r.Width() / 2 - 1;
        start = (Height() - 34) / 2;
        y = start + 1;
    } else {
        direction = fdTopToBottom;
        y = r.Top + r.Height() / 2;
        start = (Width() - 34) / 2;
        x = start + 1;
    }
    if (over_)
        GradientFill(c, r, colours_->OverFrom(), colours_->OverTo(), direction, 255);
    else
        GradientFill(c, r, colours_->NormalFrom(), colours_->NormalTo(), direction, 255);

    if (Align() != alTop && Align() != alBottom && Align() != alLeft && Align() != alRight)
        return;
    auto dots = [&](TColor colour, int32_t dx, int32_t dy) {
        c->Pen()->SetColor(colour);
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(colour);
        for (int32_t i = 0; i < 9; ++i) {
            const int32_t px = vertical ? dx : dx + i * 4;
            const int32_t py = vertical ? dy + i * 4 : dy;
            c->FillRect(Rect(px, py, px + 2, py + 2));
        }
    };
    dots(clWhite, x, y);
    if (vertical)
        dots(clBlack, x - 1, start);
    else
        dots(clBlack, start, y - 1);
}
