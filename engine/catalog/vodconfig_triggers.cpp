/*
 * Implements triggers as catalog objects: their column lists, condition and body texts, SQL
 * definitions, streams, and the lists from which a table's triggers are picked. A trigger keeps
 * IDs and texts as its lasting state, while column pointers, compiled forms and the lists of
 * referenced columns and routines are derived and can be dropped. Dependency checks and renames
 * compile the body when needed before they consult those lists. The condition depends on the
 * compiled body, so the body is compiled first and the condition is uncompiled first. The trigger
 * collection sorts its members by action time and operation on request and caches each resulting
 * list until RebuildLists.
 */
#include "engine/catalog/vodconfig_triggers.h"

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

namespace {

using Col = TVODSystemColumn;
constexpr Col::Kind kName = Col::Kind::Name;
constexpr Col::Kind kClob = Col::Kind::Clob;
constexpr Col::Kind kInteger = Col::Kind::Integer;
constexpr Col::Kind kBoolean = Col::Kind::Boolean;

// Matches by ID and not by pointer, so another object instance with the same ID counts as listed.
bool Lists(TVODSelectedConfigObjects& list, int32_t id) {
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.GetItem(i)->ID() == id)
            return true;
    return false;
}

// The action time or type is used directly as the index into these tables, with an empty entry at
// 0. Their order must therefore follow the vodtrigger constants.
constexpr const char* kTimeNames[] = {"", "Before", "After", "Error"};
constexpr const char* kTypeNames[] = {"", "Insert", "Update", "Delete", "All", "Load Update"};

}  // namespace

// ---- TVODTriggerColumn -------------------------------------------------------

TVODColumn* TVODTriggerColumn::GetColumn() const {
    // The pointer is only a cache for columnID_. It is resolved through the owning table on first
    // use and cleared whenever the ID is loaded or copied, or references are reset.
    if (column_)
        return column_;
    TVODVirtualTable* table = OwningTable(*this);
    if (!table)
        RaiseMetadataError("The trigger column belongs to no table");
    column_ = table->Columns().FindColumnByID(columnID_, true);
    return column_;
}

std::string TVODTriggerColumn::GetName() const {
    return GetColumn()->Name();
}

void TVODTriggerColumn::ResetReferences() {
    TVODCatalogObject::ResetReferences();
    // The ID is kept, so the next GetColumn can find the column again.
    column_ = nullptr;
}

// Reports the table as owner, or the item itself while it belongs to none, so the result is never
// null.
TVODConfigObject* TVODTriggerColumn::GetOwningObject() {
    TVODVirtualTable* table = OwningTable(*this);
    return table ? static_cast<TVODConfigObject*>(table) : this;
}

void TVODTriggerColumn::SetColumn(TVODColumn* column) {
    SetReference(column_, columnID_, column);
}

void TVODTriggerColumn::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODTriggerColumn*>(&source)) {
        columnID_ = other->columnID_;
        // The source's pointer may lead to a column of a different table, so only the ID is taken
        // over and the copy resolves it in its own table.
        column_ = nullptr;
    }
}

bool TVODTriggerColumn::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* column = dynamic_cast<const TVODTriggerColumn*>(&other);
    if (!column)
        return false;
    // Comparing by name resolves both columns, so each item must then belong to a table or
    // GetColumn raises an error. Comparing by ID needs no table.
    return compareIDs ? columnID_ == column->columnID_ : TextEqualCI(GetName(), column->GetName());
}

void TVODTriggerColumn::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    stream.WriteInteger(columnID_);
}

void TVODTriggerColumn::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    // The cached pointer belongs to the ID being replaced; left in place, GetColumn would go on
    // returning the old column.
    column_ = nullptr;
    columnID_ = ReadCatalogInteger(stream, *this);
}

// ---- TVODTriggerColumns ------------------------------------------------------

TVODTriggerColumn* TVODTriggerColumns::AddColumn(TVODColumn& column) {
    // The unique_ptr keeps ownership until Add has returned, so an error in SetColumn or Add does
    // not leak the item. After release the list holds it, and the returned pointer is only
    // borrowed.
    std::unique_ptr<TVODConfigObject> made = NewItem();
    auto* item = static_cast<TVODTriggerColumn*>(made.get());
    item->SetColumn(&column);
    Add(item);
    made.release();
    return item;
}

// Gives the names in list order with a bare comma between them: three columns give two commas, and
// an empty list gives an empty text.
std::string TVODTriggerColumns::ColumnNames() const {
    std::string text;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i > 0)
            text += ",";
        text += ConfigSQLName(GetTriggerColumn(i)->GetName());
    }
    return text;
}

// Compares the stored IDs without resolving the columns, so it also works while the list belongs
// to no table.
bool TVODTriggerColumns::HasColumnID(int32_t id) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (GetTriggerColumn(i)->ColumnID() == id)
            return true;
    return false;
}

void TVODTriggerColumns::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"TableName", kName, 40, true, true},
                                {"TriggerName", kName, 40, true, true},
                                {"ColumnName", kName, 40, true, true},
                                {"OrdinalPos", kInteger, 0, false, false}});
}

// ---- TVODTrigger -------------------------------------------------------------

TVODTrigger::TVODTrigger(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODCatalogObject(config, catalog),
      columns_(std::make_unique<TVODTriggerColumns>(config, catalog)),
      oldRowColumns_(NewSelection()),
      newRowColumns_(NewSelection()),
      referencedFunctions_(NewSelection()),
      referencedProcedures_(NewSelection()) {
    // The parent link ties the column list to this trigger; the trigger's items look for their
    // table through OwningTable.
    columns_->SetParent(this);
    definitionVersion_ = GetVersion();
}

TVODTrigger::~TVODTrigger() = default;

// Called from the constructor's initialiser list, when only the base class and the earlier members
// exist. It must not touch the other members of the trigger.
std::unique_ptr<TVODSelectedConfigObjects> TVODTrigger::NewSelection() {
    auto list = std::make_unique<TVODSelectedConfigObjects>(Root());
    list->SetParent(this);
    return list;
}

void TVODTrigger::SetModified(bool value) {
    TVODCatalogObject::SetModified(value);
    // Each change stamps the definition with the current version. Clearing the flag leaves the
    // stamp as it was.
    if (value)
        definitionVersion_ = GetVersion();
}

// The system, transient and temporary flags are each passed on to the column list, so that the
// trigger and its columns do not disagree.
void TVODTrigger::SetSystem(bool value) {
    TVODCatalogObject::SetSystem(value);
    columns_->SetSystem(value);
}

void TVODTrigger::SetTransient(bool value) {
    TVODCatalogObject::SetTransient(value);
    columns_->SetTransient(value);
}

void TVODTrigger::SetTemporary(bool value) {
    TVODCatalogObject::SetTemporary(value);
    columns_->SetTemporary(value);
}

std::string TVODTrigger::TableName() const {
    TVODVirtualTable* table = OwnerTable();
    return table ? table->Name() : std::string();
}

void TVODTrigger::SetActionTime(int32_t time) {
    // Setting the same value again returns early, so it neither marks the trigger modified nor
    // moves the definition version. The range is not checked here but in Validate.
    if (time == actionTime_)
        return;
    actionTime_ = time;
    SetModified(true);
}

void TVODTrigger::SetActionType(int32_t type) {
    if (type == actionType_)
        return;
    actionType_ = type;
    SetModified(true);
}

void TVODTrigger::SetConditionText(const std::string& text) {
    // The comparison is exact, so a change of case or blanks alone counts as a new condition.
    if (text == condition_.Text())
        return;
    condition_.SetText(text);
    SetModified(true);
}

void TVODTrigger::SetBodyText(const std::string& text) {
    if (text == body_.Text())
        return;
    // The condition's row references point into the compiled body.
    condition_.Uncompile();
    body_.SetText(text);
    // The lists describe the columns and routines of the old text. RegisterIfReferencing and
    // UpdateReferenceName compile an uncompiled body before they read them.
    ClearReferenceLists();
    SetModified(true);
}

// The range check guards the array access; a value outside it, such as 0 or 4, gives an empty name
// instead of an error.
std::string TVODTrigger::GetActionTimeName(int32_t time) {
    return time >= vodtrigger::Before && time <= vodtrigger::Error ? kTimeNames[time] : "";
}

std::string TVODTrigger::GetActionTypeName(int32_t type) {
    return type >= vodtrigger::Insert && type <= vodtrigger::LoadUpdate ? kTypeNames[type] : "";
}

// ---- references --------------------------------------------------------------

void TVODTrigger::AddRowColumn(int32_t row, TVODColumn& column) {
    (row == 0 ? oldRowColumns_ : newRowColumns_)->Add(&column);
}

// Looks the name up in the default schema only. A trigger outside a catalog records nothing. The
// same routine may be added several times, since PrepareReferenceLists drops the repeats.
void TVODTrigger::AddReferencedFunction(const std::string& name) {
    TVODCatalog* catalog = CatalogOf(*this);
    if (!catalog)
        return;
    referencedFunctions_->Add(catalog->DefaultSchema().Functions().FindByName(name, true));
}

void TVODTrigger::AddReferencedProcedure(const std::string& name) {
    TVODCatalog* catalog = CatalogOf(*this);
    if (!catalog)
        return;
    referencedProcedures_->Add(catalog->DefaultSchema().Procedures().FindByName(name, true));
}

void TVODTrigger::PrepareReferenceLists() {
    for (TVODSelectedConfigObjects* list :
         {oldRowColumns_.get(), newRowColumns_.get(), referencedFunctions_.get(),
          referencedProcedures_.get()}) {
        // Sorting brings equal IDs together before the repeats are removed: 7, 3, 7 becomes 3, 7,
        // 7 and then 3, 7.
        list->SortByID();
        list->RemoveDuplicateIDs();
    }
}

void TVODTrigger::ClearReferenceLists() {
    oldRowColumns_->Clear();
    newRowColumns_->Clear();
    referencedFunctions_->Clear();
    referencedProcedures_->Clear();
}

// Only columns and routines can be named by a trigger, so other objects leave before the cost of a
// compile. A column can be referenced in two ways, by the column list or by a row reference in the
// texts, and both are checked.
void TVODTrigger::RegisterIfReferencing(TVODConfigObject& object) {
    TVODCatalogObject::RegisterIfReferencing(object);
    const bool column = dynamic_cast<TVODColumn*>(&object) != nullptr;
    const bool routine = dynamic_cast<TVODRoutine*>(&object) != nullptr;
    if (!column && !routine)
        return;
    // The lists read below are emptied together with the compiled form, so without this step an
    // uncompiled trigger would seem to reference nothing.
    if (!body_.IsCompiled())
        Compile();
    // The trigger's own column list is not among the four selections below, so it is checked by ID
    // here.
    if (column && columns_->HasColumnID(object.ID()))
        object.GetDependents().Add(this);
    for (TVODSelectedConfigObjects* list :
         {oldRowColumns_.get(), newRowColumns_.get(), referencedFunctions_.get(),
          referencedProcedures_.get()})
        list->RegisterIfReferencing(object);
}

void TVODTrigger::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    TVODCatalogObject::UpdateReferenceID(object, newID);
    if (dynamic_cast<TVODColumn*>(&object))
        for (int32_t i = 0; i < columns_->Count(); ++i) {
            TVODTriggerColumn* item = columns_->GetTriggerColumn(i);
            if (item->ColumnID() == object.ID())
                item->SetColumn(static_cast<TVODColumn*>(&object));
        }
    for (TVODSelectedConfigObjects* list :
         {oldRowColumns_.get(), newRowColumns_.get(), referencedFunctions_.get(),
          referencedProcedures_.get()})
        list->UpdateReferenceID(object, newID);
}

void TVODTrigger::RenameInText(TVODStoredSQL& sql, bool column, bool function,
                               const std::string& oldName, const std::string& newName) {
    if (sql.Text().empty())
        return;
    // The new text is produced from the compiled form, so a text that has not been compiled is
    // left unchanged.
    auto* compiled =
        dynamic_cast<TVODCompiledTriggerSQL*>(const_cast<TVODCompiledSQL*>(sql.Compiled()));
    if (!compiled)
        return;
    // The result is a separate string because the setters below replace the text, and with it the
    // compiled form it was derived from.
    const std::string text = column ? compiled->TextWithRenamedRowColumns(oldName, newName)
                                    : compiled->TextWithRenamedCalls(function, oldName, newName);
    if (text == sql.Text())
        return;
    // The change goes through the setters and not straight into sql, so that a new body also
    // uncompiles the condition and empties the reference lists. The address tells which of the two
    // texts was passed.
    if (&sql == &body_)
        SetBodyText(text);
    else
        SetConditionText(text);
}

// Works in two stages: the reference lists first decide whether the texts can name the object at
// all, and only then are the texts rewritten. The decision must come first, because SetBodyText
// empties the lists.
void TVODTrigger::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    TVODCatalogObject::UpdateReferenceName(object, newName);
    auto* column = dynamic_cast<TVODColumn*>(&object);
    auto* routine = dynamic_cast<TVODRoutine*>(&object);
    if (!column && !routine)
        return;
    if (!body_.IsCompiled())
        Compile();
    bool renamed = false;
    bool function = false;
    if (column) {
        // Only references through OldRow or NewRow name the column in the
        // text: the UPDATE OF list stores IDs.
        renamed = OwningTable(*column) == OwnerTable() &&
                  (Lists(*oldRowColumns_, column->ID()) || Lists(*newRowColumns_, column->ID()));
    } else {
        function = routine->IsFunction();
        // Functions and procedures are kept in separate lists, and the same flag later tells
        // RenameInText which kind of call to rewrite.
        renamed = Lists(function ? *referencedFunctions_ : *referencedProcedures_, routine->ID());
    }
    if (!renamed)
        return;
    // The object must still carry its old name when this is called, since that is the name
    // searched for in the texts.
    const std::string oldName = object.GetName();
    // The condition first: its compiled form reads the body's row variables.
    RenameInText(condition_, column != nullptr, function, oldName, newName);
    RenameInText(body_, column != nullptr, function, oldName, newName);
    SetModified(true);
}

// ---- texts -------------------------------------------------------------------

std::string TVODTrigger::BuildDefinition(bool includeDescription) const {
    // Rebuilds the heading from the fields, so that a renamed table or column shows up even though
    // the stored body text has not changed. A Before trigger for Update of columns a and b begins
    // with TRIGGER, its name, BEFORE UPDATE OF a,b and then ON with the table.
    std::string text = "TRIGGER " + ConfigSQLName(Name()) + " " +
                       TextToUpper(GetActionTimeName(actionTime_)) + " " +
                       TextToUpper(GetActionTypeName(actionType_));
    // An empty list means no OF part, and for the other action types the list is not written at
    // all.
    if (actionType_ == vodtrigger::Update && columns_->Count() > 0)
        text += " OF " + columns_->ColumnNames();
    text += " ON " + ConfigSQLName(TableName());
    const std::string condition = condition_.TrimmedText();
    if (!condition.empty())
        text += "\r\nWHEN " + condition;
    const std::string body = body_.TrimmedText();
    // The first line of the stored body gives way to the heading built above. For
    // "X\r\nBEGIN\r\nEND" the break is found at 1, and the text from position 3, "BEGIN\r\nEND",
    // is appended. A body of one line adds nothing.
    const size_t lineEnd = body.find("\r\n");
    text += "\r\n";
    if (lineEnd != std::string::npos)
        text += body.substr(lineEnd + 2);
    if (includeDescription)
        text += ConfigDescriptionLine(Description());
    return text;
}

std::string TVODTrigger::GetCreateSQL(bool, bool) const {
    return "CREATE " + BuildDefinition(true);
}

std::string TVODTrigger::GetDropSQL(bool, bool) const {
    // The statement names the table as well as the trigger, so the trigger must still be attached
    // to its table when this is built.
    return "DROP TRIGGER " + ConfigSQLName(Name()) + " FROM " + ConfigSQLName(TableName());
}

void TVODTrigger::PrepareSQL(int32_t kind, TVODConfigObject* other, char) {
    const auto* target = dynamic_cast<const TVODTrigger*>(other);
    // For an alteration this object is the present state and target the wanted one, so the
    // definition comes from target. The text stays empty when the two are equal, which tells the
    // caller there is nothing to run. Comparing without IDs matches columns by name.
    if (kind == vodsql::Alter && target) {
        preparedSQL_.clear();
        if (IsEqual(*target, false))
            return;
        preparedSQL_ = "ALTER " + target->BuildDefinition(false);
        // The definition was built without its description, which is added only if it changed. A
        // description that was emptied is still written, as an empty literal.
        if (Description() != target->Description())
            preparedSQL_ +=
                "\r\nDESCRIPTION " + ConfigSQLLiteral(TrimTrailingBlanks(target->Description()));
        return;
    }
    preparedSQL_ =
        PrepareCatalogSQL(*this, kind, GetCreateSQL(true, false), GetDropSQL(true, false));
}

// ---- copies, streams, checks -------------------------------------------------

int64_t TVODTrigger::GetMemorySize() const {
    return TVODCatalogObject::GetMemorySize() + columns_->GetMemorySize() +
           condition_.GetMemorySize() + body_.GetMemorySize() + oldRowColumns_->GetMemorySize() +
           newRowColumns_->GetMemorySize() + referencedFunctions_->GetMemorySize() +
           referencedProcedures_->GetMemorySize();
}

// The trigger's columns count as objects of their own; the reference lists point at objects held
// elsewhere and are left out.
int32_t TVODTrigger::GetObjectCount() const {
    return TVODCatalogObject::GetObjectCount() + columns_->Count();
}

void TVODTrigger::ResetAllReferences() {
    TVODCatalogObject::ResetAllReferences();
    columns_->ResetAllReferences();
}

void TVODTrigger::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    const auto* other = dynamic_cast<const TVODTrigger*>(&source);
    if (!other)
        return;
    actionTime_ = other->actionTime_;
    actionType_ = other->actionType_;
    columns_->Assign(*other->columns_, copyCompiled);
    condition_.Assign(other->condition_);
    body_.Assign(other->body_);
    // The lists refer to the source's columns and routines, so the copy starts with empty ones.
    // The definition version is taken over, not stamped anew.
    ClearReferenceLists();
    definitionVersion_ = other->definitionVersion_;
}

// The definition version takes no part, so triggers that differ only in it are equal. The cast
// result is tested first because the later terms dereference it.
bool TVODTrigger::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* trigger = dynamic_cast<const TVODTrigger*>(&other);
    return trigger && TVODCatalogObject::IsEqual(other, compareIDs) &&
           actionTime_ == trigger->actionTime_ && actionType_ == trigger->actionType_ &&
           columns_->IsEqual(*trigger->columns_, compareIDs) &&
           condition_.Equal(trigger->condition_) && body_.Equal(trigger->body_);
}

void TVODTrigger::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    stream.WriteInteger(actionTime_);
    stream.WriteInteger(actionType_);
    // The column list is present only for Update triggers. LoadFromStream makes the same test on
    // the action type it has just read, so the two must change together.
    if (actionType_ == vodtrigger::Update)
        columns_->SaveToStream(stream, brief);
    stream.WriteString(condition_.Text());
    stream.WriteString(body_.Text());
    stream.WriteCurrency(definitionVersion_);
}

void TVODTrigger::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    // Compiled forms and reference lists of the earlier content are dropped before the new fields
    // arrive.
    Uncompile();
    actionTime_ = ReadCatalogInteger(stream, *this);
    actionType_ = ReadCatalogInteger(stream, *this);
    // Cleared for every action type, since a trigger that loads as Insert would otherwise keep the
    // columns it had before.
    columns_->Clear();
    if (actionType_ == vodtrigger::Update)
        columns_->LoadFromStream(stream);
    condition_.SetText(ReadCatalogString(stream, *this));
    body_.SetText(ReadCatalogString(stream, *this));
    // Streams of versions below kVODTriggerDefinitionVersion hold no definition version, so the
    // object's own version stands in. Reading one regardless would take bytes that belong to what
    // follows.
    definitionVersion_ = GetVersion();
    if (GetVersion() >= kVODTriggerDefinitionVersion)
        definitionVersion_ = ReadCatalogInt64(stream, *this);
    // The stream has no enabled state, so a loaded trigger starts enabled.
    enabled_ = true;
}

void TVODTrigger::RaiseInvalidActionTime() const {
    RaiseMetadataError("The trigger action time is invalid");
}

void TVODTrigger::RaiseInvalidActionType() const {
    RaiseMetadataError("The trigger action type is invalid");
}

// The setters and the loader accept any number; this is where values outside the known times and
// types are rejected.
void TVODTrigger::Validate() {
    TVODCatalogObject::Validate();
    if (actionTime_ < vodtrigger::Before || actionTime_ > vodtrigger::Error)
        RaiseInvalidActionTime();
    if (actionType_ < vodtrigger::Insert || actionType_ > vodtrigger::LoadUpdate)
        RaiseInvalidActionType();
}

void TVODTrigger::Compile() {
    // The condition reads the row variables of the compiled body, so the body has to be compiled
    // first. An empty condition is skipped.
    body_.Compile(*this);
    if (!condition_.Text().empty())
        condition_.Compile(*this);
}

void TVODTrigger::Uncompile() {
    // While Running is above zero the compiled forms and the lists stay as they are, so a caller
    // cannot rely on the trigger being uncompiled afterwards.
    if (Running > 0)
        return;
    condition_.Uncompile();
    body_.Uncompile();
    ClearReferenceLists();
}

// ---- TVODTriggers ------------------------------------------------------------

TVODTriggers::TVODTriggers(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODCatalogObjects(config, catalog) {}

TVODTriggers::~TVODTriggers() = default;

void TVODTriggers::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"TableName", kName, 40, true, true},
                                {"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"ActionTime", kName, 15, true, false},
                                {"ActionType", kName, 15, true, false},
                                {"Condition", kClob, 0, false, false},
                                {"Definition", kClob, 0, false, false},
                                {"Enabled", kBoolean, 0, false, false},
                                {"OrdinalPos", kInteger, 0, false, false},
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}

int64_t TVODTriggers::GetMemorySize() const {
    int64_t size = TVODCatalogObjects::GetMemorySize();
    // Lists that were not asked for since the last rebuild are null and add nothing.
    for (const auto& list : lists_)
        if (list)
            size += list->GetMemorySize();
    return size;
}

TVODReferencedTriggers& TVODTriggers::GetTriggers(int32_t time, int32_t operation) {
    // Four operations per action time give slots 0 to 11: After (2) with operation 2 is (2 - 1) *
    // 4 + 2 = 6. The index is only used once the check below has accepted both values.
    const int32_t index = (time - 1) * 4 + operation;
    if (time < vodtrigger::Before || time > vodtrigger::Error || operation < 0 || operation > 3)
        RaiseMetadataError("The trigger list asked for does not exist");
    auto& list = lists_[index];
    // Built on the first request and kept. The returned reference is valid only until
    // RebuildLists, which destroys the lists.
    if (!list) {
        list = std::make_unique<TVODReferencedTriggers>(Root(), Catalog());
        list->SetParent(this);
        // A list made after the last change starts filled.
        for (int32_t i = 0; i < Count(); ++i) {
            TVODTrigger* trigger = GetTrigger(i);
            const int32_t type = trigger->ActionType();
            // Insert, Update and Delete (1 to 3) map to operations 0 to 2 by subtracting one. All
            // joins every operation, and Load Update (5) is mapped to 3 by hand because 5 - 1
            // would give 4, outside the range.
            const bool member = type == vodtrigger::All
                                    ? true
                                    : (type == vodtrigger::LoadUpdate ? 3 : type - 1) == operation;
            if (trigger->ActionTime() == time && type >= vodtrigger::Insert &&
                type <= vodtrigger::LoadUpdate && member)
                list->Add(trigger);
        }
    }
    return *list;
}

void TVODTriggers::RebuildLists() {
    // Emptied and filled again on the next request.
    for (auto& list : lists_)
        list.reset();
}

void TVODTriggers::InsertAt(int32_t position, TVODTrigger* trigger) {
    // Positions outside the collection are accepted: with three triggers, -1 inserts at the front,
    // and 3 or 9 appends. In an empty collection every position appends.
    if (position < 0)
        position = 0;
    if (position < Count())
        Insert(position, trigger);
    else
        Add(trigger);
}

std::string TVODTriggers::GetCreateSQLText(char separator) const {
    std::string text;
    // Each statement, the last included, is followed by the separator on a line of its own. The
    // chain starts with a std::string, so the separator is appended as a character and not added
    // as a number.
    for (int32_t i = 0; i < Count(); ++i)
        text += GetTrigger(i)->GetCreateSQL(true, false) + "\r\n" + separator + "\r\n";
    return text;
}

std::string TVODVirtualTable::GetTriggersCreateSQL(char separator) const {
    return Triggers().GetCreateSQLText(separator);
}

void TVODColumn::NotifyRename(const std::string& newName) {
    // Only the triggers of the column's own table are told, and a column without a table has none
    // to tell.
    if (TVODVirtualTable* table = OwningTable(*this))
        table->Triggers().UpdateReferenceName(*this, newName);
}
