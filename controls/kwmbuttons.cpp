/*
 * Draws the push buttons and turns mouse and state events into clicks, menus and repaints.
 * Handlers and setters change the state, choose the look in current_ where it depends on that
 * state, and ask for a repaint. PaintButton then paints surface, section, picture and caption in
 * that order, later steps covering earlier ones. It also sets the radius and inset that the
 * section, check box and corner helpers read, so those helpers work only as part of it.
 */
#include "controls/kwmbuttons.h"

#include <algorithm>

#include "platform/rtl/properties.h"
#include "platform/ui/forms.h"
#include "platform/ui/regions.h"
#include "platform/ui/winapi.h"

namespace {
// The names stand in the order of the enumerators, so a new section type goes into both lists at
// the same place.
const TEnumInfo kSectionInfo{"TSectionTypes",
                             {"stStandard", "stDDSplit", "stDDButton", "stCBBoth", "stCBChecked",
                              "stCBUnchecked", "stCBNone"}};
const TEnumInfo kLayoutInfo{"TGlyphPosition", {"gpLeft", "gpRight", "gpTop", "gpBottom", "gpNone"}};
const TEnumInfo kKindInfo{
    "TkwmPGBtnKind",
    {"pgTick", "pgCross", "pgBack", "pgTickPlus", "pgPlus", "pgMinus", "pgForward"}};

// The integer part of a / 2 - b / 2.
int32_t Half(int32_t a, int32_t b) {
    // Fractions are cut only at the end: 20 and 17 give 10 - 8.5 = 1.5, so 1, where integer halves
    // would give 2. Content larger than its space gives a negative start: 16 and 21 give -2.
    return static_cast<int32_t>(a / 2.0 - b / 2.0);
}
}  // namespace

VOD_IMPLEMENT_CLASS(
    TFeatures,
    Publish::Enum("SectionType", kSectionInfo, &TFeatures::SectionType, &TFeatures::SetSectionType),
    Publish::Integer("SectionWidth", &TFeatures::SectionWidth, &TFeatures::SetSectionWidth),
    Publish::Boolean("FlatCheckBox", &TFeatures::FlatCheckBox, &TFeatures::SetFlatCheckBox))
VOD_IMPLEMENT_CLASS(TkwmBaseButton,
                    Publish::Integer("CornerRounding", &TkwmBaseButton::CornerRounding,
                                     &TkwmBaseButton::SetCornerRounding),
                    Publish::Enum("Layout", kLayoutInfo, &TkwmBaseButton::Layout,
                                  &TkwmBaseButton::SetLayout))
VOD_IMPLEMENT_CLASS(TkwmButton, Publish::Object("Features", &TkwmButton::Features),
                    Publish::Integer("ModalResult", &TkwmButton::ModalResult,
                                     &TkwmButton::SetModalResult),
                    Publish::Boolean("Down", &TkwmButton::Down, &TkwmButton::SetDown),
                    Publish::Integer("ImageIndex", &TkwmButton::ImageIndex,
                                     &TkwmButton::SetImageIndex),
                    Publish::Object("StyleOver", &TkwmButton::StyleOver, &TkwmButton::SetStyleOver),
                    Publish::Object("StyleDown", &TkwmButton::StyleDown, &TkwmButton::SetStyleDown),
                    Publish::Object("StyleUp", &TkwmButton::StyleUp, &TkwmButton::SetStyleUp))
VOD_IMPLEMENT_CLASS(
    TkwmPGButton,
    Publish::Integer("ModalResult", &TkwmPGButton::ModalResult, &TkwmPGButton::SetModalResult),
    Publish::Boolean("Down", &TkwmPGButton::Down, &TkwmPGButton::SetDown),
    Publish::Object("StyleOver", &TkwmPGButton::StyleOver, &TkwmPGButton::SetStyleOver),
    Publish::Object("StyleDown", &TkwmPGButton::StyleDown, &TkwmPGButton::SetStyleDown),
    Publish::Object("StyleUp", &TkwmPGButton::StyleUp, &TkwmPGButton::SetStyleUp),
    Publish::Enum("PredefinedGlyph", kKindInfo, &TkwmPGButton::PredefinedGlyph,
                  &TkwmPGButton::SetPredefinedGlyph))

const char* PredefinedGlyphResource(TkwmPGBtnKind kind) {
    switch (kind) {
        case pgTick:
            return "DBBPOST";
        case pgCross:
            return "DBBCANCEL";
        case pgBack:
            return "PGBBACK";
        case pgTickPlus:
            return "PGBTICKPLUS";
        case pgPlus:
            return "DBBINSERT";
        case pgMinus:
            return "DBBDELETE";
        case pgForward:
            return "PGBFORWARD";
    }
    return "DBBPOST";
}

// --- TFeatures ------------------------------------------------------------------------

TPersistent* TFeatures::GetOwner() const {
    return button_;
}

void TFeatures::Changed() {
    if (button_)
        button_->Invalidate();
}

void TFeatures::SetSectionType(TSectionTypes v) {
    if (v == sectionType_)
        return;
    sectionType_ = v;
    // A type chosen before any width was set gets 15, so that the section has room; a width
    // already given is kept.
    if (sectionWidth_ <= 0)
        sectionWidth_ = 15;
    Changed();
}

void TFeatures::SetDropDownMenu(TPopupMenu* v) {
    // The old menu must forget the button before the pointer is replaced, or it would go on
    // notifying a button that no longer uses it.
    if (dropDownMenu_ && button_)
        dropDownMenu_->RemoveFreeNotification(button_);
    dropDownMenu_ = v;
    // Taking the menu away closes the section to width 0 and the first menu opens it to 15; a
    // width of 20 survives a change from one menu to another.
    if (!v)
        sectionWidth_ = 0;
    else if (sectionWidth_ == 0)
        sectionWidth_ = 15;
    if (v && button_)
        v->FreeNotification(button_);
    Changed();
}

// Keeps the width at 0 or within 15 to 30: 40 becomes 30, 8 becomes 15 and -3 becomes 0. The
// equality test sees the value as asked for, before these limits.
void TFeatures::SetSectionWidth(int32_t v) {
    if (v == sectionWidth_)
        return;
    if (v > 30)
        v = 30;
    else if (v >= 1 && v <= 14)
        v = 15;
    else if (v < 0)
        v = 0;
    sectionWidth_ = v;
    Changed();
}

void TFeatures::SetFlatCheckBox(bool v) {
    if (v == flatCheckBox_)
        return;
    flatCheckBox_ = v;
    Changed();
}

// --- TkwmBaseButton -----------------------------------------------------------------------

TkwmBaseButton::TkwmBaseButton(TComponent* owner)
    : TCustomControl(owner),
      glyph_(std::make_unique<TBitmap>()),
      features_(std::make_unique<TFeatures>(this)),
      disabledStyle_(std::make_unique<TkwmBaseButtonStyle>(this)) {
    SetDoubleBuffered(true);
}

// The menu may outlive the button, so the button withdraws its notification here, while features_
// still exists.
TkwmBaseButton::~TkwmBaseButton() {
    if (features_)
        features_->SetDropDownMenu(nullptr);
}

void TkwmBaseButton::SetCornerRounding(int32_t v) {
    if (v < 0 || v > 10)
        return;
    cornerRounding_ = v;
    Invalidate();
}

void TkwmBaseButton::SetLayout(TGlyphPosition v) {
    layout_ = v;
    Invalidate();
}

void TkwmBaseButton::SetDown(bool v) {
    down_ = v;
    PickStyle();
    Invalidate();
}

void TkwmBaseButton::SetImages(TImageList* v) {
    images_ = v;
    Invalidate();
}

void TkwmBaseButton::SetImageIndex(int32_t v) {
    imageIndex_ = v;
    Invalidate();
}

void TkwmBaseButton::SetGlyph(TBitmap* v) {
    if (v)
        glyph_->Assign(v);
    else
        glyph_->SetSize(0, 0);
    Invalidate();
}

// Ends the time in which Paint draws nothing. The disabled look is fixed here, so colours given to
// DisabledStyle before loading are overwritten. The look is picked again because Enabled and Down
// may have changed since the constructor chose the up look.
void TkwmBaseButton::Loaded() {
    TCustomControl::Loaded();
    disabledStyle_->SetColorFrom(0x808080);
    disabledStyle_->SetColorTo(clWhite);
    disabledStyle_->SetFontColor(clGray);
    radius_ = cornerRounding_;
    loaded_ = true;
    PickStyle();
    Invalidate();
}

void TkwmBaseButton::Click() {
    if (!Enabled())
        return;
    TCustomControl::Click();
    // The result is read after the inherited Click, so a value set during that call counts; mrNone
    // leaves the form alone.
    if (modalResult_ != mrNone)
        if (TCustomForm* form = GetParentForm(this))
            form->SetModalResult(modalResult_);
}

// Clears the menu pointer when the menu is destroyed, so that MouseUp cannot open a dead one. The
// section width falls to 0 with it.
void TkwmBaseButton::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation == opRemove && features_ && component == features_->DropDownMenu())
        features_->SetDropDownMenu(nullptr);
}

// Disabled wins over down, and down over hover, so a button that is down keeps its pressed look
// while the mouse passes over it.
void TkwmBaseButton::PickStyle() {
    if (!Enabled())
        current_ = disabledStyle_.get();
    else if (down_)
        current_ = GetStyleDown();
    else if (hover_)
        current_ = GetStyleOver();
    else
        current_ = GetStyleUp();
}

void TkwmBaseButton::CMMouseEnter(TMessage& m) {
    TCustomControl::CMMouseEnter(m);
    hover_ = true;
    PickStyle();
    Invalidate();
}

void TkwmBaseButton::CMMouseLeave(TMessage& m) {
    TCustomControl::CMMouseLeave(m);
    hover_ = false;
    PickStyle();
    Invalidate();
}

void TkwmBaseButton::CMEnabledChanged(TMessage& m) {
    TCustomControl::CMEnabledChanged(m);
    PickStyle();
    Invalidate();
}

bool TkwmBaseButton::IsCheckBoxSection() const {
    const TSectionTypes t = features_->SectionType();
    // Relies on the four check box types being neighbours in TSectionTypes; a type inserted among
    // them would count as one.
    return t >= stCBBoth && t <= stCBNone;
}

bool TkwmBaseButton::OnDropDownPart(int32_t x) const {
    const TSectionTypes t = features_->SectionType();
    // With stDDButton the whole button opens the menu, with stDDSplit only the section: at width
    // 100 and section width 15 that is x from 86 on, right of the dividing line at 85.
    return t == stDDButton || (t == stDDSplit && x > Width() - features_->SectionWidth());
}

void TkwmBaseButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (!Enabled())
        return;
    TCustomControl::MouseDown(button, shift, x, y);
    // A check box flips on the press, so its new state is already set when the click of this press
    // runs.
    if (IsCheckBoxSection())
        down_ = !down_;
    clickAllowed_ = !OnDropDownPart(x);
    // Set directly, because PickStyle goes by down_, which a press leaves unchanged on a button
    // without a check box section.
    current_ = GetStyleDown();
    Repaint();
}

void TkwmBaseButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // Lifted before the Enabled test, so that a button disabled while pressed does not stay
    // blocked for later clicks.
    clickAllowed_ = true;
    if (!Enabled())
        return;
    TCustomControl::MouseUp(button, shift, x, y);
    if (IsCheckBoxSection() && down_)
        current_ = GetStyleDown();
    else
        current_ = hover_ ? GetStyleOver() : GetStyleUp();
    Repaint();
    if (OnDropDownPart(x) && features_->DropDownMenu()) {
        const TPoint p = GetCursorPos();
        features_->DropDownMenu()->Popup(p.X, p.Y);
    }
}

// --- painting -----------------------------------------------------------------------------

void TkwmBaseButton::Paint() {
    if (loaded_)
        PaintButton();
}

void TkwmBaseButton::PaintSurface(const TRect& r, const TkwmBaseButtonStyle& s, int32_t radius) {
    TCanvas* c = Canvas();
    if (s.Transparent()) {
        // The parent's background shows through; the layer cannot ask a
        // parent to paint only its background, so its colour stands in.
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(Parent() ? Parent()->Color() : Color());
        c->FillRect(r);
    } else {
        FillWithStyle(c, r, s);
    }
    (void)radius;
}

void TkwmBaseButton::PaintButton() {
    TkwmBaseButtonStyle* s = current_ ? current_ : GetStyleUp();
    TCanvas* c = Canvas();
    const int32_t W = Width(), H = Height();
    // The radius is limited to 0.3 of the shorter side: a rounding of 10 on an 80 by 24 button
    // gives 0.3 * 24 = 7.2, so 7.
    const int32_t R = std::min(cornerRounding_, static_cast<int32_t>(0.3 * std::min(W, H)));
    paintedRadius_ = R;

    // Hovering and pressing always show a change: a look equal to the one
    // below it takes the next gradient direction.
    if (s == GetStyleOver() && GetStyleUp()->SameLook(*s) &&
        GetStyleUp()->Direction() != fdRightToLeft)
        s->SetDirection(
            static_cast<TSMGradientDirection>(static_cast<int>(GetStyleUp()->Direction()) + 1));
    if (s == GetStyleDown() && GetStyleOver()->SameLook(*s) &&
        GetStyleOver()->Direction() != fdRightToLeft)
        s->SetDirection(
            static_cast<TSMGradientDirection>(static_cast<int>(GetStyleOver()->Direction()) + 1));

    const int32_t imageIndex = s->ImageIndex() != -1 ? s->ImageIndex() : imageIndex_;

    c->Pen()->SetWidth(1);
    c->Pen()->SetStyle(psSolid);
    // A gradient or transparent surface has no outline of its own, so the border is drawn first
    // and inset_ makes the surface start one pixel further in.
    if (s->BorderStyle() == bsSingle && (s->Transparent() || s->Direction() != fdNone)) {
        c->Brush()->SetStyle(bsClear);
        c->Pen()->SetColor(s->BorderColor());
        c->RoundRect(0, 0, W, H, R, R);
        inset_ = 1;
    } else {
        inset_ = 0;
    }

    if (s->Transparent() || s->Direction() != fdNone) {
        // The surface is filled as a rectangle and the clip region gives it the rounded shape. The
        // clipping must end before picture and caption are drawn.
        const TRegion region = TRegion::FromRoundRect(inset_, inset_, W, H, R, R);
        c->SelectClipRgn(&region);
        PaintSurface(Rect(0, 0, W, H), *s, R);
        c->SelectClipRgn(nullptr);
    } else {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(s->SolidColor());
        c->Pen()->SetColor(s->BorderColor());
        c->RoundRect(inset_, inset_, W - inset_, H - inset_, R, R);
    }

    const TSectionTypes section = features_->SectionType();
    // The section gets a surface of its own only in the mouse-over look; otherwise the arrow or
    // box stands on the button's surface.
    if (section != stStandard) {
        if (s == GetStyleOver())
            PaintSection(*s);
        if (section == stDDSplit)
            PaintSplitArrow();
        else if (section == stCBBoth || section == stCBChecked || section == stCBUnchecked)
            PaintCheckBox();
    }

    // A glyph wins over the image list, and an image index outside the list draws nothing and
    // takes no room.
    const bool useGlyph = !glyph_->Empty();
    const bool useImage = !useGlyph && imageIndex >= 0 && images_ && imageIndex < images_->Count();
    if (layout_ == gpNone)
        LayoutGlyphAndCaption(0, 0);
    else if (useGlyph)
        LayoutGlyphAndCaption(glyph_->Width(), glyph_->Height());
    else if (useImage)
        LayoutGlyphAndCaption(images_->Width(), images_->Height());
    else
        LayoutGlyphAndCaption(0, 0);

    if (layout_ != gpNone) {
        if (useGlyph)
            DrawGlyphPicture();
        else if (useImage)
            images_->Draw(c, glyphPos_.X, glyphPos_.Y, imageIndex, Enabled());
    }

    if (!Caption().empty()) {
        c->Font()->Assign(*Font());
        c->Font()->SetColor(s->FontColor());
        c->Brush()->SetStyle(bsClear);
        c->TextOut(captionPos_.X, captionPos_.Y, Caption());
    }
    // Comes last, since it reads the finished pixels back from the canvas.
    if (s->Direction() != fdNone)
        RepairCorners();
}

void TkwmBaseButton::DrawGlyphPicture() {
    TCanvas* c = Canvas();
    TCanvas* g = glyph_->Canvas();
    const int32_t w = glyph_->Width(), h = glyph_->Height();
    // The bottom left pixel gives the colour to leave out. PaintButton calls this only for a glyph
    // that is not empty, so row h - 1 exists.
    const TColor transparent = g->Pixels(0, h - 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TColor px = g->Pixels(x, y);
            if (px == transparent)
                continue;
            c->SetPixels(glyphPos_.X + x, glyphPos_.Y + y, Enabled() ? px : TColor(0x808080));
        }
}

// Centres picture, gap and caption as one block. With gpLeft, width 100 and a split section of 15,
// the room is 100 - 15 - 1 = 84; a glyph of 16, a gap of 2 and a caption of 40 take 58, so the
// glyph starts at 42 - 29 = 13 and the caption at 13 + 16 + 2 = 31. The layouts gpTop, gpBottom
// and gpNone centre over the full width instead.
void TkwmBaseButton::LayoutGlyphAndCaption(int32_t gw, int32_t gh) {
    const int32_t W = Width(), H = Height();
    const TSectionTypes t = features_->SectionType();
    const int32_t A = (t == stDDSplit || t == stCBBoth || t == stCBChecked || t == stCBUnchecked)
                          ? W - features_->SectionWidth() - 1
                          : W;
    TCanvas* c = Canvas();
    c->Font()->Assign(*Font());
    if (gw <= 0)
        gw = gh = 0;
    int32_t tw = 0, th = 0;
    if (!Caption().empty()) {
        const TSize size = c->TextExtent(Caption());
        tw = size.cx;
        th = size.cy;
    }
    const int32_t G = (gw > 0 && !Caption().empty()) ? 2 : 0;
    switch (layout_) {
        case gpLeft:
            glyphPos_ = {Half(A, gw + tw + G), Half(H, gh)};
            captionPos_ = {glyphPos_.X + gw + G, Half(H, th)};
            break;
        case gpRight:
            captionPos_ = {Half(A, gw + tw + G), Half(H, th)};
            glyphPos_ = {captionPos_.X + tw + G, Half(H, gh)};
            break;
        case gpTop:
            glyphPos_ = {Half(W, gw), Half(H, gh + th + G)};
            captionPos_ = {Half(W, tw), glyphPos_.Y + gh + G};
            break;
        case gpBottom:
            captionPos_ = {Half(W, tw), Half(H, gh + th + G)};
            glyphPos_ = {Half(W, gw), captionPos_.Y + th + G};
            break;
        case gpNone:
            captionPos_ = {Half(W, tw), Half(H, th)};
            break;
    }
}

void TkwmBaseButton::PaintSection(const TkwmBaseButtonStyle& s) {
    const TSectionTypes t = features_->SectionType();
    if (t != stDDSplit && t != stCBBoth && t != stCBChecked && t != stCBUnchecked)
        return;
    const int32_t W = Width(), H = Height(), SW = features_->SectionWidth();
    TCanvas* c = Canvas();
    const TRect section = Rect(W - SW + 1, inset_, W - inset_, H - inset_);
    TRegion region;
    // The section is a plain rectangle; without this cut its right-hand corners would stick out of
    // the rounded button.
    region.Combine(TRegion::FromRect(section),
                   TRegion::FromRoundRect(inset_, inset_, W, H, paintedRadius_, paintedRadius_),
                   RGN_AND);
    if (!region.IsEmpty()) {
        c->SelectClipRgn(&region);
        PaintSurface(section, s, paintedRadius_);
        c->SelectClipRgn(nullptr);
    }
    if (s.BorderStyle() == bsSingle) {
        c->Pen()->SetColor(s.BorderColor());
        c->Pen()->SetWidth(1);
        c->MoveTo(W - SW, 0);
        c->LineTo(W - SW, H);
    }
}

void TkwmBaseButton::PaintSplitArrow() {
    TCanvas* c = Canvas();
    const int32_t X = Width() + 2 - features_->SectionWidth(), Y = Height() / 2;
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetWidth(1);
    // The line runs back over itself to fill the small triangle. The offsets are fixed, so a wider
    // section moves the arrow but does not enlarge it.
    c->Polyline({{X + 3, Y}, {X + 7, Y}, {X + 5, Y + 2}, {X + 3, Y}, {X + 6, Y + 2}});
    c->MoveTo(X + 2, Y - 1);
    c->LineTo(X + 9, Y - 1);
}

void TkwmBaseButton::PaintCheckBox() {
    const TSectionTypes t = features_->SectionType();
    // stCBBoth shows the box in both states, stCBChecked only while the button is down and
    // stCBUnchecked only while it is up.
    if (t == stCBNone || (t == stCBChecked && !down_) || (t == stCBUnchecked && down_))
        return;
    const int32_t SW = features_->SectionWidth(), H = Height();
    // The largest square that fits: section width 15, height 25 and inset 1 give a side of 15 - 2
    // = 13 and Y = (25 - 13) / 2 = 6.
    const int32_t B = std::min(SW, H) - 2 * inset_;
    const int32_t X = Width() - SW + inset_, Y = (H - B) / 2;
    Canvas()->DrawCheckBox(Rect(X, Y, X + B, Y + B), down_, features_->FlatCheckBox(), Enabled());
}

// Closes gaps left between the rounded border and the clipped surface. Each walk follows one
// column from the top or bottom edge, R pixels deep. Background pixels before the first painted
// one lie outside the corner and stay; those after it are holes and take the colour two pixels
// further in.
void TkwmBaseButton::RepairCorners() {
    TCanvas* c = Canvas();
    const int32_t W = Width(), H = Height(), R = paintedRadius_;
    if (R <= 0)
        return;
    const TColor background = c->Pixels(0, 0);
    auto walk = [&](int32_t x, int32_t inward, int32_t y0, int32_t dy) {
        bool met = false;
        for (int32_t i = 0, y = y0; i < R; ++i, y += dy) {
            const TColor px = c->Pixels(x, y);
            if (px != background)
                met = true;
            else if (met)
                c->SetPixels(x, y, c->Pixels(x + inward, y));
        }
    };
    // Columns go from the edge inwards, so the pixel copied from has not been repaired itself yet.
    for (int32_t i = 0; i < R; ++i) {
        walk(i, 2, 0, 1);
        walk(i, 2, H - 1, -1);
        walk(W - 1 - i, -2, 0, 1);
        walk(W - 1 - i, -2, H - 1, -1);
    }
}

// --- TkwmButton, TkwmPGButton ----------------------------------------------------------------

TkwmButton::TkwmButton(TComponent* owner)
    : TkwmBaseButton(owner),
      styleOver_(std::make_unique<TkwmButtonStyle>(this)),
      styleDown_(std::make_unique<TkwmButtonStyle>(this)),
      styleUp_(std::make_unique<TkwmButtonStyle>(this)) {
    // The base constructor cannot choose a look, since the styles are made here and its getters
    // are pure virtual, so each subclass sets the first one.
    SetCurrentStyle(styleUp_.get());
    Invalidate();
}

TkwmButton::~TkwmButton() = default;

// Drops the click, and the modal result with it, while a press on the menu part is under way.
void TkwmButton::Click() {
    if (ClickAllowed())
        TkwmBaseButton::Click();
}

TkwmPGButton::TkwmPGButton(TComponent* owner)
    : TkwmBaseButton(owner),
      styleOver_(std::make_unique<TkwmPGButtonStyle>(this)),
      styleDown_(std::make_unique<TkwmPGButtonStyle>(this)),
      styleUp_(std::make_unique<TkwmPGButtonStyle>(this)) {
    Glyph()->LoadFromResourceName(PredefinedGlyphResource(pgTick));
    Glyph()->SetTransparent(true);
    SetCurrentStyle(styleUp_.get());
}

TkwmPGButton::~TkwmPGButton() = default;

void TkwmPGButton::SetPredefinedGlyph(TkwmPGBtnKind v) {
    kind_ = v;
    Glyph()->LoadFromResourceName(PredefinedGlyphResource(v));
    Glyph()->SetTransparent(true);
    Invalidate();
}
