// The gradient splitter: grip dots by alignment, hover colours, and the
// drag that resizes the control before it.

#include "controls/kwmsplitter.h"

#include <gtest/gtest.h>

#include "platform/ui/winapi.h"
#include "tests/platform/ui/uitest.h"

namespace {

class SplitterTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SetCursorPos(1000, 1000);  // the mouse is not over the splitter
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 200, 200);
        splitter = new TkwmSplitter(form);
        splitter->SetParent(form);
        splitter->SetAlign(alTop);
        splitter->SetBounds(0, 60, 200, 6);
        // Aligned at the same top, the control asking last goes first and
        // the splitter below it.
        top = new TCustomControl(form);
        top->SetParent(form);
        top->SetHeight(50);
        top->SetAlign(alTop);
        form->Show();
        Application->ProcessMessages();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TColor At(int x, int y) {
        splitter->Repaint();
        return splitter->Canvas()->Pixels(x, y);
    }
    TForm* form = nullptr;
    TCustomControl* top = nullptr;
    TkwmSplitter* splitter = nullptr;
};

TEST_F(SplitterTest, GripDotsOnlyForEdgeAlignments) {
    // Width 200: start (200 - 34) / 2 = 83; dot row y = 3.
    EXPECT_EQ(At(85, 4), clWhite);
    EXPECT_EQ(At(83, 2), clBlack);
    EXPECT_EQ(At(83 + 8 * 4, 2), clBlack);  // the ninth black square
    EXPECT_NE(At(83 + 9 * 4, 2), clBlack);
    splitter->SetAlign(alNone);
    splitter->SetBounds(0, 100, 200, 6);
    EXPECT_NE(At(83, 2), clBlack);
    EXPECT_EQ(At(83, 0), clWhite);  // the gradient's first row
}

TEST_F(SplitterTest, HoverColoursShowAndFollowChanges) {
    EXPECT_EQ(At(0, 0), clWhite);
    splitter->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(splitter->MouseOver());
    EXPECT_EQ(At(0, 0), TColor(0x00FFFF));
    splitter->Colours()->SetOverFrom(clLime);
    EXPECT_EQ(At(0, 0), clLime);
    splitter->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(At(0, 0), clWhite);
    splitter->SetDesigning(true);
    splitter->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_FALSE(splitter->MouseOver());
}

TEST_F(SplitterTest, DraggingResizesTheControlBeforeIt) {
    ASSERT_EQ(splitter->Top(), top->Top() + top->Height());
    ASSERT_EQ(splitter->FindResizeControl(), top);
    splitter->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 2));
    splitter->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(10, 22));
    EXPECT_EQ(top->Height(), 70);
    splitter->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(10, -200));
    EXPECT_EQ(top->Height(), 30);  // never below the minimum size
    splitter->Perform(WM_LBUTTONUP, 0, MakeLParam(10, -200));
}

}  // namespace
