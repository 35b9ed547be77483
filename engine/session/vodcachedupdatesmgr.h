#pragma once
// Cached updates: a cursor collects its row changes privately in a cache
// table and applies them to its real table in one step.
//
// Each local session owns one TVODCachedUpdatesManager, made on first use.
// The manager runs a private session (TVODCachedUpdatesSessionManager) with
// a private in-memory configuration, whose built-in database
// "__Cursor__Cache" lives in the engine's in-memory files under
//   <process text>\<private session ID>\CacheManager\__Cursor__Cache
// and is dropped when the private session closes; nothing of it reaches a
// disk, and another session cannot see it.
//
// For each cursor that starts caching, a transient table of that database
// takes a copy of the cursor's columns and indexes and then of its rows.
// The table is published, so every change made through the cache cursor is
// recorded as an update record (the copy itself is loaded unpublished).
// While a table carries the cached-updates mark its manager assigns no
// default values, and while it is also loading no identity values, so the
// copied rows keep what they bring. Applying writes the records to a
// memory stream that the real table loads; cancelling empties them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/vodlocalsessionmgr.h"

class TVODBaseTable;
class TVODCachedUpdatesManager;
class TVODCursor;
class TVODMemoryStream;
class TVODTableManager;

// The private session of a cached-updates manager: no configuration tables,
// no cached-updates manager of its own, and the cache database opened with
// the configuration and dropped when it closes.
class TVODCachedUpdatesSessionManager : public TVODLocalSessionManager {
public:
    TVODCachedUpdatesSessionManager(TVODEngineManager* engine, TVODLocalSessionManager* owner);
    ~TVODCachedUpdatesSessionManager() override;

    TVODLocalSessionManager* OwnerSession() const { return owner_; }
    TVODLocalDatabaseManager* CacheDatabase() const { return cacheDatabase_; }

protected:
    std::unique_ptr<TVODCachedUpdatesManager> CreateCachedUpdatesManager() override;
    void OpenConfiguration() override;
    void CloseConfiguration() override;

private:
    TVODLocalSessionManager* owner_;
    TVODLocalDatabaseManager* cacheDatabase_ = nullptr;
};

// The cache area of one cursor: the cache table and the cursor on it. The
// area belongs to the cursor that caches; when the private session stops
// first, the manager releases the area's table and cursor and the area is
// left empty.
class TVODCachedUpdates {
public:
    TVODCachedUpdates(TVODCachedUpdatesManager& manager, TVODBaseTable& table,
                      std::unique_ptr<TVODCursor> cursor);
    // Frees the cache cursor and discards the cache table.
    ~TVODCachedUpdates();
    TVODCachedUpdates(const TVODCachedUpdates&) = delete;
    TVODCachedUpdates& operator=(const TVODCachedUpdates&) = delete;

    // Null once released.
    TVODCursor* CacheCursor() const { return cursor_.get(); }
    TVODCachedUpdatesManager* Manager() const { return manager_; }
    TVODBaseTable* Table() const { return table_; }
    // The cache table's manager (open while the cache cursor is).
    TVODTableManager& TableManager() const;
    // Frees the cursor and discards the table; nothing when released.
    void Release();

private:
    friend class TVODCachedUpdatesManager;
    TVODCachedUpdatesManager* manager_;
    TVODBaseTable* table_;
    std::unique_ptr<TVODCursor> cursor_;
};

class TVODCachedUpdatesManager {
public:
    // Creates the private session (not opened yet).
    TVODCachedUpdatesManager(TVODEngineManager* engine, TVODLocalSessionManager* session);
    // Stops the private session; a failure is dropped there.
    virtual ~TVODCachedUpdatesManager();
    TVODCachedUpdatesManager(const TVODCachedUpdatesManager&) = delete;
    TVODCachedUpdatesManager& operator=(const TVODCachedUpdatesManager&) = delete;

    // 1307 with the cursor's name and text.
    [[noreturn]] virtual void RaiseCacheError(const TVODCursor& cursor, const std::string& text);
    // Opens the private session once: private in-memory configuration, no
    // log categories, the System user current.
    virtual void StartCacheSession();
    // Releases every cache area, then closes the private session.
    virtual void StopCacheSession();

    // 1307 unless the cursor has a primary-key index that is not the
    // single row-identifier column.
    void CheckPrimaryKey(const TVODCursor& cursor);
    // A new cache table made after cursor and a cursor on it, as an area.
    std::unique_ptr<TVODCachedUpdates> CreateCacheCursor(TVODCursor& cursor);
    // Fills the cache table with the cursor's rows, recording no change.
    void LoadCache(TVODCursor& cursor, TVODCachedUpdates& cache);
    // The recorded changes as int32 length-prefixed update records.
    void SaveCachedUpdates(TVODCachedUpdates& cache, TVODMemoryStream& stream, bool withLength);
    void ClearCachedUpdates(TVODCachedUpdates& cache);

    TVODEngineManager* EngineManager() const { return engine_; }
    TVODLocalSessionManager* Session() const { return session_; }
    TVODCachedUpdatesSessionManager& CacheSession() const { return *cacheSession_; }
    bool Started() const { return started_; }

private:
    friend class TVODCachedUpdates;
    void Forget(TVODCachedUpdates& cache);

    TVODEngineManager* engine_;
    TVODLocalSessionManager* session_;
    std::unique_ptr<TVODCachedUpdatesSessionManager> cacheSession_;
    bool started_ = false;
    // The live areas, released when the private session stops.
    std::vector<TVODCachedUpdates*> caches_;
};
