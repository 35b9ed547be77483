// The message bridge: Qt events reach controls as messages through their
// window procedure, in the order and with the handling the controls expect.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "platform/rtl/properties.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uiinput.h"
#include "tests/platform/ui/uitest.h"

namespace {

// A painted control that records the messages its default handling gets.
class TProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Holds the messages that got past the event handlers, which is how the tests tell a consumed
    // key from one that went on.
    std::vector<uint32_t> defaults;
    std::vector<uint32_t> enters;
    void DefaultHandler(TMessage& m) override {
        // Recorded before the inherited handler runs, so the entry is there whatever that handler
        // does with the message.
        defaults.push_back(m.Msg);
        TCustomControl::DefaultHandler(m);
    }

protected:
    // The inherited handling is not called, so these overrides record the notification and nothing
    // more.
    void CMMouseEnter(TMessage& m) override { enters.push_back(CM_MOUSEENTER); }
    void CMMouseLeave(TMessage& m) override { enters.push_back(CM_MOUSELEAVE); }
};

// A control without a window of its own: it has no widget to send events to, so the tests aim at
// the form and expect the form to pass them on.
class TGraphicProbe : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::vector<uint32_t> seen;

protected:
    void CMMouseEnter(TMessage& m) override { seen.push_back(CM_MOUSEENTER); }
    void CMMouseLeave(TMessage& m) override { seen.push_back(CM_MOUSELEAVE); }
    void Paint() override {
        // Painting uses the control's own coordinates, starting at 0,0; the parent's canvas shows
        // it at the control's position.
        Canvas()->Brush()->SetColor(clRed);
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
};

// Sends one mouse event straight to a widget, with p in that widget's coordinates. The global
// position is worked out from it, so both agree.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    // Qt reports the buttons held after the event: a press includes its button, a release no
    // longer does. Moves are sent with no button held.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(b) : Qt::MouseButtons();
    QMouseEvent e(type, QPointF(p), QPointF(p), QPointF(w->mapToGlobal(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : b, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack and the tests can
    // check results on the next line.
    QCoreApplication::sendEvent(w, &e);
}

// Shows a borderless form of 200 by 150 with one probe covering 10,10 to 90,50. Tests that need a
// point on the bare form pick one outside that area.
class BridgeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(Application);
        form->SetBorderStyle(bsNone);
        form->SetBounds(50, 50, 200, 150);
        probe = new TProbe(form);
        // The constructor argument sets the owner; the parent, which decides where the control
        // appears, has to be set separately.
        probe->SetParent(form);
        probe->SetBounds(10, 10, 80, 40);
        form->Show();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TForm* form = nullptr;
    TProbe* probe = nullptr;
};

// Handlers get the key by reference, and setting it to 0 consumes it. Both keys reach OnKeyDown,
// but F2 goes no further.
TEST_F(BridgeTest, KeyConsumedInKeyDownNeverReachesTheDefaultHandler) {
    std::vector<uint16_t> keys;
    probe->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
        keys.push_back(key);
        if (key == VK_F2)
            key = 0;
    };
    SendKey(probe->Widget(), Qt::Key_F2);
    SendKey(probe->Widget(), Qt::Key_F3);
    EXPECT_EQ(keys, (std::vector<uint16_t>{VK_F2, VK_F3}));
    // Other messages land in defaults as well, so the test counts one kind instead of comparing
    // the whole list.
    const auto downs = std::count(probe->defaults.begin(), probe->defaults.end(), WM_KEYDOWN);
    EXPECT_EQ(downs, 1);  // only F3
    // A character consumed in KeyPress never reaches it either.
    probe->OnKeyPress = [](TObject*, char& key) {
        if (key == 'a')
            key = 0;
    };
    SendKey(probe->Widget(), Qt::Key_A, "a");
    SendKey(probe->Widget(), Qt::Key_B, "b");
    // The count covers the whole test: "b" is the one character that got through, and F2 and F3
    // produced none.
    EXPECT_EQ(std::count(probe->defaults.begin(), probe->defaults.end(), WM_CHAR), 1);
}

// The same key is sent with and then without modifiers, so a state left over from the first event
// would show up as a second true.
TEST_F(BridgeTest, KeyDownSeesTheModifiersOfItsOwnKeyEvent) {
    std::vector<bool> ctrlSeen;
    probe->OnKeyDown = [&](TObject*, uint16_t&, TShiftState shift) {
        ctrlSeen.push_back(shift.Contains(ssCtrl) && shift.Contains(ssShift));
    };
    QKeyEvent withModifiers(QEvent::KeyPress, Qt::Key_Delete,
                            Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(probe->Widget(), &withModifiers);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(probe->Widget(), &plain);
    EXPECT_EQ(ctrlSeen, (std::vector<bool>{true, false}));
}

// With key preview on, F5 goes to the form and then the control. The form sets Escape to 0, so the
// control's handler isn't called for it, and the order ends with "form".
TEST_F(BridgeTest, KeyPreviewLetsTheFormSeeKeysFirst) {
    form->SetKeyPreview(true);
    std::vector<std::string> order;
    form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
        order.push_back("form");
        if (key == VK_ESCAPE)
            key = 0;
    };
    probe->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { order.push_back("control"); };
    SendKey(probe->Widget(), Qt::Key_F5);
    SendKey(probe->Widget(), Qt::Key_Escape, QString(QChar(27)));
    EXPECT_EQ(order, (std::vector<std::string>{"form", "control", "form"}));
}

TEST_F(BridgeTest, ReplacedWindowProcSeesEveryMessageAndRestoringReturnsToNormal) {
    int clicks = 0;
    probe->OnClick = [&](TObject*) { ++clicks; };
    std::vector<uint32_t> seen;
    // A copy of the current procedure is kept because the replacement has to call it for normal
    // handling to go on, and it is what gets put back later.
    auto saved = probe->WindowProc;
    probe->WindowProc = [&](TMessage& m) {
        seen.push_back(m.Msg);
        saved(m);
    };
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {5, 5});
    // Perform goes through WindowProc as well, so the replacement sees messages that didn't start
    // as Qt events.
    probe->Perform(WM_USER + 7, 1, 2);
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_LBUTTONDOWN), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_LBUTTONUP), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_USER + 7), seen.end());
    EXPECT_EQ(clicks, 1);  // the saved procedure still ran
    // A procedure may also swallow messages.
    probe->WindowProc = [&](TMessage& m) { seen.push_back(m.Msg); };
    // Without the call to saved, the press and release are recorded but no click comes of them.
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(clicks, 1);
    probe->WindowProc = saved;
    // Once the copy is back, the list stops growing while clicks work again.
    const size_t before = seen.size();
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(seen.size(), before);
    EXPECT_EQ(clicks, 2);
}

// The second release is at x 500, far outside the 80-pixel-wide probe. Mouse-up still arrives, in
// the probe's coordinates, but there is no click.
TEST_F(BridgeTest, ClickNeedsTheReleaseInsideAndComesBeforeMouseUp) {
    std::vector<std::string> order;
    probe->OnClick = [&](TObject*) { order.push_back("click"); };
    probe->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
        order.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    };
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {6, 7});
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {500, 7});
    EXPECT_EQ(order, (std::vector<std::string>{"click", "up 6,7", "up 500,7"}));
}

TEST_F(BridgeTest, EnteringAndLeavingControlsSendsMouseEnterAndLeave) {
    auto g = new TGraphicProbe(form);
    g->SetParent(form);
    g->SetBounds(100, 10, 30, 30);
    // Starts the pointer on the bare form, so that the next move is a real entry into the probe.
    SendMouse(form->Widget(), QEvent::MouseMove, {150, 100});  // the form itself
    SendMouse(probe->Widget(), QEvent::MouseMove, {5, 5});
    SendMouse(form->Widget(), QEvent::MouseMove, {150, 100});
    EXPECT_EQ(probe->enters, (std::vector<uint32_t>{CM_MOUSEENTER, CM_MOUSELEAVE}));
    // A control without a window gets them from its parent's mouse moves.
    SendMouse(form->Widget(), QEvent::MouseMove, {110, 20});
    // A second move inside the same control must not send another enter.
    SendMouse(form->Widget(), QEvent::MouseMove, {115, 25});
    SendMouse(form->Widget(), QEvent::MouseMove, {180, 120});
    EXPECT_EQ(g->seen, (std::vector<uint32_t>{CM_MOUSEENTER, CM_MOUSELEAVE}));
}

// The press at 105,12 on the form becomes 5,2 once the child's position 100,10 is taken off.
TEST_F(BridgeTest, GraphicControlsGetMouseMessagesAndPaintOnTheParent) {
    auto g = new TGraphicProbe(form);
    g->SetParent(form);
    g->SetBounds(100, 10, 30, 30);
    std::vector<std::pair<int, int>> downs;
    g->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
        downs.push_back({x, y});
    };
    SendMouse(form->Widget(), QEvent::MouseButtonPress, {105, 12});
    SendMouse(form->Widget(), QEvent::MouseButtonRelease, {105, 12});
    // Stops the test here if nothing arrived, since the next check reads the first element.
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0], std::make_pair(5, 2));  // in the child's coordinates
    form->Repaint();
    EXPECT_EQ(form->Canvas()->Pixels(100, 10), clRed);
    // The child is 30 pixels each way from 100,10, so 129,39 is its last pixel and 130,40 the
    // first one outside, which must still show the form.
    EXPECT_EQ(form->Canvas()->Pixels(129, 39), clRed);
    // clBtnFace is a system colour, so it is resolved to RGB before it is compared with a painted
    // pixel.
    EXPECT_EQ(form->Canvas()->Pixels(130, 40), ColorToRGB(clBtnFace));
}

// The exception must not escape through Qt's event delivery. It is reported with the control as
// sender, and the next click has to work normally.
TEST_F(BridgeTest, ExceptionInOnClickReachesHandleExceptionAndTheLoopGoesOn) {
    std::vector<std::string> reported;
    Application->OnException = [&](TObject* sender, Exception& e) {
        reported.push_back(e.Message());
        EXPECT_EQ(sender, probe);
    };
    int clicks = 0;
    probe->OnClick = [&](TObject*) {
        // The counter goes up before the throw, so the failed click counts too and the second one,
        // which doesn't throw, makes 2.
        if (++clicks == 1)
            throw EConvertError("'x' is not a valid integer value");
    };
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(reported, (std::vector<std::string>{"'x' is not a valid integer value"}));
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(reported.size(), 1u);
}

// With no OnException set, the message goes to the dialog service, with a full stop added when
// shown. Abort ends the handler without a message, so the count stays at 1.
TEST_F(BridgeTest, UnhandledExceptionIsShownAsAMessageBoxAndAbortIsSilent) {
    probe->OnClick = [](TObject*) { throw Exception("Table is busy"); };
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {5, 5});
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, "Table is busy.");
    EXPECT_EQ(dialogs->Messages[0].Type, mtError);
    probe->OnClick = [](TObject*) { Abort(); };
    SendMouse(probe->Widget(), QEvent::MouseButtonPress, {5, 5});
    SendMouse(probe->Widget(), QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(dialogs->Messages.size(), 1u);
}

TEST_F(BridgeTest, PostedMessagesArriveLaterAndNeverAtAFreedControl) {
    std::vector<uint32_t> seen;
    auto saved = probe->WindowProc;
    probe->WindowProc = [&](TMessage& m) {
        // Keeps the user range alone, leaving out ordinary window messages and the controls' own
        // ones from CM_BASE up.
        if (m.Msg >= WM_USER && m.Msg < CM_BASE)
            seen.push_back(m.Msg);
        saved(m);
    };
    // A posted message waits in the queue until ProcessMessages runs, so nothing has been seen
    // yet.
    PostMessage(probe, WM_USER + 1, 0, 0);
    EXPECT_TRUE(seen.empty());
    Application->ProcessMessages();
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1}));
    auto other = new TProbe(form);
    other->SetParent(form);
    // The message is still waiting when its target is deleted, so it has to be dropped, not
    // delivered.
    PostMessage(other, WM_USER + 2, 0, 0);
    delete other;
    Application->ProcessMessages();  // must not touch the freed control
    // SendMessage runs the procedure at once, without ProcessMessages, and returns the message's
    // result, which stays 0 here.
    EXPECT_EQ(SendMessage(probe, WM_USER + 3, 0, 0), 0);
    EXPECT_EQ(seen.back(), WM_USER + 3);
}

TEST(AlignTest, TopPanelAndClientChildFillTheParent) {
    // There is no fixture here, so the test makes sure of the application itself before it creates
    // any control.
    EnsureTestApplication();
    TCustomControl parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    auto top = new TCustomControl(&parent);
    top->SetParent(&parent);
    top->SetHeight(19);
    // Top alignment keeps the height of 19 and takes position and width from the parent; the
    // client child gets what remains.
    top->SetAlign(alTop);
    auto client = new TCustomControl(&parent);
    client->SetParent(&parent);
    client->SetAlign(alClient);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 19));
    EXPECT_EQ(client->BoundsRect(), Rect(0, 19, 200, 100));
    // Resizing the parent is enough to lay the children out again.
    parent.SetBounds(0, 0, 300, 150);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 19));
    EXPECT_EQ(client->BoundsRect(), Rect(0, 19, 300, 150));
    // Bottom and left take their edges before the client area; a border
    // width lies outside the client area, which shrinks by it on each side.
    auto bottom = new TCustomControl(&parent);
    bottom->SetParent(&parent);
    bottom->SetHeight(30);
    bottom->SetAlign(alBottom);
    auto left = new TCustomControl(&parent);
    left->SetParent(&parent);
    left->SetWidth(40);
    left->SetAlign(alLeft);
    parent.SetBorderWidth(2);
    // A border of 2 on both sides takes 4 off each dimension: 300 by 150 becomes 296 by 146.
    EXPECT_EQ(parent.ClientRect(), Rect(0, 0, 296, 146));
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 296, 19));
    // The bottom panel's top is 146 - 30 = 116. The left panel then fits between 19 and 116, and
    // the client child, although added before both, takes what is left.
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 116, 296, 146));
    EXPECT_EQ(left->BoundsRect(), Rect(0, 19, 40, 116));
    EXPECT_EQ(client->BoundsRect(), Rect(40, 19, 296, 116));
    // A hidden aligned control gives its room back.
    top->Hide();
    EXPECT_EQ(client->BoundsRect(), Rect(40, 0, 296, 116));
}

TEST(AlignTest, ControlsOfOneEdgeFollowTheirPositions) {
    EnsureTestApplication();
    TCustomControl parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    // The position is set before the alignment because it decides the order among controls on the
    // same edge. Bounds takes a width and height, whereas Rect takes the right and bottom edges.
    auto add = [&](TAlign align, TRect bounds) {
        auto c = new TCustomControl(&parent);
        c->SetParent(&parent);
        c->SetBoundsRect(bounds);
        c->SetAlign(align);
        return c;
    };
    // A bar put below a grid and then aligned stays below it, on the top
    // edge as on the bottom one.
    auto grid = add(alTop, Bounds(0, 0, 200, 30));
    // The bar asks for 40, below the grid, and is pulled up against the grid's lower edge at 30.
    auto bar = add(alTop, Bounds(0, 40, 200, 3));
    EXPECT_EQ(bar->BoundsRect(), Rect(0, 30, 200, 33));
    auto panel = add(alBottom, Bounds(0, 70, 200, 30));
    // At 60 the bar lies above the panel's 70, so the panel keeps the bottom edge and the bar sits
    // on top of it, from 67 to 70.
    auto lowBar = add(alBottom, Bounds(0, 60, 200, 3));
    EXPECT_EQ(panel->BoundsRect(), Rect(0, 70, 200, 100));
    EXPECT_EQ(lowBar->BoundsRect(), Rect(0, 67, 200, 70));
    // Resizing the grid keeps the order; at the same position the control
    // that asked goes first.
    grid->SetHeight(50);
    EXPECT_EQ(bar->Top(), 50);
    // The new control and the grid both have top 0. The new one asked last and goes first, so the
    // grid moves down by its height of 10.
    auto first = add(alTop, Bounds(0, 0, 200, 10));
    EXPECT_EQ(first->Top(), 0);
    EXPECT_EQ(grid->Top(), 10);
}

TEST(AlignTest, AnchorsKeepDistancesToTheParentsEdges) {
    EnsureTestApplication();
    TCustomControl parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    auto right = new TCustomControl(&parent);
    right->SetParent(&parent);
    right->SetBounds(150, 10, 40, 20);
    // The distances are taken from the current layout: the control ends at 190 in a parent 200
    // wide, leaving a gap of 10 on the right. With the parent at 260 its right edge is 250 and, as
    // the left isn't anchored, it moves without changing width.
    right->SetAnchors({akTop, akRight});
    auto stretch = new TCustomControl(&parent);
    stretch->SetParent(&parent);
    stretch->SetBounds(10, 40, 180, 50);
    // Anchoring opposite edges stretches the control: the gaps of 10 on the right and at the
    // bottom stay, so it grows to 250 and 120.
    stretch->SetAnchors({akLeft, akTop, akRight, akBottom});
    parent.SetBounds(0, 0, 260, 130);
    EXPECT_EQ(right->BoundsRect(), Rect(210, 10, 250, 30));
    EXPECT_EQ(stretch->BoundsRect(), Rect(10, 40, 250, 120));
}

TEST(ControlTest, ParentFontAndColourFollowTheParentUntilSetOwnValues) {
    EnsureTestApplication();
    TCustomControl parent(nullptr);
    auto child = new TCustomControl(&parent);
    child->SetParent(&parent);
    // Colour has to be told to follow the parent here, while the font follows without being asked.
    child->SetParentColor(true);
    parent.Font()->SetName("Arial");
    parent.SetColor(clYellow);
    EXPECT_EQ(child->Font()->Name(), "Arial");
    EXPECT_EQ(child->Color(), clYellow);
    // Changing one attribute makes the whole font the child's own. It keeps the name Arial it had
    // taken over, and the parent's later change to Tahoma no longer reaches it.
    child->Font()->SetHeight(-20);
    EXPECT_FALSE(child->ParentFont());
    parent.Font()->SetName("Tahoma");
    EXPECT_EQ(child->Font()->Name(), "Arial");
    // Published properties read and write by name.
    EXPECT_TRUE(SetPropValue(*child, "Color", "clBtnFace"));
    EXPECT_EQ(child->Color(), clBtnFace);
    EXPECT_EQ(GetPropValue(*child, "Color"), std::optional<std::string>("clBtnFace"));
}

}  // namespace
