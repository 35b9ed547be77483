#pragma once
// TListValuesForm: the drop-down that takes the values of an "in list"
// criteria, one per row of a small grid over a string table, and gives
// them back joined by the separator.

#include <cstdint>
#include <memory>
#include <string>

#include "controls/dropdownform.h"

class TDataSource;
class TkwmDBGrid;
class TkwmDBColumn;
class TkwmDBEditParams;
class TkwmPGButton;
class TkwmStrTable;

class TListValuesForm : public TfmDropDown {
    VOD_CLASS(TListValuesForm, TfmDropDown)

public:
    explicit TListValuesForm(TComponent* owner);
    ~TListValuesForm() override;

    void SetEditParams(const TkwmDBEditParams* params);
    // 1 date and time, 2 number, anything else text.
    void SetValueMode(int32_t mode) { mode_ = mode; }
    void SetCurrentText(const std::string& text) { current_ = text; }
    void SetSeparator(const std::string& text) { separator_ = text; }
    void PrepareValues();
    void GetResultText(std::string& text);

    void FormClose(TObject* Sender, TCloseAction& Action);
    void kwmPGButton2Click(TObject* Sender);
    void kwmDBGrid1GetEditParams(TObject* Sender, TkwmDBColumn*& EditColumn, int32_t ACol,
                                 int32_t ARow, TkwmDBEditParams* EditProps, bool& Continue);
    void kwmDBGrid1KeyPress(TObject* Sender, char& Key);

    TkwmDBGrid* KwmDBGrid1() const { return kwmDBGrid1_; }
    TkwmStrTable* Values() const { return values_; }
    TkwmPGButton* AcceptBetween() const { return acceptBetween_; }
    TkwmPGButton* KwmPGButton2() const { return kwmPGButton2_; }

private:
    TkwmDBGrid* kwmDBGrid1_ = nullptr;
    TkwmPGButton* acceptBetween_ = nullptr;
    TkwmPGButton* kwmPGButton2_ = nullptr;
    TkwmStrTable* values_ = nullptr;
    TDataSource* dataSource1_ = nullptr;
    std::unique_ptr<TkwmDBEditParams> params_;
    int32_t mode_ = 0;
    std::string current_, separator_;
};
