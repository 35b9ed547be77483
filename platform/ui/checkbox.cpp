// The painted check box.

#include "platform/ui/checkbox.h"

#include "platform/rtl/properties.h"

// Holds the tick state of a check box and draws it. User clicks and the space bar go through
// Click, which steps the state and then raises OnClick through the inherited Click; code goes
// through SetState, which raises OnClick itself. The setting_ flag tells the two paths apart, so
// one change gives one event.
VOD_IMPLEMENT_CLASS(TCheckBox,
                    Publish::Boolean("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked))

TCheckBox::TCheckBox(TComponent* owner) : TCustomControl(owner) {
    SetBounds(0, 0, 97, 17);
    SetTabStop(true);
    SetParentColor(true);
    SetControlStyle(ControlStyle() - TControlStyle{csSetCaption});
}

void TCheckBox::SetState(TCheckBoxState value) {
    if (value == state_)
        return;
    state_ = value;
    Invalidate();
    // A change made by code raises OnClick as a click does.
    if (!setting_ && OnClick)
        OnClick(this);
}

// The cycle is unchecked, checked, then grayed if AllowGrayed, then unchecked again. A grayed box
// goes to unchecked even after AllowGrayed was turned off.
void TCheckBox::Click() {
    setting_ = true;
    try {
        if (state_ == cbUnchecked)
            SetState(cbChecked);
        else if (state_ == cbChecked && allowGrayed_)
            SetState(cbGrayed);
        else
            SetState(cbUnchecked);
    } catch (...) {
        // Without this reset, later changes made by code would raise no OnClick.
        setting_ = false;
        throw;
    }
    setting_ = false;
    TCustomControl::Click();
}

void TCheckBox::KeyPress(char& key) {
    TCustomControl::KeyPress(key);
    if (key == ' ') {
        Click();
        // Zero marks the space as used up for the caller.
        key = 0;
    }
}

void TCheckBox::CMTextChanged(TMessage& m) {
    TCustomControl::CMTextChanged(m);
    Invalidate();
}

void TCheckBox::Paint() {
    TCanvas* canvas = Canvas();
    const TRect r = ClientRect();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(r);
    // Centres the 13 pixel box: at the default height of 17, its top is (17 - 13) / 2 = 2.
    const TRect box = Bounds(r.Left, r.Top + (r.Height() - 13) / 2, 13, 13);
    canvas->DrawCheckBox(box, state_ != cbUnchecked, false, Enabled() && state_ != cbGrayed);
    canvas->Font()->Assign(*Font());
    if (!Enabled())
        canvas->Font()->SetColor(clGrayText);
    canvas->Brush()->SetStyle(bsClear);
    canvas->DrawText(Caption(), Rect(box.Right + 4, r.Top, r.Right, r.Bottom),
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    canvas->Brush()->SetStyle(bsSolid);
}
