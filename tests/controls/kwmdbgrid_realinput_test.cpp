// The grid and its cell editor under real keys and clicks, with the real
// pickers: the first opening of the editor, clicks from row to row, the
// calculator's result written into the cell.

#include <functional>

#include "controls/dropdownform.h"
#include "controls/kwmbuttons.h"
#include "controls/kwmcalc.h"
#include "controls/kwmdatetimepicker.h"
#include "controls/kwmeditssource.h"
#include "controls/kwmmlpick.h"
#include "platform/ui/forms.h"
#include "tests/controls/realgrid_fixture.h"

namespace kwmdbgrid_realinput_test {

constexpr int32_t kName = 0;

struct Opening {
    const char* name;
    bool autoEditDropDown;
    std::function<void(RealGridTest&)> open;
};
void PrintTo(const Opening& o, std::ostream* os) {
    *os << o.name;
}

class FirstOpeningTest : public RealGridTest, public ::testing::WithParamInterface<Opening> {};

// A new grid's first editor on a text column takes what the user types,
// however it was opened.
TEST_P(FirstOpeningTest, TypedTextReachesTheField) {
    if (!GetParam().autoEditDropDown)
        grid->SetExOptions(grid->ExOptions() - TExOptions{eoAutoEditDropDown});
    data->MoveBy(1);
    GetParam().open(*this);
    TkwmDBCellEditor* editor = grid->CellEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->Visible());
    EXPECT_TRUE(editor->Params()->Editable);
    EXPECT_EQ(editor->Params()->CellEditor(), kwmEdAlpha);
    TypeText("zz");
    PressKey(Qt::Key_Return);
    EXPECT_NE(Text("Name").find("zz"), std::string::npos) << Text("Name");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FirstOpeningTest,
    ::testing::Values(Opening{"F2", true, [](RealGridTest&) { PressKey(Qt::Key_F2); }},
                      Opening{"Enter", true, [](RealGridTest&) { PressKey(Qt::Key_Return); }},
                      Opening{"Letter", true, [](RealGridTest&) { TypeText("a"); }},
                      Opening{"F2Plain", false, [](RealGridTest&) { PressKey(Qt::Key_F2); }},
                      Opening{"Click", false, [](RealGridTest& t) { t.ClickData(kName, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every opening of the text editor takes the keys that follow, each time:
// the caret moved to the end and letters typed there reach the field.
TEST_F(RealGridTest, EachOpeningTakesTheKeysThatFollow) {
    TWatchdog watchdog;
    const std::vector<std::pair<const char*, std::function<void()>>> openings = {
        {"F2", [] { PressKey(Qt::Key_F2); }},
        {"Enter", [] { PressKey(Qt::Key_Return); }},
        {"F2 again", [] { PressKey(Qt::Key_F2); }},
        {"click row 2", [this] { ClickData(kName, 1); }},
        {"click row 3", [this] { ClickData(kName, 2); }},
        {"click row 4", [this] { ClickData(kName, 3); }},
        {"click row 1", [this] { ClickData(kName, 0); }},
        {"letter", [] { TypeText("x"); }},
    };
    for (const auto& [name, open] : openings) {
        SCOPED_TRACE(name);
        const std::string before = Text("Name");
        open();
        ASSERT_TRUE(grid->CellEditor() != nullptr && grid->CellEditor()->Visible());
        const std::string start = grid->CellEditor()->Text();
        PressKey(Qt::Key_End);
        TypeText("zz");
        PressKey(Qt::Key_Return);
        EXPECT_EQ(Text("Name"), start + "zz") << "was " << before;
        // Enter may move on: go back to the row just written.
        const std::string written = Text("Name");
        EXPECT_EQ(written.substr(written.size() - 2), "zz");
    }
}

// Every click on an editable text cell shows the editor there, ready to
// type; a picker cell opens its picker once for each click.
TEST_F(RealGridTest, EveryClickOpensTheCellItLandsOn) {
    TWatchdog watchdog;
    // Typing stays allowed at every preparation, not only the first.
    grid->GetColumns()->GetColumn(kName)->EditorParams()->SetAllowedInput(akpAllow);
    for (int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ClickData(kName, row);
        TkwmDBCellEditor* editor = grid->CellEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->Visible());
        EXPECT_TRUE(editor->Params()->Editable);
        EXPECT_EQ(editor->Top(), grid->CellRect(kName + 1, row + 1).Top);
    }
    TypeText("q");
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Text("Name"), "q");

    TkwmDBColumn* qty = grid->GetColumns()->GetColumn(1);
    qty->EditorParams()->SetCellEditor(kwmEdPickList);
    qty->EditorParams()->SetAllowedInput(akpIgnore);
    qty->PickList()->Add("7");
    qty->PickList()->Add("8");
    int opened = 0;
    for (int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        WhenDropsDown<TkwmMLPickForm>([&](TkwmMLPickForm* pick) {
            if (pick == nullptr)
                return;
            ++opened;
            pick->Close();
        });
        ClickData(1, row);
        EXPECT_EQ(opened, row + 1);
    }
}

// The calculator's result text is what the cell gets: an integer column
// cuts the decimals off, and a result written with an exponent reaches a
// float column as the same number.
TEST_F(RealGridTest, CalculatorResultsReachTheCellAsCalculated) {
    TWatchdog watchdog;
    struct Case {
        int32_t column;
        const char* typed;
        const char* field;
        double stored;
    };
    for (const Case& c : {Case{1, "3.75", "Qty", 3}, Case{2, "1e11*1e11", "Price", 1e22}}) {
        SCOPED_TRACE(c.typed);
        bool opened = false;
        WhenDropsDown<TkwmCalcForm>([&](TkwmCalcForm* calc) {
            if (calc == nullptr)
                return;
            opened = true;
            ClickOn(calc->ClearExpression());
            calc->Expression()->SetFocus();
            TypeText(c.typed);
            TypeText("=");
        });
        ClickData(c.column, 2);
        ASSERT_TRUE(opened);
        EXPECT_EQ(data->FieldByName(c.field)->AsFloat(), c.stored);
        EXPECT_EQ(ShowingDropDown<TkwmCalcForm>(), nullptr);
    }
}

// The cell editor takes no more characters than the string field holds.
TEST_F(RealGridTest, TheEditorTakesNoMoreThanTheFieldHolds) {
    PressKey(Qt::Key_F2);
    TypeText("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(grid->CellEditor()->Text().size(), 20u);
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Text("Name").size(), 20u);
}

// A number typed into an integer cell and an operator key: the real
// calculator opens with that number and the operator, and its total
// reaches the cell.
TEST_F(RealGridTest, AnOperatorTypedInANumberCellCalculatesWithTheCalculator) {
    TWatchdog watchdog;
    grid->GetColumns()->GetColumn(1)->EditorParams()->SetAllowedInput(akpAllow);
    PressKey(Qt::Key_Right);
    ASSERT_EQ(grid->SelectedIndex(), 1);
    data->Edit();
    data->FieldByName("Qty")->Clear();
    data->Post();
    PressKey(Qt::Key_F2);
    TypeText("12");
    std::string expression;
    WhenDropsDown<TkwmCalcForm>([&](TkwmCalcForm* calc) {
        if (calc == nullptr)
            return;
        expression = calc->Expression()->Text();
        // The calculator drops down without taking the keyboard: the user
        // clicks into its expression to go on typing.
        ClickOn(calc->Expression());
        PressKey(Qt::Key_End, Qt::ControlModifier);
        TypeText("3=");
    });
    TypeText("*");
    EXPECT_EQ(expression.substr(0, 2), "12");
    EXPECT_EQ(expression.substr(expression.size() - 2), "* ");
    EXPECT_EQ(Text("Qty"), "36");
}

// The calculator that an operator opens takes the digits typed next at
// once, without a click into its expression.
TEST_F(RealGridTest, TheCalculatorTakesTheKeysAsItOpens) {
    TWatchdog watchdog;
    grid->GetColumns()->GetColumn(1)->EditorParams()->SetAllowedInput(akpAllow);
    PressKey(Qt::Key_Right);
    PressKey(Qt::Key_F2);
    PressKey(Qt::Key_End);
    std::string expression;
    WhenDropsDown<TkwmCalcForm>([&](TkwmCalcForm* calc) {
        if (calc == nullptr)
            return;
        Application->ProcessMessages();
        TypeText("4");
        expression = calc->Expression()->Text();
        TypeText("=");
    });
    TypeText("*");
    EXPECT_NE(expression.substr(expression.rfind('\r') + 1).find('4'), std::string::npos)
        << expression;
    EXPECT_EQ(Text("Qty"), "0");
}

// A date that does not exist, typed into the picker of a date cell: a
// message names it, and the cell keeps its value.
TEST_F(RealGridTest, AnImpossibleTypedDateIsNamedAndTheCellKept) {
    TWatchdog watchdog;
    data->Edit();
    data->FieldByName("When")->SetAsString("05/06/2014 00:00:00");
    data->Post();
    const std::string before = Text("When");
    bool opened = false;
    WhenDropsDown<TkwmDateTimePickerForm>([&](TkwmDateTimePickerForm* picker) {
        if (picker == nullptr)
            return;
        opened = true;
        Application->ProcessMessages();
        ClickOn(picker->ShowDate());
        PressKey(Qt::Key_A, Qt::ControlModifier);
        TypeText("31/02/2015");
        PressKey(Qt::Key_Return);
        PressKey(Qt::Key_Escape);
    });
    ClickData(3, 0);
    ASSERT_TRUE(opened);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_NE(dialogs->Messages[0].Text.find("31/02/2015"), std::string::npos)
        << dialogs->Messages[0].Text;
    EXPECT_EQ(Text("When"), before);
}

// Ctrl+D empties the cell editor and Escape brings the field's text back.
TEST_F(RealGridTest, CtrlDEmptiesTheEditorAndEscapeRestoresIt) {
    PressKey(Qt::Key_F2);
    ASSERT_TRUE(grid->CellEditor()->Visible());
    PressKey(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(grid->CellEditor()->Text(), "");
    PressKey(Qt::Key_Escape);
    EXPECT_EQ(grid->CellEditor()->Text(), "N0");
    EXPECT_EQ(Text("Name"), "N0");
}

// A memo column that shows line breaks as " \xA7 ": text typed into its
// editor keeps the line breaks, the marks do not become part of the value.
TEST_F(RealGridTest, TypingIntoAMarkedMemoCellKeepsItsLineBreaks) {
    TWatchdog watchdog;
    data->Close();
    data->Rows.clear();
    data->Columns.push_back({"Notes", ftMemo, 0});
    data->AddRow({"N0", "0", "", "", "one\r\ntwo"});
    data->Open();
    constexpr int32_t kNotes = 4;
    auto* column = dynamic_cast<TkwmDBColumn*>(grid->Columns()->Items(kNotes));
    ASSERT_NE(column, nullptr);
    column->SetMemoTextDisplay(mtdPMark);
    // Typed in place, as the generator's criteria cells are.
    column->EditorParams()->SetCellEditor(kwmEdAlpha);
    column->EditorParams()->SetAutoEditType(kwmAETAlways);
    column->EditorParams()->SetAllowedInput(akpAllow);
    Application->ProcessMessages();
    ClickData(kNotes, 0);
    ASSERT_TRUE(grid->CellEditor() != nullptr && grid->CellEditor()->Visible());
    EXPECT_EQ(grid->CellEditor()->Text(), "one \xA7 two");
    PressKey(Qt::Key_End);
    TypeText("s");
    EXPECT_EQ(grid->CellEditor()->Text(), "one \xA7 twos");
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Text("Notes"), "one\r\ntwos");
}

}  // namespace kwmdbgrid_realinput_test
