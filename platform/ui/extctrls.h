/*
 * Declares controls that keep their look in a few private fields and draw it in an overridden
 * Paint. Getters are inline, while setters that affect the look are defined in the source file,
 * because they must also repaint, realign or resize. A panel reserves room for its frame through
 * AdjustClientRect, and a label can resize itself when its text or font changes.
 */
#pragma once
// Simple painted containers and decorations: TCustomPanel/TPanel (a
// container with bevels, a border and a centred caption), TLabel (text on
// its parent) and TBevel (a sunken or raised line or frame).

#include <cstdint>
#include <string>

#include "platform/db/dbtypes.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

// bvSpace takes up the bevel's width without drawing it; bvNone takes up nothing.
enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using enum TBevelCut;
// Vertical place of the text in a label that does not wrap.
enum class TTextLayout { tlTop, tlCenter, tlBottom };
using enum TTextLayout;

// FrameWidth links the two overrides: the thickness Paint draws is the thickness AdjustClientRect
// takes away from the children.
class TCustomPanel : public TCustomControl {
    VOD_CLASS(TCustomPanel, TCustomControl)

public:
    explicit TCustomPanel(TComponent* owner);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut value);
    int32_t BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int32_t value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    bool ParentCtl3D() const { return parentCtl3D_; }
    void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
    bool FullRepaint() const { return fullRepaint_; }
    void SetFullRepaint(bool value) { fullRepaint_ = value; }

protected:
    void Paint() override;
    void AdjustClientRect(TRect& rect) const override;
    // Width of the frame: border and bevels.
    int32_t FrameWidth() const;

private:
    TBevelCut bevelInner_ = bvNone;
    // With these defaults a new panel has one raised bevel, one pixel wide, and no border, so
    // FrameWidth is 1.
    TBevelCut bevelOuter_ = bvRaised;
    // Shared by both bevels and kept at 1 or more by SetBevelWidth.
    int32_t bevelWidth_ = 1;
    TBorderStyle borderStyle_ = bsNone;
    TAlignment alignment_ = taCenter;
    bool ctl3D_ = true;
    bool parentCtl3D_ = true;
    bool fullRepaint_ = true;
};

// Adds no behaviour of its own, only a class to create and register.
class TPanel : public TCustomPanel {
    VOD_CLASS(TPanel, TCustomPanel)

public:
    explicit TPanel(TComponent* owner) : TCustomPanel(owner) {}
};

class TLabel : public TGraphicControl {
    VOD_CLASS(TLabel, TGraphicControl)

public:
    explicit TLabel(TComponent* owner);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout value);
    bool LabelAutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);

protected:
    void Paint() override;
    // Both message handlers call AdjustBounds, since text and font each decide the label's size.
    void CMTextChanged(TMessage& m) override;
    void CMFontChanged(TMessage& m) override;

private:
    void AdjustBounds();
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    // On by default, so bounds set by hand last only until the next change that measures the text.
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool transparent_ = false;
};

// Unlike the enums above, these two are not opened with using enum, so their values need the
// type's name.
enum class TBevelShape {
    bsBox,
    bsFrame,
    bsTopLine,
    bsBottomLine,
    bsLeftLine,
    bsRightLine,
    bsSpacer
};
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
    VOD_CLASS(TBevel, TGraphicControl)

public:
    explicit TBevel(TComponent* owner);
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle value);

protected:
    void Paint() override;

private:
    // By default a bevel is a sunken one-pixel box.
    TBevelShape shape_ = TBevelShape::bsBox;
    TBevelStyle style_ = TBevelStyle::bsLowered;
};
