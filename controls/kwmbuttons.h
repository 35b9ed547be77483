/*
 * Declares the button classes and the settings object for their section. TkwmBaseButton holds the
 * state, the mouse handling and the painting, but asks its subclass for the three looks through
 * virtual getters. The subclasses own those style objects, while the base owns the glyph, the
 * section settings and the disabled look. A change to the section settings reaches the button
 * through the pointer back to it and causes a repaint, so the button has to outlive its TFeatures.
 */
#pragma once
// Owner-drawn push buttons with three looks (up, mouse over, pressed) drawn
// as rounded gradient or solid surfaces, an optional glyph or image-list
// image, an optional right-hand section (a drop-down arrow or a check box)
// with a drop-down menu, and a modal result. TkwmButton takes a free glyph
// and image list; TkwmPGButton one of seven predefined glyphs. Both paint
// only once they have been loaded from their form.

#include <cstdint>
#include <memory>

#include "controls/rxutils.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"

// gpNone draws no picture at all and centres the caption alone.
enum class TGlyphPosition { gpLeft, gpRight, gpTop, gpBottom, gpNone };
using enum TGlyphPosition;
// IsCheckBoxSection tests a range, so the stCB types have to stay together, from stCBBoth to
// stCBNone.
enum class TSectionTypes {
    stStandard,
    stDDSplit,
    // Draws no arrow or section, but a release anywhere on the button opens the menu.
    stDDButton,
    stCBBoth,
    stCBChecked,
    stCBUnchecked,
    // Toggles like a check box, but draws no box and reserves no room for one.
    stCBNone
};
using enum TSectionTypes;
enum class TkwmPGBtnKind { pgTick, pgCross, pgBack, pgTickPlus, pgPlus, pgMinus, pgForward };
using enum TkwmPGBtnKind;

class TkwmBaseButton;

// The settings of a button's right-hand section.
class TFeatures : public TPersistent {
    VOD_CLASS(TFeatures, TPersistent)

public:
    explicit TFeatures(TkwmBaseButton* button) : button_(button) {}
    TPersistent* GetOwner() const override;

    TSectionTypes SectionType() const { return sectionType_; }
    void SetSectionType(TSectionTypes v);
    TPopupMenu* DropDownMenu() const { return dropDownMenu_; }
    // The menu is not owned. Setting or clearing it can also change the section width.
    void SetDropDownMenu(TPopupMenu* v);
    int32_t SectionWidth() const { return sectionWidth_; }
    void SetSectionWidth(int32_t v);
    bool FlatCheckBox() const { return flatCheckBox_; }
    void SetFlatCheckBox(bool v);

private:
    void Changed();
    TkwmBaseButton* button_;
    TSectionTypes sectionType_ = stStandard;
    TPopupMenu* dropDownMenu_ = nullptr;
    // Either 0 or from 15 to 30, as the setters keep it.
    int32_t sectionWidth_ = 0;
    bool flatCheckBox_ = true;
};

// An abstract button whose look is the style current_ points to. Enabled, down_ and hover_ decide
// which style that is, except during a press, when the mouse handlers set it themselves.
class TkwmBaseButton : public TCustomControl {
    VOD_CLASS(TkwmBaseButton, TCustomControl)

public:
    explicit TkwmBaseButton(TComponent* owner);
    ~TkwmBaseButton() override;

    int32_t CornerRounding() const { return cornerRounding_; }
    // Values outside 0..10 are ignored.
    void SetCornerRounding(int32_t v);
    TGlyphPosition Layout() const { return layout_; }
    void SetLayout(TGlyphPosition v);
    TFeatures* Features() const { return features_.get(); }
    TModalResult ModalResult() const { return modalResult_; }
    // Needs no repaint, as the value is used only by Click.
    void SetModalResult(TModalResult v) { modalResult_ = v; }
    bool Down() const { return down_; }
    // Changes the state without raising a click.
    void SetDown(bool v);
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* v);
    int32_t ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int32_t v);
    TBitmap* Glyph() const { return glyph_.get(); }
    // Copies the given picture.
    void SetGlyph(TBitmap* v);
    TkwmBaseButtonStyle* DisabledStyle() const { return disabledStyle_.get(); }

    // The three looks, given by the subclasses.
    virtual TkwmBaseButtonStyle* GetStyleOver() const = 0;
    // Must not return null: PaintButton uses the results of these getters without a test.
    virtual TkwmBaseButtonStyle* GetStyleDown() const = 0;
    virtual TkwmBaseButtonStyle* GetStyleUp() const = 0;

    // The look in use now, whether the mouse is over the button, and the
    // corner radius of the last paint.
    TkwmBaseButtonStyle* CurrentStyle() const { return current_; }
    bool Hover() const { return hover_; }
    bool ClickAllowed() const { return clickAllowed_; }
    int32_t PaintedRadius() const { return paintedRadius_; }
    // Where the last paint put the glyph and the caption.
    TPoint GlyphPos() const { return glyphPos_; }
    TPoint CaptionPos() const { return captionPos_; }

    void Loaded() override;
    void Click() override;
    void Notification(TComponent* component, TOperation operation) override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;
    void CMEnabledChanged(TMessage& m) override;
    // Lets a subclass set the first look once its styles exist; later changes go through PickStyle
    // or the mouse handlers.
    void SetCurrentStyle(TkwmBaseButtonStyle* style) { current_ = style; }
    void PickStyle();
    bool IsCheckBoxSection() const;
    bool OnDropDownPart(int32_t x) const;

private:
    friend class TFeatures;
    void PaintButton();
    void LayoutGlyphAndCaption(int32_t glyphWidth, int32_t glyphHeight);
    void PaintSurface(const TRect& r, const TkwmBaseButtonStyle& s, int32_t radius);
    void PaintSection(const TkwmBaseButtonStyle& s);
    void PaintSplitArrow();
    void PaintCheckBox();
    void RepairCorners();
    void DrawGlyphPicture();

    std::unique_ptr<TBitmap> glyph_;
    std::unique_ptr<TFeatures> features_;
    std::unique_ptr<TkwmBaseButtonStyle> disabledStyle_;
    // Points into the subclass's styles or to disabledStyle_ and owns nothing.
    TkwmBaseButtonStyle* current_ = nullptr;
    int32_t cornerRounding_ = 0;
    TGlyphPosition layout_ = gpLeft;
    TModalResult modalResult_ = mrNone;
    bool down_ = false;
    TImageList* images_ = nullptr;
    // -1 means no image; the current style's own index comes first if it has one.
    int32_t imageIndex_ = -1;
    bool hover_ = false;
    bool loaded_ = false;
    // False from a press on the menu part until the release, so that TkwmButton ignores the click
    // in between.
    bool clickAllowed_ = true;
    // 1 when PaintButton has drawn a separate border, otherwise 0; set anew by each paint.
    int32_t inset_ = 0;
    int32_t radius_ = 0;
    int32_t paintedRadius_ = 0;
    TPoint glyphPos_{}, captionPos_{};
};

class TkwmButton : public TkwmBaseButton {
    VOD_CLASS(TkwmButton, TkwmBaseButton)

public:
    explicit TkwmButton(TComponent* owner);
    ~TkwmButton() override;
    TkwmButtonStyle* StyleOver() const { return styleOver_.get(); }
    TkwmButtonStyle* StyleDown() const { return styleDown_.get(); }
    TkwmButtonStyle* StyleUp() const { return styleUp_.get(); }
    // The setters copy the values into the existing object, so current_ stays valid after an
    // assignment.
    void SetStyleOver(TkwmButtonStyle* v) { styleOver_->Assign(v); }
    void SetStyleDown(TkwmButtonStyle* v) { styleDown_->Assign(v); }
    void SetStyleUp(TkwmButtonStyle* v) { styleUp_->Assign(v); }
    // The same object as StyleOver, given as the base type for the shared painting code.
    TkwmBaseButtonStyle* GetStyleOver() const override { return styleOver_.get(); }
    TkwmBaseButtonStyle* GetStyleDown() const override { return styleDown_.get(); }
    TkwmBaseButtonStyle* GetStyleUp() const override { return styleUp_.get(); }
    void Click() override;

private:
    std::unique_ptr<TkwmButtonStyle> styleOver_, styleDown_, styleUp_;
};

class TkwmPGButton : public TkwmBaseButton {
    VOD_CLASS(TkwmPGButton, TkwmBaseButton)

public:
    explicit TkwmPGButton(TComponent* owner);
    ~TkwmPGButton() override;
    TkwmPGButtonStyle* StyleOver() const { return styleOver_.get(); }
    TkwmPGButtonStyle* StyleDown() const { return styleDown_.get(); }
    TkwmPGButtonStyle* StyleUp() const { return styleUp_.get(); }
    void SetStyleOver(TkwmPGButtonStyle* v) { styleOver_->Assign(v); }
    void SetStyleDown(TkwmPGButtonStyle* v) { styleDown_->Assign(v); }
    void SetStyleUp(TkwmPGButtonStyle* v) { styleUp_->Assign(v); }
    TkwmBaseButtonStyle* GetStyleOver() const override { return styleOver_.get(); }
    TkwmBaseButtonStyle* GetStyleDown() const override { return styleDown_.get(); }
    TkwmBaseButtonStyle* GetStyleUp() const override { return styleUp_.get(); }
    TkwmPGBtnKind PredefinedGlyph() const { return kind_; }
    // Replaces the picture in Glyph, including one set by SetGlyph.
    void SetPredefinedGlyph(TkwmPGBtnKind v);

private:
    std::unique_ptr<TkwmPGButtonStyle> styleOver_, styleDown_, styleUp_;
    TkwmPGBtnKind kind_ = pgTick;
};

// The bitmap resource of a predefined glyph.
const char* PredefinedGlyphResource(TkwmPGBtnKind kind);
