// Flat edit and memo: hot border, editing colour, Ctrl keys, right button,
// trimming and cleaned pasting.

#include "controls/kwmeditssource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include "platform/rtl/properties.h"
#include "platform/ui/menus.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uievents.h"
#include "tests/platform/ui/uitest.h"

namespace {

template <class Base>
class TProbe : public Base {
public:
    explicit TProbe(TComponent* owner) : Base(owner) {}
    using Base::KeyDown;
    // The colour of the frame's top-left pixel as last painted.
    TColor FramePixel() {
        const QImage shot = this->Widget()->grab().toImage();
        const QColor c(shot.pixel(0, 5));
        return RGB(c.red(), c.green(), c.blue());
    }
};
using TEditProbe = TProbe<TkwmEdit>;
using TMemoProbe = TProbe<TkwmMemo>;

void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? button : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

class KwmEditsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 300, 200);
        other = new TEdit(form);
        other->SetParent(form);
        other->SetBounds(0, 150, 50, 20);
        edit = new TEditProbe(form);
        edit->SetParent(form);
        edit->SetBounds(10, 10, 120, 19);
        memo = new TMemoProbe(form);
        memo->SetParent(form);
        memo->SetBounds(10, 40, 120, 60);
        form->Show();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TForm* form = nullptr;
    TEdit* other = nullptr;
    TEditProbe* edit = nullptr;
    TMemoProbe* memo = nullptr;
};

TEST_F(KwmEditsTest, ConstructionIsFlatAndNineteenHigh) {
    EXPECT_FALSE(edit->Ctl3D());
    EXPECT_FALSE(edit->ParentCtl3D());
    EXPECT_FALSE(edit->AutoSize());
    EXPECT_EQ(edit->Height(), 19);
    EXPECT_EQ(edit->BorderColor(), clSilver);
    EXPECT_EQ(edit->BorderColorHot(), clBlack);
    EXPECT_EQ(edit->ColorEditing(), static_cast<TColor>(0x97FFFF));
    EXPECT_FALSE(memo->Ctl3D());
    EXPECT_EQ(GetPropValue(*memo, "ColorEditing"), GetPropValue(*edit, "ColorEditing"));
}

TEST_F(KwmEditsTest, CleanedPasteKeepsPrintableAndSelectedCodePageCharacters) {
    const struct {
        const char* clipboard;
        const char* pasted;
    } cases[] = {
        {"a\tb\r\nc", "abc"},
        {"caf\xE9!", "caf!"},
        {"\x80"
         "5",
         "\x80"
         "5"},
        {"\x99\xA3\xA5\xA9\xAB\xAE\xBB\xA7~", "\x99\xA3\xA5\xA9\xAB\xAE\xBB~"},
    };
    for (const auto& c : cases) {
        edit->Clear();
        Clipboard()->SetAsText(c.clipboard);
        edit->PasteFromClipboard();
        EXPECT_EQ(edit->Text(), c.pasted) << c.clipboard;
        // The clipboard keeps what was copied.
        EXPECT_EQ(Clipboard()->AsText(), c.clipboard);
    }
}

TEST_F(KwmEditsTest, CtrlVPastesTheCleanedTextAndLeavesTheClipboardAlone) {
    edit->Clear();
    edit->SetFocus();
    Application->ProcessMessages();
    Clipboard()->SetAsText("a\tb\r\nc");
    PressKey(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->Text(), "abc");
    EXPECT_EQ(Clipboard()->AsText(), "a\tb\r\nc");
}

TEST_F(KwmEditsTest, FocusShowsTheEditingColourUnlessReadOnly) {
    edit->SetColor(clWhite);
    edit->SetFocus();
    EXPECT_EQ(edit->Color(), static_cast<TColor>(0x97FFFF));
    other->SetFocus();
    EXPECT_EQ(edit->Color(), clWhite);

    edit->SetReadOnly(true);
    edit->SetFocus();
    EXPECT_EQ(edit->Color(), clWhite);
    other->SetFocus();

    memo->SetColor(clLime);
    memo->SetFocus();
    EXPECT_EQ(memo->Color(), static_cast<TColor>(0x97FFFF));
    other->SetFocus();
    EXPECT_EQ(memo->Color(), clLime);
}

TEST_F(KwmEditsTest, HoverMakesTheFrameHotAndClNoneHidesTheIdleFrame) {
    edit->SetColor(clWhite);
    EXPECT_EQ(edit->FramePixel(), clSilver);
    edit->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(edit->Hot());
    EXPECT_EQ(edit->FramePixel(), clBlack);
    edit->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(edit->Hot());
    edit->SetBorderColor(clNone);
    EXPECT_EQ(edit->FramePixel(), clWhite);
    edit->SetBorderColorHot(clRed);
    edit->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(edit->FramePixel(), clRed);

    // A disabled edit does not become hot.
    memo->SetEnabled(false);
    memo->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_FALSE(memo->Hot());
}

TEST_F(KwmEditsTest, ThreeDEditDrawsNoFrameAndNeverGetsHot) {
    edit->SetColor(clWhite);
    edit->SetCtl3D(true);
    edit->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_FALSE(edit->Hot());
    EXPECT_NE(edit->FramePixel(), clSilver);
    EXPECT_NE(edit->FramePixel(), clBlack);
}

TEST_F(KwmEditsTest, TrimOnExitTrimsWhenTheMouseLeaves) {
    edit->SetText("name   ");
    edit->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(edit->Text(), "name   ");
    edit->SetTrimOnExit(true);
    edit->Perform(CM_MOUSEENTER, 0, 0);
    edit->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(edit->Text(), "name");
    EXPECT_EQ(edit->SelStart(), 4);
    edit->SetText("   ");
    edit->SetFocus();
    other->SetFocus();
    EXPECT_EQ(edit->Text(), "");
}

TEST_F(KwmEditsTest, CtrlKeysSelectAllAndClear) {
    for (TShiftState shift : {TShiftState{ssCtrl}, TShiftState{ssCtrl, ssShift}}) {
        edit->SetText("abc");
        uint16_t key = 'A';
        edit->KeyDown(key, shift);
        EXPECT_EQ(key, 0);
        EXPECT_EQ(edit->SelLength(), 3);
        key = 'D';
        edit->KeyDown(key, shift);
        EXPECT_EQ(key, 0);
        EXPECT_EQ(edit->Text(), "");
    }
    uint16_t plain = 'D';
    edit->KeyDown(plain, {});
    EXPECT_EQ(plain, 'D');
    memo->SetText("one\r\ntwo");
    uint16_t key = 'D';
    memo->KeyDown(key, {ssCtrl});
    EXPECT_EQ(memo->Text(), "");
}

TEST_F(KwmEditsTest, RightButtonRunsTheEventAndPopsUpTheMenu) {
    auto menu = new TPopupMenu(form);
    auto item = new TMenuItem(menu);
    item->SetCaption("Copy");
    menu->Items()->Add(item);
    int popups = 0, rightClicks = 0, mouseDowns = 0;
    menu->OnPopup = [&](TObject*) { ++popups; };
    edit->SetPopupMenu(menu);
    edit->OnRightClick = [&](TObject* s) {
        EXPECT_EQ(s, edit);
        ++rightClicks;
    };
    edit->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
        ++mouseDowns;
    };
    SendMouse(edit->Widget(), QEvent::MouseButtonPress, Qt::RightButton, {5, 5});
    EXPECT_EQ(rightClicks, 1);
    EXPECT_EQ(popups, 0);
    SendMouse(edit->Widget(), QEvent::MouseButtonRelease, Qt::RightButton, {5, 5});
    EXPECT_EQ(popups, 1);  // once: the base does not pop it up a second time
    EXPECT_EQ(mouseDowns, 0);
    EXPECT_EQ(menu->PopupComponent(), edit);
    menu->CloseMenu();

    memo->SetPopupMenu(menu);
    SendMouse(memo->Widget(), QEvent::MouseButtonRelease, Qt::RightButton, {5, 5});
    EXPECT_EQ(popups, 2);
    menu->CloseMenu();
}

}  // namespace
