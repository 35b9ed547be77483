/*
 * Carries a row change from the caller to the storage code and holds the lock scopes and session
 * settings that go with it. A change passes the read-only and privilege checks, then for an update
 * or delete the row lock or the unchanged test, and only then enters RunChange or RunRowChange,
 * which fire the triggers around a callback to the matching Perform method. Cursor creation is
 * handed to the session's execution services, and the settings are read from the session on each
 * call.
 */
#include "engine/eval/vodvirtualtablemgr.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemaobj.h"
#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodcatalogmgr.h"
#include "engine/eval/vodevalservices.h"
#include "engine/foundation/voderror.h"
#include "engine/storage/vodlockmgr.h"
#include "engine/storage/vodrowfile.h"

// ---- scopes ----------------------------------------------------------------------

TVODLockScope::TVODLockScope(TVODSchemaObjectManager& manager, int32_t lockType)
    : manager_(manager),
      lockType_(lockType),
      taken_(manager.LockObject(lockType)),
      uncaught_(std::uncaught_exceptions()) {
    // Transaction locks are counted: a nested request counts even when the
    // lock was held already, and its release only counts down.
    if (lockType == vodlock::Transaction)
        taken_ = true;
}

namespace {

// Gives a scope's lock back at its end; while another error unwinds the
// scope, one the unlock raises is dropped: the error that ends the scope
// is the one reported.
template <class Unlock>
void UnlockAtScopeEnd(int uncaughtAtStart, Unlock unlock) {
    // The count is compared with the one at the scope's start, not with zero, because a scope may
    // itself be opened while an older exception unwinds. From 0 to 1, a new error is ending this
    // scope and the unlock must not throw, which would terminate the program; from 1 to 1, the
    // scope ends normally and an unlock error is reported.
    if (std::uncaught_exceptions() > uncaughtAtStart) {
        try {
            unlock();
        } catch (...) {
        }
        return;
    }
    unlock();
}

}  // namespace

// Destructors are noexcept by default, so without noexcept(false) a failed unlock at a normal
// scope end would terminate the program instead of reaching the caller.
TVODLockScope::~TVODLockScope() noexcept(false) {
    if (!taken_)
        return;
    taken_ = false;
    UnlockAtScopeEnd(uncaught_, [this] { manager_.UnlockObject(lockType_); });
}

void TVODLockScope::Release() {
    if (!taken_)
        return;
    // Cleared before the unlock: if that throws, the destructor finds nothing taken and does not
    // unlock a second time.
    taken_ = false;
    manager_.UnlockObject(lockType_);
}

TVODChangeWriteScope::TVODChangeWriteScope(TVODSchemaObjectManager& manager)
    : locks_(manager.DatabaseManager().GetLockManager()),
      held_(locks_.LockWriteForChange(manager.CatalogObject(), -1)),
      uncaught_(std::uncaught_exceptions()) {}

TVODChangeWriteScope::~TVODChangeWriteScope() noexcept(false) {
    // A null held_ means the constructor got no lock to give back.
    TVODLockableObject* held = std::exchange(held_, nullptr);
    if (held)
        UnlockAtScopeEnd(uncaught_, [&] { locks_.UnlockObject(*held, vodlock::Write); });
}

// ---- the manager ----------------------------------------------------------------

TVODVirtualTableManager::TVODVirtualTableManager(TVODEvalDatabaseManager& databaseManager,
                                                 TVODVirtualTable& virtualTable)
    : TVODSchemaObjectManager(databaseManager, virtualTable), virtualTable_(&virtualTable) {
    // Column names of check expressions and triggers resolve against it.
    Context().ContextTable = &virtualTable;
}

TVODVirtualTableManager::~TVODVirtualTableManager() = default;

std::string TVODVirtualTableManager::ObjectTypeName() const {
    return virtualTable_->GetTypeName();
}

std::string TVODVirtualTableManager::ObjectName() const {
    return virtualTable_->GetName();
}

bool TVODVirtualTableManager::HasTriggers() const {
    // PushTriggerState and PopTriggerState both ask this, so the answer must not change between
    // the two calls, or the saved old-row states fall out of step.
    return virtualTable_->HasTriggers();
}

// ---- errors ----------------------------------------------------------------------

void TVODVirtualTableManager::RaiseCannotLockRow() {
    RaiseVODError(voderr::RowLock, voderr::RowLockMsg, {ObjectTypeName(), ObjectName()});
}

void TVODVirtualTableManager::RaiseCannotUnlockRow() {
    RaiseVODError(voderr::RowUnlock, voderr::RowUnlockMsg, {ObjectTypeName(), ObjectName()});
}

void TVODVirtualTableManager::RaiseRowDeleted() {
    RaiseVODError(voderr::RowDeleted, voderr::RowDeletedMsg, {ObjectTypeName(), ObjectName()});
}

void TVODVirtualTableManager::RaiseRowModified() {
    RaiseVODError(voderr::RowModified, voderr::RowModifiedMsg, {ObjectTypeName(), ObjectName()});
}

void TVODVirtualTableManager::RaiseRowNotVisible() {
    RaiseVODError(voderr::RowNotVisible, voderr::RowNotVisibleMsg,
                  {ObjectTypeName(), ObjectName()});
}

void TVODVirtualTableManager::RaiseReadOnly(const std::string& operation) {
    RaiseVODError(voderr::ReadOnly, voderr::ReadOnlyMsg,
                  {ObjectTypeName(), ObjectName(), operation});
}

// ---- the change protocol ----------------------------------------------------------

void TVODVirtualTableManager::CheckNotReadOnly(const std::string& operation) {
    // A system table marked read-only still passes here.
    if (virtualTable_->IsReadOnly() && !virtualTable_->IsSystem())
        RaiseReadOnly(operation);
}

bool TVODVirtualTableManager::InsertRow(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                                        int32_t& updateCount, bool copying) {
    CheckNotReadOnly("INSERT");
    CheckPrivilege(vodpriv::Insert, "INSERT");
    // Bundling the arguments leaves the callback with two pointers to capture, which common
    // std::function implementations store without a heap allocation. The struct lives on this
    // frame, which is enough because RunChange makes its calls, including those of a RETRY, before
    // it returns.
    TInsertArgs insert{newRow, rowNo, version, updateCount, copying};
    return RunChange(vodrowop::Insert, &newRow, [this, a = &insert] {
        PerformInsert(a->Row, a->RowNo, a->Version, a->UpdateCount, a->Copying);
    });
}

bool TVODVirtualTableManager::UpdateRow(TVODCursor* cursor, TVODRowValues& newRow, int32_t rowNo,
                                        int32_t version, int32_t& updateCount) {
    CheckNotReadOnly("UPDATE");
    CheckPrivilege(vodpriv::Update, "UPDATE");
    // An unmodified row ends here with no lock taken and no trigger fired, but only after the
    // checks above, so a read-only table raises an error even then. False is also the result when
    // a BEFORE trigger aborts the change.
    if (!newRow.Modified)
        return false;
    bool locked = false;
    // Under the optimistic protocol the row is locked only now, before the old-row image is read,
    // and RunRowChange gives the lock back whether the change succeeds or fails. Otherwise the row
    // is only tested for changes, and locked stays false so that RunRowChange does not release a
    // lock this call never took.
    if (RecordLockProtocol() == kRecordLockOptimistic)
        locked = LockRow(cursor, rowNo, version, updateCount, false, true, true);
    else
        CheckRowUnchanged(rowNo, version, updateCount, false, false);
    return RunRowChange(vodrowop::Update, rowNo, locked, &newRow,
                        [&] { PerformUpdate(newRow, rowNo, version, updateCount); });
}

bool TVODVirtualTableManager::DeleteRow(TVODCursor* cursor, TVODRowValues& row, int32_t rowNo,
                                        int32_t version, int32_t& updateCount) {
    CheckNotReadOnly("DELETE");
    CheckPrivilege(vodpriv::Delete, "DELETE");
    // Unlike an update, a delete asks for the row lock under either protocol. There is no new row,
    // so its triggers get a null one; the row passed in goes only to PerformDelete.
    bool locked = LockRow(cursor, rowNo, version, updateCount, false, false, true);
    return RunRowChange(vodrowop::Delete, rowNo, locked, nullptr,
                        [&] { PerformDelete(row, rowNo, version, updateCount); });
}

// ---- cursors and settings -----------------------------------------------------------

std::unique_ptr<TVODCursor> TVODVirtualTableManager::CreateCursor(const std::string& name,
                                                                  bool readOnly, bool exclusive,
                                                                  bool indexed) {
    TVODEvalExecutionServices* execution = Session().GetExecutionServices();
    if (!execution)
        RaiseVODError(voderr::Cursor, voderr::CursorMsg,
                      {name, "0", "0", "Cursors are not available in this session"});
    // The table can only narrow the request to read-only. System tables get no exception here,
    // unlike in CheckNotReadOnly.
    return execution->CreateCursor(*this, name, readOnly || virtualTable_->IsReadOnly(), exclusive,
                                   indexed);
}

std::unique_ptr<TVODCursor> TVODVirtualTableManager::CreateSourceCursor(const std::string& name,
                                                                        bool readOnly,
                                                                        bool exclusive,
                                                                        bool indexed) {
    // Raised only for a stored table and only while CreateCursor runs. Both exits lower it again,
    // since a flag left up by a failed open would still mark the next, ordinary cursor.
    lendingToSource_ = AsStoredTable() != nullptr;
    try {
        std::unique_ptr<TVODCursor> cursor = CreateCursor(name, readOnly, exclusive, indexed);
        lendingToSource_ = false;
        return cursor;
    } catch (...) {
        lendingToSource_ = false;
        throw;
    }
}

bool TVODVirtualTableManager::KeepTablesOpenSetting() {
    return Session().GetKeepTablesOpen();
}

int32_t TVODVirtualTableManager::RecordLockProtocol() {
    return Session().GetRecordLockProtocol();
}

int32_t TVODVirtualTableManager::RecordLockRetryCount() {
    // Capped before the cast: 3000000000 becomes 2147483647, where the bare cast would give a
    // negative count.
    return static_cast<int32_t>(std::min<uint32_t>(Session().GetRecordLockRetryCount(), INT32_MAX));
}

int32_t TVODVirtualTableManager::RecordLockWaitTime() {
    return static_cast<int32_t>(std::min<uint32_t>(Session().GetRecordLockWaitTime(), INT32_MAX));
}

bool TVODVirtualTableManager::RecordChangeDetection() {
    return Session().GetRecordChangeDetection();
}

bool TVODVirtualTableManager::ForceBufferFlush() {
    return Session().GetForceBufferFlush();
}
