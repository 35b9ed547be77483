/*
 * Builds the root object of a database's catalog, writes and reads its stream, and follows result
 * and view columns back to the columns they come from. The constructor makes the two built-in
 * schemas, and a load replaces the schema list's content and then looks up the default schema
 * again, because most methods here work through that one cached pointer. IDs come from a single
 * counter that is saved with the catalog, and handing one out marks the catalog modified until the
 * next save or load. Column resolution goes from a path to a catalog, a schema, a table and a
 * column, with an optional cache shared by the columns of one statement.
 */
#include "engine/catalog/vodconfig_catalog.h"

#include <algorithm>
#include <utility>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodsqltext.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodlockmgr.h"

TVODCatalog::TVODCatalog(TVODConfig* config) : TVODLockableConfigObject(config), config_(config) {
    StoreID(1);
    schemas_ = std::make_unique<TVODSchemas>(config, this);
    schemas_->SetParent(this);
    // The built-in schemas take IDs 1 and 2, so LastID starts at 2.
    lastID_ = 0;
    // The order of the two calls matters: each added schema takes the next ID, so Information gets
    // 1 and Default gets 2.
    informationSchema_ = AddBuiltInSchema("Information", "Information Schema");
    informationSchema_->SetSystem(true);
    defaultSchema_ = AddBuiltInSchema("Default", "Default Schema");
    lastID_ = 2;
    // Handing out the two IDs marks the catalog modified; a new one has to start out unmodified.
    modified_ = false;
}

TVODCatalog::~TVODCatalog() {
    // reset() nulls the pointer before it deletes the list. Clearing first lets code that runs
    // while the items go still reach the list through schemas_.
    if (schemas_)
        schemas_->Clear();
    schemas_.reset();
}

// The list owns the schema once Add returns. Until then the unique_ptr holds it, so an exception
// from the naming calls frees it, and release() has to come after Add. The ID comes from lastID_,
// which callers set beforehand.
TVODSchema* TVODCatalog::AddBuiltInSchema(const char* name, const char* description) {
    std::unique_ptr<TVODConfigObject> made = schemas_->NewItem();
    auto* schema = static_cast<TVODSchema*>(made.get());
    schema->SetName(name);
    schema->SetDescription(description);
    schemas_->Add(schema);
    made.release();
    return schema;
}

void TVODCatalog::FindDefaultSchema() {
    defaultSchema_ = nullptr;
    for (int32_t i = 0; i < schemas_->Count() && !defaultSchema_; ++i) {
        TVODSchema* schema = schemas_->GetSchema(i);
        // The system test keeps a system schema that carries the name "Default" from being taken
        // for the user schema. Case is ignored, and the first match ends the loop.
        if (!schema->IsSystem() && TextEqualCI(schema->Name(), "Default"))
            defaultSchema_ = schema;
    }
    if (defaultSchema_)
        return;
    // It takes the built-in ID 2, as in a new catalog; the stream's last ID
    // and the modified flag stay as they were.
    const int32_t lastID = lastID_;
    const bool modified = modified_;
    lastID_ = 1;
    defaultSchema_ = AddBuiltInSchema("Default", "Default Schema");
    lastID_ = lastID;
    modified_ = modified;
}

void TVODCatalog::ObjectRemoved(TVODConfigObject& object) {
    if (config_)
        config_->ObjectRemoved(object);
}

// The pointers lead to the default schema's own lists, not to copies, so they must not be kept
// across a load, which may replace that schema.
std::vector<TVODConfigObjects*> TVODCatalog::GetAuthorizationLists() {
    TVODSchema& schema = DefaultSchema();
    return {&schema.BaseTables(), &schema.Views(), &schema.Procedures(), &schema.Functions()};
}

std::vector<TVODPrivilegedConfigObject*> TVODCatalog::GetEnlistedTables() {
    return EnlistedTables;
}

// Takes only base tables whose parent chain ends in this catalog. A table that is already enlisted
// answers true without a second entry. The list does not own the tables.
bool TVODCatalog::EnlistTable(TVODPrivilegedConfigObject& table) {
    if (!dynamic_cast<TVODBaseTable*>(&table) || CatalogOf(table) != this)
        return false;
    if (std::find(EnlistedTables.begin(), EnlistedTables.end(), &table) == EnlistedTables.end())
        EnlistedTables.push_back(&table);
    return true;
}

void TVODCatalog::SetTransient(bool value) {
    TVODLockableConfigObject::SetTransient(value);
    if (defaultSchema_)
        defaultSchema_->SetTransient(value);
}

void TVODCatalog::SetTemporary(bool value) {
    TVODLockableConfigObject::SetTemporary(value);
    if (defaultSchema_)
        defaultSchema_->SetTemporary(value);
}

int64_t TVODCatalog::GetMemorySize() const {
    return TVODLockableConfigObject::GetMemorySize() + schemas_->GetMemorySize();
}

int32_t TVODCatalog::GetObjectCount() const {
    return TVODLockableConfigObject::GetObjectCount() + schemas_->GetObjectCount();
}

void TVODCatalog::ResetAllReferences() {
    TVODLockableConfigObject::ResetAllReferences();
    defaultSchema_->ResetAllReferences();
}

// A source that is not a catalog gives only the base part. The source's modified and loaded flags
// and its enlisted tables are not copied here.
void TVODCatalog::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODLockableConfigObject::Assign(source, copyCompiled);
    auto* catalog = dynamic_cast<const TVODCatalog*>(&source);
    if (!catalog)
        return;
    version_ = catalog->version_;
    lastID_ = catalog->lastID_;
    schemas_->Assign(*catalog->schemas_, copyCompiled);
}

// LastID is left out: two catalogs with equal content are equal even if one has handed out, and
// since dropped, more objects.
bool TVODCatalog::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODLockableConfigObject::IsEqual(other, compareIDs))
        return false;
    auto* catalog = dynamic_cast<const TVODCatalog*>(&other);
    if (!catalog)
        return true;
    return version_ == catalog->version_ && schemas_->IsEqual(*catalog->schemas_, compareIDs);
}

void TVODCatalog::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    stream.WriteCurrency(version_);
    stream.WriteInteger(lastID_);
    schemas_->SaveToStream(stream, brief);
    // Saving counts as const, yet it must clear the flag. This comes after the last write, so a
    // write that throws leaves the catalog marked modified.
    const_cast<TVODCatalog*>(this)->modified_ = false;
}

// Reads the fields in the order SaveToStream writes them. The version is checked before anything
// that depends on it is read; 2.05 arrives as 20500.
void TVODCatalog::LoadFromStream(TVODMemoryStream& stream) {
    version_ = ReadCatalogInt64(stream, *this);
    CheckVersion(version_);
    lastID_ = ReadCatalogInteger(stream, *this);
    PeekCatalogCount(stream, *this, schemas_->GetMaxCount());
    try {
        schemas_->LoadFromStream(stream);
    } catch (...) {
        // A failed read may already have replaced schemas, so the cached pointer is renewed before
        // the exception goes on. The loaded and modified flags are not set on this path.
        FindDefaultSchema();
        throw;
    }
    FindDefaultSchema();
    SetLoaded(true);
    modified_ = false;
}

void TVODCatalog::Validate() {
    TVODLockableConfigObject::Validate();
    schemas_->Validate();
}

// Together with GetLockLength this gives two adjoining ranges: transaction takes byte 8192 alone,
// read and write take 8193 to 12288 (8193 + 4096 - 1). As they don't overlap, a transaction lock
// and a read or write lock don't block each other.
int64_t TVODCatalog::GetLockOffset(int32_t kind) const {
    switch (kind) {
        case vodlock::Read:
        case vodlock::Write:
            return 8193;
        case vodlock::Transaction:
            return 8192;
        default:
            return 0;
    }
}

int64_t TVODCatalog::GetLockLength(int32_t kind) const {
    switch (kind) {
        case vodlock::Read:
        case vodlock::Write:
            return 4096;
        case vodlock::Transaction:
            return 1;
        default:
            return 0;
    }
}

TVODDatabaseContainer* TVODCatalog::GetDatabase() const {
    return dynamic_cast<TVODDatabaseContainer*>(Parent());
}

int32_t TVODCatalog::NextID() {
    // LastID is part of the stream, so a handed-out ID must cause a save; otherwise a reopened
    // catalog could give the same ID again.
    modified_ = true;
    return StepCounter(lastID_, 1);
}

void TVODCatalog::SetVersion(int64_t version) {
    if (version_ == version)
        return;
    version_ = version;
    modified_ = true;
}

// Tables and views share one numbering: with slots 1, 2 and 4 in use the answer is 3. Nothing is
// reserved, so a second call before the slot is stored on a table gives the same number.
int32_t TVODCatalog::GetFreeTableSlot() const {
    const TVODVirtualTables& tables = defaultSchema_->VirtualTables();
    return LowestFreeSlot(tables.Count(),
                          [&tables](int32_t i) { return tables.GetTable(i)->LockSlot(); });
}

int32_t TVODCatalog::GetFreeRoutineSlot() const {
    const TVODRoutines& routines = defaultSchema_->Routines();
    return LowestFreeSlot(routines.Count(), [&routines](int32_t i) {
        return static_cast<TVODRoutine*>(routines.GetItem(i))->LockSlot();
    });
}

TVODSchema* TVODCatalog::ResolveSchema(const std::string& schemaName, bool mustExist) const {
    if (schemaName.empty())
        return defaultSchema_;
    return static_cast<TVODSchema*>(schemas_->FindByNameFor(schemaName, nullptr, mustExist));
}

// A temporary table or view hides a permanent one of the same name. The user and mustExist count
// only for the last lookup, so a temporary object is found whoever asks.
TVODVirtualTable* TVODCatalog::FindTableOrView(TVODSchema& schema, const std::string& name,
                                               const TVODUser* user, bool mustExist,
                                               bool includeTemporary) const {
    if (includeTemporary) {
        if (TVODConfigObject* found = schema.TemporaryTables().FindByName(name, false))
            return static_cast<TVODVirtualTable*>(found);
        if (TVODConfigObject* found = schema.TemporaryViews().FindByName(name, false))
            return static_cast<TVODVirtualTable*>(found);
    }
    return static_cast<TVODVirtualTable*>(
        schema.VirtualTables().FindByNameFor(name, user, mustExist));
}

TVODBaseTable* TVODCatalog::FindBaseTable(TVODSchema& schema, const std::string& name,
                                          const TVODUser* user, bool mustExist,
                                          bool includeTemporary) const {
    if (includeTemporary) {
        if (TVODConfigObject* found = schema.TemporaryTables().FindByName(name, false))
            return static_cast<TVODBaseTable*>(found);
    }
    // Searches base tables only, so a view of that name does not count as found.
    return static_cast<TVODBaseTable*>(schema.BaseTables().FindByNameFor(name, user, mustExist));
}

// The walk starts at the object itself, so a catalog answers itself.
TVODCatalog* CatalogOf(const TVODConfigObject& object) {
    for (const TVODConfigObject* at = &object; at; at = at->Parent()) {
        if (auto* catalog = dynamic_cast<const TVODCatalog*>(at))
            return const_cast<TVODCatalog*>(catalog);
    }
    return nullptr;
}

// ---- source columns of result and view columns ----------------------------------

bool TVODColumn::SourceIsIdentity() {
    // The kept answer needs no lookup, so it holds even if the source table has since changed or
    // gone.
    if (sourceIdentityKept_)
        return sourceIsIdentity_;
    // A column without a source path resolves to itself, so this then answers for its own
    // identity.
    const TVODColumn* source = ResolveSourceColumn();
    return source != nullptr && source->IsIdentity();
}

namespace {

// A source path leads through at most this many columns; a longer chain
// is a cycle.
constexpr int32_t kMaxSourceSteps = 64;

// The table or view a source path names, from the column's own catalog or
// the named database's.
TVODVirtualTable* SourceTableOf(TVODColumn& column, const std::string& databaseName,
                                const std::string& schemaName, const std::string& tableName) {
    auto* catalog = ExactOrDynamicCast<TVODCatalog>(column.Catalog());
    if (!databaseName.empty()) {
        TVODConfig* config = ConfigOf(column);
        if (!config)
            column.RaiseMetadataError("The column belongs to no configuration");
        auto* database =
            static_cast<TVODDatabaseContainer*>(config->Databases().FindByName(databaseName, true));
        catalog = ExactOrDynamicCast<TVODCatalog>(database->Catalog());
        // Another database's catalog may not have been read yet, and its lists can't be searched
        // for names until it has.
        if (!catalog || !catalog->IsCatalogLoaded())
            database->RaiseCatalogReadError();
    }
    if (!catalog)
        column.RaiseMetadataError("The column belongs to no catalog");
    TVODSchema* schema = catalog->ResolveSchema(schemaName, true);
    // The caller uses the table without a null test, so both lookups pass mustExist as true.
    return catalog->FindTableOrView(*schema, tableName, nullptr, true, true);
}

}  // namespace

// Follows source paths from column to column until one has no path or lies in a base table. It
// returns a column or raises. The error for a circle quotes the path of the column the walk began
// with.
TVODColumn* TVODColumn::ResolveSourceColumn(TVODSourcePathCache* cache) {
    TVODColumn* column = this;
    for (int32_t step = 0; !column->SourcePath().empty(); ++step) {
        if (step == kMaxSourceSteps)
            RaiseMetadataError("The source path " + SourcePath() + " leads in a circle");
        const std::string& path = column->SourcePath();
        // A path without a database name is relative to the column's own catalog, so the same text
        // may mean another table elsewhere. The cached table therefore counts only for the same
        // root and catalog.
        const bool sameOwner = cache && cache->table && cache->root == column->Root() &&
                               cache->catalog == column->Catalog();
        TVODVirtualTable* table = nullptr;
        std::string columnName;
        // With the prefix "Sales.Orders." the path "Sales.Orders.Total" gives "Total" from
        // position 13. A further dot after the prefix sends the path to the full split. An empty
        // prefix must be ruled out, since every path starts with it.
        if (sameOwner && !cache->pathPrefix.empty() && path.starts_with(cache->pathPrefix) &&
            path.find('.', cache->pathPrefix.size()) == std::string::npos) {
            // A later column of the table found last: the path's prefix
            // names it, without cutting the path into its parts again.
            table = cache->table;
            columnName = path.substr(cache->pathPrefix.size());
        } else {
            std::string databaseName, schemaName, tableName;
            SplitQualifiedName(path, databaseName, schemaName, tableName, columnName);
            // The names are compared exactly. A difference in case only costs a new lookup, which
            // then replaces the cache.
            if (sameOwner && cache->databaseName == databaseName &&
                cache->schemaName == schemaName && cache->tableName == tableName) {
                table = cache->table;
            } else {
                table = SourceTableOf(*column, databaseName, schemaName, tableName);
                if (cache) {
                    const size_t lastDot = path.rfind('.');
                    *cache = TVODSourcePathCache{
                        column->Root(),
                        column->Catalog(),
                        std::move(databaseName),
                        std::move(schemaName),
                        std::move(tableName),
                        table,
                        lastDot == std::string::npos ? std::string() : path.substr(0, lastDot + 1),
                        0};
                }
            }
        }
        column = nullptr;
        TVODColumns& columns = table->Columns();
        const bool hinted = cache && cache->table == table;
        // Column names are unique in a table (its validation refuses equal
        // ones), so the column at the hinted place, if it has the name, is
        // the one the search would find.
        if (hinted && cache->nextColumn >= 0 && cache->nextColumn < columns.Count()) {
            TVODConfigObject* next = columns.GetItem(cache->nextColumn);
            if (next->IsNamed() && TextEqualCI(next->Name(), columnName))
                column = static_cast<TVODColumn*>(next);
        }
        if (!column)
            column = static_cast<TVODColumn*>(columns.FindByName(columnName, true));
        if (hinted)
            cache->nextColumn = column->Position() + 1;
        // Views are not built yet: every table reached is a base table.
        if (ExactOrDynamicCast<TVODBaseTable>(table))
            break;
    }
    return column;
}

// The flags are cleared before the lookup, so an exception leaves no stale answers. With
// keepSourceIdentity, SourceIsIdentity later answers without resolving the path again.
void TVODColumn::UpdateSourceKeyFlags(bool keepSourceIdentity, TVODSourcePathCache* cache) {
    sourceInUniqueKey_ = false;
    sourceInPrimaryKey_ = false;
    sourceIdentityKept_ = false;
    TVODColumn* source = ResolveSourceColumn(cache);
    if (keepSourceIdentity) {
        sourceIsIdentity_ = source->IsIdentity();
        sourceIdentityKept_ = true;
    }
    auto* table = ExactOrDynamicCast<TVODBaseTable>(OwningTable(*source));
    if (!table)
        return;
    TVODConstraints& constraints = table->Constraints();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
        auto* constraint = static_cast<TVODConstraint*>(constraints.GetItem(i));
        int32_t type = constraint->ConstraintType();
        if (type != vodconstraint::PrimaryKey && type != vodconstraint::Unique)
            continue;
        TVODConstraintColumns* columns = constraint->Columns();
        for (int32_t k = 0; columns && k < columns->Count(); ++k) {
            // Matching goes by ID, not name, and any column of a multi-column key counts. The
            // first key that holds the column ends the walk, so at most one of the two flags is
            // set, and the order of the constraints decides which.
            if (columns->GetConstraintColumn(k)->ColumnID() == source->ID()) {
                (type == vodconstraint::PrimaryKey ? sourceInPrimaryKey_ : sourceInUniqueKey_) =
                    true;
                return;
            }
        }
    }
}
