/*
 * Tests the table of row locks, which maps a row number to an owner and a lock kind and stores
 * adjacent rows with equal entries as one run. Locks go in through AddLock, which respects an
 * existing entry, or InsertLock, which replaces it, and are looked up by row or walked in
 * ascending order. The tests compare the row count with the run count to see that runs split and
 * join without changing what a lookup answers.
 */
#include "engine/storage/vodrowlocks.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Only the addresses matter, as two distinct owners; the values are not used.
int owner1, owner2;

TEST(RowLocks, FirstLockOfARowWins) {
    TVODRowLocks locks;
    locks.AddLock(&owner1, 42, 1);
    // The second AddLock on row 42 neither fails nor replaces anything: owner and kind of the
    // first stay.
    locks.AddLock(&owner2, 42, 2);
    std::optional<TVODRowLock> lock = locks.FindLock(42);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->Owner, &owner1);
    EXPECT_EQ(lock->LockKind, 1);
    EXPECT_FALSE(locks.FindLock(41));
}

TEST(RowLocks, WalkVisitsRowsInAscendingOrder) {
    TVODRowLocks locks;
    // The rows go in unsorted, and one is the largest int32_t, so the walk has to end there
    // without stepping to a row number above it.
    for (int32_t row : {2147483647, 70000, 3, 256})
        locks.AddLock(&owner1, row, 1);
    std::vector<int32_t> seen;
    int32_t row = 0;
    TVODRowLock lock;
    // The row is both input and output: the search goes on strictly behind it, so 0 starts the
    // walk and 256 leads to 70000.
    while (locks.NextLock(row, lock)) {
        EXPECT_EQ(lock.Owner, &owner1);
        seen.push_back(row);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 256, 70000, 2147483647}));
    row = 256;
    EXPECT_TRUE(locks.NextLockedRow(row));
    EXPECT_EQ(row, 70000);
}

TEST(RowLocks, MovedEntryKeepsOwnerAndKind) {
    TVODRowLocks from, to;
    from.AddLock(&owner2, 9, 3);
    // Extracting removes the entry and hands it out, so a second attempt on the same row finds
    // nothing.
    std::optional<TVODRowLock> moved = from.ExtractLock(9);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(from.IsLocked(9));
    to.InsertLock(9, *moved);
    ASSERT_TRUE(to.IsLocked(9));
    EXPECT_EQ(to.FindLock(9)->Owner, &owner2);
    EXPECT_EQ(to.FindLock(9)->LockKind, 3);
    EXPECT_FALSE(from.ExtractLock(9));
}

TEST(RowLocks, RemoveAndClear) {
    TVODRowLocks locks;
    EXPECT_FALSE(locks.RemoveLock(5));
    locks.AddLock(&owner1, 5, 1);
    locks.AddLock(&owner1, 6, 1);
    EXPECT_TRUE(locks.RemoveLock(5));
    EXPECT_FALSE(locks.IsLocked(5));
    locks.Clear();
    EXPECT_EQ(locks.Count(), 0);
    int32_t row = 0;
    EXPECT_FALSE(locks.NextLockedRow(row));
}

// Adjacent rows of one owner and kind share an entry; a row taken out of
// the middle, or given another entry, leaves its neighbours as they were.
TEST(RowLocks, RunsOfLikeRowsShareAnEntryAndSplitWhereOneChanges) {
    TVODRowLocks locks;
    for (int32_t row = 10; row <= 20; ++row)
        locks.AddLock(&owner1, row, 1);
    locks.AddLock(&owner1, 9, 1);
    locks.AddLock(&owner1, 21, 2);  // another kind: a run of its own
    locks.AddLock(&owner2, 8, 1);   // another owner: the same
    // Rows 8 to 21 are 14 locks in three runs: 8 alone, 9 to 20, and 21 alone. Row 9 joined its
    // run from the front.
    EXPECT_EQ(locks.Count(), 14);
    EXPECT_EQ(locks.RunCount(), 3);

    EXPECT_TRUE(locks.RemoveLock(15));
    EXPECT_FALSE(locks.RemoveLock(15));
    // InsertLock overwrites the entry of a locked row, so the count falls only by the removed row
    // 15, from 14 to 13.
    locks.InsertLock(12, TVODRowLock{&owner2, 1});
    EXPECT_EQ(locks.Count(), 13);
    struct Case {
        int32_t row;
        void* owner;  // null: not locked
        int32_t kind;
    };
    // The cases take the rows on both sides of each change, where a wrong split would show first.
    for (const Case& c : std::vector<Case>{{8, &owner2, 1},
                                           {9, &owner1, 1},
                                           {11, &owner1, 1},
                                           {12, &owner2, 1},
                                           {13, &owner1, 1},
                                           {14, &owner1, 1},
                                           {15, nullptr, 0},
                                           {16, &owner1, 1},
                                           {20, &owner1, 1},
                                           {21, &owner1, 2},
                                           {22, nullptr, 0}}) {
        std::optional<TVODRowLock> lock = locks.FindLock(c.row);
        EXPECT_EQ(lock.has_value(), c.owner != nullptr) << c.row;
        if (lock && c.owner) {
            EXPECT_EQ(lock->Owner, c.owner) << c.row;
            EXPECT_EQ(lock->LockKind, c.kind) << c.row;
        }
    }
    std::vector<std::pair<int32_t, int32_t>> runs;
    int32_t first = 0, last = 0;
    // The end of one run is the row behind which the next is sought, so last is passed both as the
    // start and as a result.
    while (locks.NextRun(last, first, last))
        runs.emplace_back(first, last);
    EXPECT_EQ(runs, (std::vector<std::pair<int32_t, int32_t>>{
                        {8, 8}, {9, 11}, {12, 12}, {13, 14}, {16, 20}, {21, 21}}));

    // Putting the rows back as they were joins the runs again.
    locks.InsertLock(12, TVODRowLock{&owner1, 1});
    // Row 15 closes the last gap, and 9 to 20 is one run again.
    locks.AddLock(&owner1, 15, 1);
    EXPECT_EQ(locks.RunCount(), 3);
    EXPECT_EQ(locks.Count(), 14);
}

}  // namespace
