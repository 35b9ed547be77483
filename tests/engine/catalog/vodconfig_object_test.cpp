/*
 * Checks what configuration objects share: name rules, the modified mark, stream forms, stored
 * names, dependent searches, ID assignment and the system flag. Most tests build a fresh FakeRoot,
 * add fake items to its Items list and compare state or exact error texts. Items in that list draw
 * their IDs from the root's counter, and a change to a stored one marks the root modified. Loading
 * starts at the stream's current position, so a stream just written has to be rewound first.
 */
#include "engine/catalog/vodconfig_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog_fakes.h"

namespace vodconfig_object_test {

struct IdentifierCase {
    std::string name;
    bool transient;
    bool valid;
};

class IdentifierTest : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(IdentifierTest, ChecksIdentifierRules) {
    const IdentifierCase& c = GetParam();
    // With no parent the message ends after the name; the collection test below shows the longer
    // text that an object in a configuration gets.
    TestItem item(nullptr);
    item.SetTransient(c.transient);
    if (c.valid) {
        EXPECT_NO_THROW(item.CheckIdentifier(c.name));
    } else {
        EXPECT_VOD_ERROR(item.CheckIdentifier(c.name), voderr::InvalidIdentifier,
                         "Invalid module identifier '" + c.name + "'");
    }
}

// The limit is 40 characters for a stored object: 41 letters fail, yet the same 41 pass once the
// object is transient. A digit may not come first but may follow, as in "Ab-c.1 d", where a
// hyphen, a dot and a blank also pass.
INSTANTIATE_TEST_SUITE_P(
    Names, IdentifierTest,
    ::testing::Values(IdentifierCase{std::string(40, 'a'), false, true},
                      IdentifierCase{std::string(41, 'a'), false, false},
                      IdentifierCase{std::string(41, 'a'), true, true},
                      IdentifierCase{"", false, false}, IdentifierCase{"1abc", false, false},
                      IdentifierCase{"Ab-c.1 d", false, true}, IdentifierCase{"_x", false, true},
                      IdentifierCase{"\xC9t\xE9", false, true},  // Windows-1252 letters
                      IdentifierCase{"a;b", false, false}));

TEST(ConfigObjectTest, UnnamedObjectAcceptsEmptyName) {
    TestItems items(nullptr);
    // The collection itself bears no name, so the empty text that an item refuses above is
    // accepted here, and by its Validate too.
    EXPECT_NO_THROW(items.CheckIdentifier(""));
    EXPECT_NO_THROW(items.Validate());
}

TEST(ConfigObjectTest, InvalidIdentifierInCollectionUsesLongPattern) {
    FakeRoot root;
    auto made = root.Items.NewItem();
    made->SetName("9lives");
    // The list refuses the item and stays empty, so the unique_ptr still owns it and frees it.
    EXPECT_VOD_ERROR(root.Items.Add(made.get()), voderr::InvalidIdentifier,
                     "Invalid module identifier '9lives' in the configuration VODConfig");
    EXPECT_EQ(root.Items.Count(), 0);
}

TEST(ConfigObjectTest, VersionCheck) {
    FakeRoot root;
    // 20500 is the highest version accepted; one more, 20501, already counts as written by a newer
    // engine.
    EXPECT_NO_THROW(root.CheckVersion(20500));
    EXPECT_VOD_ERROR(root.CheckVersion(20501), voderr::Metadata,
                     "There is an error in the metadata for the configuration VODConfig (The "
                     "object has been updated by a newer version of the engine)");
}

TEST(ConfigObjectTest, OnlyStoredObjectsInAParentMarkTheRootModified) {
    enum Flag { None, System, Transient, Temporary, NoParent };
    // Each pass sets one condition and None is the control. The flags have to be in place before
    // the description changes, because that change is what would mark the root.
    for (Flag flag : {None, System, Transient, Temporary, NoParent}) {
        FakeRoot root;
        TestItem item(&root);
        if (flag != NoParent)
            item.SetParent(&root.Items);
        item.SetSystem(flag == System);
        item.SetTransient(flag == Transient);
        item.SetTemporary(flag == Temporary);
        item.SetDescription("changed");
        // A failure prints the flag as its number, for example 2 for Transient.
        EXPECT_EQ(root.IsModified(), flag == None) << flag;
    }
}

TEST(ConfigObjectTest, FullStreamRoundTripAndBriefForm) {
    FakeRoot root;
    TestItem* item = root.Items.AddNamed("Alpha");
    item->SetDescription("first");
    item->SetReadOnly(true);
    TVODMemoryStream stream;
    item->SaveToStream(stream, false);
    stream.SetPosition(0);

    TestItem copy(&root);
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.ID(), item->ID());
    EXPECT_EQ(copy.Name(), "Alpha");
    EXPECT_EQ(copy.StoredName(), "Alpha");
    EXPECT_EQ(copy.Description(), "first");
    EXPECT_TRUE(copy.IsReadOnly());
    EXPECT_TRUE(copy.IsLoaded());

    // The brief form holds neither the ID nor the description.
    TVODMemoryStream brief;
    TVODConfigObject plain(nullptr);
    plain.SetName("Alpha");
    plain.SaveToStream(brief, true);
    // Four bytes of name length, the five letters of Alpha and one more byte make 10.
    EXPECT_EQ(brief.GetSize(), 4 + 5 + 1);
    plain.SetDescription("other");
    // The structure checksum is the CRC of the brief form. A new description therefore leaves it
    // alone, while a new name changes it.
    EXPECT_EQ(plain.ComputeStructureChecksum(), brief.CalcCRC32(0));
    plain.SetName("Beta");
    EXPECT_NE(plain.ComputeStructureChecksum(), brief.CalcCRC32(0));
}

// The stored name of a loaded object is its name as loaded: a rename, an
// assignment or a description leaves it there; an explicit one replaces it
// until the next load.
TEST(ConfigObjectTest, StoredNameKeepsTheLoadedNameThroughChanges) {
    FakeRoot root;
    TestItem* item = root.Items.AddNamed("Alpha");
    TVODMemoryStream stream;
    item->SaveToStream(stream, false);
    TestItem other(&root);
    other.SetName("Other");
    other.SetDescription("described");

    TestItem loaded(&root);
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.StoredName(), "Alpha");
    EXPECT_TRUE(loaded.Description().empty());
    loaded.SetName("Beta");
    EXPECT_EQ(loaded.Name(), "Beta");
    EXPECT_EQ(loaded.StoredName(), "Alpha");
    loaded.Assign(other, false);
    EXPECT_EQ(loaded.Name(), "Other");
    EXPECT_EQ(loaded.Description(), "described");
    EXPECT_EQ(loaded.StoredName(), "Alpha");
    loaded.SetStoredName("Unique_1");
    loaded.SetName("Gamma");
    EXPECT_EQ(loaded.StoredName(), "Unique_1");

    // A load again: the stored name follows the loaded name once more, and
    // the description goes back to what the stream holds (none).
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.StoredName(), "Alpha");
    EXPECT_TRUE(loaded.Description().empty());
    loaded.SetStoredName("");
    EXPECT_TRUE(loaded.StoredName().empty());
    EXPECT_EQ(loaded.Name(), "Alpha");

    // A description cleared and set again saves as it did.
    loaded.SetDescription("again");
    loaded.SetDescription("");
    loaded.SetDescription("again");
    TVODMemoryStream saved;
    loaded.SaveToStream(saved, false);
    saved.SetPosition(0);
    TestItem copy(&root);
    copy.LoadFromStream(saved);
    EXPECT_EQ(copy.Description(), "again");
    EXPECT_TRUE(copy.IsEqual(loaded, true));
}

TEST(ConfigObjectTest, BriefStreamOfUnnamedObjectIsOneByte) {
    FakeRoot root;
    TVODMemoryStream stream;
    // The qualified call bypasses virtual dispatch, so only the base class part is written. An
    // empty name leaves out its length field as well, which is why 1 byte remains and not 5.
    root.TVODConfigObject::SaveToStream(stream, true);
    EXPECT_EQ(stream.GetSize(), 1);
}

TEST(ConfigObjectTest, ShortStreamLoadsZerosAndEmptyTexts) {
    TVODMemoryStream stream;
    stream.WriteInteger(7);
    stream.WriteInteger(100);  // a name length the stream cannot hold
    stream.SetPosition(0);
    TestItem item(nullptr);
    // Values set beforehand show that the load overwrites them with empty or false instead of
    // keeping what the stream lacks.
    item.SetName("x");
    item.SetReadOnly(true);
    item.LoadFromStream(stream);
    EXPECT_EQ(item.ID(), 7);
    EXPECT_TRUE(item.Name().empty());
    EXPECT_FALSE(item.IsReadOnly());
}

TEST(ConfigObjectTest, MutualReferencesTerminateAndAreCircular) {
    FakeRoot root;
    // The second argument names the object that the new item refers to, so A and B point at each
    // other and a search that did not remember its path would never end.
    TestItem* a = root.Items.AddNamed("A", "B");
    TestItem* b = root.Items.AddNamed("B", "A");
    TestItem* c = root.Items.AddNamed("C");
    EXPECT_TRUE(a->IsReferencedBy(*b));
    EXPECT_TRUE(b->IsReferencedBy(*a));
    EXPECT_FALSE(c->IsReferencedBy(*a));
    EXPECT_TRUE(a->HasCircularReference());
    EXPECT_TRUE(b->HasCircularReference());
    EXPECT_FALSE(c->HasCircularReference());
    // The searches must leave no busy mark behind on an object they passed through.
    EXPECT_FALSE(a->IsBusy());
}

// Registers every dependent twice, as a table with two columns that
// reference the same object does.
class DoubleFinder : public TestItem {
public:
    using TestItem::TestItem;
    void FindDependents() override {
        TestItem::FindDependents();
        TestItem::FindDependents();
    }
};

TEST(ConfigObjectTest, CheckNotReferencedNamesLowestIDAndDropsDuplicates) {
    FakeRoot root;
    auto owned = std::make_unique<DoubleFinder>(&root);
    DoubleFinder* target = owned.get();
    target->SetName("Target");
    root.Items.Add(owned.release());
    TestItem* late = root.Items.AddNamed("Late", "Target");
    root.Items.AddNamed("Early", "Target");
    late->SetID(100);  // added first, but the higher ID
    target->BuildDependents();
    // Two referencing items registered twice each make four registrations, of which two remain.
    ASSERT_EQ(target->GetDependents().Count(), 2);
    EXPECT_TRUE(target->AreDependentsBuilt());
    // The object named is chosen by ID and not by list order: Early was added last but has the
    // lower ID.
    EXPECT_VOD_ERROR(target->CheckNotReferenced("dropped"), 201,
                     "The module Target in the configuration VODConfig cannot be dropped because "
                     "it is still referenced by the module Early in the configuration VODConfig");
}

TEST(ConfigObjectTest, StillReferencedPatterns) {
    FakeRoot root;
    TestItem* inside = root.Items.AddNamed("Inside");
    TestItem loose(nullptr);
    loose.SetName("Loose");
    // Each side of the message is worded on its own: "in the configuration VODConfig" follows only
    // the object that has a parent, whether it is the one referenced or the one referencing.
    EXPECT_VOD_ERROR(loose.RaiseStillReferenced(loose, "dropped"), 201,
                     "The module Loose cannot be dropped because it is still referenced by the "
                     "module Loose");
    EXPECT_VOD_ERROR(loose.RaiseStillReferenced(*inside, "dropped"), 201,
                     "The module Loose cannot be dropped because it is still referenced by the "
                     "module Inside in the configuration VODConfig");
    EXPECT_VOD_ERROR(inside->RaiseStillReferenced(loose, "renamed"), 201,
                     "The module Inside in the configuration VODConfig cannot be renamed because "
                     "it is still referenced by the module Loose");
}

TEST(ConfigObjectTest, AssignNewIDNotifiesWithOldIDStillSet) {
    FakeRoot root;
    TestItem* item = root.Items.AddNamed("A");
    int32_t oldID = item->ID();
    item->AssignNewID();
    EXPECT_EQ(item->NotifiedOldID, oldID);
    EXPECT_EQ(item->NotifiedNewID, item->ID());
    EXPECT_NE(item->ID(), oldID);
    // The counter holds the last ID given out, not the next free one.
    EXPECT_EQ(item->ID(), root.NextID);
}

TEST(ConfigObjectTest, IDCounterWrapsToOne) {
    FakeRoot root;
    // This is the largest 32-bit signed value. Counting on would overflow, so the next ID is 1,
    // which also skips zero and the negative numbers.
    root.NextID = 2147483647;
    EXPECT_EQ(root.Items.AddNamed("A")->ID(), 1);
}

TEST(ConfigObjectTest, AssignCopiesIdentityButNotStorageFlags) {
    FakeRoot root;
    TestItem* source = root.Items.AddNamed("Source", "X");
    source->SetDescription("d");
    source->SetSystem(true);
    TestItem copy(&root);
    copy.Assign(*source, false);
    EXPECT_EQ(copy.ID(), source->ID());
    EXPECT_EQ(copy.Name(), "Source");
    EXPECT_TRUE(copy.StoredName().empty());
    EXPECT_FALSE(copy.IsSystem());
    // Equality holds although only the source is a system object, so that flag takes no part in
    // the comparison.
    EXPECT_TRUE(copy.IsEqual(*source, true));
    copy.SetDescription("D");  // descriptions compare exactly
    EXPECT_FALSE(copy.IsEqual(*source, false));
    // Being the same object is a weaker test than being equal: the differing description does not
    // count.
    EXPECT_TRUE(copy.IsSameObject(*source));
}

TEST(ConfigObjectTest, SystemObjectRefusesChange) {
    FakeRoot root;
    TestItem* item = root.Items.AddNamed("Sys");
    // The same item passes until its flag is set, so the refusal below comes from the flag alone.
    EXPECT_NO_THROW(item->CheckNotSystem());
    item->SetSystem(true);
    EXPECT_VOD_ERROR(item->CheckNotSystem(), voderr::SystemObject,
                     "This operation cannot be performed on the system module Sys in the "
                     "configuration VODConfig or any privileges granted to it");
}

}  // namespace vodconfig_object_test
