// The date-time picker form: the year grid, the time grids, the quick
// buttons and what the form hands back.

#include "controls/kwmdatetimepicker.h"

#include "platform/ui/dialogs.h"

#include "controls/implementcolours.h"
#include "controls/kwmbuttons.h"
#include "controls/kwmroutines.h"
#include "controls/kwmstringgrid.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/format.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/edits.h"
#include "platform/ui/extctrls.h"

// Builds a drop-down that shows a whole year with hour and minute grids, and turns clicks, typed
// dates and quick buttons into one set of date and time fields. Setup loads those fields and
// decides which panels show, and GetPickedValue composes the result from them. Handlers change the
// fields first and then sync the grids to match. Because moving a grid selection can call the
// select handlers again, busy_ marks selections made by code so that they do not write back. It
// starts true and Setup clears it, so Setup has to run before the user's clicks count.
VOD_IMPLEMENT_CLASS(TkwmDateTimePickerForm)

namespace {

const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};
// Saturday and Sunday share the letter S, and the weekend tests below compare a column's heading
// with "S". Changing these letters changes which days count as weekend.
constexpr const char* kWeekdays = "MTWTFSS";
const char* const kMinuteCaptions[4] = {"on the hour", "quarter past", "half past", "quarter to"};

std::string TwoDigits(int32_t n) {
    return Format("%0.2d", {n});
}

// 1 = Monday .. 7 = Sunday.
int32_t IsoWeekday(int32_t year, int32_t month, int32_t day) {
    // DayOfWeek counts from Sunday as 1, so the shift moves Sunday to the end: Sunday gives (1 +
    // 5) % 7 + 1 = 7 and Monday gives (2 + 5) % 7 + 1 = 1.
    return (DayOfWeek(EncodeDate(year, month, day)) + 5) % 7 + 1;
}

// Creates a control through the loading bracket, owned by the form but placed inside the given
// parent. The bounds are relative to that parent, so the parent has to exist first.
template <class T>
T* Make(TLoadingBracket& bracket, TComponent* owner, TWinControl* parent, const char* name,
        TRect r) {
    T* c = bracket.Create<T>(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    return c;
}

// The tag is the button's step, which the shared click handlers read back from Sender: days,
// months, minutes or years, depending on the handler it is bound to.
TkwmButton* MakeButton(TLoadingBracket& bracket, TComponent* owner, TWinControl* parent,
                       const char* name, const std::string& caption, int32_t tag, TRect r) {
    auto* b = Make<TkwmButton>(bracket, owner, parent, name, r);
    b->SetCaption(caption);
    b->SetTag(tag);
    return b;
}

// The same count fixes both heading rows and heading columns. The time grids pass 0, because their
// column 0 holds real values such as Midnight and must stay selectable.
void SetupGrid(TkwmStringGrid* g, int32_t cols, int32_t rows, int32_t fixed, int32_t rowHeight) {
    g->SetColCount(cols);
    g->SetRowCount(rows);
    g->SetFixedCols(fixed);
    g->SetFixedRows(fixed);
    g->SetDefaultColWidth(19);
    g->SetColWidths(0, 68);
    g->SetDefaultRowHeight(rowHeight);
    g->SetScrollBars(ssNone);
    g->Font()->SetName("Arial");
    g->Font()->SetHeight(-11);
    g->Font()->SetColor(clBlack);
    g->GridStyle()->SetUseStripes(true);
    g->GridStyle()->Highlighting()->Selected()->SetColor(clBlack);
    g->GridStyle()->Highlighting()->Selected()->SetFontColor(clYellow);
}

}  // namespace

// Creates the controls inside a loading bracket, from the outer panels inwards, and attaches the
// handlers only after the bracket is finished. The click of setDateAndTime_ is left unbound here
// for the client to set.
TkwmDateTimePickerForm::TkwmDateTimePickerForm(TComponent* owner) : TfmDropDown(owner) {
    {
        TLoadingBracket bracket(this);
        Font()->SetName("Arial");
        Font()->SetHeight(-12);
        SetKeyPreview(true);
        SetBounds(0, 0, 777, 385);

        formPanel_ = Make<TPanel>(bracket, this, this, "FormPanel", Rect(0, 0, 777, 385));
        formPanel_->SetBorderStyle(bsSingle);
        formPanel_->SetBevelOuter(bvNone);

        selectPanel_ =
            Make<TPanel>(bracket, this, formPanel_, "SelectPanel", Rect(0, 348, 775, 383));
        selectPanel_->SetAlign(alBottom);
        selectPanel_->SetBevelOuter(bvNone);
        selectBevel_ = Make<TBevel>(bracket, this, selectPanel_, "SelectBevel", Rect(0, 0, 775, 2));
        selectBevel_->SetShape(TBevelShape::bsTopLine);
        setDateAndTime_ =
            MakeButton(bracket, this, selectPanel_, "SetDateAndTime", "Set", 0, Rect(4, 5, 93, 30));
        // This button closes the form through its modal result alone, while "Date Only" and "Time
        // Only" set theirs in their click handlers.
        setDateAndTime_->SetModalResult(mrOk);
        setDate_ = MakeButton(bracket, this, selectPanel_, "SetDate", "Date Only", 0,
                              Rect(97, 5, 186, 30));
        setTime_ = MakeButton(bracket, this, selectPanel_, "SetTime", "Time Only", 0,
                              Rect(190, 5, 279, 30));
        goRevert_ =
            MakeButton(bracket, this, selectPanel_, "goRevert", "Revert", 0, Rect(300, 5, 381, 30));
        forgetIt_ = MakeButton(bracket, this, selectPanel_, "AdvGlowButton2", "Forget it", 0,
                               Rect(561, 5, 771, 30));
        forgetIt_->SetModalResult(mrCancel);

        timePanel_ = Make<TPanel>(bracket, this, formPanel_, "TimePanel", Rect(0, 258, 775, 348));
        timePanel_->SetAlign(alBottom);
        timePanel_->SetBevelOuter(bvNone);
        timeBevel_ = Make<TBevel>(bracket, this, timePanel_, "TimeBevel", Rect(0, 0, 775, 2));
        timeBevel_->SetShape(TBevelShape::bsTopLine);
        hourGrid_ =
            Make<TkwmStringGrid>(bracket, this, timePanel_, "HourGrid", Rect(4, 6, 295, 47));
        minuteGrid_ =
            Make<TkwmStringGrid>(bracket, this, timePanel_, "MinuteGrid", Rect(300, 6, 651, 87));
        timeIsNow_ =
            MakeButton(bracket, this, timePanel_, "TimeIsNow", "Now", 0, Rect(660, 6, 709, 26));
        const char* timeNames[5] = {"P5", "P10", "P15", "P30", "P60"};
        const int32_t timeTags[5] = {5, 10, 15, 30, 60};
        for (int i = 0; i < 5; ++i) {
            const int32_t x = 4 + i * 53;
            // Caption and step come from the same number, so the button captioned "+15" carries
            // tag 15 and DoGoTime adds 15 minutes.
            timeButtons_[i] =
                MakeButton(bracket, this, timePanel_, timeNames[i],
                           "+" + std::to_string(timeTags[i]), timeTags[i], Rect(x, 56, x + 49, 76));
        }

        datePanel_ = Make<TPanel>(bracket, this, formPanel_, "DatePanel", Rect(0, 0, 775, 258));
        datePanel_->SetAlign(alClient);
        datePanel_->SetBevelOuter(bvNone);
        dateGrid_ =
            Make<TkwmStringGrid>(bracket, this, datePanel_, "DateGrid", Rect(0, 0, 775, 235));
        dateGrid_->SetAlign(alTop);
        // The edit lies over the grid's top left corner cell, which has no text of its own. Column
        // 0 is widened to 74 below to match its width.
        showDate_ = Make<TEdit>(bracket, this, datePanel_, "ShowDate", Rect(0, 0, 74, 18));
        quickPanel_ = Make<TPanel>(bracket, this, datePanel_, "QuickPanel", Rect(0, 235, 775, 258));
        quickPanel_->SetBevelOuter(bvNone);
        yearMinus_ =
            MakeButton(bracket, this, quickPanel_, "YearMinus", "", -1, Rect(0, 2, 55, 20));
        yearMinus_->SetLayout(gpRight);
        yearPlus_ =
            MakeButton(bracket, this, quickPanel_, "YearPlus", "", 1, Rect(720, 2, 775, 20));
        avoidWeekends_ =
            Make<TCheckBox>(bracket, this, quickPanel_, "AvoidWeekends", Rect(60, 2, 170, 20));
        avoidWeekends_->SetCaption("Avoid weekends");
        avoidWeekends_->SetChecked(true);
        goToday_ =
            MakeButton(bracket, this, quickPanel_, "goToday", "Today", 0, Rect(175, 2, 256, 20));
        goTomorrow_ = MakeButton(bracket, this, quickPanel_, "goTomorrow", "Tomorrow", 1,
                                 Rect(260, 2, 341, 20));
        gpNextWeek_ = MakeButton(bracket, this, quickPanel_, "gpNextWeek", "Next week", 7,
                                 Rect(345, 2, 426, 20));
        goNextMonth_ = MakeButton(bracket, this, quickPanel_, "goNextMonth", "Next month", 1,
                                  Rect(430, 2, 511, 20));
        go3Months_ = MakeButton(bracket, this, quickPanel_, "go3Months", "3 months", 3,
                                Rect(515, 2, 596, 20));

        // The longest row needs 37 day columns: a month of 31 days starting on a Sunday has 6
        // blanks before it, and 6 + 31 = 37. One column of month names makes 38, and one heading
        // row above 12 months makes 13.
        SetupGrid(dateGrid_, 38, 13, 1, 17);
        dateGrid_->SetColWidths(0, 74);
        SetupGrid(hourGrid_, 12, 2, 0, 19);
        SetupGrid(minuteGrid_, 15, 4, 0, 19);
        bracket.Finish();
    }
    SetAutoSize(true);

    dateGrid_->OnSelectCell = [this](TObject* s, int32_t c, int32_t r, bool& can) {
        DateGridSelectCell(s, c, r, can);
    };
    dateGrid_->OnGetCellParams = [this](TObject* s, int32_t c, int32_t r, TCellProperties& p) {
        DateGridGetCellParams(s, c, r, p);
    };
    hourGrid_->OnSelectCell = [this](TObject* s, int32_t c, int32_t r, bool& can) {
        HourGridSelectCell(s, c, r, can);
    };
    minuteGrid_->OnSelectCell = [this](TObject* s, int32_t c, int32_t r, bool& can) {
        MinuteGridSelectCell(s, c, r, can);
    };
    showDate_->OnKeyUp = [this](TObject* s, uint16_t& k, TShiftState sh) {
        ShowDateKeyUp(s, k, sh);
    };
    yearMinus_->OnClick = [this](TObject* s) { AlterYear(s); };
    yearPlus_->OnClick = [this](TObject* s) { AlterYear(s); };
    for (TkwmButton* b : {goToday_, goTomorrow_, gpNextWeek_})
        b->OnClick = [this](TObject* s) { DoGoDay(s); };
    for (TkwmButton* b : {goNextMonth_, go3Months_})
        b->OnClick = [this](TObject* s) { DoGoMonth(s); };
    for (TkwmButton* b : timeButtons_)
        b->OnClick = [this](TObject* s) { DoGoTime(s); };
    timeIsNow_->OnClick = [this](TObject* s) { TimeIsNowClick(s); };
    goRevert_->OnClick = [this](TObject* s) { goRevertClick(s); };
    setDate_->OnClick = [this](TObject* s) { SetDateClick(s); };
    setTime_->OnClick = [this](TObject* s) { SetTimeClick(s); };
    forgetIt_->OnClick = [this](TObject* s) { AdvGlowButton2Click(s); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    // Called directly once everything exists. busy_ is still true, so filling the cells cannot
    // change the picked values.
    fmDropDownCreate(this);
}

TkwmDateTimePickerForm::~TkwmDateTimePickerForm() = default;

// Writes the texts that do not depend on the year. The day numbers follow in FillYearGrid, once
// Setup knows the date.
void TkwmDateTimePickerForm::fmDropDownCreate(TObject*) {
    busy_ = true;
    for (int32_t m = 1; m <= 12; ++m)
        dateGrid_->SetCells(0, m, kMonths[m - 1]);
    // The letters repeat every seven columns, so columns 1, 8 and 15 are all Mondays. FillYearGrid
    // shifts each month to fit under them.
    for (int32_t c = 1; c <= 37; ++c)
        dateGrid_->SetCells(c, 0, std::string(1, kWeekdays[(c - 1) % 7]));
    FillTimeGrids();
    dateGrid_->FitColumns();
    if (!ColourScheme.SchemeName.empty())
        ApplyColourScheme(this);
}

// A cell's position encodes its value, and the select handlers compute from the position and not
// from the text. Hour row 1, column 3 shows 15, and minute row 2, column 7 shows 37.
void TkwmDateTimePickerForm::FillTimeGrids() {
    hourGrid_->SetCells(0, 0, "Midnight");
    hourGrid_->SetCells(0, 1, "Noon");
    for (int32_t c = 1; c <= 11; ++c) {
        hourGrid_->SetCells(c, 0, TwoDigits(c));
        hourGrid_->SetCells(c, 1, TwoDigits(c + 12));
    }
    for (int32_t r = 0; r < 4; ++r) {
        minuteGrid_->SetCells(0, r, kMinuteCaptions[r]);
        for (int32_t c = 1; c <= 14; ++c)
            minuteGrid_->SetCells(c, r, TwoDigits(r * 15 + c));
    }
}

// Overwrites only the date parts; the time parts keep their values, so either half can be reloaded
// alone.
void TkwmDateTimePickerForm::SplitDate(TDateTime value) {
    DecodeDate(value, year_, month_, day_);
}

void TkwmDateTimePickerForm::SplitTime(TDateTime value) {
    DecodeTime(value, hour_, minute_, second_, millisecond_);
}

// Prepares the form for a date, a time or both, and must come before the user's input. Only the
// wanted half of the value is split into fields, and the panel of the other half is hidden.
void TkwmDateTimePickerForm::Setup(bool dateWanted, bool timeWanted, TDateTime value) {
    busy_ = true;
    dateWanted_ = dateWanted;
    timeWanted_ = timeWanted;
    // Both flags start true so that the plain "Set" button yields everything that was asked for;
    // SetDateClick and SetTimeClick narrow them.
    dateChosen_ = timeChosen_ = true;
    if (dateWanted && timeWanted) {
        setDateAndTime_->Show();
        setDate_->Show();
        setTime_->Hide();
        SetCaption("Date and Time Picker");
    } else {
        setDateAndTime_->Hide();
        setTime_->SetVisible(timeWanted);
        setDate_->SetVisible(dateWanted);
        SetCaption(dateWanted ? "Date Picker" : "Time Picker");
    }
    // Zero stands for no value and opens at the current moment. Revert then returns to that same
    // moment, not to an empty value.
    value_ = value == 0 ? Now() : value;
    revertValue_ = value_;
    if (dateWanted) {
        SplitDate(value_);
        FillYearGrid();
        SyncDateGrid();
    } else {
        datePanel_->Hide();
        // The extra 2 is what the border takes: the full panel is 385 high, while its content is
        // 258 + 90 + 35 = 383.
        formPanel_->SetHeight(timePanel_->Height() + selectPanel_->Height() + 2);
    }
    if (timeWanted) {
        SplitTime(value_);
        SyncTimeGrids();
        if (!dateWanted)
            timeBevel_->Hide();
    } else {
        // Automatic sizing is off while the panel is hidden and the height set, so the form
        // adjusts once to the final layout.
        SetAutoSize(false);
        timePanel_->Hide();
        formPanel_->SetHeight(datePanel_->Height() + selectPanel_->Height() + 2);
        SetAutoSize(true);
    }
    busy_ = false;
}

// Encodes the current fields, so year, month and day must form a real date before this is called.
std::string TkwmDateTimePickerForm::PickedDateText(bool shortFormat) const {
    const TDateTime d = EncodeDate(year_, month_, day_);
    return shortFormat ? DateToStr(d) : FormatDateTime("dd/mm/yyyy", d);
}

// Rewrites all day cells for year_. It does not move the selection, so callers that change the
// date follow it with SyncDateGrid or SelectDateCell.
void TkwmDateTimePickerForm::FillYearGrid() {
    showDate_->SetText(PickedDateText(false));
    showDate_->Update();
    for (int32_t m = 1; m <= 12; ++m) {
        // The offset is the number of blank cells before the 1st. March 2024 starts on a Friday,
        // so its offset is 4: the 1st stands in column 5 and the 31st in column 35.
        const int32_t offset = IsoWeekday(year_, m, 1) - 1;
        const int32_t length = DaysInMonthOf(year_, m);
        for (int32_t c = 1; c <= 37; ++c)
            dateGrid_->SetCells(c, m,
                                c > offset && c <= length + offset ? TwoDigits(c - offset) : "");
    }
    yearPlus_->SetCaption(std::to_string(year_ + 1));
    yearMinus_->SetCaption(std::to_string(year_ - 1));
    filledYear_ = year_;
}

// Row and column are set one after the other, which passes through a cell nobody picked. busy_
// keeps DateGridSelectCell from taking it as a choice or refusing it. The old flag is put back so
// that calls can nest.
void TkwmDateTimePickerForm::SelectDateCell(int32_t col, int32_t row) {
    const bool wasBusy = busy_;
    busy_ = true;
    dateGrid_->SetRow(row);
    dateGrid_->SetCol(col);
    busy_ = wasBusy;
}

// Finds the column the same way FillYearGrid does, day plus offset: 15 March 2024 is at 15 + 4 =
// column 19, row 3. The grid must already hold year_.
void TkwmDateTimePickerForm::SyncDateGrid() {
    const int32_t offset = IsoWeekday(year_, month_, 1) - 1;
    SelectDateCell(day_ + offset, month_);
    showDate_->SetText(PickedDateText(true));
}

// Inverse of the two time select handlers. For 17:50 the hour goes to row 1, column 5, and the
// minute to row 50 / 15 = 3, column 50 % 15 = 5.
void TkwmDateTimePickerForm::SyncTimeGrids() {
    if (!timeWanted_)
        return;
    const bool wasBusy = busy_;
    busy_ = true;
    hourGrid_->SetRow(hour_ > 11 ? 1 : 0);
    hourGrid_->SetCol(hour_ > 11 ? hour_ - 12 : hour_);
    minuteGrid_->SetRow(minute_ / 15);
    minuteGrid_->SetCol(minute_ % 15);
    busy_ = wasBusy;
}

// The date can change while the date panel is hidden, for instance when the time runs past
// midnight; the grid is then left alone.
void TkwmDateTimePickerForm::RefreshYear() {
    if (dateWanted_)
        FillYearGrid();
}

void TkwmDateTimePickerForm::DateGridGetCellParams(TObject*, int32_t ACol, int32_t ARow,
                                                   TCellProperties& Props) {
    Props.Alignment = 2;
    if (ARow == 0 || ACol == 0) {
        Props.Font->SetStyle(Props.Font->Style() + TFontStyles{fsBold});
        if (ACol == 0)
            Props.Alignment = 0;
        return;
    }
    // Weekend columns get their own colour down their whole length, blank cells included. The
    // selected cell is left out so that its highlight stays visible.
    if (dateGrid_->Cells(ACol, 0) == "S" && !(ACol == dateGrid_->Col() && ARow == dateGrid_->Row()))
        Props.Color = 0x8282FF;
}

// Takes a clicked day into month_ and day_, refuses weekend days while "Avoid weekends" is ticked,
// and redirects clicks on blank positions to the 1st of a month.
void TkwmDateTimePickerForm::DateGridSelectCell(TObject*, int32_t ACol, int32_t ARow,
                                                bool& CanSelect) {
    // Selections made by code are accepted unchecked, since the fields already hold the date being
    // shown.
    if (busy_) {
        CanSelect = true;
        return;
    }
    const std::string cell = dateGrid_->Cells(ACol, ARow);
    CanSelect = (ARow > 0 || ACol == 0) && !cell.empty() &&
                (!avoidWeekends_->Checked() || dateGrid_->Cells(ACol, 0) != "S");
    if (CanSelect) {
        month_ = static_cast<uint16_t>(ARow);
        // The row is the month and the cell text the day; text that is not a number leaves the day
        // as it was.
        day_ = static_cast<uint16_t>(StrToIntDef(cell, day_));
        RefreshYear();
        return;
    }
    // A filled cell that was refused is a weekend day, so the selection simply stays. Only blank
    // cells in month rows go on.
    if (!cell.empty() || ARow < 1)
        return;
    // A position before the 1st or after the last day: the 1st of the next
    // month when past the 28th column, else the 1st of this month.
    busy_ = true;
    int32_t row = ARow;
    // Column 28 separates the two kinds of blank: those before the 1st lie in columns 1 to 6,
    // those after the last day begin at 29 at the earliest. In 2024, a click on row 4, column 33
    // is past 30 April and leads to 1 May, in row 5, column 3.
    if (ACol > 28) {
        ++row;
        if (row > 12) {
            row = 1;
            ++year_;
            // The search below reads the cells, so January of the new year has to be filled in
            // first.
            FillYearGrid();
        }
    }
    int32_t col = 1;
    while (col <= 37 && dateGrid_->Cells(col, row).empty())
        ++col;
    month_ = static_cast<uint16_t>(row);
    day_ = static_cast<uint16_t>(StrToIntDef(dateGrid_->Cells(col, row), 1));
    SelectDateCell(col, row);
    RefreshYear();
    // This point is reached only when busy_ was false on entry, so false is the value to restore.
    // CanSelect stays false because the selection has already been moved elsewhere.
    busy_ = false;
}

void TkwmDateTimePickerForm::HourGridSelectCell(TObject*, int32_t ACol, int32_t ARow, bool&) {
    if (!busy_)
        hour_ = static_cast<uint16_t>(ACol + ARow * 12);
}

void TkwmDateTimePickerForm::MinuteGridSelectCell(TObject*, int32_t ACol, int32_t ARow, bool&) {
    if (!busy_)
        minute_ = static_cast<uint16_t>(ACol + ARow * 15);
}

// Takes the typed date on Enter. The year is refilled only when it changed, but the selection is
// synced each time, which also rewrites the typed text in the short format.
void TkwmDateTimePickerForm::ShowDateKeyUp(TObject*, uint16_t& Key, TShiftState) {
    if (Key != VK_RETURN)
        return;
    const bool wasBusy = busy_;
    busy_ = true;
    TDateTime value = EncodeDate(year_, month_, day_);
    std::string error;
    if (ParseDateEntry(showDate_->Text(), value, error)) {
        const uint16_t oldYear = year_;
        SplitDate(value);
        if (year_ != oldYear)
            FillYearGrid();
        SyncDateGrid();
    } else {
        SetCaption(error);
        // The drop-down has no title bar to show the caption: the user is
        // told in a message, and the picked date stays as it was.
        busy_ = wasBusy;
        MessageDlg("\"" + showDate_->Text() + "\" is not a date that can be used.", mtError,
                   {mbOK});
        return;
    }
    busy_ = wasBusy;
}

void TkwmDateTimePickerForm::NormaliseAndSync(int32_t year, int32_t month, int32_t day) {
    // Works on the int32_t copies, which may be out of range on entry, such as month 12 + 3 = 15.
    // The fields are written only after success.
    if (!NormalizeDateParts(year, month, day, avoidWeekends_->Checked()))
        return;  // beyond the calendar's range: the picked date stays
    const bool yearChanged = year != year_;
    year_ = static_cast<uint16_t>(year);
    month_ = static_cast<uint16_t>(month);
    day_ = static_cast<uint16_t>(day);
    if (yearChanged)
        FillYearGrid();
    SyncDateGrid();
}

// The steps count from today and not from the picked date, so "Next week" gives the same day
// however often it is pressed. The select handler is detached while the selection moves and put
// back afterwards, even when the date was refused.
void TkwmDateTimePickerForm::DoGoDay(TObject* Sender) {
    auto handler = std::move(dateGrid_->OnSelectCell);
    dateGrid_->OnSelectCell = nullptr;
    uint16_t y, m, d;
    DecodeDate(Date(), y, m, d);
    NormaliseAndSync(y, m, d + static_cast<TComponent*>(Sender)->Tag());
    dateGrid_->OnSelectCell = std::move(handler);
}

// Unlike DoGoDay, this counts from the picked date, so repeated clicks move further on.
void TkwmDateTimePickerForm::DoGoMonth(TObject* Sender) {
    auto handler = std::move(dateGrid_->OnSelectCell);
    dateGrid_->OnSelectCell = nullptr;
    NormaliseAndSync(year_, month_ + static_cast<TComponent*>(Sender)->Tag(), day_);
    dateGrid_->OnSelectCell = std::move(handler);
}

// Steps by the button's tag of -1 or 1 and stays within years 1 to 9999. The day is cut to the
// month's length before FillYearGrid, which encodes the date for display.
void TkwmDateTimePickerForm::AlterYear(TObject* Sender) {
    const int32_t year = year_ + static_cast<TComponent*>(Sender)->Tag();
    if (year < 1 || year > 9999)
        return;
    year_ = static_cast<uint16_t>(year);
    // 29 February in a year without it becomes the 28th.
    day_ = static_cast<uint16_t>(std::min<int32_t>(day_, DaysInMonthOf(year_, month_)));
    FillYearGrid();
    SyncDateGrid();
}

void TkwmDateTimePickerForm::DoGoTime(TObject* Sender) {
    int32_t minute = minute_ + static_cast<TComponent*>(Sender)->Tag();
    int32_t hour = hour_;
    // One carry is enough, because the largest sum is 59 + 60 = 119.
    if (minute >= 60) {
        ++hour;
        minute -= 60;
    }
    minute_ = static_cast<uint16_t>(minute);
    // Past midnight the date moves on by one day: 23:50 plus 30 minutes gives minute 80, so 20,
    // and hour 24, so 00:20 on the next day. If that date is refused, the time still wraps and the
    // date stays.
    if (hour > 23) {
        hour -= 24;
        int32_t y = year_, m = month_, d = day_ + 1;
        if (NormalizeDateParts(y, m, d, avoidWeekends_->Checked())) {
            year_ = static_cast<uint16_t>(y);
            month_ = static_cast<uint16_t>(m);
            day_ = static_cast<uint16_t>(d);
        }
        RefreshYear();
        if (dateWanted_)
            SyncDateGrid();
    }
    hour_ = static_cast<uint16_t>(hour);
    SyncTimeGrids();
}

// Replaces the time parts only; the picked date is untouched.
void TkwmDateTimePickerForm::TimeIsNowClick(TObject*) {
    SplitTime(Now());
    SyncTimeGrids();
}

void TkwmDateTimePickerForm::goTimeClick(TObject* Sender) {
    TimeIsNowClick(Sender);
}

// Restores both halves of the value Setup stored. The year grid is refilled only if the year
// differs, and SyncTimeGrids itself skips a time that is not wanted.
void TkwmDateTimePickerForm::goRevertClick(TObject*) {
    const bool wasBusy = busy_;
    busy_ = true;
    const uint16_t oldYear = year_;
    SplitDate(revertValue_);
    SplitTime(revertValue_);
    if (dateWanted_) {
        if (year_ != oldYear)
            FillYearGrid();
        SyncDateGrid();
    }
    SyncTimeGrids();
    busy_ = wasBusy;
}

// Passes the "Set" button as the sender, so the client's handler sees the same sender as for a
// real click on it.
void TkwmDateTimePickerForm::RunAccept() {
    if (setDateAndTime_->OnClick)
        setDateAndTime_->OnClick(setDateAndTime_);
}

// Narrows the result to the date. The flags and modal result are set before RunAccept, because the
// client's action may read GetPickedValue at once.
void TkwmDateTimePickerForm::SetDateClick(TObject*) {
    timeWanted_ = false;
    dateChosen_ = true;
    timeChosen_ = false;
    SetModalResult(mrOk);
    RunAccept();
}

// Mirror of SetDateClick: with dateWanted_ cleared, GetPickedValue returns the time alone.
void TkwmDateTimePickerForm::SetTimeClick(TObject*) {
    dateWanted_ = false;
    timeChosen_ = true;
    dateChosen_ = false;
    SetModalResult(mrOk);
    RunAccept();
}

void TkwmDateTimePickerForm::AdvGlowButton2Click(TObject*) {
    SetModalResult(mrCancel);
    Close();
}

// Key 27 is Escape. The form sees it before the focused control because key preview is on.
void TkwmDateTimePickerForm::FormKeyPress(TObject*, char& Key) {
    if (Key == 27)
        SetModalResult(mrCancel);
}

// Composes the result from the fields on each call. Seconds are always dropped, so opening at
// 09:30:45 and accepting gives 09:30:00.
TDateTime TkwmDateTimePickerForm::GetPickedValue() const {
    auto date = [this] { return EncodeDate(year_, month_, day_); };
    auto time = [this] { return EncodeTime(hour_, minute_, 0, 0); };
    if (dateWanted_ && timeWanted_) {
        if (dateChosen_ && timeChosen_)
            return ComposeDateTime(date(), time());
        if (dateChosen_)
            return date();
        if (timeChosen_)
            return time();
        return 0;
    }
    if (dateWanted_)
        return date();
    if (timeWanted_)
        return time();
    return 0;
}
