#pragma once
// The owner-drawn check box: a tick (see kwmtickcommon.h) beside its
// caption. TkwmTickBox toggles on a click (only inside the box with
// PreciseClick) and on the space bar.

#include <memory>

#include "controls/kwmtickcommon.h"
#include "platform/db/dbtypes.h"
#include "platform/ui/controls.h"

enum class TVerticalAlignment { taAlignTop, taAlignBottom, taVerticalCenter };
using enum TVerticalAlignment;

class TkwmCustomTickBox : public TCustomControl {
    VOD_CLASS(TkwmCustomTickBox, TCustomControl)

public:
    explicit TkwmCustomTickBox(TComponent* owner);
    ~TkwmCustomTickBox() override;

    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    TTickState State() const { return state_; }
    void SetState(TTickState value);
    TTickControl* TickControl() const { return tickControl_.get(); }
    void SetTickControl(TTickControl* value) {
        if (value)
            tickControl_->Assign(value);
    }
    // Where the box sits: taLeftJustify (left) or taRightJustify (right).
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TVerticalAlignment AlignmentV() const { return alignmentV_; }
    void SetAlignmentV(TVerticalAlignment value);
    // The box as last painted; empty before the first paint.
    TRect BoxRect() const { return boxRect_; }

    // Moves to the next state: unticked, (grayed,) ticked.
    void Toggle();

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
    void CMEnabledChanged(TMessage& m) override;

private:
    std::unique_ptr<TTickControl> tickControl_;
    bool checked_ = false;
    TTickState state_ = tiUnchecked;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TVerticalAlignment alignmentV_ = taVerticalCenter;
    TRect boxRect_{};
};

class TkwmTickBox : public TkwmCustomTickBox {
    VOD_CLASS(TkwmTickBox, TkwmCustomTickBox)

public:
    explicit TkwmTickBox(TComponent* owner) : TkwmCustomTickBox(owner) {}

protected:
    void KeyUp(uint16_t& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
};
