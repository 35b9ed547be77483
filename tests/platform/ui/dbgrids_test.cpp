// The DB grid over a small dataset: default and custom columns, rows that
// follow the dataset, editing through the in-place editor, keys that move,
// append, cancel and delete, selected rows, and the drawing hooks.

#include "platform/ui/dbgrids.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "tests/platform/ui/uiinput.h"
#include "tests/platform/ui/uitest.h"
#include "tests/support/vectordataset.h"

namespace {

// Makes KeyDown public so that tests can hand the grid a key code directly, without a Qt event.
class TTestDBGrid : public TDBGrid {
public:
    explicit TTestDBGrid(TComponent* owner) : TDBGrid(owner) {}
    using TCustomDBGrid::KeyDown;
};

// A grid whose columns are of its own class, made as the grid is built.
class TOwnColumn : public TColumn {
public:
    using TColumn::TColumn;
};
// Hands the item class to the collection, which is how Add and the default columns come to create
// TOwnColumn objects.
class TOwnColumns : public TDBGridColumns {
public:
    explicit TOwnColumns(TCustomDBGrid* grid)
        : TDBGridColumns(grid, TCollection::ItemsOf<TOwnColumn>()) {}
};
// The collection is supplied as a function because the base constructor needs it while this class
// is not yet constructed; a virtual method overridden here would not be reached at that time.
class TOwnColumnsGrid : public TDBGrid {
public:
    explicit TOwnColumnsGrid(TComponent* owner)
        : TDBGrid(owner, [](TCustomDBGrid* g) { return std::make_unique<TOwnColumns>(g); }) {
        // Evaluated as the first statement of the body, so it records what the base constructor
        // left behind.
        madeBeforeBody = dynamic_cast<TOwnColumns*>(Columns()) != nullptr;
    }
    bool madeBeforeBody = false;
};

// A focused grid over an open dataset of 30 rows. Row i holds "N" and "C" followed by i, so a
// field's text tells which record is current.
class DBGridTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 400, 300);
        data = new TVectorDataSet(form);
        data->Columns = {{"Name", ftString, 20}, {"City", ftString, 20}};
        for (int i = 0; i < 30; ++i)
            data->AddRow({"N" + std::to_string(i), "C" + std::to_string(i)});
        source = new TDataSource(form);
        source->SetDataSet(data);
        grid = new TTestDBGrid(form);
        grid->SetParent(form);
        // The height matters: the tests count on 9 visible records, which follows from these 200
        // pixels.
        grid->SetBounds(0, 0, 360, 200);
        grid->SetDataSource(source);
        form->Show();
        // Opened after grid, source and dataset are linked, so the columns and rows come from the
        // dataset becoming active, as in a running form.
        data->Open();
        grid->SetFocus();
    }
    void TearDown() override {
        // Also frees the dataset, the source and the grid, which were created with the form as
        // owner.
        delete form;
        UiTest::TearDown();
    }
    // A point three pixels inside a cell, clear of its lines. The numbers are grid coordinates:
    // column 0 is the indicator and row 0 the titles, so (2, 4) is the second field of record 3.
    QPoint CellPoint(int c, int r) {
        const TRect rc = grid->CellRect(c, r);
        return QPoint(rc.Left + 3, rc.Top + 3);
    }
    TForm* form = nullptr;
    TVectorDataSet* data = nullptr;
    TDataSource* source = nullptr;
    TTestDBGrid* grid = nullptr;
};

TEST_F(DBGridTest, DefaultColumnsFollowTheFieldsAndRowsTheLinkWindow) {
    ASSERT_EQ(grid->Columns()->Count(), 2);
    EXPECT_EQ(grid->Columns()->State(), csDefault);
    EXPECT_EQ(grid->Columns()->Items(1)->Title()->Caption(), "City");
    EXPECT_EQ(grid->ColCount(), 3) << "indicator and two columns";
    EXPECT_EQ(grid->FixedCols(), 1);
    // 200 - 19 title = 181, rows of 19 pixels: 9 records in the window.
    EXPECT_EQ(grid->RowCount(), 1 + 9);
    EXPECT_EQ(grid->Row(), 1);
    // Record 12 does not fit a window of 9 starting at record 0. It scrolls just far enough, to
    // records 4 to 12, which puts the current one in row 9.
    data->MoveBy(12);
    EXPECT_EQ(grid->Fields(0)->AsString(), "N12");
    EXPECT_EQ(grid->Row(), 9) << "the current record sits in the last row after scrolling down";
    // Indicator and titles are the fixed column and the fixed row, so taking both options away
    // leaves the two data columns and nothing fixed.
    grid->SetOptions(grid->Options() - TDBGridOptions{dgIndicator, dgTitles});
    EXPECT_EQ(grid->ColCount(), 2);
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_EQ(grid->FixedRows(), 0);
}

TEST_F(DBGridTest, CustomColumnsKeepTheirOrderAndHiddenOnesAreSkipped) {
    grid->Columns()->SetState(csCustomized);
    // Emptied after the state is customized, so the default columns are not built again and the
    // two below are the only ones.
    grid->Columns()->Clear();
    TColumn* city = grid->Columns()->Add();
    city->SetFieldName("City");
    city->Title()->SetCaption("Town");
    city->SetWidth(80);
    TColumn* name = grid->Columns()->Add();
    name->SetFieldName("Name");
    name->SetVisible(false);
    // Indicator plus City. The hidden column stays in the collection but takes up no grid column.
    EXPECT_EQ(grid->ColCount(), 2);
    // ColWidths counts the indicator, Fields does not: grid column 1 is field 0.
    EXPECT_EQ(grid->ColWidths(1), 80);
    EXPECT_EQ(grid->Fields(0)->FieldName(), "City");
    EXPECT_EQ(grid->SelectedField()->FieldName(), "City");
    name->SetVisible(true);
    EXPECT_EQ(grid->ColCount(), 3);
}

TEST_F(DBGridTest, ADescendantSuppliesItsOwnColumnCollection) {
    auto* own = new TOwnColumnsGrid(form);
    EXPECT_TRUE(own->madeBeforeBody) << "the collection is in place before the descendant runs";
    own->SetParent(form);
    // Shares the fixture's source, so two grids follow one dataset and the columns are built from
    // its two fields.
    own->SetDataSource(source);
    ASSERT_EQ(own->Columns()->Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NE(dynamic_cast<TOwnColumn*>(own->Columns()->Items(i)), nullptr);
        EXPECT_EQ(own->Columns()->Items(i)->Grid(), own);
    }
    EXPECT_EQ(own->Fields(1)->FieldName(), "City");
    // A column added in code customizes the columns rather than being rebuilt away.
    TColumn* added = own->Columns()->Add();
    // Columns added by hand must be of the descendant's class too, not just those built from the
    // fields.
    EXPECT_NE(dynamic_cast<TOwnColumn*>(added), nullptr);
    EXPECT_EQ(own->Columns()->State(), csCustomized);
    added->SetFieldName("Name");
    ASSERT_EQ(own->Columns()->Count(), 3);
    EXPECT_EQ(own->Fields(2)->FieldName(), "Name");
    // typeid compares the exact class; a dynamic_cast to the base would accept a descendant's
    // collection as well.
    EXPECT_EQ(typeid(*grid->Columns()), typeid(TDBGridColumns)) << "a plain grid's own columns";
}

TEST_F(DBGridTest, ClickingARowMovesTheRecordAndTheColumn) {
    std::vector<std::string> clicks;
    grid->OnCellClick = [&](TColumn* c) { clicks.push_back(c->FieldName()); };
    grid->OnTitleClick = [&](TColumn* c) { clicks.push_back("title " + c->FieldName()); };
    // Grid column 2 less the indicator is index 1, and row 4 less the titles is record 3, hence
    // "N3".
    Click(grid->Widget(), CellPoint(2, 4));
    EXPECT_EQ(data->FieldByName("Name")->AsString(), "N3");
    EXPECT_EQ(grid->SelectedIndex(), 1);
    // Row 0 is the title row: it raises the title event alone, so the list holds one entry for
    // each click.
    Click(grid->Widget(), CellPoint(1, 0));
    EXPECT_EQ(clicks, (std::vector<std::string>{"City", "title Name"}));
}

TEST_F(DBGridTest, TypedTextIsPostedWhenTheRecordIsLeft) {
    // Typing on the grid opens the editor with the character and puts the dataset into edit mode.
    SendKey(grid->Widget(), Qt::Key_Z, "z");
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(data->State(), dsEdit);
    // Sent to the editor's widget, which has the input now. The key is passed on to the grid, and
    // leaving the record posts it.
    SendKey(grid->InplaceEditor()->Widget(), Qt::Key_Down);
    EXPECT_EQ(data->State(), dsBrowse);
    // Cell reads the stored row, so this shows that the text was posted and not merely displayed.
    EXPECT_EQ(data->Cell(0, 0), "z");
    EXPECT_EQ(data->FieldByName("Name")->AsString(), "N1");
}

TEST_F(DBGridTest, EscapeCancelsTheEditOfTheRecord) {
    SendKey(grid->Widget(), Qt::Key_Q, "q");
    ASSERT_EQ(data->State(), dsEdit);
    // The text carries character 27 along with the key code, so that handlers for characters see
    // Escape as well as those for keys.
    SendKey(grid->InplaceEditor()->Widget(), Qt::Key_Escape, QString(QChar(27)));
    EXPECT_EQ(data->State(), dsBrowse);
    EXPECT_EQ(data->Cell(0, 0), "N0");
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(DBGridTest, DownOnTheLastRecordAppendsAndUpDropsTheEmptyAppend) {
    data->Last();
    // KeyDown takes the key by reference and may change it, so it is a variable and is set anew
    // before each call.
    uint16_t key = VK_DOWN;
    grid->KeyDown(key, {});
    EXPECT_EQ(data->State(), dsInsert);
    key = VK_UP;
    grid->KeyDown(key, {});
    // The appended record had no input, so Up discards it instead of posting an empty row; the
    // count stays 30.
    EXPECT_EQ(data->State(), dsBrowse);
    EXPECT_EQ(data->Rows.size(), 30u);
    // A read-only grid never appends.
    grid->SetReadOnly(true);
    key = VK_DOWN;
    grid->KeyDown(key, {});
    EXPECT_EQ(data->State(), dsBrowse);
}

TEST_F(DBGridTest, CtrlDeleteAsksBeforeDeleting) {
    // The answer is set before the key is sent, because the question is asked and answered inside
    // KeyDown.
    dialogs->AnswerMessage(mrCancel);
    uint16_t key = VK_DELETE;
    grid->KeyDown(key, {ssCtrl});
    EXPECT_EQ(data->Rows.size(), 30u);
    dialogs->AnswerMessage(mrOk);
    key = VK_DELETE;
    grid->KeyDown(key, {ssCtrl});
    EXPECT_EQ(data->Rows.size(), 29u);
    // Both presses asked, the refused one too.
    EXPECT_EQ(dialogs->Messages.size(), 2u);
    EXPECT_EQ(dialogs->Messages[0].Text, "Delete record?");
}

TEST_F(DBGridTest, SelectedRowsHoldBookmarksOfTheDataset) {
    TBookmarkList* rows = grid->SelectedRows();
    rows->SetCurrentRowSelected(true);
    data->MoveBy(2);
    // Records 0 and 2 are now selected. Moving between them keeps the first, as the list holds
    // bookmarks and not grid rows.
    rows->SetCurrentRowSelected(true);
    EXPECT_EQ(rows->Count(), 2);
    EXPECT_TRUE(rows->CurrentRowSelected());
    data->Prior();
    EXPECT_FALSE(rows->CurrentRowSelected());
    // Deletes the selected records from the dataset, not just their marks: 30 - 2 = 28 rows, with
    // N1 and N3 moving up to the front.
    rows->Delete();
    EXPECT_EQ(rows->Count(), 0);
    EXPECT_EQ(data->Rows.size(), 28u);
    EXPECT_EQ(data->Cell(0, 0), "N1");
    EXPECT_EQ(data->Cell(1, 0), "N3");
}

TEST_F(DBGridTest, OnlySwitchingMultiSelectOffDropsTheSelectedRows) {
    TBookmarkList* rows = grid->SelectedRows();
    // Rows selected in code, multi-selection never on: option changes keep them.
    rows->SetCurrentRowSelected(true);
    grid->SetOptions(grid->Options() - TDBGridOptions{dgColLines});
    EXPECT_EQ(rows->Count(), 1);
    // Switching multi-selection on keeps the row selected before, which is why the count below is
    // 2 and not 1.
    grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect});
    data->Next();
    rows->SetCurrentRowSelected(true);
    grid->SetOptions(grid->Options() + TDBGridOptions{dgColLines});
    EXPECT_EQ(rows->Count(), 2) << "multi-selection stays on";
    // The step from on to off is what clears the list; the earlier change without the option on
    // did not.
    grid->SetOptions(grid->Options() - TDBGridOptions{dgMultiSelect});
    EXPECT_EQ(rows->Count(), 0);
}

TEST_F(DBGridTest, DrawColumnCellSeesEachRowAsTheActiveRecord) {
    std::vector<std::string> seen;
    grid->OnDrawColumnCell = [&](TObject*, const TRect&, int32_t dataCol, TColumn* column,
                                 TGridDrawState) {
        // The event comes once for each cell, so looking at the first column alone gives one entry
        // per row.
        if (dataCol == 0)
            seen.push_back(column->Field()->AsString());
    };
    grid->Repaint();
    // Asserted before front and back are read, which need a list that is not empty.
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen.front(), "N0");
    EXPECT_EQ(seen.back(), "N8");
    EXPECT_EQ(data->FieldByName("Name")->AsString(), "N0") << "the active record is restored";
    // Turning default drawing off leaves each cell to the event.
    grid->SetDefaultDrawing(false);
    grid->OnDrawColumnCell = [&](TObject*, const TRect& r, int32_t, TColumn*, TGridDrawState) {
        grid->Canvas()->Brush()->SetColor(clLime);
        grid->Canvas()->FillRect(r);
    };
    grid->Repaint();
    // The first data column of the second record, so the probe is not on the current row. Two
    // pixels in, it is clear of the cell's border.
    const TRect r = grid->CellRect(1, 2);
    EXPECT_EQ(grid->Canvas()->Pixels(r.Left + 2, r.Top + 2), clLime);
}

TEST_F(DBGridTest, ClosingTheDatasetEmptiesTheGridAndKeepsCustomColumns) {
    // A new width alone does not customize the columns; adding one does.
    grid->Columns()->Items(0)->SetWidth(90);
    EXPECT_EQ(grid->Columns()->State(), csDefault);
    data->Close();
    // The title row and one empty row remain, as the grid keeps a data row even without records.
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_FALSE(grid->EditorMode());
    data->Open();
    EXPECT_EQ(grid->Fields(1)->FieldName(), "City");
    grid->SetDataSource(nullptr);
    // Default columns exist only because of the fields, so they go when the source does.
    EXPECT_EQ(grid->Columns()->Count(), 0);
}

}  // namespace
