/*
 * Checks lockable configuration objects: their attributes in streams, copies and comparisons, the
 * bookkeeping of held locks, and locks that conflict between two sessions. A session is played by
 * a FakeRoot with its own SlotLocks, and two of them meet because they open the same in-memory
 * file manager. The version set on the root steers how a stream is read, so the tests change it
 * between saving and loading. The last two tests cover the lists of data types and collations,
 * whose system tables are captured by a RecordingTable.
 */
#include "engine/catalog/vodconfig_lockable.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog_fakes.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodtype.h"
#include "engine/storage/vodmemfilemgr.h"
#include "objmgr_fakes.h"

namespace {

// A lockable kind with attributes (as users and jobs have).
class AttributedObject : public TVODLockableConfigObject {
public:
    using TVODLockableConfigObject::TVODLockableConfigObject;
    bool HasAttributes() const override { return true; }
    std::string GetTypeName() const override { return "user"; }
};

}  // namespace

TEST(LockableTest, AttributesFollowTheStreamVersion) {
    FakeRoot root;
    AttributedObject user(&root);
    user.SetName("Admin");
    user.SetAttributes("Role=1");
    TVODMemoryStream stream;
    user.SaveToStream(stream, false);

    TVODMemoryStream brief;
    user.SaveToStream(brief, true);
    // Admin takes a 4-byte length and 5 letters, and one more byte follows, 10 in all. The text
    // Role=1 would make the stream longer.
    EXPECT_EQ(brief.GetSize(), 4 + 5 + 1);  // no attributes in the brief form

    root.Version = 20400;
    stream.SetPosition(0);
    AttributedObject current(&root);
    current.LoadFromStream(stream);
    EXPECT_EQ(current.Attributes(), "Role=1");

    // A 2.03 stream has no attributes text: nothing after the base fields is
    // taken for one.
    root.Version = 20300;
    TVODMemoryStream old;
    // The qualified call skips the override of the lockable class and writes just the base fields,
    // which gives a stream without attributes.
    user.TVODConfigObject::SaveToStream(old, false);
    old.WriteInteger(77);  // the next object's ID
    old.SetPosition(0);
    AttributedObject older(&root);
    older.LoadFromStream(old);
    EXPECT_TRUE(older.Attributes().empty());
    // 77 is a marker. A loader that looked for attributes would have consumed these bytes, and the
    // next object in a real stream would then be read from the wrong place.
    EXPECT_EQ(old.ReadInteger(), 77);
}

TEST(LockableTest, AttributesTakePartInCopiesAndEquality) {
    AttributedObject a(nullptr);
    a.SetName("U");
    a.SetAttributes("x");
    AttributedObject b(nullptr);
    b.Assign(a, false);
    EXPECT_EQ(b.Attributes(), "x");
    b.SetAttributes("X");
    EXPECT_TRUE(a.IsEqual(b, true));  // attributes compare without regard to case
    b.SetAttributes("y");
    EXPECT_FALSE(a.IsEqual(b, true));
}

TEST(LockableTest, RetryCountsWaitsAndHeldLocks) {
    FakeRoot root;
    struct Case {
        int32_t kind;
        uint32_t tries;
        uint32_t wait;
    };
    // Kinds 0 and 6 lie outside the table and get no tries and no wait. Kinds 1 and 2 give up
    // after 256 tries, kinds 3 to 5 after 32768, with the same wait of 3 between them.
    for (Case c : {Case{0, 0, 0}, Case{1, 256, 3}, Case{2, 256, 3}, Case{3, 32768, 3},
                   Case{4, 32768, 3}, Case{5, 32768, 3}, Case{6, 0, 0}}) {
        EXPECT_EQ(root.GetLockRetryCount(c.kind), c.tries) << c.kind;
        EXPECT_EQ(root.GetLockRetryWait(c.kind), c.wait) << c.kind;
    }
    root.AddHeldLock(vodlock::Read);
    root.AddHeldLock(vodlock::Transaction);
    root.AddHeldLock(9);
    // Held locks are a bit set: Read adds 4 and Transaction 16, which makes 20. The unknown kind 9
    // adds no bit, and taking Read away leaves 16.
    EXPECT_EQ(root.GetHeldLocks(), 4 | 16);
    root.RemoveHeldLock(vodlock::Read);
    EXPECT_EQ(root.GetHeldLocks(), 16);
    root.DecUseCount();
    EXPECT_EQ(root.GetUseCount(), 0);
}

TEST(LockableTest, FailedReadLockNamesTheRoot) {
    // Both sessions open the same file manager. With one each, their locks would not meet and the
    // read below would succeed.
    TVODMemoryFileManager files(nullptr);
    FakeRoot mine;
    FakeRoot theirs;
    SlotLocks a(&mine, &files);
    SlotLocks b(&theirs, &files);
    a.Open();
    b.Open();
    // Another session writes; a read lock that may not wait fails.
    theirs.IncUseCount();
    ASSERT_TRUE(b.LockObject(theirs, vodlock::Write, -1));
    EXPECT_VOD_ERROR(a.LockObject(mine, vodlock::Read, 0), voderr::Lock,
                     "Cannot lock the configuration VODConfig for read access");
    b.UnlockObject(theirs, vodlock::Write);
    // The same call succeeds once the writer has let go, so the failure above came from the
    // conflict and not from the way the session was set up.
    EXPECT_TRUE(a.LockObject(mine, vodlock::Read, 0));

    // An object in a parent uses the long pattern.
    TestItems owner(nullptr);
    owner.SetParent(&mine);
    AttributedObject user(nullptr);
    user.SetName("Bob");
    user.SetParent(&owner);
    // The error is raised directly, without a lock, to check the text alone. The word user comes
    // from GetTypeName, and the configuration name is found through the owner list and its parent.
    EXPECT_VOD_ERROR(user.RaiseUnlockError(vodlock::Exclusive), voderr::Unlock,
                     "Cannot unlock the user Bob in the configuration VODConfig for exclusive "
                     "access");
}

TEST(LockableTest, ReadOnlyObjectIsNeverLockedForAccessKinds) {
    TVODMemoryFileManager files(nullptr);
    FakeRoot mine;
    FakeRoot theirs;
    SlotLocks a(&mine, &files);
    SlotLocks b(&theirs, &files);
    a.Open();
    b.Open();
    mine.SetReadOnly(true);
    // For a read-only object LockObject answers false instead of raising, and the unlock that
    // pairs with it does nothing. Callers can therefore keep their lock and unlock calls in pairs.
    for (int32_t kind : {vodlock::Read, vodlock::Write, vodlock::Transaction}) {
        EXPECT_FALSE(a.LockObject(mine, kind, 0)) << kind;
        EXPECT_NO_THROW(a.UnlockObject(mine, kind));
    }
    EXPECT_EQ(mine.GetHeldLocks(), 0);
    // Nothing was taken in the file: another session writes freely.
    theirs.IncUseCount();
    // The write may not wait, so a read lock left in the file by the other session would make this
    // call fail.
    EXPECT_TRUE(b.LockObject(theirs, vodlock::Write, 0));
}

TEST(DataTypesTest, BinarySizesAndLayout) {
    struct Case {
        int32_t type;
        int32_t size;
    };
    // Char and Blob have no fixed binary size and answer 0. The other types answer the bytes of
    // their value, from 1 for a Boolean to 8 for a Decimal.
    for (Case c :
         {Case{kDataTypeChar, 0}, Case{kDataTypeBlob, 0}, Case{kDataTypeBoolean, 1},
          Case{kDataTypeSmallInt, 2}, Case{kDataTypeDate, 4}, Case{kDataTypeIntervalYearMonth, 4},
          Case{kDataTypeDecimal, 8}, Case{kDataTypeIntervalDayTime, 8}}) {
        TVODDataType type(nullptr);
        type.DataType = c.type;
        EXPECT_EQ(type.GetBinarySize(), c.size) << c.type;
    }

    FakeRoot root;
    TVODDataTypes types(&root);
    types.SetParent(&root);
    auto made = types.NewItem();
    made->SetName("INTEGER");
    types.Add(made.get());
    // Add has already put the object in the list, so release hands over the ownership in the same
    // statement that reads the ID.
    EXPECT_EQ(made.release()->ID(), 0);  // data types keep ID 0
    EXPECT_EQ(types.GetSystemTableName(), "DataTypes");

    RecordingTable table;
    types.DefineSystemTable(table);
    ASSERT_EQ(table.Columns.size(), 3u);
    // The expected collation is built with the flag helper, so the test does not depend on which
    // bit stands for case insensitivity.
    uint32_t ci = 0;
    SetCollationFlag(ci, kCollationCaseInsensitiveBit);
    EXPECT_EQ(table.Columns[0].Name, "Name");
    EXPECT_EQ(table.Columns[0].DataType, kDataTypeChar);
    EXPECT_EQ(table.Columns[0].SubType, kSubTypeVariable);
    EXPECT_EQ(table.Columns[0].Length, 40);
    EXPECT_EQ(table.Columns[0].Collation, ci);
    EXPECT_EQ(table.Columns[1].SubType, kSubTypeCLOB);
    EXPECT_EQ(table.Columns[1].Collation, 0u);
    EXPECT_EQ(table.Columns[2].DataType, kDataTypeInteger);
    EXPECT_EQ(table.Indexes, std::vector<std::string>{"Name"});
    EXPECT_EQ(table.Sizes, (std::vector<int32_t>{64, 4096, 8192, 4096}));
}

TEST(CollationsTest, SameNameTwiceAndLocaleIDsStay) {
    FakeRoot root;
    TVODCollations collations(&root);
    // The ID is set before Add, and Add must leave it alone. It must also accept the second ANSI,
    // since the same collation name occurs once for each locale.
    for (int32_t locale : {1033, 1031}) {
        auto made = collations.NewItem();
        made->SetName("ANSI");
        made->SetID(locale);
        collations.Add(made.get());
        made.release();
    }
    ASSERT_EQ(collations.Count(), 2);
    EXPECT_EQ(collations.GetItem(0)->ID(), 1033);
    EXPECT_EQ(collations.GetItem(1)->ID(), 1031);
    EXPECT_EQ(collations.GetItem(0)->GetTypeName(), "collation");
    RecordingTable table;
    collations.DefineSystemTable(table);
    EXPECT_EQ(table.Columns.size(), 2u);
    EXPECT_EQ(collations.GetSystemTableName(), "Collations");
}
