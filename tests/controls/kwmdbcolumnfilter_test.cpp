// The column filter drop-down: one choice checked at a time, Enter applies
// like the filter-on button, and cancelling.

#include "controls/kwmdbcolumnfilter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "controls/kwmbuttons.h"
#include "controls/kwmeditssource.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/listboxes.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Tests the filter drop-down's two inputs, the list of comparisons and the value box, and the
// buttons that end it. SetUp fills the list and checks the first entry, since the tests start from
// one checked choice. Closing only hides the form, so its result can be read afterwards.
class ColumnFilterTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TkwmDBColumnFilterForm(nullptr);
        form->SetWantOnClose(caHide);
        for (const char* t : {">=", "<=", "="})
            form->CompTest()->Items()->Add(t);
        form->CompTest()->SetChecked(0, true);
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TkwmDBColumnFilterForm* form = nullptr;
};

TEST_F(ColumnFilterTest, TickingAChoiceUnticksTheOthers) {
    EXPECT_EQ(form->CheckedTest(), 0);
    // The handler is called directly, so the test sets both the current item and its tick, as a
    // user's click would leave them.
    form->CompTest()->SetItemIndex(2);
    form->CompTest()->SetChecked(2, true);
    form->CompTestClickCheck(form->CompTest());
    EXPECT_EQ(form->CheckedTest(), 2);
    EXPECT_FALSE(form->CompTest()->Checked(0));
    // Ticking off the current choice keeps it checked.
    form->CompTest()->SetChecked(2, false);
    form->CompTestClickCheck(form->CompTest());
    EXPECT_TRUE(form->CompTest()->Checked(2));
}

TEST_F(ColumnFilterTest, EnterInTheValueBoxAppliesLikeFilterOn) {
    int applied = 0;
    std::string value;
    form->FilterOn()->OnClick = [&](TObject* sender) {
        ++applied;
        value = form->CompValue()->Text();
        // Enter must look like a click on the button: the handler receives the button as sender,
        // not the value box.
        EXPECT_EQ(sender, form->FilterOn());
    };
    form->Show();
    form->CompValue()->SetFocus();
    form->CompValue()->SetText("12 ");
    // Sent to the underlying widget so that the key takes the normal input path. The box needs the
    // focus first.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(form->CompValue()->Widget(), &press);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(value, "12 ");  // no trimming
    // Without a filter-on handler Enter does nothing of the form's.
    form->FilterOn()->OnClick = nullptr;
    QCoreApplication::sendEvent(form->CompValue()->Widget(), &press);
    EXPECT_EQ(applied, 1);
}

TEST_F(ColumnFilterTest, ForgetItCancels) {
    form->Show();
    form->ForgetIt()->Click();
    EXPECT_EQ(form->ModalResult(), mrCancel);
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->Width(), 108);
    EXPECT_EQ(form->FilterOn()->ImageIndex(), 1);
    EXPECT_EQ(form->FilterOff()->ImageIndex(), 0);
}

}  // namespace
