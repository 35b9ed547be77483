/*
 * Runs a collection of named configuration items through adding, lookup, renaming, removal,
 * sorting, validation and storage in a stream. Most tests build a FakeRoot, fill its Items through
 * AddNamed, and then check positions, IDs, item pointers or the exact error text. The stream tests
 * write one collection with SaveItems and load it into another root's collection, empty or already
 * filled. Positions count from 0 and follow the order of the list, while IDs start at 1 and stay
 * with an item when its position changes.
 */
#include "engine/catalog/vodconfig_collection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "engine/foundation/vodstring.h"

namespace {

// Writes the items of a collection the way its owner would and answers the
// stream, positioned at its start.
void SaveItems(const TestItems& items, TVODMemoryStream& stream) {
    // A stream used before could be longer than the new content, and its old tail would then still
    // count in the size.
    stream.Clear();
    items.SaveToStream(stream, false);
    // Loading reads from the current position, which stands behind the written data until it is
    // set back.
    stream.SetPosition(0);
}

}  // namespace

TEST(CollectionTest, AddGivesParentPositionIDAndMarksRoot) {
    FakeRoot root;
    TestItem* a = root.Items.AddNamed("A");
    TestItem* b = root.Items.AddNamed("B");
    EXPECT_EQ(a->Parent(), &root.Items);
    EXPECT_EQ(a->Position(), 0);
    EXPECT_EQ(b->Position(), 1);
    EXPECT_EQ(a->ID(), 1);
    EXPECT_EQ(b->ID(), 2);
    EXPECT_TRUE(root.IsModified());
    // Two items already hold room for eight, so the list grows in steps and not with each item.
    EXPECT_EQ(root.Items.Capacity(), 8);
    EXPECT_EQ(root.Items.GetObjectCount(), 1 + 2 + 2);
}

TEST(CollectionTest, DuplicateNameInAnyCaseIsRefused) {
    FakeRoot root;
    root.Items.AddNamed("Alpha");
    auto made = root.Items.NewItem();
    made->SetName("ALPHA");
    // The unique_ptr keeps the item because a refused Add does not take it over. The message names
    // the item already present, Alpha, and not the spelling that was refused.
    EXPECT_VOD_ERROR(root.Items.Add(made.get()), voderr::AlreadyExists,
                     "The module Alpha already exists in the configuration VODConfig");
    EXPECT_EQ(root.Items.Count(), 1);
}

TEST(CollectionTest, MaximumCount) {
    // The argument is the limit on the number of items; the loop fills it exactly, with M0 to
    // M1023.
    FakeRoot root(1024);
    for (int i = 0; i < 1024; ++i)
        root.Items.AddNamed("M" + std::to_string(i));
    auto made = root.Items.NewItem();
    made->SetName("OneTooMany");
    EXPECT_VOD_ERROR(root.Items.Add(made.get()), voderr::MaximumReached,
                     "The maximum number of modules in the configuration VODConfig has been "
                     "reached (1024)");
    // A full collection also fails validation.
    EXPECT_VOD_ERROR(root.Items.Validate(), voderr::MaximumReached, "");
    // With no root above it, this collection has no configuration to name, so its message leaves
    // that part out.
    TestItems loose(nullptr, 1);
    loose.AddNamed("One");
    // The check asks whether one more item would fit, so it raises when the count equals the
    // limit, here 1 of 1.
    EXPECT_VOD_ERROR(loose.CheckMaxCount(), voderr::MaximumReached,
                     "The maximum number of modules has been reached (1)");
}

TEST(CollectionTest, NotFoundErrors) {
    FakeRoot root;
    root.Items.AddNamed("A");
    // Lookup ignores case. The second argument chooses what a miss does: false answers null, true
    // raises NotFound.
    EXPECT_EQ(root.Items.FindByName("a", false), root.Items.GetItem(0));
    EXPECT_EQ(root.Items.FindByName("b", false), nullptr);
    EXPECT_VOD_ERROR(root.Items.FindByName("B", true), voderr::NotFound,
                     "The module B does not exist in the configuration VODConfig");
    EXPECT_VOD_ERROR(root.Items.FindByID(42, true), voderr::NotFound,
                     "The module 42 does not exist in the configuration VODConfig");
}

TEST(CollectionTest, SystemItemsAreNeverWritten) {
    FakeRoot root;
    root.Items.AddNamed("Sys")->SetSystem(true);
    TVODMemoryStream stream;
    SaveItems(root.Items, stream);
    // Four bytes are the item count alone. It counts the items written and not those held, so it
    // is 0 although the collection has one.
    EXPECT_EQ(stream.GetSize(), 4);
    EXPECT_EQ(stream.ReadInteger(), 0);
}

TEST(CollectionTest, LoadIntoEmptyKeepsStreamOrder) {
    FakeRoot source;
    source.Items.AddNamed("C");
    // The second argument ends up in the item's Ref, which has to survive the round trip as well.
    source.Items.AddNamed("A", "C");
    source.Items.AddNamed("B");
    TVODMemoryStream stream;
    SaveItems(source.Items, stream);

    FakeRoot target;
    target.Items.LoadFromStream(stream);
    ASSERT_EQ(target.Items.Count(), 3);
    // The order is deliberately not alphabetical, so a load that sorted by name would fail here.
    const char* names[] = {"C", "A", "B"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(target.Items.Item(i)->Name(), names[i]);
        EXPECT_EQ(target.Items.Item(i)->Position(), i);
        EXPECT_EQ(target.Items.Item(i)->Parent(), &target.Items);
    }
    EXPECT_EQ(target.Items.Item(1)->Ref, "C");
}

// Loading into a filled collection matches items by ID. A match is updated in place, so pointers
// to it stay good; an item whose ID is not in the stream is dropped, unless it is a system item,
// which no stream holds.
TEST(CollectionTest, MergeKeepsIdentityDropsMissingKeepsSystem) {
    FakeRoot root;
    TestItem* sys = root.Items.AddNamed("Sys");
    sys->SetSystem(true);
    TestItem* a = root.Items.AddNamed("A");
    TestItem* b = root.Items.AddNamed("B");
    root.Items.AddNamed("Gone");

    // The file holds B (renamed) before A, and no longer Gone.
    FakeRoot other;
    other.Items.AddNamed("Sys2");  // takes ID 1, as Sys did
    TestItem* b2 = other.Items.AddNamed("B2");
    TestItem* a2 = other.Items.AddNamed("A");
    // Sys, A, B and Gone have IDs 1 to 4. B2 therefore takes ID 3 and the second A takes ID 2,
    // which makes them the same items as B and A whatever their names.
    b2->SetID(b->ID());
    a2->SetID(a->ID());
    // As a system item Sys2 stays out of the stream, which then holds just B2 and A.
    other.Items.GetItem(0)->SetSystem(true);
    TVODMemoryStream stream;
    SaveItems(other.Items, stream);

    root.Items.LoadFromStream(stream);
    ASSERT_EQ(root.Items.Count(), 3);
    // The system item keeps its place in front, and the loaded ones follow in stream order: B at
    // 1, A at 2.
    EXPECT_EQ(root.Items.GetItem(0), sys);
    EXPECT_EQ(root.Items.GetItem(1), b);
    EXPECT_EQ(root.Items.GetItem(2), a);
    EXPECT_EQ(b->Name(), "B2");
    EXPECT_EQ(b->Position(), 1);
    EXPECT_EQ(a->Position(), 2);
    // The root is told of the one item that went, ID 4, and not of those that were updated.
    ASSERT_EQ(root.Removed.size(), 1u);
    EXPECT_EQ(root.Removed[0], "Gone");
}

TEST(CollectionTest, HostileCountsAreRefusedBeforeAnythingIsMade) {
    for (int32_t count : {-1, 1000000, 2147483647}) {
        FakeRoot root;
        TVODMemoryStream stream;
        stream.WriteInteger(count);
        // Four bytes follow the count, far too few for a million items, so the count can be
        // refused against what the stream still holds.
        stream.WriteInteger(1);
        stream.SetPosition(0);
        EXPECT_VOD_ERROR(root.Items.LoadFromStream(stream), voderr::Metadata, "");
        EXPECT_EQ(root.Items.Count(), 0);
    }
}

TEST(CollectionTest, CheckRename) {
    FakeRoot root;
    TestItem* a = root.Items.AddNamed("Alpha");
    root.Items.AddNamed("Beta");
    // The item being renamed is left out of the search, so changing just the case of its own name
    // is allowed.
    EXPECT_NO_THROW(root.Items.CheckRename(*a, "ALPHA"));
    EXPECT_VOD_ERROR(root.Items.CheckRename(*a, "beta"), voderr::AlreadyExists,
                     "The module Beta already exists in the configuration VODConfig");
    EXPECT_VOD_ERROR(root.Items.CheckRename(*a, "no;good"), voderr::InvalidIdentifier, "");
}

TEST(CollectionTest, UniqueNames) {
    FakeRoot root;
    root.Items.AddNamed("T1");
    root.Items.AddNamed("T2");
    // The number appended is one that gives a free name: T1 and T2 exist, so the answer is T3.
    EXPECT_EQ(root.Items.MakeUniqueName("T"), "T3");

    std::string name = root.Items.MakeUniqueStorageName("Work copy#");
    EXPECT_TRUE(IsIdentifier(name));
    // The # is replaced by an underscore and a number, and the blank inside the name stays.
    EXPECT_EQ(name.rfind("Work copy_", 0), 0u);
    // The first name was not given to any item, yet it is not handed out again, because each call
    // takes a new number.
    EXPECT_NE(root.Items.MakeUniqueStorageName("Work copy#"), name);

    // A number an item's stored name already carries is passed over.
    const int32_t next = TVODConfigObjects::NextUniqueNumber() + 1;
    const std::string taken = "Taken_" + std::to_string(next);
    root.Items.AddNamed(taken)->SetStoredName(taken);
    EXPECT_EQ(root.Items.MakeUniqueStorageName("Taken#"), "Taken_" + std::to_string(next + 1));
}

// A new object takes the smallest positive lock slot no object uses, in
// whatever order the objects stand and whatever slots lie beyond their count.
TEST(CollectionTest, TheLowestFreeLockSlotIsTaken) {
    auto lowest = [](const std::vector<int32_t>& slots) {
        return LowestFreeSlot(static_cast<int32_t>(slots.size()),
                              [&slots](int32_t i) { return slots[static_cast<size_t>(i)]; });
    };
    // Among n objects the answer is at most n + 1, so larger slots can be ignored, as in {5, 6,
    // 1}, which gives 2. Repeated, zero and negative slots must not disturb the result.
    const struct {
        std::vector<int32_t> slots;
        int32_t free;
    } cases[] = {
        {{}, 1},        {{1, 2, 3}, 4}, {{3, 1, 2}, 4}, {{2, 3}, 1},    {{3, 1}, 2},
        {{1, 1, 2}, 3}, {{0, -1}, 1},   {{1, 0, 2}, 3}, {{5, 6, 1}, 2}, {{2, 1, 9, 3}, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowest(c.slots), c.free) << ::testing::PrintToString(c.slots);
    // Past one word of slots, and past the stack's 512: full, then one gap.
    for (const int32_t count : {64, 65, 512, 513, 1000}) {
        std::vector<int32_t> slots(static_cast<size_t>(count));
        // The slots run downwards from count to 1, so all of them are taken and the answer must be
        // count + 1.
        for (int32_t i = 0; i < count; ++i)
            slots[static_cast<size_t>(i)] = count - i;
        EXPECT_EQ(lowest(slots), count + 1) << count;
        // This entry held count - 7. Moving it beyond the range opens that one gap: with 64 slots,
        // number 57.
        slots[7] = count + 5;
        EXPECT_EQ(lowest(slots), count - 7) << count;
    }
}

TEST(CollectionTest, TransientItemsTakeIDsFromTheCollection) {
    FakeRoot root;
    root.Items.SetTransient(true);
    TestItem* a = root.Items.AddNamed(std::string(50, 'x'));  // no length limit
    TestItem* b = root.Items.AddNamed("B");
    EXPECT_EQ(a->ID(), 1);
    EXPECT_EQ(b->ID(), 2);
    // The root's counter is untouched and the root stays unmodified, so transient items leave no
    // trace in what is to be saved.
    EXPECT_EQ(root.NextID, 0);
    EXPECT_FALSE(root.IsModified());
}

TEST(CollectionTest, DeleteAndRemoveObjectHandOverTheItem) {
    FakeRoot root;
    root.Items.AddNamed("A");
    TestItem* b = root.Items.AddNamed("B");
    TestItem* c = root.Items.AddNamed("C");
    // The caller now owns the item, so b stays valid for as long as taken holds it.
    std::unique_ptr<TVODConfigObject> taken = root.Items.RemoveObject(*b);
    EXPECT_EQ(taken.get(), b);
    EXPECT_TRUE(b->IsRemoved());
    // Items behind the removed one move down, and the insertion below moves them up again.
    EXPECT_EQ(c->Position(), 1);
    EXPECT_EQ(root.Items.Count(), 2);

    root.Items.Insert(0, taken.release());
    EXPECT_EQ(root.Items.GetItem(0), b);
    EXPECT_EQ(c->Position(), 2);
}

TEST(CollectionTest, SortByIDAndEquality) {
    FakeRoot root;
    root.Items.AddNamed("A")->SetID(30);
    root.Items.AddNamed("B")->SetID(10);
    root.Items.AddNamed("C")->SetID(20);
    root.Items.Sort(TVODConfigObjects::CompareByID);
    EXPECT_EQ(root.Items.Item(0)->Name(), "B");
    EXPECT_EQ(root.Items.Item(1)->Name(), "C");
    // A stood at 0 before the sort; its ID 30 puts it last, and its position is renumbered to
    // match.
    EXPECT_EQ(root.Items.Item(2)->Position(), 2);

    FakeRoot other;
    other.Items.Assign(root.Items, false);
    EXPECT_TRUE(other.Items.IsEqual(root.Items, true));
    other.Items.Delete(2);
    // Equality is asked from both sides, so a list that merely begins like the other does not
    // pass, whichever of them is shorter.
    EXPECT_FALSE(other.Items.IsEqual(root.Items, false));
    EXPECT_FALSE(root.Items.IsEqual(other.Items, false));
}

TEST(CollectionTest, CreateSQLJoinsNonInternalItems) {
    FakeRoot root;
    root.Items.AddNamed("A");
    root.Items.AddNamed("Hidden")->SetInternal(true);
    root.Items.AddNamed("B");
    // The internal item leaves out its separator too, so no empty entry stands between A and B.
    EXPECT_EQ(root.Items.GetCreateSQL(false, false), "CREATE A,\r\nCREATE B");
}

TEST(CollectionTest, ValidateReportsTheFirstDuplicatePairInOrder) {
    // A stream may hold names that Add would have refused. A short list and
    // a long one (distinct names after the five) find the same first pair.
    for (int32_t padding : {0, 12}) {
        SCOPED_TRACE(padding);
        FakeRoot source;
        for (const char* name : {"A", "b", "B2", "C", "a2"})
            source.Items.AddNamed(name);
        for (int32_t k = 0; k < padding; ++k)
            source.Items.AddNamed("Z" + std::to_string(k));
        // SetName does not look for duplicates, which is how the source comes to hold names that
        // Add refuses.
        source.Items.Item(2)->SetName("B ");  // trailing blanks do not count
        source.Items.Item(4)->SetName("a");
        TVODMemoryStream stream;
        SaveItems(source.Items, stream);

        FakeRoot root;
        root.Items.LoadFromStream(stream);
        ASSERT_EQ(root.Items.Count(), 5 + padding);
        // Two pairs exist: A with a at 0 and 4, b with "B " at 1 and 2. The pair whose first
        // member stands earliest is reported, although the other is complete sooner, and the
        // message names its later member.
        EXPECT_VOD_ERROR(root.Items.Validate(), voderr::AlreadyExists,
                         "The module a already exists in the configuration VODConfig");
        root.Items.Item(4)->SetName("c");
        // Now C and c at 3 and 4 clash as well, but b at 1 comes first. The blank in "B " is kept
        // in the message, hence the two spaces.
        EXPECT_VOD_ERROR(root.Items.Validate(), voderr::AlreadyExists,
                         "The module B  already exists in the configuration VODConfig");
        root.Items.Item(2)->SetName("B2");
        root.Items.Item(4)->SetName("E");
        EXPECT_NO_THROW(root.Items.Validate());
    }
}
