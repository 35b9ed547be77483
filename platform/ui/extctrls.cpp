// Panels, labels and bevels painted through the canvas.

#include "platform/ui/extctrls.h"

#include <algorithm>

#include "platform/rtl/properties.h"
#include "platform/ui/bitmap.h"

// Draws panels, labels and bevels by filling thin rectangles and drawing text on each control's
// canvas. Panel setters store the value and call Invalidate, and those that can change the frame's
// thickness call Realign first, so that children are laid out again inside the area left by
// AdjustClientRect. Label changes that affect the text's size go through AdjustBounds, which
// measures on a scratch bitmap and resizes the control. Panels and bevels share Frame3D, which
// shrinks the rectangle it is given, so successive calls nest from the outside in.
VOD_IMPLEMENT_CLASS(TCustomPanel)
VOD_IMPLEMENT_CLASS(TPanel)
VOD_IMPLEMENT_CLASS(TLabel)
VOD_IMPLEMENT_CLASS(TBevel)

namespace {
// A one-pixel 3-D frame: top-left in one colour, bottom-right in another.
void Frame3D(TCanvas* canvas, TRect& r, TColor topLeft, TColor bottomRight, int32_t width) {
    // Each pass draws one ring and moves r inwards by a pixel, so the caller gets back the area
    // inside the frame. Width 2 on (0, 0, 10, 10) leaves (2, 2, 8, 8).
    for (int32_t i = 0; i < width; ++i) {
        canvas->Brush()->SetColor(topLeft);
        canvas->FillRect(Rect(r.Left, r.Top, r.Right, r.Top + 1));
        canvas->FillRect(Rect(r.Left, r.Top, r.Left + 1, r.Bottom));
        // The bottom-right colour goes on second and so takes the two corners both colours share,
        // top-right and bottom-left.
        canvas->Brush()->SetColor(bottomRight);
        canvas->FillRect(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
        canvas->FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
        r = InflateRect(r, -1, -1);
    }
}
}  // namespace

// --- TCustomPanel -----------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
    SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque});
    SetBounds(0, 0, 185, 41);
    SetColor(clBtnFace);
    // The panel keeps its own button-face colour instead of following its parent's.
    SetParentColor(false);
}

void TCustomPanel::SetBevelInner(TBevelCut value) {
    bevelInner_ = value;
    Realign();
    Invalidate();
}
void TCustomPanel::SetBevelOuter(TBevelCut value) {
    bevelOuter_ = value;
    Realign();
    Invalidate();
}
void TCustomPanel::SetBevelWidth(int32_t value) {
    // A width below 1 is raised to 1, so 0 or -3 gives 1; a bevel is removed with bvNone, not with
    // a zero width.
    bevelWidth_ = std::max(1, value);
    Realign();
    Invalidate();
}
void TCustomPanel::SetBorderStyle(TBorderStyle value) {
    borderStyle_ = value;
    Realign();
    Invalidate();
}
void TCustomPanel::SetAlignment(TAlignment value) {
    // The caption's alignment leaves the frame as it is, so a repaint is enough and the children
    // need no Realign.
    alignment_ = value;
    Invalidate();
}
void TCustomPanel::SetCtl3D(bool value) {
    ctl3D_ = value;
    Invalidate();
}

// Must agree with what Paint draws, or children would overlap the frame or leave a gap. With
// bsSingle, both bevels set and a bevel width of 2, the result is 1 + 2 + 2 = 5. A bvSpace bevel
// counts too, since Paint also insets for it.
int32_t TCustomPanel::FrameWidth() const {
    int32_t w = borderStyle_ == bsSingle ? 1 : 0;
    if (bevelOuter_ != bvNone)
        w += bevelWidth_;
    if (bevelInner_ != bvNone)
        w += bevelWidth_;
    return w;
}

void TCustomPanel::AdjustClientRect(TRect& rect) const {
    // The base class adjusts the rectangle first; the frame is then taken off all four sides.
    TCustomControl::AdjustClientRect(rect);
    const int32_t w = FrameWidth();
    rect = InflateRect(rect, -w, -w);
}

// Works inwards: background, border, outer bevel, inner bevel, then the caption in what is left of
// r. OnPaint runs last, so a handler draws over the finished panel.
void TCustomPanel::Paint() {
    TCanvas* canvas = Canvas();
    TRect r = ClientRect();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(r);
    if (borderStyle_ == bsSingle) {
        canvas->Brush()->SetColor(clWindowFrame);
        canvas->FrameRect(r);
        r = InflateRect(r, -1, -1);
    }
    // Captures r by reference, so each call starts where the previous one stopped. bvNone matches
    // no branch and leaves r alone.
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvLowered)
            Frame3D(canvas, r, clBtnShadow, clBtnHighlight, bevelWidth_);
        else if (cut == bvRaised)
            Frame3D(canvas, r, clBtnHighlight, clBtnShadow, bevelWidth_);
        else if (cut == bvSpace)
            r = InflateRect(r, -bevelWidth_, -bevelWidth_);
    };
    bevel(bevelOuter_);
    bevel(bevelInner_);
    if (!Caption().empty()) {
        canvas->Font()->Assign(*Font());
        // A clear brush lets the caption's background show through. The solid style is put back
        // afterwards, because later fills, including those in OnPaint, rely on it.
        canvas->Brush()->SetStyle(bsClear);
        const uint32_t h = alignment_ == taLeftJustify    ? DT_LEFT
                           : alignment_ == taRightJustify ? DT_RIGHT
                                                          : DT_CENTER;
        canvas->DrawText(Caption(), r, h | DT_VCENTER | DT_SINGLELINE);
        canvas->Brush()->SetStyle(bsSolid);
    }
    if (OnPaint)
        OnPaint(this);
}

// --- TLabel ---------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
    SetBounds(0, 0, 65, 17);
    SetParentColor(true);
}

void TLabel::SetAlignment(TAlignment value) {
    alignment_ = value;
    Invalidate();
}
void TLabel::SetLayout(TTextLayout value) {
    layout_ = value;
    Invalidate();
}
void TLabel::SetAutoSize(bool value) {
    // Turning it off keeps the current size, since AdjustBounds then returns at once.
    autoSize_ = value;
    AdjustBounds();
}
void TLabel::SetWordWrap(bool value) {
    wordWrap_ = value;
    AdjustBounds();
    Invalidate();
}
void TLabel::SetTransparent(bool value) {
    transparent_ = value;
    Invalidate();
}

// The base class handles the message first; the label is then measured with its new text.
void TLabel::CMTextChanged(TMessage& m) {
    TGraphicControl::CMTextChanged(m);
    AdjustBounds();
    Invalidate();
}

void TLabel::CMFontChanged(TMessage& m) {
    TGraphicControl::CMFontChanged(m);
    AdjustBounds();
}

// Fits the label to its caption while its top-left corner stays in place. Without wrapping, both
// width and height follow the text; with wrapping, the width is kept and only the height follows.
void TLabel::AdjustBounds() {
    // Bounds are left untouched while the component is loading.
    if (!autoSize_ || ComponentState().Contains(csLoading))
        return;
    // Measuring needs only a canvas with the right font, so a one-pixel bitmap will do.
    TBitmap probe(1, 1);
    probe.Canvas()->Font()->Assign(*Font());
    // An empty caption is measured as "W", which keeps the label one line high; without wrapping
    // its width becomes 0.
    const std::string text = Caption().empty() ? std::string("W") : Caption();
    if (!wordWrap_) {
        const TSize size = probe.Canvas()->TextExtent(text);
        SetBounds(Left(), Top(), Caption().empty() ? 0 : size.cx, size.cy);
        return;
    }
    TRect r = Bounds(0, 0, Width(), 0);
    // DT_CALCRECT draws nothing and extends r downwards to the height of the wrapped text.
    probe.Canvas()->DrawText(text, r, DT_CALCRECT | DT_WORDBREAK);
    SetBounds(Left(), Top(), Width(), r.Height());
}

void TLabel::Paint() {
    TCanvas* canvas = Canvas();
    const TRect r = ClientRect();
    if (!transparent_) {
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(Color());
        canvas->FillRect(r);
    }
    canvas->Font()->Assign(*Font());
    // The grey is set after Assign, which would otherwise overwrite it, and touches only the
    // canvas font, not the label's own.
    if (!Enabled())
        canvas->Font()->SetColor(clGrayText);
    canvas->Brush()->SetStyle(bsClear);
    uint32_t flags = alignment_ == taLeftJustify    ? DT_LEFT
                     : alignment_ == taRightJustify ? DT_RIGHT
                                                    : DT_CENTER;
    flags |= wordWrap_ ? DT_WORDBREAK : DT_SINGLELINE;
    // DT_VCENTER and DT_BOTTOM work only together with DT_SINGLELINE, so the layout is applied
    // only when the text does not wrap.
    if (!wordWrap_)
        flags |= layout_ == tlCenter ? DT_VCENTER : layout_ == tlBottom ? DT_BOTTOM : DT_TOP;
    canvas->DrawText(Caption(), r, flags);
    canvas->Brush()->SetStyle(bsSolid);
}

// --- TBevel ---------------------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape value) {
    shape_ = value;
    Invalidate();
}
void TBevel::SetStyle(TBevelStyle value) {
    style_ = value;
    Invalidate();
}

void TBevel::Paint() {
    TCanvas* canvas = Canvas();
    // Raised swaps the two colours, so the drawing below is written once, as for a lowered bevel.
    const TColor dark = style_ == TBevelStyle::bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor light = style_ == TBevelStyle::bsLowered ? clBtnHighlight : clBtnShadow;
    const int32_t w = Width(), h = Height();
    canvas->Brush()->SetStyle(bsSolid);
    auto hline = [&](int32_t y, TColor c) {
        canvas->Brush()->SetColor(c);
        canvas->FillRect(Rect(0, y, w, y + 1));
    };
    auto vline = [&](int32_t x, TColor c) {
        canvas->Brush()->SetColor(c);
        canvas->FillRect(Rect(x, 0, x + 1, h));
    };
    switch (shape_) {
        case TBevelShape::bsBox: {
            TRect r = ClientRect();
            Frame3D(canvas, r, dark, light, 1);
            break;
        }
        case TBevelShape::bsFrame: {
            TRect r = ClientRect();
            Frame3D(canvas, r, dark, light, 1);
            // The first call has shrunk r, so this ring lies just inside with its colours swapped,
            // and the two together read as a groove or a ridge.
            Frame3D(canvas, r, light, dark, 1);
            break;
        }
        case TBevelShape::bsTopLine:
            hline(0, dark);
            hline(1, light);
            break;
        case TBevelShape::bsBottomLine:
            // The pair fills the last two rows: with a height of 50, dark is row 48 and light is
            // row 49.
            hline(h - 2, dark);
            hline(h - 1, light);
            break;
        case TBevelShape::bsLeftLine:
            vline(0, dark);
            vline(1, light);
            break;
        case TBevelShape::bsRightLine:
            vline(w - 2, dark);
            vline(w - 1, light);
            break;
        // A spacer takes up room in the layout but paints nothing.
        case TBevelShape::bsSpacer:
            break;
    }
}
