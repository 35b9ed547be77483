#pragma once
// Colours, fonts, pens and brushes, and the canvas that draws with them.
// System colours are resolved through ColorToRGB against a fixed palette,
// so drawing is the same on every machine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/color.h"
#include "platform/rtl/enumset.h"
#include "platform/rtl/persistent.h"
#include "platform/ui/types.h"

class QImage;
class QPainter;
class TBitmap;
class TRegion;

// System colours: the top bit set and the colour's index in the low byte.
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// The 0x00BBGGRR value of a colour, system colours resolved; clNone and
// clDefault resolve to black and the window colour.
TColor ColorToRGB(TColor color);
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr uint8_t GetRValue(TColor c) {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GetGValue(TColor c) {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(TColor c) {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

// Base of fonts, pens and brushes: a change of any setting raises OnChange,
// which the owning canvas or control uses to repaint or refresh itself.
class TGraphicsObject : public TPersistent {
    VOD_CLASS(TGraphicsObject, TPersistent)

public:
    TGraphicsObject() = default;
    TGraphicsObject(const TGraphicsObject&) : TPersistent() {}
    TGraphicsObject& operator=(const TGraphicsObject&) { return *this; }
    std::function<void(TGraphicsObject* sender)> OnChange;

protected:
    void Changed() {
        if (OnChange)
            OnChange(this);
    }
};

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using enum TFontStyle;
using TFontStyles = TSet<TFontStyle>;
enum class TFontPitch { fpDefault, fpVariable, fpFixed };
using enum TFontPitch;

// A font: Height is the character height in pixels, negative as stored in
// forms (-12 is 12 pixels without internal leading); Size is in points at
// the screen's 96 pixels per inch. The two move together.
class TFont : public TGraphicsObject {
    VOD_CLASS(TFont, TGraphicsObject)

public:
    TFont();
    TFont(const TFont& other) : TGraphicsObject(other) { CopyFrom(other); }
    TFont& operator=(const TFont& other) {
        CopyFrom(other);
        return *this;
    }
    void Assign(const TPersistent* source) override;
    void Assign(const TFont& source);
    bool SameAs(const TFont& other) const;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value);
    int32_t Height() const { return height_; }
    void SetHeight(int32_t value);
    int32_t Size() const;
    void SetSize(int32_t points);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles value);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch value);
    int32_t PixelsPerInch() const { return 96; }

private:
    std::string name_ = "MS Sans Serif";
    int32_t height_ = -11;
    TColor color_ = clWindowText;
    TFontStyles style_;
    TFontPitch pitch_ = fpDefault;
    void CopyFrom(const TFont& o);
};

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
using enum TPenStyle;
// Pen modes: how the pen's colour combines with the pixels under it.
enum class TPenMode { pmCopy, pmNot, pmXor, pmNotXor, pmMask, pmMerge, pmBlack, pmWhite };
using enum TPenMode;

class TPen : public TGraphicsObject {
    VOD_CLASS(TPen, TGraphicsObject)

public:
    void Assign(const TPersistent* source) override;
    void Assign(const TPen& source);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    int32_t Width() const { return width_; }
    void SetWidth(int32_t value);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle value);
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode value);

private:
    TColor color_ = clBlack;
    int32_t width_ = 1;
    TPenStyle style_ = psSolid;
    TPenMode mode_ = pmCopy;
};

enum class TBrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};
using enum TBrushStyle;

class TBrush : public TGraphicsObject {
    VOD_CLASS(TBrush, TGraphicsObject)

public:
    void Assign(const TPersistent* source) override;
    void Assign(const TBrush& source);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle value);

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

// Raster operations of block copies (the three-operand codes of the
// platform: source, destination).
using TCopyMode = uint32_t;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;
constexpr TCopyMode SRCCOPY = cmSrcCopy;
constexpr TCopyMode SRCAND = cmSrcAnd;
constexpr TCopyMode SRCPAINT = cmSrcPaint;
constexpr TCopyMode SRCINVERT = cmSrcInvert;

constexpr TColor CLR_INVALID = -1;

// Text drawing flags of DrawText.
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_EXPANDTABS = 0x40;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_EDITCONTROL = 0x2000;
constexpr uint32_t DT_PATH_ELLIPSIS = 0x4000;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_MODIFYSTRING = 0x10000;
constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;

// Edge kinds and edge flags of DrawEdge.
constexpr uint32_t BDR_RAISEDOUTER = 0x1;
constexpr uint32_t BDR_SUNKENOUTER = 0x2;
constexpr uint32_t BDR_RAISEDINNER = 0x4;
constexpr uint32_t BDR_SUNKENINNER = 0x8;
constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr uint32_t EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr uint32_t EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr uint32_t BF_LEFT = 0x1;
constexpr uint32_t BF_TOP = 0x2;
constexpr uint32_t BF_RIGHT = 0x4;
constexpr uint32_t BF_BOTTOM = 0x8;
constexpr uint32_t BF_RECT = 0xF;
constexpr uint32_t BF_MIDDLE = 0x800;
constexpr uint32_t BF_ADJUST = 0x2000;
constexpr uint32_t BF_FLAT = 0x4000;

// The canvas: drawing with pen, brush and font onto a pixel buffer (a
// bitmap's or a control's back buffer). Coordinates are logical: the window
// origin is subtracted to give the pixel; clip regions are in pixels.
// Lines leave out their end pixel and rectangles cover Left..Right-1 as on
// the platform.
class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont* Font() { return &font_; }
    TPen* Pen() { return &pen_; }
    TBrush* Brush() { return &brush_; }
    TPoint PenPos() const { return penPos_; }
    void SetPenPos(TPoint p) { penPos_ = p; }
    TCopyMode CopyMode() const { return copyMode_; }
    void SetCopyMode(TCopyMode mode) { copyMode_ = mode; }
    // Whether the canvas has a pixel buffer to draw on.
    bool HandleAllocated() const;
    TCanvas* Handle() { return this; }
    // Pixel size of the buffer.
    int32_t Width() const;
    int32_t Height() const;

    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void Polyline(const std::vector<TPoint>& points);
    void Polygon(const std::vector<TPoint>& points);
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Corner size: the width and height of the ellipse that rounds a corner.
    void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                   int32_t cornerHeight);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void DrawFocusRect(const TRect& r);

    // Text is Windows-1252. With a solid brush the text background is
    // filled with the brush colour; with a clear brush it is left alone.
    void TextOut(int32_t x, int32_t y, const std::string& text);
    void TextRect(const TRect& r, int32_t x, int32_t y, const std::string& text);
    TSize TextExtent(const std::string& text);
    int32_t TextWidth(const std::string& text) { return TextExtent(text).cx; }
    int32_t TextHeight(const std::string& text) { return TextExtent(text).cy; }
    // Draws text formatted in r by the DT_ flags; returns the text height.
    // DT_CALCRECT measures only and sets r's right and bottom; with
    // DT_MODIFYSTRING the shortened text is written back into text.
    int32_t DrawText(std::string& text, TRect& r, uint32_t flags);
    int32_t DrawText(const std::string& text, TRect r, uint32_t flags);
    void DrawEdge(TRect& r, uint32_t edge, uint32_t flags);
    // The platform's check-box frame control drawn into r.
    void DrawCheckBox(const TRect& r, bool checked, bool flat, bool enabled = true);

    void Draw(int32_t x, int32_t y, TBitmap* bitmap);
    void StretchDraw(const TRect& r, TBitmap* bitmap);
    // Copies src's sourceRect into dest on this canvas with CopyMode.
    void CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect);
    // Block copies with an explicit raster operation (SRCCOPY, SRCAND,
    // SRCPAINT, SRCINVERT, ...).
    void BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, TCanvas* source, int32_t sx, int32_t sy,
                TCopyMode rop);
    void StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, TCanvas* source, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, TCopyMode rop);

    // The colour of a pixel; CLR_INVALID outside the buffer or the clip.
    TColor Pixels(int32_t x, int32_t y);
    void SetPixels(int32_t x, int32_t y, TColor color);

    // Clipping and the drawing state.
    TRect ClipRect() const;
    void SelectClipRgn(const TRegion* region);
    void IntersectClipRect(const TRect& r);
    void FillRgn(const TRegion& region, TColor color);
    void FrameRgn(const TRegion& region, TColor color, int32_t w, int32_t h);
    // The window origin: logical point (x, y) is drawn at pixel (0, 0).
    TPoint SetWindowOrg(int32_t x, int32_t y);
    TPoint WindowOrg() const { return origin_; }
    // Saves pen, brush, font, clip, origin and copy mode; RestoreState with
    // the returned level (or -1 for the last) brings them back.
    int32_t SaveState();
    void RestoreState(int32_t level = -1);

    // Raised after every drawing operation.
    std::function<void(TCanvas*)> OnChange;

    // Internal to the layer: binds the canvas to a pixel buffer, and draws
    // an image with alpha at a logical point.
    void DrawNativeImage(int32_t x, int32_t y, const QImage& image);
    void BindImage(QImage* image);
    QImage* Image() const { return image_; }

private:
    friend class TCanvasPainter;
    struct State;
    void Changed();

    QImage* image_ = nullptr;
    TFont font_;
    TPen pen_;
    TBrush brush_;
    TPoint penPos_{};
    TCopyMode copyMode_ = cmSrcCopy;
    TPoint origin_{};
    std::unique_ptr<TRegion> clip_;
    std::vector<State> saved_;
};
