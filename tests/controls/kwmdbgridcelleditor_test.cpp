// The cell editor: its preparation for each column, the pickers it opens
// and the results they write back, its typing filters and keys, picker
// placement and its drop-down button.

#include "controls/kwmdbgridcelleditor.h"

#include <gtest/gtest.h>

#include "platform/rtl/formatsettings.h"
#include "platform/ui/winapi.h"
#include "tests/controls/kwmdbgrid_fixture.h"

namespace kwmdbgridcelleditor_test {

// These numbers serve both as grid column indexes and as field positions in data->Cell, so they
// hold only while the columns stand in the order of the dataset's fields. Position 2 is not used
// by these tests.
constexpr int32_t kName = 0, kQty = 1, kNotes = 3, kPrice = 4, kDay = 5;

class FakeSpell : public TAddictSpell {
public:
    bool LiveSpelling() const override { return live; }
    void AddControl(TWinControl* c) override { added.push_back(c); }
    void RemoveControl(TWinControl*) override { ++removed; }
    void CheckWinControl(TWinControl*) override {}
    bool live = false;
    std::vector<TWinControl*> added;
    int removed = 0;
};

// A test usually sets up a column's editor parameters, calls Prepare, then types or opens a
// picker, and finally compares the field, the editor's text and what pickers recorded. Changed
// parameters reach the editor at the next Prepare, not at once.
class CellEditorTest : public KwmGridTest {
protected:
    void SetUp() override {
        KwmGridTest::SetUp();
        // The format settings are global. They are saved here and put back in TearDown, so the
        // separators and formats chosen below do not leak into other tests, and the expected dates
        // and numbers do not depend on the machine's locale.
        savedSettings_ = FormatSettings;
        FormatSettings.DecimalSeparator = '.';
        FormatSettings.DateSeparator = '/';
        FormatSettings.TimeSeparator = ':';
        FormatSettings.ShortDateFormat = "dd/mm/yyyy";
        FormatSettings.LongTimeFormat = "hh:nn:ss";
        AllowEditing();
        // Without the indicator, the grid's column numbers match the data column indexes.
        grid->SetOptions(grid->Options() - TDBGridOptions{dgIndicator});
        data->First();
    }
    void TearDown() override {
        FormatSettings = savedSettings_;
        KwmGridTest::TearDown();
    }
    // Shows the editor on the current record's cell of column col and
    // prepares it; answers the preparation's result.
    // The grid's first editor is prepared by the showing that makes it.
    bool Prepare(int32_t col) {
        grid->SetSelectedIndex(col);
        // This has to be read before ShowEditor, which creates the editor when there is none.
        // Afterwards a new editor could not be told from an old one.
        const bool fresh = grid->CellEditor() == nullptr;
        grid->ShowEditor();
        editor = grid->CellEditor();
        EXPECT_NE(editor, nullptr);
        // A new editor was already prepared while it was being shown, so the result is read from
        // the grid: PreparedCell matches the current cell on success, and its X is -1 for a cell
        // that may not be edited.
        if (fresh)
            return editor && grid->PreparedCell() == TGridCoord{grid->Col(), grid->Row()};
        // False does not have to mean read-only. An editable cell also answers false when
        // eoAutoEditDropDown is off, because no picker should open at once.
        return editor && grid->PrepareCellEditor(Column(col));
    }
    // A numeric column with the given sign rules, edited by typing.
    void NumericColumn(int32_t col, bool integer, int32_t decimals, bool positives,
                       bool negatives) {
        TkwmDBEditParams* p = Column(col)->EditorParams();
        p->SetCellEditor(kwmEdNumeric);
        // With akpAllow typed keys go into the text. Under the other policies they would be
        // ignored or open the picker, and the typing filters could not be tested.
        p->SetAllowedInput(akpAllow);
        p->Numbers()->SetIsInteger(integer);
        p->Numbers()->SetDecimals(decimals);
        p->Numbers()->SetPositives(positives);
        p->Numbers()->SetNegatives(negatives);
    }
    // Works on the Day column alone. The kind decides which separators the typing filter accepts
    // and which parts the picker shows, and it counts from the next Prepare on.
    void DateColumn(TkwmDateTimeKind kind) {
        TkwmDBEditParams* p = Column(kDay)->EditorParams();
        p->SetCellEditor(kwmEdDateTime);
        p->SetAllowedInput(akpAllow);
        p->DateTime()->SetKind(kind);
    }
    // Has the next picker accept its result while it is down. The cast is unchecked, so the column
    // must open a calculator. The callback stays in place until another one replaces it.
    void AcceptCalculator() {
        pickers.whileDown = [](TkwmCellPicker* p) {
            static_cast<TkwmCalculatorHook*>(p)->OnSaveValue();
        };
    }
    // Borrowed from the grid and null until the first Prepare, so tests must call that before they
    // use it.
    TkwmDBCellEditor* editor = nullptr;

private:
    TFormatSettings savedSettings_;
};

TEST_F(CellEditorTest, StringColumnsBecomePlainTextAndTypingIsAllowedAtEveryOpening) {
    EXPECT_TRUE(Prepare(kName));
    TkwmDBEditParams* column = Column(kName)->EditorParams();
    // Preparing a column without an editor kind picks one from the field's type and stores it in
    // the column's own parameters.
    EXPECT_EQ(column->CellEditor(), kwmEdAlpha) << "the choice sticks in the column";
    EXPECT_FALSE(column->Simple()->EnableSpelling()) << "no spell checker on the grid";
    EXPECT_EQ(editor->Params()->AllowedInput(), akpAllow);
    EXPECT_TRUE(editor->Params()->Editable);
    EXPECT_EQ(editor->Text(), "N0");
    EXPECT_EQ(editor->ColorEditing(), grid->GridLineColour());
    EXPECT_EQ(grid->PreparedCell().X, grid->Col());
    Prepare(kName);
    EXPECT_EQ(editor->Params()->AllowedInput(), akpAllow) << "every opening takes typed keys";
    EXPECT_EQ(editor->Params()->AutoEditType(), kwmAETAlways);
    column->SetAllowedInput(akpIgnore);
    Prepare(kName);
    EXPECT_EQ(editor->Params()->AllowedInput(), akpIgnore) << "the column's own choice";
    // The event has the last word: the column asks for akpIgnore, the handler sets akpAllow, and
    // the editor ends up with akpAllow.
    grid->OnGetEditParams = [](TObject*, TkwmDBColumn*&, int32_t, int32_t, TkwmDBEditParams* p,
                               bool&) { p->SetAllowedInput(akpAllow); };
    Prepare(kName);
    EXPECT_EQ(editor->Params()->AllowedInput(), akpAllow);
}

// Spelling needs a checker on the grid. The button is there to start a check by hand, so it goes
// away once the checker works live.
TEST_F(CellEditorTest, SpellingIsEnabledOnlyWithASpellChecker) {
    FakeSpell spell;
    grid->SetAddictSpell(&spell);
    Prepare(kName);
    EXPECT_TRUE(Column(kName)->EditorParams()->Simple()->EnableSpelling());
    EXPECT_TRUE(editor->ButtonWanted()) << "the check button shows without live spelling";
    ASSERT_EQ(spell.added.size(), 1u);
    EXPECT_EQ(spell.added[0], editor);
    spell.live = true;
    Prepare(kName);
    EXPECT_FALSE(editor->ButtonWanted());
    // The checker is a local while the grid lives on until TearDown, so it is taken off before the
    // grid can be left with a dangling pointer.
    grid->SetAddictSpell(nullptr);
}

// Three rules apply in rising order. The field list refuses integers, kwmAETAlways on the column
// overrules the list, and the event's last argument set to false overrules both.
TEST_F(CellEditorTest, EditabilityFollowsTheFieldListAndTheEvent) {
    grid->SetAEFieldList(TAEFields{aefString});
    EXPECT_FALSE(Prepare(kQty)) << "integers are not in the list";
    EXPECT_FALSE(editor->Params()->Editable);
    EXPECT_EQ(grid->PreparedCell().X, -1);
    // The editor's colour tells the two states apart: the selection's highlight colour for a cell
    // that cannot be edited, the grid line colour for one that can.
    EXPECT_EQ(editor->ColorEditing(), grid->GridStyle()->Highlighting()->Selected()->Color());
    Column(kQty)->EditorParams()->SetAutoEditType(kwmAETAlways);
    EXPECT_TRUE(Prepare(kQty));
    grid->OnGetEditParams = [](TObject*, TkwmDBColumn*&, int32_t, int32_t, TkwmDBEditParams*,
                               bool& cont) { cont = false; };
    EXPECT_FALSE(Prepare(kQty));
    grid->OnGetEditParams = nullptr;
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoAutoEditDropDown});
    EXPECT_FALSE(Prepare(kQty)) << "editable, but no picker at once";
    EXPECT_TRUE(editor->Params()->Editable);
}

// The number rules come from the field when the column sets none: Price gets two decimals, Qty
// becomes an integer. The calculator is opened with the same count, 2 and then 0.
TEST_F(CellEditorTest, NumericColumnsGetTheirCalculatorDecimals) {
    Prepare(kPrice);
    const TNumericEditParams* price = Column(kPrice)->EditorParams()->Numbers();
    EXPECT_FALSE(price->IsInteger());
    EXPECT_EQ(price->Decimals(), 2);
    EXPECT_TRUE(price->Negatives());
    editor->SetDropDownRequested(true);
    editor->ShowPicker(0, 0);
    EXPECT_EQ(pickers.decimals, 2);
    Prepare(kQty);
    EXPECT_TRUE(Column(kQty)->EditorParams()->Numbers()->IsInteger());
    editor->SetDropDownRequested(true);
    editor->ShowPicker(0, 0);
    EXPECT_EQ(pickers.decimals, 0);
    EXPECT_EQ(pickers.opened, (std::vector<std::string>{"calculator", "calculator"}));
}

TEST_F(CellEditorTest, CalculatorResultsKeepTheSignRules) {
    struct Case {
        bool negatives;
        bool integer;
        std::string result;
        std::string stored;  // "" with written false: not written
        bool written;
    };
    // Without negatives -5 is refused, while 0 passes. Text that is no number empties the field.
    // An integer column cuts 3.75 to 3 and does not round it up to 4, and the leading equals sign
    // of "= 4.5" is dropped.
    for (const Case& c : {
             Case{false, true, "-5", "", false},
             Case{false, true, "0", "0", true},
             Case{false, true, "abc", "", true},
             Case{false, true, "3.75", "3", true},
             Case{true, true, "-12", "-12", true},
             Case{false, false, "= 4.5", "4.5", true},
         }) {
        data->First();
        // A value that no case produces. If the field still reads 77 afterwards, the result was
        // refused and not merely stored as something similar.
        SetField("Price", [](TField* f) { f->SetAsFloat(77); });
        NumericColumn(kPrice, c.integer, 2, true, c.negatives);
        Prepare(kPrice);
        // The counter adds up over the rounds, so it is reset to let each case see its own
        // closing.
        pickers.closed = 0;
        pickers.resultText = c.result;
        AcceptCalculator();
        editor->SetDropDownRequested(true);
        editor->ShowPicker(0, 0);
        TField* price = data->FieldByName("Price");
        if (c.written) {
            EXPECT_EQ(price->AsString(), c.stored) << c.result;
            EXPECT_EQ(pickers.closed, 1) << c.result;
        } else {
            EXPECT_EQ(price->AsString(), "77") << c.result;
            EXPECT_EQ(pickers.closed, 0) << "the calculator stays open: " << c.result;
        }
        // Throws away the pending edit, so the next round starts from the stored record.
        data->Cancel();
    }
}

// An operator ends the typed number and hands it over: "12*" opens the calculator with 12, a
// carriage return as Enter, then the operator and a blank. The field is cleared first so that 12
// is the whole text.
TEST_F(CellEditorTest, AnOperatorKeyOpensTheCalculatorWithTheTypedNumber) {
    SetField("Qty", [](TField* f) { f->Clear(); });
    NumericColumn(kQty, true, 0, true, true);
    Prepare(kQty);
    TEditorInput::Type(editor, "12*");
    ASSERT_EQ(pickers.opened, std::vector<std::string>{"calculator"});
    EXPECT_EQ(pickers.expression, "12\r* ");
    EXPECT_EQ(editor->Text(), "12") << "the operator is not typed";
}

TEST_F(CellEditorTest, NumericTypingFilter) {
    struct Case {
        bool negatives;
        int32_t decimals;
        std::string typed, expected;
    };
    // Unwanted characters are dropped one by one and the rest is kept. Without decimals "1.5"
    // becomes "15"; with two decimals the first point stays and the second goes, so "1.5.2"
    // becomes "1.52".
    for (const Case& c : {
             Case{false, 0, "-5", "5"},
             Case{true, 0, "-5", "-5"},
             Case{true, 2, "1.5.2", "1.52"},
             Case{true, 0, "1.5", "15"},
             Case{true, 0, "1x2", "12"},
         }) {
        // The column is not marked as integer, even with 0 decimals, so it is the number of
        // decimals that keeps the point out.
        NumericColumn(kPrice, false, c.decimals, true, c.negatives);
        Prepare(kPrice);
        // Typing adds to what the editor holds, so leftover text would spoil the comparison. The
        // Cancel at the end of each round keeps this true.
        ASSERT_EQ(editor->Text(), "") << "the price starts empty";
        TEditorInput::Type(editor, c.typed);
        EXPECT_EQ(editor->Text(), c.expected) << c.typed;
        EXPECT_TRUE(pickers.opened.empty()) << c.typed;
        data->Cancel();
    }
}

TEST_F(CellEditorTest, DateTypingFilter) {
    DateColumn(kwmkDate);
    Prepare(kDay);
    editor->SetText("");
    // The third slash and the letter are dropped while the 4 is kept, so it joins the 3 and the
    // year part reads 34.
    TEditorInput::Type(editor, "1/2/3/4x");
    EXPECT_EQ(editor->Text(), "1/2/34") << "a third date separator and a letter are discarded";
    data->Cancel();
    DateColumn(kwmkTime);
    Prepare(kDay);
    editor->SetText("");
    // In a time column the point is not dropped but turned into the time separator, so 10.30 typed
    // on the number pad reads 10:30.
    TEditorInput::Type(editor, "10.30");
    EXPECT_EQ(editor->Text(), "10:30");
    data->Cancel();
    DateColumn(kwmkDate);
    Prepare(kDay);
    editor->SetText("");
    // A leading plus switches to relative entry, where d is accepted as a unit and q is not.
    TEditorInput::Type(editor, "+3dq");
    EXPECT_EQ(editor->Text(), "+3d") << "relative entries take digits and units only";
}

TEST_F(CellEditorTest, EnterCommitsATypedDate) {
    DateColumn(kwmkDate);
    Prepare(kDay);
    editor->SetText("");
    TEditorInput::Type(editor, "05/06/2024");
    // Enter parses the text with the day-first format from SetUp and stores it. The editor must
    // show the same date afterwards, not an emptied or reformatted one.
    TEditorInput::Char(editor, '\r');
    EXPECT_EQ(data->FieldByName("Day")->AsString(), "05/06/2024");
    EXPECT_EQ(editor->Text(), "05/06/2024");
}

TEST_F(CellEditorTest, KeyPolicyIgnoreAndDropDown) {
    // Both fields are emptied so that any text seen later can only come from the keys typed here.
    SetField("Qty", [](TField* f) { f->Clear(); });
    SetField("Name", [](TField* f) { f->Clear(); });
    TkwmDBEditParams* p = Column(kQty)->EditorParams();
    p->SetCellEditor(kwmEdNumeric);
    p->SetAllowedInput(akpDefault);
    Prepare(kQty);
    TEditorInput::Type(editor, "12");
    EXPECT_EQ(editor->Text(), "") << "akpDefault acts as akpIgnore";
    p->SetAllowedInput(akpDropDown);
    Prepare(kQty);
    // The key that opens the picker is used up: the calculator appears and the 7 does not end up
    // in the text.
    TEditorInput::Char(editor, '7');
    EXPECT_EQ(pickers.opened, std::vector<std::string>{"calculator"});
    EXPECT_EQ(editor->Text(), "");
    TEditorInput::Char(editor, 27);
    EXPECT_EQ(pickers.opened.size(), 1u) << "Esc opens nothing";
    Column(kName)->EditorParams()->SetCellEditor(kwmEdAlpha);
    Column(kName)->EditorParams()->SetAllowedInput(akpDropDown);
    Prepare(kName);
    TEditorInput::Type(editor, "ab");
    EXPECT_EQ(editor->Text(), "ab") << "plain-text cells type normally";
}

TEST_F(CellEditorTest, CtrlDEmptiesAndEscapeRestores) {
    Prepare(kName);
    editor->SetText("changed");
    TEditorInput::Key(editor, 'D', {ssCtrl});
    EXPECT_EQ(editor->Text(), "");
    // Keyboard input, not SetText, is what the modified flag is about, so a key is typed before
    // the flag is checked. Escape must then clear it and bring back the stored text.
    TEditorInput::Char(editor, 'x');
    EXPECT_TRUE(editor->KeyModified());
    TEditorInput::Key(editor, VK_ESCAPE);
    EXPECT_EQ(data->FieldByName("Name")->AsString(), "N0");
    EXPECT_FALSE(editor->KeyModified());
    EXPECT_EQ(editor->Text(), "N0");
}

TEST_F(CellEditorTest, MemoPickerIsAtLeast200WideAndAsTallAsTheGrid) {
    data->First();
    SetField("Notes", [](TField* f) { f->SetAsString("a\r\nb"); });
    // With automatic widths on, the 120 pixels set next would be refitted. The column has to stay
    // narrower than 200 to show that the picker's minimum width applies.
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoAutoWidth});
    Column(kNotes)->SetWidth(120);
    Prepare(kNotes);
    // The text must be in the picker before OnAcceptEdits runs, since accepting is what carries it
    // into the field. Both lines have to arrive.
    pickers.whileDown = [](TkwmCellPicker* p) {
        static_cast<TkwmLongTextHook*>(p)->SetText("new\r\ntext");
        static_cast<TkwmLongTextHook*>(p)->OnAcceptEdits();
    };
    editor->ShowPicker(0, 0);
    EXPECT_EQ(pickers.width, 200);
    EXPECT_EQ(pickers.height, grid->Height());
    EXPECT_EQ(data->FieldByName("Notes")->AsString(), "new\r\ntext");
}

TEST_F(CellEditorTest, LookupShowsTheDisplayTextWhileTheFieldGetsTheKey) {
    TkwmDBEditParams* p = Column(kName)->EditorParams();
    p->SetCellEditor(kwmEdLookup);
    p->Lookup()->SetTableName("Towns");
    p->Lookup()->SetShowTextAs(ludCol1);
    Prepare(kName);
    pickers.whileDown = [](TkwmCellPicker* picker) {
        // The result has three parts: the key for the edited field, the text to display, and the
        // name of a second field that receives the display text.
        static_cast<TkwmLookupHook*>(picker)->OnResult("K7", "Seven", "Notes");
    };
    std::vector<std::string> results;
    // The handler sees key and display text by reference and gets the edited field as sender, not
    // the grid or the column.
    Column(kName)->OnEditResult = [&](TObject* sender, std::string& key, std::string& display) {
        results.push_back(key + "|" + display);
        EXPECT_EQ(sender, data->FieldByName("Name"));
    };
    Prepare(kName);
    editor->ShowPicker(0, 0);
    EXPECT_EQ(pickers.lookup.TableName, "Towns");
    EXPECT_EQ(data->FieldByName("Name")->AsString(), "K7");
    EXPECT_EQ(editor->Text(), "Seven");
    EXPECT_EQ(data->FieldByName("Notes")->AsString(), "Seven") << "the target field";
    EXPECT_EQ(results, std::vector<std::string>{"K7|Seven"});
}

TEST_F(CellEditorTest, OnEditResultMayChangeADateBeforeItIsStored) {
    DateColumn(kwmkDate);
    // The handler changes the text before the field takes it. The picker's 45000 is a day number
    // well after 01/01/2000, which is day 36526, so the stored date can only come from the
    // handler.
    Column(kDay)->OnEditResult = [](TObject*, std::string& text, std::string&) {
        text = "01/01/2000";
    };
    Prepare(kDay);
    pickers.value = 45000;
    pickers.whileDown = [](TkwmCellPicker* p) {
        static_cast<TkwmDateTimePickerHook*>(p)->OnSetDateAndTime();
    };
    editor->SetDropDownRequested(true);
    editor->ShowPicker(0, 0);
    EXPECT_TRUE(pickers.showDate);
    EXPECT_FALSE(pickers.showTime);
    EXPECT_EQ(data->FieldByName("Day")->AsString(), "01/01/2000");
}

// PlacePicker takes a point in the grid's client area and answers in screen coordinates. A picker
// that fits stays where it was asked for.
TEST_F(CellEditorTest, PickersStayInsideTheWorkArea) {
    Screen->SetWorkAreaOverride(Rect(0, 0, 800, 600));
    Prepare(kName);
    const TPoint origin = grid->ClientToScreen(TPoint{0, 0});
    const TPoint inside = editor->PlacePicker(10, 10, 100, 100);
    EXPECT_EQ(inside.X, origin.X + 10);
    EXPECT_EQ(inside.Y, origin.Y + 10);
    // Subtracting the origin puts the request at 590 on the screen. With a height of 100 it would
    // end at 690, past the limit of 600, so it moves up to 500.
    const TPoint low = editor->PlacePicker(10, 590 - origin.Y, 100, 100);
    EXPECT_EQ(low.Y, 500) << "moved up to end at the work area's bottom";
    // Starting at 790 and 100 wide, the picker would reach 890 of 800. Instead of being pushed
    // just inside, it lines up with the editor's right edge.
    const TPoint right = editor->PlacePicker(790 - origin.X, 10, 100, 100);
    EXPECT_EQ(right.X, 790 + editor->Width() - 100) << "right edges aligned with the editor";
}

TEST_F(CellEditorTest, TheButtonIsSquareAndOpensThePicker) {
    TedButton b(nullptr);
    EXPECT_EQ(b.NormalTop(), clNavy);
    EXPECT_EQ(b.NormalBottom(), clAqua);
    // The button takes the smaller side for both: 30 by 12 becomes 12 by 12.
    b.SetBounds(0, 0, 30, 12);
    EXPECT_EQ(b.Width(), 12);
    NumericColumn(kQty, true, 0, true, true);
    Prepare(kQty);
    EXPECT_TRUE(editor->ButtonWanted());
    ASSERT_NE(editor->Button(), nullptr);
    EXPECT_EQ(editor->Button()->Width(), editor->Button()->Height());
    EXPECT_EQ(editor->Button()->NormalTop(), clSilver);
    // Here no drop-down request is set beforehand; a click on the button is enough to open the
    // picker.
    editor->Button()->Click();
    EXPECT_EQ(pickers.opened, std::vector<std::string>{"calculator"});
}

TEST_F(CellEditorTest, ANotEditableCellOpensNothing) {
    Column(kQty)->EditorParams()->SetAutoEditType(kwmAETNever);
    Prepare(kQty);
    // Even an explicit request must not get past kwmAETNever. No picker opens and the editor stays
    // hidden.
    editor->SetDropDownRequested(true);
    editor->ShowPicker(0, 0);
    EXPECT_TRUE(pickers.opened.empty());
    EXPECT_FALSE(editor->Visible());
}

}  // namespace kwmdbgridcelleditor_test

namespace kwmdbgridcelleditor_test {

TEST_F(CellEditorTest, AClickOnAnEditableCellOpensItsPickerAtOnce) {
    NumericColumn(kQty, true, 0, true, true);
    Column(kQty)->EditorParams()->SetAllowedInput(akpDropDown);
    grid->SetSelectedIndex(kQty);
    // Row 0 is the title, so grid row 2 is the second record. One click both moves the dataset
    // there and opens the picker.
    grid->ClickCell(grid->Col(), 2);
    EXPECT_EQ(data->RecNo(), 2);
    EXPECT_EQ(pickers.opened, std::vector<std::string>{"calculator"});
    // The rectangle is read after the click, when Row() already stands on the clicked record. The
    // picker must open at that cell's top left corner in screen coordinates.
    const TRect cell = grid->CellRect(grid->Col(), grid->Row());
    EXPECT_EQ(pickers.at, grid->ClientToScreen(TPoint{cell.Left, cell.Top}));
    grid->SetExOptions(grid->ExOptions() - TExOptions{eoAutoEditDropDown});
    grid->ClickCell(grid->Col(), 3);
    EXPECT_EQ(pickers.opened.size(), 1u) << "without eoAutoEditDropDown a click opens nothing";
}

TEST_F(CellEditorTest, TypedTextIsWrittenWhenTheEditorLosesTheFocus) {
    SetField("Name", [](TField* f) { f->Clear(); });
    Prepare(kName);
    TEditorInput::Type(editor, "typed");
    ASSERT_EQ(editor->Text(), "typed");
    // The message goes straight to the editor, so the test does not depend on the window really
    // having the focus.
    editor->Perform(WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(data->FieldByName("Name")->AsString(), "typed");
}

TEST_F(CellEditorTest, TextTypedIntoAMemoReachesItOnEveryWayOut) {
    // A memo ignores display-text writes: the grid writes typed text whole.
    Column(kNotes)->EditorParams()->SetAllowedInput(akpAllow);
    // Every way out starts again from the first record with a fresh edit. The last entry posts
    // while the editor is still open, so there the grid has to hand over the typed text during the
    // post.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"focus loss", [&] { editor->Perform(WM_KILLFOCUS, 0, 0); }},
        {"Enter", [&] { TEditorInput::Char(editor, '\r'); }},
        {"Down", [&] { TEditorInput::Key(editor, VK_DOWN); }},
        {"post", [&] { data->Post(); }}};
    for (const auto& [name, leave] : ways) {
        data->First();
        SetField("Notes", [](TField* f) { f->SetAsString("old"); });
        Prepare(kNotes);
        TEditorInput::Type(editor, "new");
        // Taken before leaving, because moving on may load another record's text into the editor.
        // The test does not settle where "new" lands relative to the old text, only that it is
        // there.
        const std::string typed = editor->Text();
        ASSERT_NE(typed.find("new"), std::string::npos) << name;
        leave();
        // Some ways out write the field but leave the record in edit state. Posting it here lets
        // the check below read the stored row.
        if (data->State() != dsBrowse)
            data->Post();
        EXPECT_EQ(data->Cell(0, kNotes), typed) << name;
    }
}

TEST_F(CellEditorTest, AMemoLeftUntypedKeepsItsWholeText) {
    // The grid's edit text of a memo is its first line; posting without
    // typing must not write that line back over the rest.
    data->First();
    SetField("Notes", [](TField* f) { f->SetAsString("one\r\ntwo"); });
    Prepare(kNotes);
    data->Edit();
    // Marks the link as changed without a key having been typed, so the post goes through the grid
    // as if there were text to write.
    grid->DataLink()->MarkModified();
    data->Post();
    EXPECT_EQ(data->Cell(0, kNotes), "one\r\ntwo");
}

TEST_F(CellEditorTest, TheButtonHidesWhenThePointerLeavesTheEditor) {
    NumericColumn(kQty, true, 0, true, true);
    Prepare(kQty);
    TedButton* button = editor->Button();
    // The pointer goes back where it was, so later tests see no hover.
    struct TRestoreCursor {
        TPoint saved = GetCursorPos();
        // Runs on every exit from the test, including one through a failed assertion.
        ~TRestoreCursor() { SetCursorPos(saved.X, saved.Y); }
    } restore;
    editor->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(button->Visible());
    // From the button back into the editor's text: it stays.
    const TPoint text = editor->ClientToScreen(TPoint{2, 2});
    // The same leave message is sent twice in this test with opposite results, because the
    // pointer's actual position decides. It must therefore be moved before the message goes out.
    SetCursorPos(text.X, text.Y);
    button->Perform(CM_MOUSELEAVE, 0, 0);
    editor->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(button->Visible());
    // Out of the editor: it hides.
    const TPoint outside = editor->ClientToScreen(TPoint{editor->Width() + 20, 2});
    SetCursorPos(outside.X, outside.Y);
    editor->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(button->Visible());
}

}  // namespace kwmdbgridcelleditor_test
