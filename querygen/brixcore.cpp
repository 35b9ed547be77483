/*
 * Keeps a query's criteria, select, order and group rows in four string tables, and completes and
 * checks the criteria rows. Captions typed in a row are resolved by FindFieldIndex to a row number
 * that is valid across the parallel lists of the linked definitions. ColumnFacts uses that number
 * to find a type, asking the catalog when one is set, and writes the result back into the same
 * criteria row. CheckLoadedRows runs this over loaded rows, and CriteriaRowProblems reports what
 * stops the rows from forming an expression. Neither of these two posts a pending edit;
 * RefreshColumnFacts does so itself.
 */
#include "querygen/brixcore.h"

#include "controls/kwmroutines.h"
#include "controls/pickutils.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "querygen/kwmstrtable.h"

VOD_IMPLEMENT_CLASS(TkwmBRIXCore)

std::string TbrixQueryResult::Value(size_t row, std::string_view column) const {
    // An answer without rows gives empty text even for row 0, so ColumnFacts can read its facts
    // without counting rows first.
    if (row >= Rows.size())
        return {};
    // The first matching column decides. A row shorter than the column list yields empty text
    // instead of a read past its end.
    for (size_t c = 0; c < Columns.size(); ++c)
        if (SameText(Columns[c], column))
            return c < Rows[row].size() ? Rows[row][c] : std::string();
    return {};
}

std::string CellText(const TkwmStrTable& table, const std::string& store, int32_t row) {
    const int32_t index = table.IndexOfStore(store);
    if (index < 0)
        return {};
    std::string text;
    table.GetCell(index, row, text);
    return text;
}

void SetCellText(TkwmStrTable& table, const std::string& store, int32_t row,
                 const std::string& text) {
    table.SetCell(table.IndexOfStore(store), row, text);
}

namespace {

struct StoreDef {
    const char* caption;
    TkwmStrType type;
    int32_t size;
};

std::unique_ptr<TkwmStrTable> MakeRowTable(const char* name,
                                           std::initializer_list<StoreDef> stores) {
    auto table = std::make_unique<TkwmStrTable>(nullptr);
    table->SetName(name);
    // Specification files hold these tables between section lines: values
    // that look like a header or a section line, or hold a line break, are
    // escaped so that they come back as they were.
    table->SetEscapeStandardValues(true);
    for (const StoreDef& s : stores) {
        std::string actual;
        table->AddDataStore(s.caption, s.type, actual, s.size);
    }
    return table;
}

// True when the row's criteria hold what the test needs: a lookup's keys,
// or a shown text with more than blanks and multi-value marks; a range
// needs both of its ends.
bool HasValue(const TbrixCriteriaRow& row, std::string_view op) {
    // The stored criteria win whenever they hold text; what the user sees counts only when they
    // are empty.
    const std::string& source = row.RealCriteria.empty() ? row.UICriteria : row.RealCriteria;
    const auto filled = [](std::string_view text) {
        // Each \xA7 mark becomes a blank before trimming, so a text of nothing but marks and
        // blanks counts as empty, while "a" followed by a mark counts as filled.
        return !Trim(StringReplace(text, "\xA7", " ", rfReplaceAll)).empty();
    };
    // Searching inside the operator, not comparing it whole, lets "NOT BETWEEN" take the two-ended
    // path as well.
    if (op.find("BETWEEN") == std::string_view::npos)
        return filled(source);
    // The separator is 7 characters long, blanks included. In "5 .and. 9" it is found at 1, so the
    // ends are "5" and the text from 8, "9"; "5 .and. " fails because its second end is empty.
    const size_t separator = source.find(" .and. ");
    return separator != std::string::npos && filled(source.substr(0, separator)) &&
           filled(source.substr(separator + 7));
}

bool IsEditing(const TkwmStrTable& table) {
    // The key-entry state counts as editing too, so PostPendingEdits and ClearAll also end it.
    const TDataSetState state = table.State();
    return state == dsEdit || state == dsInsert || state == dsSetKey;
}

// Type names the engine's catalog gives, upper case.
bool IsKnownTypeName(std::string_view name) {
    static const char* const kNames[] = {
        "VARCHAR",  "CHAR",    "GUID",   "VARBYTE", "BYTE",    "BLOB", "CLOB", "BOOLEAN",
        "SMALLINT", "INTEGER", "BIGINT", "FLOAT",   "DECIMAL", "DATE", "TIME", "TIMESTAMP"};
    std::string upper = AnsiUpperCase(Trim(name));
    // A declared length or precision may follow: "VARCHAR(40)", "DECIMAL(19,2)".
    const size_t bracket = upper.find('(');
    if (bracket != std::string::npos) {
        // The text is already trimmed, so the closing bracket has to be its last character:
        // "VARCHAR(40) X" is refused.
        if (upper.back() != ')')
            return false;
        // Only what stands between the brackets is checked. "19,2" passes; a letter, a sign or a
        // blank does not.
        for (size_t i = bracket + 1; i + 1 < upper.size(); ++i)
            if (!((upper[i] >= '0' && upper[i] <= '9') || upper[i] == ','))
                return false;
        // The second trim lets "VARCHAR (40)" come down to "VARCHAR" and match the list.
        upper = Trim(upper.substr(0, bracket));
    }
    for (const char* known : kNames)
        if (upper == known)
            return true;
    // Interval types vary in their qualifier, so they are matched by prefix and alphabet, not by
    // name: "INTERVAL YEAR TO MONTH" passes. "INTERVAL" alone fails, since trimming leaves no
    // blank after it.
    if (upper.rfind("INTERVAL ", 0) == 0) {
        for (char c : upper)
            if (!((c >= 'A' && c <= 'Z') || c == ' '))
                return false;
        return true;
    }
    return false;
}

// Compares whole names in upper case, so callers must raise the case first; the fallback "VarChar"
// counts as text only once it is "VARCHAR".
bool IsTextTypeName(std::string_view upper) {
    return upper == "VARCHAR" || upper == "CHAR" || upper == "GUID" || upper == "CLOB";
}

}  // namespace

TkwmBRIXCore::TkwmBRIXCore(TComponent* owner) : TComponent(owner) {
    // These captions are the keys CellText and SetCellText look stores up by, so a renamed store
    // must be renamed at each use. The Boolean stores are filled through text as well, with "Yes"
    // or "No".
    criteria_ = MakeRowTable("CriteriaTable", {{"_lb", sgString, 1},
                                               {"_Not", sgString, 3},
                                               {"_Field", sgString, 100},
                                               {"_Test", sgString, 30},
                                               {"_UICriteria", sgMemo, 0},
                                               {"_rb", sgString, 1},
                                               {"_Link", sgString, 3},
                                               {"_Case", sgBoolean, 0},
                                               {"_RealCriteria", sgMemo, 0},
                                               {"_DataType", sgString, 30},
                                               {"_Collation", sgString, 40},
                                               {"_FTI", sgBoolean, 0}});
    select_ = MakeRowTable("SelectTable", {{"_Field", sgString, 40}, {"_AS", sgString, 40}});
    order_ = MakeRowTable("OrderTable", {{"_Field", sgString, 40}, {"_Dir", sgBoolean, 0}});
    group_ = MakeRowTable("GroupTable", {{"_Field", sgString, 40}});
    // Every posted select row gets a report title.
    select_->BeforePost = [](TDataSet* dataSet) {
        // The hook runs before the record is stored, so the title goes in with the same post. A
        // title already entered stays; a row with field "Total" and no title gets "Total".
        TField* title = dataSet->FieldByName("_AS");
        if (title->AsString().empty())
            title->SetAsString(dataSet->FieldByName("_Field")->AsString());
    };
}

TkwmBRIXCore::~TkwmBRIXCore() {
    // The definitions are linked, not owned: they stay alive here and must no longer notify an
    // object that is going away.
    if (definitions_ != nullptr)
        definitions_->RemoveFreeNotification(this);
}

void TkwmBRIXCore::SetDefinitions(TkwmBRIXDefs* value) {
    // Setting the same definitions again must keep the rows, because every real change ends in
    // ClearAll.
    if (value == definitions_)
        return;
    if (definitions_ != nullptr)
        definitions_->RemoveFreeNotification(this);
    definitions_ = value;
    if (definitions_ != nullptr)
        definitions_->FreeNotification(this);
    // The rows name fields by the captions of the former definitions, so they go even when the new
    // value is null.
    ClearAll();
}

void TkwmBRIXCore::SetbrixType(TbrixType value) {
    if (value == type_)
        return;
    type_ = value;
    // The flag is raised here and not lowered again: going from brixStatic back to brixFilter
    // empties the three report tables, keeps the criteria and leaves sqlGridsBuilt_ true.
    if (type_ != brixFilter)
        sqlGridsBuilt_ = true;
    else if (sqlGridsBuilt_) {
        // Hidden report grids lose their rows.
        select_->EmptyTable();
        order_->EmptyTable();
        group_->EmptyTable();
    }
}

void TkwmBRIXCore::Notification(TComponent* component, TOperation operation) {
    // Unlike SetDefinitions with null, losing the definitions this way keeps the rows.
    // FindFieldIndex then answers -1, which keeps the lookups below from touching the dropped
    // pointer.
    inherited::Notification(component, operation);
    // Only the removal of the linked definitions drops the link; another
    // definitions component leaving the form changes nothing here.
    if (operation == opRemove && component != nullptr && component == definitions_)
        definitions_ = nullptr;
}

void TkwmBRIXCore::Notify(TbrixNotice kind, const std::string& text) {
    // Calling an empty std::function throws, so the event is tested first.
    if (OnNotice)
        OnNotice(kind, text);
}

int32_t TkwmBRIXCore::FindFieldIndex(std::string_view caption) const {
    if (definitions_ == nullptr)
        return -1;
    const TStringList& captions = *definitions_->FieldList()->Caption();
    // The caption as given is tried against the whole list first, so a literal match wins over one
    // that needs the suffix.
    for (int32_t i = 0; i < captions.Count(); ++i)
        if (AnsiSameText(captions[i], caption))
            return i;
    const std::string suffix = TableSuffix(definitions_->Target());
    // In the report modes a caption that already carries the suffix is not given a second one;
    // with target "Orders", "Total (Orders)" is either found above or not at all.
    if (type_ != brixFilter && !suffix.empty() &&
        AnsiLowerCase(caption).find(suffix) != std::string::npos)
        return -1;
    // With target "Orders", "Total" is retried as "Total (orders)" and also finds "Total
    // (Orders)", as case is ignored. Without a target the suffix is empty and this pass finds
    // nothing new.
    const std::string withSuffix = std::string(caption) + suffix;
    for (int32_t i = 0; i < captions.Count(); ++i)
        if (AnsiSameText(captions[i], withSuffix))
            return i;
    return -1;
}

std::string TkwmBRIXCore::FieldDataType(std::string_view caption) const {
    const int32_t index = FindFieldIndex(caption);
    // An index of 0 or more implies linked definitions, so the pointer is read only in that case.
    const std::string editor =
        index < 0 ? std::string() : ListLine(*definitions_->FieldList()->Editor(), index);
    // The kind is a position in EditorKinds, so the constants tested here have to follow the order
    // of that list.
    switch (FindEditorKind(editor)) {
        case brixEdInteger:
            return "INTEGER";
        case brixEdNumber:
            return "FLOAT";
        case brixEdDate:
            return "DATE";
        case brixEdTime:
            return "TIME";
        case brixEdTimestamp:
            return "TIMESTAMP";
        case brixEdBoolean:
            return "BOOLEAN";
        // Takes in -1, the answer for an unknown field or editor name, along with kinds such as
        // "alpha", "lookup" and "memo".
        default:
            return "VarChar";
    }
}

void TkwmBRIXCore::PostPendingEdits() {
    // Posting select_ also runs its BeforePost hook, so a pending select row has its title before
    // anyone reads it.
    for (TkwmStrTable* table : {criteria_.get(), select_.get(), order_.get(), group_.get()})
        if (IsEditing(*table))
            table->Post();
}

void TkwmBRIXCore::EmptyGridTables() {
    // Does less than ClearAll: it neither cancels a pending edit nor rebuilds the row index.
    for (TkwmStrTable* table : {criteria_.get(), select_.get(), order_.get(), group_.get()})
        table->EmptyTable();
}

void TkwmBRIXCore::ClearAll() {
    for (TkwmStrTable* table : {criteria_.get(), select_.get(), order_.get(), group_.get()}) {
        // The edit is cancelled, not posted, so a half-typed row is dropped without running the
        // select table's title hook.
        if (IsEditing(*table))
            table->Cancel();
        table->EmptyTable();
        // Has to follow the emptying, so that the index is built from a table without rows.
        table->RebuildRowIndex();
    }
}

// Returns copies: a change to the result reaches the table only when it is written back with
// SetCellText, as CheckLoadedRows does.
TbrixCriteriaRow TkwmBRIXCore::CriteriaRow(int32_t row) const {
    const TkwmStrTable& t = *criteria_;
    TbrixCriteriaRow r;
    r.lb = CellText(t, "_lb", row);
    r.Not = CellText(t, "_Not", row);
    r.Field = CellText(t, "_Field", row);
    r.Test = CellText(t, "_Test", row);
    r.UICriteria = CellText(t, "_UICriteria", row);
    r.rb = CellText(t, "_rb", row);
    r.Link = CellText(t, "_Link", row);
    r.Case = CellText(t, "_Case", row);
    r.RealCriteria = CellText(t, "_RealCriteria", row);
    r.DataType = CellText(t, "_DataType", row);
    r.Collation = CellText(t, "_Collation", row);
    r.FTI = CellText(t, "_FTI", row);
    return r;
}

// The type comes from the first source that applies: "VarChar" for an unknown caption, the
// definitions' cast, the editor kind of a virtual field, then the catalog. Only the catalog path
// writes collation and text-index facts.
void TkwmBRIXCore::ColumnFacts(int32_t row, bool setCase) {
    TkwmStrTable& t = *criteria_;
    const std::string caption = CellText(t, "_Field", row);
    const int32_t index = FindFieldIndex(caption);
    std::string dataType;
    if (index < 0) {
        dataType = "VarChar";
    } else if (const std::string cast = ListLine(*definitions_->FieldList()->CastAS(), index);
               !cast.empty()) {
        dataType = cast;
    } else {
        const std::string tac = ListLine(*definitions_->FieldList()->TAC(), index);
        // A dollar sign marks a virtual field that has no catalog column, so its editor decides
        // the type.
        if (tac.find('$') != std::string::npos) {
            dataType = FieldDataType(caption);
        } else {
            // The parts are separated by backslashes and counted from 1: "Orders\Total" gives
            // table part "Orders" and column "Total".
            const std::string tablePart = ExtractDelimitedField(tac, '\\', 1);
            const std::string column = ExtractDelimitedField(tac, '\\', 2);
            std::string table = tablePart;
            bool known = true;
            if (AnsiUpperCase(tablePart) != AnsiUpperCase(definitions_->Target())) {
                const TTableData& tables = *definitions_->TableList();
                const int32_t at = tables.Caption()->IndexOf(tablePart);
                known = at >= 0;
                table = known ? ListLine(*tables.Table(), at) : std::string();
            }
            if (!known || catalog_ == nullptr) {
                // Without a catalog a known table keeps the type the row already has; an unlisted
                // table falls back to "VarChar" whether or not there is a catalog.
                dataType = known ? CellText(t, "_DataType", row) : "VarChar";
            } else {
                TStringList sql;
                for (const std::string& line :
                     {std::string("SELECT Type, Collation"),
                      std::string("FROM Information.TableColumns"), std::string("WHERE"),
                      "TableName = " + QuotedStr(table), std::string("AND"),
                      "Name = " + QuotedStr(column)})
                    sql.Add(line);
                // If the catalog knows no such column, the type comes back empty and is stored
                // that way.
                const TbrixQueryResult facts = catalog_->Execute(sql);
                dataType = AnsiUpperCase(facts.Value(0, "Type"));
                // Narrower than IsTextTypeName: a GUID column gets the A=a tick, but no collation
                // or text index is looked up for it.
                if (dataType == "VARCHAR" || dataType == "CHAR" || dataType == "CLOB") {
                    SetCellText(t, "_Collation", row, facts.Value(0, "Collation"));
                    sql.Clear();
                    for (const std::string& line :
                         {std::string("SELECT C.ColumnName"), std::string("FROM"),
                          std::string("Information.IndexColumns C"),
                          std::string("JOIN Information.Indexes I on C.TableName = I.TableName and "
                                      "C.IndexName = I.Name"),
                          std::string("WHERE"), "C.TableName = " + QuotedStr(table),
                          std::string("AND"), "C.ColumnName = " + QuotedStr(column),
                          std::string("AND"), "I.Type = " + QuotedStr("Text Index")})
                        sql.Add(line);
                    // Exactly one matching index row gives "Yes"; none, or several, gives "No".
                    SetCellText(t, "_FTI", row,
                                catalog_->Execute(sql).Rows.size() == 1 ? "Yes" : "No");
                }
            }
        }
    }
    // Written only after the branches, because one of them reads the row's former type.
    SetCellText(t, "_DataType", row, dataType);
    if (setCase)
        SetCellText(t, "_Case", row, IsTextTypeName(AnsiUpperCase(dataType)) ? "Yes" : "No");
}

void TkwmBRIXCore::RefreshColumnFacts() {
    // Typed but unposted texts must be in the table before its rows are counted and read.
    PostPendingEdits();
    for (int32_t row = 0; row < criteria_->RecordCount(); ++row)
        if (!CellText(*criteria_, "_Field", row).empty())
            ColumnFacts(row);
}

std::vector<std::string> TkwmBRIXCore::CriteriaRowProblems() {
    std::vector<std::string> problems;
    int32_t open = 0;
    bool unmatched = false;
    std::string lastLink;
    for (int32_t row = 0; row < criteria_->RecordCount(); ++row) {
        const TbrixCriteriaRow r = CriteriaRow(row);
        // Such rows are skipped, so a blank row at the end does not hide the link of the row
        // before it. A test or value without a field does not make a row count.
        const bool empty =
            r.Field.empty() && r.lb.empty() && r.Not.empty() && r.rb.empty() && r.Link.empty();
        if (empty)
            continue;
        // A row may hold only brackets, NOT or a link; without a field it needs neither test nor
        // value.
        const int32_t test = r.Field.empty() ? -1 : FindCriteriaTest(r.Test);
        if (!r.Field.empty() && test < 0)
            problems.push_back("Row " + IntToStr(row + 1) + ": choose a test");
        else if (test >= 0 && !TakesNoValue(CriteriaTests()[test].Operator) &&
                 !HasValue(r, CriteriaTests()[test].Operator))
            problems.push_back("Row " + IntToStr(row + 1) + ": enter a value");
        // The opening bracket is counted before the closing one, so a row with both leaves the
        // depth unchanged.
        open += r.lb.empty() ? 0 : 1;
        open -= r.rb.empty() ? 0 : 1;
        // A depth below zero is remembered, since the end sum alone misses it: ")" followed by "("
        // ends at 0 but does not match.
        unmatched = unmatched || open < 0;
        lastLink = r.Link;
    }
    if (!lastLink.empty())
        problems.push_back("The last row ends with a link");
    if (unmatched || open != 0)
        problems.push_back("Brackets do not match");
    return problems;
}

void TkwmBRIXCore::CheckRowTokens(TbrixCriteriaRow& row, int32_t rowNumber) const {
    struct Token {
        const char* store;
        std::string* value;
        std::initializer_list<const char*> allowed;
    };
    const Token tokens[] = {{"_lb", &row.lb, {"", "("}},
                            {"_Not", &row.Not, {"", "NOT"}},
                            {"_rb", &row.rb, {"", ")"}},
                            {"_Link", &row.Link, {"", "AND", "OR"}}};
    for (const Token& token : tokens) {
        // Tokens are compared and stored in upper case, so "and" is accepted and becomes "AND".
        // Nothing is trimmed: " AND" is refused.
        const std::string upper = AnsiUpperCase(*token.value);
        bool ok = false;
        for (const char* allowed : token.allowed)
            ok = ok || upper == allowed;
        // DatabaseError raises, so the first bad token ends the check; the row number is shown
        // counting from 1.
        if (!ok)
            DatabaseError("Criteria row " + IntToStr(rowNumber + 1) + " holds an invalid " +
                          token.store + " value: " + *token.value);
        *token.value = upper;
    }
}

void TkwmBRIXCore::CheckLoadedRows() {
    TkwmStrTable& t = *criteria_;
    // Rows past the file's last "_Case" line (a hand-written file may have
    // none) take the A=a tick the column's facts give, as a row built in
    // the grid does; a tick written in the file is kept.
    const int32_t caseStore = t.IndexOfStore("_Case");
    // Counted before the loop because ColumnFacts writes ticks itself. With 3 lines and 5 rows,
    // rows 0 to 2 keep their ticks and rows 3 and 4 get theirs from the type.
    const int32_t caseLines = caseStore < 0 ? 0 : t.DataStores().GetItem(caseStore)->Data().Count();
    for (int32_t row = 0; row < t.RecordCount(); ++row) {
        TbrixCriteriaRow r = CriteriaRow(row);
        CheckRowTokens(r, row);
        // Puts the upper-case tokens back, since CheckRowTokens changed only the copy.
        SetCellText(t, "_lb", row, r.lb);
        SetCellText(t, "_Not", row, r.Not);
        SetCellText(t, "_rb", row, r.rb);
        SetCellText(t, "_Link", row, r.Link);
        if (r.Field.empty())
            continue;
        if (catalog_ != nullptr) {
            // Column facts come from the catalog, not from the file.
            SetCellText(t, "_Collation", row, "");
            SetCellText(t, "_FTI", row, "");
            // The two cells are blanked beforehand because ColumnFacts fills them only for
            // VARCHAR, CHAR and CLOB; an INTEGER column would otherwise keep the file's values.
            ColumnFacts(row, row >= caseLines);
            continue;
        }
        const int32_t index = FindFieldIndex(r.Field);
        const std::string cast =
            index < 0 ? std::string() : ListLine(*definitions_->FieldList()->CastAS(), index);
        // With no catalog to ask, the file's type stands if it is empty, a known type name, or the
        // very cast the definitions give this field.
        if (!r.DataType.empty() && !IsKnownTypeName(r.DataType) && !AnsiSameText(r.DataType, cast))
            DatabaseError("Criteria row " + IntToStr(row + 1) +
                          " holds an unknown _DataType value: " + r.DataType);
    }
}
