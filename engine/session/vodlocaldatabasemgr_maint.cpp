// The database manager's table maintenance: VERIFY TABLE, REPAIR TABLE and
// OPTIMIZE TABLE. The row-level work is the table manager's
// (engine/eval/vodtablemgr_verify.cpp); here are the checks, the opening of
// the table in the mode each needs and the status messages.
//
// A table whose files refuse to open (a write left unfinished, a header
// that does not match the file) can still be verified and repaired: the
// table is marked as being repaired before its files are opened, which lets
// them open as they are for the verification to judge. Such an open is
// always closed again at the end, so that the next ordinary open checks the
// files afresh.

#include <exception>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

constexpr int32_t kMaintainPrivilege = 7;

}  // namespace

bool TVODLocalDatabaseManager::RepairTable(const std::string& name, bool structureOnly) {
    return VerifyOrRepair("REPAIR TABLE %s", name, true, structureOnly);
}

bool TVODLocalDatabaseManager::VerifyTable(const std::string& name, bool structureOnly) {
    return VerifyOrRepair("VERIFY TABLE %s", name, false, structureOnly);
}

void TVODLocalDatabaseManager::BeginMaintenance(const std::string& operation) {
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogRead();
}

TVODBaseTable& TVODLocalDatabaseManager::FindTableToMaintain(const char* pattern,
                                                             const std::string& name) {
    TVODBaseTable& table = FindTable(name, false);
    session_->RequirePrivilege(*database_, kMaintainPrivilege,
                               OperationText(pattern, table.GetName()));
    CheckNotSystemUnlessSystemUser(table);
    return table;
}

TVODTableManager& TVODLocalDatabaseManager::OpenForMaintenance(TVODBaseTable& table,
                                                               int32_t lockType, bool& fresh,
                                                               bool repairing) {
    TVODSchemaObjectManager& registered = tableManagers_->GetManager(table);
    // An idle manager kept open by the session's setting lets go of its
    // files, so that they are opened anew in the mode asked for.
    if (registered.Opened && registered.OpenCount == 0)
        registered.ForceClose();
    fresh = !registered.Opened && repairing;
    if (fresh)
        table.SetRepairing();
    try {
        return dynamic_cast<TVODTableManager&>(OpenTableManager(table, lockType));
    } catch (...) {
        if (fresh)
            table.ClearRepairing();
        throw;
    }
}

void TVODLocalDatabaseManager::CloseAfterMaintenance(TVODTableManager& manager,
                                                     TVODBaseTable& table, bool fresh) {
    if (fresh) {
        try {
            manager.ForceClose();
        } catch (...) {
            table.ClearRepairing();
            throw;
        }
        table.ClearRepairing();
    } else {
        CloseTableManager(manager);
    }
}

bool TVODLocalDatabaseManager::VerifyOrRepair(const char* pattern, const std::string& name,
                                              bool repair, bool structureOnly) {
    BeginMaintenance(OperationText(pattern, name));
    TVODBaseTable* table = nullptr;
    TVODTableManager* manager = nullptr;
    bool fresh = false;
    bool errors = false;
    try {
        table = &FindTableToMaintain(pattern, name);
        manager =
            &OpenForMaintenance(*table, repair ? vodlock::Exclusive : vodlock::Shared, fresh, true);
        session_->ReportVerifying(vodphase::Started, *table, std::string());
        bool completed;
        {
            // Verification lets other sessions read but not write.
            TVODLockScope read(*manager, repair ? 0 : vodlock::Read);
            completed = manager->VerifyTable(errors, repair, structureOnly);
        }
        session_->ReportVerifying(completed ? vodphase::Completed : vodphase::Failed, *table,
                                  std::string());
        TVODTableManager* closing = manager;
        manager = nullptr;
        CloseAfterMaintenance(*closing, *table, fresh);
    } catch (...) {
        if (manager) {
            session_->ReportVerifying(vodphase::Failed, *table, std::string());
            Quietly([&] { CloseAfterMaintenance(*manager, *table, fresh); });
        }
        EndCatalogRead();
        throw;
    }
    EndCatalogRead();
    return errors;
}

// ---- OPTIMIZE TABLE -----------------------------------------------------------------

TVODBaseTable* TVODLocalDatabaseManager::CreateTableWorkCopy(TVODBaseTable& table) {
    TVODTemporaryTables& tables = catalog_->DefaultSchema().TemporaryTables();
    std::unique_ptr<TVODConfigObject> made = tables.NewOwnedItem(session_->CurrentUser());
    auto* copy = static_cast<TVODBaseTable*>(made.get());
    copy->Assign(table, false);
    copy->SetTemporary(true);
    copy->SetWorkCopy(true, table.IsTemporary());
    copy->SetStoredName(tables.MakeUniqueStorageName(MakeTemporaryStorageBase()));
    // The copy is known by its stored name, which no other table has.
    copy->SetName(copy->StoredName());
    copy->SetLockSlot(catalog_->GetFreeTableSlot());
    for (int32_t i = 0; i < copy->Columns().Count(); ++i)
        copy->Columns().GetColumn(i)->SetOldPosition(i);
    copy->SetStructureChecksum(table.GetStructureChecksum());
    tables.Add(copy);
    made.release();
    table.HasWorkCopy = true;
    return copy;
}

void TVODLocalDatabaseManager::OptimizeTable(const std::string& name,
                                             const std::string& indexName) {
    BeginMaintenance(OperationText("OPTIMIZE TABLE %s", name));
    TVODBaseTable* table = nullptr;
    TVODBaseTable* copy = nullptr;
    TVODTableManager* manager = nullptr;
    TVODTableManager* copyManager = nullptr;
    bool started = false;
    bool locked = false;
    auto cleanUp = [&] {
        if (copyManager)
            Quietly([&] { copyManager->ForceClose(); });
        if (manager)
            Quietly([&] { manager->ForceClose(); });
        if (locked)
            Quietly([&] { tableManagers_->GetManager(*table).UnlockObject(vodlock::Exclusive); });
        if (table)
            table->HasWorkCopy = false;
        // The copy's manager deletes the copy's files as it goes (those
        // already taken over are no longer there).
        if (copy)
            Quietly([&] { DiscardTemporaryTable(copy); });
    };
    try {
        table = &FindTableToMaintain("OPTIMIZE TABLE %s", name);
        TVODIndexes& indexes = table->Indexes();
        const int32_t indexNo =
            indexName.empty()
                ? indexes.FindIndexByType(kIndexTypePrimaryKey)
                : static_cast<TVODIndex*>(indexes.FindByName(indexName, true))->Position();
        if (indexNo < 0)
            static_cast<void>(indexes.FindByName("PRIMARY KEY", true));
        copy = CreateTableWorkCopy(*table);
        bool fresh = false;
        manager = &OpenForMaintenance(*table, vodlock::Exclusive, fresh, false);
        copyManager = &dynamic_cast<TVODTableManager&>(OpenTableManager(*copy, vodlock::Exclusive));
        session_->ReportOptimizing(vodphase::Started, *table);
        started = true;
        const bool done = manager->OptimizeInto(*copyManager, indexNo);
        if (done)
            copyManager->FlushChanges(true);
        // The copy's files close; the table's close too, but the table stays
        // held exclusively while its files are replaced.
        copyManager->ForceClose();
        copyManager = nullptr;
        manager->ForceClose();
        manager = nullptr;
        if (done) {
            locked = tableManagers_->GetManager(*table).LockObject(vodlock::Exclusive);
            dynamic_cast<TVODTableManager&>(tableManagers_->GetManager(*table))
                .TakeOverFiles(copy->StoredName());
        }
        session_->ReportOptimizing(done ? vodphase::Completed : vodphase::Failed, *table);
        started = false;
    } catch (...) {
        if (started)
            session_->ReportOptimizing(vodphase::Failed, *table);
        cleanUp();
        EndCatalogRead();
        throw;
    }
    cleanUp();
    EndCatalogRead();
}
