// The lookup edit base: button placement and squareness, the hover rules
// between edit and button, focus, Ctrl keys, Enter, the button's click and
// where a picker drops.

#include "controls/lucode.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include "platform/ui/winapi.h"
#include "tests/platform/ui/uitest.h"

namespace {

class TLookupProbe : public TluBaseClass {
public:
    explicit TLookupProbe(TComponent* owner) : TluBaseClass(owner) {}
    using TluBaseClass::KeyDown;
    using TluBaseClass::KeyPress;
    int lookups = 0;
    void RunLookup() override { ++lookups; }
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

class LookupEditTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Screen->SetWorkAreaOverride(Rect(0, 0, 800, 600));
        form = new TForm(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 800, 600);
        other = new TEdit(form);
        other->SetParent(form);
        other->SetBounds(0, 300, 50, 20);
        edit = new TLookupProbe(form);
        edit->SetParent(form);
        edit->SetBounds(100, 50, 120, 19);
        form->Show();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    // The mouse moves to a point of the edit (client coordinates), and
    // from the control it was over to the given one.
    void MouseTo(TPoint client, TControl* from, TControl* to) {
        const TPoint p = edit->ClientToScreen(client);
        SetCursorPos(p.X, p.Y);
        if (from)
            from->Perform(CM_MOUSELEAVE, 0, 0);
        if (to)
            to->Perform(CM_MOUSEENTER, 0, 0);
    }
    TForm* form = nullptr;
    TEdit* other = nullptr;
    TLookupProbe* edit = nullptr;
};

TEST_F(LookupEditTest, ButtonSitsSquareInsideTheRightEdge) {
    TluButton* b = edit->Button();
    EXPECT_EQ(b->Parent(), edit);
    EXPECT_EQ(b->BoundsRect(), Rect(104, 1, 120, 17));
    EXPECT_FALSE(b->Visible());
    auto le = qobject_cast<QLineEdit*>(edit->Widget());
    ASSERT_NE(le, nullptr);
    EXPECT_EQ(le->textMargins().right(), 18);  // button width plus twice its frame
    edit->SetHeight(12);
    EXPECT_EQ(edit->Height(), 17);
    EXPECT_EQ(b->Width(), b->Height());
    edit->SetHeight(30);
    EXPECT_EQ(b->BoundsRect(), Rect(93, 1, 120, 28));
    EXPECT_EQ(edit->Hint(), "Click the button or double click the field for lookup");
    EXPECT_EQ(b->ColorBegin(), static_cast<TColor>(0xC0C0C0));
    EXPECT_EQ(b->HotColorBegin(), static_cast<TColor>(0x0000FF));
    edit->SetButtonGradientTo(clLime);
    EXPECT_EQ(b->ColorEnd(), clLime);
    EXPECT_EQ(b->HotColorEnd(), clLime);
}

TEST_F(LookupEditTest, HoverMovesBetweenEditAndButton) {
    TluButton* b = edit->Button();
    MouseTo({10, 9}, nullptr, edit);
    EXPECT_TRUE(edit->Hot());
    EXPECT_TRUE(b->Visible());
    // Onto the button: the edit's leave is ignored.
    MouseTo({110, 9}, edit, b);
    EXPECT_TRUE(edit->Hot());
    EXPECT_TRUE(b->Visible());
    EXPECT_TRUE(b->MouseOver());
    // Back into the edit: the button stays.
    MouseTo({90, 9}, b, edit);
    EXPECT_TRUE(b->Visible());
    EXPECT_TRUE(edit->Hot());
    EXPECT_FALSE(b->MouseOver());
    // Out to the right of the button: it hides and the edit is not hot.
    MouseTo({110, 9}, edit, b);
    MouseTo({125, 9}, b, nullptr);
    EXPECT_FALSE(b->Visible());
    EXPECT_FALSE(edit->Hot());
    // Leaving the edit itself elsewhere hides it too.
    MouseTo({10, 9}, nullptr, edit);
    MouseTo({10, 40}, edit, nullptr);
    EXPECT_FALSE(b->Visible());
    EXPECT_FALSE(edit->Hot());
}

TEST_F(LookupEditTest, FocusShowsTheButtonOnlyWhenLookupIsAllowed) {
    edit->SetColor(clWhite);
    edit->SetFocus();
    EXPECT_TRUE(edit->Button()->Visible());
    EXPECT_EQ(edit->Color(), static_cast<TColor>(0x97FFFF));
    other->SetFocus();
    EXPECT_FALSE(edit->Button()->Visible());
    EXPECT_EQ(edit->Color(), clWhite);

    edit->SetLookupAllowed(false);
    edit->SetFocus();
    EXPECT_FALSE(edit->Button()->Visible());
    MouseTo({10, 9}, nullptr, edit);
    EXPECT_TRUE(edit->Button()->Visible());
}

TEST_F(LookupEditTest, CtrlDClearsAndEnterIsSwallowed) {
    int clears = 0;
    edit->OnClear = [&](TObject*) { ++clears; };
    edit->SetText("abc");
    edit->SetLookupKey(Variant(int32_t{7}));
    edit->SetLookupData(Variant("seven"));
    uint16_t key = 'D';
    edit->KeyDown(key, {ssCtrl});
    EXPECT_EQ(key, 0);
    EXPECT_EQ(edit->Text(), "");
    EXPECT_TRUE(edit->LookupKey().IsNull());
    EXPECT_TRUE(edit->LookupData().IsNull());
    EXPECT_EQ(clears, 1);
    char enter = '\r';
    edit->KeyPress(enter);
    EXPECT_EQ(enter, 0);
    char letter = 'x';
    edit->KeyPress(letter);
    EXPECT_EQ(letter, 'x');
}

TEST_F(LookupEditTest, ButtonClickRunsTheLookupAndSwapsColoursWhilePressed) {
    TluButton* b = edit->Button();
    b->Show();
    const TColor begin = b->ColorBegin(), end = b->ColorEnd();
    SendMouse(b->Widget(), QEvent::MouseButtonPress, {5, 5});
    EXPECT_FALSE(b->Up());
    EXPECT_EQ(b->ColorBegin(), end);
    SendMouse(b->Widget(), QEvent::MouseButtonRelease, {5, 5});
    EXPECT_TRUE(b->Up());
    EXPECT_EQ(b->ColorBegin(), begin);
    EXPECT_EQ(edit->lookups, 1);
    // Released outside: no lookup, the button comes up again.
    SendMouse(b->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(b->Widget(), QEvent::MouseButtonRelease, {50, 5});
    EXPECT_TRUE(b->Up());
    EXPECT_EQ(b->ColorBegin(), begin);
    EXPECT_EQ(edit->lookups, 1);
    // The base's double click opens nothing.
    edit->DblClick();
    EXPECT_EQ(edit->lookups, 1);
}

TEST_F(LookupEditTest, ButtonPaintsItsGradientInTheEditsFrameColour) {
    TluButton* b = edit->Button();
    edit->SetButtonColor(clLime);
    edit->SetButtonGradientTo(clLime);
    edit->SetColor(clWhite);
    b->Show();
    auto pixel = [&](int x, int y) {
        edit->Widget()->grab();  // the edit paints first and passes its frame colour on
        b->Invalidate();
        const QColor c(b->Widget()->grab().toImage().pixel(x, y));
        return RGB(c.red(), c.green(), c.blue());
    };
    EXPECT_EQ(pixel(8, 8), clLime);
    EXPECT_EQ(pixel(8, 0), clSilver);  // the edit's idle frame colour
    EXPECT_EQ(pixel(0, 8), clWhite);   // the line in the edit's colour
    MouseTo({10, 9}, nullptr, edit);
    EXPECT_EQ(pixel(8, 0), clBlack);  // hot
    std::vector<TRect> captions;
    b->OnDrawCaption = [&](TCanvas*, TRect area) { captions.push_back(area); };
    pixel(8, 8);
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.back(), Rect(0, 0, 16, 16));
}

TEST_F(LookupEditTest, PickerDropsBelowOrAlignedAndAbove) {
    TForm picker(nullptr);
    picker.SetBounds(0, 0, 300, 200);
    TCustomForm* owning = nullptr;
    EXPECT_EQ(edit->PlaceDropDown(&picker, &owning), Point(100, 69));
    EXPECT_EQ(owning, form);
    // At the right screen edge the right edges line up.
    edit->SetLeft(700);
    EXPECT_EQ(edit->PlaceDropDown(&picker), Point(700 - 180, 69));
    // Near the bottom the picker moves up by its own height.
    edit->SetBounds(100, 500, 120, 19);
    EXPECT_EQ(edit->PlaceDropDown(&picker), Point(100, 519 - 200));
    // A picker taller than the room above starts at 1.
    picker.SetHeight(560);
    EXPECT_EQ(edit->PlaceDropDown(&picker).Y, 1);
}

}  // namespace
