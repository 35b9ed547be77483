// The generator's grid editing: field pick lists from the definitions, the
// editor of each criteria cell chosen from the field's editor kind and
// edit parameters, the handling of picked values, the column facts read
// after a field is chosen, and the indicator menus' commands.

#include <algorithm>

#include "controls/kwmdbgrid.h"
#include "controls/kwmmlpick.h"
#include "controls/kwmnotifier.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/winapi.h"
#include "querygen/kwmbrix.h"
#include "querygen/kwmstrtable.h"

namespace {

// Insert and set-key states count as editing too, so a row that is still being inserted is not
// asked to enter edit mode a second time.
bool IsEditing(const TDataSet& table) {
    const TDataSetState state = table.State();
    return state == dsEdit || state == dsInsert || state == dsSetKey;
}

// The handlers below call this before they write a field, because the grid may hand over a record
// that is only being browsed. A record already being edited keeps its pending changes.
void EnsureEditing(TDataSet& table) {
    if (!IsEditing(table))
        table.Edit();
}

// The field name must match exactly, including case. The result is nullptr when the grid has no
// such column, for example before its columns are made.
TkwmDBColumn* ColumnOf(const TkwmDBGrid* grid, const std::string& field) {
    for (int32_t i = 0; i < grid->GetColumns()->Count(); ++i)
        if (grid->GetColumns()->GetColumn(i)->FieldName() == field)
            return grid->GetColumns()->GetColumn(i);
    return nullptr;
}

// Reads the current record, so the table has to stand on the wanted row first. Code that needs
// another row uses CellText or GetStoredCell instead.
std::string FieldText(TDataSet& table, const char* name) {
    return table.FieldByName(name)->AsString();
}

// Splits text into lines and replaces what the list held. "a;b" with ';' gives "a" and "b", and
// "a;" gives "a" and a blank line, since a trailing separator still ends an entry. Empty text
// gives an empty list, not one blank line.
void SetLines(TStrings& list, const std::string& text, char separator) {
    list.Clear();
    if (text.empty())
        return;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        list.Add(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
}

// Memo fields are cleared by writing empty text, which reaches the store.
void ClearField(TDataSet& table, const char* name) {
    TField* field = table.FieldByName(name);
    if (field->DataType() == ftBoolean)
        field->Clear();
    else
        field->SetAsString("");
}

// Takes what stands before the first backslash: "ORDERS\TOTAL" gives "ORDERS". With no backslash,
// find returns npos and the whole entry comes back.
std::string TablePart(const std::string& entry) {
    return entry.substr(0, entry.find('\\'));
}

// Expects upper-case input, so the caller converts the stored data type first. These are the types
// for which the case tick has a forced state in CaseCellClick.
bool IsTextType(const std::string& upper) {
    return upper == "VARCHAR" || upper == "CHAR" || upper == "GUID" || upper == "CLOB";
}

}  // namespace

// ---- pick lists ----

std::string TkwmBRIX::FieldPickEntry(int32_t row) const {
    // Builds "table\caption" for one definition row. The backslash is added even when the table
    // part is empty, and BuildFieldPickList relies on it to split the entry again.
    const TFieldData& fields = *Definitions()->FieldList();
    const std::string table = TablePart(ListLine(*fields.TAC(), row));
    std::string caption = ListLine(*fields.Caption(), row);
    if (addRemoveTableName_ && !table.empty()) {
        const std::string suffix = TableSuffix(table);
        // The search runs on a lower-cased copy but the erase is done on the original caption, so
        // the remaining letters keep their case. The edit result handlers put the table name back
        // in parentheses after a pick.
        const size_t at = AnsiLowerCase(caption).find(suffix);
        if (at != std::string::npos)
            caption.erase(at, suffix.size());
    }
    return table + "\\" + caption;
}

// Lists the fields whose permissions contain the letter: 'W' for criteria, 'S' for select. Entries
// are collected as "table\caption", sorted, then written as table headings with marked field lines
// below them.
void TkwmBRIX::BuildFieldPickList(char letter, TStrings& target) {
    const TFieldData& fields = *Definitions()->FieldList();
    // In filter mode criteria may use only the target table's own fields, and virtual ones are
    // left out. In SQL mode the fields of other tables are offered as well.
    const bool targetOnly = letter == 'W' && brixType() == brixFilter;
    const std::string targetName = AnsiLowerCase(Definitions()->Target());
    std::vector<std::string> entries;
    bool targetFound = false;
    for (int32_t row = 0; row < fields.Count(); ++row) {
        if (ListLine(*fields.Permissions(), row).find(letter) == std::string::npos)
            continue;
        const std::string entry = FieldPickEntry(row);
        if (!targetOnly) {
            entries.push_back(entry);
            continue;
        }
        if (AnsiLowerCase(TablePart(entry)) == targetName &&
            ListLine(*fields.TAC(), row).find("$Virtual") == std::string::npos) {
            entries.push_back(entry);
            targetFound = true;
        } else if (targetFound) {
            // Once a target field has been found, the first permitted row that does not qualify
            // ends the scan, so the target table's rows must lie together in the definitions. Rows
            // without the letter were skipped earlier and do not end it.
            break;
        }
    }
    target.Clear();
    if (entries.empty())
        return;
    // Sorting the joined text without regard to case brings each table's fields together, which
    // the heading loop below needs: it starts a heading whenever the table differs from the
    // previous entry's.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    int32_t headings = 0, headingLine = -1;
    std::string previous;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string table = TablePart(entries[i]);
        if (i == 0 || table != previous) {
            headingLine = target.Add(table);
            ++headings;
        }
        previous = table;
        const size_t slash = entries[i].find('\\');
        // The leading \xAC byte marks a line as a field under the heading above it. Entries A\x,
        // A\y and B\z become the lines A, \xACx, \xACy, B, \xACz.
        target.Add("\xAC" + entries[i].substr(slash + 1));
    }
    // A single table needs no heading. Its line is deleted first, so each line left starts with
    // the one-byte marker and substr(1) removes just that.
    if (headings == 1) {
        target.Delete(headingLine);
        for (int32_t i = 0; i < target.Count(); ++i)
            target.SetStrings(i, target[i].substr(1));
    }
}

void TkwmBRIX::FillFieldPickLists() {
    // The old lists are emptied before the definitions are tested, so taking the definitions away
    // leaves no stale field names to pick.
    TkwmDBColumn* criteriaField = ColumnOf(criteriaGrid_, "_Field");
    if (criteriaField != nullptr)
        criteriaField->PickList()->Clear();
    const bool sql = brixType() == brixSQL && SQLGridsBuilt();
    if (sql)
        for (TkwmDBGrid* grid : {selectGrid_, sortGrid_, groupGrid_})
            if (grid->GetColumns()->Count() > 0)
                grid->GetColumns()->GetColumn(0)->PickList()->Clear();
    if (Definitions() == nullptr || Definitions()->FieldList()->Count() == 0)
        return;
    if (criteriaField != nullptr)
        BuildFieldPickList('W', *criteriaField->PickList());
    // The sort and group lists are only cleared here. They depend on the rows of the select grid,
    // so ReportEditParams fills them each time a cell is edited.
    if (sql)
        BuildFieldPickList('S', *ColumnOf(selectGrid_, "_Field")->PickList());
}

// ---- editing ----

void TkwmBRIX::CriteriaEditParams(TObject*, TkwmDBColumn*& EditColumn, int32_t, int32_t,
                                  TkwmDBEditParams* EditProps, bool& Continue) {
    if (EditColumn == nullptr)
        return;
    // Only the test and the criteria cells depend on the field's definition. Other columns leave
    // with Continue and the edit parameters untouched.
    const std::string column = EditColumn->FieldName();
    if (column != "_Test" && column != "_UICriteria")
        return;
    TkwmStrTable& t = *CriteriaTable();
    const std::string caption = FieldText(t, "_Field");
    // Both cells take their choices from the field's definition, so a row without a field, or a
    // generator without definitions, refuses the edit and tells the user why.
    Continue = !caption.empty() && Definitions() != nullptr;
    if (!Continue) {
        ShowNotifier(0, TkwmNotifierForm::nbOK,
                     "A field must be defined before the test or criteria are specified.");
        return;
    }
    const int32_t index = core_->FindFieldIndex(caption);
    if (index < 0) {
        Continue = false;
        ShowNotifier(0, TkwmNotifierForm::nbOK, "Unable to find the field specified in this row.");
        return;
    }
    const TFieldData& fields = *Definitions()->FieldList();
    if (column == "_Test") {
        // The tests offered are those of this row's field, a list parted by semicolons. It is
        // rebuilt on each edit because the column's one pick list serves rows with different
        // fields.
        SetLines(*EditColumn->PickList(), ListLine(*fields.Tests(), index), ';');
        EditProps->PickItems = EditColumn->PickList();
        return;
    }
    // Tests such as these need no value. A value left from an earlier test is cleared and the cell
    // is closed to editing; CaseCellClick makes the column writable again when it is next called
    // for it, so other rows are not locked out.
    const std::string test = FieldText(t, "_Test");
    if (test.find("empty") != std::string::npos || test.find("True") != std::string::npos ||
        test.find("False") != std::string::npos) {
        if (!FieldText(t, "_UICriteria").empty()) {
            EnsureEditing(t);
            t.FieldByName("_UICriteria")->SetAsString("");
            t.FieldByName("_RealCriteria")->SetAsString("");
        }
        EditColumn->SetReadOnly(true);
        Continue = false;
        return;
    }
    const std::string params = ListLine(*fields.EditParams(), index);
    // Positions in the parameters as used below: 0 letter case, 1 spelling, 2 decimals, 3
    // positives, 4 negatives, 5 skip weekends, 6 pick items, 7 lookup table, 8 key, 9 display
    // column, 10 SQL, 11 which column to show.
    const auto field = [&params](int32_t n) { return EditParamField(params, n); };
    const std::string editor = ListLine(*fields.Editor(), index);
    const int32_t testRow = FindCriteriaTest(test);
    // Several values can be picked only if the field has permission 'M' and the chosen test is a
    // known one whose MultiValue starts with 'Y'. The testRow check must come before the index
    // into CriteriaTests.
    const bool multi = ListLine(*fields.Permissions(), index).find('M') != std::string::npos &&
                       testRow >= 0 && CriteriaTests()[testRow].MultiValue.rfind('Y', 0) == 0;
    if (!editor.empty()) {
        EditProps->SetAllowedInput(akpIgnore);
        TNumericEditParams* numbers = EditProps->Numbers();
        TDateTimeEditParams* dateTime = EditProps->DateTime();
        switch (FindEditorKind(editor)) {
            case brixEdInteger:
            case brixEdNumber: {
                const bool isInteger = FindEditorKind(editor) == brixEdInteger;
                EditProps->SetCellEditor(kwmEdNumeric);
                EditProps->SetAllowedInput(akpAllow);
                numbers->SetIsInteger(isInteger);
                // Integers get 0 decimals. For numbers "3" gives 3, while a blank or unreadable
                // parameter gives 2.
                int32_t decimals = 0;
                if (!isInteger && !TryStrToInt(field(2), decimals))
                    decimals = 2;
                numbers->SetDecimals(decimals);
                // The defaults differ: blank parameters allow positive numbers but not negative
                // ones, which need an explicit "Yes".
                numbers->SetPositives(field(3).empty() || field(3) == "Yes");
                numbers->SetNegatives(field(4) == "Yes");
                break;
            }
            case brixEdDate:
            case brixEdTimestamp:
                EditProps->SetCellEditor(kwmEdDateTime);
                dateTime->SetSkipWeekends(field(5) == "Yes");
                dateTime->SetKind(FindEditorKind(editor) == brixEdDate ? kwmkDate : kwmkDateTime);
                break;
            case brixEdTime:
                dateTime->SetKind(kwmkTime);
                break;
            case brixEdBoolean:
                Continue = false;
                break;
            case brixEdLookup: {
                EditProps->SetCellEditor(kwmEdLookup);
                // The lookup edits _RealCriteria in place of the visible cell, so the key is what
                // the query uses, while the map sends the display text to _UICriteria. With key ID
                // and display NAME the map reads "ID,NAME,_UICriteria".
                EditProps->Field = t.FieldByName("_RealCriteria");
                TLookupEditParams* lookup = EditProps->Lookup();
                lookup->SetSessionName(Definitions()->SessionName());
                lookup->SetDatabaseName(Definitions()->DatabaseName());
                lookup->SetMultiSelect(multi);
                lookup->SetAddRecord(false);
                lookup->SetTableName(field(7));
                lookup->SetShowTextAs(field(11) == "Yes" ? ludCol1 : ludCol0);
                const std::string key = field(8).empty() ? "?" : field(8);
                const std::string display = field(9).empty() ? "?" : field(9);
                lookup->SetMap(key + "," + display + ",_UICriteria");
                // The parameters keep the SQL on one line with a backslash for each line break, so
                // the breaks are restored here.
                if (!field(10).empty())
                    lookup->SetSQL(StringReplace(field(10), "\\", "\r\n", rfReplaceAll));
                break;
            }
            case brixEdPicklist:
                EditProps->SetCellEditor(multi ? kwmEdMultiPick : kwmEdPickList);
                // Items from the parameters replace the column's list. When there are none, the
                // list is used as it stands.
                if (!field(6).empty())
                    SetLines(*EditColumn->PickList(), field(6), '\\');
                EditProps->PickItems = EditColumn->PickList();
                break;
            case brixEdSpecial:
                // The grid's own editor stays shut unless the handler sets Continue to true.
                // Without a handler the cell simply does not open.
                Continue = false;
                if (OnSpecialProg)
                    RunSpecialProg(t.RecNo(), EditProps, Continue);
                break;
            default: {
                const std::string op =
                    testRow >= 0 ? AnsiUpperCase(CriteriaTests()[testRow].Operator) : "";
                // The one-line editor serves plain alpha fields only. List tests, CONTAIN
                // operators and the remaining editor kinds get the memo editor.
                if (FindEditorKind(editor) == brixEdAlpha &&
                    test.find("list") == std::string::npos &&
                    op.find("CONTAIN") == std::string::npos) {
                    EditProps->SetCellEditor(kwmEdAlpha);
                    EditProps->SetAllowedInput(akpAllow);
                    EditProps->SetAutoEditType(kwmAETAlways);
                } else {
                    EditProps->SetCellEditor(kwmEdMemo);
                }
                // Only the first letter counts: 'U' forces upper case, 'L' lower case, and
                // anything else, a blank included, leaves the text as typed.
                const char first = field(0).empty() ? 'M' : field(0)[0];
                EditProps->Simple()->SetCharCase(first == 'U'   ? ecUpperCase
                                                 : first == 'L' ? ecLowerCase
                                                                : ecNormal);
                EditProps->Simple()->SetEnableSpelling(field(1) == "Yes");
                break;
            }
        }
    }
    // This comes after the switch on purpose: between and list tests need several values, so their
    // form replaces the editor chosen for the field's kind, and it also applies when the field
    // names no editor.
    if (test.find("between") != std::string::npos) {
        EditProps->SetCellEditor(kwmEdProg);
        EditProps->EditProg = [this](TObject* s, TField* f, TkwmDBEditParams* p) {
            ShowBetweenForm(s, f, p);
        };
    } else if (test.find("list") != std::string::npos) {
        EditProps->SetCellEditor(kwmEdProg);
        EditProps->EditProg = [this](TObject* s, TField* f, TkwmDBEditParams* p) {
            ShowListForm(s, f, p);
        };
    }
}

// Hands the criterion to the application's handler and stores what it returns. OnSpecialProg must
// be set, which the caller checks. The texts are written to the current record, so row has to be
// that record's number.
void TkwmBRIX::RunSpecialProg(int32_t row, TkwmDBEditParams*& EditProps, bool& Continue) {
    const int32_t index = core_->FindFieldIndex(CellText(*CriteriaTable(), "_Field", row));
    const std::string permissions =
        index < 0 ? std::string() : ListLine(*Definitions()->FieldList()->Permissions(), index);
    std::string ui, real;
    // Updating is the default and both texts start empty, so a handler that changes nothing blanks
    // the criterion. One that was cancelled must set DoUpdate to false to keep the old values.
    bool doUpdate = true;
    OnSpecialProg(criteriaGrid_, EditProps, Definitions()->Target(),
                  CellText(*CriteriaTable(), "_Field", row),
                  CellText(*CriteriaTable(), "_Test", row), permissions, ui, real, doUpdate,
                  Continue);
    if (!doUpdate)
        return;
    TkwmStrTable& t = *CriteriaTable();
    EnsureEditing(t);
    t.FieldByName("_UICriteria")->SetAsString(ui);
    t.FieldByName("_RealCriteria")->SetAsString(real);
}

void TkwmBRIX::ReportEditParams(TObject* Sender, TkwmDBColumn*& EditColumn, int32_t, int32_t,
                                TkwmDBEditParams* EditProps, bool& Continue) {
    TkwmStrTable& select = *SelectTable();
    // Sorting and grouping work on selected columns, so nothing can be edited in these grids while
    // the select grid has no rows.
    Continue = select.RecordCount() > 0;
    if (!Continue || EditColumn == nullptr || EditColumn->FieldName() != "_Field")
        return;
    // The grid that sent the event decides the permission: 'O' for sort, 'G' for group. A selected
    // field with only 'G' is offered in the group grid and left out of the sort grid.
    const char letter = Sender == sortGrid_ ? 'O' : 'G';
    TStrings& list = *EditColumn->PickList();
    list.Clear();
    const int32_t fieldStore = select.IndexOfStore("_Field");
    const int32_t titleStore = select.IndexOfStore("_AS");
    for (int32_t row = 0; row < select.GetStoredRowCount(); ++row) {
        std::string caption, title;
        select.GetStoredCell(fieldStore, row, caption);
        select.GetStoredCell(titleStore, row, title);
        const int32_t index = core_->FindFieldIndex(caption);
        // The list shows the titles from _AS, not the field captions, so a row without a title has
        // nothing to offer. A row whose field is not in the definitions has no permissions to
        // check.
        if (index < 0 || title.empty())
            continue;
        if (ListLine(*Definitions()->FieldList()->Permissions(), index).find(letter) !=
            std::string::npos)
            list.Add(title);
    }
    EditProps->SetCellEditor(kwmEdPickList);
    EditProps->PickItems = &list;
}

void TkwmBRIX::ReportFieldEditResult(TObject* Field, std::string& EditResult,
                                     std::string& Additional) {
    auto* field = dynamic_cast<TField*>(Field);
    if (field == nullptr || field->FieldName() != "_Field")
        return;
    // Additional carries the table name of the pick. "Name" with "CUSTOMER" becomes "Name
    // (customer)", which keeps fields of the same caption in different tables apart.
    if (addRemoveTableName_ && !Additional.empty())
        EditResult += " (" + AnsiLowerCase(Additional) + ")";
    // A field chosen in the select grid also sets its column title: the text before the first
    // parenthesis, trimmed, so "Name (customer)" gives "Name". Picks in the sort and group grids
    // leave the titles alone.
    if (field->DataSet() == SelectTable()) {
        EnsureEditing(*SelectTable());
        SelectTable()->FieldByName("_AS")->SetAsString(
            Trim(EditResult.substr(0, EditResult.find('('))));
    }
}

void TkwmBRIX::CriteriaEditResult(TObject* Field, std::string& EditResult,
                                  std::string& Additional) {
    auto* field = dynamic_cast<TField*>(Field);
    if (field == nullptr)
        return;
    TkwmStrTable& t = *CriteriaTable();
    EnsureEditing(t);
    const std::string name = field->FieldName();
    if (name == "_Field") {
        if (addRemoveTableName_ && !Additional.empty())
            EditResult += " (" + AnsiLowerCase(Additional) + ")";
        // Everything that depended on the old field is cleared, the test and value included. This
        // has to precede ColumnFacts, which posts the record and reads the facts for the new
        // field.
        for (const char* store :
             {"_Test", "_UICriteria", "_Case", "_RealCriteria", "_DataType", "_Collation", "_FTI"})
            ClearField(t, store);
        ColumnFacts(EditResult);
    } else if (name == "_Test") {
        // A value entered for one test may not fit another, for example two bounds under a test
        // that takes one value, so both forms of it go.
        ClearField(t, "_UICriteria");
        ClearField(t, "_RealCriteria");
    } else if (name == "_RealCriteria") {
        // Several keys arrive on separate lines. Joining them with the single byte \xA7 keeps them
        // in one line of text: "A", line break, "B" becomes A\xA7B.
        Additional = StringReplace(Additional, "\r\n", "\xA7", rfReplaceAll);
    }
    criteriaGrid_->Invalidate();
}

void TkwmBRIX::CriteriaKeyDown(uint16_t& Key) {
    if (Key != VK_DELETE && Key != VK_BACK)
        return;
    const int32_t index = criteriaGrid_->SelectedIndex();
    TColumn* column = index >= 0 ? criteriaGrid_->Columns()->Items(index) : nullptr;
    TkwmStrTable& t = *CriteriaTable();
    if (column == nullptr || t.RecordCount() == 0)
        return;
    const std::string name = column->FieldName();
    if (name != "_lb" && name != "_Not" && name != "_rb" && name != "_Link")
        return;
    // The key is used up even if the cell is already empty, so the grid does not act on it as
    // well. Columns other than these four returned above and keep the normal behaviour of the key.
    Key = 0;
    if (FieldText(t, name.c_str()).empty())
        return;
    EnsureEditing(t);
    t.FieldByName(name)->SetAsString(std::string());
    criteriaGrid_->InvalidateCell(criteriaGrid_->Col(), criteriaGrid_->Row());
}

// Sets whether the clicked column can be edited. The case tick is forced on and locked for a text
// field under a CONTAIN test; in other situations the column is made writable again, since the
// read-only flag belongs to the whole column and not to one row.
void TkwmBRIX::CaseCellClick(TColumn* Column) {
    if (Column == nullptr)
        return;
    if (Column->FieldName() != "_Case") {
        Column->SetReadOnly(false);
        return;
    }
    TkwmStrTable& t = *CriteriaTable();
    if (!IsTextType(AnsiUpperCase(FieldText(t, "_DataType")))) {
        Column->SetReadOnly(false);
        return;
    }
    const int32_t test = FindCriteriaTest(FieldText(t, "_Test"));
    if (test >= 0 &&
        AnsiUpperCase(CriteriaTests()[test].Operator).find("CONTAIN") != std::string::npos) {
        Column->SetReadOnly(true);
        // The record is put into edit mode only if the tick really has to change, so clicking a
        // cell that is already ticked leaves the record alone.
        if (!t.FieldByName("_Case")->AsBoolean()) {
            EnsureEditing(t);
            t.FieldByName("_Case")->SetAsBoolean(true);
        }
    } else {
        Column->SetReadOnly(false);
    }
}

// ---- column facts ----

void TkwmBRIX::ColumnFacts(const std::string& caption) {
    // The core reads the facts by view row from the stored cells; the
    // edited record's field goes there first.
    TkwmStrTable& t = *CriteriaTable();
    EnsureEditing(t);
    t.FieldByName("_Field")->SetAsString(caption);
    t.Post();
    // Taken after Post, so that it is the number of the row as stored.
    const int32_t row = t.RecNo();
    core_->ColumnFacts(row);
    t.Refresh();
    // The record goes back into edit mode because CriteriaEditResult runs in the middle of an
    // edit, and the pick that started it still has to be written.
    t.Edit();
}

void TkwmBRIX::RefreshColumnFacts() {
    TkwmStrTable& t = *CriteriaTable();
    const int32_t position = t.RecNo();
    core_->RefreshColumnFacts();
    t.Refresh();
    // Record numbers count from 0, so the old position is valid only below RecordCount. On an
    // empty table nothing is selected.
    if (position >= 0 && position < t.RecordCount())
        t.SetRecNo(position);
}

void TkwmBRIX::RemoveBlankRows(TkwmStrTable& table) {
    // From the last row to the first; each row is visited once, so a blank
    // first row goes too however many rows after it were deleted.
    for (int32_t row = table.RecordCount() - 1; row >= 0; --row) {
        table.SetRecNo(row);
        bool blank = true;
        for (int32_t i = 0; i < table.FieldCount() && blank; ++i) {
            TField* f = table.Fields()->Fields(i);
            // Boolean fields are ignored because a new row gets its _Case or _Dir tick from the
            // menu. Counting the tick as content would keep each row that was added and never
            // filled in.
            if (f->DataType() != ftBoolean && !f->AsString().empty())
                blank = false;
        }
        if (blank)
            table.Delete();
    }
}

// ---- menus ----

void TkwmBRIX::RunMenuCommand(int32_t command) {
    // The commands act on the grid last made current, or on the criteria grid if there is none
    // yet. Unknown command numbers do nothing.
    TkwmDBGrid* grid = currentGrid_ != nullptr ? currentGrid_ : criteriaGrid_;
    TkwmStrTable* table = TableOf(grid);
    switch (command) {
        case 1:
            OpenSpecFile();
            break;
        case 2:
            SaveSpecFile();
            break;
        case 5: {
            // Pending edits are posted first so that inserting the row does not disturb a record
            // still being edited.
            PostPendingEdits();
            table->InsertRow(true);
            // New criteria rows start with _Case ticked and new sort rows with _Dir ticked. Select
            // and group rows have no such tick, and the empty name skips the step.
            const char* tick = grid == criteriaGrid_ ? "_Case" : grid == sortGrid_ ? "_Dir" : "";
            if (*tick != '\0') {
                EnsureEditing(*table);
                table->FieldByName(tick)->SetAsBoolean(true);
                table->Post();
            }
            if (grid->VisibleRowCount() < table->RecordCount())
                grid->SetScrollBars(ssVertical);
            break;
        }
        case 7:
            if (table->RecordCount() > 0)
                table->Delete();
            break;
        // Empties the current grid's table only, whereas command 13 clears through ClearAll. The
        // row index is rebuilt afterwards so that it matches the emptied store.
        case 10:
            table->EmptyTable();
            table->RebuildRowIndex();
            break;
        case 12:
            // RemoveBlankRows moves through the records and judges them by their field values, so
            // text still being typed is posted before it starts. All four tables are cleaned,
            // whichever grid is current.
            PostPendingEdits();
            for (TkwmStrTable* each : {CriteriaTable(), SelectTable(), OrderTable(), GroupTable()})
                RemoveBlankRows(*each);
            break;
        case 13:
            ClearAll();
            break;
        case 99: {
            // The menu item's check mark is the setting itself, found by its caption, so the text
            // here must stay the same as in the menu.
            const bool on = fullMenu_->GetChecked(TOverloadIndex::FromCaption("Single Click Edit"));
            std::vector<TkwmDBGrid*> grids{criteriaGrid_};
            // The report grids belong to SQL mode, so in filter mode only the criteria grid is
            // changed.
            if (brixType() == brixSQL)
                grids.insert(grids.end(), {selectGrid_, sortGrid_, groupGrid_});
            for (TkwmDBGrid* each : grids) {
                TExOptions ex = each->ExOptions();
                if (on)
                    ex.Include(eoAutoEditDropDown);
                else
                    ex.Exclude(eoAutoEditDropDown);
                each->SetExOptions(ex);
            }
            break;
        }
        case 100:
            RefreshColumnFacts();
            break;
        default:
            break;
    }
}
