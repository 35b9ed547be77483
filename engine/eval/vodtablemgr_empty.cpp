// Emptying a table, and the pass that checks every live row against the
// table's constraints before a table is emptied or after its rows were
// copied.

#include <exception>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodlockmgr.h"

namespace {

std::string MessageOf(const std::exception& error) {
    if (const auto* engine = dynamic_cast<const EVODException*>(&error))
        return engine->ErrorMsg();
    return error.what();
}

// Checks every live row with CheckRow and releases the parent-key locks the
// check took; the first failure is logged with errorFormat (the row's key
// text and the error's message) and propagates. Answers the last progress
// answer.
bool CheckEveryRow(TVODTableManager& manager, int32_t operation, bool foreignKeysOnly,
                   const std::string& phase, const std::string& errorFormat) {
    TVODBaseTable& table = manager.Table();
    manager.Session().ReportAltering(0, table, phase);
    TVODProgressRun progress(manager);
    TVODRowsetRowValues values(table.GetColumns(), &manager);
    int32_t slots = manager.GetRowSlotCount();
    bool going = true;
    for (int32_t rowNo = 1; rowNo <= slots && going; ++rowNo) {
        {
            TVODStoredRowScope row(manager, values, rowNo);
            if (row.IsLive()) {
                try {
                    // A delete check reads the old keys under the row
                    // navigator.
                    manager.GotoRow(rowNo);
                    manager.CheckRow(values, rowNo, operation, foreignKeysOnly);
                    manager.ReleaseReferencedParentKeyLocks(true);
                } catch (const std::exception& error) {
                    manager.ReleaseReferencedParentKeyLocks(false);
                    manager.LogMessage(ComposeMessage(
                        errorFormat, {manager.GetKeyText(values), MessageOf(error)}));
                    throw;
                }
            }
        }
        going = manager.UpdateProgressPercent(ProgressPercent(rowNo, slots));
    }
    return going;
}

bool EmptyPublishedTable(TVODTableManager& manager) {
    // Resetting the files would drop the records not saved yet and tell a
    // copy that loads the updates nothing: the rows are deleted one by one
    // instead, each logged, in one commit. Each delete checks the keys that
    // refer to the row.
    TVODProgressRun progress(manager);
    TVODRowsetRowValues values(manager.Table().GetColumns(), &manager);
    manager.BeginBulkUpdate();
    bool going = true;
    try {
        const int32_t slots = manager.GetRowSlotCount();
        for (int32_t rowNo = 1; rowNo <= slots && going; ++rowNo) {
            {
                TVODStoredRowScope row(manager, values, rowNo);
                if (row.IsLive()) {
                    int32_t updateCount = row->GetUpdateCounter();
                    manager.PerformDelete(values, rowNo, row->GetVersion(), updateCount);
                }
            }
            going = manager.UpdateProgressPercent(ProgressPercent(rowNo, slots));
        }
        if (going)
            manager.CommitBulkUpdate();
        else
            manager.RollbackBulkUpdate();
    } catch (...) {
        try {
            manager.RollbackBulkUpdate();
        } catch (...) {
            // The failure of the emptying is the one reported.
        }
        throw;
    }
    return going;
}

}  // namespace

bool TVODTableManager::CheckAllRows(int32_t operation, const std::string& phase,
                                    const std::string& errorFormat) {
    return CheckEveryRow(*this, operation, true, phase, errorFormat);
}

bool TVODTableManager::EmptyTable(bool ignoreConstraints) {
    if (table_->Published())
        return EmptyPublishedTable(*this);
    if (!ignoreConstraints) {
        // The pass reads under the read lock its change detection takes.
        TVODReadScope read(*this);
        if (!CheckEveryRow(*this, vodcheck::Delete, false, "Checking constraints",
                           "The empty could not complete due to an error with the row %s (%s)"))
            return false;
    }
    for (TVODTableFileManager* file : FileSet())
        file->Reset();
    if (!HoldsExclusiveLock()) {
        TVODLockScope transaction(*this, vodlock::Transaction);
        TVODLockScope write(*this, vodlock::Write);
        // From the first write on the emptying is finished by the next
        // open if this one is cut short.
        MarkEmptying(true);
        FlushChanges(Session().GetForceBufferFlush());
        MarkEmptying(false);
    }
    return true;
}
