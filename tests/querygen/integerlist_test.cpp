/*
 * Exercises TIntegerList through its public calls: growth by adding, explicit count and capacity,
 * deletion, and the errors raised for bad arguments. Contents copies a list out so that its whole
 * state is compared at once, while ExpectError checks both that a call throws and the exact text
 * it throws. Each test builds its own list, so no state passes from one to the next.
 */
#include "querygen/integerlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

std::vector<int32_t> Contents(const TIntegerList& list) {
    std::vector<int32_t> items;
    for (int32_t i = 0; i < list.Count(); ++i) {
        items.push_back(list[i]);
    }
    return items;
}

// Passes only if action throws an Exception whose text equals message. An exception of another
// type is not caught here and goes on to the test framework.
void ExpectError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

TEST(IntegerList, GrowsInStepsOf1024) {
    TIntegerList list;
    EXPECT_EQ(list.MaxCapacity(), 2147483647);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.Add(7), 0);
    EXPECT_EQ(list.Capacity(), 1024);
    // Starts at 1 because slot 0 is taken. The loop fills slot 1023, so the next Add is the first
    // to need a second step.
    for (int32_t i = 1; i < 1024; ++i) {
        list.Add(i);
    }
    EXPECT_EQ(list.Capacity(), 1024);
    EXPECT_EQ(list.Add(99), 1024);
    EXPECT_EQ(list.Capacity(), 2048);
    EXPECT_EQ(list[0], 7);
    EXPECT_EQ(list[1024], 99);
}

TEST(IntegerList, GrowthStopsAtMaxCapacity) {
    TIntegerList list;
    // A maximum below the step of 1024 cuts the very first growth to 1000.
    list.SetMaxCapacity(1000);
    list.Add(0);
    EXPECT_EQ(list.Capacity(), 1000);
    for (int32_t i = 1; i < 1000; ++i) {
        list.Add(i);
    }
    ExpectError([&] { list.Add(1000); }, "Maximum capacity reached");
    EXPECT_EQ(list.Count(), 1000);
    EXPECT_EQ(list.Capacity(), 1000);
    EXPECT_EQ(list[999], 999);
}

TEST(IntegerList, DeleteShiftsItemsDown) {
    struct Case {
        int32_t index;
        std::vector<int32_t> expected;
    };
    // First, middle and last position: deleting index 1 of 5, 6, 7 leaves 5, 7.
    for (const Case& c : {Case{0, {6, 7}}, Case{1, {5, 7}}, Case{2, {5, 6}}}) {
        TIntegerList list;
        for (int32_t v : {5, 6, 7}) {
            list.Add(v);
        }
        list.Delete(c.index);
        EXPECT_EQ(Contents(list), c.expected) << "delete " << c.index;
        // The freed slot reads -1 when the count grows over it again.
        list.SetCount(3);
        EXPECT_EQ(list[2], -1);
    }
}

TEST(IntegerList, IndexErrorsLeaveTheListUnchanged) {
    TIntegerList list;
    list.Add(5);
    list.Add(6);
    ExpectError([&] { list.Items(2); }, "Invalid index for list");
    ExpectError([&] { list.Items(-1); }, "Invalid index for list");
    ExpectError([&] { list.SetItems(2, 1); }, "Invalid index for list");
    ExpectError([&] { list.Delete(2); }, "Unable to delete item from list");
    ExpectError([&] { list.Delete(-1); }, "Unable to delete item from list");
    ExpectError([&] { list.SetCount(-1); }, "Unable to alter integer list count");
    list.SetMaxCapacity(10);
    // SetCount refuses a count equal to the maximum, though Add can fill a list right up to it.
    ExpectError([&] { list.SetCount(10); }, "Unable to alter integer list count");
    ExpectError([&] { list.SetCapacity(11); }, "Unable to alter integer list capacity");
    // Two items are held, so a capacity of 1 would cut one off.
    ExpectError([&] { list.SetCapacity(1); }, "Unable to alter integer list capacity");
    EXPECT_EQ(Contents(list), (std::vector<int32_t>{5, 6}));
}

TEST(IntegerList, CountAndCapacity) {
    TIntegerList list;
    list.SetCount(3);
    // SetCount allocates exactly the slots asked for, not a step of 1024, and new slots read -1.
    EXPECT_EQ(list.Capacity(), 3);
    EXPECT_EQ(Contents(list), (std::vector<int32_t>{-1, -1, -1}));
    list.SetItems(0, 4);
    list.SetCount(1);
    EXPECT_EQ(Contents(list), (std::vector<int32_t>{4}));
    list.SetCount(0);
    list.SetCapacity(0);
    EXPECT_EQ(list.Capacity(), 0);
    list.Add(1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

}  // namespace
