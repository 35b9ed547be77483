// The nested message loop of drop-downs: its filter sees input first, eats
// the event that ends it, and nested loops end innermost first.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/msgloop.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uitest.h"

namespace {

// A borderless pop-up with the close rules of a drop-down: Escape, a click
// outside it, or the application's deactivation end its loop.
struct TPopupHarness {
    // Has no owner, so it is destroyed together with the harness.
    TForm form{nullptr};
    TMessageLoop loop;
    // Written only by the filter as it ends the loop, so it stays empty when something else does.
    std::string reason;
    explicit TPopupHarness(TRect bounds) {
        form.SetBorderStyle(bsNone);
        form.SetBoundsRect(bounds);
        // The filter captures this, so the harness must stay at the same address for as long as
        // the loop can call it.
        loop.Filter = [this](TLoopMessage& m) -> TLoopAction {
            switch (m.Msg) {
                case WM_KEYDOWN:
                    if (m.WParam == VK_ESCAPE) {
                        reason = "escape";
                        return laEatAndEnd;
                    }
                    return laDispatch;
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                    // A press that belongs to no control counts as outside, and the null test also
                    // keeps ContainsControl from being asked about it.
                    if (m.Window && form.ContainsControl(m.Window))
                        return laDispatch;
                    reason = "click outside";
                    return laEatAndEnd;
                case CM_DEACTIVATE:
                    reason = "deactivated";
                    return laEnd;
                default:
                    return laDispatch;
            }
        };
    }
    // Blocks in Run until the loop ends, then hides the form and passes on how it ended. The
    // caller can do nothing meanwhile, so a test must arrange the ending input beforehand, here
    // through OnShow or messages already queued.
    TLoopEnd DropDown() {
        form.Show();
        TLoopEnd end = loop.Run();
        form.Hide();
        return end;
    }
};

// Puts a main form behind the pop-ups, with a target at 300..350 by 200..250 that lies outside all
// of their bounds. Its press counter shows whether a click meant for the pop-up's loop leaked
// through to the window below.
class MessageLoopTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        main = new TForm(Application);
        main->SetBorderStyle(bsNone);
        main->SetBounds(0, 0, 400, 300);
        target = new TCustomControl(main);
        target->SetParent(main);
        target->SetBounds(300, 200, 50, 50);
        target->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
            ++targetDowns;
        };
        main->Show();
    }
    void TearDown() override {
        // The form goes before the base fixture is torn down, the reverse of SetUp, and takes the
        // target it owns with it.
        delete main;
        UiTest::TearDown();
    }
    TForm* main = nullptr;
    TCustomControl* target = nullptr;
    int targetDowns = 0;
};

TEST_F(MessageLoopTest, EscapeEndsTheLoopAndIsEaten) {
    TWatchdog watchdog;
    TPopupHarness popup(Rect(10, 10, 110, 60));
    auto inside = new TCustomControl(&popup.form);
    inside->SetParent(&popup.form);
    inside->SetBounds(0, 0, 100, 50);
    inside->SetTabStop(true);
    int escapes = 0;
    inside->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { escapes += key == VK_ESCAPE; };
    popup.form.OnShow = [&](TObject*) {
        // Without the focus the control would not get the key in any case, and a count of zero
        // would not prove that the filter ate it.
        inside->SetFocus();
        SynthesizeKey(VK_ESCAPE);
    };
    EXPECT_EQ(popup.DropDown(), leFilter);
    EXPECT_EQ(popup.reason, "escape");
    EXPECT_EQ(escapes, 0);
}

TEST_F(MessageLoopTest, ClickOutsideEndsTheLoopIsEatenAndCanBeSentAgainAfterClosing) {
    TWatchdog watchdog;
    TPopupHarness popup(Rect(10, 10, 110, 60));
    int insideDowns = 0;
    auto inside = new TCustomControl(&popup.form);
    inside->SetParent(&popup.form);
    inside->SetBounds(0, 0, 100, 50);
    inside->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
        ++insideDowns;
    };
    popup.form.OnShow = [&](TObject*) {
        SynthesizeClick({20, 20});    // inside: dispatched as usual
        SynthesizeClick({310, 210});  // outside, on the target: ends the loop
    };
    EXPECT_EQ(popup.DropDown(), leFilter);
    EXPECT_EQ(popup.reason, "click outside");
    EXPECT_EQ(insideDowns, 1);
    // Drains what is left in the queue, so a press that was merely delayed, not eaten, would reach
    // the target and be counted now.
    Application->ProcessMessages();
    EXPECT_EQ(targetDowns, 0);  // the ending press was eaten
    // The closing click is repeated at the mouse position once the pop-up
    // is gone, so it reaches what it was aimed at.
    EXPECT_EQ(GetCursorPos(), Point(310, 210));
    SynthesizeClick(GetCursorPos());
    Application->ProcessMessages();
    EXPECT_EQ(targetDowns, 1);
}

TEST_F(MessageLoopTest, ApplicationDeactivationEndsTheLoop) {
    TWatchdog watchdog;
    TPopupHarness popup(Rect(10, 10, 110, 60));
    popup.form.OnShow = [](TObject*) {
        // sendEvent delivers at once, so sending from OnShow itself would come before Run has
        // started. The zero timer holds it back until the loop is handling events.
        QTimer::singleShot(0, [] {
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QCoreApplication::sendEvent(qApp, &deactivate);
        });
    };
    EXPECT_EQ(popup.DropDown(), leFilter);
    EXPECT_EQ(popup.reason, "deactivated");
}

TEST_F(MessageLoopTest, NestedLoopsEndInnermostFirst) {
    TWatchdog watchdog;
    TPopupHarness outer(Rect(10, 10, 110, 60));
    TPopupHarness inner(Rect(120, 10, 220, 60));
    std::vector<std::string> ends;
    outer.form.OnShow = [&](TObject*) {
        // The timer fires inside the outer loop's Run, which makes the inner loop truly nested;
        // called straight from OnShow, it would run before the outer loop began.
        QTimer::singleShot(0, [&] {
            inner.form.OnShow = [](TObject*) {
                // Both points are on the target and outside both pop-ups. The inner loop must take
                // just the first click and leave the second queued, or the outer loop would have
                // nothing to end it.
                SynthesizeClick({310, 210});  // ends only the inner loop
                SynthesizeClick({310, 215});  // then the outer one
            };
            // Returns only when the inner loop is over, so its entry is pushed while the outer
            // loop is still running.
            inner.DropDown();
            ends.push_back("inner " + inner.reason);
        });
    };
    outer.DropDown();
    ends.push_back("outer " + outer.reason);
    EXPECT_EQ(ends, (std::vector<std::string>{"inner click outside", "outer click outside"}));
    // Both clicks were aimed at the target, so zero shows that each loop ate the press that ended
    // it.
    EXPECT_EQ(targetDowns, 0);
}

TEST_F(MessageLoopTest, ExceptionRaisedInsideTheLoopEndsIt) {
    TWatchdog watchdog;
    TPopupHarness popup(Rect(10, 10, 110, 60));
    auto inside = new TCustomControl(&popup.form);
    inside->SetParent(&popup.form);
    inside->SetBounds(0, 0, 100, 50);
    // The click at (20, 20) is inside the pop-up, so the filter dispatches it and the exception,
    // not the filter, ends the loop.
    inside->OnClick = [](TObject*) { throw Exception("picker failed"); };
    std::string reported;
    Application->OnException = [&](TObject*, Exception& e) { reported = e.Message(); };
    popup.form.OnShow = [](TObject*) { SynthesizeClick({20, 20}); };
    EXPECT_EQ(popup.DropDown(), leException);
    EXPECT_EQ(reported, "picker failed");
}

TEST_F(MessageLoopTest, PostedMessagesAreOfferedToTheFilter) {
    TWatchdog watchdog;
    TMessageLoop loop;
    std::vector<uint32_t> offered;
    loop.Filter = [&](TLoopMessage& m) {
        // Other controls' messages may pass through the same loop, so only the target's are
        // recorded.
        if (m.Target == target)
            offered.push_back(m.Msg);
        return m.Msg == WM_USER + 2 ? laEatAndEnd : laDispatch;
    };
    std::vector<uint32_t> delivered;
    // Kept both to pass messages on from the replacement and to put back at the end.
    auto saved = target->WindowProc;
    target->WindowProc = [&](TMessage& m) {
        // Ordinary window messages also arrive here; the lower bound keeps them out of the
        // comparison.
        if (m.Msg >= WM_USER)
            delivered.push_back(m.Msg);
        saved(m);
    };
    PostMessage(target, WM_USER + 1, 0, 0);
    PostMessage(target, WM_USER + 2, 0, 0);
    EXPECT_EQ(loop.Run(), leFilter);
    EXPECT_EQ(offered, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2}));
    // The second message was offered but eaten, so it never reached the window procedure.
    EXPECT_EQ(delivered, (std::vector<uint32_t>{WM_USER + 1}));
    // The target outlives this test body, while the replacement refers to locals that do not, so
    // it must be undone before they go.
    target->WindowProc = saved;
}

}  // namespace
