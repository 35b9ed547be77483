#pragma once
// The rows of a table that this process has locked, by whom and how: a
// sparse set of row numbers with one entry attached to each locked row.
// Table managers keep one, so that a cursor can release its own row locks
// and a second lock on the same row is recognised.

#include <cstdint>
#include <memory>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodcommon.h"

class TVODRowLock : public TVODObject {
public:
    TVODRowLock(void* owner, int32_t lockKind) : Owner(owner), LockKind(lockKind) {}

    // The cursor or session handle object holding the lock; not owned.
    void* Owner = nullptr;
    int32_t LockKind = 0;
};

class TVODRowLocks {
public:
    TVODRowLocks();
    ~TVODRowLocks();
    TVODRowLocks(const TVODRowLocks&) = delete;
    TVODRowLocks& operator=(const TVODRowLocks&) = delete;

    // A row already present keeps its entry.
    void AddLock(void* owner, int32_t rowNo, int32_t lockKind);
    // Attaches an entry taken from another list; an entry already on the
    // row is freed.
    void InsertLock(int32_t rowNo, std::unique_ptr<TVODRowLock> lock);
    bool IsLocked(int32_t rowNo) const;
    // The entry of a locked row, else null.
    TVODRowLock* FindLock(int32_t rowNo) const;
    // Moves rowNo to the next locked row after it (0 starts at the first);
    // False when there is none.
    bool NextLockedRow(int32_t& rowNo) const;
    bool NextLock(int32_t& rowNo, TVODRowLock*& lock) const;
    // Takes the row out and hands its entry over (null when not locked).
    std::unique_ptr<TVODRowLock> ExtractLock(int32_t rowNo);
    // True when the row was locked; its entry is freed.
    bool RemoveLock(int32_t rowNo);
    void Clear();
    int32_t Count() const { return bitmap_.CountBits(); }

private:
    TVODSparseBitmap bitmap_;  // owns the entries, frees emptied nodes
};
