#pragma once
// The lock manager coordinates sessions, in one process or many, through
// byte-range locks on a lock file that never holds data. Each session owns
// one slot byte at the start of the file; objects are locked on byte ranges
// that the locked object names. Range locks never wait: waiting is done
// here, by sleeping between attempts.
//
// Lock-file layout (s is the session's slot, 1 to 4096; a slot lock takes
// the single byte at range start + s - 1, a range lock the whole range, so
// a range lock conflicts with every session's slot byte in it):
//
// Configuration lock file
//   OFFSET                 LENGTH  OBJECT AND KINDS
//   0 .. 4095              1 each  session slots: slot s is byte s - 1
//   4096                   1       configuration: transaction
//   4097                   4096    configuration: read (slot), write (range)
//   8193                   1       log: transaction
//   8194                   4096    log: read (slot), write (range)
//   8194 + 4096 n          4096    user n (n from 1): shared (slot), exclusive (range)
//   16,785,410 + 4096 n    4096    job n: shared, exclusive
//   33,562,626 + 4096 n    4096    store n: shared, exclusive
//   50,339,842 + 4096 n    4096    module n: shared, exclusive
//
// Database lock file
//   0 .. 4095              1 each  session slots
//   4096                   4096    database: shared (slot), exclusive (range)
//   8192                   1       catalog: transaction
//   8193                   4096    catalog: read (slot), write (range)
//   16,789,505             4096    database: transaction
//   16,793,601             16,777,216  database: read (slot), write (range)
//
// The offsets, lengths, retry counts and waits belong to the locked
// objects; this manager only reads them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class TVODFileManager;
class TVODFileStream;

// Lock kinds and the bits of an object's held-locks byte.
namespace vodlock {
inline constexpr int32_t Shared = 1;
inline constexpr int32_t Exclusive = 2;
inline constexpr int32_t Read = 3;
inline constexpr int32_t Write = 4;
inline constexpr int32_t Transaction = 5;
// The held-locks bit of a kind (1, 2, 4, 8, 16); 0 for other kinds.
inline constexpr uint8_t HeldBit(int32_t kind) {
    return kind >= Shared && kind <= Transaction ? static_cast<uint8_t>(1u << (kind - 1)) : 0;
}
// The held locks under which the object is read already, so that a read
// lock asked for is not taken.
inline constexpr uint8_t ReadCoveringBits =
    HeldBit(Exclusive) | HeldBit(Read) | HeldBit(Write) | HeldBit(Transaction);
}  // namespace vodlock

// What storage asks of a lockable configuration or catalog object; the
// catalog's objects implement it.
class TVODLockableObject {
public:
    virtual ~TVODLockableObject() = default;

    virtual std::string GetName() const = 0;
    virtual std::string GetTypeName() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual void SetReadOnly(bool value) = 0;
    virtual bool IsTransient() const = 0;
    virtual bool IsTemporary() const = 0;
    // The held-locks byte: vodlock::HeldBit of each kind held.
    virtual uint8_t GetHeldLocks() const = 0;
    virtual void AddHeldLock(int32_t kind) = 0;
    virtual void RemoveHeldLock(int32_t kind) = 0;
    // Counts nested transaction requests; never below 0.
    virtual int32_t GetUseCount() const = 0;
    virtual void IncUseCount() = 0;
    virtual void DecUseCount() = 0;
    // The object's byte range for a kind in its lock file; 0 and 0 for a
    // kind it does not support.
    virtual int64_t GetLockOffset(int32_t kind) const = 0;
    virtual int64_t GetLockLength(int32_t kind) const = 0;
    virtual uint32_t GetLockRetryCount(int32_t kind) const = 0;
    virtual uint32_t GetLockRetryWait(int32_t kind) const = 0;
    // Error 300 / 301 naming the object and the access.
    [[noreturn]] virtual void RaiseLockError(int32_t kind) = 0;
    [[noreturn]] virtual void RaiseUnlockError(int32_t kind) = 0;

    // Takes object among the objects that follow this one's held write and
    // transaction locks, use count and transaction state (a table into its
    // database's transaction over every table), with what this one holds
    // now; answers whether it did. Nothing follows an object by default.
    virtual bool Enlist(TVODLockableObject& object) {
        (void)object;
        return false;
    }

    bool HoldsLock(int32_t kind) const { return (GetHeldLocks() & vodlock::HeldBit(kind)) != 0; }
    // A read lock asked for now would not be taken (TVODLockManager::
    // LockObject answers False): the object is read-only or read under a
    // lock held already. Answered from the held-locks byte, which every
    // lock taken or released updates at once.
    bool ReadIsCovered() const {
        return (GetHeldLocks() & vodlock::ReadCoveringBits) != 0 || IsReadOnly();
    }
};

class TVODLockManager {
public:
    // owner and fileManager are not owned.
    TVODLockManager(TVODLockableObject* owner, TVODFileManager* fileManager);
    virtual ~TVODLockManager();
    TVODLockManager(const TVODLockManager&) = delete;
    TVODLockManager& operator=(const TVODLockManager&) = delete;

    // The lock file's full name (subclasses prefix the folder).
    virtual std::string GetFileName() const { return fileName_; }
    // The slot the session holds in the lock file, 0 none yet.
    virtual int32_t GetSessionSlot() const = 0;
    virtual void SetSessionSlot(int32_t slot) = 0;
    // Error 504 "The maximum number of concurrent sessions (%s) has been
    // reached".
    [[noreturn]] void RaiseSessionSlotsExhausted(int32_t count);
    virtual int32_t GetMaxSessionSlots() const { return 4096; }
    virtual void OpenLockFile();
    virtual void CloseLockFile();
    virtual void AcquireSessionSlot();
    virtual void ReleaseSessionSlot();
    virtual bool LockSessionSlot(int32_t slot);
    virtual bool UnlockSessionSlot(int32_t slot);
    virtual bool LockObjectSlot(TVODLockableObject& object, int32_t kind, int32_t maxWait);
    virtual bool UnlockObjectSlot(TVODLockableObject& object, int32_t kind);
    virtual bool LockObjectRange(TVODLockableObject& object, int32_t kind, int32_t maxWait);
    virtual bool UnlockObjectRange(TVODLockableObject& object, int32_t kind);

    // Opens or creates the lock file and locks the session's slot again,
    // or a free one when the session has none or its slot is taken.
    virtual void Open();
    // Releases the slot and closes the file; the slot number stays.
    virtual void Close();
    // Closes and deletes the lock file; errors are ignored.
    virtual void DeleteLockFile();

    // Only while closed.
    void SetFileName(const std::string& name);
    // Answers True when it took the lock now, False when none was needed;
    // raises the object's lock error (300) when the lock cannot be had.
    // maxWait limits the milliseconds spent waiting; -1 means no limit.
    bool LockObject(TVODLockableObject& object, int32_t kind, int32_t maxWait);
    // Releases a held kind; raises the object's unlock error (301).
    void UnlockObject(TVODLockableObject& object, int32_t kind);
    // Releases a held read lock as UnlockObject does, but may leave its
    // byte taken in the lock file ("lingering"), so that the next read
    // lock of the same object takes no system call. The object holds no
    // lock meanwhile, and whatever the caller checks when it takes the lock
    // (the files' change counters) it checks again. The byte only delays
    // other sessions' writes of the object: it is given back before any
    // other request to this manager that could wait (a shared slot byte
    // free at the first try is taken beside it, and a lock of a kind not
    // taken in the lock file needs no byte at all), before the session waits
    // for anything
    // (the waiting callers call ReleaseLingeringRead), once it has been
    // held kLingerLimit, and by Close. Other kinds are released at once.
    void UnlockObjectLingering(TVODLockableObject& object, int32_t kind);
    // Gives back a lingering read byte; raises its object's unlock error
    // (301) when the lock file refuses.
    void ReleaseLingeringRead();
    bool HasLingeringRead() const { return lingeringOffset_ >= 0; }

    // A lock of kind on object that lies inside a write or transaction range
    // the owner holds (a table's transaction byte inside the database's
    // transaction range, which a transaction over every table holds) is held
    // already: the object is enlisted with the owner, which gives it the
    // owner's held locks and use count now and takes them back with its own,
    // and True is answered. Nothing is asked of the lock file: this open's
    // request for bytes inside its own range would be refused, and one that
    // succeeded would split the range when given back. LockObject asks it
    // first; a table opened inside the owner's transaction asks it so as to
    // join that transaction.
    // Asked before every lock: inline, it answers at once while the owner
    // holds no write or transaction range (nearly always).
    bool EnlistIfCovered(TVODLockableObject& object, int32_t kind) {
        constexpr uint8_t kCoveringBits =
            vodlock::HeldBit(vodlock::Write) | vodlock::HeldBit(vodlock::Transaction);
        return (owner_->GetHeldLocks() & kCoveringBits) != 0 && EnlistCovered(object, kind);
    }

    // Takes the write range that guards object's files for a change made
    // to them at once (the finish of a change cut short, files made), not at
    // a commit, however many transaction requests are counted on object
    // (a Write request is not taken in the lock file inside a transaction):
    // the owner's, when object follows the owner's transaction and its range
    // lies inside the owner's (this open holds the owner's transaction range
    // and would be refused object's bytes), else object's own. Answers the
    // object the lock was taken for, to give back with UnlockObject; null
    // when a write lock covers object already or none is needed. Raises
    // object's lock error (300) when the range cannot be had.
    TVODLockableObject* LockWriteForChange(TVODLockableObject& object, int32_t maxWait);

    bool IsOpen() const { return isOpen_; }
    // Whether a lock of kind on object is taken in the lock file, where
    // every session and process meets it: not for a read-only or transient
    // owner, a transient or temporary object, or a kind the object has no
    // range for (those are kept by the held-locks byte alone).
    bool LocksInFile(const TVODLockableObject& object, int32_t kind) const {
        return !SkipsLocking(object, kind);
    }
    // How many times LockObject took a lock, through this manager's life:
    // while it stays the same, every lock the session holds on an object
    // of this file has been held all along.
    uint64_t GetLocksTaken() const { return locksTaken_; }
    TVODLockableObject* Owner() const { return owner_; }
    TVODFileManager* FileManager() const { return fileManager_; }
    TVODFileStream* Stream() const { return stream_.get(); }

private:
    // Locking is switched off for this object (or the whole lock file).
    bool SkipsLocking(const TVODLockableObject& object, int32_t kind) const;
    // Takes object's range of kind (a lingering read byte given back first,
    // as the request may wait); raises raiser's lock error when it cannot.
    void TakeRange(TVODLockableObject& object, int32_t kind, int32_t maxWait,
                   TVODLockableObject& raiser);
    void TakeRange(TVODLockableObject& object, int32_t kind, int32_t maxWait) {
        TakeRange(object, kind, maxWait, object);
    }
    // EnlistIfCovered once the owner holds a write or transaction range.
    bool EnlistCovered(TVODLockableObject& object, int32_t kind);
    // Whether the range of kind on object lies inside the owner's range of
    // covering.
    bool OwnerRangeCovers(const TVODLockableObject& object, int32_t kind, int32_t covering) const;
    bool TryLock(int64_t offset, int64_t length, uint32_t tries, uint32_t wait, int32_t maxWait);
    // Gives back a lingering read byte before a request for the object's
    // kind that is taken in the lock file (and so may wait).
    void ReleaseLingeringReadFor(const TVODLockableObject& object, int32_t kind);

    using TClock = std::chrono::steady_clock;
    // How long one read byte may stay taken across lingering releases, and
    // how long releases then go back to the lock file at once: a writer
    // that waits for the object (retrying every few milliseconds) finds it
    // free within that time, as it would between separate read locks.
    static constexpr std::chrono::milliseconds kLingerLimit{100};
    static constexpr std::chrono::milliseconds kLingerPause{20};

    TVODLockableObject* owner_;
    TVODFileManager* fileManager_;
    std::string fileName_ = "vod.lock";
    std::unique_ptr<TVODFileStream> stream_;
    bool isOpen_ = false;
    uint64_t locksTaken_ = 0;
    // The read byte left taken by UnlockObjectLingering (-1 none) and the
    // object it was released for (only for its unlock error).
    int64_t lingeringOffset_ = -1;
    TVODLockableObject* lingeringObject_ = nullptr;
    // The read byte last taken from the lock file, and since when it has
    // been taken without a break; no lingering before lingerAgainAt_.
    int64_t readTakenOffset_ = -1;
    TClock::time_point readTakenAt_;
    TClock::time_point lingerAgainAt_;
};
