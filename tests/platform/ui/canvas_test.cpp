// Canvas drawing: the pixel rules of the platform that painted controls
// rely on, read back from the buffer.

#include <gtest/gtest.h>

#include "platform/ui/bitmap.h"
#include "platform/ui/graphics.h"
#include "platform/ui/regions.h"
#include "tests/platform/ui/uitest.h"

namespace {

// A comparison yields 0 or 1, so the sum is the number of pixels with exactly this colour; a
// blended shade would not count. The total catches stray pixels that single probes would miss.
int CountPixels(TBitmap& b, TColor c) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.Canvas()->Pixels(x, y) == c;
    return n;
}

// Each test gets a fresh bitmap. Many expectations of clWhite depend on a new bitmap starting out
// white, as the tests do not clear it first.
class CanvasTest : public UiTest {
protected:
    // Several tests repeat this size as literals, such as 40 * 30 or Rect(0, 0, 40, 30), so a
    // change here has to be carried into them.
    TBitmap bmp{40, 30};
    // Has to stay below bmp: members are initialised in declaration order and this one reads from
    // the bitmap. The bitmap keeps the canvas, so nothing here deletes it.
    TCanvas* c = bmp.Canvas();
};

TEST_F(CanvasTest, FillRectColoursExactlyItsPixels) {
    c->Brush()->SetColor(clRed);
    // The right and bottom edges are excluded: columns and rows 0 to 9 are filled, 10 * 10 = 100
    // pixels, and column 10 stays white.
    c->FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(CountPixels(bmp, clRed), 100);
    EXPECT_EQ(c->Pixels(9, 9), clRed);
    EXPECT_EQ(c->Pixels(10, 9), clWhite);
}

TEST_F(CanvasTest, LineToLeavesItsEndPixel) {
    c->Pen()->SetColor(clBlack);
    c->MoveTo(2, 5);
    c->LineTo(12, 5);
    EXPECT_EQ(c->Pixels(2, 5), clBlack);
    EXPECT_EQ(c->Pixels(11, 5), clBlack);
    EXPECT_EQ(c->Pixels(12, 5), clWhite);
    // The pen moves to the end point although that pixel was not drawn, which is what lets the
    // next LineTo continue from there without a gap.
    EXPECT_EQ(c->PenPos(), Point(12, 5));
    c->LineTo(12, 15);  // the corner pixel comes from the second line's start
    EXPECT_EQ(c->Pixels(12, 5), clBlack);
    EXPECT_EQ(c->Pixels(12, 15), clWhite);
}

TEST_F(CanvasTest, RectangleCoversLeftToRightMinusOne) {
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clYellow);
    // With right and bottom excluded, the outline lies on columns 5 and 14 and rows 5 and 11.
    c->Rectangle(5, 5, 15, 12);
    EXPECT_EQ(c->Pixels(5, 5), clBlack);
    EXPECT_EQ(c->Pixels(14, 11), clBlack);
    EXPECT_EQ(c->Pixels(15, 11), clWhite);
    EXPECT_EQ(c->Pixels(14, 12), clWhite);
    EXPECT_EQ(c->Pixels(6, 6), clYellow);
    // The outer box is 10 by 7 pixels; the one-pixel outline takes one from each side and leaves 8
    // by 5 for the brush.
    EXPECT_EQ(CountPixels(bmp, clYellow), 8 * 5);
}

TEST_F(CanvasTest, RoundRectCornerSizeIsTheEllipseDiameter) {
    // Pen and brush share one colour so that the whole shape, outline included, can be compared
    // with a region below.
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clBlack);
    c->RoundRect(0, 0, 30, 20, 10, 10);
    // A radius of 5 leaves the corner pixels and touches the edges 5 in.
    EXPECT_EQ(c->Pixels(0, 0), clWhite);
    // Together these probes fix the curve: row 0 turns black at column 3, row 1 at column 1.
    EXPECT_EQ(c->Pixels(2, 0), clWhite);
    EXPECT_EQ(c->Pixels(0, 1), clWhite);
    EXPECT_EQ(c->Pixels(3, 0), clBlack);
    EXPECT_EQ(c->Pixels(1, 1), clBlack);
    EXPECT_EQ(c->Pixels(5, 0), clBlack);
    EXPECT_EQ(c->Pixels(0, 5), clBlack);
    // The far corner mirrors the near one. The last covered column is 29 and the last row 19,
    // since 30 and 20 are excluded.
    EXPECT_EQ(c->Pixels(29, 19), clWhite);
    EXPECT_EQ(c->Pixels(29, 10), clBlack);
    EXPECT_EQ(c->Pixels(30, 10), clWhite);
    // A region of the same round rectangle covers the same pixels.
    TRegion rgn = TRegion::FromRoundRect(0, 0, 30, 20, 10, 10);
    // ASSERT stops at the first differing pixel and prints its position, instead of reporting up
    // to 600 failures.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(rgn.Contains(x, y), c->Pixels(x, y) == clBlack) << x << "," << y;
}

TEST_F(CanvasTest, SrcAndBlitOfAMaskLeavesWhiteAreasUnchanged) {
    c->Brush()->SetColor(clBlue);
    c->FillRect(Rect(0, 0, 40, 30));
    // The white part comes from the new bitmap itself; only the square is filled, on columns and
    // rows 3 to 6.
    TBitmap mask(10, 10);  // white with a black 4 x 4 square
    mask.Canvas()->Brush()->SetColor(clBlack);
    mask.Canvas()->FillRect(Rect(3, 3, 7, 7));
    // SRCAND combines the bits of source and destination with AND. White has each colour bit set
    // and keeps the blue; black has none and clears it.
    c->BitBlt(0, 0, 10, 10, mask.Canvas(), 0, 0, SRCAND);
    EXPECT_EQ(c->Pixels(0, 0), clBlue);
    EXPECT_EQ(c->Pixels(3, 3), clBlack);
    EXPECT_EQ(c->Pixels(7, 7), clBlue);
    // SRCPAINT puts colour into the black, SRCINVERT twice restores.
    TBitmap red(10, 10);
    red.Canvas()->Brush()->SetColor(clRed);
    red.Canvas()->FillRect(Rect(0, 0, 10, 10));
    // SRCPAINT is an OR: black with red gives red, while blue with red gives RGB(255, 0, 255).
    c->BitBlt(0, 0, 10, 10, red.Canvas(), 0, 0, SRCPAINT);
    EXPECT_EQ(c->Pixels(3, 3), clRed);
    EXPECT_EQ(c->Pixels(0, 0), RGB(255, 0, 255));
    // Columns 20 to 29 were outside the earlier blits and are still blue. XOR with red adds the
    // red bits, and the second pass removes them again.
    c->BitBlt(20, 0, 10, 10, red.Canvas(), 0, 0, SRCINVERT);
    EXPECT_EQ(c->Pixels(20, 0), RGB(255, 0, 255));
    c->BitBlt(20, 0, 10, 10, red.Canvas(), 0, 0, SRCINVERT);
    EXPECT_EQ(c->Pixels(20, 0), clBlue);
}

TEST_F(CanvasTest, DrawTextEndEllipsisStaysInsideItsRectangle) {
    std::string text = "A rather long caption that cannot fit";
    TRect r = Rect(0, 0, 60, 20);
    c->Brush()->SetStyle(bsClear);
    // DT_MODIFYSTRING writes the shortened text back into the variable, so text must be a
    // modifiable string and the checks below see the result. DT_NOPREFIX keeps an ampersand an
    // ordinary character.
    c->DrawText(text, r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX);
    ASSERT_FALSE(text.empty());
    // In Windows-1252 the ellipsis is the single byte 0x85, not three dots.
    EXPECT_EQ(text.back(), '\x85');
    EXPECT_LE(c->TextWidth(text), 60);
    // Nothing is drawn right of the rectangle.
    for (int y = 0; y < 30; ++y)
        for (int x = 60; x < 40; ++x)
            EXPECT_EQ(c->Pixels(x, y), clWhite);
}

TEST_F(CanvasTest, DrawTextCalcRectMeasuresWithoutDrawing) {
    TRect r = Rect(5, 5, 6, 6);
    int h = c->DrawText(std::string("Hello"), r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(h, c->TextHeight("Hello"));
    // Starts one pixel wide, so a width equal to that of the text can only come from the call
    // having enlarged the rectangle.
    TRect calc = Rect(5, 5, 6, 6);
    std::string hello = "Hello";
    c->DrawText(hello, calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.Width(), c->TextWidth("Hello"));
    // All 1200 pixels are still white after both calls, so measuring left no mark.
    EXPECT_EQ(CountPixels(bmp, clWhite), 40 * 30);
}

TEST_F(CanvasTest, ClipAndWindowOriginApplyToDrawing) {
    c->SaveState();
    c->SetWindowOrg(-10, -10);  // logical 0,0 is pixel 10,10
    // The clip is given in logical coordinates and so follows the origin set above: it covers
    // pixels 10 to 14 each way.
    c->IntersectClipRect(Rect(0, 0, 5, 5));
    c->Brush()->SetColor(clGreen);
    c->FillRect(Rect(0, 0, 20, 20));
    // Read before RestoreState, while the shifted origin is in force, hence 0 to 5 and not 10 to
    // 15.
    EXPECT_EQ(c->ClipRect(), Rect(0, 0, 5, 5));
    // Puts origin and clip back, so the probes below count from the corner of the bitmap again.
    c->RestoreState();
    EXPECT_EQ(c->Pixels(10, 10), clGreen);
    EXPECT_EQ(c->Pixels(14, 14), clGreen);
    EXPECT_EQ(c->Pixels(15, 15), clWhite);
    // Of the 20 by 20 fill only the 5 by 5 clip area arrives.
    EXPECT_EQ(CountPixels(bmp, clGreen), 25);
}

TEST_F(CanvasTest, RegionsCombineOffsetAndFrame) {
    TRegion a = TRegion::FromRect(0, 0, 10, 10);
    TRegion b = TRegion::FromRect(5, 5, 15, 15);
    TRegion r;
    r.Combine(a, b, RGN_AND);
    EXPECT_EQ(r.BoundingRect(), Rect(5, 5, 10, 10));
    // Combine replaces what r held before. The difference is a without b, so (7, 7), which lies in
    // both, drops out.
    r.Combine(a, b, RGN_DIFF);
    EXPECT_TRUE(r.Contains(0, 0));
    EXPECT_FALSE(r.Contains(7, 7));
    r.Offset(20, 0);
    EXPECT_TRUE(r.Contains(20, 0));
    // A frame one pixel thick inside a 10 by 10 region covers 100 - 8 * 8 = 36 pixels; (3, 3) is
    // the first one within it.
    c->FrameRgn(TRegion::FromRect(2, 2, 12, 12), clRed, 1, 1);
    EXPECT_EQ(CountPixels(bmp, clRed), 36);
    EXPECT_EQ(c->Pixels(3, 3), clWhite);
}

TEST_F(CanvasTest, TransparentBitmapLeavesItsKeyColourUnpainted) {
    TBitmap glyph(4, 4);
    glyph.Canvas()->Brush()->SetColor(clOlive);
    glyph.Canvas()->FillRect(Rect(0, 0, 4, 4));
    glyph.Canvas()->SetPixels(1, 1, clRed);
    glyph.SetTransparent(true);  // bottom-left pixel: olive
    // Glyph pixel (1, 1) lands on (11, 11). Pixels of the key colour are skipped, so (10, 10)
    // keeps the white of the destination.
    c->Draw(10, 10, &glyph);
    EXPECT_EQ(c->Pixels(11, 11), clRed);
    EXPECT_EQ(c->Pixels(10, 10), clWhite);
}

TEST_F(CanvasTest, ImageListAddMaskedWithWhiteLeavesWhiteTransparent) {
    TImageList list(8, 8);
    TBitmap strip(16, 8);  // two images: white with a black dot each
    strip.Canvas()->SetPixels(2, 2, clBlack);
    strip.Canvas()->SetPixels(8 + 5, 5, clBlack);
    // The result is the index of the first image added, while the 16-pixel strip is cut into two
    // images of the list's width of 8.
    EXPECT_EQ(list.AddMasked(&strip, clWhite), 0);
    EXPECT_EQ(list.Count(), 2);
    // A background other than white tells a transparent pixel from one painted white.
    c->Brush()->SetColor(clYellow);
    c->FillRect(Rect(0, 0, 40, 30));
    // Draws the second image. Its dot is at 8 + 5 in the strip and so at 5 in the image; (2, 2)
    // would show the dot of the first.
    list.Draw(c, 0, 0, 1);
    EXPECT_EQ(c->Pixels(5, 5), clBlack);
    EXPECT_EQ(c->Pixels(2, 2), clYellow);
    EXPECT_EQ(CountPixels(bmp, clYellow), 40 * 30 - 1);
    // The first image drawn at x = 20 puts its dot at 22.
    list.Draw(c, 20, 0, 0, false);  // disabled: gray shape
    EXPECT_EQ(c->Pixels(22, 2), clGray);
}

TEST_F(CanvasTest, NamedResourcesLoadAndUnknownNamesRaise) {
    TBitmap b;
    for (const char* name : {"SDRIGHT", "SDLEFT", "SDDOWN", "SDUP", "DBBPOST", "KWM_DBGARROW",
                             "QGMENU", "PGBTICKPLUS"}) {
        b.LoadFromResourceName(name);
        EXPECT_FALSE(b.Empty()) << name;
    }
    // The loop left another picture in b, so this one is loaded again before its size is checked.
    b.LoadFromResourceName("SDRIGHT");
    EXPECT_EQ(b.Width(), 7);
    EXPECT_EQ(b.Height(), 11);
    EXPECT_THROW(b.LoadFromResourceName("NOSUCH"), EResNotFound);
}

TEST(ColourTest, SystemColoursResolveAndPlainOnesPassThrough) {
    // Red sits in the lowest byte of a colour value and blue in the third, so RGB(1, 2, 3) is
    // 0x030201.
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    // A system colour is a marker value, not a colour, so resolving it has to give a different
    // number.
    EXPECT_NE(ColorToRGB(clBtnFace), clBtnFace);
    EXPECT_EQ(GetRValue(RGB(1, 2, 3)), 1);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

TEST(FontTest, SizeAndHeightMoveTogether) {
    TFont f;
    f.SetHeight(-12);
    // A negative height is the character height in pixels. At 96 dots per inch 12 pixels are 12 *
    // 72 / 96 = 9 points, and 8 points are 10.67 pixels, rounded to 11.
    EXPECT_EQ(f.Size(), 9);
    f.SetSize(8);
    EXPECT_EQ(f.Height(), -11);
    int changes = 0;
    // Attached after the size changes, so the counter sees only the names. Setting the same name
    // again is no change and raises no event.
    f.OnChange = [&](TGraphicsObject*) { ++changes; };
    f.SetName("Arial");
    f.SetName("Arial");
    EXPECT_EQ(changes, 1);
}

}  // namespace
