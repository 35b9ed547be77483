// Windowed controls that paint themselves and controls without a window.

#include "platform/rtl/properties.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

VOD_IMPLEMENT_CLASS(TCustomControl)
VOD_IMPLEMENT_CLASS(TGraphicControl)

// --- TCustomControl, TGraphicControl ---------------------------------------------------

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {
    canvas_.BindImage(PaintBuffer());
    canvas_.OnChange = [this](TCanvas*) { BufferDrawnOutsidePaint(); };
}

TCustomControl::~TCustomControl() = default;

TCanvas* TCustomControl::Canvas() {
    ResizeBuffer();
    return &canvas_;
}

void TCustomControl::Paint() {
    if (OnPaint)
        OnPaint(this);
}

void TCustomControl::PaintWindow(TCanvas* canvas) {
    // Each paint starts with a fresh clip and origin; pen, brush and font
    // keep what the last painting left, as the platform's canvas does.
    canvas_.SelectClipRgn(nullptr);
    canvas_.SetWindowOrg(0, 0);
    Paint();
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {
    canvas_.OnChange = [this](TCanvas*) {
        if (parent_)
            parent_->BufferDrawnOutsidePaint();
    };
}

TGraphicControl::~TGraphicControl() = default;

TCanvas* TGraphicControl::Canvas() {
    if (parent_) {
        parent_->ResizeBuffer();
        if (canvas_.Image() != parent_->PaintBuffer() ||
            canvas_.WindowOrg() != TPoint{-left_, -top_}) {
            canvas_.BindImage(parent_->PaintBuffer());
            canvas_.SelectClipRgn(nullptr);
            canvas_.SetWindowOrg(-left_, -top_);
            canvas_.IntersectClipRect(Rect(0, 0, width_, height_));
        }
    }
    return &canvas_;
}

void TGraphicControl::Dispatch(TMessage& m) {
    if (m.Msg == WM_PAINT) {
        WMPaint(m);
        return;
    }
    TControl::Dispatch(m);
}

void TGraphicControl::WMPaint(TMessage& m) {
    Paint();
}
