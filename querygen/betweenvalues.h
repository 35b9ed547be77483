#pragma once
// TBetweenValuesForm: the drop-down that takes the two values of a
// "between" criteria. It shows a pair of date-time, numeric or plain edits
// by the value mode, starts them from the current criteria text and gives
// back the smaller value, the separator and the larger value.

#include <cstdint>
#include <memory>
#include <string>

#include "controls/dropdownform.h"

class TPanel;
class TLabel;
class TluDateTime;
class TluCalc;
class TkwmEdit;
class TkwmPGButton;
class TkwmDBEditParams;

class TBetweenValuesForm : public TfmDropDown {
    VOD_CLASS(TBetweenValuesForm, TfmDropDown)

public:
    explicit TBetweenValuesForm(TComponent* owner);
    ~TBetweenValuesForm() override;

    // Copies the criteria cell's editor parameters.
    void SetEditParams(const TkwmDBEditParams* params);
    // 1 date and time, 2 number, anything else text.
    void SetValueMode(int32_t mode) { mode_ = mode; }
    void SetCurrentText(const std::string& text) { current_ = text; }
    void SetSeparator(const std::string& text) { separator_ = text; }
    void PrepareValues();
    void GetResultText(std::string& text) const;

    void FormClose(TObject* Sender, TCloseAction& Action);
    void kwmPGButton2Click(TObject* Sender);

    TPanel* TweenDates() const { return tweenDates_; }
    TluDateTime* Datetime1() const { return datetime1_; }
    TluDateTime* Datetime2() const { return datetime2_; }
    TkwmEdit* Alpha1() const { return alpha1_; }
    TkwmEdit* Alpha2() const { return alpha2_; }
    TluCalc* Number1() const { return number1_; }
    TluCalc* Number2() const { return number2_; }
    TkwmPGButton* AcceptBetween() const { return acceptBetween_; }
    TkwmPGButton* KwmPGButton2() const { return kwmPGButton2_; }

private:
    std::string DateTimeText(double value) const;
    std::string NumberText(double value) const;

    TPanel* tweenDates_ = nullptr;
    TLabel* label1_ = nullptr;
    TLabel* label2_ = nullptr;
    TluDateTime* datetime1_ = nullptr;
    TluDateTime* datetime2_ = nullptr;
    TkwmEdit* alpha1_ = nullptr;
    TkwmEdit* alpha2_ = nullptr;
    TluCalc* number1_ = nullptr;
    TluCalc* number2_ = nullptr;
    TkwmPGButton* acceptBetween_ = nullptr;
    TkwmPGButton* kwmPGButton2_ = nullptr;
    std::unique_ptr<TkwmDBEditParams> params_;
    int32_t mode_ = 0;
    std::string current_, separator_;
};

// Copies the settings of one cell's editor parameters to another.
void CopyEditParams(const TkwmDBEditParams& from, TkwmDBEditParams& to);

// Splits a two-value text at the separator: both parts trimmed; without
// the separator the whole text is the first value and the second is empty.
void SplitBetweenText(const std::string& text, const std::string& separator, std::string& first,
                      std::string& second);
