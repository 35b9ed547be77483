// Window creation hooks, capture, wheel, transparency and internal drag and
// drop of controls.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uitest.h"

namespace {

// A child window that leaves its background to its parent and records two things for the tests:
// how often its window was created and whom it lost the mouse capture to.
class TTransparentBox : public TCustomControl {
public:
    explicit TTransparentBox(TComponent* owner) : TCustomControl(owner) {
        // csOpaque would declare that the control fills its whole area itself, which contradicts a
        // see-through window.
        SetControlStyle(ControlStyle() - TControlStyle{csOpaque});
    }
    int creates = 0;
    // One entry for each capture change message: the address of the control that took over, or 0
    // when nobody did.
    std::vector<intptr_t> captureChanges;

protected:
    void CreateParams(TCreateParams& params) override {
        TCustomControl::CreateParams(params);
        // Added after the inherited call has filled in params, and with OR, so the other extended
        // styles are kept.
        params.ExStyle |= WS_EX_TRANSPARENT;
    }
    void CreateWnd() override {
        TCustomControl::CreateWnd();
        // Counted after the inherited call, so a creation that throws is not included.
        ++creates;
    }
    void WMCaptureChanged(TMessage& m) override { captureChanges.push_back(m.LParam); }
};

// Sends one mouse event to w at a point in its own coordinates. buttons are those held after the
// event; a move has no button that caused it, hence NoButton. sendEvent delivers before it
// returns, so a test can check the outcome on the next line.
void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), QPointF(p), QPointF(w->mapToGlobal(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

class ControlsTest : public UiTest {
protected:
    // The base set-up runs before the form is made, and TearDown goes the opposite way, so the
    // form lives entirely within the base fixture's set-up.
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 300, 200);
        // The red is what the transparency test expects to see through its box.
        form->SetColor(clRed);
    }
    void TearDown() override {
        // The form owns the controls that tests create with it as owner, so this one delete frees
        // them too; a test must not keep them beyond its end.
        delete form;
        UiTest::TearDown();
    }
    TForm* form = nullptr;
};

TEST_F(ControlsTest, RecreateWndRunsTheCreationHooksAgain) {
    auto box = new TTransparentBox(form);
    box->SetParent(form);
    box->SetBounds(10, 10, 40, 40);
    form->Show();
    EXPECT_EQ(box->creates, 1);
    // Kept for the comparison of addresses only; after RecreateWnd it must not be dereferenced.
    QWidget* first = box->Widget();
    box->RecreateWnd();
    EXPECT_EQ(box->creates, 2);
    EXPECT_NE(box->Widget(), first);
    // Visibility and bounds have to be carried over to the new widget, as the test does not show
    // or place the box again.
    EXPECT_TRUE(box->Widget()->isVisible());
    EXPECT_EQ(box->Widget()->geometry(), QRect(10, 10, 40, 40));
}

TEST_F(ControlsTest, TransparentWindowShowsItsParentsPaintingUnderneath) {
    auto box = new TTransparentBox(form);
    box->SetParent(form);
    box->SetBounds(10, 10, 40, 40);
    // The box has a colour of its own, so reading red proves that the parent's painting was used
    // and not the box's brush.
    box->SetColor(clBlue);
    form->Show();
    box->Repaint();
    EXPECT_EQ(box->Canvas()->Pixels(5, 5), clRed);
    // The counterpart: same colour and size but without the transparent style, so its own blue
    // covers the form.
    auto opaque = new TCustomControl(form);
    opaque->SetParent(form);
    opaque->SetBounds(100, 10, 40, 40);
    opaque->SetColor(clBlue);
    opaque->Repaint();
    EXPECT_EQ(opaque->Canvas()->Pixels(5, 5), clBlue);
}

TEST_F(ControlsTest, CaptureChangesTellTheLoserWhoTookIt) {
    auto a = new TTransparentBox(form);
    a->SetParent(form);
    auto b = new TTransparentBox(form);
    b->SetParent(form);
    a->SetMouseCapture(true);
    EXPECT_TRUE(a->MouseCapture());
    // Taking the capture while a holds it sends a the change message with b's address. The release
    // that follows gives b a 0 and does not reach a again.
    b->SetMouseCapture(true);
    b->SetMouseCapture(false);
    EXPECT_EQ(a->captureChanges, (std::vector<intptr_t>{reinterpret_cast<intptr_t>(b)}));
    EXPECT_EQ(b->captureChanges, (std::vector<intptr_t>{0}));
    EXPECT_EQ(Mouse->Capture(), nullptr);
}

TEST_F(ControlsTest, WheelGoesToTheParentWhenTheControlLeavesItUnhandled) {
    auto child = new TCustomControl(form);
    child->SetParent(form);
    child->SetBounds(10, 10, 50, 50);
    form->Show();
    std::vector<std::string> seen;
    child->OnMouseWheel = [&](TObject*, TShiftState, int32_t delta, TPoint, bool& handled) {
        seen.push_back("child " + std::to_string(delta));
        // The child handles turning up and leaves turning down open, so one run covers both paths.
        handled = delta > 0;
    };
    form->OnMouseWheel = [&](TObject*, TShiftState, int32_t delta, TPoint, bool& handled) {
        seen.push_back("form " + std::to_string(delta));
        handled = true;
    };
    for (int delta : {120, -120}) {
        // The position is given in the child's coordinates and on the screen. The vertical angle
        // of 120 or -120 is the delta the handlers receive.
        QWheelEvent e(QPointF(5, 5), QPointF(child->Widget()->mapToGlobal(QPoint(5, 5))), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(child->Widget(), &e);
    }
    // The first turn ends at the child. The second is seen by the child first and then passed to
    // the form.
    EXPECT_EQ(seen, (std::vector<std::string>{"child 120", "child -120", "form -120"}));
}

TEST_F(ControlsTest, AutomaticDragDropsOnAnAcceptingTarget) {
    auto source = new TCustomControl(form);
    source->SetParent(form);
    source->SetBounds(10, 10, 50, 50);
    // Press and move alone start the drag in this mode; the test does not call a method to begin
    // it.
    source->SetDragMode(dmAutomatic);
    auto target = new TCustomControl(form);
    target->SetParent(form);
    target->SetBounds(150, 10, 50, 50);
    form->Show();
    std::vector<std::string> events;
    target->OnDragOver = [&](TObject*, TObject* src, int32_t, int32_t, TDragState state,
                             bool& accept) {
        // Drag-over can be raised repeatedly with other states, so only the entry is recorded to
        // keep the list predictable.
        if (state == dsDragEnter)
            events.push_back("enter");
        // The answer given here decides whether the release becomes a drop or the drag ends
        // nowhere.
        accept = src == source;
    };
    target->OnDragDrop = [&](TObject*, TObject* src, int32_t x, int32_t y) {
        events.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
    };
    source->OnEndDrag = [&](TObject*, TObject* tgt, int32_t, int32_t) {
        events.push_back(tgt == target ? "end on target" : "end nowhere");
    };
    QWidget* w = source->Widget();
    // The events all go to the source's widget, even over the target, because the widget that was
    // pressed keeps receiving the mouse. The points are therefore relative to the source.
    Send(w, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    // Form position (70, 15): outside the source, which ends at 60, and still left of the target
    // at 150, so no entry is recorded yet.
    Send(w, QEvent::MouseMove, {60, 5}, Qt::LeftButton);    // past the threshold: starts
    Send(w, QEvent::MouseMove, {150, 10}, Qt::LeftButton);  // over the target
    EXPECT_TRUE(source->Dragging());
    // Source at (10, 10) plus (150, 10) is (160, 20) on the form, and less the target's (150, 10)
    // it is (10, 10), the point in the drop event.
    Send(w, QEvent::MouseButtonRelease, {150, 10}, Qt::NoButton);
    EXPECT_FALSE(source->Dragging());
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "drop 10,10", "end on target"}));
}

}  // namespace
