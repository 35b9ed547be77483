// The date-time picker: the year grid's layout, moving through the grid,
// the quick buttons, the time grids and what the form hands back.

#include "controls/kwmdatetimepicker.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/kwmbuttons.h"
#include "controls/kwmdbgridcelleditor_pickers.h"
#include "controls/kwmpickers.h"
#include "controls/kwmstringgrid.h"
#include "controls/lucode.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/formatsettings.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/extctrls.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Exercises the date-time picker form by calling its handlers, moving its grids and reading back
// the picked value, then repeats the main paths through the grid hook and the date-time edit.
// Setup comes first in each picker session: it fixes the wanted parts and the start value that
// Revert returns to. The year grid has one row per month with the name in column 0, and days run
// on from the column of the month's first weekday, Monday being column 1. At builds the expected
// values as a date plus a fraction of a day.
TDateTime At(int y, int m, int d, int h = 0, int n = 0) {
    return EncodeDate(y, m, d) + EncodeTime(h, n, 0, 0);
}

class DateTimePickerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The format settings are global, so they are saved here and put back in TearDown. A fixed
        // date format keeps the text checks independent of the machine's locale.
        saved = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        FormatSettings.ShortDateFormat = "yyyy-mm-dd";
        FormatSettings.DateSeparator = '-';
        picker = new TkwmDateTimePickerForm(nullptr);
    }
    void TearDown() override {
        delete picker;
        // Some tests replace the clock. Clearing the source here keeps a fixed "now" from leaking
        // into later tests.
        SetNowSource(nullptr);
        FormatSettings = saved;
        UiTest::TearDown();
    }
    void Click(int32_t col, int32_t row, bool expected) {
        // Starts as the opposite of the expected answer, so the check passes only if the handler
        // really writes its result.
        bool can = !expected;
        picker->DateGridSelectCell(picker->DateGrid(), col, row, can);
        EXPECT_EQ(can, expected) << col << "," << row;
    }
    TDateTime Picked() { return picker->GetPickedValue(); }
    TFormatSettings saved;
    TkwmDateTimePickerForm* picker = nullptr;
};

TEST_F(DateTimePickerTest, MonthsStartUnderTheirWeekday) {
    picker->Setup(true, true, At(2006, 1, 10, 9, 0));
    TkwmStringGrid* g = picker->DateGrid();
    EXPECT_EQ(g->Cells(0, 1), "January");
    EXPECT_EQ(g->Cells(7, 0), "S");
    EXPECT_EQ(g->Cells(8, 0), "M");
    // 1 January 2006 is a Sunday: column 7, the 31st in column 37.
    EXPECT_EQ(g->Cells(6, 1), "");
    EXPECT_EQ(g->Cells(7, 1), "01");
    EXPECT_EQ(g->Cells(37, 1), "31");
    EXPECT_EQ(g->Row(), 1);
    // The 10th lies nine columns after the 1st: 7 + 9 = 16.
    EXPECT_EQ(g->Col(), 16);
    EXPECT_EQ(picker->YearPlus()->Caption(), "2007");
    EXPECT_EQ(picker->YearMinus()->Caption(), "2005");
    EXPECT_EQ(picker->ShowDate()->Text(), "2006-01-10");
    EXPECT_EQ(picker->Caption(), "Date and Time Picker");
    // January 2007 starts on a Monday; February 2008 has 29 days.
    picker->AlterYear(picker->YearPlus());
    EXPECT_EQ(g->Cells(1, 1), "01");
    picker->AlterYear(picker->YearPlus());
    // 1 February 2008 is a Friday, column 5, so the 29th falls in 5 + 28 = 33 and column 34 must
    // be empty.
    EXPECT_EQ(g->Cells(5, 2), "01");
    EXPECT_EQ(g->Cells(33, 2), "29");
    EXPECT_EQ(g->Cells(34, 2), "");
    // The hour grid holds 0 to 11 in row 0 and 12 to 23 in row 1, so column 11 of row 1 is 12 + 11
    // = 23.
    EXPECT_EQ(picker->HourGrid()->Cells(0, 1), "Noon");
    EXPECT_EQ(picker->HourGrid()->Cells(11, 1), "23");
    // Each minute row covers a quarter of an hour in 15 columns: row 3, column 14 is 45 + 14 = 59.
    EXPECT_EQ(picker->MinuteGrid()->Cells(0, 3), "quarter to");
    EXPECT_EQ(picker->MinuteGrid()->Cells(14, 3), "59");
}

TEST_F(DateTimePickerTest, ClicksPickDaysAndEmptyCellsMoveToTheNextMonth) {
    picker->AvoidWeekends()->SetChecked(false);
    picker->Setup(true, false, At(2006, 11, 15));
    // November 2006 starts on a Wednesday (column 3): the 30th is column 32.
    Click(32, 11, true);
    EXPECT_EQ(Picked(), At(2006, 11, 30));
    // The empty cell itself is refused, yet the value still moves, because the handler goes on to
    // the 1st of the following month by itself.
    Click(33, 11, false);
    EXPECT_EQ(Picked(), At(2006, 12, 1));
    EXPECT_EQ(picker->DateGrid()->Row(), 12);
    // After the 31st of December: 1 January of the next year.
    Click(36, 12, false);
    EXPECT_EQ(Picked(), At(2007, 1, 1));
    EXPECT_EQ(picker->YearPlus()->Caption(), "2008");
    EXPECT_EQ(picker->DateGrid()->Cells(picker->DateGrid()->Col(), 1), "01");
    // A title cell cannot be picked.
    Click(3, 0, false);
    EXPECT_EQ(Picked(), At(2007, 1, 1));
}

TEST_F(DateTimePickerTest, WeekendsAreRefusedWhileAvoided) {
    picker->Setup(true, false, At(2006, 1, 10));
    Click(7, 1, false);  // Sunday 1 January
    EXPECT_EQ(Picked(), At(2006, 1, 10));
    // The check box is consulted at the moment of the click, so no new Setup is needed for the
    // change to count.
    picker->AvoidWeekends()->SetChecked(false);
    Click(7, 1, true);
    EXPECT_EQ(Picked(), At(2006, 1, 1));
}

TEST_F(DateTimePickerTest, QuickButtonsNormaliseAndSkipWeekends) {
    SetNowSource([] { return At(2024, 3, 15, 8, 0); });  // a Friday
    picker->Setup(true, false, At(2023, 1, 31));
    picker->DoGoMonth(picker->GoNextMonth());  // 31 February 2023 is 3 March
    EXPECT_EQ(Picked(), At(2023, 3, 3));
    // Tomorrow is counted from the clock and not from the picked 3 March 2023: 16 March 2024 is a
    // Saturday and moves on to Monday the 18th.
    picker->DoGoDay(picker->GoTomorrow());  // Saturday -> Monday
    EXPECT_EQ(Picked(), At(2024, 3, 18));
    EXPECT_EQ(picker->YearPlus()->Caption(), "2025");
    EXPECT_EQ(picker->ShowDate()->Text(), "2024-03-18");
    picker->DoGoDay(picker->GoToday());
    EXPECT_EQ(Picked(), At(2024, 3, 15));
    picker->DoGoDay(picker->GoNextWeek());
    EXPECT_EQ(Picked(), At(2024, 3, 22));
    // Month buttons step from the picked date, here 22 March. The weekend rule then moves Saturday
    // 22 June to Monday the 24th.
    picker->DoGoMonth(picker->Go3Months());  // 22 June 2024 is a Saturday
    EXPECT_EQ(Picked(), At(2024, 6, 24));
    picker->goRevertClick(nullptr);
    EXPECT_EQ(Picked(), At(2023, 1, 31));
}

TEST_F(DateTimePickerTest, TimeGridsAndTimeButtons) {
    // 31 December 2006 is a Sunday, so weekend skipping is turned off to keep it out of the time
    // arithmetic.
    picker->AvoidWeekends()->SetChecked(false);
    picker->Setup(true, true, At(2006, 12, 31, 23, 45));
    picker->DoGoTime(picker->TimeButton(3));  // +30
    // 23:45 plus 30 minutes carries into the next day, month and year.
    EXPECT_EQ(Picked(), At(2007, 1, 1, 0, 15));
    // The captions column shows: the grids are not scrolled past it.
    EXPECT_EQ(picker->HourGrid()->LeftCol(), 0);
    EXPECT_EQ(picker->MinuteGrid()->TopRow(), 0);
    EXPECT_EQ(picker->HourGrid()->Row(), 0);
    EXPECT_EQ(picker->HourGrid()->Col(), 0);
    EXPECT_EQ(picker->MinuteGrid()->Row(), 1);
    EXPECT_EQ(picker->MinuteGrid()->Col(), 0);
    picker->Setup(true, true, At(2006, 5, 5, 14, 47));
    // Minute 47 is 3 * 15 + 2, so row 3, column 2. Hour 14 is 12 + 2, so row 1, column 2.
    EXPECT_EQ(picker->MinuteGrid()->Row(), 3);
    EXPECT_EQ(picker->MinuteGrid()->Col(), 2);
    EXPECT_EQ(picker->HourGrid()->Row(), 1);
    EXPECT_EQ(picker->HourGrid()->Col(), 2);
    // Selecting in the grids sets the parts; seconds never come back.
    picker->HourGrid()->SetRow(0);
    picker->MinuteGrid()->SetCol(5);
    EXPECT_EQ(Picked(), At(2006, 5, 5, 2, 50));
}

TEST_F(DateTimePickerTest, WantedPartsDecideButtonsCaptionAndValue) {
    // The extra 12 seconds and the date must both be gone from the picked value, which is the bare
    // fraction of a day for 7:30.
    picker->Setup(false, true, At(2006, 5, 5, 7, 30) + EncodeTime(0, 0, 12, 0));
    EXPECT_FALSE(picker->DatePanel()->Visible());
    EXPECT_FALSE(picker->TimeBevel()->Visible());
    EXPECT_TRUE(picker->SetTime()->Visible());
    EXPECT_FALSE(picker->SetDate()->Visible());
    EXPECT_FALSE(picker->SetDateAndTime()->Visible());
    EXPECT_EQ(picker->Caption(), "Time Picker");
    EXPECT_DOUBLE_EQ(Picked(), EncodeTime(7, 30, 0, 0));

    auto* other = new TkwmDateTimePickerForm(nullptr);
    other->Setup(true, false, At(2006, 5, 5));
    EXPECT_FALSE(other->TimePanel()->Visible());
    EXPECT_EQ(other->Caption(), "Date Picker");
    delete other;
}

TEST_F(DateTimePickerTest, DateOnlyAndTimeOnlyRunTheAcceptAction) {
    int accepted = 0;
    // The date-only and time-only handlers both end in this button's handler, so a caller needs to
    // attach its accept action in one place only.
    picker->SetDateAndTime()->OnClick = [&](TObject*) { ++accepted; };
    picker->Setup(true, true, At(2006, 5, 5, 7, 30));
    picker->SetDateClick(nullptr);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(picker->ModalResult(), mrOk);
    EXPECT_EQ(Picked(), At(2006, 5, 5));
    EXPECT_TRUE(picker->DateChosen());
    EXPECT_FALSE(picker->TimeChosen());
    // Setup is run again because the date-only choice narrowed the picked value to the date. It
    // brings the time back for the second half.
    picker->Setup(true, true, At(2006, 5, 5, 7, 30));
    picker->SetTimeClick(nullptr);
    EXPECT_EQ(accepted, 2);
    EXPECT_DOUBLE_EQ(Picked(), EncodeTime(7, 30, 0, 0));
}

TEST_F(DateTimePickerTest, NoStartValueIsNowAndRevertReturnsToIt) {
    SetNowSource([] { return At(2010, 7, 1, 9, 5); });
    picker->Setup(true, true, 0);
    EXPECT_EQ(Picked(), At(2010, 7, 1, 9, 5));
    picker->DoGoMonth(picker->Go3Months());
    picker->DoGoTime(picker->TimeButton(4));
    // Revert goes back to the moment that replaced the zero start value, not to zero.
    picker->goRevertClick(nullptr);
    EXPECT_EQ(Picked(), At(2010, 7, 1, 9, 5));
}

TEST_F(DateTimePickerTest, TypedDatesAndTheirErrors) {
    picker->Setup(true, false, At(2006, 5, 5));
    picker->ShowDate()->SetText("2008-02-29");
    uint16_t key = VK_RETURN;
    picker->ShowDateKeyUp(picker->ShowDate(), key, {});
    EXPECT_EQ(Picked(), At(2008, 2, 29));
    EXPECT_EQ(picker->YearPlus()->Caption(), "2009");
    // Text that cannot be read as a date leaves the last good value in place and reports the error
    // in the caption.
    picker->ShowDate()->SetText("+x");
    picker->ShowDateKeyUp(picker->ShowDate(), key, {});
    EXPECT_EQ(Picked(), At(2008, 2, 29));
    EXPECT_NE(picker->Caption().find("ERROR"), std::string::npos);
}

TEST_F(DateTimePickerTest, WeekendColumnsAreTintedExceptTheCurrentCell) {
    picker->AvoidWeekends()->SetChecked(false);
    picker->Setup(true, false, At(2006, 1, 1));
    TCellProperties p = picker->DateGrid()->CellProperties(7, 1);
    EXPECT_NE(p.Color, static_cast<TColor>(0x8282FF));
    // Column 14 is Sunday 8 January, seven columns after the current cell. That cell is a Sunday
    // too but keeps its own colour.
    p = picker->DateGrid()->CellProperties(14, 1);
    EXPECT_EQ(p.Color, static_cast<TColor>(0x8282FF));
    EXPECT_EQ(p.Alignment, 2);
    p = picker->DateGrid()->CellProperties(0, 3);
    EXPECT_EQ(p.Alignment, 0);
    EXPECT_TRUE(p.Font->Style().Contains(fsBold));
}

// The grid's cell editor gets the same form through the installed factory.
TEST_F(DateTimePickerTest, GridHookDrivesTheForm) {
    TInstalledPickers pickers;
    {
        auto* owner = new TForm(nullptr);
        auto hook = CellPickerFactory()->CreateDateTimePicker(owner);
        ASSERT_NE(hook, nullptr);
        int accepted = 0;
        hook->OnSetDateAndTime = [&] { ++accepted; };
        hook->Setup(true, true, At(2006, 5, 5, 7, 30));
        EXPECT_EQ(hook->Width(), 777);
        auto* form = dynamic_cast<TkwmDateTimePickerForm*>(owner->Components(0));
        ASSERT_NE(form, nullptr);
        form->SetDateAndTime()->Click();
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(hook->Value(), At(2006, 5, 5, 7, 30));
        EXPECT_TRUE(hook->ShowsDate());
        EXPECT_TRUE(hook->ShowsTime());
        // The hook takes its form with it, leaving the owner empty. The form pointer must not be
        // used after this.
        hook.reset();
        EXPECT_EQ(owner->ComponentCount(), 0);
        delete owner;
    }
}

// The date-time edit opens the real picker; "Date Only" there gives the
// edit the date alone.
TEST_F(DateTimePickerTest, DateTimeEditTakesThePickedDate) {
    TWatchdog watchdog;
    TInstalledPickers pickers;
    // A fixed work area, wider than the picker's 777, keeps its placement independent of the real
    // screen.
    Screen->SetWorkAreaOverride(Rect(0, 0, 1200, 900));
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    auto* edit = new TluDateTime(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 160, 19);
    edit->Formatting()->SetKind(kwmkDateTime);
    form->Show();
    edit->SetluDateTime(At(2006, 5, 5, 7, 30));
    // Queued before RunLookup so that it acts on the picker while it is open. The picker is found
    // among the form's components, where the edit is listed as well.
    QTimer::singleShot(20, [&] {
        TkwmDateTimePickerForm* p = nullptr;
        for (int32_t i = 0; i < form->ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TkwmDateTimePickerForm*>(form->Components(i)))
                p = c;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Caption(), "Date and Time Picker");
        p->DoGoMonth(p->GoNextMonth());
        p->SetDate()->Click();
    });
    edit->RunLookup();
    Application->ProcessMessages();
    // One month on from 5 May, with the 7:30 dropped because only the date was chosen.
    EXPECT_EQ(edit->luDateTime(), At(2006, 6, 5));
    delete form;
}

}  // namespace
