// The drop-down base: placement, the close loop's rules for clicks, keys
// and the form's own closing, the sizing grips and the roll-down steps.

#include "controls/dropdownform.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "platform/rtl/properties.h"
#include "platform/ui/winapi.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Runs the drop-down's own message loop against synthesized input and judges the outcome by two
// counters, targetDowns and closes. DropDownAt does not return until that loop ends, so DropDown
// stores the events in OnShow first and lets them run from inside. The borderless main form sits
// at 0,0, which makes its client coordinates equal to screen coordinates: opener covers 10..110 by
// 10..30, target 300..350 by 200..250, and the form usually drops to 10..110 by 30..90.
class DropDownTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A fixed work area keeps the choice between below and above independent of the real
        // screen.
        Screen->SetWorkAreaOverride(Rect(0, 0, 800, 600));
        main = new TForm(Application);
        main->SetBorderStyle(bsNone);
        main->SetBounds(0, 0, 400, 300);
        opener = new TCustomControl(main);
        opener->SetParent(main);
        opener->SetBounds(10, 10, 100, 20);
        target = new TCustomControl(main);
        target->SetParent(main);
        target->SetBounds(300, 200, 50, 50);
        // Tells an eaten press from one that passed through the drop-down: only the latter is
        // counted.
        target->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
            ++targetDowns;
        };
        main->Show();
        drop = new TfmDropDown(main);
        drop->SetBounds(0, 0, 100, 60);
        // Hiding instead of freeing keeps drop readable after it closed and lets a test drop it
        // several times.
        drop->SetWantOnClose(caHide);
        // The loop can end with the form left open, so a returned DropDownAt alone does not prove
        // a closing; this count does.
        drop->OnClose = [this](TObject*, TCloseAction&) { ++closes; };
    }
    void TearDown() override {
        // main owns opener, target and the drop-down forms, so nothing else is deleted here, also
        // when a test has already had drop freed.
        delete main;
        UiTest::TearDown();
    }
    // Drops the form under the opener; events are sent once it shows.
    TfmDropDown* DropDown(std::function<void()> events) {
        drop->OnShow = [events](TObject*) { events(); };
        TfmDropDown* result = drop->DropDownAt(opener, 10, 30, -1, -1);
        // Works off what is still queued after the loop, so the counters are final when the test
        // reads them.
        Application->ProcessMessages();
        return result;
    }
    TForm* main = nullptr;
    TCustomControl* opener = nullptr;
    TCustomControl* target = nullptr;
    TfmDropDown* drop = nullptr;
    int targetDowns = 0;
    int closes = 0;
};

TEST_F(DropDownTest, DefaultsAndResolutionFloor) {
    EXPECT_EQ(drop->BorderStyle(), bsNone);
    EXPECT_FALSE(drop->AutoScroll());
    EXPECT_EQ(drop->CloseMode(), ddfAll);
    EXPECT_EQ(drop->CloseMice(), ddfEither);
    EXPECT_EQ(drop->RollDownSpeed(), 10);
    EXPECT_EQ(drop->AnimationResolution(), 16);
    EXPECT_TRUE(drop->Sizable());
    // Read by published name, the value comes back as its text. It is the caHide from SetUp, not a
    // default.
    EXPECT_EQ(GetPropValue(*drop, "WantOnClose"), "caHide");
    // The form's height is divided by the resolution to get the rows of a step, so values below 1
    // are raised to 1.
    drop->SetAnimationResolution(0);
    EXPECT_EQ(drop->AnimationResolution(), 1);
    drop->SetAnimationResolution(-7);
    EXPECT_EQ(drop->AnimationResolution(), 1);
}

TEST_F(DropDownTest, WithoutAControlNothingShows) {
    try {
        drop->DropDownAt(nullptr, 0, 0, -1, -1);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "DropDownForm must have a parent form.");
    }
    // The refusal comes before the form is shown, so a failed call leaves no window behind.
    EXPECT_FALSE(drop->Visible());
}

TEST_F(DropDownTest, OpensBelowOrAboveByTheWorkArea) {
    TWatchdog watchdog;
    // Without an ending event DropDownAt would not return; Escape is the shortest way out of the
    // loop.
    drop->OnShow = [](TObject*) { SynthesizeKey(VK_ESCAPE); };
    // A size of -1 keeps the form's own: width 120 is given, height 60 is kept, so the right edge
    // is 10 + 120 = 130 and the bottom 30 + 60 = 90.
    EXPECT_EQ(drop->DropDownAt(opener, 10, 30, 120, -1), drop);
    EXPECT_EQ(drop->BoundsRect(), Rect(10, 30, 130, 90));
    EXPECT_EQ(drop->DropDownPosition(), ddpBelow);
    // Bottom-right grip below the control, bottom rows, right columns.
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(125, 85)), HTBOTTOMRIGHT);
    // The form ends at row 90 and column 130, so row 87 and column 127 are three pixels inside the
    // edges and still count as grips.
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(50, 87)), HTBOTTOM);
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(127, 40)), HTRIGHT);
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(50, 40)), HTCLIENT);

    // Below, the form would end at 580 + 60 = 640, past the work area's 600. It goes above
    // instead, with its bottom at 580 and its top at 520.
    EXPECT_EQ(drop->DropDownAt(opener, 10, 580, -1, -1), drop);
    EXPECT_EQ(drop->Top(), 520);
    EXPECT_EQ(drop->DropDownPosition(), ddpAbove);
    // The grips follow the free edge: above the control the top rows resize. Row 578, two pixels
    // from the bottom, is now plain client area.
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(127, 522)), HTTOPRIGHT);
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(50, 521)), HTTOP);
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(50, 578)), HTCLIENT);
    // The same point that was a top grip turns into client area once sizing is off.
    drop->SetSizable(false);
    EXPECT_EQ(drop->Perform(WM_NCHITTEST, 0, MakeLParam(50, 521)), HTCLIENT);
}

TEST_F(DropDownTest, TheOpeningClickDoesNotCloseALaterClickOutsideDoes) {
    TWatchdog watchdog;
    DropDown([] {
        SynthesizeMouseUp({320, 220});  // release of the click that opened it
        SynthesizeClick({320, 220});
    });
    EXPECT_EQ(targetDowns, 0);  // the ending press was eaten
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(drop->Visible());
}

TEST_F(DropDownTest, ClickOnTheParentControlByCloseMode) {
    struct Case {
        TDropDownCloseMode mode;
        TPoint click;
        // Expected OnClose calls. 0 means that the click ended the loop but left the form open;
        // were the loop still running, DropDown would not have returned.
        int closes;
    };
    const Case cases[] = {
        {ddfParentSelf, {20, 15}, 0},    // on the parent: ends, stays open
        {ddfParentSelf, {320, 220}, 1},  // elsewhere: closes
        {ddfParentAll, {20, 15}, 1},    {ddfOutsideSelf, {320, 220}, 0}, {ddfAll, {20, 15}, 1},
    };
    for (const Case& c : cases) {
        TWatchdog watchdog;
        closes = 0;
        // A case that left the form open is followed by another drop of the same form, so each
        // round sets its own mode and count.
        drop->SetCloseMode(c.mode);
        const TPoint at = c.click;
        DropDown([at] {
            SynthesizeClick({60, 50});  // inside: ends the starting phase
            SynthesizeClick(at);
        });
        EXPECT_EQ(closes, c.closes) << static_cast<int>(c.mode) << " at " << c.click.X;
    }
}

TEST_F(DropDownTest, ClicksOfButtonsThatDoNotCountPassThrough) {
    TWatchdog watchdog;
    // Only the right button counts now, so the left click outside must reach target and leave the
    // loop running for the right click after it.
    drop->SetCloseMice(ddfRight);
    DropDown([] {
        SynthesizeClick({60, 50});  // inside: ends the starting phase
        SynthesizeClick({320, 220});
        SynthesizeClick({320, 220}, mbRight);
    });
    EXPECT_EQ(targetDowns, 1);  // the left press; the right one ended the loop
    EXPECT_EQ(closes, 1);
}

TEST_F(DropDownTest, EscapeClosesByModeOrCloseAllOnEsc) {
    for (bool all : {false, true}) {
        TWatchdog watchdog;
        closes = 0;
        // With ddfNone the click outside does nothing, which leaves Escape as the only event that
        // can end the loop.
        drop->SetCloseMode(ddfNone);
        drop->SetCloseAllOnEsc(all);
        DropDown([] {
            SynthesizeClick({320, 220});  // ddfNone: not even a click outside ends it
            SynthesizeKey(VK_ESCAPE);
        });
        // Tells how the loop ended, not whether the form closed: it is true in both rounds, while
        // OnClose runs only with CloseAllOnEsc.
        EXPECT_TRUE(drop->ClosedByEscape());
        EXPECT_EQ(closes, all ? 1 : 0);
    }
}

TEST_F(DropDownTest, KeysThatTheControlHandlesAsNotificationsAreNotDispatched) {
    TWatchdog watchdog;
    struct TKeyBox : TCustomControl {
        using TCustomControl::TCustomControl;
        int notified = 0, downs = 0;
        void CNKeyDown(TMessage& m) override {
            ++notified;
            // A nonzero result marks the key as handled. A therefore stops here, while B gets 0
            // and goes on to KeyDown. Escape reaches neither count, since the loop takes it first.
            m.Result = m.WParam == 'A';
        }
        void KeyDown(uint16_t& key, TShiftState shift) override {
            ++downs;
            TCustomControl::KeyDown(key, shift);
        }
    };
    auto box = new TKeyBox(drop);
    box->SetParent(drop);
    box->SetBounds(0, 0, 100, 60);
    box->SetTabStop(true);
    DropDown([box] {
        box->SetFocus();
        SynthesizeKey('A');
        SynthesizeKey('B');
        SynthesizeKey(VK_ESCAPE);
    });
    EXPECT_EQ(box->notified, 2);  // the key downs of A and B
    EXPECT_EQ(box->downs, 1);     // only B was dispatched
}

TEST_F(DropDownTest, ClosingFromInsideEndsTheDropDownAndFreesTheForm) {
    TWatchdog watchdog;
    drop->SetWantOnClose(caFree);
    bool destroyed = false;
    // After caFree the form must not be touched again, so its end is noted in a local flag instead
    // of being read from drop.
    drop->OnDestroy = [&](TObject*) { destroyed = true; };
    TfmDropDown* form = drop;
    // The zero timer makes Close run from inside the loop, not from OnShow itself.
    form->OnShow = [form](TObject*) { QTimer::singleShot(0, [form] { form->Close(); }); };
    form->DropDownAt(opener, 10, 30, -1, -1);
    // Two rounds, so that a deferred free has run even if the first round had to queue it.
    Application->ProcessMessages();
    Application->ProcessMessages();
    EXPECT_TRUE(destroyed);
}

TEST_F(DropDownTest, ClickOnCloseRepeatsTheClosingClick) {
    TWatchdog watchdog;
    drop->SetClickOnClose(true);
    DropDown([] {
        SynthesizeClick({60, 50});
        SynthesizeClick({320, 220});
    });
    // The same click outside gives 0 without ClickOnClose, because the ending press is eaten; here
    // it is played again for the control under it.
    EXPECT_EQ(targetDowns, 1);
}

TEST_F(DropDownTest, RollDownStepsAndAnimatedShow) {
    // 60 / 16 = 3.75 is rounded to 4 rows a step, and 60 / 4 gives 15 steps that end exactly on
    // the form's height.
    EXPECT_EQ(TfmDropDown::RollDownRows(60, 16),
              (std::vector<int32_t>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}));
    // 100 / 16 = 6.25 -> 6 rows a step; 100 / 6 = 16.7 -> 17 steps, the last
    // one limited to the form.
    auto rows = TfmDropDown::RollDownRows(100, 16);
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[15], 96);
    EXPECT_EQ(rows[16], 100);
    // Fewer rows than steps: one row a step.
    EXPECT_EQ(TfmDropDown::RollDownRows(5, 16), (std::vector<int32_t>{1, 2, 3, 4, 5}));

    TWatchdog watchdog;
    drop->SetAnimateDropDown(true);
    drop->SetRollDownSpeed(0);
    bool shownInLoop = false;
    DropDown([&] {
        // Noted inside the loop, since the form is hidden again by the time DropDown returns.
        shownInLoop = drop->Visible();
        SynthesizeKey(VK_ESCAPE);
    });
    EXPECT_TRUE(shownInLoop);
    EXPECT_EQ(closes, 1);
}

TEST_F(DropDownTest, PassMessagesOnWatchesTheControlOnlyWhileDropped) {
    TWatchdog watchdog;
    int activations = 0;
    // Stands in for a handler that was there before the drop-down, to show that it is bypassed
    // while dropped and back in place afterwards.
    opener->WindowProc = [this, &activations](TMessage& m) {
        activations += m.Msg == CM_ACTIVATE;
        opener->WndProc(m);
    };
    drop->SetPassMessagesOn(true);
    DropDown([this] {
        opener->Perform(CM_ACTIVATE, 0, 0);  // swallowed while dropped
        SynthesizeKey(VK_ESCAPE);
    });
    EXPECT_EQ(activations, 0);
    opener->Perform(CM_ACTIVATE, 0, 0);
    EXPECT_EQ(activations, 1);
    // The hook counts into this test's frame: it goes before the frame does
    // (the form's teardown still sends the opener messages).
    opener->WindowProc = [this](TMessage& m) { opener->WndProc(m); };
}

TEST_F(DropDownTest, ANestedPickerClosingClicksBackIntoItsOpener) {
    TWatchdog watchdog;
    int outerPresses = 0;
    drop->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
        // Only a press at 1,1 of the outer form counts: that is the click the nested picker makes
        // on its opener when it closes.
        outerPresses += x == 1 && y == 1;
    };
    auto inner = new TfmDropDown(main);
    inner->SetBounds(0, 0, 80, 40);
    inner->OnShow = [](TObject*) { SynthesizeKey(VK_ESCAPE); };
    DropDown([this, inner] {
        // The timer opens the inner form from within the outer loop, so the two loops are nested.
        QTimer::singleShot(0, [this, inner] {
            inner->DropDownAt(drop, 20, 40, -1, -1);  // Escape closes and frees it
            // Set only after the inner loop has ended, so this click is the outer form's closing
            // click. One closing in all shows that the inner Escape did not end the outer form.
            QTimer::singleShot(50, [] { SynthesizeClick({320, 220}); });
        });
    });
    EXPECT_EQ(outerPresses, 1);
    EXPECT_EQ(closes, 1);
}

}  // namespace
