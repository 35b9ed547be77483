// The generator's grid editing: editor choice per criteria cell, picked
// values and column facts, the A=a tick, report pick lists and the
// indicator menus' commands.

#include <gtest/gtest.h>

#include "controls/kwmmlpick.h"
#include "tests/querygen/kwmbrix_fixture.h"

namespace {

// Calls the handlers on either side of a cell edit directly: Params asks which editor a cell gets,
// PickField hands back a choice. No real editor opens, so the tests see just what the handlers do
// to the criteria row, the columns and the parameters.
class BrixEditTest : public BrixTest {
protected:
    // The criteria cell's editor parameters for the current row's column.
    bool Params(const char* column, TkwmDBEditParams& params) {
        TkwmDBColumn* c = Column(brix->CriteriaGrid(), column);
        // Starts out true, so a false return means that the handler itself stopped the editor.
        // WithNotifiers records and closes any message form that comes with the refusal.
        bool go = true;
        WithNotifiers(
            [&] { brix->CriteriaEditParams(brix->CriteriaGrid(), c, 0, 1, &params, go); });
        return go;
    }
    // Picks field for the current criteria row as the cell editor would.
    void PickField(const std::string& caption, std::string table = "") {
        // The handler may rewrite result, as when "Name" of table "Companies" becomes "Name
        // (companies)". The field is therefore written from result after the call and not from
        // caption.
        std::string result = caption;
        brix->CriteriaEditResult(Criteria().FieldByName("_Field"), result, table);
        Criteria().FieldByName("_Field")->SetAsString(result);
        Criteria().Post();
    }
};

TEST_F(BrixEditTest, TestOrCriteriaNeedAKnownField) {
    Show();
    // AddCriteria leaves its new row current, and Params works on the current row. The first row
    // has no field name at all, the second has one that the definitions lack, which gives the two
    // different notices.
    AddCriteria("");
    TkwmDBEditParams params;
    EXPECT_FALSE(Params("_Test", params));
    AddCriteria("No such field");
    EXPECT_FALSE(Params("_UICriteria", params));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], "A field must be defined before the test or criteria are specified.");
    EXPECT_EQ(notices[1], "Unable to find the field specified in this row.");
    // Other columns are not checked.
    EXPECT_TRUE(Params("_Link", params));
}

TEST_F(BrixEditTest, TestColumnOffersTheFieldsTests) {
    Show();
    AddCriteria("Name (companies)");
    TkwmDBEditParams params;
    EXPECT_TRUE(Params("_Test", params));
    // The pick list is read after Params has run, since its content depends on the field in the
    // current row.
    const TStrings& tests = *Column(brix->CriteriaGrid(), "_Test")->PickList();
    ASSERT_EQ(tests.Count(), 10);
    EXPECT_EQ(tests[0], "is empty");
    EXPECT_EQ(tests[9], "does not contain the string");
    EXPECT_TRUE(notices.empty());
}

TEST_F(BrixEditTest, ATestWithoutValueLocksAndClearsTheCriteria) {
    Show();
    AddCriteria("Name (companies)", "is empty");
    // The value is put in after the row was posted with its test, as if left from an earlier test
    // that took one. Opening the cell must then empty it, lock the column and open no editor.
    Criteria().Edit();
    Criteria().FieldByName("_UICriteria")->SetAsString("left over");
    Criteria().Post();
    TkwmDBEditParams params;
    EXPECT_FALSE(Params("_UICriteria", params));
    EXPECT_EQ(Criteria().FieldByName("_UICriteria")->AsString(), "");
    EXPECT_TRUE(Column(brix->CriteriaGrid(), "_UICriteria")->ReadOnly());
    // Clicking another column makes the criteria column editable again.
    brix->CaseCellClick(Column(brix->CriteriaGrid(), "_UICriteria"));
    EXPECT_FALSE(Column(brix->CriteriaGrid(), "_UICriteria")->ReadOnly());
}

TEST_F(BrixEditTest, EditorKindChoosesTheCellEditor) {
    defs->FieldList()->EditParams()->Strings(0);
    // Give the lookup fields and the number field edit parameters.
    TStrings& params = *defs->FieldList()->EditParams();
    // The definitions are parallel string lists, so the index found in Caption addresses the same
    // field in Editor and EditParams.
    const int32_t status = defs->FieldList()->Caption()->IndexOf("Status (companies)");
    // The text is a list parted by \xA7. Seven marks put "Statuses" in the eighth place, followed
    // by the two column names and the SQL. A backslash in the SQL becomes a line break, as the
    // Lookup checks below show.
    params.SetStrings(status,
                      "\xA7\xA7\xA7\xA7\xA7\xA7\xA7Statuses\xA7_Code\xA7_Text\xA7"
                      "SELECT * FROM Statuses\\ORDER BY 1\xA7Yes");
    const int32_t id = defs->FieldList()->Caption()->IndexOf("ID (companies)");
    defs->FieldList()->Editor()->SetStrings(id, "number");
    params.SetStrings(id, "\xA7\xA7x\xA7Yes\xA7No");
    Show();
    // Field and test choose the editor together. "ID (companies)" gets the numeric editor for "is
    // exactly" but the program editor for "is between", and "Name (companies)" changes from the
    // text editor to the program editor for "is in list".
    struct Case {
        const char* field;
        const char* test;
        TkwmEditors editor;
    } cases[] = {
        {"Status (companies)", "is exactly", kwmEdLookup},
        {"Date created (companies)", "is after", kwmEdDateTime},
        {"Name (companies)", "starts with", kwmEdAlpha},
        {"Notes (companies)", "has all", kwmEdMemo},
        {"Website (companies)", "is in list", kwmEdProg},
        {"ID (companies)", "is exactly", kwmEdNumeric},
        {"ID (companies)", "is between", kwmEdProg},
        {"Name (companies)", "is in list", kwmEdProg},
    };
    for (const Case& c : cases) {
        AddCriteria(c.field, c.test);
        // Fresh parameters for each case, so nothing set for the previous editor can make a check
        // pass.
        TkwmDBEditParams p;
        EXPECT_TRUE(Params("_UICriteria", p)) << c.field << " " << c.test;
        EXPECT_EQ(p.CellEditor(), c.editor) << c.field << " " << c.test;
        if (std::string(c.field) == "Status (companies)") {
            EXPECT_EQ(p.Lookup()->TableName(), "Statuses");
            // The map names the key column, the text column and then the criteria column that
            // shows the text. The lookup's own Field is _RealCriteria, so the row holds the key
            // and the visible text apart.
            EXPECT_EQ(p.Lookup()->Map(), "_Code,_Text,_UICriteria");
            EXPECT_EQ(p.Lookup()->SQL(), "SELECT * FROM Statuses\r\nORDER BY 1");
            EXPECT_EQ(p.Lookup()->ShowTextAs(), ludCol1);
            EXPECT_EQ(p.Lookup()->SessionName(), "S1");
            // Status allows several values (M) and so does "is exactly".
            EXPECT_TRUE(p.Lookup()->MultiSelect());
            EXPECT_EQ(p.Field, Criteria().FieldByName("_RealCriteria"));
        }
        if (c.editor == kwmEdNumeric) {
            EXPECT_FALSE(p.Numbers()->IsInteger());
            EXPECT_EQ(p.Numbers()->Decimals(), 2);
            EXPECT_TRUE(p.Numbers()->Positives());
            EXPECT_FALSE(p.Numbers()->Negatives());
        }
        if (c.editor == kwmEdProg) {
            // The program editor has no built-in behaviour to fall back on here: the parameters
            // must carry the function to run.
            EXPECT_TRUE(static_cast<bool>(p.EditProg));
        }
    }
    // A lookup without edit parameters gets "?" for its columns.
    AddCriteria("Source (companies)", "is exactly");
    TkwmDBEditParams bare;
    Params("_UICriteria", bare);
    EXPECT_EQ(bare.Lookup()->Map(), "?,?,_UICriteria");
}

TEST_F(BrixEditTest, PicklistFieldsOpenTheMultiSelectListOnlyForMultiValueTests) {
    TFieldData& f = *defs->FieldList();
    const int32_t row = f.Caption()->IndexOf("Year end (companies)");
    f.Editor()->SetStrings(row, "picklist");
    f.Tests()->SetStrings(row, "is exactly;is in list");
    // Six marks put the choices in the seventh place, with backslashes between them, so this text
    // gives three items.
    f.EditParams()->SetStrings(row, "\xA7\xA7\xA7\xA7\xA7\xA7Jan\\Feb\\Mar");
    // No "M" among the letters, so the field takes one value and gets the plain pick list.
    f.Permissions()->SetStrings(row, "WSOG.");
    Show();
    AddCriteria("Year end (companies)", "is exactly");
    TkwmDBEditParams single;
    Params("_UICriteria", single);
    EXPECT_EQ(single.CellEditor(), kwmEdPickList);
    const TStrings& items = *Column(brix->CriteriaGrid(), "_UICriteria")->PickList();
    ASSERT_EQ(items.Count(), 3);
    EXPECT_EQ(items[2], "Mar");
    // With "M" the same test opens the multi-select list.
    f.Permissions()->SetStrings(row, "WSOGM");
    TkwmDBEditParams multi;
    Params("_UICriteria", multi);
    // The permission was changed after the window was shown, so the handler has to read it at each
    // call and not keep what it found at set-up.
    EXPECT_EQ(multi.CellEditor(), kwmEdMultiPick);
}

TEST_F(BrixEditTest, SpecialFieldsAskTheHandler) {
    const int32_t row = defs->FieldList()->Caption()->IndexOf("Flags (companies)");
    defs->FieldList()->Editor()->SetStrings(row, "special");
    Show();
    std::string seenField, seenTest;
    // The handler gets its answers out through the references. Setting doUpdate makes the panel
    // write ui and real into the row, and go stays false, so no cell editor opens over values that
    // are already there.
    brix->OnSpecialProg = [&](TObject* sender, TkwmDBEditParams*&, const std::string& target,
                              const std::string& field, const std::string& test, const std::string&,
                              std::string& ui, std::string& real, bool& doUpdate, bool& go) {
        EXPECT_EQ(sender, brix->CriteriaGrid());
        EXPECT_EQ(target, "Companies");
        EXPECT_FALSE(go);
        seenField = field;
        seenTest = test;
        ui = "Red, Blue";
        real = "1,2";
        doUpdate = true;
    };
    AddCriteria("Flags (companies)", "is not empty");
    // The test is changed after the row was first posted. The handler must be told "is exactly",
    // the row's present test, and not the one it began with.
    Criteria().Edit();
    Criteria().FieldByName("_Test")->SetAsString("is exactly");
    Criteria().Post();
    TkwmDBEditParams p;
    EXPECT_FALSE(Params("_UICriteria", p));
    EXPECT_EQ(seenField, "Flags (companies)");
    EXPECT_EQ(seenTest, "is exactly");
    EXPECT_EQ(Criteria().FieldByName("_UICriteria")->AsString(), "Red, Blue");
    EXPECT_EQ(Criteria().FieldByName("_RealCriteria")->AsString(), "1,2");
}

TEST_F(BrixEditTest, ChoosingAFieldClearsTheRowAndReadsItsFacts) {
    Show();
    AddCriteria("Date created (companies)", "is after");
    Criteria().Edit();
    // Both criteria columns and the test are filled first, so the empty strings checked below
    // prove that choosing a field wiped them.
    Criteria().FieldByName("_UICriteria")->SetAsString("01/01/2020");
    Criteria().FieldByName("_RealCriteria")->SetAsString("x");
    Criteria().Post();
    Criteria().Edit();
    PickField("Name", "Companies");
    // The table name is added in lower case and in brackets, which is the form the definitions use
    // for captions.
    EXPECT_EQ(Criteria().FieldByName("_Field")->AsString(), "Name (companies)");
    EXPECT_EQ(Criteria().FieldByName("_Test")->AsString(), "");
    EXPECT_EQ(Criteria().FieldByName("_UICriteria")->AsString(), "");
    EXPECT_EQ(Criteria().FieldByName("_RealCriteria")->AsString(), "");
    EXPECT_EQ(Criteria().FieldByName("_DataType")->AsString(), "VARCHAR");
    EXPECT_EQ(Criteria().FieldByName("_Collation")->AsString(), "ANSI_CI");
    // A VARCHAR column turns the tick on by itself; no line here sets it.
    EXPECT_TRUE(Criteria().FieldByName("_Case")->AsBoolean());
    // A date column leaves A=a off.
    PickField("Date created", "Companies");
    EXPECT_EQ(Criteria().FieldByName("_DataType")->AsString(), "DATE");
    EXPECT_FALSE(Criteria().FieldByName("_Case")->AsBoolean());
    // A lookup's key text has its line breaks stored as "\xA7".
    std::string key = "1", display = "a\r\nb";
    brix->CriteriaEditResult(Criteria().FieldByName("_RealCriteria"), key, display);
    // The two characters of the line break become one mark. The literal is split because "\xA7b"
    // would be read as a single hexadecimal escape.
    EXPECT_EQ(display,
              "a\xA7"
              "b");
}

TEST_F(BrixEditTest, ContainsTestsForceAndLockTheCaseTick) {
    Show();
    AddCriteria("Notes (companies)");
    Criteria().Edit();
    // AddCriteria only writes the texts. Going through PickField makes the handler read the
    // column's facts as well.
    PickField("Notes (companies)");
    Criteria().Edit();
    Criteria().FieldByName("_Test")->SetAsString("has all");
    // Cleared on purpose, so the tick found after the click can only come from the click handler.
    Criteria().FieldByName("_Case")->SetAsBoolean(false);
    Criteria().Post();
    TkwmDBColumn* tick = Column(brix->CriteriaGrid(), "_Case");
    brix->CaseCellClick(tick);
    EXPECT_TRUE(tick->ReadOnly());
    EXPECT_TRUE(Criteria().FieldByName("_Case")->AsBoolean());
    // Another test unlocks it.
    Criteria().Edit();
    Criteria().FieldByName("_Test")->SetAsString("is empty");
    Criteria().Post();
    brix->CaseCellClick(tick);
    // The lock belongs to the column, which all rows share, so it has to be worked out again at
    // each click for the current row's test.
    EXPECT_FALSE(tick->ReadOnly());
}

TEST_F(BrixEditTest, SortAndGroupPickListsComeFromTheSelectTitles) {
    brix->SetbrixType(brixSQL);
    Show();
    TkwmDBColumn* sortField = Column(brix->SortGrid(), "_Field");
    TkwmDBEditParams p;
    bool go = true;
    // With no rows in the select table there is nothing to sort by, so the editor is refused.
    brix->ReportEditParams(brix->SortGrid(), sortField, 1, 1, &p, go);
    EXPECT_FALSE(go);
    for (const char* field : {"Name (companies)", "Notes (companies)", "Status (companies)"}) {
        brix->SelectTable()->Append();
        brix->SelectTable()->FieldByName("_Field")->SetAsString(field);
        brix->SelectTable()->Post();
    }
    // Has to be set again, because the refused call left it false.
    go = true;
    brix->ReportEditParams(brix->SortGrid(), sortField, 1, 1, &p, go);
    EXPECT_TRUE(go);
    EXPECT_EQ(p.CellEditor(), kwmEdPickList);
    // Notes may not be sorted (no O).
    const TStrings& list = *sortField->PickList();
    // Three fields are selected but only two are offered, in the order of the select rows.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "Name (companies)");
    EXPECT_EQ(list[1], "Status (companies)");
    // Picking a select field sets the report title from it.
    brix->SelectTable()->Edit();
    std::string result = "Town", table = "Sites";
    brix->ReportFieldEditResult(brix->SelectTable()->FieldByName("_Field"), result, table);
    EXPECT_EQ(result, "Town (sites)");
    // The field gets the table suffix while the title takes the bare name: "Town" of "Sites" gives
    // "Town (sites)" with the title "Town".
    EXPECT_EQ(brix->SelectTable()->FieldByName("_AS")->AsString(), "Town");
}

TEST_F(BrixEditTest, AddRowTicksTheNewRowsFlag) {
    brix->SetbrixType(brixSQL);
    Show();
    // Menu commands work on the grid entered last, so GridEnter must come before RunMenuCommand.
    brix->GridEnter(brix->SortGrid());
    brix->RunMenuCommand(5);
    ASSERT_EQ(brix->OrderTable()->RecordCount(), 1);
    EXPECT_TRUE(brix->OrderTable()->FieldByName("_Dir")->AsBoolean());
    brix->GridEnter(brix->CriteriaGrid());
    brix->RunMenuCommand(5);
    brix->RunMenuCommand(5);
    // The first added row was still blank when the second command ran, and both rows remain.
    ASSERT_EQ(Criteria().RecordCount(), 2);
    EXPECT_TRUE(Criteria().FieldByName("_Case")->AsBoolean());
    // Delete the current row; clear the grid.
    brix->RunMenuCommand(7);
    EXPECT_EQ(Criteria().RecordCount(), 1);
    brix->RunMenuCommand(10);
    EXPECT_EQ(Criteria().RecordCount(), 0);
    // Command 10 clears the current grid alone, so the sort row is still there. Command 13 below
    // removes it although the criteria grid is current.
    EXPECT_EQ(brix->OrderTable()->RecordCount(), 1);
    brix->RunMenuCommand(13);
    EXPECT_EQ(brix->OrderTable()->RecordCount(), 0);
    brix->RunMenuCommand(42);  // unknown: nothing
}

TEST_F(BrixEditTest, RemoveBlankRowsIgnoresBooleanColumns) {
    Show();
    AddCriteria("Name (companies)");
    AddCriteria("");
    Criteria().Edit();
    // The tick is the row's only content. It must not save the row, since new rows can have their
    // flag ticked without the user entering anything.
    Criteria().FieldByName("_Case")->SetAsBoolean(true);
    Criteria().Post();
    AddCriteria("Notes (companies)");
    AddCriteria("");
    brix->RunMenuCommand(12);
    // Four rows go in, with blanks in the middle and at the end, and the two named ones stay in
    // their order.
    ASSERT_EQ(Criteria().RecordCount(), 2);
    EXPECT_EQ(CellText(Criteria(), "_Field", 0), "Name (companies)");
    EXPECT_EQ(CellText(Criteria(), "_Field", 1), "Notes (companies)");
    // All blank: the table ends empty.
    brix->RunMenuCommand(10);
    AddCriteria("");
    AddCriteria("");
    // Called directly, not through the menu, with no row to keep: the removal has to stop properly
    // when the last row goes.
    brix->RemoveBlankRows(Criteria());
    EXPECT_EQ(Criteria().RecordCount(), 0);
}

TEST_F(BrixEditTest, SingleClickEditFollowsTheMenuTick) {
    brix->SetbrixType(brixSQL);
    Show();
    EXPECT_TRUE(brix->FullMenu()->GetChecked(TOverloadIndex::FromCaption("Single Click Edit")));
    // Changing the tick does not by itself set the grids' option here; command 99 carries the tick
    // over to all four grids.
    brix->FullMenu()->SetChecked(TOverloadIndex::FromCaption("Single Click Edit"), false);
    brix->RunMenuCommand(99);
    for (TkwmDBGrid* g :
         {brix->CriteriaGrid(), brix->SelectGrid(), brix->SortGrid(), brix->GroupGrid()})
        EXPECT_FALSE(g->ExOptions().Contains(eoAutoEditDropDown));
    brix->FullMenu()->SetChecked(TOverloadIndex::FromCaption("Single Click Edit"), true);
    brix->RunMenuCommand(99);
    EXPECT_TRUE(brix->GroupGrid()->ExOptions().Contains(eoAutoEditDropDown));
}

TEST_F(BrixEditTest, RefreshReadsTheFactsOfEveryRowAgain) {
    Show();
    AddCriteria("Name (companies)");
    AddCriteria("");
    AddCriteria("ID (companies)");
    // Puts the cursor on the first of three rows, so the last check can tell that the refresh came
    // back after walking through them.
    Criteria().SetRecNo(1);
    brix->RunMenuCommand(100);
    EXPECT_EQ(CellText(Criteria(), "_DataType", 0), "VARCHAR");
    // A row without a field has no column to look up and keeps an empty type, but it must not stop
    // the refresh from reaching the row after it. CellText counts rows from 0, RecNo from 1.
    EXPECT_EQ(CellText(Criteria(), "_DataType", 1), "");
    EXPECT_EQ(CellText(Criteria(), "_DataType", 2), "INTEGER");
    EXPECT_EQ(Criteria().RecNo(), 1);
}

}  // namespace
