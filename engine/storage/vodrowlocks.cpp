/*
 * Keeps locked rows in a map from a run's first row to its last row and entry. Lookups go through
 * RunAt; adding merges a row with equal runs beside it, and removing shrinks or splits its run.
 * InsertLock and Remove keep count_ equal to the rows held, while the map's size counts runs.
 */
#include "engine/storage/vodrowlocks.h"

// The run before the first one that starts after the row is the one candidate. With runs 3-7 and
// 10-10, row 8 steps back to 3-7, which ends below 8, and gets end().
TVODRowLocks::TRuns::iterator TVODRowLocks::RunAt(int32_t rowNo) {
    auto it = runs_.upper_bound(rowNo);
    if (it == runs_.begin())
        return runs_.end();
    --it;
    return it->second.Last >= rowNo ? it : runs_.end();
}

TVODRowLocks::TRuns::const_iterator TVODRowLocks::RunAt(int32_t rowNo) const {
    return const_cast<TVODRowLocks*>(this)->RunAt(rowNo);
}

void TVODRowLocks::AddLock(void* owner, int32_t rowNo, int32_t lockKind) {
    if (rowNo < 1 || IsLocked(rowNo))
        return;
    InsertLock(rowNo, TVODRowLock{owner, lockKind});
}

void TVODRowLocks::InsertLock(int32_t rowNo, const TVODRowLock& lock) {
    if (rowNo < 1)
        return;
    auto held = RunAt(rowNo);
    if (held != runs_.end()) {
        if (held->second.Lock == lock)
            return;
        // Taking the row out may split its run, so the neighbours are looked up afterwards.
        Remove(held, rowNo);
    }
    ++count_;
    // The row joins the runs beside it that hold the same entry.
    auto next = runs_.upper_bound(rowNo);
    auto prev = next != runs_.begin() ? std::prev(next) : runs_.end();
    bool joinsPrev =
        prev != runs_.end() && prev->second.Last == rowNo - 1 && prev->second.Lock == lock;
    bool joinsNext = next != runs_.end() && next->first == rowNo + 1 && next->second.Lock == lock;
    if (joinsPrev) {
        // With equal runs 1-4 and 6-9, row 5 makes 1-9 and the second run goes.
        prev->second.Last = joinsNext ? next->second.Last : rowNo;
        if (joinsNext)
            runs_.erase(next);
    } else if (joinsNext) {
        // A map key can't change in place, so the node is taken out, given the lower first row and
        // put back.
        auto node = runs_.extract(next);
        node.key() = rowNo;
        runs_.insert(std::move(node));
    } else {
        runs_.emplace_hint(next, rowNo, TRun{rowNo, lock});
    }
}

bool TVODRowLocks::IsLocked(int32_t rowNo) const {
    return rowNo > 0 && RunAt(rowNo) != runs_.end();
}

std::optional<TVODRowLock> TVODRowLocks::FindLock(int32_t rowNo) const {
    auto run = RunAt(rowNo);
    if (run == runs_.end())
        return std::nullopt;
    return run->second.Lock;
}

bool TVODRowLocks::NextLockedRow(int32_t& rowNo) const {
    TVODRowLock lock;
    return NextLock(rowNo, lock);
}

bool TVODRowLocks::NextLock(int32_t& rowNo, TVODRowLock& lock) const {
    // Row + 1 would overflow here.
    if (rowNo == INT32_MAX)
        return false;
    int32_t next = rowNo < 0 ? 0 : rowNo + 1;
    auto run = RunAt(next);
    if (run == runs_.end()) {
        run = runs_.upper_bound(next);
        if (run == runs_.end())
            return false;
        next = run->first;
    }
    rowNo = next;
    lock = run->second.Lock;
    return true;
}

// Passing the last row returned walks on to the following run; a run already holding rowNo is not
// answered.
bool TVODRowLocks::NextRun(int32_t rowNo, int32_t& first, int32_t& last) const {
    auto run = runs_.upper_bound(rowNo);
    if (run == runs_.end())
        return false;
    first = run->first;
    last = run->second.Last;
    return true;
}

void TVODRowLocks::Remove(TRuns::iterator run, int32_t rowNo) {
    --count_;
    const int32_t last = run->second.Last;
    const TVODRowLock lock = run->second.Lock;
    // What stays before the row keeps the entry; what stays after it
    // becomes a run of its own.
    if (run->first < rowNo) {
        run->second.Last = rowNo - 1;
        ++run;
    } else {
        run = runs_.erase(run);
    }
    // Both branches leave run at the entry after the row, the hint for the remainder: taking 5 out
    // of 1-9 leaves 1-4 and 6-9.
    if (last > rowNo)
        runs_.emplace_hint(run, rowNo + 1, TRun{last, lock});
}

std::optional<TVODRowLock> TVODRowLocks::ExtractLock(int32_t rowNo) {
    auto run = RunAt(rowNo);
    if (rowNo < 1 || run == runs_.end())
        return std::nullopt;
    TVODRowLock lock = run->second.Lock;
    Remove(run, rowNo);
    return lock;
}

bool TVODRowLocks::RemoveLock(int32_t rowNo) {
    return ExtractLock(rowNo).has_value();
}

void TVODRowLocks::Clear() {
    runs_.clear();
    count_ = 0;
}
