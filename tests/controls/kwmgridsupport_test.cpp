// Grid styles: the minimum title height, copying every setting, and the
// bound grid repainting on a changed value only.

#include "controls/kwmgridsupport.h"

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "tests/platform/ui/uitest.h"

namespace {

class TCountingControl : public TCustomControl {
public:
    explicit TCountingControl(TComponent* owner) : TCustomControl(owner) {}
    void Invalidate() override {
        ++invalidations;
        TCustomControl::Invalidate();
    }
    int invalidations = 0;
};

class GridStyleTest : public UiTest {
protected:
    TCountingControl grid{nullptr};
};

TEST_F(GridStyleTest, TitleHeightHasAMinimumOfTwentyAndRepaints) {
    TkwmDBGridStyle style(&grid);
    EXPECT_EQ(style.TitleHeight(), 20);
    style.SetTitleHeight(12);
    EXPECT_EQ(style.TitleHeight(), 20);
    const int before = grid.invalidations;
    style.SetTitleHeight(25);
    EXPECT_EQ(style.TitleHeight(), 25);
    EXPECT_GT(grid.invalidations, before);
    EXPECT_FALSE(style.VScroller());
}

TEST_F(GridStyleTest, ChangedSettingsRepaintAndUnchangedOnesDoNot) {
    TkwmDBGridStyle style(&grid);
    int before = grid.invalidations;
    style.SetUseStripes(false);
    style.Highlighting()->SetUseSelected(true);
    EXPECT_EQ(grid.invalidations, before);
    style.SetUseStripes(true);
    EXPECT_EQ(grid.invalidations, before + 1);
    before = grid.invalidations;
    style.Highlighting()->SetUseSelected(false);
    EXPECT_EQ(grid.invalidations, before + 1);
}

TEST_F(GridStyleTest, AssigningCopiesEverySettingIntoTheOwnObjects) {
    TkwmDBGridStyle source(nullptr), target(&grid);
    source.SetUseStripes(true);
    source.SetTitleHeight(30);
    source.SetVScroller(true);
    source.Title()->SetDirection(fdLeftToRight);
    source.Title()->SetColorFrom(0x010203);
    source.Highlighting()->SetUseSelected(false);
    source.Highlighting()->Selected()->SetColor(0x111111);
    source.Highlighting()->Active()->SetBold(false);
    source.Highlighting()->Active()->SetFontColor(0x222222);
    source.Stripes()->EvenRows()->SetColor(0x333333);
    source.Stripes()->OddRows()->SetFontColor(0x444444);
    TkwmGradientDraw* ownTitle = target.Title();
    target.Assign(&source);
    EXPECT_EQ(target.Title(), ownTitle) << "the style keeps its own objects";
    EXPECT_TRUE(target.UseStripes());
    EXPECT_EQ(target.TitleHeight(), 30);
    EXPECT_TRUE(target.VScroller());
    EXPECT_EQ(target.Title()->Direction(), fdLeftToRight);
    EXPECT_EQ(target.Title()->ColorFrom(), 0x010203u);
    EXPECT_FALSE(target.Highlighting()->UseSelected());
    EXPECT_EQ(target.Highlighting()->Selected()->Color(), 0x111111u);
    EXPECT_FALSE(target.Highlighting()->Active()->Bold());
    EXPECT_EQ(target.Highlighting()->Active()->FontColor(), 0x222222u);
    EXPECT_EQ(target.Stripes()->EvenRows()->Color(), 0x333333u);
    EXPECT_EQ(target.Stripes()->OddRows()->FontColor(), 0x444444u);
}

TEST_F(GridStyleTest, RowColourSetsStartWithTheirOwnColours) {
    TkwmDBGridStyle style(&grid);
    EXPECT_EQ(style.Highlighting()->Selected()->Color(), clAqua);
    EXPECT_EQ(style.Highlighting()->Active()->Color(), clYellow);
    EXPECT_TRUE(style.Highlighting()->Active()->Bold());
    EXPECT_EQ(style.Stripes()->EvenRows()->Color(), 0xE5E5E5u);
    EXPECT_EQ(style.Stripes()->OddRows()->Color(), clCream);
}

}  // namespace
