#pragma once
// Handle tables: engine objects (sessions, databases, statements, cursors,
// filters, schema object managers, stores) registered under small positive
// integer handles, so that other layers can refer to them by number, look
// them up, enumerate them in handle order and free them all at once. A
// table has a fixed capacity, at least 16; handles run from 1 to the
// capacity and are reused lowest first. Optionally each handle carries an
// exclusive lock (a reader/writer counter used in writer mode).
//
// The table itself is not locked: its owner serialises changes. The
// per-handle locks change only by compare-and-exchange, so any thread that
// holds the table for reading may lock and unlock handles.

#include <cstdint>
#include <vector>

#include "engine/foundation/vodbitmap.h"

// The base of every object that can be registered; Handle is 0 while the
// object is not registered.
class TVODHandleObject {
public:
    virtual ~TVODHandleObject() = default;
    int32_t Handle = 0;
};

class TVODHandleObjects {
public:
    // A capacity below 16 raises Exception.
    TVODHandleObjects(int32_t capacity, bool useLocks);
    virtual ~TVODHandleObjects();
    TVODHandleObjects(const TVODHandleObjects&) = delete;
    TVODHandleObjects& operator=(const TVODHandleObjects&) = delete;

    // Registers obj under the lowest free handle and sets obj->Handle; with
    // lock (and locks in use) also takes the handle's lock. A full table
    // raises "Handle objects container capacity (%s) exceeded".
    void Add(TVODHandleObject* obj, bool lock);
    // Unregisters obj without freeing it (unlocking its handle when asked);
    // obj->Handle becomes 0. Answers whether obj was registered here.
    bool Remove(TVODHandleObject* obj, bool unlock);
    // Registers obj under the handle it already carries (from another
    // table). Answers false, changing nothing, for an invalid handle or one
    // that holds another object here.
    bool AddAtHandle(TVODHandleObject* obj);
    // Unregisters obj from this table only; obj->Handle stays.
    void RemoveAtHandle(TVODHandleObject* obj);

    bool IsValidHandle(int32_t handle) const { return handle >= 1 && handle <= capacity_; }
    bool IsHandleInUse(int32_t handle) const;
    TVODHandleObject* FindObject(int32_t handle) const;
    // The next used handle after handle (0 starts at the beginning) and its
    // object; false when there is none.
    bool FindNextObject(int32_t& handle, TVODHandleObject*& obj) const;

    bool LockHandle(TVODHandleObject* obj, uint32_t tries, uint32_t sleepMs);
    // Answers whether the handle was locked.
    bool UnlockHandle(TVODHandleObject* obj);

    // Unregisters and frees every registered object.
    void FreeAll();
    // Unregisters every object without freeing it.
    void Clear();

    int32_t Capacity() const { return capacity_; }
    bool UseLocks() const { return useLocks_; }
    bool Clearing() const { return clearing_; }

private:
    void StoreObject(int32_t handle, TVODHandleObject* obj, bool freeOld);
    void EnsureCount(int32_t count);
    void GrowArrays(int32_t count);
    // The handle's lock counter, or nullptr when it has none.
    int32_t* LockOf(const TVODHandleObject* obj);

    int32_t capacity_;
    TVODBitmap usedSlots_;  // bit h set while handle h is in use
    bool useLocks_;
    bool clearing_ = false;                   // true while FreeAll runs
    std::vector<TVODHandleObject*> objects_;  // by handle; index 0 stays empty
    std::vector<int32_t> locks_;              // by handle, with locks only
    int32_t count_ = 0;                       // one past the highest index ever stored
    int32_t growthStep_;                      // capacity div 16
};
