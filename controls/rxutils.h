#pragma once
// Drawing routines every painted control of the grid and editing controls
// shares: the banded gradient fill, bitmaps drawn with one colour left
// transparent, and the small persistent classes that say how a painted
// surface looks (a gradient, and the button and tab styles built on it).
// A style is bound to the control that owns it: a change of any setting to
// a different value makes that control repaint.

#include <cstdint>

#include "platform/ui/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

enum class TSMGradientDirection : uint8_t {
    fdNone,
    fdTopToBottom,
    fdBottomToTop,
    fdLeftToRight,
    fdRightToLeft
};
using enum TSMGradientDirection;

// Fills r with colors bands running from startColor to endColor in the
// given direction; nothing for fdNone or an empty rectangle, startColor
// alone for fewer than 2 colours. Pixels the bands leave at the far end
// take the final colour.
void GradientFill(TCanvas* canvas, const TRect& r, TColor startColor, TColor endColor,
                  TSMGradientDirection direction, uint8_t colors);

// Stretches the source area onto the destination area leaving the source
// pixels of maskColor out (the classic mask-and-merge transfer).
void MaskedStretchBlt(TCanvas* dest, int32_t destX, int32_t destY, int32_t destW, int32_t destH,
                      TCanvas* source, int32_t sourceX, int32_t sourceY, int32_t sourceW,
                      int32_t sourceH, TColor maskColor);
// Draws (part of) bitmap with transparentColor left out: clNone copies
// plainly, clDefault takes the bitmap's bottom-left pixel, a monochrome
// bitmap leaves white out. Sizes below 1 take the bitmap's.
void PaintBitmapMasked(TCanvas* canvas, TBitmap* bitmap, TColor transparentColor, int32_t destX,
                       int32_t destY, int32_t destW, int32_t destH, int32_t sourceX,
                       int32_t sourceY, int32_t sourceW, int32_t sourceH);
void DrawBitmapMasked(TCanvas* canvas, int32_t x, int32_t y, TBitmap* bitmap,
                      TColor transparentColor);

// A gradient: two colours and a direction (fdNone: a solid surface).
class TkwmGradientDraw : public TPersistent {
    VOD_CLASS(TkwmGradientDraw, TPersistent)

public:
    explicit TkwmGradientDraw(TControl* control) : control_(control) {}
    void Assign(const TPersistent* source) override;

    TSMGradientDirection Direction() const { return direction_; }
    void SetDirection(TSMGradientDirection v);
    TColor ColorFrom() const { return colorFrom_; }
    void SetColorFrom(TColor v);
    TColor ColorTo() const { return colorTo_; }
    void SetColorTo(TColor v);
    TControl* Control() const { return control_; }
    TPersistent* GetOwner() const override { return control_; }

protected:
    // Makes the bound control repaint.
    void Changed();
    template <class T>
    void Store(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        Changed();
    }

private:
    TControl* control_;
    TSMGradientDirection direction_ = fdTopToBottom;
    TColor colorFrom_ = 0xFFFFFF;
    TColor colorTo_ = 0xDDDDDD;
};

// A gradient with the solid, border and font colours of a button or tab.
class TkwmBaseButtonStyle : public TkwmGradientDraw {
    VOD_CLASS(TkwmBaseButtonStyle, TkwmGradientDraw)

public:
    explicit TkwmBaseButtonStyle(TControl* control) : TkwmGradientDraw(control) {}
    void Assign(const TPersistent* source) override;
    // Whether all look settings equal other's.
    bool SameLook(const TkwmBaseButtonStyle& other) const;

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v) { Store(transparent_, v); }
    TColor SolidColor() const { return solidColor_; }
    void SetSolidColor(TColor v) { Store(solidColor_, v); }
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor v) { Store(borderColor_, v); }
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor v) { Store(fontColor_, v); }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v) { Store(borderStyle_, v); }
    int32_t ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int32_t v) { Store(imageIndex_, v); }

private:
    bool transparent_ = false;
    TColor solidColor_ = clGray;
    TColor borderColor_ = clBlack;
    TColor fontColor_ = clBlack;
    TBorderStyle borderStyle_ = bsSingle;
    int32_t imageIndex_ = -1;
};

class TkwmButtonStyle : public TkwmBaseButtonStyle {
    VOD_CLASS(TkwmButtonStyle, TkwmBaseButtonStyle)

public:
    explicit TkwmButtonStyle(TControl* control) : TkwmBaseButtonStyle(control) {}
};

class TkwmTabStyle : public TkwmBaseButtonStyle {
    VOD_CLASS(TkwmTabStyle, TkwmBaseButtonStyle)

public:
    explicit TkwmTabStyle(TControl* control) : TkwmBaseButtonStyle(control) {}
};

class TkwmPGButtonStyle : public TkwmBaseButtonStyle {
    VOD_CLASS(TkwmPGButtonStyle, TkwmBaseButtonStyle)

public:
    explicit TkwmPGButtonStyle(TControl* control) : TkwmBaseButtonStyle(control) {}
};

// Fills r with a style's surface: its gradient in 255 colours when it has a
// direction, else its solid colour.
void FillWithStyle(TCanvas* canvas, const TRect& r, const TkwmBaseButtonStyle& style);
