/*
 * Keeps the state of a check box, paints its caption and box, and moves to the next state on a
 * click or the space bar. Paint places both parts and lets DrawTick draw the box, which reports
 * its rectangle into boxRect_. Toggle and the click test then use that rectangle, so they depend
 * on an earlier paint. The setters keep checked_ and state_ in step: checked_ is true exactly when
 * state_ is tiChecked.
 */
#include "controls/kwmtickbase.h"

#include "platform/rtl/properties.h"

namespace {
const TEnumInfo kStateInfo{"TTickState", {"tiUnchecked", "tiChecked", "tiGrayed"}};
const TEnumInfo kLeftRightInfo{"TLeftRight", {"taLeftJustify", "taRightJustify"}};
const TEnumInfo kVerticalInfo{"TVerticalAlignment",
                              {"taAlignTop", "taAlignBottom", "taVerticalCenter"}};
}  // namespace

VOD_IMPLEMENT_CLASS(TkwmCustomTickBox,
                    Publish::Boolean("Checked", &TkwmCustomTickBox::Checked,
                                     &TkwmCustomTickBox::SetChecked),
                    Publish::Enum("State", kStateInfo, &TkwmCustomTickBox::State,
                                  &TkwmCustomTickBox::SetState),
                    Publish::Object("TickControl", &TkwmCustomTickBox::TickControl,
                                    &TkwmCustomTickBox::SetTickControl),
                    Publish::Enum("Alignment", kLeftRightInfo, &TkwmCustomTickBox::Alignment,
                                  &TkwmCustomTickBox::SetAlignment),
                    Publish::Enum("AlignmentV", kVerticalInfo, &TkwmCustomTickBox::AlignmentV,
                                  &TkwmCustomTickBox::SetAlignmentV))
VOD_IMPLEMENT_CLASS(TkwmTickBox)

TkwmCustomTickBox::TkwmCustomTickBox(TComponent* owner)
    : TCustomControl(owner), tickControl_(std::make_unique<TTickControl>(this)) {
    SetBounds(Left(), Top(), 97, 17);
    SetTabStop(true);
    TControlStyle style = ControlStyle();
    // Together with WS_EX_TRANSPARENT in CreateParams this declares that the control does not
    // cover its whole area, since Paint fills no background.
    style.Exclude(csOpaque);
    SetControlStyle(style);
}

TkwmCustomTickBox::~TkwmCustomTickBox() = default;

void TkwmCustomTickBox::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.ExStyle |= WS_EX_TRANSPARENT;
}

// Setting false also ends a grayed state, as state_ becomes tiUnchecked.
void TkwmCustomTickBox::SetChecked(bool value) {
    checked_ = value;
    state_ = value ? tiChecked : tiUnchecked;
    Invalidate();
}

// A grayed box reads as not checked.
void TkwmCustomTickBox::SetState(TTickState value) {
    state_ = value;
    checked_ = value == tiChecked;
    Invalidate();
}

void TkwmCustomTickBox::SetAlignment(TAlignment value) {
    alignment_ = value;
    Invalidate();
}

void TkwmCustomTickBox::SetAlignmentV(TVerticalAlignment value) {
    alignmentV_ = value;
    Invalidate();
}

void TkwmCustomTickBox::CMEnabledChanged(TMessage& m) {
    TCustomControl::CMEnabledChanged(m);
    Invalidate();
}

void TkwmCustomTickBox::Toggle() {
    if (tickControl_->AllowGrayed()) {
        switch (state_) {
            case tiUnchecked:
                state_ = tiGrayed;
                break;
            case tiGrayed:
                state_ = tiChecked;
                break;
            case tiChecked:
                state_ = tiUnchecked;
                break;
        }
        checked_ = state_ == tiChecked;
    } else {
        // A grayed state set through SetState while AllowGrayed is off has checked_ false, so the
        // next toggle makes it ticked.
        checked_ = !checked_;
        state_ = checked_ ? tiChecked : tiUnchecked;
    }
    // Once painted, just the box is drawn again, straight onto the canvas and in the same place;
    // before the first paint there is no rectangle yet, so a full repaint is requested.
    if (!boxRect_.IsEmpty()) {
        TRect box;
        DrawTick(Canvas(), boxRect_, *tickControl_, box, Enabled(), state_, Font()->Color());
    } else {
        Invalidate();
    }
}

void TkwmCustomTickBox::Paint() {
    TCanvas* c = Canvas();
    const TBrushStyle brushStyle = c->Brush()->Style();
    const TColor brushColor = c->Brush()->Color();
    const TColor penColor = c->Pen()->Color();
    // The clear brush keeps the caption without a background. DrawTick also leaves it in force
    // when the Box colour is clNone, so the box then stays hollow.
    c->Brush()->SetStyle(bsClear);
    const TRect client = ClientRect();
    // Any alignment other than taRightJustify puts the box on the left.
    const bool boxLeft = alignment_ != TAlignment::taRightJustify;
    const int32_t offset = tickControl_->TextOffset();
    if (!Caption().empty()) {
        c->Font()->Assign(*Font());
        const TSize size = c->TextExtent(Caption());
        int32_t y = client.Top + (client.Height() - size.cy) / 2;
        if (alignmentV_ == taAlignTop)
            y = client.Top + 2;
        else if (alignmentV_ == taAlignBottom)
            y = client.Bottom - size.cy - 2;
        int32_t x = 0;
        // TextOffset counts as the gap between box and caption, and only for tiOffset. With the
        // box on the right, Width 97, offset 5 and a caption 40 wide, the text starts at 52 -
        // kTickSize and ends 5 pixels before the box.
        switch (tickControl_->TextAlign()) {
            case tiOffset:
                x = boxLeft ? client.Left + offset + kTickSize
                            : Width() - offset - size.cx - kTickSize;
                break;
            case tiLeft:
                x = boxLeft ? client.Left + kTickSize : client.Left;
                break;
            case tiRight:
                x = boxLeft ? Width() - size.cx : Width() - size.cx - kTickSize;
                break;
        }
        c->TextOut(x, y, Caption());
    }
    const int32_t top = client.Top + (client.Height() - kTickSize) / 2;
    const int32_t left = boxLeft ? client.Left : Width() - kTickSize;
    DrawTick(c, Bounds(left, top, kTickSize, kTickSize), *tickControl_, boxRect_, Enabled(), state_,
             Font()->Color());
    c->Brush()->SetStyle(brushStyle);
    c->Brush()->SetColor(brushColor);
    c->Pen()->SetColor(penColor);
}

void TkwmTickBox::KeyUp(uint16_t& key, TShiftState shift) {
    // The state changes before the inherited call, so code run from there already sees the new
    // one; MouseDown keeps the same order.
    if (key == VK_SPACE)
        Toggle();
    TkwmCustomTickBox::KeyUp(key, shift);
}

void TkwmTickBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // With PreciseClick a click before the first paint does nothing, because BoxRect is still
    // empty.
    if (Enabled() && (!TickControl()->PreciseClick() || BoxRect().Contains(Point(x, y))))
        Toggle();
    TkwmCustomTickBox::MouseDown(button, shift, x, y);
}
