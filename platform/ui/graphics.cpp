/*
 * Turns symbolic colours into fixed RGB values and implements the settings of fonts, pens and
 * brushes, including their published properties. Setters store a new value and then raise OnChange
 * through Changed, while a value equal to the present one is dropped silently. Assign copies a
 * whole object and raises OnChange once, whether or not anything differed. Colours are stored
 * unresolved, so a system colour stays symbolic until ColorToRGB looks it up in the palette.
 * ToQFont builds a Qt font from a TFont's present settings and keeps no link between the two.
 */
#include "platform/ui/graphics.h"

#include <QFont>
#include <cmath>

#include "platform/rtl/properties.h"
#include "platform/ui/qtshape_p.h"

namespace {

// The fixed palette of system colours, by index.
constexpr TColor kSystemPalette[] = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 0, 0),        // desktop
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application work space
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // gray text
    RGB(0, 0, 0),        // button text
    RGB(67, 78, 84),     // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3-D dark shadow
    RGB(227, 227, 227),  // 3-D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
    RGB(0, 0, 0),        // (unused)
    RGB(0, 102, 204),    // hot light
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(51, 153, 255),   // menu highlight
    RGB(240, 240, 240),  // menu bar
};

// Computes a * b / c in double, so the product can't overflow int, and rounds halves away from
// zero: -10 * 72 / 96 is -7.5 and gives -8. Positive and negative heights therefore round alike.
int MulDivRound(int a, int b, int c) {
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

}  // namespace

// The two special colours are matched by exact value before the sign test, so neither is ever
// taken for a palette index.
TColor ColorToRGB(TColor color) {
    if (color == clNone)
        return clBlack;
    if (color == clDefault)
        return ColorToRGB(clWindow);
    // The top bit makes a system colour negative as a TColor. The low byte picks the entry:
    // clInfoBk has index 24 and gives RGB(255, 255, 225). An index past the end of the palette
    // gives black.
    if (color < 0) {
        unsigned index = static_cast<unsigned>(color) & 0xFF;
        if (index < std::size(kSystemPalette))
            return kSystemPalette[index];
        return clBlack;
    }
    // Drops the high byte so that only the 0x00BBGGRR part is returned.
    return color & 0xFFFFFF;
}

namespace {
// The names in these tables stand in the order of the enumerators in graphics.h; a value added
// there needs its name at the same place here.
const TEnumInfo kFontStyleInfo{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
const TEnumInfo kFontPitchInfo{"TFontPitch", {"fpDefault", "fpVariable", "fpFixed"}};
const TEnumInfo kPenStyleInfo{
    "TPenStyle",
    {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"}};
const TEnumInfo kPenModeInfo{
    "TPenMode",
    {"pmCopy", "pmNot", "pmXor", "pmNotXor", "pmMask", "pmMerge", "pmBlack", "pmWhite"}};
const TEnumInfo kBrushStyleInfo{"TBrushStyle",
                                {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
                                 "bsBDiagonal", "bsCross", "bsDiagCross"}};

// The system colours join the colour names, so published colour
// properties read and write them by name.
const bool kSystemColourNames = [] {
    // Runs during static initialization, for its side effect; the bool only gives the call
    // somewhere to live. Palette entries 25, 27 and 28 have no constant in graphics.h and so get
    // no name.
    AddColorIdents({{clScrollBar, "clScrollBar"},
                    {clBackground, "clBackground"},
                    {clActiveCaption, "clActiveCaption"},
                    {clInactiveCaption, "clInactiveCaption"},
                    {clMenu, "clMenu"},
                    {clWindow, "clWindow"},
                    {clWindowFrame, "clWindowFrame"},
                    {clMenuText, "clMenuText"},
                    {clWindowText, "clWindowText"},
                    {clCaptionText, "clCaptionText"},
                    {clActiveBorder, "clActiveBorder"},
                    {clInactiveBorder, "clInactiveBorder"},
                    {clAppWorkSpace, "clAppWorkSpace"},
                    {clHighlight, "clHighlight"},
                    {clHighlightText, "clHighlightText"},
                    {clBtnFace, "clBtnFace"},
                    {clBtnShadow, "clBtnShadow"},
                    {clGrayText, "clGrayText"},
                    {clBtnText, "clBtnText"},
                    {clInactiveCaptionText, "clInactiveCaptionText"},
                    {clBtnHighlight, "clBtnHighlight"},
                    {cl3DDkShadow, "cl3DDkShadow"},
                    {cl3DLight, "cl3DLight"},
                    {clInfoText, "clInfoText"},
                    {clInfoBk, "clInfoBk"},
                    {clHotLight, "clHotLight"},
                    {clMenuHighlight, "clMenuHighlight"},
                    {clMenuBar, "clMenuBar"}});
    return true;
}();
}  // namespace

// A font's Size is computed from Height, so it is published with StoredIf(false) and Height
// remains the stored form of the two.
VOD_IMPLEMENT_CLASS(TGraphicsObject)
VOD_IMPLEMENT_CLASS(TFont, Publish::Color("Color", &TFont::Color, &TFont::SetColor),
                    Publish::Integer("Height", &TFont::Height, &TFont::SetHeight),
                    Publish::String("Name", &TFont::Name, &TFont::SetName),
                    Publish::Enum("Pitch", kFontPitchInfo, &TFont::Pitch, &TFont::SetPitch),
                    Publish::Integer("Size", &TFont::Size, &TFont::SetSize).StoredIf(false),
                    Publish::Set("Style", kFontStyleInfo, &TFont::Style, &TFont::SetStyle))
VOD_IMPLEMENT_CLASS(TPen, Publish::Color("Color", &TPen::Color, &TPen::SetColor),
                    Publish::Enum("Mode", kPenModeInfo, &TPen::Mode, &TPen::SetMode),
                    Publish::Enum("Style", kPenStyleInfo, &TPen::Style, &TPen::SetStyle),
                    Publish::Integer("Width", &TPen::Width, &TPen::SetWidth))
VOD_IMPLEMENT_CLASS(TBrush, Publish::Color("Color", &TBrush::Color, &TBrush::SetColor),
                    Publish::Enum("Style", kBrushStyleInfo, &TBrush::Style, &TBrush::SetStyle))

// --- TFont -----------------------------------------------------------------

TFont::TFont() {
    (void)kSystemColourNames;
}

// Shared by the copy constructor, operator= and Assign. It raises no OnChange itself, so plain
// copying is silent, and the target keeps its own handler. A new setting must be added both here
// and in SameAs.
void TFont::CopyFrom(const TFont& source) {
    name_ = source.name_;
    height_ = source.height_;
    color_ = source.color_;
    style_ = source.style_;
    pitch_ = source.pitch_;
}

void TFont::Assign(const TFont& source) {
    CopyFrom(source);
    Changed();
}

// A null source or one of another class fails the cast and is left to the base class. For a font,
// *f selects the TFont overload, so this doesn't call itself.
void TFont::Assign(const TPersistent* source) {
    if (auto f = dynamic_cast<const TFont*>(source))
        return Assign(*f);
    TGraphicsObject::Assign(source);
}
void TPen::Assign(const TPersistent* source) {
    if (auto p = dynamic_cast<const TPen*>(source))
        return Assign(*p);
    TGraphicsObject::Assign(source);
}
void TBrush::Assign(const TPersistent* source) {
    if (auto b = dynamic_cast<const TBrush*>(source))
        return Assign(*b);
    TGraphicsObject::Assign(source);
}

bool TFont::SameAs(const TFont& o) const {
    return name_ == o.name_ && height_ == o.height_ && color_ == o.color_ && style_ == o.style_ &&
           pitch_ == o.pitch_;
}

// The value is stored before Changed runs, so a handler reads the new one; a handler that sets the
// same value again returns early instead of recursing.
void TFont::SetName(const std::string& value) {
    if (value == name_)
        return;
    name_ = value;
    Changed();
}
void TFont::SetHeight(int32_t value) {
    if (value == height_)
        return;
    height_ = value;
    Changed();
}
// Several heights can share a size: -11 gives 8.25 and -10 gives 7.5, and both read as 8. A
// positive height reads as a negative size, 16 as -12.
int32_t TFont::Size() const {
    return -MulDivRound(height_, 72, PixelsPerInch());
}
// Setting 8 points gives 10.67 pixels and so Height -11. A size that rounds to the present height
// raises no change.
void TFont::SetSize(int32_t points) {
    SetHeight(-MulDivRound(points, PixelsPerInch(), 72));
}
// Compares the unresolved values, so going from clWindow to plain white counts as a change
// although both draw alike.
void TFont::SetColor(TColor value) {
    if (value == color_)
        return;
    color_ = value;
    Changed();
}
void TFont::SetStyle(TFontStyles value) {
    if (value == style_)
        return;
    style_ = value;
    Changed();
}
void TFont::SetPitch(TFontPitch value) {
    if (value == pitch_)
        return;
    pitch_ = value;
    Changed();
}

// The text colour isn't carried over, since a QFont has none; code that draws must take it from
// the TFont.
QFont ToQFont(const TFont& font) {
    QFont f(ToQString(font.Name()));
    int px = std::abs(font.Height());
    // A positive height includes internal leading, which a pixel size doesn't, so it is scaled by
    // 4/5: 16 becomes 12.8 and then 13. A negative height is used as it is, without its sign.
    if (font.Height() > 0)
        px = std::max(1, MulDivRound(px, 4, 5));  // cell height to em
    // Height 0 arrives here as 0, and Qt accepts only pixel sizes above zero.
    f.setPixelSize(std::max(1, px));
    f.setBold(font.Style().Contains(fsBold));
    f.setItalic(font.Style().Contains(fsItalic));
    f.setUnderline(font.Style().Contains(fsUnderline));
    f.setStrikeOut(font.Style().Contains(fsStrikeOut));
    if (font.Pitch() == fpFixed)
        f.setFixedPitch(true);
    f.setStyleStrategy(QFont::NoAntialias);
    // Glyphs stand at their own advances: pair kerning at these small
    // sizes can shrink a blank to nothing ("Sites AS" drawn "SitesAS").
    f.setKerning(false);
    return f;
}

// --- TPen, TBrush ------------------------------------------------------------

void TPen::Assign(const TPen& s) {
    color_ = s.color_;
    width_ = s.width_;
    style_ = s.style_;
    mode_ = s.mode_;
    // Raised after all four fields are copied, so a handler never sees a half-copied pen.
    Changed();
}
void TPen::SetColor(TColor value) {
    if (value == color_)
        return;
    color_ = value;
    Changed();
}
void TPen::SetWidth(int32_t value) {
    // Clamped before the comparison, so a negative width given to a pen of width 0 changes
    // nothing.
    if (value < 0)
        value = 0;
    if (value == width_)
        return;
    width_ = value;
    Changed();
}
void TPen::SetStyle(TPenStyle value) {
    if (value == style_)
        return;
    style_ = value;
    Changed();
}
void TPen::SetMode(TPenMode value) {
    if (value == mode_)
        return;
    mode_ = value;
    Changed();
}

void TBrush::Assign(const TBrush& s) {
    // Copies the fields directly because SetColor would turn a clear brush solid; this way a clear
    // source gives a clear copy.
    color_ = s.color_;
    style_ = s.style_;
    Changed();
}
void TBrush::SetColor(TColor value) {
    // A clear brush goes on even when the colour is the same: setting white on a clear white brush
    // still makes it solid and raises OnChange. To end with a clear brush of a given colour, set
    // the colour first and the style last.
    if (value == color_ && style_ != bsClear)
        return;
    color_ = value;
    // Giving a clear brush a colour makes it solid, as on the platform.
    if (style_ == bsClear)
        style_ = bsSolid;
    Changed();
}
void TBrush::SetStyle(TBrushStyle value) {
    if (value == style_)
        return;
    style_ = value;
    Changed();
}
