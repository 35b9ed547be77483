/*
 * Paints gradients and bitmaps with one colour left out, and implements the style objects that
 * feed such painting. FillWithStyle reads a style and either runs GradientFill or fills with the
 * solid colour. DrawBitmapMasked passes a whole bitmap to PaintBitmapMasked, which settles sizes
 * and the colour to leave out before MaskedStretchBlt merges the pixels off screen. The style
 * setters go through Store, which compares first and calls Changed only for a new value, so
 * assigning equal settings causes no repaint.
 */
#include "controls/rxutils.h"

#include <cmath>
#include <memory>

#include "platform/rtl/properties.h"

namespace {
// The names stand in the order of the enumerators, from fdNone at 0 to fdRightToLeft at 4, so a
// new direction has to be added at the same place in both lists.
const TEnumInfo kDirectionInfo{
    "TSMGradientDirection",
    {"fdNone", "fdTopToBottom", "fdBottomToTop", "fdLeftToRight", "fdRightToLeft"}};
const TEnumInfo kBorderStyleInfo{
    "TBorderStyle",
    {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};

// a * b / c rounded to the nearest integer, halves away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    // The product is formed in double, so it cannot overflow int32_t. The divisor must not be
    // zero; GradientFill passes bands - 1, which is at least 1.
    return static_cast<int32_t>(
        std::lround(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c)));
}
}  // namespace

// Properties are published with their setters, so a value written through them also repaints the
// control. TkwmBaseButtonStyle holds BorderStyle and ImageIndex without publishing them:
// TkwmButtonStyle publishes both, TkwmTabStyle only BorderStyle, and TkwmPGButtonStyle adds
// nothing of its own.
VOD_IMPLEMENT_CLASS(TkwmGradientDraw,
                    Publish::Enum("Direction", kDirectionInfo, &TkwmGradientDraw::Direction,
                                  &TkwmGradientDraw::SetDirection),
                    Publish::Color("ColorFrom", &TkwmGradientDraw::ColorFrom,
                                   &TkwmGradientDraw::SetColorFrom),
                    Publish::Color("ColorTo", &TkwmGradientDraw::ColorTo,
                                   &TkwmGradientDraw::SetColorTo))
VOD_IMPLEMENT_CLASS(TkwmBaseButtonStyle,
                    Publish::Boolean("Transparent", &TkwmBaseButtonStyle::Transparent,
                                     &TkwmBaseButtonStyle::SetTransparent),
                    Publish::Color("SolidColor", &TkwmBaseButtonStyle::SolidColor,
                                   &TkwmBaseButtonStyle::SetSolidColor),
                    Publish::Color("BorderColor", &TkwmBaseButtonStyle::BorderColor,
                                   &TkwmBaseButtonStyle::SetBorderColor),
                    Publish::Color("FontColor", &TkwmBaseButtonStyle::FontColor,
                                   &TkwmBaseButtonStyle::SetFontColor))
VOD_IMPLEMENT_CLASS(TkwmButtonStyle,
                    Publish::Integer("ImageIndex", &TkwmButtonStyle::ImageIndex,
                                     &TkwmButtonStyle::SetImageIndex),
                    Publish::Enum("BorderStyle", kBorderStyleInfo, &TkwmButtonStyle::BorderStyle,
                                  &TkwmButtonStyle::SetBorderStyle))
VOD_IMPLEMENT_CLASS(TkwmTabStyle,
                    Publish::Enum("BorderStyle", kBorderStyleInfo, &TkwmTabStyle::BorderStyle,
                                  &TkwmTabStyle::SetBorderStyle))
VOD_IMPLEMENT_CLASS(TkwmPGButtonStyle)

// --- GradientFill ---------------------------------------------------------------------

void GradientFill(TCanvas* canvas, const TRect& r, TColor startColor, TColor endColor,
                  TSMGradientDirection direction, uint8_t colors) {
    if (!canvas || direction == fdNone || r.IsEmpty())
        return;
    const TColor savedBrush = canvas->Brush()->Color();
    const TBrushStyle savedStyle = canvas->Brush()->Style();
    // Handled apart because the band count below is raised to at least 2, which would bring
    // endColor into a fill meant to have one colour.
    if (colors < 2) {
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(startColor);
        canvas->FillRect(r);
        canvas->Brush()->SetColor(savedBrush);
        canvas->Brush()->SetStyle(savedStyle);
        return;
    }
    // System colours are resolved to real RGB values first, since the channels are interpolated
    // one by one.
    const TColor from = ColorToRGB(startColor), to = ColorToRGB(endColor);
    const bool forward = direction == fdTopToBottom || direction == fdLeftToRight;
    // Bands are always painted from the top or left, so a backward direction swaps the colours
    // instead of the loop. For fdBottomToTop the top band gets endColor and the bottom one
    // startColor.
    const TColor first = forward ? from : to;
    const TColor last = forward ? to : from;
    const int32_t dr = GetRValue(last) - GetRValue(first);
    const int32_t dg = GetGValue(last) - GetGValue(first);
    const int32_t db = GetBValue(last) - GetBValue(first);
    const bool vertical = direction == fdTopToBottom || direction == fdBottomToTop;
    const int32_t extent = vertical ? r.Height() : r.Width();
    // No more bands than pixels, yet at least 2 so that bands - 1 can divide. An extent of 600
    // with 255 colours gives 255 bands of 2 pixels, covering 510 and leaving 90 for the final
    // colour.
    const int32_t bands = std::max(2, std::min<int32_t>(colors, extent));
    const int32_t band = extent / bands;

    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetMode(pmCopy);
    canvas->Brush()->SetStyle(bsSolid);
    // A band is 0 pixels wide only when the extent is 1: bands is then 2 and 1 / 2 is 0. The
    // remainder fill below paints that single pixel line.
    if (band > 0) {
        for (int32_t i = 0; i < bands; ++i) {
            // Band 0 has exactly the first colour and band bands - 1 exactly the last. With red
            // going from 255 to 221 over 255 bands, band 127 gets 255 + 127 * -34 / 254 = 238.
            // Results stay between the two ends, so the casts to uint8_t lose nothing.
            const TColor c = RGB(static_cast<uint8_t>(GetRValue(first) + MulDiv(i, dr, bands - 1)),
                                 static_cast<uint8_t>(GetGValue(first) + MulDiv(i, dg, bands - 1)),
                                 static_cast<uint8_t>(GetBValue(first) + MulDiv(i, db, bands - 1)));
            canvas->Brush()->SetColor(c);
            if (vertical)
                canvas->FillRect(Rect(r.Left, r.Top + i * band, r.Right, r.Top + (i + 1) * band));
            else
                canvas->FillRect(Rect(r.Left + i * band, r.Top, r.Left + (i + 1) * band, r.Bottom));
        }
    }
    const int32_t rest = extent % bands;
    if (rest > 0) {
        canvas->Brush()->SetColor(forward ? endColor : startColor);
        if (vertical)
            canvas->FillRect(Rect(r.Left, r.Bottom - rest, r.Right, r.Bottom));
        else
            canvas->FillRect(Rect(r.Right - rest, r.Top, r.Right, r.Bottom));
    }
    canvas->Brush()->SetColor(savedBrush);
    canvas->Brush()->SetStyle(savedStyle);
}

// --- masked bitmaps ------------------------------------------------------------------------

void MaskedStretchBlt(TCanvas* dest, int32_t destX, int32_t destY, int32_t destW, int32_t destH,
                      TCanvas* source, int32_t sourceX, int32_t sourceY, int32_t sourceW,
                      int32_t sourceH, TColor maskColor) {
    if (!dest || !source || destW == 0 || destH == 0 || sourceW == 0 || sourceH == 0)
        return;
    // The colour copy of the source and its masks: white where the source
    // has the mask colour (mask), and the other way round (inverted).
    TBitmap colour(sourceW, sourceH);
    colour.Canvas()->BitBlt(0, 0, sourceW, sourceH, source, sourceX, sourceY, SRCCOPY);
    // Both masks must be taken before the colour copy is changed, because the next transfer turns
    // its mask-coloured pixels black and they could no longer be told from black opaque ones.
    auto mask = colour.CreateMask(maskColor);
    auto inverted = colour.CreateMask(maskColor, true);
    // Clear the transparent pixels of the colour copy.
    colour.Canvas()->BitBlt(0, 0, sourceW, sourceH, inverted->Canvas(), 0, 0, SRCAND);
    // The destination area with the opaque pixels cleared, then merged.
    TBitmap work(destW, destH);
    work.Canvas()->BitBlt(0, 0, destW, destH, dest, destX, destY, SRCCOPY);
    // AND with the mask keeps the destination where it is white and blackens it elsewhere; OR then
    // adds the source. A destination byte 0x5A under an opaque 0x3C gives 0x5A & 0x00 | 0x3C =
    // 0x3C, under a transparent pixel 0x5A & 0xFF | 0x00 = 0x5A.
    work.Canvas()->StretchBlt(0, 0, destW, destH, mask->Canvas(), 0, 0, sourceW, sourceH, SRCAND);
    work.Canvas()->StretchBlt(0, 0, destW, destH, colour.Canvas(), 0, 0, sourceW, sourceH,
                              SRCPAINT);
    // The destination is written once, with the finished picture, so no half-merged state shows.
    dest->BitBlt(destX, destY, destW, destH, work.Canvas(), 0, 0, SRCCOPY);
}

void PaintBitmapMasked(TCanvas* canvas, TBitmap* bitmap, TColor transparentColor, int32_t destX,
                       int32_t destY, int32_t destW, int32_t destH, int32_t sourceX,
                       int32_t sourceY, int32_t sourceW, int32_t sourceH) {
    if (!canvas || !bitmap || bitmap->Empty())
        return;
    if (destW < 1)
        destW = bitmap->Width();
    if (destH < 1)
        destH = bitmap->Height();
    // One missing source size selects the whole bitmap, and the given source offset is dropped
    // with it. The destination sizes above are completed independently of each other.
    if (sourceW < 1 || sourceH < 1) {
        sourceX = sourceY = 0;
        sourceW = bitmap->Width();
        sourceH = bitmap->Height();
    }
    // The bitmap's canvas reports no changes while it is read.
    auto saved = bitmap->Canvas()->OnChange;
    bitmap->Canvas()->OnChange = nullptr;
    // The destructor puts the handler back on every way out, the early return for clNone and
    // exceptions included.
    struct Restore {
        TBitmap* b;
        std::function<void(TCanvas*)> f;
        ~Restore() { b->Canvas()->OnChange = std::move(f); }
    } restore{bitmap, std::move(saved)};

    // Tested before the monochrome case, so clNone copies a monochrome bitmap whole too. This path
    // honours the canvas's CopyMode, while the masked one uses fixed raster operations.
    if (transparentColor == clNone) {
        canvas->StretchBlt(destX, destY, destW, destH, bitmap->Canvas(), sourceX, sourceY, sourceW,
                           sourceH, canvas->CopyMode());
        return;
    }
    TColor mask = transparentColor;
    if (bitmap->Monochrome())
        mask = clWhite;
    else if (transparentColor == clDefault)
        mask = bitmap->Canvas()->Pixels(0, bitmap->Height() - 1);
    MaskedStretchBlt(canvas, destX, destY, destW, destH, bitmap->Canvas(), sourceX, sourceY,
                     sourceW, sourceH, mask);
}

void DrawBitmapMasked(TCanvas* canvas, int32_t x, int32_t y, TBitmap* bitmap,
                      TColor transparentColor) {
    // Needed here although PaintBitmapMasked tests for null as well, because the bitmap's sizes
    // are read for the call.
    if (!bitmap)
        return;
    PaintBitmapMasked(canvas, bitmap, transparentColor, x, y, bitmap->Width(), bitmap->Height(), 0,
                      0, bitmap->Width(), bitmap->Height());
}

// --- styles ------------------------------------------------------------------------------

void TkwmGradientDraw::Changed() {
    if (control_)
        control_->Invalidate();
}

void TkwmGradientDraw::SetDirection(TSMGradientDirection v) {
    Store(direction_, v);
}
void TkwmGradientDraw::SetColorFrom(TColor v) {
    Store(colorFrom_, v);
}
void TkwmGradientDraw::SetColorTo(TColor v) {
    Store(colorTo_, v);
}

void TkwmGradientDraw::Assign(const TPersistent* source) {
    auto other = dynamic_cast<const TkwmGradientDraw*>(source);
    // A null source or one of another class ends up here and is left to the base class.
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Going through the setters repaints only for settings that differ. The bound control is not
    // copied: each style stays with its own.
    SetDirection(other->direction_);
    SetColorFrom(other->colorFrom_);
    SetColorTo(other->colorTo_);
}

void TkwmBaseButtonStyle::Assign(const TPersistent* source) {
    TkwmGradientDraw::Assign(source);
    // A plain TkwmGradientDraw as source passes its gradient on above and leaves the remaining
    // settings as they are. A new setting has to be added here and in SameLook.
    if (auto other = dynamic_cast<const TkwmBaseButtonStyle*>(source)) {
        SetTransparent(other->transparent_);
        SetSolidColor(other->solidColor_);
        SetBorderColor(other->borderColor_);
        SetFontColor(other->fontColor_);
        SetBorderStyle(other->borderStyle_);
        SetImageIndex(other->imageIndex_);
    }
}

bool TkwmBaseButtonStyle::SameLook(const TkwmBaseButtonStyle& o) const {
    // The bound control is left out, so styles of two different controls can compare equal.
    return Direction() == o.Direction() && ColorFrom() == o.ColorFrom() &&
           ColorTo() == o.ColorTo() && fontColor_ == o.fontColor_ && solidColor_ == o.solidColor_ &&
           borderColor_ == o.borderColor_ && borderStyle_ == o.borderStyle_ &&
           transparent_ == o.transparent_ && imageIndex_ == o.imageIndex_;
}

void FillWithStyle(TCanvas* canvas, const TRect& r, const TkwmBaseButtonStyle& style) {
    // Transparent is not consulted here, so a caller that wants no surface painted has to test it
    // before calling.
    if (style.Direction() != fdNone) {
        GradientFill(canvas, r, style.ColorFrom(), style.ColorTo(), style.Direction(), 255);
        return;
    }
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(style.SolidColor());
    canvas->FillRect(r);
}
