// Ticks and the tick box: drawing by state, toggling by clicks and keys.

#include "controls/kwmtickbase.h"

#include <gtest/gtest.h>

#include "platform/ui/bitmap.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Checks DrawTick on a bare bitmap, then the tick box on a shown form with mouse and key messages
// sent through Perform. State and Checked are two views of one value, and clicks and the space bar
// move it on. Painting records where the box was drawn, and precise clicks are tested against that
// rectangle, so a paint has to come first.
class TickTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 200, 100);
        box = new TkwmTickBox(form);
        box->SetParent(form);
        box->SetBounds(10, 10, 97, 17);
        box->SetCaption("Show grid");
        form->Show();
        Application->ProcessMessages();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    void Click(int x, int y) {
        box->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
        box->Perform(WM_LBUTTONUP, 0, MakeLParam(x, y));
    }
    TForm* form = nullptr;
    TkwmTickBox* box = nullptr;
};

TEST_F(TickTest, DrawTickCentresTheBoxAndColoursByState) {
    TBitmap bmp(40, 40);
    TTickControl tc(nullptr);
    TRect boxRect;
    DrawTick(bmp.Canvas(), Rect(0, 0, 40, 40), tc, boxRect, true, tiChecked, clBlack);
    // The box is 13 pixels square and centred with whole numbers: (40 - 13) / 2 gives 13, and 13 +
    // 13 gives 26.
    EXPECT_EQ(boxRect, Rect(13, 13, 26, 26));
    EXPECT_EQ(bmp.Canvas()->Pixels(13, 13), clBlack);          // the box's outline
    EXPECT_EQ(bmp.Canvas()->Pixels(13 + 6, 13 + 8), clBlack);  // the tick's stroke
    EXPECT_EQ(bmp.Canvas()->Pixels(13 + 2, 13 + 2), clWhite);  // clWindow fill

    // Disabled: gray fill, gray outline and mark.
    DrawTick(bmp.Canvas(), Rect(0, 0, 40, 40), tc, boxRect, false, tiChecked, clBlack);
    EXPECT_EQ(bmp.Canvas()->Pixels(13, 13), clGray);
    EXPECT_EQ(bmp.Canvas()->Pixels(13 + 6, 13 + 8), clGray);
    EXPECT_EQ(bmp.Canvas()->Pixels(13 + 2, 13 + 2), TColor(0xEFEFEF));

    // Grayed: a dash across the middle; the unticked cross is 2 pixels wide.
    DrawTick(bmp.Canvas(), Rect(0, 0, 40, 40), tc, boxRect, true, tiGrayed, clBlack);
    EXPECT_EQ(bmp.Canvas()->Pixels(13 + 5, 13 + 6), clBlack);
    // Row 8, where the tick's stroke ran before, now shows the gray fill, so the mark really is a
    // dash.
    EXPECT_EQ(bmp.Canvas()->Pixels(13 + 5, 13 + 8), TColor(0xEFEFEF));
    tc.SetNoTick(tiCross);
    DrawTick(bmp.Canvas(), Rect(0, 0, 40, 40), tc, boxRect, true, tiUnchecked, clRed);
    EXPECT_EQ(bmp.Canvas()->Pixels(13 + 6, 13 + 6), clRed);
}

TEST_F(TickTest, StateAndCheckedMoveTogether) {
    box->SetState(tiGrayed);
    // Only tiChecked counts as checked; grayed reads as false.
    EXPECT_FALSE(box->Checked());
    box->SetChecked(true);
    EXPECT_EQ(box->State(), tiChecked);
    box->SetState(tiUnchecked);
    EXPECT_FALSE(box->Checked());
}

TEST_F(TickTest, ClicksCycleThroughGrayedWhenAllowed) {
    box->TickControl()->SetAllowGrayed(true);
    std::vector<TTickState> seen;
    for (int i = 0; i < 3; ++i) {
        Click(5, 8);
        seen.push_back(box->State());
        EXPECT_EQ(box->Checked(), box->State() == tiChecked);
    }
    // From unticked, the cycle passes through grayed before ticked.
    EXPECT_EQ(seen, (std::vector<TTickState>{tiGrayed, tiChecked, tiUnchecked}));
}

TEST_F(TickTest, PreciseClickTogglesOnlyInsideThePaintedBox) {
    // BoxRect is filled in by painting, so the box is painted before it is read or clicked
    // precisely.
    box->Repaint();
    Application->ProcessMessages();
    // Centred in the height of 17: (17 - 13) / 2 puts the top at 2.
    ASSERT_EQ(box->BoxRect(), Rect(0, 2, 13, 15));
    box->TickControl()->SetPreciseClick(true);
    Click(50, 8);  // on the caption
    EXPECT_FALSE(box->Checked());
    Click(6, 8);
    EXPECT_TRUE(box->Checked());
    // Toggling redraws only the tick at the remembered box.
    EXPECT_EQ(box->Canvas()->Pixels(6, 10), TColor(0));
    box->SetEnabled(false);
    // The same point toggled the box a moment ago; disabled, it stays ticked.
    Click(6, 8);
    EXPECT_TRUE(box->Checked());
}

TEST_F(TickTest, SpaceBarToggles) {
    uint16_t key = VK_SPACE;
    box->Perform(WM_KEYUP, key, 0);
    EXPECT_TRUE(box->Checked());
    // Other keys leave the state alone.
    box->Perform(WM_KEYUP, VK_RETURN, 0);
    EXPECT_TRUE(box->Checked());
}

}  // namespace
