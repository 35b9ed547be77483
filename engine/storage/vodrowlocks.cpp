#include "engine/storage/vodrowlocks.h"

TVODRowLocks::TVODRowLocks() : bitmap_(true, true) {
    bitmap_.Size = INT32_MAX;
}

TVODRowLocks::~TVODRowLocks() = default;

void TVODRowLocks::AddLock(void* owner, int32_t rowNo, int32_t lockKind) {
    if (rowNo < 1 || bitmap_.IsBitSet(rowNo))
        return;
    InsertLock(rowNo, std::make_unique<TVODRowLock>(owner, lockKind));
}

void TVODRowLocks::InsertLock(int32_t rowNo, std::unique_ptr<TVODRowLock> lock) {
    if (rowNo < 1 || !lock)
        return;
    // The bitmap owns the lock only once it holds it.
    bitmap_.SetBitObject(rowNo, lock.get(), true);
    lock.release();
}

bool TVODRowLocks::IsLocked(int32_t rowNo) const {
    return rowNo > 0 && bitmap_.IsBitSet(rowNo);
}

TVODRowLock* TVODRowLocks::FindLock(int32_t rowNo) const {
    TVODObject* obj = nullptr;
    if (rowNo < 1 || !bitmap_.GetBitObject(rowNo, obj))
        return nullptr;
    return static_cast<TVODRowLock*>(obj);
}

bool TVODRowLocks::NextLockedRow(int32_t& rowNo) const {
    return bitmap_.FindNextBit(rowNo);
}

bool TVODRowLocks::NextLock(int32_t& rowNo, TVODRowLock*& lock) const {
    TVODObject* obj = nullptr;
    bool found = bitmap_.FindNextBitObject(rowNo, obj);
    lock = found ? static_cast<TVODRowLock*>(obj) : nullptr;
    return found;
}

std::unique_ptr<TVODRowLock> TVODRowLocks::ExtractLock(int32_t rowNo) {
    TVODRowLock* lock = FindLock(rowNo);
    if (!IsLocked(rowNo))
        return nullptr;
    bitmap_.ClearBit(rowNo, false);
    return std::unique_ptr<TVODRowLock>(lock);
}

bool TVODRowLocks::RemoveLock(int32_t rowNo) {
    if (!IsLocked(rowNo))
        return false;
    bitmap_.ClearBit(rowNo, true);
    return true;
}

void TVODRowLocks::Clear() {
    bitmap_.ClearAll();
}
