// Cached updates of a local cursor. The cache area and the manager that
// makes it belong to the session (engine/session/vodcachedupdatesmgr.h);
// the cursor applies the changes recorded in the cache to its own table as
// update records, inside one bulk update, so that they land whole or not
// at all.

#include "engine/eval/vodtablemgr.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/session/vodcachedupdatesmgr.h"

namespace {

constexpr int32_t kApplyStreamCapacity = 65536;

}  // namespace

TVODCursor* TVODLocalCursor::CacheCursor() const {
    return CachedUpdates ? CachedUpdates->CacheCursor() : nullptr;
}

void TVODLocalCursor::StartCachedUpdates() {
    Logged(vodcursorop::StartCachedUpdates, [&] {
        auto* session = dynamic_cast<TVODLocalSessionManager*>(&TableManager->Session());
        TVODCachedUpdatesManager* manager = session ? session->GetCachedUpdatesManager() : nullptr;
        if (!manager)
            RaiseVODError(voderr::CachedUpdates, voderr::CachedUpdatesMsg,
                          {Name, "Cached updates are not available in this session"});
        // An area whose private session stopped holds nothing any more.
        if (CachedUpdates && !CachedUpdates->CacheCursor())
            CachedUpdates.reset();
        if (!CachedUpdates)
            CachedUpdates = manager->CreateCacheCursor(*this);
        // The reloaded cache shows the table as it is now: changes recorded
        // before no longer match its rows and are dropped with them.
        manager->LoadCache(*this, *CachedUpdates);
        manager->ClearCachedUpdates(*CachedUpdates);
    });
}

void TVODLocalCursor::ApplyCachedUpdates(bool ignoreMissing) {
    Logged(vodcursorop::ApplyCachedUpdates, [&] {
        if (!CacheCursor())
            return;
        TVODCachedUpdatesManager& manager = *CachedUpdates->Manager();
        TVODMemoryStream stream;
        stream.SetCapacity(kApplyStreamCapacity);
        manager.SaveCachedUpdates(*CachedUpdates, stream, false);
        const int64_t size = stream.GetSize();
        stream.SetPosition(0);
        if (size > 0)
            ApplyUpdateRecords(stream, size, ignoreMissing);
        manager.ClearCachedUpdates(*CachedUpdates);
    });
}

void TVODLocalCursor::CancelCachedUpdates() {
    Logged(vodcursorop::CancelCachedUpdates, [&] {
        if (!CacheCursor())
            return;
        TVODCachedUpdatesManager& manager = *CachedUpdates->Manager();
        // The cache shows the table again, so that no discarded change
        // stays in view to be edited further.
        manager.LoadCache(*this, *CachedUpdates);
        manager.ClearCachedUpdates(*CachedUpdates);
    });
}

void TVODLocalCursor::ApplyUpdatesFromStream(TVODMemoryStream& stream, int32_t size,
                                             bool ignoreMissing) {
    Logged(vodcursorop::ApplyCachedUpdates,
           [&] { ApplyUpdateRecords(stream, size, ignoreMissing); });
}

void TVODLocalCursor::ApplyUpdateRecords(TVODMemoryStream& stream, int64_t size,
                                         bool ignoreMissing) {
    auto* table = dynamic_cast<TVODTableManager*>(TableManager);
    if (!table)
        RaiseVODError(voderr::CachedUpdates, voderr::CachedUpdatesMsg,
                      {Name,
                       "Cursor does not have access to a primary key for the underlying "
                       "table, view, or query"});
    BeginBulkUpdate();
    try {
        table->RequirePrimaryKey();
        table->ApplyUpdatesFromStream(stream, ignoreMissing, size);
        RestorePosition();
        CommitBulkUpdate();
    } catch (...) {
        try {
            RollbackBulkUpdate();
        } catch (...) {
            // The failure of the apply is what the caller must see.
        }
        throw;
    }
}
