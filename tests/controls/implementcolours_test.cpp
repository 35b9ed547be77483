// The colour-scheme applier: styling by exact class name through published
// properties, classes lacking properties, grids keeping their row height,
// style records, and the form's own colours.

#include "controls/implementcolours.h"

#include <gtest/gtest.h>

#include "controls/kwmbuttons.h"
#include "controls/kwmpages.h"
#include "platform/rtl/properties.h"
#include "tests/platform/ui/uitest.h"

namespace {

// Stand-ins with the class names the applier looks for.
class TkwmEdit : public TCustomControl {
    // Declares the run-time class name, the text by which the applier recognises a control.
    VOD_CLASS(TkwmEdit, TCustomControl)
public:
    using TCustomControl::TCustomControl;
    TColor BorderColor() const { return border; }
    void SetBorderColor(TColor v) { border = v; }
    TColor BorderColorHot() const { return hot; }
    void SetBorderColorHot(TColor v) { hot = v; }
    TColor ColorEditing() const { return editing; }
    void SetColorEditing(TColor v) { editing = v; }
    // All start at 0, a value the test scheme does not use for them, so an unset property cannot
    // pass for a styled one.
    TColor border = 0, hot = 0, editing = 0;
};
class TLabel : public TGraphicControl {
    VOD_CLASS(TLabel, TGraphicControl)
public:
    using TGraphicControl::TGraphicControl;
    bool Transparent() const { return transparent; }
    void SetTransparent(bool v) { transparent = v; }
    bool transparent = false;
};
// A grid without Flat whose font change moves its row height.
class TkwmStringGrid : public TCustomControl {
    VOD_CLASS(TkwmStringGrid, TCustomControl)
public:
    using TCustomControl::TCustomControl;
    int32_t DefaultRowHeight() const { return rowHeight; }
    void SetDefaultRowHeight(int32_t v) { rowHeight = v; }
    // Mimics a grid that recalculates its rows when the font changes. Setting the scheme's font
    // colour triggers this, so the applier has to put 18 back over the 40.
    void CMFontChanged(TMessage& m) override {
        rowHeight = 40;
        TCustomControl::CMFontChanged(m);
    }
    int32_t rowHeight = 18;
};
// Inherits every button property but has another name, so it shows that descendants are not
// matched.
class TMyButton : public TkwmButton {
    VOD_CLASS(TMyButton, TkwmButton)
public:
    using TkwmButton::TkwmButton;
};

}  // namespace

// The applier knows the controls only through the property names listed here. A name left out is a
// property that the class lacks, as Flat is for the grid below.
VOD_IMPLEMENT_CLASS(
    TkwmEdit, Publish::Color("BorderColor", &TkwmEdit::BorderColor, &TkwmEdit::SetBorderColor),
    Publish::Color("BorderColorHot", &TkwmEdit::BorderColorHot, &TkwmEdit::SetBorderColorHot),
    Publish::Color("ColorEditing", &TkwmEdit::ColorEditing, &TkwmEdit::SetColorEditing))
VOD_IMPLEMENT_CLASS(TLabel,
                    Publish::Boolean("Transparent", &TLabel::Transparent, &TLabel::SetTransparent))
VOD_IMPLEMENT_CLASS(TkwmStringGrid,
                    Publish::Integer("DefaultRowHeight", &TkwmStringGrid::DefaultRowHeight,
                                     &TkwmStringGrid::SetDefaultRowHeight))
VOD_IMPLEMENT_CLASS(TMyButton)

namespace {

class ColourSchemeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The scheme is a global, so it is kept here and put back in TearDown; otherwise the
        // colours would leak into later tests.
        saved = ColourScheme;
        ColourScheme.SchemeName = "Blue";
        // Each colour differs from the others, so a value applied to the wrong property shows up
        // in the checks.
        ColourScheme.EditBorderColour = 0x111111;
        ColourScheme.HotBorderColour = 0x222222;
        ColourScheme.EditColour = 0x333333;
        ColourScheme.EditColourEditing = 0x444444;
        ColourScheme.EditFontColour = 0x555555;
        ColourScheme.FormColour = 0x666666;
        ColourScheme.FormFontColour = 0x777777;
        ColourScheme.GridColour = 0x888888;
        ColourScheme.GridFontColour = 0x999999;
        ColourScheme.ButtonCornerRounding = 4;
        // In order: border colour, border style, gradient start and end, direction, solid colour,
        // transparency, font colour. Border style and direction are names in text and must match
        // the published enumeration names.
        ColourScheme.ButtonUp = {clRed,           "bsNone", clLime, clBlue,
                                 "fdLeftToRight", clGray,   true,   clYellow};
        ColourScheme.TabActive = {clNavy,   "bsSingle", clAqua, clTeal,
                                  "fdNone", clSilver,   false,  clMaroon};
        // The tests make this form the owner of their controls and set no parent, so the applier
        // has to reach them through ownership.
        form = new TForm(nullptr);
    }
    void TearDown() override {
        delete form;
        ColourScheme = saved;
        UiTest::TearDown();
    }
    TColourScheme saved;
    TForm* form = nullptr;
};

TEST_F(ColourSchemeTest, EditsLabelsAndTheFormTakeTheScheme) {
    auto edit = new TkwmEdit(form);
    auto label = new TLabel(form);
    std::vector<uint32_t> posted;
    // Hides the fixture's member of the same name: this one holds the form's window procedure, not
    // the colour scheme.
    auto saved = form->WindowProc;
    form->WindowProc = [&](TMessage& m) {
        if (m.Msg == WM_COLOURSCHEMEAPPLIED)
            posted.push_back(m.Msg);
        saved(m);
    };
    ApplyColourScheme(form);
    EXPECT_EQ(edit->border, TColor(0x111111));
    EXPECT_EQ(edit->hot, TColor(0x222222));
    EXPECT_EQ(edit->Color(), TColor(0x333333));
    EXPECT_EQ(edit->editing, TColor(0x444444));
    EXPECT_EQ(edit->Font()->Color(), TColor(0x555555));
    EXPECT_TRUE(label->transparent);
    EXPECT_EQ(form->Color(), TColor(0x666666));
    EXPECT_EQ(form->Font()->Color(), TColor(0x777777));
    // Lets a message that is still queued arrive before counting. Exactly one is expected for the
    // whole form, not one for each control.
    Application->ProcessMessages();
    EXPECT_EQ(posted.size(), 1u);
    // The hook refers to locals of this test, while the form lives until TearDown; left in place,
    // it would use them after they are gone.
    form->WindowProc = saved;
}

TEST_F(ColourSchemeTest, ButtonsByExactNameAndStyleRecords) {
    auto button = new TkwmButton(form);
    auto mine = new TMyButton(form);
    ApplyColourScheme(form);
    EXPECT_EQ(button->CornerRounding(), 4);
    const TkwmButtonStyle* up = button->StyleUp();
    // The eight values of ButtonUp come back one by one, with the two names turned into their
    // enumeration values.
    EXPECT_EQ(up->BorderColor(), clRed);
    EXPECT_EQ(up->BorderStyle(), bsNone);
    EXPECT_EQ(up->ColorFrom(), clLime);
    EXPECT_EQ(up->ColorTo(), clBlue);
    EXPECT_EQ(up->Direction(), fdLeftToRight);
    EXPECT_EQ(up->SolidColor(), clGray);
    EXPECT_TRUE(up->Transparent());
    EXPECT_EQ(up->FontColor(), clYellow);
    // The unassigned over look's empty texts leave its names alone.
    EXPECT_EQ(button->StyleOver()->Direction(), fdTopToBottom);
    // The descendant keeps its own values: no rounding and a white gradient start, although the
    // scheme asks for 4 and clLime.
    EXPECT_EQ(mine->CornerRounding(), 0);
    EXPECT_EQ(mine->StyleUp()->ColorFrom(), TColor(0xFFFFFF));
}

TEST_F(ColourSchemeTest, PageHoldersAndGridsWithoutSomeProperties) {
    auto holder = new TkwmPageHolder(form);
    auto grid = new TkwmStringGrid(form);
    // Set to true first, so that the later false proves that giving the grid its own font colour
    // ended the parent's font.
    grid->SetParentFont(true);
    ApplyColourScheme(form);
    EXPECT_EQ(holder->Color(), TColor(0x666666));
    EXPECT_EQ(holder->Settings()->Color(), TColor(0x666666));
    EXPECT_EQ(holder->TabActive()->BorderColor(), clNavy);
    EXPECT_EQ(holder->TabActive()->Direction(), fdNone);
    EXPECT_EQ(holder->TabActive()->FontColor(), clMaroon);
    // The missing Flat must not stop the rest: colour and font are still applied.
    EXPECT_EQ(grid->Color(), TColor(0x888888));
    EXPECT_EQ(grid->Font()->Color(), TColor(0x999999));
    EXPECT_FALSE(grid->ParentFont());
    EXPECT_EQ(grid->rowHeight, 18);  // restored after the font change
}

}  // namespace
