#pragma once
// TkwmDBColumnFilterForm: the small drop-down in which the user states a
// filter for one column of the lookup form's list: a test chosen in a
// check list (exactly one checked) and, for most column kinds, a value.
// The owner fills the choices, binds the two filter buttons and does the
// filtering; the form only lets the user choose.

#include <cstdint>
#include <memory>

#include "controls/dropdownform.h"

class TCheckListBox;
class TkwmEdit;
class TPanel;
class TkwmButton;
class TkwmPGButton;
class TImageList;

class TkwmDBColumnFilterForm : public TfmDropDown {
    VOD_CLASS(TkwmDBColumnFilterForm, TfmDropDown)

public:
    // Column kinds.
    static constexpr uint8_t ckText = 0, ckBoolean = 1, ckInteger = 2, ckNumber = 3, ckDateTime = 4,
                             ckDate = 5, ckTime = 6;

    explicit TkwmDBColumnFilterForm(TComponent* owner);
    ~TkwmDBColumnFilterForm() override;

    uint8_t Kind() const { return kind_; }
    void SetKind(uint8_t value) { kind_ = value; }

    TCheckListBox* CompTest() const { return compTest_; }
    TkwmEdit* CompValue() const { return compValue_; }
    TPanel* Panel1() const { return panel1_; }
    TkwmButton* FilterOn() const { return filterOn_; }
    TkwmButton* FilterOff() const { return filterOff_; }
    TkwmPGButton* ForgetIt() const { return forgetIt_; }
    TImageList* ImageList1() const { return imageList1_.get(); }

    // The checked choice (-1 when none).
    int32_t CheckedTest() const;

    // Handlers of the stored form.
    void CompTestClickCheck(TObject* Sender);
    void ForgetItClick(TObject* Sender);
    void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);

private:
    uint8_t kind_ = ckText;
    TCheckListBox* compTest_ = nullptr;
    TkwmEdit* compValue_ = nullptr;
    TPanel* panel1_ = nullptr;
    TkwmButton* filterOn_ = nullptr;
    TkwmButton* filterOff_ = nullptr;
    TkwmPGButton* forgetIt_ = nullptr;
    std::unique_ptr<TImageList> imageList1_;
};
