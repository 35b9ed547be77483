/*
 * Exercises lists of values and the key lists built on them: growth, ownership, copying, comparing
 * and streaming. Small subclasses supply what the lists ask of a derived class, such as making a
 * value for an empty slot or telling whether the values are owned. A counter raised by the values'
 * destructor shows when a list frees what it holds. In the key test one owning row holds the
 * values and the keys refer to them, so the row is declared first and destroyed last.
 */
#include "engine/foundation/vodvalues.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Shared by all tests here, so a test that reads it first sets it to zero or compares against an
// earlier reading.
int gFreed = 0;

class TCountedValue : public TVODContainedValue {
public:
    explicit TCountedValue(int32_t dataType = kDataTypeInteger) { SetDataType(dataType); }
    ~TCountedValue() override { ++gFreed; }
};

// Owns its values, and CreateValue lets LoadFromStream fill slots that hold nothing yet.
class TIntegerRow : public TVODValues {
public:
    std::unique_ptr<TVODValue> CreateValue(int32_t index) override {
        return std::make_unique<TCountedValue>();
    }
};

// Holds pointers that belong to another list. It has no CreateValue of its own, so it can't load
// into an empty slot.
class TBorrowedValues : public TVODValues {
public:
    bool OwnsValues() const override { return false; }
};

class TTestKey : public TVODKeyValues {
public:
    std::vector<bool> descending;
    int32_t rowID = 0;
    uint32_t GetCollation(int32_t index) const override { return 0; }
    // Columns past the end of the vector count as ascending, so a key with an empty vector is
    // ascending throughout.
    bool IsDescending(int32_t index) const override {
        return index < static_cast<int32_t>(descending.size()) && descending[index];
    }
    int32_t GetRowID() const override { return rowID; }
    void SetRowID(int32_t id) override { rowID = id; }
};

// The list takes ownership; the returned pointer is borrowed and lasts as long as the value stays
// in an owning list.
TVODValue* AddInteger(TVODValues& list, int32_t number) {
    TVODValue* value = list.AddOwned(std::make_unique<TCountedValue>());
    value->SetAsInteger(number);
    return value;
}

TEST(ValueList, CapacityFollowsInStepsOfEight) {
    gFreed = 0;
    {
        TIntegerRow row;
        for (int i = 0; i < 9; ++i)
            AddInteger(row, i);
        EXPECT_EQ(row.Capacity(), 16);
        EXPECT_EQ(row.Count(), 9);
        row.AddOwned(std::make_unique<TCountedValue>());
        // 3 is rounded up to 8, so of the ten values the last two are freed. The other eight go
        // when the row leaves its scope, which makes ten.
        row.SetCapacity(3);
        EXPECT_EQ(row.Capacity(), 8);
        EXPECT_EQ(row.Count(), 8);
        EXPECT_EQ(gFreed, 2);
        EXPECT_EQ(row[7]->GetAsInteger(), 7);
    }
    EXPECT_EQ(gFreed, 10);
}

// Slot arrays of eight and sixteen come from blocks kept per thread and
// longer ones from the heap: lists of each size made and freed in turns,
// more at once than the blocks kept, each hold their own values, and a new
// list's slots start empty.
TEST(ValueList, ListsMadeAndFreedInTurnsHoldTheirOwnSlots) {
    constexpr int kLists = 400;
    gFreed = 0;
    std::vector<std::unique_ptr<TIntegerRow>> lists(kLists);
    auto make = [&lists](int i) {
        lists[i] = std::make_unique<TIntegerRow>();
        // For example, i = 4 gives 1 + 7 + 4 = 12 and i = 5 gives 1 + 14 + 0 = 15.
        const int count = 1 + i % 3 * 7 + i % 5;  // 1..5, 8..12 and 15..19 values
        for (int v = 0; v < count; ++v)
            AddInteger(*lists[i], i * 100 + v);
    };
    auto check = [&lists](int i) {
        const TIntegerRow& list = *lists[i];
        ASSERT_EQ(list.Count(), 1 + i % 3 * 7 + i % 5) << i;
        for (int v = 0; v < list.Count(); ++v)
            EXPECT_EQ(list[v]->GetAsInteger(), i * 100 + v) << i;
    };
    auto slotsPastCountEmpty = [&lists](int i) {
        TIntegerRow& list = *lists[i];
        const int32_t count = list.Count();
        // Raising the count to the capacity brings the unused slots into range for reading without
        // adding values. The old count is put back afterwards, because the total taken at the end
        // of the test relies on it.
        list.SetCount(list.Capacity());
        for (int v = count; v < list.Count(); ++v)
            EXPECT_EQ(list[v], nullptr) << i;
        list.SetCount(count);
    };
    for (int i = 0; i < kLists; ++i)
        make(i);
    // Every second list is freed and made again while its neighbours stay alive, so a slot array
    // shared by mistake would show up as wrong numbers in the checks below.
    for (int i = 0; i < kLists; i += 2)
        lists[i].reset();
    for (int i = 0; i < kLists; i += 2)
        make(i);
    for (int i = 0; i < kLists; ++i) {
        check(i);
        slotsPastCountEmpty(i);
    }
    int values = 0;
    for (int i = 0; i < kLists; ++i)
        values += lists[i]->Count();
    // The counter already includes the lists freed halfway, so the difference is what tells about
    // this last round.
    const int freedBefore = gFreed;
    lists.clear();
    EXPECT_EQ(gFreed - freedBefore, values);
}

TEST(ValueList, InsertDeleteAndClearNeverFree) {
    gFreed = 0;
    TIntegerRow row;
    AddInteger(row, 1);
    AddInteger(row, 3);
    auto two = std::make_unique<TCountedValue>();
    two->SetAsInteger(2);
    row.Insert(1, two.release());
    ASSERT_EQ(row.Count(), 3);
    EXPECT_EQ(row[0]->GetAsInteger(), 1);
    EXPECT_EQ(row[1]->GetAsInteger(), 2);
    EXPECT_EQ(row[2]->GetAsInteger(), 3);
    // Delete takes the slot out without freeing the value, so the pointer is given an owner first.
    // That value is still alive when FreeValues runs, which is why the count there is 2 and not 3.
    std::unique_ptr<TVODValue> removed(row[0]);
    row.Delete(0);
    EXPECT_EQ(row.Count(), 2);
    EXPECT_EQ(row[0]->GetAsInteger(), 2);
    EXPECT_EQ(gFreed, 0);
    EXPECT_THROW(row.GetValue(2), EListError);
    EXPECT_THROW(row.Insert(5, nullptr), EListError);
    row.FreeValues();
    EXPECT_EQ(gFreed, 2);
    EXPECT_EQ(row.Count(), 0);
}

TEST(ValueList, AssignCopiesValuesOrReferences) {
    TIntegerRow source;
    for (int i = 1; i <= 3; ++i)
        AddInteger(source, i * 10);

    TBorrowedValues borrowed;
    // A list that doesn't own its values grows to the source's count and shares its pointers.
    borrowed.Assign(source);
    ASSERT_EQ(borrowed.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(borrowed[i], source[i]);

    TIntegerRow owning;
    AddInteger(owning, 0);
    AddInteger(owning, 0);
    // An owning list copies contents into the values it already has: two slots take 10 and 20, and
    // the source's 30 is left out.
    owning.Assign(source);
    EXPECT_EQ(owning.Count(), 2);
    EXPECT_NE(owning[0], source[0]);
    EXPECT_EQ(owning[1]->GetAsInteger(), 20);

    owning.SetAllNull();
    EXPECT_TRUE(owning[0]->IsNull());
    EXPECT_EQ(owning.Compare(source, 0, false), -1);
}

TEST(ValueList, CompareUsesTheLengthOnlyOnTheLastValue) {
    auto text = [](TVODValues& list, const char* s) {
        auto value = std::make_unique<TCountedValue>(kDataTypeChar);
        value->SetAsString(s);
        list.AddOwned(std::move(value));
    };
    TIntegerRow a, b;
    text(a, "abc");
    text(a, "xyz1");
    text(b, "abd");
    text(b, "xyz2");
    EXPECT_EQ(a.Compare(b, 2, false), -1);  // the first column is compared whole
    a.GetValue(0)->SetAsString("abd");
    // With length 3 the last column compares "xyz" with "xyz" and is equal; length 0 compares it
    // whole, so "xyz1" sorts before "xyz2".
    EXPECT_EQ(a.Compare(b, 3, false), 0);
    EXPECT_EQ(a.Compare(b, 0, false), -1);
}

TEST(ValueList, StreamRoundTripCreatesMissingValues) {
    TIntegerRow source;
    AddInteger(source, 5);
    AddInteger(source, -1);
    source.AddOwned(std::make_unique<TCountedValue>());  // NULL
    TVODMemoryStream stream;
    source.SaveToStream(stream);
    stream.SetPosition(0);
    TIntegerRow target;
    target.LoadFromStream(stream);
    ASSERT_EQ(target.Count(), 3);
    EXPECT_EQ(target.Compare(source, 0, false), 0);
    EXPECT_TRUE(target[2]->IsNull());

    stream.SetPosition(0);
    TBorrowedValues borrowed;
    try {
        borrowed.LoadFromStream(stream);
        FAIL() << "an empty slot must not be skipped";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot load value 0 from stream");
    }

    TVODMemoryStream bad;
    // A count of a million with no values behind it must be refused before the list grows.
    bad.WriteInteger(1000000);
    bad.SetPosition(0);
    TIntegerRow refused;
    EXPECT_THROW(refused.LoadFromStream(bad), Exception);
    EXPECT_EQ(refused.Count(), 0);
}

TEST(KeyValues, CompareDirectionRowIDAndStreamForm) {
    TIntegerRow owner;
    TTestKey key1, key2;
    key1.descending = key2.descending = {false, true};
    key1.Add(AddInteger(owner, 1));
    key1.Add(AddInteger(owner, 5));
    key2.Add(AddInteger(owner, 1));
    key2.Add(AddInteger(owner, 7));
    // The first column is equal; in the second 5 is less than 7, and the descending direction
    // turns -1 into 1. Further down, differing row IDs leave equal keys equal.
    EXPECT_EQ(key1.Compare(key2, 0, false), 1);
    key2.GetValue(1)->SetAsInteger(5);
    key1.rowID = 1;
    key2.rowID = 2;
    EXPECT_EQ(key1.Compare(key2, 0, false), 0);

    TTestKey empty;
    // Keys with different counts give -1 whichever side is asked, so this result can't be used for
    // ordering.
    EXPECT_EQ(empty.Compare(key1, 0, false), -1);
    EXPECT_EQ(key1.Compare(empty, 0, false), -1);

    TTestKey single;
    single.Add(AddInteger(owner, 5));
    single.rowID = 9;
    TVODMemoryStream stream;
    single.SaveToStream(stream);
    // In order: the count 1 in four bytes, low byte first, one zero byte, the value 5 in four
    // bytes and the row ID 9 in four bytes.
    const TVODBytes expected{1, 0, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(TVODBytes(stream.Memory(), stream.Memory() + stream.GetSize()), expected);

    stream.SetPosition(0);
    TTestKey loaded;
    // The key has no CreateValue of its own, so a slot with a value must be there before loading.
    loaded.Add(AddInteger(owner, 0));
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.rowID, 9);
    EXPECT_EQ(loaded[0]->GetAsInteger(), 5);

    TTestKey copy;
    copy.Assign(single);
    EXPECT_EQ(copy.rowID, 9);
    EXPECT_EQ(copy[0], single[0]);

    std::string text;
    key1.GetValue(0)->SetNull(true);
    // A NULL adds no text but keeps its comma. The second call replaces the earlier text instead
    // of adding to it.
    KeyValuesToCommaText(key1, text);
    EXPECT_EQ(text, ",5");
    KeyValuesToCommaText(single, text);
    EXPECT_EQ(text, "5");
}

}  // namespace
