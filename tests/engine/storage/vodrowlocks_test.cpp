#include "engine/storage/vodrowlocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int owner1, owner2;

TEST(RowLocks, FirstLockOfARowWins) {
    TVODRowLocks locks;
    locks.AddLock(&owner1, 42, 1);
    locks.AddLock(&owner2, 42, 2);
    TVODRowLock* lock = locks.FindLock(42);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->Owner, &owner1);
    EXPECT_EQ(lock->LockKind, 1);
    EXPECT_EQ(locks.FindLock(41), nullptr);
}

TEST(RowLocks, WalkVisitsRowsInAscendingOrder) {
    TVODRowLocks locks;
    for (int32_t row : {2147483647, 70000, 3, 256})
        locks.AddLock(&owner1, row, 1);
    std::vector<int32_t> seen;
    int32_t row = 0;
    TVODRowLock* lock = nullptr;
    while (locks.NextLock(row, lock)) {
        ASSERT_NE(lock, nullptr);
        seen.push_back(row);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 256, 70000, 2147483647}));
    EXPECT_EQ(lock, nullptr);
    row = 256;
    EXPECT_TRUE(locks.NextLockedRow(row));
    EXPECT_EQ(row, 70000);
}

TEST(RowLocks, MovedEntryKeepsOwnerAndKind) {
    TVODRowLocks from, to;
    from.AddLock(&owner2, 9, 3);
    TVODRowLock* before = from.FindLock(9);
    std::unique_ptr<TVODRowLock> moved = from.ExtractLock(9);
    EXPECT_EQ(moved.get(), before);
    EXPECT_FALSE(from.IsLocked(9));
    to.InsertLock(9, std::move(moved));
    ASSERT_TRUE(to.IsLocked(9));
    EXPECT_EQ(to.FindLock(9)->Owner, &owner2);
    EXPECT_EQ(to.FindLock(9)->LockKind, 3);
    EXPECT_EQ(from.ExtractLock(9), nullptr);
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

}  // namespace
