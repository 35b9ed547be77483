/*
 * Exercises a table that pairs objects with integer handles counted from 1. Add picks a handle and
 * writes it into the object, while AddAtHandle uses the handle the object already carries;
 * FindObject and FindNextObject read the table back. In the first four tests the objects belong to
 * the test, so their tables are emptied with Clear before the scope ends, because the table's
 * destructor frees what it still holds. The last test hands heap objects over and checks that
 * freeing.
 */
#include "engine/foundation/vodhandles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Reports its own destruction: the destructor asks the table to remove the object, then pushes 1
// if Remove answered false and -1 if it answered true. With no table given, removeAnswer keeps its
// initial true and -1 is pushed.
class TTracked : public TVODHandleObject {
public:
    explicit TTracked(std::vector<int32_t>* freed = nullptr, TVODHandleObjects* table = nullptr)
        : freed_(freed), table_(table) {}
    ~TTracked() override {
        if (table_ != nullptr)
            removeAnswer = table_->Remove(this, true);
        if (freed_ != nullptr)
            freed_->push_back(removeAnswer ? -1 : 1);
    }
    bool removeAnswer = true;

private:
    std::vector<int32_t>* freed_;
    TVODHandleObjects* table_;
};

TEST(HandleObjects, HandlesRunFromOneToTheCapacityAndAreReusedLowestFirst) {
    TVODHandleObjects table(16, false);
    std::vector<std::unique_ptr<TTracked>> objects;
    for (int i = 0; i < 16; ++i) {
        objects.push_back(std::make_unique<TTracked>());
        table.Add(objects.back().get(), false);
        EXPECT_EQ(objects.back()->Handle, i + 1);
    }
    TTracked extra;
    try {
        table.Add(&extra, false);
        FAIL() << "a full table must refuse";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Handle objects container capacity (16) exceeded");
    }
    EXPECT_EQ(extra.Handle, 0);

    // Handle 5 is released before 3, so reuse in the order of release would give 5 next; the
    // expected 3 is the lowest free one.
    EXPECT_TRUE(table.Remove(objects[4].get(), false));  // handle 5
    EXPECT_TRUE(table.Remove(objects[2].get(), false));  // handle 3
    EXPECT_EQ(objects[2]->Handle, 0);
    EXPECT_FALSE(table.Remove(objects[2].get(), false));
    table.Add(&extra, false);
    EXPECT_EQ(extra.Handle, 3);
    EXPECT_EQ(table.FindObject(3), &extra);
    // Handle 5 is still free, and 0 and 17 lie outside 1 to 16: all three answer nullptr instead
    // of raising.
    EXPECT_EQ(table.FindObject(5), nullptr);
    EXPECT_EQ(table.FindObject(0), nullptr);
    EXPECT_EQ(table.FindObject(17), nullptr);
    table.Clear();  // the objects belong to the test
    EXPECT_FALSE(table.IsHandleInUse(1));

    EXPECT_THROW(TVODHandleObjects(15, false), Exception);
}

TEST(HandleObjects, EnumerationAndForeignHandles) {
    TVODHandleObjects table(256, false);
    TTracked two, seven;
    two.Handle = 2;
    seven.Handle = 7;
    EXPECT_TRUE(table.AddAtHandle(&seven));
    EXPECT_TRUE(table.AddAtHandle(&two));
    TTracked intruder;
    intruder.Handle = 7;
    EXPECT_FALSE(table.AddAtHandle(&intruder));  // never replaces another object
    // The intruder carries handle 7, but that slot holds another object, so Remove must compare
    // the object and not just the number.
    EXPECT_FALSE(table.Remove(&intruder, false));
    EXPECT_EQ(table.FindObject(7), &seven);

    // The handle doubles as the cursor: from 0 the search moves to 2, then 7, then answers false.
    // The objects went in as 7, 2, so the order is by handle and not by insertion.
    int32_t handle = 0;
    TVODHandleObject* obj = nullptr;
    ASSERT_TRUE(table.FindNextObject(handle, obj));
    EXPECT_EQ(handle, 2);
    EXPECT_EQ(obj, &two);
    ASSERT_TRUE(table.FindNextObject(handle, obj));
    EXPECT_EQ(obj, &seven);
    EXPECT_FALSE(table.FindNextObject(handle, obj));

    table.RemoveAtHandle(&seven);
    // Unlike Remove, which zeroes the object's Handle, RemoveAtHandle leaves it as it was.
    EXPECT_EQ(seven.Handle, 7);
    EXPECT_EQ(table.FindObject(7), nullptr);
    table.Clear();
}

// The slots grow by doubling up to capacity div 16, then by that step:
// every object stays found under its handle across each growth, and a
// foreign handle far past the filled ones lands in a grown table too.
TEST(HandleObjects, ObjectsStayFoundAcrossEveryGrowth) {
    TVODHandleObjects table(4096, false);
    std::vector<std::unique_ptr<TTracked>> objects;
    // The step here is 4096 / 16 = 256, so 700 objects go past the doublings and into growth by
    // the fixed step.
    for (int i = 0; i < 700; ++i) {
        objects.push_back(std::make_unique<TTracked>());
        table.Add(objects.back().get(), false);
        ASSERT_EQ(objects.back()->Handle, i + 1);
    }
    TTracked far;
    far.Handle = 4000;
    EXPECT_TRUE(table.AddAtHandle(&far));
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(table.FindObject(i + 1), objects[i].get()) << i + 1;
    EXPECT_EQ(table.FindObject(4000), &far);
    EXPECT_EQ(table.FindObject(701), nullptr);
    EXPECT_EQ(table.FindObject(3999), nullptr);
    EXPECT_TRUE(table.Remove(objects[16].get(), false));  // handle 17, the first doubling's
    TTracked again;
    table.Add(&again, false);
    EXPECT_EQ(again.Handle, 17);
    EXPECT_EQ(table.FindObject(17), &again);
    table.Clear();
}

TEST(HandleObjects, LocksAreExclusiveUntilReleased) {
    TVODHandleObjects table(4098, true);
    TTracked obj;
    table.Add(&obj, false);
    EXPECT_TRUE(table.LockHandle(&obj, 1, 0));
    // The lock is not reentrant: a second attempt fails even from the thread that holds it.
    EXPECT_FALSE(table.LockHandle(&obj, 1, 0));
    EXPECT_TRUE(table.UnlockHandle(&obj));
    EXPECT_FALSE(table.UnlockHandle(&obj));

    TTracked locked;
    table.Add(&locked, true);
    EXPECT_FALSE(table.LockHandle(&locked, 1, 0));
    EXPECT_TRUE(table.Remove(&locked, true));  // unlocks on the way out
    TTracked next;
    table.Add(&next, true);  // the same handle, free again
    EXPECT_EQ(next.Handle, 2);

    TVODHandleObjects unlocked(16, false);
    TTracked plain;
    unlocked.Add(&plain, true);
    // A table built with false refuses LockHandle, even though Add was called with true.
    EXPECT_FALSE(unlocked.LockHandle(&plain, 1, 0));
    table.Clear();
    unlocked.Clear();
}

TEST(HandleObjects, FreeAllFreesEveryObjectAndTheirRemoveFindsNothing) {
    std::vector<int32_t> freed;
    {
        TVODHandleObjects table(16, true);
        for (int i = 0; i < 3; ++i)
            table.Add(new TTracked(&freed, &table), true);
        table.FreeAll();
        ASSERT_EQ(freed.size(), 3u);
        for (int32_t answer : freed)
            EXPECT_EQ(answer, 1);  // Remove answered false
        TTracked again(nullptr, nullptr);
        table.Add(&again, true);  // the freed handle's lock was dropped
        EXPECT_EQ(again.Handle, 1);
        // The object lives on the stack, so it must leave the table before the table's destructor
        // runs.
        table.Clear();
        table.Add(new TTracked(&freed), false);
    }
    EXPECT_EQ(freed.size(), 4u);  // the destructor frees what is left
}

}  // namespace
