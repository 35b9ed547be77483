/*
 * Describes the tables and fields a query may use as sets of parallel string lists, and supplies
 * the fixed lists of criteria tests and editor kinds. Line i of every list in a TFieldData belongs
 * to the same field, and likewise for tables in a TTableData; nothing here enforces equal lengths,
 * so readers go through ListLine. The setters copy lines into lists the objects own, and Assign
 * copies whole objects through them. Tests and editor kinds are looked up by name and answered as
 * positions, so the order of those lists matters to callers.
 */
#include "querygen/brixdefs.h"

#include "controls/kwmroutines.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/textcase.h"

// Ties each published name to its getter and setter. As the setters copy, a list assigned through
// a property still belongs to whoever passed it.
VOD_IMPLEMENT_CLASS(
    TTableData, Publish::Object("Table", &TTableData::Table, &TTableData::SetTable),
    Publish::Object("JoinAlias", &TTableData::JoinAlias, &TTableData::SetJoinAlias),
    Publish::Object("Caption", &TTableData::Caption, &TTableData::SetCaption),
    Publish::Object("ComplexJoin", &TTableData::ComplexJoin, &TTableData::SetComplexJoin),
    Publish::Object("SlaveField", &TTableData::SlaveField, &TTableData::SetSlaveField),
    Publish::Object("MasterField", &TTableData::MasterField, &TTableData::SetMasterField))

VOD_IMPLEMENT_CLASS(
    TFieldData, Publish::Object("Caption", &TFieldData::Caption, &TFieldData::SetCaption),
    Publish::Object("TAC", &TFieldData::TAC, &TFieldData::SetTAC),
    Publish::Object("SelectCode", &TFieldData::SelectCode, &TFieldData::SetSelectCode),
    Publish::Object("Permissions", &TFieldData::Permissions, &TFieldData::SetPermissions),
    Publish::Object("Tests", &TFieldData::Tests, &TFieldData::SetTests),
    Publish::Object("Editor", &TFieldData::Editor, &TFieldData::SetEditor),
    Publish::Object("EditParams", &TFieldData::EditParams, &TFieldData::SetEditParams),
    Publish::Object("WhereCode", &TFieldData::WhereCode, &TFieldData::SetWhereCode),
    Publish::Object("CastAS", &TFieldData::CastAS, &TFieldData::SetCastAS))

VOD_IMPLEMENT_CLASS(
    TkwmBRIXDefs, Publish::String("Target", &TkwmBRIXDefs::Target, &TkwmBRIXDefs::SetTarget),
    Publish::Object("TableList", &TkwmBRIXDefs::TableList, &TkwmBRIXDefs::SetTableList),
    Publish::Object("FieldList", &TkwmBRIXDefs::FieldList, &TkwmBRIXDefs::SetFieldList),
    Publish::String("SessionName", &TkwmBRIXDefs::SessionName, &TkwmBRIXDefs::SetSessionName),
    Publish::String("DatabaseName", &TkwmBRIXDefs::DatabaseName, &TkwmBRIXDefs::SetDatabaseName))

std::string ListLine(const TStrings& list, int32_t i) {
    // Answers empty text for -1, the result of a failed search, and for a list shorter than its
    // neighbours, so optional lists such as CastAS need not be padded.
    return i >= 0 && i < list.Count() ? list.Strings(i) : std::string();
}

namespace {

// Null means no lines. The target object itself is kept and only its content replaced, so a
// pointer obtained from a getter stays valid.
void CopyLines(TStringList& target, const TStrings* source) {
    if (source == nullptr)
        target.Clear();
    else
        target.Assign(source);
}

}  // namespace

// --- TTableData -------------------------------------------------------------

TTableData::TTableData()
    : table_(std::make_unique<TStringList>()),
      joinAlias_(std::make_unique<TStringList>()),
      caption_(std::make_unique<TStringList>()),
      complexJoin_(std::make_unique<TStringList>()),
      slaveField_(std::make_unique<TStringList>()),
      masterField_(std::make_unique<TStringList>()) {}

TTableData::~TTableData() = default;

// Like the setters below, this replaces one list and leaves the rest alone, so the caller must
// keep the rows aligned: ColumnFacts finds a row in Caption and reads this list at the same row.
void TTableData::SetTable(const TStrings* value) {
    CopyLines(*table_, value);
}
void TTableData::SetJoinAlias(const TStrings* value) {
    CopyLines(*joinAlias_, value);
}
void TTableData::SetCaption(const TStrings* value) {
    CopyLines(*caption_, value);
}
void TTableData::SetComplexJoin(const TStrings* value) {
    CopyLines(*complexJoin_, value);
}
void TTableData::SetSlaveField(const TStrings* value) {
    CopyLines(*slaveField_, value);
}
void TTableData::SetMasterField(const TStrings* value) {
    CopyLines(*masterField_, value);
}

void TTableData::Assign(const TPersistent* source) {
    // A null source or one of another class casts to null and is ignored without an error, leaving
    // the lists as they were.
    const auto* other = dynamic_cast<const TTableData*>(source);
    if (other == nullptr || other == this)
        return;
    // Goes through the setters, so the lines are copied and the two objects share no list.
    SetTable(other->Table());
    SetJoinAlias(other->JoinAlias());
    SetCaption(other->Caption());
    SetComplexJoin(other->ComplexJoin());
    SetSlaveField(other->SlaveField());
    SetMasterField(other->MasterField());
}

// --- TFieldData -------------------------------------------------------------

TFieldData::TFieldData()
    : caption_(std::make_unique<TStringList>()),
      tac_(std::make_unique<TStringList>()),
      selectCode_(std::make_unique<TStringList>()),
      permissions_(std::make_unique<TStringList>()),
      tests_(std::make_unique<TStringList>()),
      editor_(std::make_unique<TStringList>()),
      editParams_(std::make_unique<TStringList>()),
      whereCode_(std::make_unique<TStringList>()),
      castAS_(std::make_unique<TStringList>()) {}

TFieldData::~TFieldData() = default;

// The row numbers FindFieldIndex returns are positions in this list, and they are used to read the
// other field lists.
void TFieldData::SetCaption(const TStrings* value) {
    CopyLines(*caption_, value);
}
void TFieldData::SetTAC(const TStrings* value) {
    CopyLines(*tac_, value);
}
void TFieldData::SetSelectCode(const TStrings* value) {
    CopyLines(*selectCode_, value);
}
void TFieldData::SetPermissions(const TStrings* value) {
    CopyLines(*permissions_, value);
}
void TFieldData::SetTests(const TStrings* value) {
    CopyLines(*tests_, value);
}
// A line is expected to be one of the EditorKinds names; with any other text a virtual field is
// typed as "VarChar".
void TFieldData::SetEditor(const TStrings* value) {
    CopyLines(*editor_, value);
}
void TFieldData::SetEditParams(const TStrings* value) {
    CopyLines(*editParams_, value);
}
void TFieldData::SetWhereCode(const TStrings* value) {
    CopyLines(*whereCode_, value);
}
// A line with text here overrides the catalog's type for that field; an empty line leaves the type
// to be looked up.
void TFieldData::SetCastAS(const TStrings* value) {
    CopyLines(*castAS_, value);
}

void TFieldData::Assign(const TPersistent* source) {
    // Same rule as in TTableData: a null or foreign source, or the object itself, changes nothing.
    const auto* other = dynamic_cast<const TFieldData*>(source);
    if (other == nullptr || other == this)
        return;
    // All nine lists are copied together because they share their rows; a list added to the class
    // needs its line here too, or its rows would no longer fit.
    SetCaption(other->Caption());
    SetTAC(other->TAC());
    SetSelectCode(other->SelectCode());
    SetPermissions(other->Permissions());
    SetTests(other->Tests());
    SetEditor(other->Editor());
    SetEditParams(other->EditParams());
    SetWhereCode(other->WhereCode());
    SetCastAS(other->CastAS());
}

// --- TkwmBRIXDefs -----------------------------------------------------------

TkwmBRIXDefs::TkwmBRIXDefs(TComponent* owner)
    : TComponent(owner),
      tableList_(std::make_unique<TTableData>()),
      fieldList_(std::make_unique<TFieldData>()) {}

TkwmBRIXDefs::~TkwmBRIXDefs() = default;

// Copies into the object created by the constructor, which is not replaced. Null changes nothing
// here, unlike the string-list setters, where it clears.
void TkwmBRIXDefs::SetTableList(const TTableData* value) {
    tableList_->Assign(value);
}
void TkwmBRIXDefs::SetFieldList(const TFieldData* value) {
    fieldList_->Assign(value);
}

void TkwmBRIXDefs::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TkwmBRIXDefs*>(source);
    // Assigning an object to itself stops here, before any list is copied onto itself.
    if (other == nullptr || other == this)
        return;
    sessionName_ = other->sessionName_;
    databaseName_ = other->databaseName_;
    target_ = other->target_;
    // The nested objects are copied in depth, so a later change to the source does not show up
    // here.
    tableList_->Assign(other->TableList());
    fieldList_->Assign(other->FieldList());
}

// --- Module tables ----------------------------------------------------------

namespace {

std::vector<TbrixCriteriaTest>& TestTable() {
    // Being local to the function, the vector is constructed at the first call and does not depend
    // on the start-up order of other modules.
    static std::vector<TbrixCriteriaTest> table;
    return table;
}

void AddCriteriaTest(const char* group, const char* caption, const char* op, const char* multi) {
    // Appends without looking for duplicates, so the order of the calls fixes the positions
    // FindCriteriaTest returns.
    TestTable().push_back({group, caption, op, multi});
}

// Fills the table of tests once, when the module is first used.
const std::vector<TbrixCriteriaTest>& BuildTestTable() {
    // Captions must stay distinct, ignoring case, because they identify a test. Operators may
    // repeat: ">" serves both "is after" and "greater than".
    AddCriteriaTest("G", "is empty", "IS NULL", "N");
    AddCriteriaTest("G", "is not empty", "IS NOT NULL", "N");
    AddCriteriaTest("G", "is exactly", "=", "Y");
    AddCriteriaTest("G", "is not", "<>", "Y");
    AddCriteriaTest("R", "is in list", "IN", "Y");
    AddCriteriaTest("R", "is not in list", "NOT IN", "Y");
    // HasValue looks for the word BETWEEN in the operator of this test and the next, and then asks
    // for both ends of the range.
    AddCriteriaTest("R", "is between", "BETWEEN", "N");
    AddCriteriaTest("R", "is not between", "NOT BETWEEN", "N");
    // In this group the compared value is already part of the operator text.
    AddCriteriaTest("B", "is True", "= True", "N");
    AddCriteriaTest("B", "is False", "= False", "N");
    AddCriteriaTest("B", "is not True", "<> True", "N");
    AddCriteriaTest("B", "is not False", "<> False", "N");
    AddCriteriaTest("D", "is after", ">", "N");
    AddCriteriaTest("D", "is on or after", ">=", "N");
    AddCriteriaTest("D", "is before", "<", "N");
    AddCriteriaTest("D", "is on or before", "<=", "N");
    AddCriteriaTest("N", "greater than", ">", "N");
    AddCriteriaTest("N", "greater than or equals", ">=", "N");
    AddCriteriaTest("N", "less than", "<", "N");
    AddCriteriaTest("N", "less than or equal to", "<=", "N");
    // The \xAC byte parts the operator from its LIKE pattern. The % stands on the side where other
    // text may occur: "?%" for a start, "%?" for an end, "%?%" for anywhere.
    AddCriteriaTest("A", "starts with", "LIKE\xAC?%", "N");
    AddCriteriaTest("A", "does not start with", "NOT LIKE\xAC?%", "N");
    AddCriteriaTest("A", "ends with", "LIKE\xAC%?", "N");
    AddCriteriaTest("A", "not ending with", "NOT LIKE\xAC%?", "N");
    AddCriteriaTest("M", "contains the string", "LIKE\xAC%?%", "N");
    AddCriteriaTest("M", "does not contain the string", "NOT LIKE\xAC%?%", "N");
    AddCriteriaTest("M", "has all", "CONTAINS", "N");
    AddCriteriaTest("M", "doesn't have all", "DOES NOT CONTAIN", "N");
    AddCriteriaTest("M", "has some", "CONTAINS ANY", "N");
    AddCriteriaTest("M", "has none", "DOES NOT CONTAIN ANY", "N");
    AddCriteriaTest("M", "contains the phrase", "LIKE\xAC%?%", "N");
    AddCriteriaTest("M", "does not contain the phrase", "NOT LIKE\xAC%?%", "N");
    return TestTable();
}

}  // namespace

const std::vector<TbrixCriteriaTest>& CriteriaTests() {
    // The static reference is initialised once, which keeps BuildTestTable from running again; a
    // second run would append every test a second time.
    static const std::vector<TbrixCriteriaTest>& table = BuildTestTable();
    return table;
}

int32_t FindCriteriaTest(std::string_view caption) {
    const auto& tests = CriteriaTests();
    // "IS BETWEEN" gives 6, as case is ignored. An empty or unknown caption gives -1, which
    // CriteriaRowProblems reports as a missing test.
    for (size_t i = 0; i < tests.size(); ++i)
        if (SameText(tests[i].Caption, caption))
            return static_cast<int32_t>(i);
    return -1;
}

const std::vector<std::string>& EditorKinds() {
    // FieldDataType compares these positions with constants, "integer" being 1 and "boolean" 6, so
    // a new kind belongs at the end; one put in between would shift the rest.
    static const std::vector<std::string> kinds{"alpha", "integer",   "number",  "date",
                                                "time",  "timestamp", "boolean", "lookup",
                                                "memo",  "picklist",  "special"};
    return kinds;
}

int32_t FindEditorKind(std::string_view name) {
    const auto& kinds = EditorKinds();
    // "Date" gives 3. An empty name matches no kind and gives -1.
    for (size_t i = 0; i < kinds.size(); ++i)
        if (SameText(kinds[i], name))
            return static_cast<int32_t>(i);
    return -1;
}

std::string EditParamField(std::string_view editParams, int32_t n) {
    // Only a wholly empty parameter text has defaults: "Yes" for fields 3 to 5 and nothing for the
    // others. Once any text is present, these defaults no longer apply.
    if (editParams.empty())
        return n >= 3 && n <= 5 ? "Yes" : "";
    if (n < 0)
        return {};
    // Callers count fields from 0 while ExtractDelimitedField counts from 1, hence the shift: in
    // "a", mark, "b", field 1 is "b".
    return ExtractDelimitedField(editParams, '\xA7', n + 1);
}

std::string TableSuffix(std::string_view name) {
    // No name gives no suffix, so captions are not extended by an empty pair of brackets.
    if (name.empty())
        return {};
    // "Orders" gives " (orders)". The lower case is needed because FindFieldIndex searches for the
    // suffix in a caption it has lowered, and the leading blank lets it be appended directly.
    return " (" + AnsiLowerCase(name) + ")";
}
