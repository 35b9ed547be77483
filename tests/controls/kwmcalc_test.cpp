// The calculator: its expression language, the typing rules of the
// expression, the memory buttons, and the real form opened by the numeric
// edit once the pickers are installed.

#include "controls/kwmcalc.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/kwmbuttons.h"
#include "controls/kwmdbgridcelleditor_pickers.h"
#include "controls/kwmeditssource.h"
#include "controls/kwmpickers.h"
#include "controls/lucode.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/stringlist.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uievents.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Checks the calculator from the inside out: first the evaluator alone, then the form's handlers
// called directly, then the form opened by a numeric edit, and last the shown form used by key and
// mouse. The evaluator gives operators no precedence, so 2+3*4 is 5*4 = 20, and only brackets
// change the order. The form takes its totals from the expression text and formats them by the
// global FormatSettings, which the tests that compare numbers set to the invariant ones and put
// back.
TEST(CalcExpression, EvaluatesLeftToRightWithBracketsFirst) {
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"2+3*4", "20"},       {"2+(3*4)", "14"}, {"50%200", "25"},  {"10@250", "25"},
        {"-5", "-5"},          {"", "0"},         {"7", "7"},        {"1.5*2", "3"},
        {"(2+3)*(1+1)", "10"}, {"((2))", "2"},    {"2 +\r\n3", "5"}, {"10/4", "2.5"},
    };
    const TFormatSettings saved = FormatSettings;
    FormatSettings = TFormatSettings::Invariant();
    // In a%b the result is the percentage that a is of b, so 50%200 is 25; a@b takes a percent of
    // b, so 10@250 is 25 too. Line breaks and spaces are ignored, and an empty text counts as 0.
    for (const auto& c : cases) {
        std::string result;
        EXPECT_TRUE(EvaluateCalcExpression(c.text, result)) << c.text;
        EXPECT_EQ(result, c.result) << c.text;
    }
    FormatSettings = saved;
}

TEST(CalcExpression, RefusesWhatCannotBeEvaluated) {
    // A minus sign is taken only where the whole text is one number: -5 is valid, -5+3 and 2*-3
    // are not. The others lack an operand or a bracket, hold a letter or divide by zero.
    for (const char* text : {"-5+3", "2+", "a+1", "2+(3", "2)+3", "1/0", "2*-3"}) {
        std::string result;
        EXPECT_FALSE(EvaluateCalcExpression(text, result)) << text;
    }
}

// Works on a calculator that is never shown: the handlers are called directly with the text and
// key they would get, so the results do not depend on focus.
class CalcFormTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        calc = new TkwmCalcForm(nullptr);
        calc->SetDecimals(2);
    }
    void TearDown() override {
        delete calc;
        FormatSettings = saved;
        UiTest::TearDown();
    }
    // Sets the expression, the caret at the end, and types key.
    char Type(const std::string& text, char key) {
        calc->SetExpressionText(text);
        // The handler takes the key by reference. 0 coming back means that it dealt with the key
        // itself; an unchanged key is left for the memo to insert.
        calc->ExpressionKeyPress(calc->Expression(), key);
        return key;
    }
    TFormatSettings saved;
    TkwmCalcForm* calc = nullptr;
};

TEST_F(CalcFormTest, EnterShowsTheTotalOfTheSelectionOrOfEverything) {
    Type("1234.5", '\r');
    // Totals are formatted with grouping and the two decimals set in SetUp.
    EXPECT_EQ(calc->SubTotal()->Text(), "1,234.50");
    calc->SetExpressionText("2+3*4");
    // Selects the three characters after 2+, that is 3*4, so the total is 12 and not the 20 of the
    // whole expression.
    calc->Expression()->SetSelStart(2);
    calc->Expression()->SetSelLength(3);
    char key = '\r';
    calc->ExpressionKeyPress(calc->Expression(), key);
    EXPECT_EQ(calc->SubTotal()->Text(), "12.00");
    // Any other key with a selection clears the running total.
    key = '5';
    calc->ExpressionKeyPress(calc->Expression(), key);
    EXPECT_EQ(calc->SubTotal()->Text(), "");
}

TEST_F(CalcFormTest, AnOperatorAtTheEndStartsALineOfItsOwn) {
    // The handler swallows the plus, because it has already written the new line with the operator
    // and a space itself.
    EXPECT_EQ(Type("12", '+'), 0);
    EXPECT_EQ(calc->Expression()->Lines()->Count(), 2);
    EXPECT_EQ(calc->Expression()->Lines()->Strings(1), "+ ");
    EXPECT_EQ(calc->SubTotal()->Text(), "12.00");
    // The operator buttons type their first character.
    calc->SetExpressionText("12\r\n+ 3");
    // The line break does not matter to the total: 12 and + 3 give 15 before the new line with the
    // multiplication is begun.
    calc->OpBtn(calc->OperatorButton(3));
    EXPECT_EQ(calc->Expression()->Lines()->Strings(2), "* ");
    EXPECT_EQ(calc->SubTotal()->Text(), "15.00");
    // A digit is left to the memo and clears the total; so is an operator
    // on an empty last line.
    EXPECT_EQ(Type("12", '5'), '5');
    EXPECT_EQ(calc->SubTotal()->Text(), "");
    EXPECT_EQ(Type("", '+'), '+');
}

TEST_F(CalcFormTest, EqualsRunsTheSaveHandlerAndFailuresShowTheError) {
    int saves = 0;
    // Replaces the form's own save action, so the equals key is seen to go through the button's
    // OnClick.
    calc->SaveValue()->OnClick = [&](TObject*) { ++saves; };
    EXPECT_EQ(Type("1+1", '='), 0);
    EXPECT_EQ(saves, 1);

    calc->SetExpressionText("-5+3");
    // A failure gives an empty total and one error message; the expression stays as typed so that
    // it can be corrected.
    EXPECT_EQ(calc->CurrentTotal(), "");
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, "Unable to evaluate the entered expression.");
    EXPECT_EQ(dialogs->Messages[0].Type, mtError);
    EXPECT_EQ(calc->Expression()->Text(), "-5+3");
}

TEST_F(CalcFormTest, MemoryStoresAddsAndRecallsDigitsOnly) {
    calc->SetExpressionText("1234.5");
    calc->MemoryStoreClick(nullptr);
    ASSERT_EQ(calc->MemoryList()->Lines()->Count(), 1);
    EXPECT_EQ(calc->MemoryList()->Lines()->Strings(0), "1,234.50");
    calc->SetExpressionText("0.5");
    // Adds to the stored line instead of making a new one: 1234.5 + 0.5.
    calc->MemoryAddClick(nullptr);
    EXPECT_EQ(calc->MemoryList()->Lines()->Strings(0), "1,235.00");
    // A negative memory value keeps its sign.
    calc->MemoryList()->Lines()->Add("-7.25");
    calc->SetExpressionText("2*");
    // The recalled value is appended to the expression. It is the line added last, not the first
    // one.
    calc->MemoryRecallClick(nullptr);
    EXPECT_EQ(calc->Expression()->Text(), "2*-7.25");
    calc->SetExpressionText("14.5");
    calc->MemoryAddClick(nullptr);  // -7.25 + 14.5
    EXPECT_EQ(calc->MemoryList()->Lines()->Strings(1), "7.25");
    // Empties the whole memory, not just the last line.
    calc->AdvGlowButton1Click(nullptr);
    EXPECT_EQ(calc->MemoryList()->Lines()->Count(), 0);
    // M+ with an empty memory makes the first line; MR then does nothing
    // when the memory is empty again.
    calc->SetExpressionText("3");
    calc->MemoryAddClick(nullptr);
    EXPECT_EQ(calc->MemoryList()->Lines()->Strings(0), "3.00");
    calc->AdvGlowButton1Click(nullptr);
    calc->MemoryRecallClick(nullptr);
    EXPECT_EQ(calc->Expression()->Text(), "3");
    calc->ClearExpressionClick(nullptr);
    EXPECT_EQ(calc->Expression()->Text(), "");
}

TEST_F(CalcFormTest, HelpAndCloseCallback) {
    calc->ShowHelpClick(nullptr);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Type, mtInformation);
    // A search backwards from position 0 can match only at the start, so this checks that the text
    // begins with the list.
    EXPECT_EQ(dialogs->Messages[0].Text.rfind("Available functions:\r\n+ Add\r\n", 0), 0u);
    EXPECT_NE(dialogs->Messages[0].Text.find("carried out\r\ntop to bottom"), std::string::npos);
    int32_t tag = 0;
    calc->CloseTag = 9;
    // Closing must only hide the form here, since the fixture still deletes it in TearDown.
    calc->SetWantOnClose(caHide);
    calc->CloseCallback = [&](TObject*, int32_t t, TCloseAction&) { tag = t; };
    calc->JustExitClick(nullptr);
    // The callback receives the CloseTag set before closing, by which a caller can tell which
    // opening has ended.
    EXPECT_EQ(tag, 9);
    EXPECT_EQ(calc->ModalResult(), mrCancel);
}

// The numeric edit opens the real calculator once the pickers are in.
TEST_F(UiTest, NumericEditOpensTheCalculatorAndTakesItsTotal) {
    TWatchdog watchdog;
    const TFormatSettings saved = FormatSettings;
    FormatSettings = TFormatSettings::Invariant();
    TInstalledPickers pickers;
    // The setter hands back the factory it replaces, which is the only way used here to see that
    // one was installed. The edit below needs the calculator factory, which is left in place.
    std::unique_ptr<TkwmCellPickerFactory> installed = SetCellPickerFactory(nullptr);
    EXPECT_NE(installed, nullptr);
    Screen->SetWorkAreaOverride(Rect(0, 0, 800, 600));
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    auto* edit = new TluCalc(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 120, 19);
    edit->SetDecimalPlaces(2);
    form->Show();
    edit->SetText("12");
    // RunLookup does not return until the calculator is closed, so the timer has to work it from
    // inside that call.
    QTimer::singleShot(20, [&] {
        TkwmCalcForm* calc = nullptr;
        // The opened calculator is owned by the edit's form, so it is found among the form's
        // components.
        for (int32_t i = 0; i < form->ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TkwmCalcForm*>(form->Components(i)))
                calc = c;
        ASSERT_NE(calc, nullptr);
        // The calculator starts with the edit's 12, so the expression becomes 12*3 and the edit
        // receives 36.00.
        calc->SetExpressionText(calc->Expression()->Text() + "*3");
        calc->SaveValue()->Click();
    });
    edit->RunLookup();
    Application->ProcessMessages();
    EXPECT_EQ(edit->Text(), "36.00");
    delete form;
    FormatSettings = saved;
}

// The calculator shown and used with the keyboard and the mouse.
class CalcInUseTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
    }
    void TearDown() override {
        FormatSettings = saved;
        UiTest::TearDown();
    }
    // A fresh calculator, shown, with the focus in its expression.
    std::unique_ptr<TkwmCalcForm> Open() {
        auto calc = std::make_unique<TkwmCalcForm>(nullptr);
        calc->SetDecimals(2);
        calc->Show();
        // The typed keys go to the focused control, so the window is made active before the
        // expression takes the focus.
        calc->Widget()->activateWindow();
        calc->Expression()->SetFocus();
        Application->ProcessMessages();
        return calc;
    }
    static std::string Text(TkwmCalcForm& calc) { return calc.Expression()->Text(); }
    TFormatSettings saved;
};

// An operator outside every bracket of this expression starts a new line,
// whatever was typed into calculators before.
TEST_F(CalcInUseTest, OperatorsMoveToTheirOwnLineByThisExpressionsBrackets) {
    struct Case {
        const char* before;  // typed into an earlier calculator
        const char* typed;
        const char* expression;
    };
    // The second case leaves a bracket open in the earlier calculator, which must not hold back
    // the new line in the next one. In the last case the bracket is open in this expression, so
    // the plus stays where it was typed.
    const Case cases[] = {{"", "7+", "7\r\n+ "},
                          {"(2", "7+", "7\r\n+ "},
                          {"(2+3)", "7+", "7\r\n+ "},
                          {"", "(2+3)+", "(2+3)\r\n+ "},
                          {"", "(2+", "(2+"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " | " + c.typed);
        if (*c.before != '\0') {
            // Destroyed at the end of this block, so only state kept outside the form could carry
            // over to the next calculator.
            auto earlier = Open();
            TypeText(c.before);
        }
        auto calc = Open();
        TypeText(c.typed);
        EXPECT_EQ(Text(*calc), c.expression);
    }
}

// A negative value stored in memory comes back negative through MR and M+.
TEST_F(CalcInUseTest, NegativeMemoryKeepsItsSign) {
    auto calc = Open();
    TypeText("-5");
    ClickOn(calc->MemoryStore());
    ASSERT_EQ(calc->MemoryList()->Lines()->Count(), 1);
    EXPECT_EQ(calc->MemoryList()->Lines()->Strings(0), "-5.00");
    // Cleared first, so that the text found afterwards comes from the memory alone.
    ClickOn(calc->ClearExpression());
    ClickOn(calc->MemoryRecall());
    EXPECT_EQ(Text(*calc), "-5.00");
    ClickOn(calc->ClearExpression());
    // The clicks went to buttons, so the focus is put back before typing.
    calc->Expression()->SetFocus();
    TypeText("2");
    ClickOn(calc->MemoryAdd());
    // -5 + 2 = -3; with the sign lost on the way, the sum would be 7.
    EXPECT_EQ(calc->MemoryList()->Lines()->Strings(0), "-3.00");
}

}  // namespace
