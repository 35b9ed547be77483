#pragma once
// TkwmDateTimePickerForm: the drop-down through which the user picks a
// date, a time or both. A whole year shows at once (one row per month, one
// column per day position under weekday letters); below it quick buttons,
// an hour grid and a minute grid with spoken captions, and the accept
// buttons. The client binds SetDateAndTime's click to its accept action,
// calls Setup, drops the form down and reads GetPickedValue (0: no value).

#include <cstdint>
#include <string>

#include "controls/dropdownform.h"
#include "platform/rtl/datetime.h"

class TkwmStringGrid;
class TkwmButton;
class TPanel;
class TBevel;
class TEdit;
class TCheckBox;
struct TCellProperties;

class TkwmDateTimePickerForm : public TfmDropDown {
    VOD_CLASS(TkwmDateTimePickerForm, TfmDropDown)

public:
    explicit TkwmDateTimePickerForm(TComponent* owner);
    ~TkwmDateTimePickerForm() override;

    void Setup(bool dateWanted, bool timeWanted, TDateTime value);
    TDateTime GetPickedValue() const;
    bool DateChosen() const { return dateChosen_; }
    bool TimeChosen() const { return timeChosen_; }
    bool DateWanted() const { return dateWanted_; }
    bool TimeWanted() const { return timeWanted_; }

    // The picked parts.
    uint16_t Year() const { return year_; }
    uint16_t Month() const { return month_; }
    uint16_t Day() const { return day_; }
    uint16_t Hour() const { return hour_; }
    uint16_t Minute() const { return minute_; }

    TPanel* FormPanel() const { return formPanel_; }
    TPanel* DatePanel() const { return datePanel_; }
    TPanel* TimePanel() const { return timePanel_; }
    TPanel* SelectPanel() const { return selectPanel_; }
    TBevel* TimeBevel() const { return timeBevel_; }
    TkwmStringGrid* DateGrid() const { return dateGrid_; }
    TkwmStringGrid* HourGrid() const { return hourGrid_; }
    TkwmStringGrid* MinuteGrid() const { return minuteGrid_; }
    TEdit* ShowDate() const { return showDate_; }
    TCheckBox* AvoidWeekends() const { return avoidWeekends_; }
    TkwmButton* YearMinus() const { return yearMinus_; }
    TkwmButton* YearPlus() const { return yearPlus_; }
    TkwmButton* GoToday() const { return goToday_; }
    TkwmButton* GoTomorrow() const { return goTomorrow_; }
    TkwmButton* GoNextWeek() const { return gpNextWeek_; }
    TkwmButton* GoNextMonth() const { return goNextMonth_; }
    TkwmButton* Go3Months() const { return go3Months_; }
    TkwmButton* TimeIsNow() const { return timeIsNow_; }
    // The "+5" .. "+60" buttons (index 0..4).
    TkwmButton* TimeButton(int32_t index) const { return timeButtons_[index]; }
    TkwmButton* SetDateAndTime() const { return setDateAndTime_; }
    TkwmButton* SetDate() const { return setDate_; }
    TkwmButton* SetTime() const { return setTime_; }
    TkwmButton* GoRevert() const { return goRevert_; }
    TkwmButton* ForgetIt() const { return forgetIt_; }

    // Handlers of the stored form.
    void fmDropDownCreate(TObject* Sender);
    void DateGridSelectCell(TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect);
    void DateGridGetCellParams(TObject* Sender, int32_t ACol, int32_t ARow, TCellProperties& Props);
    void HourGridSelectCell(TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect);
    void MinuteGridSelectCell(TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect);
    void ShowDateKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void AlterYear(TObject* Sender);
    void DoGoDay(TObject* Sender);
    void DoGoMonth(TObject* Sender);
    void DoGoTime(TObject* Sender);
    void TimeIsNowClick(TObject* Sender);
    void goTimeClick(TObject* Sender);
    void goRevertClick(TObject* Sender);
    void SetDateClick(TObject* Sender);
    void SetTimeClick(TObject* Sender);
    void AdvGlowButton2Click(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);

private:
    void FillTimeGrids();
    void FillYearGrid();
    void SyncDateGrid();
    void SyncTimeGrids();
    void RefreshYear();
    // Normalises the picked date (weekends skipped when AvoidWeekends is
    // ticked), refills the year when it changed and selects the day.
    void NormaliseAndSync(int32_t year, int32_t month, int32_t day);
    void SplitDate(TDateTime value);
    void SplitTime(TDateTime value);
    void SelectDateCell(int32_t col, int32_t row);
    // Runs the accept action of SetDateAndTime, when the client bound one.
    void RunAccept();
    std::string PickedDateText(bool shortFormat) const;

    bool busy_ = true;
    uint16_t year_ = 0, month_ = 0, day_ = 0;
    uint16_t hour_ = 0, minute_ = 0, second_ = 0, millisecond_ = 0;
    bool dateWanted_ = true, timeWanted_ = true;
    bool dateChosen_ = true, timeChosen_ = true;
    TDateTime value_ = 0, revertValue_ = 0;
    uint16_t filledYear_ = 0;

    TPanel* formPanel_ = nullptr;
    TPanel* datePanel_ = nullptr;
    TPanel* timePanel_ = nullptr;
    TPanel* selectPanel_ = nullptr;
    TPanel* quickPanel_ = nullptr;
    TBevel* timeBevel_ = nullptr;
    TBevel* selectBevel_ = nullptr;
    TkwmStringGrid* dateGrid_ = nullptr;
    TkwmStringGrid* hourGrid_ = nullptr;
    TkwmStringGrid* minuteGrid_ = nullptr;
    TEdit* showDate_ = nullptr;
    TCheckBox* avoidWeekends_ = nullptr;
    TkwmButton* yearMinus_ = nullptr;
    TkwmButton* yearPlus_ = nullptr;
    TkwmButton* goToday_ = nullptr;
    TkwmButton* goTomorrow_ = nullptr;
    TkwmButton* gpNextWeek_ = nullptr;
    TkwmButton* goNextMonth_ = nullptr;
    TkwmButton* go3Months_ = nullptr;
    TkwmButton* timeIsNow_ = nullptr;
    TkwmButton* timeButtons_[5] = {};
    TkwmButton* setDateAndTime_ = nullptr;
    TkwmButton* setDate_ = nullptr;
    TkwmButton* setTime_ = nullptr;
    TkwmButton* goRevert_ = nullptr;
    TkwmButton* forgetIt_ = nullptr;
};
