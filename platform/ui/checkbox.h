#pragma once
// TCheckBox: a painted check box with its caption; a click or the space
// bar ticks it, a third (grayed) state when AllowGrayed.

#include <cstdint>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/listboxes.h"

class TCheckBox : public TCustomControl {
    VOD_CLASS(TCheckBox, TCustomControl)

public:
    explicit TCheckBox(TComponent* owner);
    bool Checked() const { return state_ == cbChecked; }
    void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return state_; }
    void SetState(TCheckBoxState value);
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool value) { allowGrayed_ = value; }

protected:
    void Paint() override;
    void Click() override;
    void KeyPress(char& key) override;
    void CMTextChanged(TMessage& m) override;

private:
    TCheckBoxState state_ = cbUnchecked;
    bool allowGrayed_ = false;
    bool setting_ = false;
};
