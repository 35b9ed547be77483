// Gradient bands, masked bitmaps and the style objects' repaint rule.

#include "controls/rxutils.h"

#include <gtest/gtest.h>

#include "platform/rtl/properties.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Starts each test on a fuchsia bitmap. No gradient here uses that colour, so a fuchsia pixel is
// one that was not drawn on.
class GradientTest : public UiTest {
protected:
    TBitmap bmp{320, 40};
    void SetUp() override {
        UiTest::SetUp();
        bmp.Canvas()->Brush()->SetColor(clFuchsia);
        bmp.Canvas()->FillRect(Rect(0, 0, 320, 40));
    }
    TColor At(int x, int y) { return bmp.Canvas()->Pixels(x, y); }
};

TEST_F(GradientTest, VerticalBandsAndTheRemainderRows) {
    // 16 rows, 8 colours: 8 bands of 2 rows from black to (70, 70, 70).
    GradientFill(bmp.Canvas(), Rect(0, 0, 10, 16), clBlack, RGB(70, 70, 70), fdTopToBottom, 8);
    EXPECT_EQ(At(0, 0), clBlack);
    EXPECT_EQ(At(0, 1), clBlack);
    // Band i has the colour i * 70 / 7, so band 1 (rows 2 and 3) is 10 and band 7 (rows 14 and 15)
    // is 70.
    EXPECT_EQ(At(0, 2), RGB(10, 10, 10));
    EXPECT_EQ(At(0, 15), RGB(70, 70, 70));
    EXPECT_EQ(At(0, 16), clFuchsia);  // nothing below the rectangle
    EXPECT_EQ(At(10, 0), clFuchsia);
    // 17 rows: the same bands and a last row in the end colour.
    GradientFill(bmp.Canvas(), Rect(20, 0, 30, 17), clBlack, clWhite, fdTopToBottom, 8);
    // 17 / 8 gives bands of 2 rows: row 13 is in band 6, row 14 in band 7, and row 16 is left
    // over.
    EXPECT_EQ(At(20, 14), RGB(255, 255, 255));
    EXPECT_EQ(At(20, 13), RGB(219, 219, 219));  // 6 * 255 / 7 = 218.6
    EXPECT_EQ(At(20, 16), clWhite);
    EXPECT_EQ(At(20, 17), clFuchsia);
}

TEST_F(GradientTest, HorizontalBandsReverseDirectionsAndDegenerateCases) {
    // 300 / 255 gives bands one column wide. Column 127 is 127 * 254 / 254 = 127, and columns 255
    // to 299 are filled with the end colour.
    GradientFill(bmp.Canvas(), Rect(0, 0, 300, 5), clBlack, RGB(254, 0, 0), fdLeftToRight, 255);
    EXPECT_EQ(At(0, 0), clBlack);
    EXPECT_EQ(At(127, 0), RGB(127, 0, 0));
    EXPECT_EQ(At(254, 0), RGB(254, 0, 0));
    EXPECT_EQ(At(299, 0), RGB(254, 0, 0));
    EXPECT_EQ(At(300, 0), clFuchsia);

    // Ten rows cannot hold 255 bands, yet both ends must still get their exact colours. The start
    // colour is at the bottom.
    GradientFill(bmp.Canvas(), Rect(0, 10, 10, 20), clWhite, clBlack, fdBottomToTop, 255);
    EXPECT_EQ(At(0, 10), clBlack);
    EXPECT_EQ(At(0, 19), clWhite);
    GradientFill(bmp.Canvas(), Rect(20, 10, 30, 20), clWhite, clBlack, fdRightToLeft, 2);
    EXPECT_EQ(At(20, 10), clBlack);
    EXPECT_EQ(At(29, 10), clWhite);

    // One colour leaves no step towards the end colour, so the last row is still red.
    GradientFill(bmp.Canvas(), Rect(40, 10, 50, 20), clRed, clBlue, fdTopToBottom, 1);
    EXPECT_EQ(At(40, 19), clRed);
    // No direction, and below it a rectangle of zero width, must both draw nothing.
    GradientFill(bmp.Canvas(), Rect(60, 10, 70, 20), clRed, clBlue, fdNone, 255);
    GradientFill(bmp.Canvas(), Rect(80, 10, 80, 20), clRed, clBlue, fdTopToBottom, 255);
    EXPECT_EQ(At(60, 10), clFuchsia);
    EXPECT_EQ(At(80, 10), clFuchsia);
}

TEST_F(GradientTest, MaskedDrawingLeavesTheTransparentColourOut) {
    TBitmap glyph(4, 4);
    glyph.Canvas()->Brush()->SetColor(clLime);  // bottom-left pixel's colour
    glyph.Canvas()->FillRect(Rect(0, 0, 4, 4));
    glyph.Canvas()->SetPixels(1, 1, clBlue);
    // clDefault takes the transparent colour from the bottom-left pixel, lime here, so only the
    // blue pixel at (1, 1) arrives, at (11, 11).
    DrawBitmapMasked(bmp.Canvas(), 10, 10, &glyph, clDefault);
    EXPECT_EQ(At(11, 11), clBlue);
    EXPECT_EQ(At(10, 10), clFuchsia);
    EXPECT_EQ(At(13, 13), clFuchsia);
    // clNone turns the masking off, so the lime is drawn too.
    DrawBitmapMasked(bmp.Canvas(), 20, 10, &glyph, clNone);
    EXPECT_EQ(At(20, 10), clLime);
    // Stretched to twice the size with an explicit colour.
    PaintBitmapMasked(bmp.Canvas(), &glyph, clBlue, 30, 10, 8, 8, 0, 0, 0, 0);
    EXPECT_EQ(At(30, 10), clLime);
    // Doubled, the blue pixel (1, 1) covers columns 32 to 33 and rows 12 to 13, and blue is now
    // the colour left out.
    EXPECT_EQ(At(32, 12), clFuchsia);
}

struct TRepaintCounter : TCustomControl {
    using TCustomControl::TCustomControl;
    int invalidations = 0;
    void Invalidate() override {
        ++invalidations;
        TCustomControl::Invalidate();
    }
};

TEST_F(GradientTest, StylesRepaintTheirControlOnlyOnARealChangeAndCopyAllSettings) {
    TRepaintCounter control(nullptr);
    TkwmButtonStyle style(&control);
    // Drops any repaints caused by the construction.
    control.invalidations = 0;
    // White and bsSingle are already the defaults, so neither call may repaint.
    style.SetColorFrom(0xFFFFFF);
    style.SetBorderStyle(bsSingle);
    EXPECT_EQ(control.invalidations, 0);
    style.SetColorFrom(clRed);
    style.SetImageIndex(3);
    EXPECT_EQ(control.invalidations, 2);

    TkwmButtonStyle copy(nullptr);
    style.SetDirection(fdLeftToRight);
    style.SetTransparent(true);
    copy.Assign(&style);
    EXPECT_TRUE(copy.SameLook(style));
    EXPECT_EQ(GetPropValue(copy, "Direction"), "fdLeftToRight");
    EXPECT_EQ(GetPropValue(copy, "ImageIndex"), "3");
    TkwmTabStyle tab(nullptr);
    // The tab style has no such property, so the lookup returns an empty optional, not an empty
    // string.
    EXPECT_FALSE(GetPropValue(tab, "ImageIndex").has_value());
    EXPECT_EQ(GetPropValue(tab, "BorderStyle"), "bsSingle");
}

}  // namespace
