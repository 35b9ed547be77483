// Correcting criteria rows in the filter form as a user does: cells
// clicked again after other cells, rows added between filled ones, keys
// after menus and pick lists, values cleared.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <tuple>

#include "controls/dropdownform.h"
#include "querygen/listvalues.h"
#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

class EditingTest : public AppTest {
protected:
    static TkwmDBGrid* Grid(TbrFilterForm& f) { return f.FilterMaker()->CriteriaGrid(); }
    void AddRow(TbrFilterForm& f) { Menu(Grid(f), {"Add Row"}); }
    void FieldAndTest(TbrFilterForm& f, int32_t row, const std::string& field,
                      const std::string& test) {
        PickInCell(Grid(f), 3, row, {field});
        PickInCell(Grid(f), 4, row, {test});
    }
    // Clicks a cell and closes the drop-down that it opens, if any.
    static void ClickAndCloseDropDown(TkwmDBGrid* grid, int32_t col, int32_t row) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* shown = ShowingDropDown<TfmDropDown>())
                shown->Close();
        });
        poll.start(10);
        ClickOnCell(grid, col, row);
        poll.stop();
    }
    // The stored text of a criteria store on grid row (from 1).
    std::string Cell(TbrFilterForm& f, const char* store, int32_t row) {
        std::string text;
        Criteria(f).GetCell(Criteria(f).IndexOfStore(store), row - 1, text);
        return text;
    }
};

// Each kind of criteria value, clicked again from another column and from
// another row: the program lives on, the value stays and the editor shows
// it.
TEST_F(EditingTest, ClickingAFilledCriteriaCellAgainKeepsTheValue) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             TkwmDBGrid* grid = Grid(f);
             AddRow(f);
             FieldAndTest(f, 1, "Name", "starts with");
             TypeInCell(grid, 5, 1, "abc");
             // The steps that first showed the fault: the Test cell (its pick
             // list closed unused), the criteria cell again.
             ClickAndCloseDropDown(grid, 4, 1);
             ClickOnCell(grid, 5, 1);
             ASSERT_TRUE(grid->CellEditor() != nullptr && grid->CellEditor()->Visible());
             EXPECT_EQ(grid->CellEditor()->Text(), "abc");
             PressKey(Qt::Key_Return);

             AddRow(f);
             FieldAndTest(f, 2, "Date created", "is between");
             TypeBetweenDates(grid, 2, "01/01/2012", "31/12/2016");
             AddRow(f);
             FieldAndTest(f, 3, "Name", "is in list");
             InDropDown<TListValuesForm>(grid, 5, 3, [](TListValuesForm* list) {
                 list->KwmDBGrid1()->SetFocus();
                 Application->ProcessMessages();
                 TypeText("Acme");
                 ClickOn(list->AcceptBetween());
             });
             AddRow(f);
             FieldAndTest(f, 4, "Main market", "is exactly");
             ChooseInLookup(grid, 4, {0});
             AddRow(f);
             FieldAndTest(f, 5, "Notes", "has all");
             TypeInLongText(grid, 5, "warranty");

             std::vector<std::string> values;
             for (int32_t row = 1; row <= 5; ++row) {
                 values.push_back(Cell(f, "_UICriteria", row));
                 EXPECT_FALSE(values.back().empty()) << row;
             }
             for (int32_t row = 1; row <= 5; ++row) {
                 SCOPED_TRACE(row);
                 // From another column of the row, then from another row.
                 for (auto [col, from] : {std::pair{4, row}, std::pair{3, row % 5 + 1}}) {
                     ClickAndCloseDropDown(grid, col, from);
                     ClickAndCloseDropDown(grid, 5, row);
                     ASSERT_NE(grid->CellEditor(), nullptr);
                     EXPECT_EQ(grid->Row(), row);
                     // A cell whose value comes from a drop-down shows it
                     // in the cell; a typed one in the editor.
                     if (grid->CellEditor()->Visible()) {
                         EXPECT_EQ(grid->CellEditor()->Text(),
                                   Criteria(f).FieldByName("_UICriteria")->Text());
                     }
                 }
             }
             for (int32_t row = 1; row <= 5; ++row)
                 EXPECT_EQ(Cell(f, "_UICriteria", row), values[row - 1]) << row;
             ClickOn(f.Forgetter());
         }});
}

// Add Row while a row is being edited puts the new row after it: rows
// keep their order, and so does the filter text.
TEST_F(EditingTest, AddRowPutsTheNewRowAfterTheRowBeingEdited) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             TkwmDBGrid* grid = Grid(f);
             AddRow(f);
             FieldAndTest(f, 1, "Name", "starts with");
             TypeInCell(grid, 5, 1, "A");
             PickInCell(grid, 7, 1, {"AND"});
             AddRow(f);
             PickInCell(grid, 3, 2, {"Date created"});
             AddRow(f);
             EXPECT_EQ(Criteria(f).RecordCount(), 3);
             EXPECT_EQ(Cell(f, "_Field", 1), "Name");
             EXPECT_EQ(Cell(f, "_Field", 2), "Date created");
             EXPECT_EQ(Cell(f, "_Field", 3), "");
             EXPECT_EQ(grid->Row(), 3) << "the new row is current";
             PickInCell(grid, 4, 2, {"is between"});
             TypeBetweenDates(grid, 2, "01/01/2012", "31/12/2016");
             PickInCell(grid, 7, 2, {"OR"});
             FieldAndTest(f, 3, "Website", "is empty");
             const std::string filter = f.FilterMaker()->GetFilterText();
             const size_t name = filter.find("_Name"), created = filter.find("_Created"),
                          website = filter.find("_Website");
             EXPECT_TRUE(name < created && created < website) << filter;
             ClickOn(f.Forgetter());
         }});
}

// After an indicator menu command and after a pick-list choice the keys
// go to the grid at once.
TEST_F(EditingTest, KeysReachTheGridAfterAMenuOrAPickListChoice) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             TkwmDBGrid* grid = Grid(f);
             AddRow(f);
             FieldAndTest(f, 1, "Name", "starts with");
             TypeInCell(grid, 5, 1, "A");
             AddRow(f);
             ASSERT_EQ(grid->Row(), 2);
             PressKey(Qt::Key_Up);
             EXPECT_EQ(grid->Row(), 1) << "Up after Add Row";
             PickInCell(grid, 7, 1, {"AND"});
             PressKey(Qt::Key_Down);
             EXPECT_EQ(grid->Row(), 2) << "Down after choosing a link";
             PressKey(Qt::Key_Up);
             EXPECT_EQ(grid->Row(), 1) << "Up after Down";
             PressKey(Qt::Key_Left);
             EXPECT_EQ(grid->Col(), 6) << "Left";
             ClickOn(f.Forgetter());
         }});
}

// A bracket, NOT or link once chosen is cleared with Delete or Backspace.
TEST_F(EditingTest, DeleteAndBackspaceClearBracketsNotAndLink) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             TkwmDBGrid* grid = Grid(f);
             AddRow(f);
             PickInCell(grid, 1, 1, {"("});
             PickInCell(grid, 2, 1, {"NOT"});
             FieldAndTest(f, 1, "Website", "is empty");
             PickInCell(grid, 6, 1, {")"});
             PickInCell(grid, 7, 1, {"OR"});
             AddRow(f);
             FieldAndTest(f, 2, "Name", "is empty");
             ExpectGridPainted(&f, Render(&f, "filter_form_brackets_set"), grid, 4);
             const std::string before = f.FilterMaker()->GetFilterText();
             EXPECT_NE(before.find("(NOT"), std::string::npos) << before;
             EXPECT_NE(before.find(" OR "), std::string::npos) << before;
             const std::pair<int32_t, Qt::Key> clears[] = {{1, Qt::Key_Delete},
                                                           {2, Qt::Key_Backspace},
                                                           {6, Qt::Key_Delete},
                                                           {7, Qt::Key_Delete}};
             for (auto [col, key] : clears) {
                 SCOPED_TRACE(col);
                 ClickAndCloseDropDown(grid, col, 1);
                 PressKey(key);
                 ASSERT_EQ(grid->Col(), col);
             }
             f.FilterMaker()->PostPendingEdits();
             Render(&f, "filter_form_brackets_cleared");
             for (const char* store : {"_lb", "_Not", "_rb", "_Link"})
                 EXPECT_EQ(Cell(f, store, 1), "") << store;
             const std::string after = f.FilterMaker()->GetFilterText();
             for (const char* word : {"(", ")", "NOT", " OR "})
                 EXPECT_EQ(after.find(word), std::string::npos) << word << " in " << after;
             ClickOn(f.Forgetter());
         }});
}

// The status memos say what the grids show: while the form is open again
// after a filter or a query, and after a refused one.
TEST_F(EditingTest, StatusMemosAgreeWithTheGrids) {
    Start();
    const auto failing = [&](const std::vector<std::string>& field) {
        return [&, field](TbrFilterForm& f) {
            Menu(Grid(f), {"Add Row"});
            PickInCell(Grid(f), 3, 1, field);
            PickInCell(Grid(f), 4, 1, {"is exactly"});
            ClickOn(f.Setter());
        };
    };
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             FieldAndTest(f, 1, "Name", "starts with");
             TypeInCell(Grid(f), 5, 1, "A");
             ClickOn(f.Setter());
         }});
    ASSERT_TRUE(form->VODTable1()->Filtered());
    const auto unfiltered = [&] {
        EXPECT_FALSE(form->VODTable1()->Filtered());
        EXPECT_EQ(Lines(form->TableStatus()), std::vector<std::string>{"Status: UNFILTERED"});
    };
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
                                  unfiltered();
                                  failing({"Name"})(f);
                              },
                              [&](TbrFilterForm& f) {
                                  unfiltered();
                                  ClickOn(f.Forgetter());
                              }});
    ASSERT_EQ(dialogs->Messages.size(), 1u);

    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
             Menu(Grid(f), {"Add Row"});
             PickInCell(Grid(f), 3, 1, {"Companies", "Name"});
             PickInCell(Grid(f), 4, 1, {"starts with"});
             TypeInCell(Grid(f), 5, 1, "A");
             ClickOn(f.Setter());
         }});
    ASSERT_TRUE(form->VODQuery1()->Active());
    ASSERT_TRUE(form->kwmDBGrid2()->Visible());
    const auto noQuery = [&] {
        EXPECT_FALSE(form->VODQuery1()->Active());
        EXPECT_FALSE(form->kwmDBGrid2()->Visible());
        EXPECT_EQ(Lines(form->QueryStatus()), std::vector<std::string>{"Status: No open query"});
    };
    Road(form->kwmButton2(), {[&](TbrFilterForm& f) {
                                  noQuery();
                                  failing({"Companies", "Name"})(f);
                              },
                              [&](TbrFilterForm& f) {
                                  noQuery();
                                  ClickOn(f.Forgetter());
                              }});
    EXPECT_EQ(dialogs->Messages.size(), 2u);
}

// A row without a field: a click on its Test cell shows one notifier,
// owned by the filter form.
TEST_F(EditingTest, AFieldlessRowGivesOneNotifierAboveTheForm) {
    Start();
    int shown = 0;
    bool owned = false;
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             QTimer poll;
             QObject::connect(&poll, &QTimer::timeout, [&] {
                 for (int32_t i = 0; i < Screen->FormCount(); ++i)
                     if (auto* n = dynamic_cast<TkwmNotifierForm*>(Screen->Forms(i));
                         n != nullptr && n->Visible()) {
                         ++shown;
                         QWindow* window = n->Widget()->windowHandle();
                         owned = window != nullptr &&
                                 window->transientParent() == f.Widget()->windowHandle();
                         n->BtnOK()->Click();
                     }
             });
             poll.start(10);
             ClickOnCell(Grid(f), 4, 1);
             WaitUntil([] { return false; }, 200);
             poll.stop();
             ClickOn(f.Forgetter());
         }});
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(owned);
}

// Rows the generator cannot turn into an expression are named before the
// engine sees them, on both roads: no error at a line and column of a text
// the user never saw.
TEST_F(EditingTest, BadRowsAreNamedBeforeTheEngineSeesThem) {
    Start();
    const auto badRows = [&](const std::vector<std::string>& field) {
        return [&, field](TbrFilterForm& f) {
            AddRow(f);
            PickInCell(Grid(f), 1, 1, {"("});
            PickInCell(Grid(f), 3, 1, field);
            PickInCell(Grid(f), 4, 1, {"is not empty"});
            PickInCell(Grid(f), 7, 1, {"AND"});
            AddRow(f);
            PickInCell(Grid(f), 3, 2, field);
            PickInCell(Grid(f), 7, 2, {"OR"});
            ClickOn(f.Setter());
        };
    };
    // Each refusal shows the form again with its rows.
    const auto cancel = [&](TbrFilterForm& f) {
        EXPECT_EQ(f.FilterMaker()->CriteriaTable()->RecordCount(), 2);
        ClickOn(f.Forgetter());
    };
    Road(form->kwmButton1(), {badRows({"Name"}), cancel});
    Road(form->kwmButton2(), {badRows({"Companies", "Name"}), cancel});
    std::vector<std::string> texts = notices;
    for (const TMessageRequest& m : dialogs->Messages)
        texts.push_back(m.Text);
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const char* named :
             {"Row 2: choose a test", "The last row ends with a link", "Brackets do not match"})
            EXPECT_NE(text.find(named), std::string::npos) << named;
        EXPECT_EQ(text.find("#700"), std::string::npos);
    }
    EXPECT_FALSE(form->VODTable1()->Filtered());
    EXPECT_FALSE(form->VODQuery1()->Active());
}

// A file that is no specification file is refused by name; the rows stay.
TEST_F(EditingTest, AFileThatIsNoSpecificationIsNamed) {
    Start();
    ScratchFolder files("/dev/shm");
    const std::string path = files.Path() + "/notes.txt";
    std::ofstream(path) << "Meeting at ten.\r\nBring the figures.\r\n";
    dialogs->AnswerFile({path});
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             AddRow(f);
             FieldAndTest(f, 1, "Name", "is not empty");
             Menu(Grid(f), {"File", "Load from file"});
             CloseNotifiers();
             EXPECT_EQ(Cell(f, "_Field", 1), "Name");
             ClickOn(f.Forgetter());
         }});
    std::vector<std::string> texts = notices;
    for (const TMessageRequest& m : dialogs->Messages)
        texts.push_back(m.Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"notes.txt\" is not a query specification file"), std::string::npos)
        << texts[0];
}

// Several values chosen in a lookup show joined by " \xA7 " in the editor,
// right after the choice and when the cell is edited again, as the cell
// shows them once posted.
TEST_F(EditingTest, SeveralLookupValuesShowJoinedByTheMarkWhileEdited) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             TkwmDBGrid* grid = Grid(f);
             AddRow(f);
             FieldAndTest(f, 1, "Main market", "is exactly");
             ChooseInLookup(grid, 1, {0, 1});
             const std::string whole = Criteria(f).FieldByName("_UICriteria")->AsString();
             const size_t lineBreak = whole.find("\r\n");
             ASSERT_NE(lineBreak, std::string::npos) << whole;
             const std::string shown =
                 whole.substr(0, lineBreak) + " \xA7 " + whole.substr(lineBreak + 2);
             ASSERT_NE(grid->CellEditor(), nullptr);
             EXPECT_EQ(grid->CellEditor()->Text(), shown);
             PressKey(Qt::Key_F2);
             ASSERT_TRUE(grid->CellEditor()->Visible());
             EXPECT_EQ(grid->CellEditor()->Text(), shown);
             const QImage image = Render(&f, "filter_form_multi_value_editing");
             EXPECT_GT(Ink(image, PlaceIn(&f, grid->CellEditor())), 20);
             PressKey(Qt::Key_Escape);
             ClickOn(f.Forgetter());
         }});
}

// The bracket and link cells are narrow: a value chosen there shows whole
// in the editor, not cut by room kept for a drop-down button that is not
// showing.
TEST_F(EditingTest, NarrowCellsShowTheChosenValueWholeWhileEditing) {
    Start();
    Road(form->kwmButton1(), {[&](TbrFilterForm& f) {
             TkwmDBGrid* grid = Grid(f);
             AddRow(f);
             for (auto [col, value, name] : {std::tuple{1, "(", "lb"}, std::tuple{6, ")", "rb"},
                                             std::tuple{7, "AND", "link"}}) {
                 SCOPED_TRACE(value);
                 PickInCell(grid, col, 1, {value});
                 TkwmDBCellEditor* editor = grid->CellEditor();
                 if (editor == nullptr || !editor->Visible())
                     PressKey(Qt::Key_F2);
                 editor = grid->CellEditor();
                 if (editor == nullptr || !editor->Visible()) {
                     ADD_FAILURE() << "no editor in column " << col;
                     continue;
                 }
                 EXPECT_EQ(editor->Text(), value);
                 const QImage image = Render(&f, std::string("filter_form_editing_") + name);
                 // Inside the editor's frame: the value's glyphs side by side.
                 const auto [left, right] =
                     InkSpan(image, PlaceIn(&f, editor).adjusted(2, 2, -2, -2));
                 const int wide = QFontMetrics(editor->Widget()->font()).horizontalAdvance(value);
                 EXPECT_GE(left, 0) << "nothing drawn";
                 EXPECT_GE(right - left + 1, wide - 3)
                     << "drawn " << right - left + 1 << " of " << wide << " pixels";
                 PressKey(Qt::Key_Escape);
             }
             ClickOn(f.Forgetter());
         }});
}

}  // namespace
}  // namespace apptest
