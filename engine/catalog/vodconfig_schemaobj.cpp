/*
 * Carries what schema objects have in common: reading streams with checks, finding dependents,
 * holding stored SQL with the references it makes, and the base of tables and views. A virtual
 * table owns its columns and indexes from the start and its triggers once they are needed, and
 * hands most requests down to them. Stored SQL keeps its text and a compiled form that lasts until
 * the text changes. Order matters in several places: columns come before the indexes that refer to
 * them, and loading follows the sequence used for saving.
 */
#include "engine/catalog/vodconfig_schemaobj.h"

#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodlockmgr.h"

namespace {

constexpr char kStreamEndsMsg[] = "The stream ends before the definition does";
constexpr char kNoCompilerMsg[] = "The SQL language is not available to compile the expression";

constexpr int64_t kLockRangeLength = 4096;
// The ranges lie end to end, with room for 4096 slots. Shared ranges run from 12289 to 12289 +
// 4096 x 4096 = 16789505, where the single transaction bytes begin; 4096 of these lead to
// 16793601, the access base. The access ranges then end at 33570817, which is kVODRoutineLockBase.
// Changing one base or length makes neighbours overlap.
constexpr int64_t kSharedLockBase = 12289;
constexpr int64_t kAccessLockBase = 16793601;
constexpr int64_t kTransactionLockBase = 16789505;

}  // namespace

// ---- checked reads ------------------------------------------------------

void RaiseCatalogStreamEnds(const TVODConfigObject& owner) {
    owner.RaiseMetadataError(kStreamEndsMsg);
}

std::string ReadCatalogString(TVODMemoryStream& stream, const TVODConfigObject& owner) {
    const int32_t length = ReadCatalogInteger(stream, owner);
    // Tested before the string is built, so a damaged length neither reads past the stream's
    // memory nor asks for a huge allocation. Length 0 passes and gives an empty text.
    if (length < 0 || length > stream.GetRemaining())
        owner.RaiseMetadataError(kStreamEndsMsg);
    // The text is taken where it stands: its length is read and checked.
    const int64_t at = stream.GetPosition();
    std::string text(reinterpret_cast<const char*>(stream.Memory()) + at,
                     static_cast<size_t>(length));
    // Copying from memory does not move the stream, so the position is set by hand. A text of 5
    // characters at position 104 leaves it at 109.
    stream.SetPosition(at + length);
    return text;
}

int32_t PeekCatalogCount(TVODMemoryStream& stream, const TVODConfigObject& owner,
                         int32_t maxCount) {
    int32_t count = ReadCatalogInteger(stream, owner);
    // Steps back over the four bytes, so that whoever loads the items finds the count still in
    // front of it.
    stream.SetPosition(stream.GetPosition() - 4);
    // Lets a caller refuse an absurd count before items are created for it.
    if (count < 0 || count > maxCount)
        owner.RaiseMetadataError("The stream counts " + std::to_string(count) + " " +
                                 "items where at most " + std::to_string(maxCount) +
                                 " are allowed");
    return count;
}

// ---- dependencies -------------------------------------------------------

TVODVirtualTable* OwningTable(const TVODConfigObject& object) {
    // The search starts at the parent, so a table is not reported as its own owner.
    for (TVODConfigObject* up = object.Parent(); up; up = up->Parent()) {
        if (TVODVirtualTable* table = up->AsVirtualTable())
            return table;
    }
    return nullptr;
}

void RegisterTableDependents(TVODConfigObject& object) {
    // The object may be a table or something inside one; OwningTable looks just above the object,
    // so the table case is tested first.
    auto* table = dynamic_cast<TVODVirtualTable*>(&object);
    if (!table)
        table = OwningTable(object);
    // An object outside a table has no dependents to look for here.
    if (!table)
        return;
    // In a schema every table and view may depend on object, and so may
    // the work copies among its temporary tables.
    if (TVODSchema* schema = OwningSchema(*table)) {
        schema->VirtualTables().RegisterIfReferencing(object);
        schema->TemporaryTables().RegisterIfReferencing(object);
    } else if (auto* list = dynamic_cast<TVODConfigObjects*>(table->Parent())) {
        // Outside a schema, the list that holds the table is asked, so that its neighbours are
        // reached as well.
        list->RegisterIfReferencing(object);
    } else {
        // A table that stands alone can have dependents just within itself.
        table->RegisterIfReferencing(object);
    }
}

// ---- script text --------------------------------------------------------

std::string PrepareCatalogSQL(const TVODConfigObject& object, int32_t kind,
                              const std::string& createText, const std::string& dropText) {
    if (kind == vodsql::Create)
        return createText;
    if (kind == vodsql::Drop)
        return dropText;
    // Reached for ALTER and for unknown kinds. The call raises and does not come back, which is
    // why no return follows.
    object.RaiseMetadataError("The ALTER text of a " + object.GetTypeName() +
                              " cannot be prepared yet");
}

// ---- what stored SQL uses -----------------------------------------------

TVODReferenceLists::TVODReferenceLists(TVODConfigObject& owner)
    : columns_(std::make_unique<TVODSelectedConfigObjects>(owner.Root())),
      functions_(std::make_unique<TVODSelectedConfigObjects>(owner.Root())) {
    // The owner becomes the parent, so that the lists belong to the object tree of the object
    // whose SQL they describe.
    columns_->SetParent(&owner);
    functions_->SetParent(&owner);
}

TVODReferenceLists::~TVODReferenceLists() = default;

void TVODReferenceLists::AddColumn(TVODConfigObject& column) {
    columns_->Add(&column);
}

void TVODReferenceLists::AddFunction(TVODConfigObject& function) {
    functions_->Add(&function);
}

// Belongs after the last Add, as AddColumn and AddFunction accept the same object again. An
// expression that names column 5 twice has two entries until the sort brings them together and one
// is removed.
void TVODReferenceLists::Prepare() {
    for (TVODSelectedConfigObjects* list : {columns_.get(), functions_.get()}) {
        list->SortByID();
        list->RemoveDuplicateIDs();
    }
}

void TVODReferenceLists::Clear() {
    columns_->Clear();
    functions_->Clear();
}

bool TVODReferenceLists::IsEmpty() const {
    return columns_->Count() == 0 && functions_->Count() == 0;
}

void TVODReferenceLists::RegisterIfReferencing(TVODConfigObject& object) {
    columns_->RegisterIfReferencing(object);
    functions_->RegisterIfReferencing(object);
}

void TVODReferenceLists::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    columns_->UpdateReferenceID(object, newID);
    functions_->UpdateReferenceID(object, newID);
}

int64_t TVODReferenceLists::GetMemorySize() const {
    return columns_->GetMemorySize() + functions_->GetMemorySize();
}

// ---- stored SQL ---------------------------------------------------------

void TVODStoredSQL::SetText(const std::string& text) {
    // Setting the same text again keeps the compiled form; TVODRoutine::LoadFromStream relies on
    // this to keep its list of calls.
    if (text == text_)
        return;
    text_ = text;
    // The compiled form describes the old text and must not outlive it. Lists of references are
    // kept by the owner, who has to clear them.
    compiled_.reset();
}

// Needs a configuration that has an SQL compiler attached and raises through the owner otherwise.
// It compiles without asking whether a form exists; callers test IsCompiled first to avoid the
// work.
void TVODStoredSQL::Compile(TVODConfigObject& owner) {
    TVODConfig* config = ConfigOf(owner);
    if (!config || !config->StoredSQLCompiler)
        owner.RaiseMetadataError(kNoCompilerMsg);
    // Assigned once the compiler has returned, so a compile that raises leaves the previous state
    // in place.
    compiled_ = config->StoredSQLCompiler->Compile(owner, kind_, text_);
}

// Line breaks are removed, not replaced by blanks: "A", a break and "B" equals "AB" but not "A B".
// Case and blanks count.
bool TVODStoredSQL::Equal(const TVODStoredSQL& other) const {
    auto strip = [](const std::string& text) {
        std::string result;
        result.reserve(text.size());
        for (char ch : text) {
            if (ch != '\r' && ch != '\n')
                result += ch;
        }
        return result;
    };
    return strip(text_) == strip(other.text_);
}

// The compiled form is not taken along, since it was made for another owner; the copy compiles its
// own when needed.
void TVODStoredSQL::Assign(const TVODStoredSQL& source) {
    SetText(source.text_);
}

int64_t TVODStoredSQL::GetMemorySize() const {
    return static_cast<int64_t>(sizeof(TVODStoredSQL)) + TextMemorySize(text_) +
           (compiled_ ? compiled_->GetMemorySize() : 0);
}

std::string TVODStoredSQL::TrimmedText() const {
    return TrimTrailingBlanks(text_);
}

// ---- TVODPrivilegedSchemaObject -----------------------------------------

void TVODPrivilegedSchemaObject::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODPrivilegedCatalogObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODPrivilegedSchemaObject*>(&source))
        objectVersion_ = other->objectVersion_;
}

bool TVODPrivilegedSchemaObject::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* object = dynamic_cast<const TVODPrivilegedSchemaObject*>(&other);
    return object && TVODPrivilegedCatalogObject::IsEqual(other, compareIDs) &&
           objectVersion_ == object->objectVersion_;
}

void TVODPrivilegedSchemaObject::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODPrivilegedCatalogObject::SaveToStream(stream, brief);
    // The same test guards the read in LoadFromStream. If the two differed, every field after this
    // one would be read from the wrong place.
    if (GetVersion() >= kVODSchemaVersionVersion)
        stream.WriteCurrency(objectVersion_);
}

void TVODPrivilegedSchemaObject::LoadFromStream(TVODMemoryStream& stream) {
    TVODPrivilegedCatalogObject::LoadFromStream(stream);
    // For an older catalog the object keeps the version it had before loading.
    if (GetVersion() >= kVODSchemaVersionVersion)
        objectVersion_ = ReadCatalogInt64(stream, *this);
}

void TVODPrivilegedSchemaObject::SetObjectVersion(int64_t version) {
    if (version == objectVersion_)
        return;
    objectVersion_ = version;
    SetModified(true);
}

// ---- TVODVirtualTable ---------------------------------------------------

TVODVirtualTable::TVODVirtualTable(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner)
    : TVODPrivilegedSchemaObject(config, catalog, owner) {
    CreateLists();
}

TVODVirtualTable::TVODVirtualTable(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODPrivilegedSchemaObject(config, catalog) {
    CreateLists();
}

TVODVirtualTable::~TVODVirtualTable() {
    // Indexes refer to columns: they go first.
    triggers_.reset();
    indexes_.reset();
    columns_.reset();
}

// Triggers are left out on purpose: many methods below test triggers_ for null, and MakeTriggers
// supplies the list later.
void TVODVirtualTable::CreateLists() {
    columns_ = std::make_unique<TVODColumns>(Root(), Catalog());
    indexes_ = std::make_unique<TVODIndexes>(Root(), Catalog());
    columns_->SetParent(this);
    indexes_->SetParent(this);
}

// Asks the pointer and not Triggers(), so the question does not create a list.
bool TVODVirtualTable::HasTriggers() const {
    return triggers_ && triggers_->Count() > 0;
}

TVODTriggers& TVODVirtualTable::MakeTriggers() {
    triggers_ = std::make_unique<TVODTriggers>(Root(), Catalog());
    triggers_->SetParent(this);
    // The flags may have been set on the table long before this list exists, so they are handed
    // over now. A list that was there before is replaced, along with its triggers.
    PassFlagsTo(*triggers_);
    return *triggers_;
}

void TVODVirtualTable::ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) {
    TVODPrivilegedSchemaObject::ForEachOwnedChild(fn);
    fn(*columns_);
    fn(*indexes_);
    // The list is left out while it does not exist, so walking the children does not make one.
    if (triggers_)
        fn(*triggers_);
}

void TVODVirtualTable::RegisterIfReferencing(TVODConfigObject& object) {
    TVODPrivilegedSchemaObject::RegisterIfReferencing(object);
    columns_->RegisterIfReferencing(object);
    indexes_->RegisterIfReferencing(object);
    if (triggers_)
        triggers_->RegisterIfReferencing(object);
}

void TVODVirtualTable::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    TVODPrivilegedSchemaObject::UpdateReferenceID(object, newID);
    columns_->UpdateReferenceID(object, newID);
    indexes_->UpdateReferenceID(object, newID);
    if (triggers_)
        triggers_->UpdateReferenceID(object, newID);
}

// Must run before the name changes, so that those who refer to the table can still find it under
// the old one. Outside a schema nobody is told.
void TVODVirtualTable::NotifyRename(const std::string& newName) {
    if (TVODSchema* schema = OwningSchema(*this))
        schema->VirtualTables().UpdateReferenceName(*this, newName);
}

void TVODVirtualTable::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    TVODPrivilegedSchemaObject::UpdateReferenceName(object, newName);
    columns_->UpdateReferenceName(object, newName);
    indexes_->UpdateReferenceName(object, newName);
    if (triggers_)
        triggers_->UpdateReferenceName(object, newName);
}

void TVODVirtualTable::RemoveReference(TVODConfigObject& object) {
    TVODPrivilegedSchemaObject::RemoveReference(object);
    indexes_->RemoveReference(object);
}

int64_t TVODVirtualTable::GetMemorySize() const {
    return TVODPrivilegedSchemaObject::GetMemorySize() + columns_->GetMemorySize() +
           indexes_->GetMemorySize() + (triggers_ ? triggers_->GetMemorySize() : 0);
}

int32_t TVODVirtualTable::GetObjectCount() const {
    return TVODPrivilegedSchemaObject::GetObjectCount() + columns_->GetObjectCount() +
           indexes_->GetObjectCount() +
           // A list not made yet is an empty one, which counts itself.
           (triggers_ ? triggers_->GetObjectCount() : 1);
}

void TVODVirtualTable::ResetAllReferences() {
    TVODPrivilegedSchemaObject::ResetAllReferences();
    columns_->ResetAllReferences();
    indexes_->ResetAllReferences();
    if (triggers_)
        triggers_->ResetAllReferences();
}

void TVODVirtualTable::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODPrivilegedSchemaObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODVirtualTable*>(&source)) {
        // Indexes name columns by ID: the columns come first.
        columns_->Assign(*other->columns_, copyCompiled);
        indexes_->Assign(*other->indexes_, copyCompiled);
        // With no list on either side the step is skipped, so copying does not create empty ones.
        // With a list on one side it still runs, so triggers here do not survive a source without
        // them.
        if (triggers_ || other->triggers_)
            Triggers().Assign(other->Triggers(), copyCompiled);
    }
}

bool TVODVirtualTable::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const auto* table = dynamic_cast<const TVODVirtualTable*>(&other);
    // Two tables without a trigger list are equal in that respect without making one for the
    // comparison.
    return table && TVODPrivilegedSchemaObject::IsEqual(other, compareIDs) &&
           columns_->IsEqual(*table->columns_, compareIDs) &&
           indexes_->IsEqual(*table->indexes_, compareIDs) &&
           ((!triggers_ && !table->triggers_) || Triggers().IsEqual(table->Triggers(), compareIDs));
}

void TVODVirtualTable::SaveIndexesBrief(TVODMemoryStream& stream) const {
    if (!isWorkCopy_) {
        indexes_->SaveToStream(stream, true);
        return;
    }
    // A work copy writes chosen indexes one by one, without the collection's own form around them.
    // An index of another type that no constraint owns is skipped.
    for (int32_t i = 0; i < indexes_->Count(); ++i) {
        TVODIndex* index = indexes_->GetIndex(i);
        if (index->IndexType() == kIndexTypeIndex || index->IndexType() == kIndexTypeText ||
            index->GetOwnerConstraint())
            index->SaveToStream(stream, true);
    }
}

void TVODVirtualTable::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODPrivilegedSchemaObject::SaveToStream(stream, brief);
    columns_->SaveToStream(stream, brief);
    // The brief form ends with the indexes. It has no triggers and no lock slot, so LoadFromStream
    // cannot read it back.
    if (brief) {
        SaveIndexesBrief(stream);
        return;
    }
    indexes_->SaveToStream(stream, false);
    // A missing list is written as a count of zero, which is what LoadTriggers looks for.
    if (triggers_)
        triggers_->SaveToStream(stream, false);
    else
        stream.WriteInteger(0);
    stream.WriteInteger(lockSlot_);
}

void TVODVirtualTable::LoadTriggers(TVODMemoryStream& stream) {
    // No list and none stored: the count is read as the list would read it.
    if (!triggers_ && stream.GetRemaining() >= 4 && PeekStreamID(stream) == 0) {
        // The peek left the zero in the stream, so it is consumed here to put the lock slot next.
        // With fewer than four bytes left the peek is not tried, and loading the list deals with
        // the short stream.
        stream.ReadInteger();
        return;
    }
    Triggers().LoadFromStream(stream);
}

void TVODVirtualTable::LoadFromStream(TVODMemoryStream& stream) {
    TVODPrivilegedSchemaObject::LoadFromStream(stream);
    // Columns first, since the indexes read after them name columns by ID.
    columns_->LoadFromStream(stream);
    indexes_->LoadFromStream(stream);
    // The test is strict: a catalog at exactly that version holds no triggers, and the lock slot
    // follows the indexes directly.
    if (GetVersion() > kVODTableTriggersVersion)
        LoadTriggers(stream);
    lockSlot_ = ReadCatalogInteger(stream, *this);
}

void TVODVirtualTable::Validate() {
    TVODPrivilegedSchemaObject::Validate();
    columns_->Validate();
    indexes_->Validate();
    if (triggers_)
        triggers_->Validate();
}

// Columns and triggers are the parts that are compiled; indexes are passed over here and in
// Uncompile.
void TVODVirtualTable::Compile() {
    columns_->Compile();
    if (triggers_)
        triggers_->Compile();
}

void TVODVirtualTable::Uncompile() {
    columns_->Uncompile();
    if (triggers_)
        triggers_->Uncompile();
}

bool TVODVirtualTable::IsReferencedBy(TVODConfigObject& object) {
    return TVODPrivilegedSchemaObject::IsReferencedBy(object) || columns_->IsReferencedBy(object) ||
           (triggers_ && triggers_->IsReferencedBy(object));
}

// Slots count from 1. Slot 3 gives 2 x 4096 + 12289 = 20481 for shared and exclusive locks,
// 16801793 for read and write, and 2 + 16789505 = 16789507 for a transaction. Kinds that exclude
// each other share an offset so that they collide.
int64_t TVODVirtualTable::GetLockOffset(int32_t kind) const {
    int64_t slot = static_cast<int64_t>(lockSlot_) - 1;
    switch (kind) {
        case vodlock::Shared:
        case vodlock::Exclusive:
            return slot * kLockRangeLength + kSharedLockBase;
        case vodlock::Read:
        case vodlock::Write:
            return slot * kLockRangeLength + kAccessLockBase;
        // One byte per table is enough here, so the slot is not multiplied; GetLockLength returns
        // 1 to match.
        case vodlock::Transaction:
            return slot + kTransactionLockBase;
        default:
            return 0;
    }
}

int64_t TVODVirtualTable::GetLockLength(int32_t kind) const {
    switch (kind) {
        case vodlock::Shared:
        case vodlock::Exclusive:
        case vodlock::Read:
        case vodlock::Write:
            return kLockRangeLength;
        case vodlock::Transaction:
            return 1;
        default:
            return 0;
    }
}

void TVODVirtualTable::AddRowIDColumn() {
    // made owns the column until the list has it, so a failure in between frees it.
    std::unique_ptr<TVODConfigObject> made = columns_->NewItem();
    auto* column = static_cast<TVODColumn*>(made.get());
    column->SetName(kVODRowIDColumnName);
    column->SetInternal(true);
    column->SetDataType(kDataTypeInteger);
    // As the first column of an empty list (a table being defined, every
    // query's result among them) it has no name to clash with, and its fixed
    // name and type always pass the column's checks: it is added without
    // the search and the checks.
    if (columns_->Count() == 0)
        columns_->AddUnique(column);
    else
        columns_->Add(column);
    // The list owns the column from here on; without the release it would be destroyed twice.
    made.release();
}

void TVODVirtualTable::SetLockSlot(int32_t slot) {
    if (slot == lockSlot_)
        return;
    lockSlot_ = slot;
    SetModified(true);
}
