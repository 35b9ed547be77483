/*
 * Keeps a table that gives objects integer handles and finds them again by handle, with an
 * optional lock counter per handle. A bit in usedSlots_ says whether a handle is taken, objects_
 * holds the pointer and locks_ the counter. Adding sets the bit before storing the pointer, and
 * the removing methods clear both. Handle 0 marks an object as unregistered. The table deletes
 * what is still registered when it is destroyed, whereas removing an object hands it back to the
 * caller undeleted.
 */
#include "engine/foundation/vodhandles.h"

#include <algorithm>

#include "engine/foundation/vodcommon.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodthread.h"

namespace {

// 16 / 16 = 1 is the smallest usable growth step. The same number is the size from which a table
// without locks starts doubling.
constexpr int32_t kMinCapacity = 16;

}  // namespace

TVODHandleObjects::TVODHandleObjects(int32_t capacity, bool useLocks)
    : capacity_(capacity), useLocks_(useLocks), growthStep_(capacity / 16) {
    // The arrays grow in steps of capacity div 16, which must not be 0.
    if (capacity < kMinCapacity)
        throw Exception(ComposeMessage("Handle objects container capacity (%s) is too small",
                                       {IntToText(capacity)}));
    usedSlots_.SetSize(capacity);
}

TVODHandleObjects::~TVODHandleObjects() {
    FreeAll();
}

// With capacity 1000 the step is 62. A first request for 5 slots gives 62 with locks but 16
// without, and later requests go to 32 and then 62, as the smaller of the two sizes is taken.
void TVODHandleObjects::GrowArrays(int32_t count) {
    const auto size = static_cast<int32_t>(objects_.size());
    if (size >= count)
        return;
    int32_t needed = RoundUpToMultiple(count, growthStep_);
    // Without locks, whose counters are waited on in place, the first step
    // is reached by doubling from a few slots: a session that opens a few
    // cursors fills no page of empty slots.
    if (!useLocks_) {
        int32_t doubled = std::max(size, kMinCapacity);
        while (doubled < count)
            doubled *= 2;
        needed = std::min(needed, doubled);
    }
    objects_.resize(static_cast<size_t>(needed), nullptr);
    if (useLocks_)
        locks_.resize(static_cast<size_t>(needed), 0);
}

// count_ is one above the highest handle stored so far and never shrinks. The other methods use it
// as the bounds test for objects_ and locks_.
void TVODHandleObjects::EnsureCount(int32_t count) {
    if (count <= count_)
        return;
    count_ = count;
    GrowArrays(count);
}

void TVODHandleObjects::StoreObject(int32_t handle, TVODHandleObject* obj, bool freeOld) {
    if (obj != nullptr) {
        if (handle < count_ && freeOld) {
            // The slot is emptied before the delete, so a destructor that looks up its own handle
            // does not find the dying object.
            TVODHandleObject* old = objects_[handle];
            objects_[handle] = nullptr;
            delete old;
        }
        EnsureCount(handle + 1);
        objects_[handle] = obj;
    } else if (handle < count_) {
        TVODHandleObject* old = objects_[handle];
        objects_[handle] = nullptr;
        if (freeOld)
            delete old;
    }
}

void TVODHandleObjects::Add(TVODHandleObject* obj, bool lock) {
    int32_t handle = 0;
    if (!usedSlots_.FindNextClear(handle) || handle > capacity_)
        throw Exception(ComposeMessage("Handle objects container capacity (%s) exceeded",
                                       {IntToText(capacity_)}));
    usedSlots_.SetBit(handle);
    StoreObject(handle, obj, true);
    // Must be set before LockHandle, which finds the counter through the object's handle.
    obj->Handle = handle;
    if (lock && useLocks_ && !LockHandle(obj, 1, 0))
        throw Exception(ComposeMessage("Cannot lock new handle object (%s)", {IntToText(handle)}));
}

bool TVODHandleObjects::Remove(TVODHandleObject* obj, bool unlock) {
    int32_t handle = obj->Handle;
    if (handle == 0)
        return false;
    // Only the object registered under the handle is removed: an object
    // that carries a handle of another table leaves this one untouched.
    bool registered = IsHandleInUse(handle) && objects_[handle] == obj;
    if (registered) {
        usedSlots_.ClearBit(handle);
        StoreObject(handle, nullptr, false);
        // The unlock has to come before Handle is set to 0, or LockOf could not find the counter.
        // The cleared bit does not matter to it.
        if (unlock && !clearing_ && useLocks_)
            UnlockHandle(obj);
    }
    obj->Handle = 0;
    return registered;
}

// Registers an object under the handle it already carries. Repeating the call for the same object
// answers true, while a handle taken by another object answers false and changes nothing.
bool TVODHandleObjects::AddAtHandle(TVODHandleObject* obj) {
    int32_t handle = obj->Handle;
    if (!IsValidHandle(handle))
        return false;
    if (IsHandleInUse(handle))
        return objects_[handle] == obj;
    usedSlots_.SetBit(handle);
    StoreObject(handle, obj, false);
    return true;
}

// Unlike Remove, this leaves the object's Handle as it is, so AddAtHandle can put it back in the
// same place.
void TVODHandleObjects::RemoveAtHandle(TVODHandleObject* obj) {
    int32_t handle = obj->Handle;
    if (!IsHandleInUse(handle) || objects_[handle] != obj)
        return;
    usedSlots_.ClearBit(handle);
    StoreObject(handle, nullptr, false);
}

bool TVODHandleObjects::IsHandleInUse(int32_t handle) const {
    return IsValidHandle(handle) && usedSlots_.IsBitSet(handle);
}

TVODHandleObject* TVODHandleObjects::FindObject(int32_t handle) const {
    if (!IsHandleInUse(handle) || handle >= count_)
        return nullptr;
    return objects_[handle];
}

bool TVODHandleObjects::FindNextObject(int32_t& handle, TVODHandleObject*& obj) const {
    obj = nullptr;
    // Searches with a copy, so the caller's handle is unchanged when no further object is found.
    int32_t next = handle < 0 ? 0 : handle;
    if (!usedSlots_.FindNextSet(next))
        return false;
    handle = next;
    obj = FindObject(next);
    return true;
}

int32_t* TVODHandleObjects::LockOf(const TVODHandleObject* obj) {
    int32_t handle = obj->Handle;
    // Without locks there is no counter array, so the answer is null, and LockHandle and
    // UnlockHandle then return false.
    if (!useLocks_ || !IsValidHandle(handle) || handle >= count_)
        return nullptr;
    return &locks_[handle];
}

bool TVODHandleObjects::LockHandle(TVODHandleObject* obj, uint32_t tries, uint32_t sleepMs) {
    int32_t* counter = LockOf(obj);
    return counter != nullptr && TryAcquireWriteCount(*counter, tries, sleepMs);
}

bool TVODHandleObjects::UnlockHandle(TVODHandleObject* obj) {
    int32_t* counter = LockOf(obj);
    return counter != nullptr && ReleaseWriteCount(*counter);
}

void TVODHandleObjects::FreeAll() {
    struct ClearingScope {
        bool& flag;
        explicit ClearingScope(bool& f) : flag(f) { flag = true; }
        ~ClearingScope() { flag = false; }
    } scope(clearing_);
    int32_t handle = 0;
    while (usedSlots_.FindNextSet(handle)) {
        TVODHandleObject* obj = handle < count_ ? objects_[handle] : nullptr;
        // Bit and slot are cleared before the delete, so a destructor that calls back into the
        // table finds its object already unregistered.
        usedSlots_.ClearBit(handle);
        StoreObject(handle, nullptr, false);
        // The object is gone, so a lock it held means nothing any more.
        if (useLocks_ && handle < count_)
            locks_[handle] = 0;
        delete obj;
        // The search restarts from the beginning, because the destructor just run may have changed
        // the table.
        handle = 0;
    }
}

// Forgets the objects without deleting them. They keep their Handle values, and the lock counters
// are not reset.
void TVODHandleObjects::Clear() {
    int32_t handle = 0;
    while (usedSlots_.FindNextSet(handle)) {
        usedSlots_.ClearBit(handle);
        StoreObject(handle, nullptr, false);
    }
}
