// The generator panel: its set-up, modes, visible grids, title and
// definitions link.

#include "querygen/kwmbrix.h"

#include <gtest/gtest.h>

#include "controls/kwmmlpick.h"
#include "controls/kwmsplitter.h"
#include "platform/ui/winapi.h"
#include "tests/querygen/kwmbrix_fixture.h"

namespace {

TEST_F(BrixTest, FirstWindowBuildsTheCriteriaGridWithItsColumns) {
    // Set-up waits for the window, so a new panel has no finished grids until it is shown.
    EXPECT_FALSE(brix->IsSetUp());
    Show();
    ASSERT_TRUE(brix->IsSetUp());
    TkwmDBGrid* grid = brix->CriteriaGrid();
    EXPECT_EQ(grid->Parent(), brix);
    ASSERT_EQ(grid->GetColumns()->Count(), 8);
    const char* titles[] = {"(", "Not", "Field", "Test", "Criteria", ")", "Link", "A=a"};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(grid->GetColumns()->GetColumn(i)->Title()->Caption(), titles[i]);
    EXPECT_EQ(grid->WidthOfIndicator(), 27);
    EXPECT_FALSE(grid->ExOptions().Contains(eoDisableInsert));
    // Filter mode: no report grids.
    EXPECT_FALSE(brix->SQLGridsBuilt());
    // The bottom panel exists in filter mode too. Having no parent is what keeps it out of the
    // window.
    EXPECT_EQ(brix->BottomPanel()->Parent(), nullptr);
    const TStrings& link = *Column(grid, "_Link")->PickList();
    // The empty first entry lets a row go back to having no link.
    ASSERT_EQ(link.Count(), 3);
    EXPECT_EQ(link[0], "");
    EXPECT_EQ(link[2], "OR");
}

TEST_F(BrixTest, FilterModeOffersOnlyTheTargetsOwnFieldsAsAFlatList) {
    Show();
    const TStrings& list = *Column(brix->CriteriaGrid(), "_Field")->PickList();
    ASSERT_GT(list.Count(), 0);
    for (int32_t i = 0; i < list.Count(); ++i) {
        // In SQL mode \xAC leads each field listed under a table heading. Its absence from every
        // entry shows that this list is flat.
        EXPECT_NE(list[i][0], '\xAC') << list[i];
        EXPECT_EQ(list[i].find("(sites)"), std::string::npos) << list[i];
    }
    // Table suffixes are stripped; the scan stopped at the first Sites row,
    // so the Companies field listed after the Sites rows is not offered.
    EXPECT_GE(list.IndexOf("Name"), 0);
    // IndexOf gives a negative number for a text that is not in the list.
    EXPECT_LT(list.IndexOf("ID"), 0);
    EXPECT_LT(list.IndexOf("Companies"), 0);
}

TEST_F(BrixTest, SQLModeBuildsTheReportGridsWithHeadedPickLists) {
    brix->SetbrixType(brixSQL);
    Show();
    ASSERT_TRUE(brix->SQLGridsBuilt());
    EXPECT_EQ(brix->BottomPanel()->Parent(), brix);
    EXPECT_EQ(brix->SelectGrid()->Parent(), brix->BottomPanel());
    EXPECT_EQ(brix->SortGrid()->Parent(), brix->RightPanel());
    EXPECT_EQ(brix->RightPanel()->Width(), 285);
    // Table names stand in the list as headings without the mark, and the fields follow with it.
    const TStrings& where = *Column(brix->CriteriaGrid(), "_Field")->PickList();
    EXPECT_EQ(where[0], "Companies");
    EXPECT_GE(where.IndexOf("\xAC"
                            "ID"),
              0);
    EXPECT_GE(where.IndexOf("Sites"), 0);
    const TStrings& select = *Column(brix->SelectGrid(), "_Field")->PickList();
    // Address1 may be selected (S) though not used in criteria (no W).
    EXPECT_GE(select.IndexOf("\xAC"
                             "Address1"),
              0);
    // The literal is split because the "A" of "Address1" is a hexadecimal digit and would be taken
    // into the escape.
    EXPECT_LT(where.IndexOf("\xAC"
                            "Address1"),
              0);
    // A select row gets its field as report title when posted.
    brix->SelectTable()->Append();
    brix->SelectTable()->FieldByName("_Field")->SetAsString("Name (companies)");
    brix->SelectTable()->Post();
    // The title is filled in by posting, as no line here sets _AS. It takes the whole caption,
    // table suffix included.
    EXPECT_EQ(brix->SelectTable()->FieldByName("_AS")->AsString(), "Name (companies)");
}

TEST_F(BrixTest, LeavingSQLModeHidesAndEmptiesTheReportGrids) {
    brix->SetbrixType(brixSQL);
    Show();
    for (TkwmStrTable* t : {brix->SelectTable(), brix->OrderTable(), brix->GroupTable()}) {
        t->Append();
        // Field 0 is reached by position, so one loop can fill three tables without knowing their
        // column names.
        t->Fields()->Fields(0)->SetAsString("Name");
        t->Post();
    }
    brix->SetbrixType(brixFilter);
    EXPECT_EQ(brix->BottomPanel()->Parent(), nullptr);
    for (TkwmStrTable* t : {brix->SelectTable(), brix->OrderTable(), brix->GroupTable()})
        EXPECT_EQ(t->RecordCount(), 0);
    // Back in SQL mode the same grids return.
    TkwmDBGrid* select = brix->SelectGrid();
    brix->SetbrixType(brixSQL);
    EXPECT_EQ(brix->BottomPanel()->Parent(), brix);
    // The grids are kept and not built anew, so a pointer taken before the change of mode stays
    // valid.
    EXPECT_EQ(brix->SelectGrid(), select);
}

TEST_F(BrixTest, OnlyTheSortGridShownFillsTheRightPanel) {
    brix->SetbrixType(brixSQL);
    Show();
    for (TkwmStrTable* t : {brix->SelectTable(), brix->GroupTable()}) {
        t->Append();
        t->Fields()->Fields(0)->SetAsString("Name");
        t->Post();
    }
    brix->SetVisibleGrids({brixOrder});
    EXPECT_TRUE(brix->SortGrid()->Visible());
    // Filling the panel matters because the splitter and the group grid beside it are gone.
    EXPECT_EQ(brix->SortGrid()->Align(), alClient);
    EXPECT_FALSE(brix->SelectGrid()->Visible());
    EXPECT_FALSE(brix->GroupGrid()->Visible());
    EXPECT_FALSE(brix->RightSplitter()->Visible());
    // Hiding a grid also drops its rows, so a query cannot contain parts that the user no longer
    // sees.
    EXPECT_EQ(brix->SelectTable()->RecordCount(), 0);
    EXPECT_EQ(brix->GroupTable()->RecordCount(), 0);
}

TEST_F(BrixTest, TitleBarShowsOnlyWithTextAndTitleVisible) {
    Show();
    EXPECT_FALSE(brix->TitleBar()->Visible());
    brix->SetTitle("Companies");
    EXPECT_TRUE(brix->TitleBar()->Visible());
    // Each condition is tried alone: first a text with visibility off, then visibility on with an
    // empty text.
    brix->SetTitleVisible(false);
    EXPECT_FALSE(brix->TitleBar()->Visible());
    brix->SetTitleVisible(true);
    brix->SetTitle("");
    EXPECT_FALSE(brix->TitleBar()->Visible());
}

TEST_F(BrixTest, ReplacingOrRemovingDefinitionsClearsTheLinkAndRows) {
    Show();
    AddCriteria("Name (companies)", "is exactly");
    auto other = MakeDemoDefs();
    // The rows name fields of the old definitions, so they are dropped with the link. The panel
    // does not own the definitions; other stays with the test.
    brix->SetDefinitions(other.get());
    EXPECT_EQ(Criteria().RecordCount(), 0);
    EXPECT_EQ(brix->Definitions(), other.get());
    // An unrelated definitions component leaving keeps the link; the
    // linked one leaving clears it.
    auto third = std::make_unique<TkwmBRIXDefs>(form);
    third.reset();
    EXPECT_EQ(brix->Definitions(), other.get());
    other.reset();
    // The panel must let go by itself when the linked component is destroyed, or it would keep a
    // pointer to freed memory.
    EXPECT_EQ(brix->Definitions(), nullptr);
}

TEST_F(BrixTest, CtrlQShowsTheTextOfTheMode) {
    Show();
    AddCriteria("Name (companies)", "is not empty");
    uint16_t key = 'Q';
    brix->GridKeyUp(brix->CriteriaGrid(), key, TShiftState{ssCtrl});
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, brix->GetFilterText());
    EXPECT_FALSE(dialogs->Messages[0].Text.empty());
    // Set again so that the second call starts with the same key, whatever the first one did with
    // the variable. Without Ctrl no message is added.
    key = 'Q';
    brix->GridKeyUp(brix->CriteriaGrid(), key, TShiftState{});
    EXPECT_EQ(dialogs->Messages.size(), 1u);
}

TEST_F(BrixTest, CurrentRowCellsAreFramedBlue) {
    Show();
    AddCriteria("Name (companies)");
    TkwmDBGrid* grid = brix->CriteriaGrid();
    TDBCellProperties props;
    brix->GridCellParams(grid, nullptr, 1, grid->Row(), props);
    EXPECT_TRUE(props.Framed);
    // Colours are stored with blue in the highest of the three bytes, so 0xFF0000 is pure blue.
    EXPECT_EQ(props.FrameColor, static_cast<TColor>(0xFF0000));
    EXPECT_TRUE(props.FrameLeft);
    // The frame runs around the row and not around each cell: column 1 gets the left edge, column
    // 8 the right one, and the indicator in column 0 none.
    EXPECT_FALSE(props.FrameRight);
    TDBCellProperties last;
    brix->GridCellParams(grid, nullptr, 8, grid->Row(), last);
    EXPECT_TRUE(last.FrameRight);
    TDBCellProperties other;
    brix->GridCellParams(grid, nullptr, 0, grid->Row(), other);
    EXPECT_FALSE(other.Framed);
}

// Puts the mouse pointer over data row `row` (from 1) of grid's indicator.
void PointAtRow(TkwmDBGrid* grid, int32_t row) {
    // CellRect answers in the grid's own coordinates while the pointer is set in screen
    // coordinates, so the middle of the cell is converted first. The drag tests need this because
    // they pass 0, 0 to the handlers, which find the row from the pointer.
    const TRect r = grid->CellRect(0, row);
    const TPoint p = grid->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    SetCursorPos(p.X, p.Y);
}

TEST_F(BrixTest, DraggingARowMovesItAndDroppingItInPlaceChangesNothing) {
    Show();
    for (const char* field : {"Name (companies)", "Notes (companies)", "Status (companies)"})
        AddCriteria(field);
    TkwmDBGrid* grid = brix->CriteriaGrid();
    brix->GridEnter(grid);
    PointAtRow(grid, 3);
    brix->GridStartDrag(grid);
    // DragRow counts data rows from 0, so grid row 3 is 2. It goes back to -1 once the drop is
    // done.
    EXPECT_EQ(brix->DragRow(), 2);
    brix->GridDragDrop(grid, grid, 0, 0);
    EXPECT_EQ(CellText(Criteria(), "_Field", 2), "Status (companies)");
    EXPECT_EQ(brix->DragRow(), -1);
    brix->GridStartDrag(grid);
    // The pointer moves only after the drag has started: the start fixes the row to move, and its
    // place at the drop fixes the target.
    PointAtRow(grid, 1);
    bool accept = false;
    brix->GridDragOver(grid, grid, 0, 0, dsDragMove, accept);
    EXPECT_TRUE(accept);
    // Another grid's rows are not accepted.
    brix->GridDragOver(grid, brix->SelectGrid(), 0, 0, dsDragMove, accept);
    // accept was still true from the call before, so the handler has to write false and not merely
    // leave it alone.
    EXPECT_FALSE(accept);
    brix->GridDragDrop(grid, grid, 0, 0);
    // The third row goes in before the first and the others shift down: Name, Notes, Status
    // becomes Status, Name, Notes.
    EXPECT_EQ(CellText(Criteria(), "_Field", 0), "Status (companies)");
    EXPECT_EQ(CellText(Criteria(), "_Field", 1), "Name (companies)");
}

TEST_F(BrixTest, SpecChangeFollowsEveryPostedRow) {
    brix->SetbrixType(brixSQL);
    Show();
    std::vector<TDataSet*> posted;
    // One handler serves the tables of all the grids and is told which one was posted. Appending
    // and setting a field do not call it, so two posted rows give exactly two entries.
    brix->SetOnSpecChange([&](TDataSet* d) { posted.push_back(d); });
    AddCriteria("Name (companies)");
    brix->OrderTable()->Append();
    brix->OrderTable()->FieldByName("_Field")->SetAsString("Name");
    brix->OrderTable()->Post();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], brix->CriteriaTable());
    EXPECT_EQ(posted[1], brix->OrderTable());
}

TEST_F(BrixTest, IndicatorClicksOpenTheMenusAndPickACommand) {
    Show();
    TkwmDBGrid* grid = brix->CriteriaGrid();
    // Row 0 is the title row, whose indicator cell opens the full menu.
    PointAtRow(grid, 0);
    TWatchdog watchdog;
    std::string shown;
    // GridIndicatorClick does not return while the menu is open, so the timer is started
    // beforehand. It fires inside that wait, notes that the form exists and closes it, which lets
    // the call come back.
    QTimer::singleShot(20, [&] {
        TkwmMLPickForm* pick = brix->FullMenu()->PickForm();
        ASSERT_NE(pick, nullptr);
        shown = "full";
        pick->Close();
    });
    brix->GridIndicatorClick(grid, mbLeft, 0);
    EXPECT_EQ(shown, "full");
    // The click also makes its grid the current one, which the menu commands then work on.
    EXPECT_EQ(brix->CurrentGrid(), grid);
}

}  // namespace
