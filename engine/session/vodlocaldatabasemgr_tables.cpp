// The database manager's table and index definitions (CREATE TABLE,
// temporary tables, DROP TABLE, EMPTY TABLE; CREATE, ALTER and DROP INDEX)
// and the opening of tables for cursors.
//
// A definition in three steps keeps its new object here until End adds it
// to its list; Cancel frees what was never added and cancels the catalog
// update, which reads the catalog file again. Temporary and engine-made
// tables are never in the catalog file: their operations cancel the
// catalog update at once.
//
// DROP TABLE never loses a table whose catalog entry stays: its files are
// renamed to their backups first, the catalog is written, and only then are
// the backups deleted; a failure before the catalog is written renames the
// backups back, and so does the next open of the table after a crash.
// CREATE TABLE makes the table's files before the catalog names it, and an
// index change saves the index file before the catalog takes the new
// definition (the table manager finishes or undoes what a crash left).

#include <exception>
#include <typeinfo>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

namespace {

constexpr int32_t kCreatePrivilege = 4;
constexpr int32_t kAlterPrivilege = 5;
constexpr int32_t kDropPrivilege = 6;
constexpr int32_t kDeletePrivilege = 3;

TVODTableManager& AsTableManager(TVODSchemaObjectManager& manager) {
    return dynamic_cast<TVODTableManager&>(manager);
}

// A schema object manager as the table or view manager it is. Nearly every
// one a statement opens is exactly a stored table's manager, which one
// comparison of type information answers; any other takes the full cast.
TVODVirtualTableManager& AsVirtualTableManager(TVODSchemaObjectManager& manager) {
    if (typeid(manager) == typeid(TVODTableManager))
        return static_cast<TVODTableManager&>(manager);
    return dynamic_cast<TVODVirtualTableManager&>(manager);
}

}  // namespace

// ---- shared steps -------------------------------------------------------------------

void TVODLocalDatabaseManager::CheckNotSystemUnlessSystemUser(const TVODConfigObject& object) {
    if (!session_->IsSystemUser())
        object.CheckNotSystem();
}

TVODBaseTable& TVODLocalDatabaseManager::FindTable(const std::string& name, bool includeTemporary) {
    return *catalog_->FindBaseTable(catalog_->DefaultSchema(), name, session_->CurrentUser(), true,
                                    includeTemporary);
}

TVODSchemaObjectManager& TVODLocalDatabaseManager::OpenTableManager(TVODBaseTable& table,
                                                                    int32_t lockType) {
    return tableManagers_->OpenManager(table, lockType);
}

void TVODLocalDatabaseManager::CloseTableManager(TVODSchemaObjectManager& manager,
                                                 TVODDependencyUse related) {
    manager.Close(false, true, related);
}

std::unique_ptr<TVODConfigObject> TVODLocalDatabaseManager::TakePending(
    const TVODConfigObject* object) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->get() == object) {
            std::unique_ptr<TVODConfigObject> taken = std::move(*it);
            pending_.erase(it);
            return taken;
        }
    return nullptr;
}

template <class T>
T* TVODLocalDatabaseManager::KeepPending(std::unique_ptr<TVODConfigObject> object) {
    T* kept = static_cast<T*>(object.get());
    pending_.push_back(std::move(object));
    return kept;
}

std::string TVODLocalDatabaseManager::MakeTemporaryStorageBase() const {
    // Unique across computers, processes, threads and time. The computer's
    // name is asked of the system once per process.
    static const std::string machineName = TVODEnvironment::MachineName();
    const std::string databaseName = database_->GetName();
    // One string, with room for the three numbers and the unique number the
    // caller puts after it (at most 11 characters each).
    std::string base;
    base.reserve(machineName.size() + 4 * 11 + databaseName.size());
    base.append(machineName);
    AppendIntText(base, static_cast<int32_t>(TVODEnvironment::ProcessIdentifier()));
    AppendIntText(base, static_cast<int32_t>(TVODEnvironment::ThreadIdentifier()));
    AppendIntText(base, static_cast<int32_t>(TVODEnvironment::CurrentTicks()));
    base.append(databaseName);
    return base;
}

// ---- CREATE TABLE -------------------------------------------------------------------

TVODBaseTable* TVODLocalDatabaseManager::BeginCreateTable(const std::string& name) {
    const std::string operation = OperationText("CREATE TABLE %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    session_->RequirePrivilege(*database_, kCreatePrivilege, operation);
    CheckNotSystemUnlessSystemUser(*database_);
    BeginCatalogUpdate();
    try {
        TVODBaseTables& tables = catalog_->DefaultSchema().BaseTables();
        auto* table = KeepPending<TVODBaseTable>(tables.NewOwnedItem(session_->CurrentUser()));
        table->SetName(name);
        table->SetStoredName(name);
        table->SetLockSlot(catalog_->GetFreeTableSlot());
        table->GrantDefaultPrivileges();
        session_->ReportCreating(vodphase::Started, *table);
        return table;
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}

void TVODLocalDatabaseManager::EndCreateTable(TVODBaseTable* table) {
    catalog_->DefaultSchema().BaseTables().Add(table);
    TakePending(table).release();
    table->UpdateStructureChecksum();
    // Files left under the table's name are moved aside, and the new
    // table's empty files exist before the catalog names it: a table in the
    // catalog always has its files.
    TVODTableManager& manager = AsTableManager(tableManagers_->GetManager(*table));
    manager.BackupFiles(true, true, true, true, true);
    manager.DeleteFiles();
    try {
        manager.CreateFiles();
        EndCatalogUpdate();
    } catch (...) {
        manager.DeleteFiles();
        throw;
    }
    session_->ReportCreating(vodphase::Completed, *table);
    lastCreatedTable_ = table;
}

void TVODLocalDatabaseManager::CancelCreateTable(TVODBaseTable* table) {
    if (table)
        session_->ReportCreating(vodphase::Failed, *table);
    if (table)
        tableManagers_->RemoveManager(*table);
    TakePending(table).reset();
    lastCreatedTable_ = nullptr;
    CancelCatalogUpdate();
}

// ---- temporary tables ---------------------------------------------------------------

TVODBaseTable* TVODLocalDatabaseManager::BeginCreateTemporaryTable(const std::string& name,
                                                                   bool byStatement) {
    TVODTemporaryTables& tables = catalog_->DefaultSchema().TemporaryTables();
    if (byStatement) {
        const std::string operation = OperationText("CREATE TEMPORARY TABLE %s", name);
        RequireOpen(operation);
        RequireWritable(operation);
        CheckNotSystemUnlessSystemUser(*database_);
    }
    auto* table = KeepPending<TVODBaseTable>(tables.NewOwnedItem(session_->CurrentUser()));
    if (byStatement) {
        table->SetTemporary(true);
        table->SetName(name);
    } else {
        table->SetTransient(true);
        if (!name.empty())
            table->SetName(tables.MakeUniqueName(name));
    }
    table->SetStoredName(tables.MakeUniqueStorageName(MakeTemporaryStorageBase()));
    if (table->GetName().empty())
        table->SetName(table->StoredName());
    table->SetLockSlot(catalog_->GetFreeTableSlot());
    // A transient table (a query's result, a work copy) seldom has its
    // grants looked at: they are made on first use.
    if (byStatement)
        table->GrantDefaultPrivileges();
    else
        table->DeferDefaultPrivileges();
    if (table->IsTemporary())
        session_->ReportCreating(vodphase::Started, *table);
    return table;
}

void TVODLocalDatabaseManager::EndCreateTemporaryTable(TVODBaseTable* table) {
    catalog_->DefaultSchema().TemporaryTables().Add(table);
    TakePending(table).release();
    // A query's result is made, filled, read and dropped by its session
    // under the one definition it was made with: no file of another
    // structure can meet it, so it needs no checksum of its structure.
    if (!table->QueryResult)
        table->UpdateStructureChecksum();
    if (table->IsTemporary()) {
        MarkTemporaryTablesUnfilled();
        session_->ReportCreating(vodphase::Completed, *table);
    }
}

void TVODLocalDatabaseManager::CancelCreateTemporaryTable(TVODBaseTable* table) {
    if (table && table->IsTemporary())
        session_->ReportCreating(vodphase::Failed, *table);
    TakePending(table).reset();
}

void TVODLocalDatabaseManager::DiscardTemporaryTable(TVODBaseTable*& table) {
    if (!table)
        return;
    tableManagers_->RemoveManager(*table);
    TVODTemporaryTables& tables = catalog_->DefaultSchema().TemporaryTables();
    if (table->Position() >= 0 && table->Position() < tables.Count() &&
        tables.GetItem(table->Position()) == table)
        tables.RemoveObject(*table).reset();
    else
        TakePending(table).reset();
    table = nullptr;
}

void TVODLocalDatabaseManager::ParkResultTable(TVODBaseTable* table) {
    if (table == parkedResult_)
        return;
    DiscardParkedResultTable();
    parkedResult_ = table;
}

TVODBaseTable* TVODLocalDatabaseManager::TakeParkedResultTable() {
    TVODBaseTable* table = parkedResult_;
    parkedResult_ = nullptr;
    if (!table)
        return nullptr;
    // The table is the session's own and private to it; only a table still
    // listed, with its manager, under the user it was made for is taken.
    TVODTemporaryTables& tables = catalog_->DefaultSchema().TemporaryTables();
    const bool listed = table->Position() >= 0 && table->Position() < tables.Count() &&
                        tables.GetItem(table->Position()) == table;
    if (listed && table->GetOwner() == session_->CurrentUser() &&
        tableManagers_->FindManager(*table))
        return table;
    if (listed)
        DiscardTemporaryTable(table);
    return nullptr;
}

void TVODLocalDatabaseManager::DiscardParkedResultTable() {
    TVODBaseTable* table = parkedResult_;
    parkedResult_ = nullptr;
    if (table)
        DiscardTemporaryTable(table);
}

void TVODLocalDatabaseManager::DropTemporaryTables() {
    parkedResult_ = nullptr;
    TVODTemporaryTables& tables = catalog_->DefaultSchema().TemporaryTables();
    std::exception_ptr failure;
    for (int32_t i = tables.Count() - 1; i >= 0; --i) {
        auto* table = static_cast<TVODBaseTable*>(tables.GetItem(i));
        try {
            TVODTableManager& manager = AsTableManager(tableManagers_->GetManager(*table));
            const bool locked = manager.LockObject(vodlock::Exclusive);
            manager.DeleteFiles();
            manager.DeleteBackupFiles();
            if (locked)
                manager.UnlockObject(vodlock::Exclusive);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        tableManagers_->RemoveManager(*table);
        tables.RemoveObject(*table).reset();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---- DROP TABLE ---------------------------------------------------------------------

void TVODLocalDatabaseManager::DropTable(const std::string& name) {
    const std::string operation = OperationText("DROP TABLE %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogUpdate();
    bool updating = true;
    TVODBaseTable* table = nullptr;
    bool started = false;
    bool backedUp = false;
    TVODSchemaObjectManager* manager = nullptr;
    bool locked = false;
    // The table taken out of the catalog; it lives until its files are
    // back in place or gone.
    std::unique_ptr<TVODConfigObject> removed;
    try {
        table = &FindTable(name, true);
        const bool temporary = table->IsTransientOrTemporary();
        if (temporary) {
            // Nothing of a temporary table is in the catalog file.
            updating = false;
            CancelCatalogUpdate();
        }
        session_->ReportDropping(vodphase::Started, *table);
        started = true;
        if (!table->IsTemporary() && !table->IsTransient()) {
            RequireNoTransaction(operation);
            session_->RequirePrivilege(*database_, kDropPrivilege, operation);
        }
        CheckNotSystemUnlessSystemUser(*table);
        // The keys this table's foreign keys refer to list it as their
        // source: those links go first, so that only real dependents
        // (other tables' foreign keys, views, routines) refuse the drop.
        table->DetachForeignKeys();
        table->CheckNotReferenced("dropped");
        manager = &tableManagers_->GetManager(*table);
        locked = manager->LockObject(vodlock::Exclusive);
        // An idle manager kept open only by the session's setting lets go
        // of its files.
        if (manager->Opened && manager->OpenCount == 0)
            manager->ForceClose();
        TVODTableManager& files = AsTableManager(*manager);
        if (temporary) {
            files.DeleteFiles();
            files.DeleteBackupFiles();
        } else {
            files.BackupFiles(true, true, true, true, true);
            backedUp = true;
        }
        if (temporary) {
            if (locked)
                manager->UnlockObject(vodlock::Exclusive);
            locked = false;
            tableManagers_->RemoveManager(*table);
            session_->ReportDropping(vodphase::Completed, *table);
            catalog_->DefaultSchema().TemporaryTables().RemoveObject(*table).reset();
            MarkTemporaryTablesUnfilled();
        } else {
            removed = catalog_->DefaultSchema().BaseTables().RemoveObject(*table);
            EndCatalogUpdate();
            updating = false;
            // The catalog no longer names the table: its old files go.
            Quietly([&] { files.DeleteBackupFiles(); });
            if (locked)
                Quietly([&] { manager->UnlockObject(vodlock::Exclusive); });
            locked = false;
            tableManagers_->RemoveManager(*table);
            session_->ReportDropping(vodphase::Completed, *removed);
        }
    } catch (...) {
        if (backedUp && updating)
            Quietly([&] { AsTableManager(*manager).RestoreFiles(true, true, true, true, true); });
        if (locked)
            Quietly([&] { manager->UnlockObject(vodlock::Exclusive); });
        if (started && updating && table)
            session_->ReportDropping(vodphase::Failed, *table);
        if (updating) {
            if (table && backedUp)
                tableManagers_->RemoveManager(*table);
            CancelCatalogUpdate();
        }
        throw;
    }
}

// ---- EMPTY TABLE --------------------------------------------------------------------

void TVODLocalDatabaseManager::EmptyTable(const std::string& name, bool ignoreConstraints) {
    const std::string operation = OperationText("EMPTY TABLE %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogRead();
    TVODBaseTable* table = nullptr;
    try {
        table = &FindTable(name, true);
    } catch (...) {
        EndCatalogRead();
        throw;
    }
    EndCatalogRead();
    session_->ReportEmptying(vodphase::Started, *table);
    TVODSchemaObjectManager* manager = nullptr;
    try {
        if (!table->IsTemporary() && !table->IsTransient()) {
            RequireNoTransaction(operation);
            if (ignoreConstraints)
                session_->RequireAdministrator(operation);
            else
                session_->RequirePrivilege(*table, kDeletePrivilege,
                                           OperationText("EMPTY TABLE %s", table->GetName()));
        }
        CheckNotSystemUnlessSystemUser(*table);
        manager = &OpenTableManager(*table, vodlock::Shared);
        const bool emptied = AsTableManager(*manager).EmptyTable(ignoreConstraints);
        session_->ReportEmptying(emptied ? vodphase::Completed : vodphase::Failed, *table);
    } catch (...) {
        session_->ReportEmptying(vodphase::Failed, *table);
        if (manager)
            Quietly([&] { CloseTableManager(*manager); });
        throw;
    }
    CloseTableManager(*manager);
}

// ---- indexes --------------------------------------------------------------------------

void TVODLocalDatabaseManager::EndIndexChange(TVODBaseTable& table, TVODTableManager& files) {
    table.UpdateStructureChecksum();
    // The index file is whole on disk before the catalog names its new
    // structure; the catalog write is the change's commit point.
    try {
        files.SaveIndexChange();
        if (indexUpdating_)
            EndCatalogUpdate();
    } catch (...) {
        // The catalog keeps the old index: so does the index file.
        files.RestoreIndexes();
        throw;
    }
    indexUpdating_ = false;
    try {
        files.FinishIndexChange();
    } catch (...) {
        // The change is committed: the next open of the table finishes the
        // other headers and removes the backup.
    }
}

TVODBaseTable& TVODLocalDatabaseManager::FindTableForIndexChange(const std::string& tableName,
                                                                 int32_t privilege,
                                                                 const std::string& operation,
                                                                 bool checkSystemTable) {
    TVODBaseTable& table = FindTable(tableName, true);
    if (table.IsTransientOrTemporary()) {
        indexUpdating_ = false;
        CancelCatalogUpdate();
    }
    if (checkSystemTable)
        CheckNotSystemUnlessSystemUser(table);
    if (!table.IsTemporary() && !table.IsTransient()) {
        RequireNoTransaction(operation);
        session_->RequirePrivilege(table, privilege, operation);
    }
    return table;
}

TVODIndex* TVODLocalDatabaseManager::BeginCreateIndex(const std::string& tableName,
                                                      TVODBaseTable*& table,
                                                      const std::string& indexName) {
    const std::string operation = ComposeMessage("CREATE INDEX %s ON %s", {indexName, tableName});
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogUpdate();
    indexUpdating_ = true;
    table = nullptr;
    TVODIndex* index = nullptr;
    try {
        table = &FindTableForIndexChange(tableName, kCreatePrivilege, operation, true);
        index = KeepPending<TVODIndex>(table->Indexes().NewItem());
        index->SetName(indexName);
        session_->ReportCreating(vodphase::Started, *index);
    } catch (...) {
        CancelCreateIndex(table, index);
        throw;
    }
    return index;
}

void TVODLocalDatabaseManager::EndCreateIndex(TVODBaseTable* table, TVODIndex* index) {
    TVODSchemaObjectManager& manager = OpenTableManager(*table, vodlock::Exclusive);
    bool added = false;
    try {
        table->Indexes().Add(index);
        TakePending(index).release();
        added = true;
        TVODTableManager& files = AsTableManager(manager);
        if (files.AddIndex(index->Position(), false)) {
            EndIndexChange(*table, files);
            session_->ReportCreating(vodphase::Completed, *index);
        } else {
            // Stopped through progress.
            session_->ReportCreating(vodphase::Failed, *index);
            if (!indexUpdating_)
                table->Indexes().RemoveObject(*index).reset();
            CancelCreateIndex(table, nullptr);
        }
    } catch (...) {
        // A temporary table's definition is not read again: the index that
        // could not be built goes.
        if (added && !indexUpdating_ && !index->IsRemoved())
            Quietly([&] { table->Indexes().RemoveObject(*index).reset(); });
        Quietly([&] { CloseTableManager(manager); });
        throw;
    }
    CloseTableManager(manager);
}

void TVODLocalDatabaseManager::CancelCreateIndex(TVODBaseTable* table, TVODIndex* index) {
    if (index) {
        session_->ReportCreating(vodphase::Failed, *index);
        TakePending(index).reset();
    }
    if (indexUpdating_) {
        indexUpdating_ = false;
        CancelCatalogUpdate();
    }
}

TVODIndex* TVODLocalDatabaseManager::BeginAlterIndex(const std::string& tableName,
                                                     TVODBaseTable*& table,
                                                     const std::string& indexName) {
    const std::string operation = ComposeMessage("ALTER INDEX %s ON %s", {indexName, tableName});
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogUpdate();
    indexUpdating_ = true;
    table = nullptr;
    TVODIndex* index = nullptr;
    try {
        table = &FindTableForIndexChange(tableName, kAlterPrivilege, operation, false);
        index = static_cast<TVODIndex*>(table->Indexes().FindByName(indexName, true));
        CheckNotSystemUnlessSystemUser(*index);
        session_->ReportAltering(vodphase::Started, *index, std::string());
        TVODSchemaObjectManager& manager = OpenTableManager(*table, vodlock::Exclusive);
        try {
            AsTableManager(manager).RemoveIndexForAlter(index->Position());
            // The emptied index reads as unfinished, with the backup of the
            // whole one, until End rebuilds it or Cancel puts it back.
            AsTableManager(manager).SuspendIndexChange();
        } catch (...) {
            Quietly([&] { CloseTableManager(manager); });
            throw;
        }
        CloseTableManager(manager);
    } catch (...) {
        CancelAlterIndex(table, index);
        throw;
    }
    return index;
}

void TVODLocalDatabaseManager::EndAlterIndex(TVODBaseTable* table, TVODIndex* index) {
    TVODSchemaObjectManager& manager = OpenTableManager(*table, vodlock::Exclusive);
    try {
        TVODTableManager& files = AsTableManager(manager);
        if (files.RebuildIndex(index->Position(), false)) {
            EndIndexChange(*table, files);
            session_->ReportAltering(vodphase::Completed, *index, std::string());
        } else {
            CancelAlterIndex(table, index);
        }
    } catch (...) {
        Quietly([&] { CloseTableManager(manager); });
        throw;
    }
    CloseTableManager(manager);
}

void TVODLocalDatabaseManager::CancelAlterIndex(TVODBaseTable* table, TVODIndex* index) {
    if (table && index)
        session_->ReportAltering(vodphase::Failed, *index, std::string());
    // The index Begin emptied comes back whole.
    if (table && AsTableManager(tableManagers_->GetManager(*table)).IsIndexChangeSuspended())
        Quietly([&] {
            TVODSchemaObjectManager& manager = OpenTableManager(*table, vodlock::Exclusive);
            try {
                AsTableManager(manager).RestoreIndexes();
            } catch (...) {
                CloseTableManager(manager);
                throw;
            }
            CloseTableManager(manager);
        });
    if (indexUpdating_) {
        indexUpdating_ = false;
        CancelCatalogUpdate();
    }
}

void TVODLocalDatabaseManager::DropIndex(const std::string& tableName,
                                         const std::string& indexName) {
    const std::string operation = ComposeMessage("DROP INDEX %s FROM %s", {indexName, tableName});
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogUpdate();
    bool updating = true;
    TVODIndex* index = nullptr;
    // The index taken out of the table; it lives until the drop is over.
    std::unique_ptr<TVODConfigObject> removed;
    try {
        TVODBaseTable& table = FindTable(tableName, true);
        if (table.IsTransientOrTemporary()) {
            updating = false;
            CancelCatalogUpdate();
        }
        index = static_cast<TVODIndex*>(table.Indexes().FindByName(indexName, true));
        session_->ReportDropping(vodphase::Started, *index);
        if (!table.IsTemporary() && !table.IsTransient()) {
            RequireNoTransaction(operation);
            session_->RequirePrivilege(table, kDropPrivilege, operation);
        }
        CheckNotSystemUnlessSystemUser(*index);
        index->CheckNotReferenced("dropped");
        TVODSchemaObjectManager& manager = OpenTableManager(table, vodlock::Exclusive);
        try {
            TVODTableManager& files = AsTableManager(manager);
            if (files.DropIndex(index->Position(), true)) {
                removed = table.Indexes().RemoveObject(*index);
                indexUpdating_ = updating;
                EndIndexChange(table, files);
                updating = false;
                session_->ReportDropping(vodphase::Completed, *removed);
            } else {
                session_->ReportDropping(vodphase::Failed, *index);
                if (updating) {
                    updating = false;
                    CancelCatalogUpdate();
                }
            }
        } catch (...) {
            Quietly([&] { CloseTableManager(manager); });
            throw;
        }
        CloseTableManager(manager);
    } catch (...) {
        indexUpdating_ = false;
        if (index && updating)
            session_->ReportDropping(vodphase::Failed, *index);
        if (updating)
            CancelCatalogUpdate();
        throw;
    }
}

// ---- opening tables -------------------------------------------------------------------

TVODSchemaObjectManager& TVODLocalDatabaseManager::OpenSchemaObjectManager(
    const std::string& schema, const std::string& name, bool exclusive, TVODDependencyUse related) {
    BeginCatalogRead();
    TVODSchemaObjectManager* manager = nullptr;
    try {
        TVODVirtualTable* object =
            catalog_->FindTableOrView(GetSchema(schema), name, session_->CurrentUser(), true, true);
        const int32_t lockType = exclusive ? vodlock::Exclusive : vodlock::Shared;
        TVODBaseTable* table = ExactOrDynamicCast<TVODBaseTable>(object);
        if (table) {
            if (database_->IsReadOnly() && !table->IsReadOnly())
                table->SetReadOnly(true);
            manager = &tableManagers_->OpenManager(*table, lockType, related);
        } else {
            manager = &viewManagers_->OpenManager(*object, lockType, related);
        }
        try {
            TVODVirtualTableManager& objectManager = AsVirtualTableManager(*manager);
            // Change detection is what fills an Information table. A base
            // table whose files' change words did not move since they were
            // read needs no look at its headers; a view may rebuild anyway.
            if ((!object->IsTransient() || &GetSchema(schema) == &catalog_->InformationSchema()) &&
                (!table || objectManager.MayHaveChanged())) {
                try {
                    objectManager.DetectChanges(true);
                } catch (...) {
                    if (objectManager.CatalogObject().HoldsLock(vodlock::Read))
                        Quietly([&] { objectManager.UnlockObject(vodlock::Read); });
                    throw;
                }
                if (objectManager.CatalogObject().HoldsLock(vodlock::Read))
                    objectManager.UnlockObject(vodlock::Read);
            }
        } catch (...) {
            Quietly([&] { CloseTableManager(*manager, related); });
            throw;
        }
    } catch (...) {
        EndCatalogRead();
        throw;
    }
    EndCatalogRead();
    return *manager;
}

TVODCursor* TVODLocalDatabaseManager::OpenCursor(const std::string& schema,
                                                 const std::string& tableName, bool readOnly,
                                                 bool exclusive, bool indexed,
                                                 TVODDependencyUse related, bool source) {
    try {
        return OpenCursorUnlogged(schema, tableName, readOnly, exclusive, indexed, related, source);
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::OpenTable);
        throw;
    }
}

TVODCursor* TVODLocalDatabaseManager::OpenCursorUnlogged(const std::string& schema,
                                                         const std::string& tableName,
                                                         bool readOnly, bool exclusive,
                                                         bool indexed, TVODDependencyUse related,
                                                         bool source) {
    RequireOpen("OPEN TABLE %s", tableName);
    if (TVODCursor* view = OpenViewCursor(schema, tableName, readOnly, exclusive, indexed, related))
        return view;
    TVODSchemaObjectManager& manager =
        OpenSchemaObjectManager(schema, tableName, exclusive, related);
    std::unique_ptr<TVODCursor> cursor;
    try {
        TVODVirtualTableManager& table = AsVirtualTableManager(manager);
        cursor = source ? table.CreateSourceCursor(tableName, readOnly, exclusive, indexed)
                        : table.CreateCursor(tableName, readOnly, exclusive, indexed);
    } catch (...) {
        Quietly([&] { CloseTableManager(manager, related); });
        throw;
    }
    cursor->RelatedLocksOnly = related == TVODDependencyUse::LockOnly;
    if (cursor->Handle == 0)
        Cursors->Add(cursor.get(), false);
    return cursor.release();
}

TVODCursor* TVODLocalDatabaseManager::OpenTable(const std::string& schema,
                                                const std::string& tableName, bool readOnly,
                                                bool exclusive) {
    return OpenCursor(schema, tableName, readOnly, exclusive, true,
                      readOnly ? TVODDependencyUse::LockOnly : TVODDependencyUse::Open);
}

TVODCursor* TVODLocalDatabaseManager::OpenTableCursor(const std::string& schema,
                                                      const std::string& tableName, bool readOnly,
                                                      TVODDependencyUse related, bool source) {
    return OpenCursor(schema, tableName, readOnly, false, false, related, source);
}
