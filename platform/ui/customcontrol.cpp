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
    canvas_.SelectClipRgn(nullptr);
    canvas_.SetWindowOrg(0, 0);
    canvas_.Font()->Assign(*Font());
    canvas_.Brush()->SetColor(Color());
    canvas_.Brush()->SetStyle(bsSolid);
    canvas_.Pen()->SetColor(clBlack);
    canvas_.Pen()->SetWidth(1);
    canvas_.Pen()->SetStyle(psSolid);
    canvas_.Pen()->SetMode(pmCopy);
    canvas_.SetCopyMode(cmSrcCopy);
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
    canvas_.Font()->Assign(*Font());
    canvas_.Brush()->SetColor(Color());
    canvas_.Brush()->SetStyle(bsSolid);
    canvas_.Pen()->SetColor(clBlack);
    canvas_.Pen()->SetWidth(1);
    canvas_.Pen()->SetStyle(psSolid);
    canvas_.SetCopyMode(cmSrcCopy);
    Paint();
}
