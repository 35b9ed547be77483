// The database manager's trigger definitions: CREATE, ALTER, DROP and
// RENAME change the catalog between BeginCatalogUpdate and its end, with
// the table's manager locked exclusively while the trigger list changes,
// so that no other session fires a trigger list half changed. A new
// trigger is kept here until End places it; a failure cancels the catalog
// update, which reads the catalog file again: the catalog stays as it was.
// ENABLE and DISABLE change the loaded catalog under read access only; the
// catalog file is never written, and a reload enables every trigger again.

#include <vector>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_triggers.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_trigger.h"
#include "engine/storage/vodlockmgr.h"

namespace {

constexpr int32_t kCreatePrivilege = 4;
constexpr int32_t kAlterPrivilege = 5;
constexpr int32_t kDropPrivilege = 6;

// The result is dereferenced unchecked, so callers rely on the lookup, asked with true, to raise
// for an unknown name instead of returning null.
TVODTrigger& FindTrigger(TVODBaseTable& table, const std::string& name) {
    return *static_cast<TVODTrigger*>(table.Triggers().FindByName(name, true));
}

}  // namespace

// Hands back a trigger that has its name but is not yet in the table's list. On success the
// catalog update stays open, so the caller must finish with EndCreateTrigger or
// CancelCreateTrigger. If this call itself raises, it has already cancelled the update.
TVODTrigger* TVODLocalDatabaseManager::BeginCreateTrigger(const std::string& tableName,
                                                          TVODBaseTable*& table,
                                                          const std::string& triggerName) {
    const std::string operation =
        ComposeMessage("CREATE TRIGGER %s ON %s", {triggerName, tableName});
    // These checks come before the update is opened, so a refusal here leaves nothing to cancel.
    // ALTER, DROP and RENAME keep the same order.
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    table = nullptr;
    try {
        table = &FindTable(tableName, false);
        CheckNotSystemUnlessSystemUser(*table);
        session_->RequirePrivilege(*table, kCreatePrivilege, operation);
        std::unique_ptr<TVODConfigObject> made = table->Triggers().NewItem();
        auto* trigger = static_cast<TVODTrigger*>(made.get());
        pending_.push_back(std::move(made));
        trigger->SetName(triggerName);
        session_->ReportCreating(vodphase::Started, *trigger);
        return trigger;
    } catch (...) {
        CancelCatalogUpdate();
        throw;
    }
}

// Puts the pending trigger in the list, at RequestedPosition if one was given and otherwise
// through Add, then compiles it and closes the update. Nothing here cancels the update when a step
// raises; that is left to the caller, through CancelCreateTrigger.
void TVODLocalDatabaseManager::EndCreateTrigger(TVODBaseTable* table, TVODTrigger* trigger) {
    TVODLockScope exclusive(tableManagers_->GetManager(*table), vodlock::Exclusive);
    TVODTriggers& triggers = table->Triggers();
    // The list checks the name (400 for a duplicate) before it takes it.
    if (trigger->PositionGiven)
        triggers.InsertAt(trigger->RequestedPosition, trigger);
    else
        triggers.Add(trigger);
    // pending_ gives up ownership only once the list has accepted the trigger. Released earlier, a
    // trigger refused for its name would have no owner; kept longer, it would have two.
    TakePending(trigger).release();
    trigger->PositionGiven = false;
    trigger->Compile();
    EndCatalogUpdate();
    exclusive.Release();
    session_->ReportCreating(vodphase::Completed, *trigger);
}

// The report uses the trigger, so it comes before the pending object is freed and the update
// cancelled. A null table or trigger skips only the report.
void TVODLocalDatabaseManager::CancelCreateTrigger(TVODBaseTable* table, TVODTrigger* trigger) {
    if (table && trigger)
        session_->ReportCreating(vodphase::Failed, *trigger);
    TakePending(trigger).reset();
    CancelCatalogUpdate();
}

// Hands back the listed trigger itself, not a copy, so the caller's edits go straight into the
// loaded catalog and are undone by cancelling the update. As with CREATE, the update stays open on
// success until EndAlterTrigger or CancelAlterTrigger closes it.
TVODTrigger* TVODLocalDatabaseManager::BeginAlterTrigger(const std::string& tableName,
                                                         TVODBaseTable*& table,
                                                         const std::string& triggerName) {
    const std::string operation =
        ComposeMessage("ALTER TRIGGER %s ON %s", {triggerName, tableName});
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    table = nullptr;
    try {
        table = &FindTable(tableName, false);
        session_->RequirePrivilege(*table, kAlterPrivilege, operation);
        TVODTrigger& trigger = FindTrigger(*table, triggerName);
        session_->ReportAltering(vodphase::Started, trigger, std::string());
        return &trigger;
    } catch (...) {
        table = nullptr;
        CancelCatalogUpdate();
        throw;
    }
}

void TVODLocalDatabaseManager::EndAlterTrigger(TVODBaseTable* table, TVODTrigger* trigger) {
    TVODLockScope exclusive(tableManagers_->GetManager(*table), vodlock::Exclusive);
    TVODTriggers& triggers = table->Triggers();
    if (trigger->PositionGiven) {
        // Out of the list and in again at its new place.
        triggers.Delete(trigger->Position()).release();
        // The position applies to the list as it stands without the trigger: moving A within A, B,
        // C first leaves B, C, and A is then placed among those two. It is the same object that
        // goes back, since release above gave up ownership without destroying it.
        triggers.InsertAt(trigger->RequestedPosition, trigger);
        trigger->PositionGiven = false;
    } else {
        triggers.RebuildLists();
    }
    trigger->Uncompile();
    trigger->Compile();
    EndCatalogUpdate();
    exclusive.Release();
    session_->ReportAltering(vodphase::Completed, *trigger, std::string());
}

void TVODLocalDatabaseManager::CancelAlterTrigger(TVODBaseTable* table, TVODTrigger* trigger) {
    if (table && trigger)
        session_->ReportAltering(vodphase::Failed, *trigger, std::string());
    CancelCatalogUpdate();
}

void TVODLocalDatabaseManager::DropTrigger(const std::string& tableName,
                                           const std::string& triggerName) {
    const std::string operation =
        ComposeMessage("DROP TRIGGER %s FROM %s", {triggerName, tableName});
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    // Both are declared outside the try so that the catch can tell how far the drop got: trigger
    // is null until the lookup succeeds, and removed is set once the trigger has left the list.
    TVODTrigger* trigger = nullptr;
    std::unique_ptr<TVODConfigObject> removed;
    try {
        TVODBaseTable& table = FindTable(tableName, false);
        trigger = &FindTrigger(table, triggerName);
        session_->ReportDropping(vodphase::Started, *trigger);
        session_->RequirePrivilege(table, kDropPrivilege, operation);
        CheckNotSystemUnlessSystemUser(table);
        trigger->CheckNotReferenced("dropped");
        // Taken only after the checks have passed. As a local of the try block it is gone before
        // the catch block runs, so a failed drop is reported and cancelled without it.
        TVODLockScope exclusive(tableManagers_->GetManager(table), vodlock::Exclusive);
        removed = table.Triggers().RemoveObject(*trigger);
        EndCatalogUpdate();
    } catch (...) {
        if (trigger && !removed)
            session_->ReportDropping(vodphase::Failed, *trigger);
        CancelCatalogUpdate();
        throw;
    }
    session_->ReportDropping(vodphase::Completed, *removed);
}

void TVODLocalDatabaseManager::RenameTrigger(const std::string& tableName,
                                             const std::string& triggerName,
                                             const std::string& newName) {
    const std::string operation =
        ComposeMessage("RENAME TRIGGER %s ON %s TO %s", {triggerName, tableName, newName});
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    BeginCatalogUpdate();
    TVODTrigger* trigger = nullptr;
    try {
        TVODBaseTable& table = FindTable(tableName, false);
        trigger = &FindTrigger(table, triggerName);
        session_->ReportRenaming(vodphase::Started, *trigger);
        session_->RequirePrivilege(table, kAlterPrivilege, operation);
        CheckNotSystemUnlessSystemUser(table);
        // The new name is checked while nothing has changed yet. The name and the body text then
        // change together under the exclusive lock, so that they never disagree for a session that
        // waits for it.
        table.Triggers().CheckRename(*trigger, newName);
        TVODLockScope exclusive(tableManagers_->GetManager(table), vodlock::Exclusive);
        trigger->SetName(newName);
        // The body's first line names the trigger.
        trigger->SetBodyText(TriggerBodyWithName(trigger->Body().Text(), newName));
        EndCatalogUpdate();
    } catch (...) {
        if (trigger)
            session_->ReportRenaming(vodphase::Failed, *trigger);
        CancelCatalogUpdate();
        throw;
    }
    session_->ReportRenaming(vodphase::Completed, *trigger);
}

// An empty triggerName means every trigger of the table. The pattern and its arguments must be
// chosen by the same test: "ENABLE TRIGGERS ON %s" takes the table alone, "ENABLE TRIGGER %s ON
// %s" takes the trigger and then the table.
void TVODLocalDatabaseManager::EnableTrigger(const std::string& tableName,
                                             const std::string& triggerName, bool enable) {
    const char* pattern = triggerName.empty()
                              ? (enable ? "ENABLE TRIGGERS ON %s" : "DISABLE TRIGGERS ON %s")
                              : (enable ? "ENABLE TRIGGER %s ON %s" : "DISABLE TRIGGER %s ON %s");
    const std::string operation = triggerName.empty()
                                      ? ComposeMessage(pattern, {tableName})
                                      : ComposeMessage(pattern, {triggerName, tableName});
    RequireOpen(operation);
    BeginCatalogRead();
    try {
        TVODBaseTable& table = FindTable(tableName, false);
        // The triggers are gathered first and switched only after the privilege and system checks,
        // so a refused statement changes none of them.
        std::vector<TVODTrigger*> chosen;
        if (triggerName.empty()) {
            for (int32_t i = 0; i < table.Triggers().Count(); ++i)
                chosen.push_back(table.Triggers().GetTrigger(i));
        } else {
            chosen.push_back(&FindTrigger(table, triggerName));
        }
        session_->RequirePrivilege(table, kAlterPrivilege, operation);
        CheckNotSystemUnlessSystemUser(table);
        for (TVODTrigger* trigger : chosen) {
            trigger->SetEnabled(enable);
            if (enable)
                session_->ReportEnabled(*trigger);
            else
                session_->ReportDisabled(*trigger);
        }
        // Marking the information table unfilled makes its present rows, with the old states,
        // count as out of date. If the table has not been made there is nothing to mark.
        if (TVODBaseTable* info = MadeInformationTable("Triggers"))
            info->Filled = false;
    } catch (...) {
        EndCatalogRead();
        throw;
    }
    EndCatalogRead();
}

// Looks only at the base tables of the default schema and stops at the first one that has a
// trigger. With no catalog loaded the answer is false, not an error.
bool TVODLocalDatabaseManager::AnyTriggers() {
    if (!catalog_)
        return false;
    TVODBaseTables& tables = catalog_->DefaultSchema().BaseTables();
    for (int32_t i = 0; i < tables.Count(); ++i)
        if (static_cast<TVODBaseTable*>(tables.GetItem(i))->Triggers().Count() > 0)
            return true;
    return false;
}
