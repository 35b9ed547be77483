#pragma once
// The rows of a table that this process has locked, by whom and how. Runs
// of adjacent rows locked by one owner in one kind share an entry, so a
// transaction that locks every row it writes keeps memory by runs, not by
// rows. Table managers keep one, so that a cursor can release its own row
// locks and a second lock on the same row is recognised.

#include <cstdint>
#include <map>
#include <optional>

struct TVODRowLock {
    // The cursor or session handle object holding the lock; not owned.
    void* Owner = nullptr;
    int32_t LockKind = 0;

    bool operator==(const TVODRowLock&) const = default;
};

class TVODRowLocks {
public:
    TVODRowLocks() = default;
    TVODRowLocks(const TVODRowLocks&) = delete;
    TVODRowLocks& operator=(const TVODRowLocks&) = delete;

    // A row already present keeps its entry.
    void AddLock(void* owner, int32_t rowNo, int32_t lockKind);
    // Sets the row's entry, replacing one already there.
    void InsertLock(int32_t rowNo, const TVODRowLock& lock);
    bool IsLocked(int32_t rowNo) const;
    // The entry of a locked row, else none.
    std::optional<TVODRowLock> FindLock(int32_t rowNo) const;
    // Moves rowNo to the next locked row after it (0 starts at the first);
    // False when there is none.
    bool NextLockedRow(int32_t& rowNo) const;
    bool NextLock(int32_t& rowNo, TVODRowLock& lock) const;
    // The first run of locked rows that starts after rowNo (0 starts at the
    // first): first and last row; False when there is none.
    bool NextRun(int32_t rowNo, int32_t& first, int32_t& last) const;
    // Takes the row out and answers its entry (none when not locked).
    std::optional<TVODRowLock> ExtractLock(int32_t rowNo);
    // True when the row was locked.
    bool RemoveLock(int32_t rowNo);
    void Clear();
    int32_t Count() const { return count_; }
    // The entries kept: one per run.
    int32_t RunCount() const { return static_cast<int32_t>(runs_.size()); }

private:
    struct TRun {
        int32_t Last = 0;  // last row of the run
        TVODRowLock Lock;
    };
    using TRuns = std::map<int32_t, TRun>;  // by first row, never overlapping

    // The run holding rowNo, or end().
    TRuns::iterator RunAt(int32_t rowNo);
    TRuns::const_iterator RunAt(int32_t rowNo) const;
    void Remove(TRuns::iterator run, int32_t rowNo);

    TRuns runs_;
    int32_t count_ = 0;
};
