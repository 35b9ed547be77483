#pragma once
// Schema object managers: every base table, view and routine of an open
// database that a session uses has one manager at run time. The manager
// owns what the object needs while in use (a table's files, a view's
// prepared query, a routine's prepared body), counts its opens, takes and
// releases the object's cross-process locks through the database's lock
// manager and keeps the object's expressions prepared in the session's
// evaluator under a context of its own.
//
// A manager cycles between closed (nothing held), open and in use
// (OpenCount > 0) and, when it is kept open, open and idle (OpenCount 0,
// files and shared or exclusive lock kept, prepared expressions released).
// Beside its opens a manager counts holds of its lock alone (LockHoldCount):
// a table that only reads keeps its related tables' shared locks so, with
// their files closed. The lock goes with the last open or hold, whichever
// comes later.
//
// Each database keeps three registries, one per kind of object; a
// registry is a handle table, and each catalog object remembers the handle
// of its manager (0: none). The table registry also fans the steps of a
// database transaction out to its table managers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/eval/vodeval_values.h"
#include "engine/eval/vodevalservices.h"
#include "engine/foundation/vodhandles.h"

class TVODLocalExprEvaluator;
class TVODPrivilegedConfigObject;
class TVODTableManager;
struct TVODFileSnapshot;

// The images of a table's write-buffered files at one moment, from which
// a failing statement is taken back.
using TVODFileImages = std::vector<std::unique_ptr<TVODFileSnapshot>>;

// How an open that takes the object's dependencies takes them: opened
// whole, for a user that may change the object (its checks and cascades
// need them), or by their locks alone, for a user that only reads it.
enum class TVODDependencyUse : uint8_t { Open, LockOnly };

class TVODSchemaObjectManager : public TVODHandleObject {
public:
    // Takes the session's evaluator and makes a context bound to the
    // database. Neither argument is owned.
    TVODSchemaObjectManager(TVODEvalDatabaseManager& databaseManager,
                            TVODPrivilegedConfigObject& catalogObject);
    ~TVODSchemaObjectManager() override;
    TVODSchemaObjectManager(const TVODSchemaObjectManager&) = delete;
    TVODSchemaObjectManager& operator=(const TVODSchemaObjectManager&) = delete;

    // ---- virtual operations, in slot order -------------------------------
    // Whether the object stays open while idle; False in the base.
    virtual bool IsKeepOpen();
    // The kind's own steps; nothing in the base.
    virtual void OpenObject() {}
    // Brings a kept-open object up to date before it is used again.
    virtual void RefreshObject() {}
    virtual void OpenDependencies() {}
    virtual void PrepareObject() {}
    virtual void UnprepareObject() {}
    virtual void CloseDependencies() {}
    virtual void CloseObject() {}
    // The dependencies of a reading open, held by their locks where that
    // keeps them exactly as an open would (see TVODTableManager), and their
    // release; nothing in the base.
    virtual void LockDependencies() {}
    virtual void UnlockDependencies() {}
    // KeepOpen := False, then Close(True, True).
    virtual void ForceClose();
    // Counts an open; the first one opens and prepares the object, a later
    // one of an idle object refreshes it. An open re-entered while the
    // object is being opened only counts. use says how the dependencies
    // are taken when they are.
    virtual void Open(bool withDependencies, TVODDependencyUse use = TVODDependencyUse::Open);
    // Counts a close; the object is unprepared when no user is left and
    // closed (files and lock released) when forced or not kept open. With
    // the dependencies, the close gives back those of an open of the same
    // use, or of the other use when none is left.
    virtual void Close(bool force, bool withDependencies,
                       TVODDependencyUse use = TVODDependencyUse::Open);

    // ---- holds of the lock alone -----------------------------------------------
    // Takes the object's lock of lockType for a user that needs nothing else
    // of it (an open of a related table that only reads), unless the lock
    // is held already, and counts the hold. The object's files and
    // definitions stay as they are. Raises as LockObject does.
    void HoldLock(int32_t lockType);
    // Counts a hold off; the last one releases the lock unless the object
    // is open, whose close then releases it.
    void ReleaseHold();
    // Opens the object for its holds until the last of them goes, as the
    // opens they stand for would have kept it: for an object that must
    // then stay open past them (a database transaction took it in).
    void OpenForHolds();

    // ---- locks and checks ----------------------------------------------------
    // Kinds: 0 none, 1 shared, 2 exclusive, 3 read, 4 write, 5 transaction.
    // Answers True when the lock was newly taken. An exclusive request on
    // the session's own idle kept-open object drops its shared lock first.
    bool LockObject(int32_t lockType);
    void UnlockObject(int32_t lockType);
    // A read lock's release that may leave its byte in the lock file for
    // the next read (TVODLockManager::UnlockObjectLingering).
    void UnlockObjectLingering(int32_t lockType);
    // The end of a read under the object's read lock: lingering while the
    // table registry's lingering reads are on (TVODLingeringReads), else
    // released at once.
    void ReleaseReadLock();
    // The session's privilege check on the catalog object.
    virtual void CheckPrivilege(int32_t privilege, const std::string& operation);
    void SaveKeepOpen() { SavedKeepOpen = KeepOpen; }
    void RestoreKeepOpen() { KeepOpen = SavedKeepOpen; }

    TVODEvalDatabaseManager& DatabaseManager() const { return *databaseManager_; }
    TVODEvalSessionServices& Session() const { return databaseManager_->GetSessionServices(); }
    TVODPrivilegedConfigObject& CatalogObject() const { return *catalogObject_; }
    TVODLocalExprEvaluator& Evaluator() const { return *evaluator_; }
    TVODEvaluatorContext& Context() const { return *context_; }

    bool Prepared = false;
    bool Opened = false;
    // Re-entrancy guards of Open and Close.
    bool Opening = false;
    bool Closing = false;
    int32_t OpenCount = 0;
    // The opens that also opened the object's dependencies, and those that
    // took them by TVODDependencyUse::LockOnly.
    int32_t DependencyCount = 0;
    int32_t DependencyLockCount = 0;
    // The holds of the object's lock alone (HoldLock): while there are any,
    // closing the object keeps its lock, unless the manager is being
    // removed.
    int32_t LockHoldCount = 0;
    // OpenForHolds opened the object.
    bool OpenedForHolds = false;
    // The object stays open (files, lock) when OpenCount falls to 0.
    bool KeepOpen = false;
    // KeepOpen while a transaction or bulk update forces it on.
    bool SavedKeepOpen = false;
    // Set by the registry that removes the manager: the close then under
    // way is the last one before the manager is freed.
    bool Removing = false;

private:
    void OpenFirstTime();
    void ReuseIdle();
    // PrepareObject, undone again where it fails.
    void PrepareOrUndo();
    // The final stage of Close: CloseObject and the lock released (kept
    // for the holds left).
    void CloseAndUnlock();
    // The lock the object's open or holds keep: exclusive when held, else
    // shared.
    void ReleaseObjectLock();
    // One dependency level of use given back, or of the other use when
    // none of use is left.
    void CloseDependencyLevel(TVODDependencyUse use);

    TVODEvalDatabaseManager* databaseManager_;
    TVODPrivilegedConfigObject* catalogObject_;
    TVODLocalExprEvaluator* evaluator_;
    std::unique_ptr<TVODEvaluatorContext> context_;
};

class TVODSchemaObjectManagers {
public:
    // The handle table has GetCapacity entries; a subclass passes its own.
    TVODSchemaObjectManagers(TVODEvalDatabaseManager& databaseManager, int32_t capacity);
    // Frees every registered manager (Clear).
    virtual ~TVODSchemaObjectManagers();
    TVODSchemaObjectManagers(const TVODSchemaObjectManagers&) = delete;
    TVODSchemaObjectManagers& operator=(const TVODSchemaObjectManagers&) = delete;

    // ---- virtual operations, in slot order -------------------------------
    // A new manager of the kind for the object.
    virtual std::unique_ptr<TVODSchemaObjectManager> CreateManager(
        TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) = 0;
    virtual int32_t GetCapacity() const = 0;

    // ---- operations ----------------------------------------------------------
    // The object's registered manager, or a new one registered now.
    TVODSchemaObjectManager& GetManager(TVODPrivilegedConfigObject& object);
    // Locks (unless the manager is opening further up the call) and opens
    // the object's manager with its dependencies, taken as use says. A
    // failure releases the lock and drops a manager that never got open.
    TVODSchemaObjectManager& OpenManager(TVODPrivilegedConfigObject& object, int32_t lockType,
                                         TVODDependencyUse use = TVODDependencyUse::Open);
    // Unregisters, force-closes and frees the object's manager (a dropped
    // object); nothing when it has none.
    void RemoveManager(TVODPrivilegedConfigObject& object);
    // Closes every manager nobody uses (after COMMIT and ROLLBACK).
    void CloseIdleManagers();
    // Closes every manager, kept open or not (the database closes).
    void CloseAllManagers();
    // Iterates in handle order; handle 0 starts. False at the end.
    bool NextManager(int32_t& handle, TVODSchemaObjectManager*& manager) const;
    // Unregisters and frees every manager.
    void Clear();
    // The registered manager of the object, or null.
    TVODSchemaObjectManager* FindManager(const TVODPrivilegedConfigObject& object) const;
    // The manager registered under handle, or null.
    TVODSchemaObjectManager* FindByHandle(int32_t handle) const;
    // Expires when the registry is freed (its database closed): a holder
    // of one of its managers that may outlive it asks this first.
    std::weak_ptr<const void> LifeToken() const { return lifeToken_; }
    int32_t Count() const;

    TVODEvalDatabaseManager& DatabaseManager() const { return *databaseManager_; }

private:
    // With idleOnly, Close(False, True) on every manager nobody uses;
    // otherwise every manager loses KeepOpen first and gets the same close.
    void CloseManagers(bool idleOnly);

    TVODEvalDatabaseManager* databaseManager_;
    std::unique_ptr<TVODHandleObjects> managers_;
    std::shared_ptr<const void> lifeToken_ = std::make_shared<int>(0);
};

// The table registry of a database.
class TVODTableManagers : public TVODSchemaObjectManagers {
public:
    static constexpr int32_t kCapacity = 4096;
    explicit TVODTableManagers(TVODEvalDatabaseManager& databaseManager);
    // The closed tables that keep their file managers for their next open
    // (TVODTableManager::ParkStructures): at most kMaxParked at a time; the
    // one parked longest ago gives them up first. Shared with the parked
    // sets, which count themselves out whenever they go. The cached pages
    // their index files keep count against kMaxParkedCacheBytes together.
    static constexpr int32_t kMaxParked = 8;
    static constexpr int64_t kMaxParkedCacheBytes = 16 * 1024 * 1024;
    struct TParking {
        int32_t Count = 0;
        int64_t CacheBytes = 0;
        uint64_t LastTick = 0;
    };
    const std::shared_ptr<TParking>& Parking() const { return parking_; }
    // Drops the oldest parked sets until at most kMaxParked are left, with
    // at most kMaxParkedCacheBytes of cached pages.
    void LimitParked();
    // Whether a TVODLingeringReads stretch is on.
    bool LingeringReads() const { return lingeringReads_ > 0; }

    // A query-result table gets the execution layer's manager, any other
    // base table a table manager.
    std::unique_ptr<TVODSchemaObjectManager> CreateManager(
        TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) override;
    int32_t GetCapacity() const override { return kCapacity; }

    // The database transaction's steps on every registered table manager.
    void StartTransactionAll();
    void CommitTransactionAll();
    void RollbackTransactionAll();

    // Statement savepoints of the database transaction, one level per
    // statement running (a trigger's statements nest inside the one that
    // fired it). A table keeps the images of its files from before its
    // first write under the open levels (NoteStatementWrite, as each
    // statement on it begins); EndStatement(false) puts every table the
    // level's statement and the statements inside it wrote back as it was,
    // EndStatement(true) leaves the work to the level around it.
    void BeginStatement();
    void EndStatement(bool keep) noexcept;
    void NoteStatementWrite(TVODTableManager& table,
                            const std::shared_ptr<const TVODFileImages>& images);

private:
    friend class TVODLingeringReads;
    std::shared_ptr<TParking> parking_ = std::make_shared<TParking>();
    int32_t lingeringReads_ = 0;
    struct TStatementLevel {
        std::vector<std::pair<TVODTableManager*, std::shared_ptr<const TVODFileImages>>> tables;
    };
    std::vector<TStatementLevel> statementLevels_;

    void ForEachTableManager(bool goOnAfterFailure,
                             const std::function<void(TVODTableManager&)>& step);
};

// A stretch of a statement's own work (a query's build) in which a read of
// a table may leave the lock file's read byte taken for the next read of
// the same table (TVODLockManager::UnlockObjectLingering), so that reads
// one after another take one lock instead of one each. No code from outside
// the engine runs inside it: it is on only while the session has no
// progress or message handlers. The outermost stretch gives the byte back
// when it ends (Finish, or the destructor after an error), before the
// statement returns to its caller. Stretches nest.
class TVODLingeringReads {
public:
    TVODLingeringReads(TVODTableManagers& tables, bool on);
    ~TVODLingeringReads();
    TVODLingeringReads(const TVODLingeringReads&) = delete;
    TVODLingeringReads& operator=(const TVODLingeringReads&) = delete;
    // Ends the stretch; raises the read lock's unlock error when the byte
    // cannot be given back.
    void Finish();

private:
    TVODTableManagers* tables_;
};

// The view and routine registries: a view gets a TVODViewManager, a
// routine a TVODRoutineManager.
class TVODViewManagers : public TVODSchemaObjectManagers {
public:
    static constexpr int32_t kCapacity = 4096;
    explicit TVODViewManagers(TVODEvalDatabaseManager& databaseManager)
        : TVODSchemaObjectManagers(databaseManager, kCapacity) {}
    std::unique_ptr<TVODSchemaObjectManager> CreateManager(
        TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) override;
    int32_t GetCapacity() const override { return kCapacity; }
};

class TVODRoutineManagers : public TVODSchemaObjectManagers {
public:
    static constexpr int32_t kCapacity = 4096;
    explicit TVODRoutineManagers(TVODEvalDatabaseManager& databaseManager)
        : TVODSchemaObjectManagers(databaseManager, kCapacity) {}
    std::unique_ptr<TVODSchemaObjectManager> CreateManager(
        TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) override;
    int32_t GetCapacity() const override { return kCapacity; }
};
