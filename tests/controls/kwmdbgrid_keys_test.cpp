// The data grid's input: deleting with confirmation, Down at the end,
// keyboard range selection, bulk selection by keys and by the indicator
// title, check-box toggling, right clicks and cell and title hints.

#include <gtest/gtest.h>

#include "platform/ui/dialogs.h"
#include "tests/controls/kwmdbgrid_fixture.h"

namespace {

// Drives the grid through key presses, mouse presses and hint messages, then checks the data set,
// the row selection, the recorded dialogs and the raised events. Keys and clicks act on the data
// set's current record, so the tests place that record first and read it back afterwards. Grid
// rows count the title as row 0, which makes row 1 the first record, while record offsets passed
// to MoveBy start at 0. KwmGridKeysTest adds multi-select to the shared fixture; KwmGridHintTest
// works without that addition.
constexpr int32_t kName = 0, kFlag = 2;

class KwmGridKeysTest : public KwmGridTest {
protected:
    // Adds to the options the base set-up leaves instead of replacing them, so a test can take out
    // one option and keep the rest.
    void SetUp() override {
        KwmGridTest::SetUp();
        grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect});
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (size_t i = 0; i < data->Rows.size(); ++i)
            names.push_back(data->Cell(i, 0));
        return names;
    }
    // Each offset is counted from the first record, not from the previous one. Earlier selections
    // are not cleared, and the cursor stays on the last record listed.
    void SelectRecords(std::initializer_list<int> records) {
        for (int r : records) {
            data->First();
            data->MoveBy(r);
            grid->SelectedRows()->SetCurrentRowSelected(true);
        }
    }
};

TEST_F(KwmGridKeysTest, CtrlDeleteAsksByTheNumberOfSelectedRows) {
    // Deleting is disabled by default, so the option has to go before Ctrl+Delete can ask
    // anything.
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoDisableDelete});
    SelectRecords({1});
    dialogs->AnswerMessage(mrNo);
    grid->Key(VK_DELETE, {ssCtrl});
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, "Delete a record?");
    EXPECT_EQ(data->Rows.size(), 5u) << "No keeps the row";
    dialogs->AnswerMessage(mrYes);
    grid->Key(VK_DELETE, {ssCtrl});
    EXPECT_EQ(Names(), (std::vector<std::string>{"N0", "N2", "N3", "N4"}));

    // The offsets apply to the four rows left, N0, N2, N3 and N4: 0, 1 and 3 pick N0, N2 and N4,
    // which leaves N3. With more than one row selected the question changes to its plural form.
    SelectRecords({0, 1, 3});
    dialogs->AnswerMessage(mrYes);
    grid->Key(VK_DELETE, {ssCtrl});
    ASSERT_EQ(dialogs->Messages.size(), 3u);
    EXPECT_EQ(dialogs->Messages[2].Text, "Do you really want to delete the selected records?");
    EXPECT_EQ(Names(), (std::vector<std::string>{"N3"}));

    // With nothing selected the key deletes the current record, here the last one left. The
    // message count stays at 3 because it runs on from the earlier questions.
    grid->SetOptions(grid->Options() - TDBGridOptions{dgConfirmDelete});
    grid->SelectedRows()->Clear();
    grid->Key(VK_DELETE, {ssCtrl});
    EXPECT_EQ(dialogs->Messages.size(), 3u) << "no question without dgConfirmDelete";
    EXPECT_TRUE(data->Rows.empty());
}

TEST_F(KwmGridKeysTest, DisableDeleteSwallowsCtrlDelete) {
    ASSERT_TRUE(grid->ExOptions().Contains(eoDisableDelete));
    // KeyDown takes the key by reference and sets it to 0 once handled, so it is called directly
    // with a variable the test can read back.
    uint16_t key = VK_DELETE;
    grid->KeyDown(key, {ssCtrl});
    EXPECT_EQ(key, 0) << "consumed";
    EXPECT_TRUE(dialogs->Messages.empty());
    EXPECT_EQ(data->Rows.size(), 5u);
}

TEST_F(KwmGridKeysTest, DownOnTheLastRowAppendsUnlessInsertIsDisabled) {
    data->Last();
    grid->Key(VK_DOWN);
    EXPECT_EQ(data->State(), dsBrowse) << "eoDisableInsert is on by default";
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoDisableInsert});
    grid->Key(VK_DOWN);
    EXPECT_EQ(data->State(), dsInsert);
    grid->Key(VK_DOWN);
    EXPECT_EQ(data->State(), dsInsert) << "a blank new row is not appended twice";
    // Cancel drops the pending row, so the data set is back to its five rows.
    data->Cancel();
    EXPECT_EQ(data->Rows.size(), 5u);
}

TEST_F(KwmGridKeysTest, ShiftArrowsExtendAndShrinkTheRange) {
    data->First();
    // The row where the range starts counts too: three steps down from record 1 select records 1
    // to 4. The step up then unselects record 4, the row it leaves.
    for (int i = 0; i < 3; ++i)
        grid->Key(VK_DOWN, {ssShift});
    EXPECT_EQ(grid->SelectedRows()->Count(), 4);
    grid->Key(VK_UP, {ssShift});
    EXPECT_EQ(grid->SelectedRows()->Count(), 3);
    EXPECT_FALSE(grid->SelectedRows()->CurrentRowSelected() && data->RecNo() == 4);
    // Moving through the data set instead of by key reaches record 4 without changing the
    // selection, so its state can be read.
    data->MoveBy(1);
    EXPECT_FALSE(grid->SelectedRows()->CurrentRowSelected()) << "the fourth row was unselected";
    // A plain move clears the selection only without eoKeepSelection.
    grid->Key(VK_DOWN);
    EXPECT_EQ(grid->SelectedRows()->Count(), 3);
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoKeepSelection});
    grid->Key(VK_UP);
    EXPECT_EQ(grid->SelectedRows()->Count(), 0);
}

TEST_F(KwmGridKeysTest, CtrlLettersSelectUnselectAndInvert) {
    std::vector<TBulkSelect> bulk;
    int changes = 0;
    grid->OnStartBulkSelect = [&](TObject*, TBulkSelect s) { bulk.push_back(s); };
    grid->OnChangeSelection = [&](TObject*) { ++changes; };
    grid->Key('A', {ssCtrl});
    EXPECT_EQ(grid->SelectedRows()->Count(), 5);
    grid->Key('U', {ssCtrl});
    EXPECT_EQ(grid->SelectedRows()->Count(), 0);
    SelectRecords({1, 2});
    // Inverting 2 selected rows of 5 leaves the other 3.
    grid->Key('R', {ssCtrl});
    EXPECT_EQ(grid->SelectedRows()->Count(), 3);
    // An invert has no kind of its own: from a partial selection it is announced as bsmAll, and
    // from a full one, further down, as bsmNone.
    EXPECT_EQ(bulk, (std::vector<TBulkSelect>{bsmAll, bsmNone, bsmAll}));
    // This is a lower bound, one change for each of the three bulk keys, since marking single rows
    // may raise the event as well.
    EXPECT_GE(changes, 3);
    grid->Key('R', {ssCtrl});  // 2 of 5 selected again: a plain invert
    grid->Key('A', {ssCtrl});
    grid->Key('R', {ssCtrl});  // every row selected: unselect all
    EXPECT_EQ(bulk.back(), bsmNone);
    EXPECT_EQ(grid->SelectedRows()->Count(), 0);
}

TEST_F(KwmGridKeysTest, TheIndicatorTitleSelectsAndUnselectsAll) {
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator});
    grid->ClickCell(0, 0);
    EXPECT_EQ(grid->SelectedRows()->Count(), 5);
    grid->ClickCell(0, 0);
    EXPECT_EQ(grid->SelectedRows()->Count(), 0);
    // The option blocks both the title click and Ctrl+A. One count after both is enough, because
    // either of them working would leave 5 rows selected.
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoNoQuickSelectAll});
    grid->ClickCell(0, 0);
    grid->Key('A', {ssCtrl});
    EXPECT_EQ(grid->SelectedRows()->Count(), 0);
}

TEST_F(KwmGridKeysTest, ClicksSelectRowsAndShiftClicksSelectARange) {
    // Without eoKeepSelection a plain click starts a new selection, which the counts below build
    // on.
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoKeepSelection});
    grid->ClickCell(1, 2);
    EXPECT_EQ(grid->SelectedRows()->Count(), 1);
    // Ctrl adds row 4 to row 2, and the same click again takes row 4 out, so the count goes 1, 2,
    // 1.
    grid->ClickCell(1, 4, mbLeft, {ssCtrl});
    EXPECT_EQ(grid->SelectedRows()->Count(), 2);
    grid->ClickCell(1, 4, mbLeft, {ssCtrl});
    EXPECT_EQ(grid->SelectedRows()->Count(), 1) << "Ctrl flips the row";
    // Press on row 1, release with Shift after the cursor reached row 5.
    grid->ClickCell(1, 1);
    const TRect r = grid->CellRect(1, 5);
    // The offset of 2 pixels puts the point inside the cell and off its edge. Press and release
    // use the same point, so the range comes from the earlier click on row 1.
    grid->MouseDown(mbLeft, {ssShift}, r.Left + 2, r.Top + 2);
    grid->MouseUp(mbLeft, {ssShift}, r.Left + 2, r.Top + 2);
    EXPECT_EQ(grid->SelectedRows()->Count(), 5) << "every row from the press row to the current";
    EXPECT_EQ(data->RecNo(), 5) << "the cursor stays on the current row";
}

TEST_F(KwmGridKeysTest, SpaceTogglesACheckBoxBoolean) {
    AllowEditing();
    grid->SetOptions(grid->Options() - TDBGridOptions{dgIndicator});
    data->First();
    // Starting from true makes the first Space store false, a value that a cleared field could not
    // be told from without this step.
    SetField("Flag", [](TField* f) { f->SetAsBoolean(true); });
    grid->SetSelectedIndex(kFlag);
    grid->Key(VK_SPACE);
    EXPECT_FALSE(data->FieldByName("Flag")->AsBoolean());
    EXPECT_EQ(data->State(), dsEdit);
    EXPECT_FALSE(grid->CanEditShow()) << "a check-box Boolean never gets the text editor";
    grid->SetOptions(grid->Options() + TDBGridOptions{dgRowSelect});
    // Posting keeps the false value and ends the edit. A second toggle would turn it to true, so
    // false afterwards shows that Space was ignored.
    data->Post();
    grid->Key(VK_SPACE);
    EXPECT_FALSE(data->FieldByName("Flag")->AsBoolean()) << "row select takes no cell input";
}

TEST_F(KwmGridKeysTest, RightClicksRaiseTheTitleAndCellEvents) {
    int titleClicks = 0;
    std::vector<TColumn*> cells;
    grid->OnRightClickTitle = [&](TObject*) { ++titleClicks; };
    grid->OnRightClick = [&](TColumn* c) { cells.push_back(c); };
    grid->ClickCell(1, 0, mbRight);
    grid->ClickCell(1, 2, mbRight);
    EXPECT_EQ(titleClicks, 1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0], Column(1));
}

TEST_F(KwmGridKeysTest, IndicatorClicksReachTheirEvent) {
    // Multi-select comes from SetUp and is removed here, because the last check needs single
    // selection.
    grid->SetOptions(grid->Options() + TDBGridOptions{dgIndicator} - TDBGridOptions{dgMultiSelect});
    std::vector<int32_t> rowsClicked;
    grid->OnIndicatorClick = [&](TObject*, TMouseButton, int32_t row) {
        rowsClicked.push_back(row);
    };
    grid->ClickCell(0, 3);
    // The event reports the grid row, title included, so row 3 is also record 3.
    EXPECT_EQ(rowsClicked, std::vector<int32_t>{3});
    EXPECT_EQ(data->RecNo(), 3) << "the press moved the record";
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoCheckBoxSelect});
    grid->ClickCell(0, 2);
    EXPECT_EQ(rowsClicked.size(), 1u) << "with check-box select the indicator toggles instead";
    EXPECT_EQ(grid->SelectedRows()->Count(), 1);
    grid->ClickCell(0, 4);
    EXPECT_EQ(grid->SelectedRows()->Count(), 1) << "one selected row without multi-select";
}

class KwmGridHintTest : public KwmGridTest {
protected:
    // Asks for the hint at the centre of a cell; answers whether it shows.
    bool HintAt(int32_t col, int32_t row, THintInfo& info) {
        const TRect r = grid->CellRect(col, row);
        // A fresh structure keeps the text of an earlier request from passing as the new answer.
        info = THintInfo{};
        info.CursorPos = {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
        // The handler writes its text through the pointer into info, and a result of 0 means that
        // the hint is to be shown.
        return grid->Perform(CM_HINTSHOW, 0, reinterpret_cast<intptr_t>(&info)) == 0;
    }
};

TEST_F(KwmGridHintTest, TitleHintsNameTheFilter) {
    THintInfo info;
    ASSERT_TRUE(HintAt(1, 0, info));
    EXPECT_EQ(info.HintStr, "Filter: ");
    data->SetFilter("Qty > 10");
    ASSERT_TRUE(HintAt(1, 0, info));
    EXPECT_EQ(info.HintStr, "Filter: Qty > 10");
    // The text is passed by reference, so what the handler leaves there replaces the filter text.
    grid->OnTitleHint = [](TObject*, TColumn*, std::string& text, THintInfo&, bool&) {
        text = "mine";
    };
    ASSERT_TRUE(HintAt(1, 0, info));
    EXPECT_EQ(info.HintStr, "mine");
}

TEST_F(KwmGridHintTest, CellHintsShowOnlyWhatDoesNotFit) {
    data->First();
    Column(kName)->SetWidth(200);
    THintInfo info;
    EXPECT_FALSE(HintAt(kName, 1, info)) << "a short text fits";
    Column(kName)->SetForceHint(true);
    ASSERT_TRUE(HintAt(kName, 1, info));
    EXPECT_EQ(info.HintStr, "N0");
    // Forcing is switched off again so that the next checks depend on the text's width alone.
    Column(kName)->SetForceHint(false);
    SetField("Name", [](TField* f) { f->SetAsString(std::string(20, 'W')); });
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoAutoWidth});
    Column(kName)->SetWidth(30);
    EXPECT_TRUE(HintAt(kName, 1, info));
    EXPECT_FALSE(HintAt(kFlag, 1, info)) << "Booleans show no hint";
    // The hint text now comes from another field of the same record: the mouse is over Name, but
    // the hint shows Qty, which is 0.
    grid->SetHintField("Qty");
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoCellHint});
    Column(kName)->SetForceHint(true);
    ASSERT_TRUE(HintAt(kName, 1, info)) << "HintField alone switches hints on";
    EXPECT_EQ(info.HintStr, "0");
}

}  // namespace

namespace {

TEST_F(KwmGridKeysTest, EnterLikeTabWalksTheColumnsAndAppendsPastTheLast) {
    AllowEditing();
    grid->SetOptions(grid->Options() - TDBGridOptions{dgIndicator});
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoENTERlikeTAB} -
                       TExOptions{eoDisableInsert});
    // Appending needs the last record as well as the last column, so the cursor is placed there
    // first.
    data->Last();
    grid->SetSelectedIndex(0);
    grid->Key(VK_RETURN);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    grid->SetSelectedIndex(grid->GetColumns()->Count() - 1);
    grid->Key(VK_RETURN);
    EXPECT_EQ(data->State(), dsInsert) << "past the last column a row is appended";
    EXPECT_EQ(grid->SelectedIndex(), grid->FixedCols());
    data->Cancel();
}

TEST_F(KwmGridKeysTest, TheWheelMovesOneRecordUnlessTheEventHandledIt) {
    data->First();
    const TPoint at{5, 5};
    // The high word of the first parameter holds the wheel turn, -120 being one notch down. The
    // cast to unsigned comes before the shift to keep the negative value's bits. The position is
    // packed with Y in the high word and X in the low word.
    grid->Perform(WM_MOUSEWHEEL, static_cast<intptr_t>(static_cast<uint32_t>(-120) << 16),
                  (at.Y << 16) | at.X);
    EXPECT_EQ(data->RecNo(), 2);
    bool raised = false;
    grid->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool& handled) {
        raised = true;
        // Without this the notch up would go back to record 1, so staying on record 2 shows that
        // the event stopped the move.
        handled = true;
    };
    grid->Perform(WM_MOUSEWHEEL, static_cast<intptr_t>(120 << 16), (at.Y << 16) | at.X);
    EXPECT_TRUE(raised);
    EXPECT_EQ(data->RecNo(), 2) << "handled by the event";
}

TEST_F(KwmGridKeysTest, TitleButtonsClickOnReleaseOverTheSameTitle) {
    grid->SetExOptions(grid->ExOptions() + TExOptions{eoTitleButtons});
    std::vector<TColumn*> clicked;
    grid->OnTitleClick = [&](TColumn* c) { clicked.push_back(c); };
    grid->ClickCell(1, 0);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], Column(1));
    const TRect a = grid->CellRect(1, 0), b = grid->CellRect(2, 0);
    // The press lands on one title and the release on its neighbour, so the count must stay at the
    // single click made before.
    grid->MouseDown(mbLeft, {}, a.Left + 3, a.Top + 3);
    grid->MouseUp(mbLeft, {}, b.Left + 3, b.Top + 3);
    EXPECT_EQ(clicked.size(), 1u) << "released over another title";
}

}  // namespace
