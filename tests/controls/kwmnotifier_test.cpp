// The notifier form: what each kind shows, where the chosen buttons go,
// and the keys that close it.

#include "controls/kwmnotifier.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/kwmbuttons.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Holds one form that most tests never show: they set its kind or buttons and read the controls
// back.
class NotifierTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TkwmNotifierForm(nullptr);
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TModalResult Press(char key) {
        // Cleared first, so the value returned comes from this key and not from an earlier one.
        form->SetModalResult(mrNone);
        form->FormKeyPress(form, key);
        return form->ModalResult();
    }
    TkwmNotifierForm* form = nullptr;
};

TEST_F(NotifierTest, KindsSetHeadingAndHeadlineColour) {
    EXPECT_EQ(form->Overview()->Caption(), "Warning");
    const struct {
        uint8_t kind;
        const char* heading;
        TColor colour;
    } cases[] = {{0, "Warning", 0x007AA0FF}, {1, "Error", clRed}, {3, "Confirm", clAqua}};
    for (const auto& c : cases) {
        form->SetKind(c.kind);
        EXPECT_EQ(form->Overview()->Caption(), c.heading);
        EXPECT_EQ(form->OverviewPanel()->Color(), c.colour);
        EXPECT_EQ(form->Image1()->Picture()->Width(), 32);
    }
    // Information leaves the panel as it was; an unknown kind changes nothing.
    auto* fresh = new TkwmNotifierForm(nullptr);
    // The loop has already coloured the panel of the first form, so an untouched one is needed to
    // see that white stays.
    fresh->SetKind(2);
    EXPECT_EQ(fresh->Overview()->Caption(), "Information");
    EXPECT_EQ(fresh->OverviewPanel()->Color(), clWhite);
    fresh->SetKind(7);
    EXPECT_EQ(fresh->Kind(), 2);
    EXPECT_EQ(fresh->Overview()->Caption(), "Information");
    delete fresh;
}

TEST_F(NotifierTest, ChosenButtonsLineUpFromTheRight) {
    form->SetButtons(TkwmNotifierForm::nbYes | TkwmNotifierForm::nbNo);
    EXPECT_TRUE(form->BtnYes()->Visible());
    EXPECT_TRUE(form->BtnNo()->Visible());
    for (TkwmButton* b : {form->BtnOK(), form->BtnCancel(), form->BtnRetry(), form->BtnAbort()})
        EXPECT_FALSE(b->Visible());
    // Buttons are 60 wide with a gap of 5 and are placed from the right edge at 424: No at 359,
    // then Yes at 294.
    EXPECT_EQ(form->BtnNo()->Left(), 424 - 60 - 5);
    EXPECT_EQ(form->BtnYes()->Left(), 424 - 2 * 65);
    form->SetButtons(TkwmNotifierForm::nbOK | TkwmNotifierForm::nbAbort |
                     TkwmNotifierForm::nbRetry);
    // The places follow a fixed order and not the order of the flags: Abort is rightmost, then
    // Retry, then OK, in steps of 65.
    EXPECT_EQ(form->BtnAbort()->Left(), 359);
    EXPECT_EQ(form->BtnRetry()->Left(), 294);
    EXPECT_EQ(form->BtnOK()->Left(), 229);
    EXPECT_FALSE(form->BtnYes()->Visible());
}

// Enter answers OK where that button is chosen. Esc answers Cancel or Abort, and does nothing with
// OK alone. Yes, No and Cancel together give Enter no answer.
TEST_F(NotifierTest, EscAndEnterByButtonSet) {
    form->SetButtons(TkwmNotifierForm::nbOK);
    EXPECT_EQ(Press('\r'), mrOk);
    EXPECT_EQ(Press(27), mrNone);
    form->SetButtons(TkwmNotifierForm::nbYes | TkwmNotifierForm::nbNo | TkwmNotifierForm::nbCancel);
    EXPECT_EQ(Press(27), mrCancel);
    EXPECT_EQ(Press('\r'), mrNone);
    form->SetButtons(TkwmNotifierForm::nbRetry | TkwmNotifierForm::nbAbort);
    EXPECT_EQ(Press(27), mrAbort);
}

TEST_F(NotifierTest, ShownModallyAButtonClickGivesItsResult) {
    TWatchdog watchdog;
    form->SetKind(3);
    form->SetButtons(TkwmNotifierForm::nbYes | TkwmNotifierForm::nbNo);
    form->Msg()->SetCaption("Save the changes?");
    // ShowModal blocks until a result is set, so the click is queued before the call.
    QTimer::singleShot(20, [this] { form->BtnNo()->Click(); });
    EXPECT_EQ(form->ShowModal(), mrNo);
}

}  // namespace
