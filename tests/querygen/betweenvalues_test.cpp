// The between and list value forms, on their own and dropped down from a
// criteria cell of the generator.

#include "querygen/betweenvalues.h"

#include <gtest/gtest.h>

#include "controls/kwmdbgrid.h"
#include "controls/kwmeditssource.h"
#include "controls/lucode.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/datetimetext.h"
#include "platform/ui/winapi.h"
#include "querygen/listvalues.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uievents.h"
#include "tests/querygen/kwmbrix_fixture.h"

namespace {

// The first separator splits the text and later ones stay in the second part, so "a .and. b .and.
// c" gives "a" and "b .and. c". Without a separator the whole text is the first part, and a text
// that starts with one has an empty first part.
TEST(BetweenText, SplitsAtTheSeparatorAndTrims) {
    const struct {
        const char* text;
        const char* first;
        const char* second;
    } cases[] = {{" 5 .and. 10 ", "5", "10"},
                 {"5", "5", ""},
                 {" .and. 10", "", "10"},
                 {"a .and. b .and. c", "a", "b .and. c"}};
    for (const auto& c : cases) {
        std::string first, second;
        SplitBetweenText(c.text, " .and. ", first, second);
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

// The forms get a pointer to params, which therefore lives in the fixture and outlasts the forms
// made inside a test. Each test has its own fixture object, so settings do not carry over.
class ValueFormTest : public BrixTest {
protected:
    TkwmDBEditParams params;
};

TEST_F(ValueFormTest, BetweenNumbersComeBackSmallestFirstWithTheDecimals) {
    TBetweenValuesForm form(nullptr);
    params.Numbers()->SetDecimals(2);
    // Parameters, mode, separator and current text are all set before PrepareValues, which picks
    // the editors to show from them.
    form.SetEditParams(&params);
    form.SetValueMode(2);
    form.SetSeparator(" .and. ");
    form.PrepareValues();
    EXPECT_TRUE(form.Number1()->Visible());
    EXPECT_FALSE(form.Alpha1()->Visible());
    EXPECT_EQ(form.Number2()->Top(), 32);
    // The larger number is typed first on purpose. Compared as text, "10" would come before "5";
    // the expected result shows that the values are compared as numbers and then written with two
    // decimals.
    form.Number1()->SetText("10");
    form.Number2()->SetText("5");
    std::string text;
    form.GetResultText(text);
    EXPECT_EQ(text, "5.00 .and. 10.00");
    // Without decimals whole numbers are written.
    TBetweenValuesForm whole(nullptr);
    params.Numbers()->SetDecimals(0);
    whole.SetEditParams(&params);
    whole.SetValueMode(2);
    whole.SetSeparator(" .and. ");
    // Here the values come from an earlier result instead of typing: "7 .and. -2" is split,
    // compared as numbers and put back as "-2 .and. 7".
    whole.SetCurrentText("7 .and. -2");
    whole.PrepareValues();
    whole.GetResultText(text);
    EXPECT_EQ(text, "-2 .and. 7");
}

TEST_F(ValueFormTest, ReopeningShowsBothValuesAgain) {
    TBetweenValuesForm form(nullptr);
    form.SetSeparator(" .and. ");
    // No mode is set, so the form uses its text editors. The boxes keep the order of the stored
    // text.
    form.SetCurrentText("Beta .and. alpha");
    form.PrepareValues();
    EXPECT_TRUE(form.Alpha2()->Visible());
    EXPECT_EQ(form.Alpha1()->Text(), "Beta");
    EXPECT_EQ(form.Alpha2()->Text(), "alpha");
    std::string text;
    form.GetResultText(text);
    // Ordinal order: capitals first.
    EXPECT_EQ(text, "Beta .and. alpha");
}

TEST_F(ValueFormTest, BetweenTimesUseTheLongTimeFormat) {
    TBetweenValuesForm form(nullptr);
    params.DateTime()->SetKind(kwmkTime);
    form.SetEditParams(&params);
    form.SetValueMode(1);
    form.SetSeparator(" .and. ");
    form.SetCurrentText("08:30:00 .and. 07:15:00");
    form.PrepareValues();
    EXPECT_TRUE(form.Datetime1()->Visible());
    EXPECT_EQ(form.Datetime1()->Formatting()->Kind(), kwmkTime);
    std::string text;
    form.GetResultText(text);
    // The expected text is built with TimeToStr, so the test holds whatever time format is in
    // force. The stored times run from later to earlier and have to be swapped.
    EXPECT_EQ(text,
              TimeToStr(EncodeTime(7, 15, 0, 0)) + " .and. " + TimeToStr(EncodeTime(8, 30, 0, 0)));
}

// "a .or.  .or. c" splits into "a", an empty row and "c", and the empty one is dropped. In "a .or.
// b .or. " the empty row is the last, and the separator before it stays in the result.
TEST_F(ValueFormTest, ListValuesSkipEmptyRowsButAnEmptyLastRowLeavesTheSeparator) {
    const struct {
        const char* current;
        const char* result;
    } cases[] = {{"a .or.  .or. c", "a .or. c"},
                 {"a .or. b .or. ", "a .or. b .or. "},
                 {"", ""},
                 {"single", "single"}};
    for (const auto& c : cases) {
        TListValuesForm form(nullptr);
        form.SetSeparator(" .or. ");
        form.SetCurrentText(c.current);
        form.PrepareValues();
        std::string text;
        form.GetResultText(text);
        EXPECT_EQ(text, c.result) << c.current;
    }
}

TEST_F(ValueFormTest, ListStoreTypeFollowsTheModeAndEnterAddsARow) {
    TListValuesForm form(nullptr);
    params.Numbers()->SetIsInteger(true);
    form.SetEditParams(&params);
    form.SetValueMode(2);
    form.SetSeparator(" .or. ");
    form.SetCurrentText("1 .or. 2");
    form.PrepareValues();
    // Mode 2 together with the integer flag makes the value column an integer store, and the two
    // values of the text become two rows.
    EXPECT_EQ(form.Values()->StoreType(0), sgInteger);
    EXPECT_EQ(form.Values()->RecordCount(), 2);
    char key = '\r';
    // The Enter key is handed straight to the grid's handler. It leaves a new row open for
    // writing, which is why "3" can be set on the next line without a call to Append.
    form.kwmDBGrid1KeyPress(form.KwmDBGrid1(), key);
    form.Values()->FieldByName("_Items")->SetAsString("3");
    std::string text;
    // The new row has not been posted by the test, yet its value must be part of the result.
    form.GetResultText(text);
    EXPECT_EQ(text, "1 .or. 2 .or. 3");
    TkwmDBEditParams cell;
    TkwmDBColumn* column = nullptr;
    bool go = false;
    // The handler answers through its last two arguments: it sets go and fills cell with the
    // numeric editor and the integer flag taken from the form's own parameters.
    form.kwmDBGrid1GetEditParams(form.KwmDBGrid1(), column, 0, 1, &cell, go);
    EXPECT_TRUE(go);
    EXPECT_EQ(cell.CellEditor(), kwmEdNumeric);
    EXPECT_TRUE(cell.Numbers()->IsInteger());
}

TEST_F(ValueFormTest, GeneratorDropsTheBetweenFormAndStoresItsText) {
    Show();
    AddCriteria("ID (companies)", "is between");
    Screen->SetWorkAreaOverride({0, 0, Screen->Width(), Screen->Height()});
    // Only 20 pixels are left to the right of the pointer, so the form cannot open on that side.
    SetCursorPos(Screen->Width() - 20, 40);
    TWatchdog watchdog;
    TPoint at{-1, -1};
    // ShowBetweenForm does not return until the form is closed, so the work on the form is queued
    // first and runs inside that loop. If the ASSERT fails, it leaves just this callback; the form
    // stays open and the watchdog ends the loop.
    QTimer::singleShot(20, [&] {
        auto* form = dynamic_cast<TBetweenValuesForm*>(brix->ValueForm());
        ASSERT_NE(form, nullptr);
        at = {form->Left(), form->Top()};
        EXPECT_TRUE(form->Number1()->Visible());
        form->Number1()->SetText("10");
        form->Number2()->SetText("5");
        form->AcceptBetween()->Click();
    });
    TkwmDBEditParams params;
    params.Numbers()->SetDecimals(0);
    brix->ShowBetweenForm(brix->CriteriaGrid(), Criteria().FieldByName("_UICriteria"), &params);
    // By the time the call returns, the generator has let go of the form, so a pointer taken in
    // the callback must not be used here.
    EXPECT_EQ(brix->ValueForm(), nullptr);
    EXPECT_EQ(Criteria().FieldByName("_UICriteria")->AsString(), "5 .and. 10");
    // Too near the right edge: the form opened left of the pointer.
    EXPECT_LT(at.X, Screen->Width() - 20);
    EXPECT_GE(at.X, 0);
}

TEST_F(ValueFormTest, GeneratorListFormStartsFromTheCriteriaAndCancelKeepsThem) {
    Show();
    AddCriteria("Name (companies)", "is in list");
    Criteria().Edit();
    Criteria().FieldByName("_UICriteria")->SetAsString("Acme .or. Bolt");
    Criteria().Post();
    SetCursorPos(100, 100);
    TWatchdog watchdog;
    // Starting from -1 tells a callback that never ran apart from a list that opened without rows.
    int32_t rows = -1;
    QTimer::singleShot(20, [&] {
        auto* form = dynamic_cast<TListValuesForm*>(brix->ValueForm());
        ASSERT_NE(form, nullptr);
        rows = form->Values()->RecordCount();
        // This button closes the form without accepting it, so the criteria must come back
        // unchanged although two rows had been loaded from them.
        form->KwmPGButton2()->Click();
    });
    TkwmDBEditParams params;
    brix->ShowListForm(brix->CriteriaGrid(), Criteria().FieldByName("_UICriteria"), &params);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(Criteria().FieldByName("_UICriteria")->AsString(), "Acme .or. Bolt");
}

// A value longer than the list form's old 25 characters, typed into the
// form that a click on the criteria cell drops down, comes back whole.
TEST_F(ValueFormTest, ATypedListValueComesBackWhole) {
    TInstalledPickers pickers;
    Show();
    // Typed keys need a focused control, and focus needs an active window.
    form->Widget()->activateWindow();
    AddCriteria("Name (companies)", "is in list");
    SetCursorPos(100, 100);
    TWatchdog watchdog;
    const std::string value = "A company name of thirty-five chars, 40!";
    ASSERT_EQ(value.size(), 40u);
    bool opened = false;
    QTimer::singleShot(20, [&] {
        auto* list = dynamic_cast<TListValuesForm*>(brix->ValueForm());
        ASSERT_NE(list, nullptr);
        opened = true;
        list->KwmDBGrid1()->SetFocus();
        // Lets the focus change take effect before the first key is sent.
        Application->ProcessMessages();
        TypeText(value.c_str());
        // Accept is clicked straight after typing, with no Enter in between, so the text still in
        // the cell editor has to reach the result.
        ClickOn(list->AcceptBetween());
    });
    TkwmDBGrid* grid = brix->CriteriaGrid();
    // The checks below follow directly, so they rely on the click not returning until the form it
    // dropped down has closed.
    ClickOnCell(grid, 5, 1);
    EXPECT_TRUE(opened);
    EXPECT_EQ(brix->ValueForm(), nullptr);
    EXPECT_EQ(Criteria().FieldByName("_UICriteria")->AsString(), value);
}

}  // namespace
