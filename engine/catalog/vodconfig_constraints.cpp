/*
 * Models the primary key, unique, foreign key and check constraints of a table, with their column
 * lists and the entries through which a key knows the foreign keys that point at it. Objects refer
 * to each other by integer ID, and a pointer cached beside the ID is filled on first use and
 * dropped by ResetReferences. Streams and Assign carry the IDs, not the pointers. The constraint
 * type decides which parts exist, so it must be set and CreateParts run before a part is loaded,
 * copied or saved. The text builders turn the same state into SQL clauses.
 */
#include "engine/catalog/vodconfig_constraints.h"

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

namespace {

using Col = TVODSystemColumn;
constexpr Col::Kind kName = Col::Kind::Name;
constexpr Col::Kind kClob = Col::Kind::Clob;
constexpr Col::Kind kInteger = Col::Kind::Integer;

// GetActionName indexes this array with the action code, so the order of the names must follow the
// codes, with Restrict last as the upper bound.
constexpr const char* kActionNames[] = {"No Action", "Cascade", "Set Null", "Set Default",
                                        "Restrict"};

// Expects the list that holds a constraint, whose parent is the table. Gives null for a constraint
// outside a list and for a list whose parent is not a table.
TVODBaseTable* TableOfList(const TVODConfigObject* list) {
    return list ? ExactOrDynamicCast<TVODBaseTable>(list->Parent()) : nullptr;
}

// The base table with id among the tables of table's schema (its base
// tables, then the work copies among its temporary tables), or outside a
// schema among the tables of the list that holds table.
TVODBaseTable* FindSiblingTable(const TVODBaseTable* table, int32_t id) {
    if (!table)
        return nullptr;
    // A foreign key that refers to its own table ends here, without a lookup, so it resolves even
    // if the table is in no list.
    if (table->ID() == id)
        return const_cast<TVODBaseTable*>(table);
    // Base tables are searched before temporary ones, so a base table wins if both lists hold the
    // id.
    if (TVODSchema* schema = OwningSchema(*table)) {
        if (TVODConfigObject* found = schema->BaseTables().FindByID(id, false))
            return static_cast<TVODBaseTable*>(found);
        if (TVODConfigObject* found = schema->TemporaryTables().FindByID(id, false))
            return static_cast<TVODBaseTable*>(found);
        return static_cast<TVODBaseTable*>(schema->BaseTables().FindByID(id, true));
    }
    // This list may hold objects other than tables, hence the checked cast on the result, which
    // turns any other kind of object into null.
    auto* list = dynamic_cast<TVODConfigObjects*>(table->Parent());
    return list ? dynamic_cast<TVODBaseTable*>(list->FindByID(id, true)) : nullptr;
}

}  // namespace

// The climb starts at the parent, so a constraint passed in is not returned as its own owner.
// Column entries and source entries both use this to reach the constraint two levels up, through
// their list.
TVODConstraint* OwningConstraint(const TVODConfigObject& object) {
    for (TVODConfigObject* up = object.Parent(); up; up = up->Parent())
        if (TVODConstraint* constraint = up->AsConstraint())
            return constraint;
    return nullptr;
}

// ---- constraint and target columns --------------------------------------

TVODColumn* TVODConstraintColumn::GetColumn() const {
    if (column_)
        return column_;
    TVODConstraint* constraint = OwningConstraint(*this);
    TVODBaseTable* table = nullptr;
    // The same column ID means different columns on the two sides of a foreign key. With ID 3, an
    // entry of the target list is column 3 of the referenced table, while an entry of the ordinary
    // list is column 3 of the constraint's own table.
    if (constraint)
        table = target_ ? constraint->GetTargetTable() : constraint->OwnerTable();
    if (!table)
        RaiseMetadataError("The constraint column belongs to no table");
    column_ = table->Columns().FindColumnByID(columnID_, true);
    return column_;
}

// The name is read from the column and not stored here, so it follows a rename, but the entry must
// be able to reach a table or GetColumn raises.
std::string TVODConstraintColumn::GetName() const {
    return GetColumn()->Name();
}

void TVODConstraintColumn::ResetReferences() {
    TVODCatalogObject::ResetReferences();
    // Only the pointer goes. columnID_ stays, and the next GetColumn resolves it again.
    column_ = nullptr;
}

TVODConfigObject* TVODConstraintColumn::GetOwningObject() {
    TVODConstraint* constraint = OwningConstraint(*this);
    return constraint ? constraint->GetOwningObject() : this;
}

void TVODConstraintColumn::SetColumn(TVODColumn* column) {
    SetReference(column_, columnID_, column);
}

void TVODConstraintColumn::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    // The cached pointer is not taken over, since it leads into the tables of the source.
    if (const auto* other = dynamic_cast<const TVODConstraintColumn*>(&source))
        columnID_ = other->columnID_;
}

bool TVODConstraintColumn::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* column = dynamic_cast<const TVODConstraintColumn*>(&other);
    if (!column)
        return false;
    // Comparing by name lets entries from two separate catalogs match although their IDs differ.
    // It resolves the columns on both sides, so both entries must then belong to a table.
    return compareIDs ? columnID_ == column->columnID_ : TextEqualCI(GetName(), column->GetName());
}

void TVODConstraintColumn::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    stream.WriteInteger(columnID_);
}

void TVODConstraintColumn::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    // Without this, GetColumn would keep returning the column of the ID held before the load.
    column_ = nullptr;
    columnID_ = ReadCatalogInteger(stream, *this);
}

void TVODConstraintColumn::Validate() {
    // Target entries leave before GetColumn, so checking them does not require the referenced
    // table to be resolved.
    if (target_)
        return;
    TVODColumn* column = GetColumn();
    if (column->GetDataType() == kDataTypeBlob) {
        TVODConstraint* constraint = OwningConstraint(*this);
        std::string message =
            ComposeMessage("The BLOB column %s cannot be used in a constraint", {column->Name()});
        // Raised through the constraint when there is one, so that the error is reported for the
        // constraint and not for the column entry inside it.
        if (constraint)
            constraint->RaiseMetadataError(message);
        RaiseMetadataError(message);
    }
}

TVODConstraintColumn* TVODConstraintColumns::AddColumn(TVODColumn& column) {
    std::unique_ptr<TVODConfigObject> made = NewItem();
    auto* item = static_cast<TVODConstraintColumn*>(made.get());
    item->SetColumn(&column);
    // The unique_ptr keeps ownership until Add has returned, so an exception from SetColumn does
    // not leak the item. After that the list owns it and the returned pointer is only borrowed.
    Add(item);
    made.release();
    return item;
}

// Names are joined by a comma without a blank, in list order: columns A and B give "A,B". An empty
// list gives an empty text.
std::string TVODConstraintColumns::ColumnNames() const {
    std::string text;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i > 0)
            text += ",";
        text += ConfigSQLName(GetConstraintColumn(i)->GetName());
    }
    return text;
}

void TVODConstraintColumns::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"TableName", kName, 40, true, true},
                                {"ConstraintName", kName, 40, true, true},
                                {"ColumnName", kName, 40, true, true},
                                {"OrdinalPos", kInteger, 0, false, false}});
}

// ---- source constraints -------------------------------------------------

TVODBaseTable* TVODSourceConstraint::GetTable() const {
    if (!table_) {
        TVODConstraint* owner = OwningConstraint(*this);
        // The search starts from the table that owns the key, since the referencing table is
        // looked up among its siblings. An entry outside any constraint passes null and ends in
        // the error below.
        table_ = FindSiblingTable(owner ? owner->OwnerTable() : nullptr, tableID_);
        if (!table_)
            RaiseMetadataError("The referencing table cannot be found");
    }
    return table_;
}

// Constraint IDs are looked up inside the referencing table, so the table has to resolve first,
// and a bad table ID already raises in GetTable.
TVODConstraint* TVODSourceConstraint::GetConstraint() const {
    if (!constraint_)
        constraint_ =
            static_cast<TVODConstraint*>(GetTable()->Constraints().FindByID(constraintID_, true));
    return constraint_;
}

void TVODSourceConstraint::SetTable(TVODBaseTable* table) {
    SetReference(table_, tableID_, table);
}

void TVODSourceConstraint::SetConstraint(TVODConstraint* constraint) {
    SetReference(constraint_, constraintID_, constraint);
}

void TVODSourceConstraint::SetTableIDIfUnset(int32_t id) {
    // Zero stands for "not set". With tableID_ 0 a call with 7 stores 7, and a later call with 9
    // changes nothing. The pointer is cleared with the ID so that the two cannot disagree.
    if (tableID_ == 0) {
        tableID_ = id;
        table_ = nullptr;
    }
}

void TVODSourceConstraint::ResetReferences() {
    TVODCatalogObject::ResetReferences();
    table_ = nullptr;
    constraint_ = nullptr;
}

void TVODSourceConstraint::RegisterIfReferencing(TVODConfigObject& object) {
    TVODConstraint* owner = OwningConstraint(*this);
    // The dependent that gets registered is the key constraint holding this entry, not the entry.
    // The type is tested before the ID, so the ID of some other kind of object cannot match by
    // chance.
    if (owner && dynamic_cast<TVODBaseTable*>(&object) && object.ID() == tableID_)
        object.GetDependents().Add(owner);
}

void TVODSourceConstraint::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    // The match is made on the object's current ID, so this must run before the object takes
    // newID. The cached pointers can stay, because they still lead to the same object.
    if (dynamic_cast<TVODBaseTable*>(&object) && object.ID() == tableID_)
        tableID_ = newID;
    else if (dynamic_cast<TVODConstraint*>(&object) && object.ID() == constraintID_)
        constraintID_ = newID;
}

void TVODSourceConstraint::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODSourceConstraint*>(&source)) {
        tableID_ = other->tableID_;
        constraintID_ = other->constraintID_;
    }
}

void TVODSourceConstraint::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    stream.WriteInteger(tableID_);
    stream.WriteInteger(constraintID_);
}

void TVODSourceConstraint::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    // Drops the pointers that belong to the old IDs before new ones are read.
    ResetReferences();
    // Table first, then constraint, the order in which SaveToStream writes them.
    tableID_ = ReadCatalogInteger(stream, *this);
    constraintID_ = ReadCatalogInteger(stream, *this);
}

// ---- TVODConstraint -----------------------------------------------------

TVODConstraint::TVODConstraint(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODCatalogObject(config, catalog) {}

TVODConstraint::~TVODConstraint() = default;

TVODBaseTable* TVODConstraint::OwnerTable() const {
    return TableOfList(Parent());
}

// Creates the parts that the type needs and leaves existing ones alone, so repeated calls are
// harmless. It does not remove parts of another type; callers that replace the whole content run
// FreeParts first. A type outside the known range creates nothing.
void TVODConstraint::CreateParts(int32_t type) {
    auto adopt = [this](TVODConfigObject& list) {
        // Column entries find their constraint by climbing the parents, so a list without this
        // link could not resolve a single column.
        list.SetParent(this);
        list.SetSystem(IsSystem());
        list.SetTransient(IsTransient());
        list.SetTemporary(IsTemporary());
    };
    // Relies on the numbering of the types: primary key, foreign key and unique lie between these
    // two bounds, and check lies outside.
    if (type >= vodconstraint::PrimaryKey && type <= vodconstraint::Unique && !columns_) {
        columns_ = std::make_unique<TVODConstraintColumns>(Root(), Catalog(), false);
        adopt(*columns_);
    }
    // Only these two types can be the target of a foreign key, so only they keep a list of the
    // foreign keys that refer to them.
    if ((type == vodconstraint::PrimaryKey || type == vodconstraint::Unique) && !sources_) {
        sources_ = std::make_unique<TVODSourceConstraints>(Root(), Catalog());
        sources_->SetParent(this);
    }
    if (type == vodconstraint::ForeignKey && !targetColumns_) {
        targetColumns_ = std::make_unique<TVODTargetTableColumns>(Root(), Catalog());
        adopt(*targetColumns_);
    }
    if (type == vodconstraint::Check && !check_) {
        check_ = std::make_unique<TVODStoredSQL>(TVODStoredSQLKind::CheckCondition);
        checkReferences_ = std::make_unique<TVODReferenceLists>(*this);
    }
}

void TVODConstraint::FreeParts() {
    columns_.reset();
    sources_.reset();
    targetColumns_.reset();
    check_.reset();
    checkReferences_.reset();
}

void TVODConstraint::ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) {
    if (columns_)
        fn(*columns_);
    if (targetColumns_)
        fn(*targetColumns_);
    if (sources_)
        fn(*sources_);
}

void TVODConstraint::SetConstraintType(int32_t type) {
    // Here and in the setters below, an unchanged value returns early so that the object is not
    // marked as modified without a real change.
    if (type == constraintType_)
        return;
    constraintType_ = type;
    CreateParts(type);
    SetModified(true);
}

void TVODConstraint::SetInternal(bool value) {
    // The qualified call asks the base class directly and so passes by any override of IsInternal,
    // comparing with the value that the base setter is about to change.
    if (value == TVODConfigObject::IsInternal())
        return;
    TVODConfigObject::SetInternal(value);
    SetModified(true);
}

void TVODConstraint::SetIndex(TVODIndex* index) {
    SetReference(index_, enforcingIndexID_, index);
}

void TVODConstraint::SetTargetTable(TVODBaseTable* table) {
    TVODBaseTable* own = OwnerTable();
    if (table && own) {
        // A work copy counts as the permanent table it stands for, although it is temporary. So
        // permanent with work copy passes, temporary with temporary passes, and temporary with
        // permanent raises. The test is skipped when the target is null or the constraint is not
        // yet in a table.
        auto unlinked = [](const TVODBaseTable& t) { return t.IsTemporary() && !t.IsWorkCopy(); };
        if (unlinked(*own) != unlinked(*table))
            RaiseMetadataError(
                "Foreign keys cannot be established between temporary tables "
                "and non-temporary tables");
    }
    SetReference(targetTable_, targetTableID_, table);
}

void TVODConstraint::SetTargetConstraint(TVODConstraint* constraint) {
    SetReference(targetConstraint_, targetConstraintID_, constraint);
}

void TVODConstraint::SetUpdateAction(int32_t action) {
    if (action == updateAction_)
        return;
    updateAction_ = action;
    SetModified(true);
}

void TVODConstraint::SetDeleteAction(int32_t action) {
    if (action == deleteAction_)
        return;
    deleteAction_ = action;
    SetModified(true);
}

void TVODConstraint::SetErrorCode(int32_t code) {
    if (code == errorCode_)
        return;
    errorCode_ = code;
    SetModified(true);
}

void TVODConstraint::SetErrorMessage(const std::string& message) {
    if (message == errorMessage_.Get())
        return;
    errorMessage_ = message;
    SetModified(true);
}

void TVODConstraint::SetCheckText(const std::string& text) {
    // The condition exists only after the type has been set to Check, so the type has to be set
    // before the text.
    if (!check_)
        RaiseMetadataError("The constraint has no check condition");
    if (text == check_->Text())
        return;
    check_->SetText(text);
    SetModified(true);
}

void TVODConstraint::SetTargetTableIDIfUnset(int32_t id) {
    // Zero means unset, as in the source entries: an ID already present is kept.
    if (targetTableID_ == 0) {
        targetTableID_ = id;
        targetTable_ = nullptr;
    }
}

void TVODConstraint::RemoveSourceConstraint(const TVODConstraint& foreignKey) {
    if (sources_) {
        for (int32_t i = 0; i < sources_->Count(); ++i) {
            // Entries are matched by the ID of the foreign key, and the first match ends the
            // search, so the shift of later entries caused by Delete does not matter.
            if (sources_->GetSource(i)->ConstraintID() == foreignKey.ID()) {
                sources_->Delete(i);
                return;
            }
        }
        sources_->RaiseIDNotFound(foreignKey.ID());
    }
    RaiseMetadataError("The constraint has no source constraints");
}

void TVODConstraint::AddSourceConstraint(TVODBaseTable& table, TVODConstraint& foreignKey) {
    // A foreign key or check constraint has no such list and raises here.
    if (!sources_)
        RaiseMetadataError("The constraint has no source constraints");
    std::unique_ptr<TVODConfigObject> made = sources_->NewItem();
    auto* source = static_cast<TVODSourceConstraint*>(made.get());
    source->SetTable(&table);
    source->SetConstraint(&foreignKey);
    // Ownership passes as in AddColumn: the list takes the entry, and only then does the
    // unique_ptr let go.
    sources_->Add(source);
    made.release();
}

TVODIndex* TVODConstraint::GetIndex() const {
    // ID 0 means that no index is assigned and gives null without an error. Any other ID is looked
    // up in the indexes of the owning table.
    if (!index_ && enforcingIndexID_ != 0) {
        TVODBaseTable* table = OwnerTable();
        if (!table)
            RaiseMetadataError("The constraint belongs to no table");
        index_ = static_cast<TVODIndex*>(table->Indexes().FindByID(enforcingIndexID_, true));
    }
    return index_;
}

TVODBaseTable* TVODConstraint::GetTargetTable() const {
    // A target that was never set gives null, while a set ID that cannot be resolved raises.
    // Callers therefore still have to test for null.
    if (!targetTable_ && targetTableID_ != 0) {
        targetTable_ = FindSiblingTable(OwnerTable(), targetTableID_);
        if (!targetTable_)
            RaiseMetadataError("The referenced table cannot be found");
    }
    return targetTable_;
}

TVODConstraint* TVODConstraint::GetTargetConstraint() const {
    if (!targetConstraint_ && targetConstraintID_ != 0) {
        // The ID counts only within the referenced table, so that table is resolved first. A
        // constraint ID without a table ID leaves table null and raises.
        TVODBaseTable* table = GetTargetTable();
        if (!table)
            RaiseMetadataError("The referenced table cannot be found");
        targetConstraint_ =
            static_cast<TVODConstraint*>(table->Constraints().FindByID(targetConstraintID_, true));
    }
    return targetConstraint_;
}

void TVODConstraint::ResetReferences() {
    TVODCatalogObject::ResetReferences();
    index_ = nullptr;
    targetTable_ = nullptr;
    targetConstraint_ = nullptr;
}

TVODConfigObject* TVODConstraint::GetOwningObject() {
    TVODBaseTable* table = OwnerTable();
    return table ? static_cast<TVODConfigObject*>(table) : this;
}

void TVODConstraint::RegisterIfReferencing(TVODConfigObject& object) {
    // One constraint can depend on an object as its index, target table, target constraint or key
    // column. Each test pairs the kind of object with the matching ID, since IDs of different
    // kinds are kept in separate fields and must not be mixed.
    if (IsKey()) {
        bool isIndex = dynamic_cast<TVODIndex*>(&object) != nullptr;
        if (isIndex && object.ID() == enforcingIndexID_)
            object.GetDependents().Add(this);
        if (constraintType_ == vodconstraint::ForeignKey) {
            if (dynamic_cast<TVODBaseTable*>(&object) && object.ID() == targetTableID_)
                object.GetDependents().Add(this);
            if (dynamic_cast<TVODConstraint*>(&object) && object.ID() == targetConstraintID_)
                object.GetDependents().Add(this);
        }
        if (dynamic_cast<TVODColumn*>(&object) && columns_) {
            for (int32_t i = 0; i < columns_->Count(); ++i) {
                if (columns_->GetConstraintColumn(i)->ColumnID() == object.ID())
                    object.GetDependents().Add(this);
            }
        }
    }
    // What a check condition refers to is kept apart from the key fields, so it is asked
    // separately.
    if (checkReferences_)
        checkReferences_->RegisterIfReferencing(object);
}

// Only a check constraint has reference lists. For other types this call and the three after it do
// nothing, so callers need not test the type.
void TVODConstraint::AddReferencedColumn(TVODColumn& column) {
    if (checkReferences_)
        checkReferences_->AddColumn(column);
}

void TVODConstraint::AddReferencedFunction(TVODConfigObject& function) {
    if (checkReferences_)
        checkReferences_->AddFunction(function);
}

void TVODConstraint::PrepareReferenceLists() {
    if (checkReferences_)
        checkReferences_->Prepare();
}

void TVODConstraint::ClearReferenceLists() {
    if (checkReferences_)
        checkReferences_->Clear();
}

// As with the source entries, object must still carry its old ID here, because that is what the
// stored IDs are compared with.
void TVODConstraint::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    if (dynamic_cast<TVODIndex*>(&object) && object.ID() == enforcingIndexID_)
        enforcingIndexID_ = newID;
    if (dynamic_cast<TVODBaseTable*>(&object) && object.ID() == targetTableID_)
        targetTableID_ = newID;
    if (dynamic_cast<TVODConstraint*>(&object) && object.ID() == targetConstraintID_)
        targetConstraintID_ = newID;
    // Source entries store table and constraint IDs of their own, so the change has to be passed
    // down to them as well.
    if (sources_)
        sources_->UpdateReferenceID(object, newID);
    if (checkReferences_)
        checkReferences_->UpdateReferenceID(object, newID);
}

int64_t TVODConstraint::GetMemorySize() const {
    // The sizeof difference adds just the bytes this class has beyond its base, leaving the rest
    // to the base call. With sizes of 360 and 200 it would add 160.
    int64_t size = TVODCatalogObject::GetMemorySize() +
                   static_cast<int64_t>(sizeof(TVODConstraint) - sizeof(TVODCatalogObject)) +
                   errorMessage_.ExtraMemorySize();
    if (columns_)
        size += columns_->GetMemorySize();
    if (targetColumns_)
        size += targetColumns_->GetMemorySize();
    if (sources_)
        size += sources_->GetMemorySize();
    if (check_)
        size += check_->GetMemorySize();
    if (checkReferences_)
        size += checkReferences_->GetMemorySize();
    return size;
}

int32_t TVODConstraint::GetObjectCount() const {
    // Counts the constraint and the items of its lists, but not the lists themselves. A foreign
    // key with two columns and two target columns gives 1 + 2 + 2 = 5.
    int32_t count = 1;
    if (columns_)
        count += columns_->Count();
    if (targetColumns_)
        count += targetColumns_->Count();
    if (sources_)
        count += sources_->Count();
    return count;
}

void TVODConstraint::ResetAllReferences() {
    TVODCatalogObject::ResetAllReferences();
    // The entries in the lists cache pointers too, and those would outlive the reset if only the
    // constraint's own were cleared.
    ForEachOwnedChild([](TVODConfigObject& child) { child.ResetAllReferences(); });
}

void TVODConstraint::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODCatalogObject::Assign(source, copyCompiled);
    const auto* other = dynamic_cast<const TVODConstraint*>(&source);
    if (!other)
        return;
    // CreateParts skips parts that exist, so without this the parts of the former type would
    // survive the copy.
    FreeParts();
    constraintType_ = other->constraintType_;
    CreateParts(constraintType_);
    if (columns_ && other->columns_)
        columns_->Assign(*other->columns_, copyCompiled);
    if (targetColumns_ && other->targetColumns_)
        targetColumns_->Assign(*other->targetColumns_, copyCompiled);
    if (sources_ && other->sources_)
        sources_->Assign(*other->sources_, copyCompiled);
    // Only the condition is copied. The reference lists are the new ones made by CreateParts and
    // take nothing from the source.
    if (check_ && other->check_)
        check_->Assign(*other->check_);
    enforcingIndexID_ = other->enforcingIndexID_;
    targetTableID_ = other->targetTableID_;
    targetConstraintID_ = other->targetConstraintID_;
    updateAction_ = other->updateAction_;
    deleteAction_ = other->deleteAction_;
    errorCode_ = other->errorCode_;
    errorMessage_ = other->errorMessage_;
}

bool TVODConstraint::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* c = dynamic_cast<const TVODConstraint*>(&other);
    if (!c || !TVODCatalogObject::IsEqual(other, compareIDs) ||
        constraintType_ != c->constraintType_ || errorCode_ != c->errorCode_ ||
        !TextEqualCI(errorMessage_.Get(), c->errorMessage_.Get()))
        return false;
    if (IsKey()) {
        if (!columns_ || !c->columns_ || !columns_->IsEqual(*c->columns_, compareIDs))
            return false;
        // Index IDs can differ between catalogs that are otherwise alike, so the index counts only
        // when IDs are compared.
        if (compareIDs && enforcingIndexID_ != c->enforcingIndexID_)
            return false;
    }
    if (constraintType_ == vodconstraint::ForeignKey) {
        if (compareIDs) {
            if (targetTableID_ != c->targetTableID_ ||
                targetConstraintID_ != c->targetConstraintID_)
                return false;
        } else {
            // Without IDs the referenced tables are compared by name, ignoring case, and the
            // target constraint is left out. If either side has no target table the result is
            // unequal, even when both lack one.
            TVODBaseTable* a = GetTargetTable();
            TVODBaseTable* b = c->GetTargetTable();
            if (!a || !b || !TextEqualCI(a->Name(), b->Name()))
                return false;
        }
        if (!targetColumns_->IsEqual(*c->targetColumns_, compareIDs) ||
            updateAction_ != c->updateAction_ || deleteAction_ != c->deleteAction_)
            return false;
    }
    // The types are already known to be equal here, so the other constraint is a check constraint
    // as well.
    if (constraintType_ == vodconstraint::Check)
        return check_->Equal(*c->check_);
    return true;
}

bool TVODConstraint::IsSameObject(const TVODConfigObject& other) const {
    const auto* c = dynamic_cast<const TVODConstraint*>(&other);
    if (!c || c->constraintType_ != constraintType_)
        return false;
    // A table has at most one primary key, so two primary keys count as the same object even under
    // different names. Other types are left to the base class rule.
    if (constraintType_ == vodconstraint::PrimaryKey)
        return true;
    return TVODCatalogObject::IsSameObject(other);
}

void TVODConstraint::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODCatalogObject::SaveToStream(stream, brief);
    // The type goes first because the loader needs it to create the right parts before it can read
    // them. The layout after it differs by type, and LoadParts must read the fields in exactly
    // this order.
    stream.WriteInteger(constraintType_);
    switch (constraintType_) {
        case vodconstraint::PrimaryKey:
        case vodconstraint::Unique:
            columns_->SaveToStream(stream, brief);
            stream.WriteInteger(enforcingIndexID_);
            sources_->SaveToStream(stream, brief);
            break;
        case vodconstraint::ForeignKey:
            columns_->SaveToStream(stream, brief);
            stream.WriteInteger(enforcingIndexID_);
            stream.WriteInteger(targetTableID_);
            targetColumns_->SaveToStream(stream, brief);
            stream.WriteInteger(targetConstraintID_);
            stream.WriteInteger(updateAction_);
            stream.WriteInteger(deleteAction_);
            break;
        case vodconstraint::Check:
            stream.WriteString(check_->Text());
            break;
        default:
            break;
    }
    stream.WriteInteger(errorCode_);
    stream.WriteString(errorMessage_);
}

void TVODConstraint::LoadParts(TVODMemoryStream& stream) {
    switch (constraintType_) {
        case vodconstraint::PrimaryKey:
        case vodconstraint::Unique:
            columns_->LoadFromStream(stream);
            enforcingIndexID_ = ReadCatalogInteger(stream, *this);
            sources_->LoadFromStream(stream);
            break;
        case vodconstraint::ForeignKey:
            columns_->LoadFromStream(stream);
            enforcingIndexID_ = ReadCatalogInteger(stream, *this);
            targetTableID_ = ReadCatalogInteger(stream, *this);
            // The target columns sit between the table ID and the constraint ID. Moving this read
            // would take list data for an ID and shift everything after it.
            targetColumns_->LoadFromStream(stream);
            targetConstraintID_ = ReadCatalogInteger(stream, *this);
            updateAction_ = ReadCatalogInteger(stream, *this);
            deleteAction_ = ReadCatalogInteger(stream, *this);
            break;
        case vodconstraint::Check:
            check_->SetText(ReadCatalogString(stream, *this));
            break;
        default:
            // CreateParts made no parts for an unknown type and the length of its data is unknown,
            // so reading cannot go on.
            RaiseMetadataError("The constraint type is invalid");
    }
}

void TVODConstraint::LoadFromStream(TVODMemoryStream& stream) {
    TVODCatalogObject::LoadFromStream(stream);
    FreeParts();
    ResetReferences();
    // No type reads all of these fields. A unique key loaded over a former foreign key would
    // otherwise keep the old target, whereas 0 makes the getters report none.
    enforcingIndexID_ = targetTableID_ = targetConstraintID_ = 0;
    updateAction_ = deleteAction_ = 0;
    constraintType_ = ReadCatalogInteger(stream, *this);
    // Must come between reading the type and LoadParts, which uses the parts without testing for
    // null.
    CreateParts(constraintType_);
    LoadParts(stream);
    errorCode_ = 0;
    errorMessage_.Clear();
    // Streams of a lower version end without the error fields, so the code stays 0 and the message
    // empty for them.
    if (GetVersion() >= kVODSchemaVersionVersion) {
        errorCode_ = ReadCatalogInteger(stream, *this);
        errorMessage_ = ReadCatalogString(stream, *this);
    }
}

void TVODConstraint::Validate() {
    TVODCatalogObject::Validate();
    if (constraintType_ < vodconstraint::PrimaryKey || constraintType_ > vodconstraint::Check)
        RaiseMetadataError("The constraint type is invalid");
    if (constraintType_ == vodconstraint::ForeignKey) {
        // Cascade, Set Null and Set Default have names and can be set or loaded, but are refused
        // here: a foreign key with delete action Cascade raises.
        auto supported = [](int32_t action) {
            return action == vodaction::NoAction || action == vodaction::Restrict;
        };
        if (!supported(updateAction_) || !supported(deleteAction_))
            RaiseMetadataError(
                "The constraint update or delete action is invalid or not "
                "supported");
    }
    // Only the constraint's own columns are checked, which includes the test for BLOB columns. The
    // target columns are not visited.
    if (columns_ && IsKey())
        columns_->Validate();
}

void TVODConstraint::Compile() {
    if (constraintType_ == vodconstraint::Check && check_)
        check_->Compile(*this);
}

void TVODConstraint::Uncompile() {
    if (check_)
        check_->Uncompile();
    // Once the lists are cleared, RegisterIfReferencing reports no check dependencies until they
    // are filled again.
    ClearReferenceLists();
}

// ---- texts --------------------------------------------------------------

std::string TVODConstraint::GetActionName(int32_t action) {
    // A code outside the names gives an empty text and so cannot index past the array.
    return action >= 0 && action <= vodaction::Restrict ? kActionNames[action] : "";
}

std::string TVODConstraint::GetConstraintTypeName() const {
    switch (constraintType_) {
        case vodconstraint::PrimaryKey:
            return "Primary Key";
        case vodconstraint::ForeignKey:
            return "Foreign Key";
        case vodconstraint::Unique:
            return "Unique";
        case vodconstraint::Check:
            return "Check";
        default:
            return {};
    }
}

std::string TVODConstraint::GetTypeDescription() const {
    std::string name = GetConstraintTypeName();
    // "Primary Key" becomes "primary key constraint". An unknown type stays empty and does not
    // turn into a bare " constraint".
    return name.empty() ? std::string() : TextToLowerANSI(name) + " constraint";
}

std::string TVODConstraint::BuildDefinition(bool includeDescription) const {
    // Leaving quoting aside, a foreign key reads: FOREIGN KEY (CustID) REFERENCES Customers (ID),
    // then on a new line ON UPDATE NO ACTION ON DELETE RESTRICT. The clauses for the error and the
    // description follow for any type.
    std::string text = TextToUpper(GetConstraintTypeName());
    if (IsKey())
        text += " (" + columns_->ColumnNames() + ")";
    if (constraintType_ == vodconstraint::ForeignKey) {
        TVODBaseTable* target = GetTargetTable();
        // An unset target does not raise here. The text is built with an empty table name.
        text += " REFERENCES " + ConfigSQLName(target ? target->Name() : std::string()) + " (" +
                targetColumns_->ColumnNames() + ")\r\n   ON UPDATE " +
                TextToUpper(GetActionName(updateAction_)) + " ON DELETE " +
                TextToUpper(GetActionName(deleteAction_));
    }
    if (constraintType_ == vodconstraint::Check)
        text += " " + check_->Text();
    // The code decides: a message stored with code 0 is left out of the text.
    if (errorCode_ != 0)
        text += "\r\nERROR CODE " + std::to_string(errorCode_) + " MESSAGE " +
                ConfigSQLLiteral(TrimTrailingBlanks(errorMessage_.Get()));
    if (includeDescription)
        text += ConfigDescriptionLine(Description());
    return text;
}

std::string TVODConstraint::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    bool foreign = constraintType_ == vodconstraint::ForeignKey;
    // With referencesOnly the result is a complete ADD clause for a foreign key and empty for
    // other types. Together with a first pass that has includeReferences false, this lets a caller
    // create all tables first and add the foreign keys once the tables they name exist.
    if (referencesOnly)
        return foreign ? "ADD CONSTRAINT " + ConfigSQLName(Name()) + " " + BuildDefinition(true)
                       : std::string();
    if (foreign && !includeReferences)
        return {};
    return "CONSTRAINT " + ConfigSQLName(Name()) + " " + BuildDefinition(true);
}

void TVODConstraint::PrepareSQL(int32_t kind, TVODConfigObject* other, char) {
    if (kind == vodsql::Alter) {
        // The cast is unchecked, so for Alter the caller must pass a constraint that is not null.
        preparedSQL_ = BuildAlterText(*static_cast<TVODConstraint*>(other));
        return;
    }
    // GetCreateSQL(true, false) starts with CONSTRAINT even for a foreign key, so ADD is put in
    // front here. Using referencesOnly would give ADD twice and nothing for the other types.
    preparedSQL_ =
        PrepareCatalogSQL(*this, kind, "ADD " + GetCreateSQL(true, false), GetDropSQL(true, false));
}

std::string TVODConstraint::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    bool foreign = constraintType_ == vodconstraint::ForeignKey;
    // The same split as in GetCreateSQL: referencesOnly selects just foreign keys, and otherwise
    // they appear only if includeReferences is set. A caller can thus drop foreign keys before the
    // keys they depend on.
    if ((referencesOnly && !foreign) || (!referencesOnly && foreign && !includeReferences))
        return {};
    return "DROP CONSTRAINT " + ConfigSQLName(Name());
}

// ---- TVODConstraints ----------------------------------------------------

bool TVODConstraints::IsDuplicate(const TVODConfigObject& item,
                                  const TVODConfigObject& other) const {
    // An item already in the list meets itself during the search and must not count as its own
    // duplicate.
    if (&item == &other)
        return false;
    if (TVODConfigObjects::IsDuplicate(item, other))
        return true;
    const auto* a = dynamic_cast<const TVODConstraint*>(&item);
    const auto* b = dynamic_cast<const TVODConstraint*>(&other);
    // Two primary keys collide even if their names differ, which the base class test need not
    // notice.
    return a && b && a->ConstraintType() == vodconstraint::PrimaryKey &&
           b->ConstraintType() == vodconstraint::PrimaryKey;
}

void TVODConstraints::Validate() {
    TVODCatalogObjects::Validate();
    const TVODConstraint* first = nullptr;
    for (int32_t i = 0; i < Count(); ++i) {
        const TVODConstraint* key = GetConstraint(i);
        if (key->ConstraintType() != vodconstraint::PrimaryKey)
            continue;
        // Reached at the second primary key, and the error names the first one. Further primary
        // keys are not looked at.
        if (first)
            RaiseAlreadyExists(*first);
        first = key;
    }
}

void TVODConstraints::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineSystemColumns(table, {{"TableName", kName, 40, true, true},
                                {"Name", kName, 40, true, true},
                                {"Description", kClob, 0, false, false},
                                {"Type", kName, 15, true, true},
                                {"EnforcingIndex", kName, 40, true, false},
                                {"TargetTable", kName, 40, true, true},
                                {"TargetTableConstraint", kName, 40, true, false},
                                {"UpdateAction", kName, 15, true, false},
                                {"DeleteAction", kName, 15, true, false},
                                {"CheckExpr", kClob, 0, false, false},
                                {"ErrorCode", kInteger, 0, false, false},
                                {"ErrorMessage", kClob, 0, false, false},
                                {"CreateSQL", kClob, 0, true, false},
                                {"DropSQL", kClob, 0, true, false}});
}
