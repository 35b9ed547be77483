/*
 * Paints a splitter bar as a gradient with nine two-tone grip dots in its middle, and switches to
 * a second pair of colours while the mouse is over it. The mouse handlers set over_ and
 * invalidate, and Paint picks the colour pair from that flag. The colours live in an object that
 * the splitter owns and that points back to it, so a changed colour repaints the bar.
 */
#include "controls/kwmsplitter.h"

#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TColours,
                    Publish::Color("NormalFrom", &TColours::NormalFrom, &TColours::SetNormalFrom),
                    Publish::Color("NormalTo", &TColours::NormalTo, &TColours::SetNormalTo),
                    Publish::Color("OverFrom", &TColours::OverFrom, &TColours::SetOverFrom),
                    Publish::Color("OverTo", &TColours::OverTo, &TColours::SetOverTo))
VOD_IMPLEMENT_CLASS(TkwmSplitter,
                    Publish::Object("Colours", &TkwmSplitter::Colours, &TkwmSplitter::SetColours))

// --- TColours ------------------------------------------------------------------------------

void TColours::Store(TColor& field, TColor value) {
    // An unchanged value returns early, so assigning equal colours causes no repaint.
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
    : TSplitter(owner), colours_(std::make_unique<TColours>(this)) {}

TkwmSplitter::~TkwmSplitter() = default;

void TkwmSplitter::CMMouseEnter(TMessage& m) {
    TSplitter::CMMouseEnter(m);
    // In the designer over_ stays false, so the bar keeps its normal colours there.
    if (!ComponentState().Contains(csDesigning)) {
        over_ = true;
        Invalidate();
    }
}

void TkwmSplitter::CMMouseLeave(TMessage& m) {
    TSplitter::CMMouseLeave(m);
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
        // Nine dots at a pitch of 4 pixels, each 2 pixels long, span 8 * 4 + 2 = 34 pixels,
        // centred here: a Height of 100 gives start 33.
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

    // With other alignments the bar gets just the gradient, without dots.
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
    // The white dots go first, one pixel right of and below the black ones, which then cover the
    // shared pixel; swapping the calls would put white on top.
    dots(clWhite, x, y);
    if (vertical)
        dots(clBlack, x - 1, start);
    else
        dots(clBlack, start, y - 1);
}
