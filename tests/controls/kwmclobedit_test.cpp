// The long-text editor: character case of typed keys, cancelling, the
// spell-check button, and the grid hook that drives it.

#include "controls/kwmclobedit.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/addictspelllink.h"
#include "controls/kwmbuttons.h"
#include "controls/kwmdbgridcelleditor_pickers.h"
#include "controls/kwmpickers.h"
#include "controls/lucode.h"
#include "platform/spell/addictspell.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/richtext.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Drives the long-text editor form directly, by calling its key handler and clicking its buttons,
// and then through the hook that a grid would use. Closing only hides the form here, so it can
// still be inspected afterwards and TearDown deletes it. Type hands its own copy of the key to the
// handler, which changes it in place, and returns what is left. The hook test uses the plain
// UiTest base because its form belongs to the hook's owner.
class CLOBEditTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TkwmCLOBEditForm(nullptr);
        form->SetWantOnClose(caHide);
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    char Type(char key) {
        form->Editor()->OnKeyPress(form->Editor(), key);
        return key;
    }
    TkwmCLOBEditForm* form = nullptr;
};

TEST_F(CLOBEditTest, TypedCharactersFollowTheCharacterCase) {
    EXPECT_EQ(Type('a'), 'a');
    form->SetCharCase(ecUpperCase);
    EXPECT_EQ(Type('a'), 'A');
    // Case conversion must reach past ASCII: 0xE9 becomes 0xC9, the same step of 0x20 down as from
    // 'a' to 'A'.
    EXPECT_EQ(Type('\xE9'), '\xC9');
    EXPECT_EQ(Type('1'), '1');
    form->SetCharCase(ecLowerCase);
    EXPECT_EQ(Type('Q'), 'q');
    EXPECT_EQ(form->Panel1()->Color(), form->Editor()->Color());
    EXPECT_EQ(form->Panel2()->Color(), form->Editor()->Color());
}

TEST_F(CLOBEditTest, SpellCheckButtonChecksTheEditor) {
    TAddictSpellChecker checker(nullptr);
    TkwmAddictSpell link(&checker);
    form->SetSpellChecker(&link);
    form->Editor()->SetText("A mispeled word");
    form->DoSpellCheck()->Click();
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_NE(dialogs->Messages[0].Text.find("mispeled"), std::string::npos);
    EXPECT_EQ(form->DoSpellCheck()->Hint(), "Spellcheck");
}

TEST_F(UiTest, GridHookShowsTheEditorAndKeepsTheTextOnForgetIt) {
    TWatchdog watchdog;
    TInstalledPickers pickers;
    auto* owner = new TForm(nullptr);
    owner->SetBounds(0, 0, 400, 300);
    owner->Show();
    TAddictSpellChecker checker(nullptr);
    checker.SetLiveSpelling(true);
    TkwmAddictSpell link(&checker);
    {
        // The hook lives in this inner block so that it is gone before the live-control count is
        // checked and before the owner is deleted.
        auto hook = CellPickerFactory()->CreateLongText(owner);
        ASSERT_NE(hook, nullptr);
        int accepted = 0;
        hook->OnAcceptEdits = [&] { ++accepted; };
        hook->SetText("first line\r\nsecond");
        hook->SetCharCase(ecUpperCase);
        // Live spelling is on, so the last argument is false and the spell-check button stays
        // hidden.
        hook->SetSpelling(&link, true, !link.LiveSpelling());
        hook->SetSize(250, 180);
        auto* form = dynamic_cast<TkwmCLOBEditForm*>(owner->Components(0));
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->DoSpellCheck()->Visible());
        EXPECT_TRUE(checker.IsLiveControl(form->Editor()));
        EXPECT_EQ(hook->Width(), 250);
        // The click is queued before the drop-down opens, because the checks after DropDownAt
        // expect the editor to be changed and closed already.
        QTimer::singleShot(20, [&] {
            form->Editor()->SetText("changed");
            form->ForgetIt()->Click();
        });
        hook->DropDownAt(owner, 10, 10);
        EXPECT_EQ(accepted, 0);
        EXPECT_FALSE(form->Visible());
        // Cancelling held back the accept callback but did not restore the old text. Accepting
        // afterwards raises the count from 0 to 1 and the text is still "changed".
        form->AcceptEdits()->Click();
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(hook->Text(), "changed");
    }
    // The editor went with its form and left live spelling.
    EXPECT_EQ(checker.LiveControlCount(), 0);
    delete owner;
}

}  // namespace
