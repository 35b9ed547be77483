/*
 * Gives a session a private place to hold a cursor's row changes. CreateCacheCursor checks the
 * cursor's primary key, starts the private session if needed and builds a table there shaped like
 * the cursor's; LoadCache then copies the rows in, and SaveCachedUpdates writes out what was
 * recorded since. Areas and their manager point at each other through caches_ and manager_, and
 * Forget cuts both links. Areas must be released while the private session is open, because their
 * tables live in its cache database.
 */
#include "engine/session/vodcachedupdatesmgr.h"

#include <algorithm>
#include <exception>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"

namespace {

constexpr int32_t kSharedMode = 1;
constexpr char kCacheSessionName[] = "CacheManager";
constexpr char kCacheSessionDescription[] = "Cache Manager Session";
constexpr char kNoPrimaryKey[] =
    "Cursor does not have access to a primary key for the underlying table, view, or query";

}  // namespace

// ---- the session's manager -----------------------------------------------------------

std::unique_ptr<TVODCachedUpdatesManager> TVODLocalSessionManager::CreateCachedUpdatesManager() {
    return std::make_unique<TVODCachedUpdatesManager>(Engine(), this);
}

// The first call makes the manager and later calls return the same one. In the private session the
// result stays null.
TVODCachedUpdatesManager* TVODLocalSessionManager::GetCachedUpdatesManager() {
    if (!cachedUpdates_)
        cachedUpdates_ = CreateCachedUpdatesManager();
    // Made after the configuration opened, it starts now.
    if (cachedUpdates_ && IsOpen)
        cachedUpdates_->StartCacheSession();
    return cachedUpdates_.get();
}

// ---- the private session ---------------------------------------------------------------

TVODCachedUpdatesSessionManager::TVODCachedUpdatesSessionManager(TVODEngineManager* engine,
                                                                 TVODLocalSessionManager* owner)
    : TVODLocalSessionManager(engine, false, owner->Services()), owner_(owner) {}

// Closing here, not in the base destructor, matters: by then virtual calls would no longer reach
// this class's CloseConfiguration, which drops the cache database.
TVODCachedUpdatesSessionManager::~TVODCachedUpdatesSessionManager() {
    try {
        CloseSession();
    } catch (...) {
        // A destructor cannot report; the in-memory files go with the
        // engine's memory file manager at the latest.
    }
}

std::unique_ptr<TVODCachedUpdatesManager>
TVODCachedUpdatesSessionManager::CreateCachedUpdatesManager() {
    // Null ends the nesting: a manager's constructor makes another private session, which must not
    // get a manager in its turn.
    return nullptr;
}

// The base call comes first because Config() is used below, and the path is set before the
// database is opened. cacheDatabase_ is assigned last, so a failed open leaves CloseConfiguration
// nothing to drop.
void TVODCachedUpdatesSessionManager::OpenConfiguration() {
    TVODLocalSessionManager::OpenConfiguration();
    TVODDatabaseContainer& database = *Config()->CursorCacheDatabase();
    database.SetPath(EnsureTrailingBackslash(ProcessText) +
                     EnsureTrailingBackslash(IntToText(SessionID())) +
                     EnsureTrailingBackslash(SessionName) + database.GetName());
    database.SetModified(false);
    Config()->SetModified(false);
    TVODLocalDatabaseManager* manager = GetDatabaseManager(database);
    manager->Open(kSharedMode);
    cacheDatabase_ = manager;
}

// Dropping the cache database may fail, yet the base close still runs; the saved exception is
// thrown again afterwards.
void TVODCachedUpdatesSessionManager::CloseConfiguration() {
    std::exception_ptr failure;
    if (TVODLocalDatabaseManager* database = cacheDatabase_) {
        // Cleared before the work, so a second close does not try the drop again.
        cacheDatabase_ = nullptr;
        try {
            database->Close(true);
            // The files are deleted as the System user, and both paths pop the user to keep the
            // stack balanced.
            PushUser();
            SetCurrentUser(Config()->SystemUser());
            try {
                database->DeleteDatabaseFiles();
            } catch (...) {
                PopUser();
                throw;
            }
            PopUser();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    TVODLocalSessionManager::CloseConfiguration();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- a cursor's cache area ---------------------------------------------------------------

TVODCachedUpdates::TVODCachedUpdates(TVODCachedUpdatesManager& manager, TVODBaseTable& table,
                                     std::unique_ptr<TVODCursor> cursor)
    : manager_(&manager), table_(&table), cursor_(std::move(cursor)) {
    manager.caches_.push_back(this);
}

TVODCachedUpdates::~TVODCachedUpdates() {
    try {
        Release();
    } catch (...) {
        // A destructor cannot report; the table's files are in memory and
        // go with the private session.
    }
}

// Valid only before Release, since it follows manager_; the reference cast throws std::bad_cast if
// the manager found is of another type.
TVODTableManager& TVODCachedUpdates::TableManager() const {
    TVODLocalDatabaseManager& database = *manager_->CacheSession().CacheDatabase();
    return dynamic_cast<TVODTableManager&>(database.GetTableManagers().GetManager(*table_));
}

// manager_ is cleared first, so a repeated call returns at once, even after a failure further
// down. The cursor is freed before its table is discarded, and the discard is left out when the
// private session has no cache database any more.
void TVODCachedUpdates::Release() {
    TVODCachedUpdatesManager* manager = manager_;
    if (!manager)
        return;
    manager_ = nullptr;
    manager->Forget(*this);
    cursor_.reset();
    if (TVODLocalDatabaseManager* database = manager->CacheSession().CacheDatabase())
        database->DiscardTemporaryTable(table_);
    table_ = nullptr;
}

// ---- the manager -----------------------------------------------------------------------

TVODCachedUpdatesManager::TVODCachedUpdatesManager(TVODEngineManager* engine,
                                                   TVODLocalSessionManager* session)
    : engine_(engine),
      session_(session),
      cacheSession_(std::make_unique<TVODCachedUpdatesSessionManager>(engine, session)) {}

TVODCachedUpdatesManager::~TVODCachedUpdatesManager() {
    try {
        StopCacheSession();
    } catch (...) {
        // A destructor cannot report; the private session is closed anyway.
    }
    // Cuts off any area still listed, so that its later Release does not reach a destroyed
    // manager. Forget erases from caches_, hence the copy.
    for (TVODCachedUpdates* cache : std::vector<TVODCachedUpdates*>(caches_))
        Forget(*cache);
}

void TVODCachedUpdatesManager::RaiseCacheError(const TVODCursor& cursor, const std::string& text) {
    RaiseVODError(voderr::CachedUpdates, voderr::CachedUpdatesMsg, {cursor.Name, text});
}

// Assign must precede the three overrides, which it would otherwise overwrite, and all settings
// are in place before the session opens. started_ is set last, so a start that throws is attempted
// again on the next call.
void TVODCachedUpdatesManager::StartCacheSession() {
    if (started_)
        return;
    TVODCachedUpdatesSessionManager& session = *cacheSession_;
    // The owner's settings, with a private configuration in memory that
    // logs nothing: nothing of the cache reaches a disk.
    session.Settings->Assign(session_->Settings.get());
    session.Settings->SetConfigMemory(true);
    session.Settings->SetConfigFlag(true);
    session.Settings->SetLogCategories(0);
    session.OpenSession(
        TVODEnvironment::MachineName() + ":" + std::to_string(TVODEnvironment::ProcessIdentifier()),
        kCacheSessionName, kCacheSessionDescription);
    session.SetCurrentUser(session.Config()->SystemUser());
    started_ = true;
}

// Areas are released before the session closes because discarding their tables needs the cache
// database. One failure does not stop the rest: the first is kept and thrown at the end.
void TVODCachedUpdatesManager::StopCacheSession() {
    if (!started_)
        return;
    std::exception_ptr failure;
    for (TVODCachedUpdates* cache : std::vector<TVODCachedUpdates*>(caches_)) {
        try {
            cache->Release();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    started_ = false;
    try {
        cacheSession_->SetCurrentUser(nullptr);
        cacheSession_->CloseSession();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TVODCachedUpdatesManager::Forget(TVODCachedUpdates& cache) {
    caches_.erase(std::remove(caches_.begin(), caches_.end(), &cache), caches_.end());
    cache.manager_ = nullptr;
}

void TVODCachedUpdatesManager::CheckPrimaryKey(const TVODCursor& cursor) {
    const int32_t key = cursor.Indexes().FindIndexByType(kIndexTypePrimaryKey);
    if (key >= 0) {
        const TVODIndexColumnDefs& columns = cursor.Indexes().Index(key).GetIndexColumns();
        // A key is refused when its one column is internal; a key of two columns passes even if
        // one of them is internal, and a key without columns is refused.
        const bool rowIDOnly =
            columns.Count() == 1 && cursor.Columns().Column(columns.ColumnIndex(0)).IsInternal();
        if (columns.Count() > 0 && !rowIDOnly)
            return;
    }
    RaiseCacheError(cursor, kNoPrimaryKey);
}

// The key check comes before anything is created, so a refused cursor leaves nothing behind. Until
// EndCreateTemporaryTable succeeds a failure cancels the unfinished table; after that it discards
// the finished one.
std::unique_ptr<TVODCachedUpdates> TVODCachedUpdatesManager::CreateCacheCursor(TVODCursor& cursor) {
    CheckPrimaryKey(cursor);
    StartCacheSession();
    TVODLocalDatabaseManager& database = *cacheSession_->CacheDatabase();
    TVODBaseTable* table = database.BeginCreateTemporaryTable(cursor.Name, false);
    try {
        table->Columns().Assign(cursor.Columns(), false);
        table->Indexes().Assign(cursor.Indexes(), false);
        table->SetPublished(true);
        table->CachedUpdates = true;
        database.EndCreateTemporaryTable(table);
    } catch (...) {
        database.CancelCreateTemporaryTable(table);
        throw;
    }
    std::unique_ptr<TVODCursor> cacheCursor;
    try {
        cacheCursor.reset(database.OpenTable("", table->GetName(), false, false));
        cacheCursor->SetActiveIndex(cursor.GetActiveIndex());
    } catch (...) {
        cacheCursor.reset();
        database.DiscardTemporaryTable(table);
        throw;
    }
    return std::make_unique<TVODCachedUpdates>(*this, *table, std::move(cacheCursor));
}

void TVODCachedUpdatesManager::LoadCache(TVODCursor& cursor, TVODCachedUpdates& cache) {
    TVODBaseTable& table = *cache.Table();
    TVODCursor& cacheCursor = *cache.CacheCursor();
    // The copy is no change of the cache: it is loaded unpublished, and
    // the rows keep their own default and identity values.
    table.SetPublished(false);
    table.LoadingCache = true;
    // Shared by the success and failure paths, so that changes made after a failed load are
    // recorded too.
    auto restore = [&] {
        table.LoadingCache = false;
        table.SetPublished(true);
    };
    try {
        cacheCursor.Empty();
        TVODMemoryStream stream;
        cursor.SaveToStream(stream, false);
        stream.SetPosition(0);
        cacheCursor.LoadFromStream(stream, static_cast<int32_t>(stream.GetSize()));
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TVODCachedUpdatesManager::SaveCachedUpdates(TVODCachedUpdates& cache, TVODMemoryStream& stream,
                                                 bool withLength) {
    cache.TableManager().SaveAllUpdatesToStream(stream, withLength);
}

void TVODCachedUpdatesManager::ClearCachedUpdates(TVODCachedUpdates& cache) {
    cache.TableManager().ClearPublishedUpdates();
}
