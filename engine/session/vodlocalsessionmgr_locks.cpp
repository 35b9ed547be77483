// The session's lists of held locks and of buffer statistics, and the
// reset of the statistics, over the databases and tables it has open.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodpublishfile.h"
#include "engine/storage/vodrowfile.h"

// Takes snapshots of the locks and buffer counters in a session's open databases, and zeroes those
// counters on request. Collecting empties the session's list and fills it again through two shared
// walks, one over open databases and one over their open tables, so the lists go stale until
// collected anew. Resetting takes the same walks under the session lock. Lock types 1 to 6 have
// names, 6 being Row; other numbers give an empty text.
std::string GetLockTypeName(int32_t lockType) {
    static const char* const kNames[] = {"Shared", "Exclusive",   "Read",
                                         "Write",  "Transaction", "Row"};
    return lockType >= 1 && lockType <= 6 ? kNames[lockType - 1] : std::string();
}

namespace {

// The lock kinds an object's held-lock state can show, in listing order.
constexpr int32_t kHeldKinds[] = {vodlock::Shared, vodlock::Exclusive, vodlock::Read,
                                  vodlock::Write, vodlock::Transaction};

// Every open table of a database that is not transient (the Information
// tables and query results are).
template <class Fn>
void ForEachOpenTable(TVODLocalDatabaseManager& database, Fn fn) {
    // The walk keeps its place in handle, which starts at zero and is passed back to NextManager
    // on each turn.
    int32_t handle = 0;
    TVODSchemaObjectManager* manager = nullptr;
    while (database.GetTableManagers().NextManager(handle, manager)) {
        // Managers that are not table managers give null here. The order of the tests matters:
        // null is ruled out before the manager is used, and an unopened one before its table is
        // asked for.
        auto* table = dynamic_cast<TVODTableManager*>(manager);
        if (!table || !table->Opened || table->Table().IsTransient())
            continue;
        fn(*table);
    }
}

}  // namespace

template <class Fn>
void TVODLocalSessionManager::ForEachOpenDatabase(Fn fn) {
    int32_t handle = 0;
    TVODHandleObject* object = nullptr;
    while (Databases->FindNextObject(handle, object)) {
        auto* manager = dynamic_cast<TVODLocalDatabaseManager*>(object);
        // The configuration database is left out, so its locks and buffers appear in neither list
        // and its counters are not reset.
        if (manager && manager != configDatabase_ && manager->IsOpen)
            fn(*manager);
    }
}

void TVODLocalSessionManager::CollectLocks() {
    ClearLocks();
    ForEachOpenDatabase([&](TVODLocalDatabaseManager& database) {
        const std::string databaseName = database.Database().GetName();
        auto add = [&](const std::string& name, const std::string& type, int32_t lockType,
                       int32_t rowNo) {
            // Row number 0 marks a lock on a whole object; row locks carry the number of their
            // row.
            Locks.push_back(TVODLock{databaseName, name, CapitalizeWords(type), lockType, rowNo});
        };
        auto addHeld = [&](const TVODLockableConfigObject& object) {
            // One entry arises per kind held, so a table held for both Read and Write is listed
            // twice.
            for (int32_t kind : kHeldKinds)
                if (object.HoldsLock(kind))
                    add(object.GetName(), object.GetTypeName(), kind, 0);
        };
        TVODCatalog& catalog = database.Catalog();
        addHeld(catalog);
        addHeld(database.Database());
        TVODSchema& schema = catalog.DefaultSchema();
        for (int32_t i = 0; i < schema.BaseTables().Count(); ++i)
            addHeld(*static_cast<TVODLockableConfigObject*>(schema.BaseTables().GetItem(i)));
        for (int32_t i = 0; i < schema.TemporaryTables().Count(); ++i) {
            auto& table = *static_cast<TVODBaseTable*>(schema.TemporaryTables().GetItem(i));
            // The list is filtered by the table's own IsTemporary, so an entry that denies it is
            // passed over.
            if (table.IsTemporary())
                addHeld(table);
        }
        for (TVODConfigObjects* routines : {static_cast<TVODConfigObjects*>(&schema.Procedures()),
                                            static_cast<TVODConfigObjects*>(&schema.Functions())})
            for (int32_t i = 0; i < routines->Count(); ++i)
                addHeld(*static_cast<TVODLockableConfigObject*>(routines->GetItem(i)));
        // Object locks above come from the catalog, whether or not a table is open. Row locks are
        // kept by the table managers, so only open tables can add them.
        ForEachOpenTable(database, [&](TVODTableManager& table) {
            const std::string name = table.Table().GetName();
            auto addRows = [&](const TVODRowLocks& locks) {
                // NextLockedRow moves rowNo on to the next locked row and returns false after the
                // last one.
                int32_t rowNo = 0;
                while (locks.NextLockedRow(rowNo))
                    add(name, "Row", vodlocktype::Row, rowNo);
            };
            addRows(table.RowLocks());
            // Row locks of a transaction are kept apart from the ordinary ones and are listed only
            // while the table holds its transaction lock.
            if (table.Table().HoldsLock(vodlock::Transaction))
                addRows(table.TransactionRowLocks());
        });
    });
}

void TVODLocalSessionManager::ClearLocks() {
    Locks.clear();
}

namespace {

void AddStatistics(std::vector<TVODStatistics>& list, const std::string& database,
                   const std::string& table, const char* name, TVODTableFileManager* files) {
    // A table may have no manager of this kind, in which case no entry is made.
    if (!files)
        return;
    const TVODCacheStatistics& counters = files->Statistics();
    TVODStatistics entry;
    entry.DatabaseName = database;
    entry.TableName = table;
    entry.BufferMgr = name;
    // Capacity and fill are counted in blocks and listed in bytes: 3 buffers of 4096 bytes give
    // 12288.
    const int64_t blockSize = files->GetBlockSize();
    entry.MaxBufferSize = static_cast<int64_t>(files->GetCapacity()) * blockSize;
    entry.CurrentBufferSize = static_cast<int64_t>(files->GetBufferCount()) * blockSize;
    entry.Hits = counters.Hits;
    entry.Misses = counters.Misses;
    // With 2 hits and 1 miss, lookups is 3 and the ratio is (200 + 1) / 3 = 67, times 100 = 6700,
    // meaning 67.00 percent. Without lookups the ratio is 0, which also avoids dividing by zero.
    const int64_t lookups = counters.Hits + counters.Misses;
    // Ten-thousandths, rounded to hundredths.
    entry.HitRatio = lookups == 0 ? 0 : (counters.Hits * 100 + lookups / 2) / lookups * 100;
    entry.Reads = counters.Reads;
    entry.BytesRead = counters.BytesRead;
    entry.Writes = counters.Writes;
    entry.BytesWritten = counters.BytesWritten;
    list.push_back(entry);
}

// The buffer managers of a table: rows, indexes, BLOBs when it has BLOB
// columns, published updates when it is published.
template <class Fn>
void ForEachBufferManager(TVODTableManager& table, Fn fn) {
    // The text becomes the entry's BufferMgr. Casting to the common base lets one callback serve
    // the different managers, which may be null.
    fn("Row", static_cast<TVODTableFileManager*>(table.GetRowsetManager()));
    fn("Index", static_cast<TVODTableFileManager*>(table.GetIndexManager()));
    if (table.HasBlobFile())
        fn("BLOB", static_cast<TVODTableFileManager*>(table.GetBlobManager()));
    if (table.Table().Published())
        fn("Published Updates",
           static_cast<TVODTableFileManager*>(table.GetPublishedUpdatesManager()));
}

}  // namespace

// Yields one entry per buffer manager, so a table without BLOBs that is not published gives up to
// two, Row and Index.
void TVODLocalSessionManager::CollectStatistics() {
    ClearStatistics();
    ForEachOpenDatabase([&](TVODLocalDatabaseManager& database) {
        ForEachOpenTable(database, [&](TVODTableManager& table) {
            ForEachBufferManager(table, [&](const char* name, TVODTableFileManager* files) {
                AddStatistics(Statistics, database.Database().GetName(), table.Table().GetName(),
                              name, files);
            });
        });
    });
}

void TVODLocalSessionManager::ClearStatistics() {
    Statistics.clear();
}

void TVODLocalSessionManager::ResetStatistics() {
    // No time limit: the engine's own threads give the session up in time.
    LockSession(UINT32_MAX, 1);
    // The lock is taken before the try, so a failed LockSession is not followed by an unlock. Only
    // the managers' counters are reset; entries already in Statistics keep their figures until the
    // next collection.
    try {
        ForEachOpenDatabase([&](TVODLocalDatabaseManager& database) {
            ForEachOpenTable(database, [&](TVODTableManager& table) {
                ForEachBufferManager(table, [](const char*, TVODTableFileManager* files) {
                    if (files)
                        files->ResetStatistics();
                });
            });
        });
    } catch (...) {
        // The session must be given up on this path too, or it would stay locked after an error.
        UnlockSession();
        throw;
    }
    UnlockSession();
}
