/*
 * Keeps one schema's tables, views, procedures and functions in separate lists, with two derived
 * listings over them: one of base tables and views, one of routines. Four stored lists are copied,
 * compared, saved and loaded together in a fixed order, while temporary and referenced tables take
 * no part in that. When the view, procedure or function list changes, it finds the schema through
 * its parent and has the matching listing cleared and refilled. Rules that span several lists,
 * such as shared names and the common limit on tables and views, are checked here as well, because
 * no single list sees enough to decide them.
 */
#include "engine/catalog/vodconfig_schemas.h"

#include "engine/catalog/vodconfig_routines.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodtextconv.h"

TVODSchema::TVODSchema(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner)
    : TVODPrivilegedCatalogObject(config, catalog, owner) {
    CreateLists();
}

TVODSchema::TVODSchema(TVODConfigRoot* config, TVODConfigRoot* catalog)
    : TVODPrivilegedCatalogObject(config, catalog) {
    CreateLists();
}

TVODSchema::~TVODSchema() {
    // The derived and selection lists refer to items of the owning lists.
    difference_.reset();
    // The derived listings become null before the lists they are filled from go away, so a rebuild
    // asked for during the teardown returns at its null test.
    objects_.reset();
    routines_.reset();
    virtualTables_.reset();
    for (auto& list : referencedTables_)
        list.reset();
    functions_.reset();
    procedures_.reset();
    views_.reset();
    temporaryViews_.reset();
    temporaryTables_.reset();
    baseTables_.reset();
}

// Shared by both constructors; the other methods use the lists without a null test, except for the
// two derived listings. The order matters little while building, since a rebuild before its
// listing exists does nothing.
void TVODSchema::CreateLists() {
    TVODConfigRoot* config = Root();
    TVODConfigRoot* catalog = Catalog();
    baseTables_ = std::make_unique<TVODBaseTables>(config, catalog);
    temporaryTables_ = std::make_unique<TVODTemporaryTables>(config, catalog);
    temporaryViews_ = std::make_unique<TVODTemporaryViews>(config, catalog);
    for (auto& list : referencedTables_)
        list = std::make_unique<TVODReferencedTables>(config, catalog);
    views_ = std::make_unique<TVODViews>(config, catalog);
    virtualTables_ = std::make_unique<TVODVirtualTables>(config, catalog);
    procedures_ = std::make_unique<TVODProcedures>(config, catalog);
    functions_ = std::make_unique<TVODFunctions>(config, catalog);
    routines_ = std::make_unique<TVODRoutines>(config, catalog);
    objects_ = std::make_unique<TVODSchemaObjects>(config);
    difference_ = std::make_unique<TVODSchemaDifference>(config);
    // The parent link is how a list reaches its schema: Changed, CheckRoomForAdd and the routine
    // name check do nothing beyond the list itself when Parent() is no schema. A newly introduced
    // list has to be named here, and also in the memory and object counts if it should be included
    // there.
    for (TVODConfigObject* list : std::initializer_list<TVODConfigObject*>{
             baseTables_.get(), temporaryTables_.get(), temporaryViews_.get(),
             referencedTables_[0].get(), referencedTables_[1].get(), views_.get(),
             virtualTables_.get(), procedures_.get(), functions_.get(), routines_.get(),
             objects_.get(), difference_.get()})
        list->SetParent(this);
    // TVODCatalogBound::SetModified ignores temporary objects, so work on this list need not mark
    // the catalog as modified.
    temporaryTables_->SetTemporary(true);
}

std::array<TVODConfigObjects*, 4> TVODSchema::StoredLists() const {
    // This order is the stream order: LoadFromStream reads base tables, views, procedures,
    // functions, and Assign and IsEqual pair the lists of two schemas by index. Reordering or
    // adding an entry changes the stored form and needs the same change in LoadFromStream.
    return {baseTables_.get(), views_.get(), procedures_.get(), functions_.get()};
}

void TVODSchema::SetSystem(bool value) {
    TVODPrivilegedCatalogObject::SetSystem(value);
    for (TVODConfigObjects* list : StoredLists())
        list->SetSystem(value);
}

void TVODSchema::SetTransient(bool value) {
    TVODPrivilegedCatalogObject::SetTransient(value);
    for (TVODConfigObjects* list : StoredLists())
        list->SetTransient(value);
}

void TVODSchema::SetTemporary(bool value) {
    TVODPrivilegedCatalogObject::SetTemporary(value);
    // The loop leaves out temporaryTables_, whose flag CreateLists sets to true, so passing false
    // here does not clear it through this path.
    for (TVODConfigObjects* list : StoredLists())
        list->SetTemporary(value);
}

void TVODSchema::ResetReferences() {
    TVODPrivilegedCatalogObject::ResetReferences();
    // The next script selects its objects afresh.
    objects_->Clear();
}

int64_t TVODSchema::GetMemorySize() const {
    int64_t size = TVODPrivilegedCatalogObject::GetMemorySize();
    // The script selection and the difference list are left out of the size.
    for (const TVODConfigObjects* list : std::initializer_list<const TVODConfigObjects*>{
             baseTables_.get(), temporaryTables_.get(), temporaryViews_.get(),
             referencedTables_[0].get(), referencedTables_[1].get(), views_.get(),
             virtualTables_.get(), procedures_.get(), functions_.get(), routines_.get()})
        size += list->GetMemorySize();
    return size;
}

int32_t TVODSchema::GetObjectCount() const {
    int32_t count = TVODPrivilegedCatalogObject::GetObjectCount();
    // Unlike the memory size, the count also leaves out the two lists of referenced tables.
    for (const TVODConfigObjects* list : std::initializer_list<const TVODConfigObjects*>{
             baseTables_.get(), temporaryTables_.get(), temporaryViews_.get(), views_.get(),
             virtualTables_.get(), procedures_.get(), functions_.get(), routines_.get()})
        count += list->GetObjectCount();
    return count;
}

void TVODSchema::ResetAllReferences() {
    TVODPrivilegedCatalogObject::ResetAllReferences();
    baseTables_->ResetAllReferences();
    views_->ResetAllReferences();
    functions_->ResetAllReferences();
    procedures_->ResetAllReferences();
}

void TVODSchema::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODPrivilegedCatalogObject::Assign(source, copyCompiled);
    // A source that is no schema gives only what the base class copies; the lists here stay as
    // they are.
    auto* schema = dynamic_cast<const TVODSchema*>(&source);
    if (!schema)
        return;
    std::array<TVODConfigObjects*, 4> mine = StoredLists();
    std::array<TVODConfigObjects*, 4> theirs = schema->StoredLists();
    for (size_t i = 0; i < mine.size(); ++i)
        mine[i]->Assign(*theirs[i], copyCompiled);
}

bool TVODSchema::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODPrivilegedCatalogObject::IsEqual(other, compareIDs))
        return false;
    // Anything that is not a schema is unequal, even when the privileged part matches.
    auto* schema = dynamic_cast<const TVODSchema*>(&other);
    if (!schema)
        return false;
    std::array<TVODConfigObjects*, 4> mine = StoredLists();
    std::array<TVODConfigObjects*, 4> theirs = schema->StoredLists();
    for (size_t i = 0; i < mine.size(); ++i) {
        if (!mine[i]->IsEqual(*theirs[i], compareIDs))
            return false;
    }
    return true;
}

void TVODSchema::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODPrivilegedCatalogObject::SaveToStream(stream, brief);
    for (TVODConfigObjects* list : StoredLists())
        list->SaveToStream(stream, brief);
}

void TVODSchema::LoadFromStream(TVODMemoryStream& stream) {
    TVODPrivilegedCatalogObject::LoadFromStream(stream);
    baseTables_->LoadFromStream(stream);
    views_->LoadFromStream(stream);
    for (TVODConfigObjects* list : {static_cast<TVODConfigObjects*>(procedures_.get()),
                                    static_cast<TVODConfigObjects*>(functions_.get())}) {
        // Refuses a negative or too large count with an error naming this schema, before the list
        // acts on it. The position stays, so the list still reads the count itself.
        PeekCatalogCount(stream, *this, list->GetMaxCount());
        list->LoadFromStream(stream);
    }
}

void TVODSchema::Validate() {
    TVODPrivilegedCatalogObject::Validate();
    for (TVODConfigObjects* list : StoredLists())
        list->Validate();
}

void TVODSchema::Uncompile() {
    TVODPrivilegedCatalogObject::Uncompile();
    for (TVODConfigObjects* list : StoredLists())
        list->Uncompile();
}

void TVODSchema::RunPendingTables() const {
    // The routine is taken out and the member emptied before the call, so a look at the tables
    // while it runs finds nothing pending and does not start it again. The explicit null is needed
    // because a moved-from std::function has an unspecified state. Call this only with a routine
    // pending: calling an empty one throws std::bad_function_call.
    std::function<void()> make = std::move(pendingTables_);
    pendingTables_ = nullptr;
    try {
        make();
    } catch (...) {
        // A run cut short runs again at the next look; the routine skips
        // the tables it made before it failed.
        if (!pendingTables_)
            pendingTables_ = std::move(make);
        throw;
    }
}

void TVODSchema::RebuildVirtualTables() {
    if (!virtualTables_)
        return;
    // Refilled from scratch, base tables first and then views, so positions in the listing can
    // shift after a change. The listing does not own its items.
    virtualTables_->Clear();
    for (const TVODConfigObjects* list : {static_cast<const TVODConfigObjects*>(baseTables_.get()),
                                          static_cast<const TVODConfigObjects*>(views_.get())}) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            // With a maximum of 4096, the test passes at 4094 entries (4095 < 4096) and raises at
            // 4095, so the listing holds at most 4095. Raising here leaves it partly filled, which
            // is why CheckRoomForTableOrView applies the same limit before an add.
            if (virtualTables_->Count() + 1 >= virtualTables_->GetMaxCount())
                virtualTables_->RaiseMaximumReached();
            virtualTables_->Add(list->GetItem(i));
        }
    }
}

void TVODSchema::CheckRoomForTableOrView() const {
    // Counts the source lists and not the listing: 3000 base tables and 1095 views make 4095, and
    // one more of either is refused. Temporary tables and views do not count. Keep the limit in
    // step with RebuildVirtualTables.
    if (virtualTables_ &&
        baseTables_->Count() + views_->Count() + 1 >= virtualTables_->GetMaxCount())
        virtualTables_->RaiseMaximumReached();
}

void TVODSchema::RebuildRoutines() {
    if (!routines_)
        return;
    // Functions come before procedures, the reverse of their order in the stream.
    routines_->Clear();
    for (const TVODConfigObjects* list :
         {static_cast<const TVODConfigObjects*>(functions_.get()),
          static_cast<const TVODConfigObjects*>(procedures_.get())}) {
        for (int32_t i = 0; i < list->Count(); ++i)
            routines_->Add(list->GetItem(i));
    }
}

void TVODSchema::CheckTableName(const TVODConfigObjects& list, const TVODConfigObject& item) const {
    // A work copy in the temporary list may carry a name already in use, so it skips every name
    // check.
    if (&list == temporaryTables_.get()) {
        auto* table = dynamic_cast<const TVODVirtualTable*>(&item);
        if (table && table->IsWorkCopy())
            return;
    }
    // Base tables, temporary tables, views and temporary views share one set of names, so a new
    // view cannot take the name of a temporary table. The qualified calls run the base check
    // directly and bypass any override of a list, which might widen the search again. The item's
    // own list is checked first and then skipped in the loop.
    list.TVODConfigObjects::CheckDuplicate(item);
    for (const TVODConfigObjects* other : std::initializer_list<const TVODConfigObjects*>{
             baseTables_.get(), temporaryTables_.get(), views_.get(), temporaryViews_.get()}) {
        if (other != &list)
            other->TVODConfigObjects::CheckDuplicate(item);
    }
}

std::unique_ptr<TVODConfigObject> TVODSchemas::CreateItem() {
    // Made without an owner, which the stream supplies on loading; CreateOwnedItem is for an owner
    // known beforehand.
    return std::make_unique<TVODSchema>(Root(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODSchemas::CreateOwnedItem(TVODUser* owner) {
    return std::make_unique<TVODSchema>(Root(), Catalog(), owner);
}

void TVODSchemas::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Col = TVODSystemColumn;
    DefineSystemColumns(table, {{"Name", Col::Kind::Name, 40, true, true},
                                {"Description", Col::Kind::Clob, 0, false, false}});
}

TVODSchema* OwningSchema(const TVODConfigObject& object) {
    // Starts at the parent, so a schema passed in is not its own answer. The walk climbs through
    // lists and tables alike, for example from a column through its table, and gives null when the
    // chain ends without a schema.
    for (TVODConfigObject* parent = object.Parent(); parent; parent = parent->Parent()) {
        if (TVODSchema* schema = parent->AsSchema())
            return schema;
    }
    return nullptr;
}

void TVODViews::CheckRoomForAdd() const {
    // The list's own limit comes first, then the one shared with base tables, both before the view
    // is added.
    TVODPrivilegedCatalogObjects::CheckRoomForAdd();
    if (auto* schema = dynamic_cast<TVODSchema*>(Parent()))
        schema->CheckRoomForTableOrView();
}

void TVODViews::Changed() {
    if (auto* schema = dynamic_cast<TVODSchema*>(Parent()))
        schema->RebuildVirtualTables();
}

namespace {

// The routine of the other list of the same schema that has item's name.
void CheckOtherRoutineList(const TVODConfigObjects& self, const TVODConfigObject& item) {
    auto* schema = dynamic_cast<TVODSchema*>(self.Parent());
    if (!schema)
        return;
    // Any list other than the procedures is taken to be the functions, so call this only from
    // those two.
    const TVODConfigObjects& other =
        &self == &schema->Procedures()
            ? static_cast<const TVODConfigObjects&>(schema->Functions())
            : static_cast<const TVODConfigObjects&>(schema->Procedures());
    for (int32_t i = 0; i < other.Count(); ++i) {
        TVODConfigObject* routine = other.GetItem(i);
        // Procedures and functions share names without regard to case: adding function "gettotal"
        // fails when procedure "GetTotal" exists, and the message names the existing routine. The
        // item itself is passed over, so it never clashes with itself.
        if (routine != &item && TextEqualCI(routine->GetName(), item.GetName()))
            throw EVODException(voderr::AlreadyExists,
                                ComposeMessage("The %s %s already exists",
                                               {routine->GetTypeName(), routine->GetName()}));
    }
}

}  // namespace

std::unique_ptr<TVODConfigObject> TVODProcedures::CreateItem() {
    return std::make_unique<TVODProcedure>(Root(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODProcedures::CreateOwnedItem(TVODUser* owner) {
    return std::make_unique<TVODProcedure>(Root(), Catalog(), owner);
}

void TVODProcedures::CheckDuplicate(const TVODConfigObject& item) const {
    // Clashes within the list are found first, then those with the functions; TVODFunctions does
    // the same in the other direction, so both overrides must stay in step.
    TVODPrivilegedCatalogObjects::CheckDuplicate(item);
    CheckOtherRoutineList(*this, item);
}

std::unique_ptr<TVODConfigObject> TVODFunctions::CreateItem() {
    return std::make_unique<TVODFunction>(Root(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODFunctions::CreateOwnedItem(TVODUser* owner) {
    return std::make_unique<TVODFunction>(Root(), Catalog(), owner);
}

void TVODFunctions::CheckDuplicate(const TVODConfigObject& item) const {
    TVODPrivilegedCatalogObjects::CheckDuplicate(item);
    CheckOtherRoutineList(*this, item);
}

void TVODProcedures::Changed() {
    if (auto* schema = dynamic_cast<TVODSchema*>(Parent()))
        schema->RebuildRoutines();
}

void TVODFunctions::Changed() {
    if (auto* schema = dynamic_cast<TVODSchema*>(Parent()))
        schema->RebuildRoutines();
}
