// The numeric edit: formatting on writes and focus changes, the keys it
// takes, and the calculator it opens (a fake picker) with the sign rules
// on the result.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "controls/lucode.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "tests/controls/lucode_fixture.h"
#include "tests/platform/ui/uievents.h"

namespace {

// A calculator stand-in: a drop-down form with an expression memo; the
// test decides the total and presses "=" from inside the drop-down.
class TFakeCalculator : public TluCalculatorLink {
public:
    // The drop-down form belongs to the given owner and the memo to the form, so the fake itself
    // deletes neither.
    explicit TFakeCalculator(TComponent* owner) : form_(new TfmDropDown(owner)) {
        form_->SetBounds(0, 0, 200, 120);
        expression_ = new TMemo(form_);
        expression_->SetParent(form_);
    }
    TfmDropDown* Form() override { return form_; }
    TCustomMemo* Expression() override { return expression_; }
    void SetDecimals(int32_t decimals) override { decimals_ = decimals; }
    std::string CurrentTotal() override { return total_; }
    // Keeps the edit's handler so that a test can call it as the "=" key would; the edit then
    // reads the result through CurrentTotal.
    void SetOnSaveValue(TNotifyEvent handler) override { onSave_ = std::move(handler); }

    TfmDropDown* form_;
    TMemo* expression_;
    // Stays at -1 until the edit hands over its decimal places, so a missing call can be told from
    // a real value.
    int32_t decimals_ = -1;
    std::string total_;
    TNotifyEvent onSave_;
};

// Makes the key handlers public so that tests can call them directly and see what they leave in
// the key.
class TCalcProbe : public TluCalc {
public:
    explicit TCalcProbe(TComponent* owner) : TluCalc(owner) {}
    using TluCalc::KeyDown;
    using TluCalc::KeyPress;
};

class LookupCalcTest : public LookupEditFixture<TCalcProbe, TFakeCalculator, 120> {
protected:
    void SetUp() override {
        LookupEditFixture::SetUp();
        // The factory set before is kept for TearDown, as the setting outlives a single test.
        previous = SetluCalculatorFactory([this](TComponent* owner) { return MakeFake(owner); });
    }
    void TearDown() override {
        // The installed factory captures this fixture, so it is replaced before the fixture is
        // taken down.
        SetluCalculatorFactory(std::move(previous));
        LookupEditFixture::TearDown();
    }
    // Types key through the edit's key press; returns what is left of it.
    char Press(char key) {
        // KeyPress takes the key by reference and sets it to 0 when the edit refuses or uses it
        // up.
        edit->KeyPress(key);
        return key;
    }
    TluCalculatorFactory previous;
};

TEST_F(LookupCalcTest, WritingTheTextFormatsIt) {
    // Letters are dropped before the number is read: "x1y2.5z" becomes 12.5, and "abc" leaves
    // nothing, so the edit is empty. A display format overrides both grouping and decimal places:
    // "8.3f" pads 7 to eight characters, "   7.000".
    const struct {
        const char* written;
        int32_t decimals;
        const char* format;
        const char* shown;
    } cases[] = {
        {"1234.5", 2, "", "1,234.50"},     {"abc", 2, "", ""},
        {"-1234567", 0, "", "-1,234,567"}, {"x1y2.5z", 1, "", "12.5"},
        {"1234.5", 2, "8.3f", "1234.500"}, {"7", 2, "8.3f", "   7.000"},
    };
    for (const auto& c : cases) {
        // Decimals and format are set first because the text is formatted as it is written.
        edit->SetDecimalPlaces(c.decimals);
        edit->SetDisplayFormat(c.format);
        edit->SetText(c.written);
        EXPECT_EQ(edit->Text(), c.shown) << c.written;
    }
    edit->SetDisplayFormat("");
    edit->SetDecimalPlaces(2);
    edit->SetText("1234.5");
    // The numeric text keeps the two decimals but has no grouping comma, unlike the shown
    // "1,234.50".
    EXPECT_EQ(edit->GetNumericText(), "1234.50");
    EXPECT_DOUBLE_EQ(edit->GetValue(), 1234.5);
    // Changing the display format reformats what is shown.
    edit->SetDisplayFormat("0.1f");
    EXPECT_EQ(edit->Text(), "1234.5");
}

TEST_F(LookupCalcTest, ALoneSignCannotBeReadAndTheTextStays) {
    edit->SetText("12");
    EXPECT_THROW(edit->SetText("-"), EConvertError);
    // The error comes before the text is replaced, so the earlier value survives.
    EXPECT_EQ(edit->Text(), "12.00");
    // Leaving with a lone sign empties the edit without an error; the edit
    // gives up its editing colour and its button.
    edit->SetColor(clWhite);
    edit->SetFocus();
    // The base class call skips the formatting and its error, leaving the edit as if the sign had
    // been typed.
    edit->TCustomEdit::SetText("-");
    EXPECT_NO_THROW(other->SetFocus());
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(edit->Color(), clWhite);
    EXPECT_FALSE(edit->Button()->Visible());
}

TEST_F(LookupCalcTest, FocusShowsThePlainNumberAndLeavingFormatsIt) {
    edit->SetText("1234.5");
    edit->SetFocus();
    EXPECT_EQ(edit->Text(), "1,234.50");  // the numeric text, formatted again
    // Gaining focus selects all eight characters of "1,234.50", so typing replaces the number.
    EXPECT_EQ(edit->SelLength(), 8);
    // The base Clear and SetSelText put raw text in the edit, as typing does; formatting, here
    // rounding to two places, waits until focus leaves.
    edit->TCustomEdit::Clear();
    edit->SetSelText("98.765");
    other->SetFocus();
    EXPECT_EQ(edit->Text(), "98.77");
    edit->SetFocus();
    edit->TCustomEdit::Clear();
    other->SetFocus();
    // An empty edit stays empty on leaving and does not turn into "0.00".
    EXPECT_EQ(edit->Text(), "");
}

TEST_F(LookupCalcTest, KeysThatPassAndKeysThatAreRefused) {
    EXPECT_EQ(Press('5'), '5');
    EXPECT_EQ(Press('x'), 0);
    EXPECT_EQ(Press('\b'), '\b');
    EXPECT_EQ(Press('-'), '-');  // a sign in an empty edit
    edit->TCustomEdit::SetText("12.5");
    EXPECT_EQ(Press('.'), 0);  // a second separator
    edit->TCustomEdit::SetText("12");
    EXPECT_EQ(Press('.'), '.');
    // Without decimal places the separator is refused even though the text holds none yet.
    edit->SetDecimalPlaces(0);
    EXPECT_EQ(Press('.'), 0);
    edit->TCustomEdit::SetText("");
    edit->SetNegatives(false);
    EXPECT_EQ(Press('-'), 0);
    // None of these keys opened the calculator: "-" counts as an operator only when the edit
    // already has text.
    EXPECT_EQ(opened, 0);
    // Typed through the window: digits arrive, letters do not.
    edit->SetFocus();
    for (const char* t : {"4", "q", "2"}) {
        // The event carries just its text and no key code, so the edit has to judge it by the
        // character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(t));
        QCoreApplication::sendEvent(edit->Widget(), &press);
    }
    EXPECT_EQ(edit->Text(), "42");
}

TEST_F(LookupCalcTest, ShiftDeleteEmptiesAndRunsOnClear) {
    int clears = 0;
    edit->OnClear = [&](TObject*) { ++clears; };
    // Each key is copied to a variable because KeyDown changes it; 0 afterwards means the key was
    // used up and the edit must not delete again.
    for (uint16_t k : {VK_DELETE, VK_BACK}) {
        edit->SetText("3");
        uint16_t key = k;
        edit->KeyDown(key, {ssShift});
        EXPECT_EQ(key, 0);
        EXPECT_EQ(edit->Text(), "");
    }
    EXPECT_EQ(clears, 2);
    edit->SetText("3");
    uint16_t key = VK_DELETE;
    edit->KeyDown(key, {});
    // Without Shift the key passes through untouched and OnClear does not run.
    EXPECT_EQ(key, VK_DELETE);
}

TEST_F(LookupCalcTest, AnOperatorOpensTheCalculatorAndEqualsBringsTheTotalBack) {
    TWatchdog watchdog;
    edit->SetDecimalPlaces(3);
    edit->SetText("12");
    int before = 0;
    edit->BeforeLookup = [&](TObject*) { ++before; };
    std::vector<std::string> after;
    edit->AfterLookup = [&](TObject*, const Variant& key, const Variant& data,
                            TAfterLookupMode mode) {
        after = {key.AsString(), data.AsString(), mode == alExternal ? "external" : "internal"};
    };
    std::vector<std::string> lines;
    TPoint dropped;
    whileDown = [&](TFakeCalculator& calc) {
        // The form asks to be freed when it closes, so its lines and position are copied while it
        // is still open.
        for (int32_t i = 0; i < calc.expression_->Lines()->Count(); ++i)
            lines.push_back(calc.expression_->Lines()->Strings(i));
        dropped = calc.form_->BoundsRect().TopLeft();
        EXPECT_EQ(calc.decimals_, 3);
        EXPECT_FALSE(calc.form_->AnimateDropDown());
        EXPECT_EQ(calc.form_->WantOnClose(), caFree);
        calc.total_ = "1,234.500";
        // Stands for pressing "=": the edit takes over the total set on the line before.
        calc.onSave_(nullptr);
    };
    EXPECT_EQ(Press('*'), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(before, 1);
    // The current number is the first line, and the operator that opened the calculator starts the
    // second, followed by a space.
    EXPECT_EQ(lines, (std::vector<std::string>{"12.000", "* "}));
    EXPECT_EQ(dropped, edit->ClientToScreen({0, 19}));
    EXPECT_EQ(edit->Text(), "1,234.500");
    // The key is the text as shown and the data is the plain number without the grouping comma.
    EXPECT_EQ(after, (std::vector<std::string>{"1,234.500", "1234.500", "external"}));
    Application->ProcessMessages();

    // "-" in a non-empty edit calculates too; so do the button and a double
    // click, without an operator line.
    for (auto open : std::vector<std::function<void()>>{[&] { EXPECT_EQ(Press('-'), 0); },
                                                        [&] { edit->RunLookup(); },
                                                        [&] { edit->DblClick(); }}) {
        // Cleared on each pass, so the lines checked at the end come from the double click alone.
        lines.clear();
        open();
        Application->ProcessMessages();
    }
    EXPECT_EQ(opened, 4);
    // The edit shows "1,234.500", yet the calculator receives it without the comma, and no
    // operator line follows.
    EXPECT_EQ(lines, (std::vector<std::string>{"1234.500"}));
}

TEST_F(LookupCalcTest, ResultsOfTheRefusedSignStayInTheCalculator) {
    TWatchdog watchdog;
    edit->SetNegatives(false);
    edit->SetText("5");
    std::vector<std::string> shown;
    whileDown = [&](TFakeCalculator& calc) {
        // All three totals come from one opening: a refused result leaves the edit as it was, and
        // "=" can be pressed again.
        for (const char* total : {"-5.00", "-1,234.00", "0.00"}) {
            calc.total_ = total;
            calc.onSave_(nullptr);
            shown.push_back(edit->Text());
        }
    };
    edit->RunLookup();
    Application->ProcessMessages();
    // Minus five and a grouped minus 1,234 are refused; zero is taken.
    EXPECT_EQ(shown, (std::vector<std::string>{"5.00", "5.00", "0.00"}));

    // Zero has no sign here, so "0.00" and "-0.00" pass whichever signs are off, and so does an
    // empty result. "-1,000" shows that grouping commas do not hide a negative number.
    const struct {
        bool positives, negatives;
        const char* result;
        bool accepted;
    } cases[] = {
        {true, true, "-3", true},       {true, false, "3", true},  {true, false, "-3", false},
        {false, true, "-3", true},      {false, true, "3", false}, {false, false, "3", false},
        {false, false, "0.00", true},   {false, true, "", true},   {true, false, "-0.00", true},
        {true, false, "-1,000", false},
    };
    for (const auto& c : cases) {
        edit->SetPositives(c.positives);
        edit->SetNegatives(c.negatives);
        EXPECT_EQ(edit->AcceptSign(c.result), c.accepted) << c.result;
    }
}

// Typed and left with Tab as a user does: the lone sign goes without a
// dialog.
TEST_F(LookupCalcTest, ALoneSignLeftWithTabEmptiesTheEditQuietly) {
    // The window is activated so that focus and the typed keys reach the edit as they would for a
    // user.
    form->Widget()->activateWindow();
    edit->SetFocus();
    Application->ProcessMessages();
    TypeText("-");
    EXPECT_EQ(edit->Text(), "-");
    PressKey(Qt::Key_Tab);
    EXPECT_FALSE(edit->Focused());
    EXPECT_EQ(edit->Text(), "");
    // An error while leaving the edit would have shown up as a message here.
    EXPECT_TRUE(dialogs->Messages.empty());
}

TEST_F(LookupCalcTest, WithoutACalculatorNothingOpens) {
    // The factory returned by this call can be dropped, since the one to restore was already saved
    // in SetUp.
    SetluCalculatorFactory(nullptr);
    edit->SetText("12");
    // The operator is still used up, so it does not end up in the text although no calculator
    // opens.
    EXPECT_EQ(Press('+'), 0);
    edit->RunLookup();
    EXPECT_EQ(edit->Text(), "12.00");
}

}  // namespace
