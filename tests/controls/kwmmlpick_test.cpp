// The multi-level pick list: choice lines read and written, levels shown
// in place, choosing with keys and mouse, ticks, and the launcher.

#include "controls/kwmmlpick.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/kwmdbgridcelleditor_pickers.h"
#include "controls/kwmpickers.h"
#include "controls/lucode.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/grids.h"
#include "platform/ui/winapi.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uievents.h"
#include "tests/platform/ui/uirender.h"
#include "tests/platform/ui/uitest.h"

namespace {

// The level mark. A choice line carries one for each level it lies below the top, so M + M +
// "Deep" is two levels down.
const std::string M = "\xAC";

TEST(PickLine, ParsesCaptionCommandImageAndFlags) {
    // After the tilde come the command, the image index and the flag letters. The rows fix the
    // defaults: no command gives 0, no image gives -1, and without letters a line is visible,
    // enabled and unticked. The letters h, d and c turn these round. A number that can't be read
    // falls back to its default, as in "Odd~x,y", and a third field without a known letter, the 3
    // in "Three~1,2,3", changes nothing.
    const struct {
        std::string line;
        std::string levels, caption;
        int32_t command, image;
        bool visible, enabled, checked;
    } cases[] = {
        {"Delete Current Row~7", "", "Delete Current Row", 7, -1, true, true, false},
        {"Plain", "", "Plain", 0, -1, true, true, false},
        {M + M + "Deep~3,2", M + M, "Deep", 3, 2, true, true, false},
        {"Flags~ 4,1,hdc", "", "Flags", 4, 1, false, false, true},
        {"Written~5,-1,VEC", "", "Written", 5, -1, true, true, true},
        {"Odd~x,y", "", "Odd", 0, -1, true, true, false},
        {"Three~1,2,3", "", "Three", 1, 2, true, true, false},
        {"--", "", "--", 0, -1, true, true, false},
    };
    for (const auto& c : cases) {
        const TkwmPickRecord r = ParsePickLine(c.line);
        EXPECT_EQ(r.Levels, c.levels) << c.line;
        EXPECT_EQ(r.Caption, c.caption) << c.line;
        EXPECT_EQ(r.Command, c.command) << c.line;
        EXPECT_EQ(r.ImageIndex, c.image) << c.line;
        EXPECT_EQ(r.Visible, c.visible) << c.line;
        EXPECT_EQ(r.Enabled, c.enabled) << c.line;
        EXPECT_EQ(r.Checked, c.checked) << c.line;
    }
}

// A record whose command is 0 and whose other values are defaults loses its tail, so "Sub~0" comes
// back as "Sub". A tick or an image brings the full form, with a letter for each of the three
// flags: "X~0,3,h" has no letters for enabled and ticked, and E and U are filled in.
TEST(PickLine, WritesBackTheFullFormOnlyWhenNeeded) {
    TkwmPickRecord r = ParsePickLine("Add Row~5");
    r.Checked = true;
    EXPECT_EQ(FormatPickRecord(r), "Add Row~5,-1,VEC");
    EXPECT_EQ(FormatPickRecord(ParsePickLine(M + "Sub~0")), M + "Sub");
    EXPECT_EQ(FormatPickRecord(ParsePickLine("X~0,3,h")), "X~0,3,HEU");
}

class LauncherTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        launcher = new TkwmPickListLauncher(nullptr);
        TStringList lines;
        for (const std::string& s : {std::string("Add Row~5"), M + "Insert~6,,d", M + "Append~7,,c",
                                     std::string("Off~8,,D")})
            lines.Add(s);
        // The string list ends with SetUp while the tests go on reading and changing the choices,
        // so the fixture relies on the launcher holding its own copy.
        launcher->SetChoices(&lines);
    }
    void TearDown() override {
        delete launcher;
        UiTest::TearDown();
    }
    TkwmPickListLauncher* launcher = nullptr;
};

TEST_F(LauncherTest, FindsLinesAndReadsAndWritesTheirFlags) {
    EXPECT_EQ(launcher->Count(), 4);
    // The search ignores case and leaves out the tail: "add row" finds "Add Row~5".
    EXPECT_EQ(launcher->IndexOfChoice("add row"), 0);
    EXPECT_EQ(launcher->IndexOfChoice("Append"), 2);  // without its level mark
    EXPECT_EQ(launcher->IndexOfChoice(M + "Append"), 2);
    EXPECT_EQ(launcher->IndexOfChoice("Nothing"), -1);
    // Flag 0 is visible and flag 1 is enabled. "Insert~6,,d" is disabled but still visible, so the
    // two answers differ.
    EXPECT_FALSE(launcher->GetItemFlag(TOverloadIndex::FromIndex(1), 1));
    EXPECT_TRUE(launcher->GetItemFlag(TOverloadIndex::FromIndex(1), 0));
    EXPECT_TRUE(launcher->GetChecked(TOverloadIndex::FromCaption("Append")));
    // An index past the end reads as unticked instead of raising an error.
    EXPECT_FALSE(launcher->GetChecked(TOverloadIndex::FromIndex(9)));
    TkwmPickRecord r;
    EXPECT_FALSE(launcher->GetItem(TOverloadIndex{5, 0, {}}, r));
    // Setting a flag rewrites the stored line in its full form, so the text of a choice changes
    // even though its caption and command stay the same.
    launcher->SetChecked(TOverloadIndex::FromIndex(0), true);
    EXPECT_EQ(launcher->Choices()->Strings(0), "Add Row~5,-1,VEC");
    // The empty image field of "Off~8,,D" is written back as -1, and D gives way to E.
    launcher->SetItemFlag(TOverloadIndex::FromCaption("Off"), true, 1);
    EXPECT_EQ(launcher->Choices()->Strings(3), "Off~8,-1,VEU");
}

// Drives one pick form by calling its grid's event handlers directly. Each reported choice is kept
// in results as key, path and tag joined by bars, so "C|A|3" is item C below A with command 3.
class MLPickTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The pointer belongs to the whole session, so its place is kept before the fixture moves
        // it and is put back in TearDown.
        pointer = GetCursorPos();
        // A fixed work area makes the placement tests independent of the screen they run on.
        Screen->SetWorkAreaOverride(Rect(0, 0, 1000, 800));
        SetCursorPos(100, 100);
        pick = new TkwmMLPickForm(nullptr);
        // Hiding instead of freeing on close keeps the form usable after a choice. Several tests
        // choose more than once, and TearDown deletes the form itself.
        pick->SetWantOnClose(caHide);
        pick->OnResult = [this](const std::string& key, const std::string& path, int32_t tag) {
            results.push_back(key + "|" + path + "|" + std::to_string(tag));
        };
    }
    void TearDown() override {
        delete pick;
        SetCursorPos(pointer.X, pointer.Y);
        UiTest::TearDown();
    }
    TPoint pointer{};
    void Load(std::vector<std::string> lines, bool allowChecked = false) {
        list.Clear();
        for (const std::string& l : lines)
            list.Add(l);
        // Setup may run again on the same form: some tests load a second list and expect nothing
        // of the first to remain.
        pick->Setup(&list, nullptr, allowChecked);
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        // RowsInUse leaves out the title row, so the open level runs from FixedRows for RowsInUse
        // rows. ItemAtRow turns a grid row into an index in Items, which holds the lines of the
        // closed levels too.
        for (int32_t row = pick->FixedRows(); row < pick->FixedRows() + pick->RowsInUse(); ++row)
            out.push_back(pick->Items()[pick->ItemAtRow(row)].Caption);
        return out;
    }
    void MouseUp(TMouseButton button, int32_t col, int32_t row) {
        // Aims at the middle of the cell, so the handler can work out the row and column from the
        // coordinates alone.
        const TRect r = pick->Selections()->CellRect(col, row);
        pick->Selections()->OnMouseUp(pick->Selections(), button, {}, (r.Left + r.Right) / 2,
                                      (r.Top + r.Bottom) / 2);
    }
    void Key(uint16_t vk) {
        uint16_t k = vk;
        pick->Selections()->OnKeyDown(pick->Selections(), k, {});
        // Set again so that the key-up handler gets the full code whatever the key-down handler
        // did to k.
        k = vk;
        pick->Selections()->OnKeyUp(pick->Selections(), k, {});
    }
    TStringList list;
    TkwmMLPickForm* pick = nullptr;
    std::vector<std::string> results;
};

TEST_F(MLPickTest, LevelsOpenInPlaceAndGoBackUp) {
    Load({"A", M + "B~2", M + "C~3", "D~4"});
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "D"}));
    // A list with sub-levels has a title row even at the top level, so the first item sits in grid
    // row 1, not 0.
    EXPECT_EQ(pick->FixedRows(), 1);
    EXPECT_FALSE(pick->Items()[0].Leaf);
    EXPECT_TRUE(pick->Items()[3].Leaf);
    MouseUp(mbLeft, 1, 1);  // A opens its level
    // Choosing an item that has a level below it opens that level and reports nothing; only leaves
    // give a result.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(pick->OpenPath(), "A");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"B", "C"}));
    MouseUp(mbRight, 1, 1);
    EXPECT_EQ(pick->OpenPath(), "");
    Key(VK_RETURN);  // Enter on the current (first) row opens A again
    EXPECT_EQ(pick->OpenPath(), "A");
    MouseUp(mbLeft, 1, 0);  // the title row goes up too
    EXPECT_EQ(pick->OpenPath(), "");
    // EnterItem takes an index in Items, not a grid row, and opens the level which holds that
    // item. Index 1 is B, so the level of A opens and C stands in row 2.
    pick->EnterItem(1);
    MouseUp(mbLeft, 1, 2);
    EXPECT_EQ(results, (std::vector<std::string>{"C|A|3"}));
}

// B has two marks but no line with one mark before it. It becomes a child of A, the nearest line
// above, instead of being lost or starting an unnamed level.
TEST_F(MLPickTest, ALineTwoLevelsDeeperIsOneLevelDeeper) {
    Load({"A", M + M + "B", "C"});
    EXPECT_EQ(pick->Items()[1].Path, "A");
    EXPECT_FALSE(pick->Items()[0].Leaf);
    pick->EnterItem(1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"B"}));
}

TEST_F(MLPickTest, LongLevelsShowTwentyFiveRowsAndAScrollBar) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i)
        lines.push_back("Item " + std::to_string(i));
    Load(lines);
    EXPECT_EQ(pick->RowsInUse(), 30);
    // A flat list has no title row, so here grid rows and item indexes are the same.
    EXPECT_EQ(pick->FixedRows(), 0);
    // The height stops growing at 25 rows of 20 pixels plus 4, which is 504, although 30 rows are
    // in use.
    EXPECT_EQ(pick->Height(), 4 + 25 * 20);
    EXPECT_EQ(pick->Selections()->ScrollBars(), ssVertical);
    Load({"x", "y"});
    EXPECT_EQ(pick->Selections()->ScrollBars(), ssNone);
}

TEST_F(MLPickTest, DisabledItemsAndSeparatorsCannotBeChosen) {
    Load({"Off~1,,d", "--", "On~2"});
    MouseUp(mbLeft, 1, 0);
    Key(VK_RETURN);
    MouseUp(mbLeft, 1, 1);
    EXPECT_TRUE(results.empty());
    // A separator row is 6 pixels high, against 20 for an ordinary row.
    EXPECT_EQ(pick->Selections()->RowHeights(1), 6);
    MouseUp(mbLeft, 1, 2);
    // The path is empty for a choice at the top level, hence the two bars side by side.
    EXPECT_EQ(results, (std::vector<std::string>{"On||2"}));
}

// Column 0 holds the icons and column 1 the captions. A click in either one chooses the item;
// CheckedClick tells afterwards which of them it was, and it is set only while ticks are allowed.
TEST_F(MLPickTest, ClicksInTheIconColumnReportTheTick) {
    Load({"Tickable~1", "Other~2,,c"}, true);
    EXPECT_TRUE(pick->Items()[1].Checked);
    MouseUp(mbLeft, 0, 0);
    EXPECT_TRUE(pick->CheckedClick());
    MouseUp(mbLeft, 1, 1);
    EXPECT_FALSE(pick->CheckedClick());
    EXPECT_EQ(results.size(), 2u);
    // Without AllowChecked the flag never sets and ticks are ignored.
    Load({"Tickable~1", "Other~2,,c"}, false);
    EXPECT_FALSE(pick->Items()[1].Checked);
    MouseUp(mbLeft, 0, 0);
    EXPECT_FALSE(pick->CheckedClick());
}

// The search ignores case and starts below the current row, so from row 0 'B' finds Banana in row
// 1 and 'b' then finds berry in row 2. HotRow moves along with the current row.
TEST_F(MLPickTest, ALetterMovesToTheNextItemStartingWithIt) {
    Load({"apple", "Banana", "berry", "Cherry", "bean"});
    char key = 'B';
    pick->Selections()->OnKeyPress(pick->Selections(), key);
    EXPECT_EQ(pick->Selections()->Row(), 1);
    EXPECT_EQ(pick->HotRow(), 1);
    key = 'b';
    pick->Selections()->OnKeyPress(pick->Selections(), key);
    EXPECT_EQ(pick->Selections()->Row(), 2);
    key = 'a';  // no "a" below the current row: no move
    pick->Selections()->OnKeyPress(pick->Selections(), key);
    EXPECT_EQ(pick->Selections()->Row(), 2);
    Key(VK_END);
    EXPECT_EQ(pick->HotRow(), 4);
    Key(VK_HOME);
    EXPECT_EQ(pick->HotRow(), 0);
}

TEST_F(MLPickTest, PlacedAtThePointerAndAboveWhenNoRoomBelow) {
    Load({"a", "b"});
    EXPECT_EQ(pick->Left(), 100);
    EXPECT_EQ(pick->Top(), 100);
    auto* other = new TkwmMLPickForm(nullptr);
    // The pointer has to be moved before Setup, because that call places the form. From 790 only
    // 10 pixels are left above the work area's edge at 800, too few for two rows, so the bottom of
    // the form goes to the pointer.
    SetCursorPos(500, 790);
    TStringList lines;
    lines.Add("a");
    lines.Add("b");
    other->Setup(&lines, nullptr, false);
    EXPECT_EQ(other->Top() + other->Height(), 790);
    delete other;
}

TEST_F(UiTest, LauncherPopupOpensAtThePointerAndReportsTheChoice) {
    TWatchdog watchdog;
    Screen->SetWorkAreaOverride(Rect(0, 0, 1000, 800));
    auto* form = new TForm(nullptr);
    form->SetBounds(50, 50, 400, 300);
    form->Show();
    TkwmPickListLauncher launcher(nullptr);
    launcher.SetAllowChecked(true);
    TStringList lines;
    lines.Add("First~1");
    lines.Add("Second~2");
    launcher.SetChoices(&lines);
    int popups = 0;
    launcher.OnPopup = [&](TObject*) { ++popups; };
    std::string got;
    int32_t tag = 0;
    launcher.GetPickListResult = [&](std::string& key, std::string&, int32_t t) {
        got = key;
        tag = t;
    };
    const TPoint pointer = GetCursorPos();
    SetCursorPos(120, 130);
    // A value no popup here would produce, so the check on the position fails if the timer's code
    // never ran.
    TPoint at{-5, -5};
    // Popup does not return until the pick list is closed, so the click must be queued beforehand.
    // The timer fires in the event loop that Popup runs.
    QTimer::singleShot(20, [&] {
        TkwmMLPickForm* pick = launcher.PickForm();
        // ASSERT_NE leaves just this lambda, not the test, when it fails.
        ASSERT_NE(pick, nullptr);
        at = pick->BoundsRect().TopLeft();
        const TRect r = pick->Selections()->CellRect(0, 1);
        pick->Selections()->OnMouseUp(pick->Selections(), mbLeft, {}, r.Left + 2, r.Top + 2);
    });
    // The coordinates -1, -1 stand for the pointer's position, here 120, 130.
    launcher.Popup(-1, -1);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(at, (TPoint{120, 130}));
    EXPECT_EQ(got, "Second");
    EXPECT_EQ(tag, 2);
    EXPECT_EQ(launcher.PickForm(), nullptr);
    // A click in the icon column flipped the line's tick.
    EXPECT_TRUE(launcher.GetChecked(TOverloadIndex::FromIndex(1)));
    delete form;
    SetCursorPos(pointer.X, pointer.Y);
}

TEST_F(UiTest, GridHookShowsThePickListAndReportsTheChoice) {
    TInstalledPickers pickers;
    auto* owner = new TForm(nullptr);
    {
        // The inner block ends the hook's life before the component count is read, which shows
        // that the form made for the owner goes away with the hook.
        auto hook = CellPickerFactory()->CreatePickList(owner);
        ASSERT_NE(hook, nullptr);
        TStringList items;
        items.Add("Equals~1");
        items.Add("Like~2");
        std::string got;
        hook->OnResult = [&](const std::string& key, const std::string&, int32_t tag) {
            got = key + "~" + std::to_string(tag);
        };
        hook->Setup(&items, nullptr, false);
        // The hook does not hand out its form, so it is fetched as the owner's first component.
        auto* pick = dynamic_cast<TkwmMLPickForm*>(owner->Components(0));
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->RowsInUse(), 2);
        const TRect r = pick->Selections()->CellRect(1, 1);
        pick->Selections()->OnMouseUp(pick->Selections(), mbLeft, {}, r.Left + 2, r.Top + 2);
        EXPECT_EQ(got, "Like~2");
    }
    EXPECT_EQ(owner->ComponentCount(), 0);
    delete owner;
}

// The title of an open sub-level is written from the left edge of the
// icon column, whole, in bold.
TEST_F(MLPickTest, SubLevelTitleShowsThePathWhole) {
    Load({"Report Grids", M + "Sort~1", M + "Group~2", "Other~3"});
    pick->Show();
    Application->ProcessMessages();
    TDrawGrid* grid = pick->Selections();
    // Row 0 is the title row, so this click opens "Report Grids", the first item.
    ClickOnCell(grid, 1, 1);
    ASSERT_EQ(pick->OpenPath(), "Report Grids");
    const QImage image = Render(grid, "mlpick_sublevel_title");
    // The title is drawn across both columns, so the ink is sought in the two cells of row 0 taken
    // together.
    const QRect title = CellIn(grid, grid, 0, 0).united(CellIn(grid, grid, 1, 0));
    const auto [first, last] = InkSpan(image, title);
    const QRect icon = CellIn(grid, grid, 0, 0);
    EXPECT_GE(first, icon.left());
    EXPECT_LE(first, icon.left() + 4) << "the text starts in the icon column";
    // The grid's own canvas is switched to bold just to measure the expected width, and set back
    // afterwards.
    grid->Canvas()->Font()->SetStyle({fsBold});
    const int32_t bold = grid->Canvas()->TextWidth("Report Grids");
    grid->Canvas()->Font()->SetStyle({});
    // Both ends of the span count, hence the + 1. The ink of a text may differ by a few pixels
    // from its measured width.
    EXPECT_NEAR(last - first + 1, bold, 3);
}

}  // namespace
