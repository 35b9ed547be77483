// Owner-drawn buttons: corner radius, the hover and press looks, the
// section settings, drop-down and check-box sections, the disabled look,
// glyph layout and the modal result.

#include "controls/kwmbuttons.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "platform/rtl/properties.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Sends mouse and hover messages straight to owner-drawn buttons on a shown form, then reads back
// the look, the positions and the radius that the last paint left behind. Painted values change
// only with a paint, so the tests call Repaint before reading them. The main button is 100 x 20;
// with the narrowest section of 15 pixels, its section starts at x = 85, and clicks on either side
// of that line have different effects.
class ButtonTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 300, 200);
        button = new TkwmButton(form);
        button->SetParent(form);
        button->SetBounds(10, 10, 100, 20);
        button->OnClick = [this](TObject*) { ++clicks; };
        // A button made in code is not loaded from a form resource, so the step that normally
        // follows loading is called by hand.
        button->Loaded();
        form->Show();
        Application->ProcessMessages();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    void Click(TControl* c, int x, int y) {
        // Goes directly to the control's message handling with coordinates relative to the
        // control, so neither the real pointer nor the queue is involved.
        c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
        c->Perform(WM_LBUTTONUP, 0, MakeLParam(x, y));
    }
    TForm* form = nullptr;
    TkwmButton* button = nullptr;
    int clicks = 0;
};

TEST_F(ButtonTest, CornerRadiusIsLimitedByTheButtonsSize) {
    for (auto [rounding, radius] : {std::pair{10, 6}, {4, 4}, {0, 0}}) {
        button->SetCornerRounding(rounding);
        button->Repaint();
        // The painted radius is limited, not the setting: on this button a rounding of 10 is drawn
        // as 6, while 4 and 0 are drawn as given.
        EXPECT_EQ(button->PaintedRadius(), radius) << rounding;
    }
    // A nonzero value first, so that the 0 read afterwards must come from the negative value being
    // raised.
    button->SetCornerRounding(11);
    button->SetCornerRounding(-1);
    EXPECT_EQ(button->CornerRounding(), 0);
}

TEST_F(ButtonTest, HoverAndPressAlwaysShowAChange) {
    button->Perform(CM_MOUSEENTER, 0, 0);
    button->Repaint();
    EXPECT_EQ(button->CurrentStyle(), button->StyleOver());
    // The over look starts with the same direction as the up look; it is turned round so that
    // hovering can be seen.
    EXPECT_EQ(button->StyleOver()->Direction(), fdBottomToTop);
    button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    EXPECT_EQ(button->CurrentStyle(), button->StyleDown());
    // The pressed look equals neither the up nor the changed over look.
    EXPECT_EQ(button->StyleDown()->Direction(), fdTopToBottom);
    // Released inside the button, the pointer is still over it: the look goes back to over, not to
    // up, and the click counts.
    button->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));
    EXPECT_EQ(button->CurrentStyle(), button->StyleOver());
    EXPECT_EQ(clicks, 1);
    button->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(button->CurrentStyle(), button->StyleUp());
}

TEST_F(ButtonTest, SectionSettings) {
    TFeatures* f = button->Features();
    struct Case {
        int32_t set, stored;
    };
    // Zero and less mean no section and are stored as 0; anything above is brought into 15..30. So
    // 1 and 8 become 15, 40 becomes 30, and 22 stays.
    for (Case c : {Case{8, 15}, {40, 30}, {-3, 0}, {22, 22}, {1, 15}}) {
        f->SetSectionWidth(c.set);
        EXPECT_EQ(f->SectionWidth(), c.stored) << c.set;
    }
    f->SetSectionWidth(0);
    // A section type that needs room widens an absent section to the minimum of 15; assigning a
    // menu does the same below.
    f->SetSectionType(stDDSplit);
    EXPECT_EQ(f->SectionWidth(), 15);
    TPopupMenu menu(nullptr);
    f->SetSectionWidth(0);
    f->SetDropDownMenu(&menu);
    EXPECT_EQ(f->SectionWidth(), 15);
    // Taking the menu away drops the section again, even though the type is still stDDSplit. It
    // also detaches the local menu before that goes out of scope.
    f->SetDropDownMenu(nullptr);
    EXPECT_EQ(f->SectionWidth(), 0);
}

TEST_F(ButtonTest, SplitButtonOpensTheMenuOnItsSectionAndClicksElsewhere) {
    auto menu = new TPopupMenu(form);
    auto item = new TMenuItem(nullptr);
    item->SetCaption("Choice");
    menu->Items()->Add(item);
    int popups = 0;
    menu->OnPopup = [&](TObject*) { ++popups; };
    // The width was 0, so this gives a section of 15: x = 90 falls inside it and opens the menu, x
    // = 80 falls on the body and clicks.
    button->Features()->SetSectionType(stDDSplit);
    button->Features()->SetDropDownMenu(menu);
    Click(button, 90, 10);
    EXPECT_EQ(popups, 1);
    ASSERT_NE(menu->MenuWindow(), nullptr);
    EXPECT_TRUE(menu->MenuWindow()->isVisible());
    EXPECT_EQ(clicks, 0);
    menu->CloseMenu();
    Click(button, 80, 10);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clicks, 1);
    // Freeing the menu clears the reference and the section's width, so
    // the whole button clicks.
    delete menu;
    EXPECT_EQ(button->Features()->DropDownMenu(), nullptr);
    Click(button, 90, 10);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, CheckBoxSectionTogglesDownAndShowsTheBoxOnlyWhileDown) {
    button->Features()->SetSectionType(stCBChecked);
    // Both looks are made the same plain white, so a pixel that changes with Down can only come
    // from the check box.
    button->StyleUp()->SetDirection(fdNone);
    button->StyleUp()->SetSolidColor(clWhite);
    button->StyleDown()->Assign(button->StyleUp());
    auto boxPixel = [this] {
        button->Repaint();
        // The check box's frame at the left edge of the section.
        return button->Canvas()->Pixels(100 - 15, 10);
    };
    EXPECT_EQ(boxPixel(), clWhite);
    // x = 50 is left of the section, so the body of the button toggles Down too, and each toggle
    // still runs OnClick.
    Click(button, 50, 10);
    EXPECT_TRUE(button->Down());
    EXPECT_NE(boxPixel(), clWhite);
    Click(button, 50, 10);
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, DisabledLookAndGlyphSilhouette) {
    auto pg = new TkwmPGButton(form);
    pg->SetParent(form);
    pg->SetBounds(10, 50, 100, 30);
    pg->Loaded();
    pg->SetEnabled(false);
    pg->Repaint();
    EXPECT_EQ(pg->CurrentStyle(), pg->DisabledStyle());
    EXPECT_EQ(pg->DisabledStyle()->ColorFrom(), TColor(0x808080));
    EXPECT_EQ(pg->DisabledStyle()->ColorTo(), clWhite);
    EXPECT_EQ(pg->DisabledStyle()->FontColor(), clGray);
    TBitmap* glyph = pg->Glyph();
    ASSERT_FALSE(glyph->Empty());
    // The bottom left pixel gives the glyph's transparent colour; every other colour must appear
    // on the button as the grey silhouette.
    const TColor transparent = glyph->Canvas()->Pixels(0, glyph->Height() - 1);
    int opaque = 0;
    for (int y = 0; y < glyph->Height(); ++y)
        for (int x = 0; x < glyph->Width(); ++x)
            if (glyph->Canvas()->Pixels(x, y) != transparent) {
                ++opaque;
                EXPECT_EQ(pg->Canvas()->Pixels(pg->GlyphPos().X + x, pg->GlyphPos().Y + y),
                          TColor(0x808080));
            }
    // Without this, a glyph of nothing but transparent pixels would pass the loop unchecked.
    EXPECT_GT(opaque, 0);
    int pgClicks = 0;
    pg->OnClick = [&](TObject*) { ++pgClicks; };
    Click(pg, 50, 10);
    EXPECT_EQ(pgClicks, 0);
}

TEST_F(ButtonTest, GlyphAndCaptionAreCentredTogether) {
    TBitmap glyph(16, 16);
    glyph.Canvas()->Brush()->SetColor(clRed);
    glyph.Canvas()->FillRect(Rect(0, 0, 16, 16));
    button->SetGlyph(&glyph);
    button->SetCaption("OK");
    button->Repaint();
    const int32_t tw = button->Canvas()->TextWidth("OK");
    // Glyph, a gap of 2 and the text are centred as one block around 50, with the fraction cut
    // off. A text 20 wide gives 50 - 19 = 31, and the caption starts at 31 + 18 = 49.
    EXPECT_EQ(button->GlyphPos().X, static_cast<int32_t>(50 - (16 + tw + 2) / 2.0));
    EXPECT_EQ(button->CaptionPos().X, button->GlyphPos().X + 18);
    // (20 - 16) / 2 rows are left above the glyph.
    EXPECT_EQ(button->GlyphPos().Y, 2);
    button->SetLayout(gpTop);
    button->Repaint();
    // With the glyph on top, each part is centred by itself: (100 - 16) / 2 = 42. The 16 and the
    // gap of 2 now separate them vertically.
    EXPECT_EQ(button->GlyphPos().X, 42);
    EXPECT_EQ(button->CaptionPos().Y, button->GlyphPos().Y + 18);
}

TEST_F(ButtonTest, ModalResultClosesTheModalForm) {
    TWatchdog watchdog;
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 200, 100);
    auto ok = new TkwmButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetBounds(10, 10, 80, 24);
    ok->SetModalResult(mrOk);
    ok->Loaded();
    dialog.OnShow = [ok, this](TObject*) {
        // ShowModal blocks until the dialog closes, so the click is left to a timer that fires
        // inside the modal loop.
        QTimer::singleShot(0, [ok, this] { Click(ok, 5, 5); });
    };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
}

TEST_F(ButtonTest, PredefinedGlyphsComeFromTheirResources) {
    TkwmPGButton pg(nullptr);
    EXPECT_EQ(GetPropValue(pg, "PredefinedGlyph"), "pgTick");
    for (auto kind : {pgTick, pgCross, pgBack, pgTickPlus, pgPlus, pgMinus, pgForward}) {
        pg.SetPredefinedGlyph(kind);
        TBitmap expected;
        expected.LoadFromResourceName(PredefinedGlyphResource(kind));
        // Stops at the first mismatch; the expected size is read from the same resource name that
        // the button should have used.
        ASSERT_EQ(pg.Glyph()->Width(), expected.Width());
        EXPECT_TRUE(pg.Glyph()->Transparent());
    }
    EXPECT_STREQ(PredefinedGlyphResource(pgMinus), "DBBDELETE");
}

}  // namespace
