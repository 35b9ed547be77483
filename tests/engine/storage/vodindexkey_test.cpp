// The key comparator of an index layout against the value comparison it
// stands in for: random keys in a page and random search values of every
// raw-compared type, with NULLs, descending columns, partial last columns
// and both a binary and a locale collation.

#include "engine/storage/vodindexkey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "engine/foundation/vodenv.h"
#include "engine/storage/vodindexpage.h"
#include "index_fakes.h"

namespace {

// Table columns: 0 __RowID, then one per type below, the last two strings.
enum : int32_t {
    // The numbers follow the order of the fixture's table columns, so a type added here needs its
    // column at the same place there. kVarChar has to stay the first text column, because the
    // constructor tests for column >= kVarChar.
    kInteger = 1,
    kBigInt,
    kFloat,
    kDecimal,
    kDate,
    kTimestamp,
    kVarChar,  // VARCHAR(6)
    kChar,     // CHAR(3)
};

constexpr uint32_t kBinary = 0;
// 0x409 is 1033, the Windows locale identifier for English (United States), with the
// case-insensitive flag set as a separate bit above it.
constexpr uint32_t kEnglishCI = 0x409u | (1u << kCollationCaseInsensitiveBit);

// One parameter of the suite. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct Case {
    const char* name;
    int32_t column;
    uint32_t collation;
};

// Gives each case an opened manager with two indexes over the same two columns, in opposite
// directions, and a source of random values. The comparison test loads both a key in a page and a
// set of search values through SetRandom.
class KeyComparatorTest : public ::testing::TestWithParam<Case> {
protected:
    KeyComparatorTest() {
        const Case& c = GetParam();
        // The type under test, then a string column, each way round in
        // direction; a text column takes the case's collation.
        uint32_t first = c.column >= kVarChar ? c.collation : 0;
        // The second column is a text of the other kind than the first: CHAR(3) after VARCHAR(6),
        // otherwise VARCHAR(6). It takes the case's collation even when the first column is a
        // number.
        int32_t second = c.column == kVarChar ? kChar : kVarChar;
        indexes.Add("Ascending", kIndexTypeIndex,
                    {{c.column, first, false}, {second, c.collation, true}});
        indexes.Add("Descending", kIndexTypeIndex,
                    {{c.column, first, true}, {second, c.collation, false}});
        manager = std::make_unique<TVODIndexManager>(&owner);
        manager->Open();
        // The test allocates pages, which needs a write under way.
        manager->BeginWrite();
    }

    // A value for column, or NULL; small domains so that equal values are
    // common, with the type's awkward ones (extremes, NaN, -0, blanks).
    void SetRandom(TVODValue& value, int32_t column) {
        // One value in ten is NULL. It returns before the type is looked at, so NULLs turn up
        // equally often in every column.
        std::uniform_int_distribution<int> pick(0, 9);
        if (pick(random) == 0) {
            value.SetNull(true);
            return;
        }
        // From -5 to 4. With so few values, many pairs tie on the first column, and the second
        // column then decides.
        int small = pick(random) - 5;
        switch (column) {
            case kInteger:
            case kDate:
                // kDate passes through here too and then has its value replaced by a date from
                // 699995 to 700004. For integers, -5 stands in for the smallest value, where a
                // comparison by subtraction would overflow.
                value.SetAsInteger(small == -5 ? std::numeric_limits<int32_t>::min() : small);
                if (column == kDate)
                    value.SetAsDate(700000 + small);
                break;
            case kBigInt:
                // The multiples run from -5000000035 to 3000000021, beyond 32 bits at both ends,
                // so a comparison that looked at the low half alone would be caught.
                value.SetAsBigInt(small == 4 ? std::numeric_limits<int64_t>::max()
                                             : small * 1000000007LL);
                break;
            case kTimestamp:
                // The values differ by single units on top of a number far beyond 32 bits, so the
                // lowest digits have to count.
                value.SetAsTimestamp(63000000000000LL + small);
                break;
            case kDecimal:
                value.SetAsDecimal(small * 12345);
                break;
            case kFloat: {
                // Exactly ten entries, since small + 5 runs from 0 to 9. 0.0 and -0.0 differ in
                // their bytes though not in value, and NaN has no order of its own, so both
                // comparisons have to settle these the same way.
                static const double kFloats[] = {-1.5,
                                                 -0.0,
                                                 0.0,
                                                 2.25,
                                                 1e300,
                                                 -std::numeric_limits<double>::infinity(),
                                                 std::numeric_limits<double>::quiet_NaN(),
                                                 3.0,
                                                 3.0000000001,
                                                 -7.0};
                value.SetAsFloat(kFloats[small + 5]);
                break;
            }
            default: {
                // Lengths run from the empty text up to the column's full width, so no text is cut
                // when it is set.
                int32_t length = column == kChar ? 3 : 6;
                std::uniform_int_distribution<int32_t> size(0, length);
                // Seven characters: two letters in both cases, a blank, and the bytes 0xE9 and
                // 0xC9, which are é and É in Windows-1252. sizeof also counts the terminator, so
                // the last usable index is 8 - 2 = 6. A letter from a to f typed right after an
                // escape would become part of it.
                static const char kLetters[] = "aAbB \xe9\xc9";
                std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
                std::string text;
                for (int32_t n = size(random); n > 0; --n)
                    text += kLetters[letter(random)];
                value.SetAsString(text);
                break;
            }
        }
    }

    FakeIndexDefs indexes;
    TVODMemoryFileManager files{nullptr};
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0},
                            {kDataTypeBigInt, 0, 0},
                            {kDataTypeFloat, 0, 0},
                            {kDataTypeDecimal, 0, 0},
                            {kDataTypeDate, 0, 0},
                            {kDataTypeTimestamp, 0, 0},
                            {kDataTypeChar, 6, 0, kSubTypeVariable},
                            {kDataTypeChar, 3, 0, kSubTypeFixed}},
                           indexes};
    FakeTableManager owner{table, files};
    // Declared after owner, so that it is destroyed before the owner, files and table it works on.
    std::unique_ptr<TVODIndexManager> manager;
    // A fixed seed: each case starts with a fresh fixture and repeats the same sequence, so a
    // failure can be reproduced.
    std::mt19937 random{20261212};
};

// Comparisons agree when their signs do, whatever their size: 5 gives 1 - 0 = 1, -3 gives 0 - 1 =
// -1, and 0 stays 0.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST_P(KeyComparatorTest, AgreesWithTheValueComparison) {
    const Case& c = GetParam();
    // The same choice as in the constructor. The two must stay in step, or SetRandom would set
    // values of the wrong type.
    int32_t columns[2] = {c.column, c.column == kVarChar ? kChar : kVarChar};
    int32_t prepared = 0;
    for (int32_t indexNo = 0; indexNo < 2; ++indexNo) {
        // AllocateBlock takes no index number, so the current index has to be set first for the
        // page to match the layout used below.
        manager->SetCurrentIndexNo(indexNo);
        TVODIndexPage* page = manager->AllocateBlock(kPageRootLeaf);
        const TVODIndexLayout& layout = manager->Layout(indexNo);
        TVODContainedIndexKeyValues values(&layout);
        // The inserted key is a placeholder: an all-NULL entry that the loop then overwrites in
        // place, which spares an insert per round.
        values.SetAllNull();
        TVODIndexKey key(page);
        page->InsertKey(values, 1, key);
        // Puts the key back on the page's one entry, whose values the loop changes from here on.
        key.SetEntry(0);
        std::uniform_int_distribution<int32_t> partial(0, 3);
        std::bernoulli_distribution coin;
        for (int32_t n = 0; n < 50000; ++n) {
            for (int32_t i = 0; i < 2; ++i)
                SetRandom(*key.GetValue(i), columns[i]);
            // Half of the rounds search by the first column alone, as a search on a leading part
            // of the index does. The key itself keeps both columns.
            values.UseColumns(coin(random) ? 2 : 1);
            for (int32_t i = 0; i < values.Count(); ++i)
                SetRandom(*values.GetValue(i), columns[i]);
            // The partial length applies to the last column in use, and 0 compares it whole. Half
            // of the rounds take 0 outright and a quarter of the rest draw it, so about five in
            // eight compare whole values.
            int32_t length = coin(random) ? 0 : partial(random);
            bool noCase = coin(random);
            TVODPreparedKey ready;
            // Counts how often the values could be made ready for the raw comparison. Two indexes
            // with 50,000 rounds each give the 100,000 expected at the end. Without this count, a
            // comparator that always fell back would still agree with itself.
            prepared += layout.Comparator().Prepare(values, ready) ? 1 : 0;
            int now = key.Compare(values, length, noCase);
            // The qualified name calls the base class's comparison by values on the same key,
            // passing over the one TVODIndexKey brings.
            int before = key.TVODKeyValues::Compare(values, length, noCase);
            // Stops at the first difference and prints the whole input, since later rounds would
            // add nothing.
            ASSERT_EQ(Sign(now), Sign(before))
                << "key " << KeyValuesToText(key) << " values " << KeyValuesToText(values)
                << " length " << length << " noCase " << noCase << " index " << indexNo;
        }
        manager->ReleaseBlock(page);
    }
    // Every pair went through the raw comparison, not the fallback.
    EXPECT_EQ(prepared, 100000);
}

// CHAR(3) has no case of its own, as it is the second column of both VARCHAR cases. The last case
// puts the case-insensitive text behind an integer, so the collation comes into play where the
// integers tie.
INSTANTIATE_TEST_SUITE_P(
    Types, KeyComparatorTest,
    ::testing::Values(Case{"Integer", kInteger, kBinary}, Case{"BigInt", kBigInt, kBinary},
                      Case{"Float", kFloat, kBinary}, Case{"Decimal", kDecimal, kBinary},
                      Case{"Date", kDate, kBinary}, Case{"Timestamp", kTimestamp, kBinary},
                      Case{"VarCharBinary", kVarChar, kBinary},
                      Case{"VarCharEnglishCI", kVarChar, kEnglishCI},
                      Case{"IntegerEnglishCI", kInteger, kEnglishCI}),
    [](const auto& info) { return std::string(info.param.name); });

// Values of another type than their column compare converted, as before.
TEST(KeyComparator, ValuesOfAnotherTypeAreNotPrepared) {
    FakeIndexDefs indexes;
    indexes.Add("ByInt", kIndexTypeIndex, {{1}});
    TVODMemoryFileManager files{nullptr};
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0}}, indexes};
    FakeTableManager owner{table, files};
    TVODIndexManager manager(&owner);
    manager.Open();
    TVODValues values;
    // Declared after values and therefore destroyed before it. The list holds its address, which
    // is why values is cleared at the end.
    TVODContainedValue text;
    text.SetDataType(kDataTypeChar);
    text.SetLength(10);
    text.SetAsString("12");
    values.Add(&text);
    TVODPreparedKey ready;
    // A refusal is the right answer here: the bytes of the text "12" are not those of the integer
    // 12, though the two are equal once converted.
    EXPECT_FALSE(manager.Layout(0).Comparator().Prepare(values, ready));
    values.Clear();
}

// A row's own values stand for a key only where a copy into the key would
// change none of them; elsewhere the insert copies, as the key's search
// would otherwise meet other keys than the copy does.
TEST(KeyComparator, RowValuesStandForAKeyOnlyWhenACopyChangesNothing) {
    FakeIndexDefs indexes;
    indexes.Add("Mixed", kIndexTypeIndex, {{1}, {2}, {3}, {4}});
    TVODMemoryFileManager files{nullptr};
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0},
                            {kDataTypeFloat, 0, 0},
                            {kDataTypeChar, 6, 0, kSubTypeVariable},
                            {kDataTypeChar, 3, 0, kSubTypeFixed},
                            {kDataTypeDecimal, 0, 0}},
                           indexes};
    FakeTableManager owner{table, files};
    TVODIndexManager manager(&owner);
    manager.Open();

    // One value of a row: its type, its text or null for NULL, and its subtype, which is a
    // variable-length text unless the case says otherwise.
    struct TValue {
        int32_t dataType;
        const char* text;  // null: the value is NULL
        int32_t subType = kSubTypeVariable;
    };
    struct TCase {
        const char* what;
        std::vector<TValue> values;
        bool asIs;
    };
    // Values are listed from the first index column on and may stop early. "abcdef" fills the six
    // characters of column 3 exactly, so a copy changes nothing, while "abcdefg" would lose its
    // last letter. The fixed text "ab" falls one short of the three characters of column 4.
    const std::vector<TCase> cases = {
        {"every column of its type",
         {{kDataTypeInteger, "7"}, {kDataTypeFloat, "1.5"}, {kDataTypeChar, "abcdef"}},
         true},
        {"NULLs of any type", {{kDataTypeBigInt, nullptr}, {kDataTypeChar, nullptr}}, true},
        {"a number of another type", {{kDataTypeBigInt, "7"}}, false},
        {"a text longer than its column",
         {{kDataTypeInteger, "7"}, {kDataTypeFloat, "1"}, {kDataTypeChar, "abcdefg"}},
         false},
        {"a fixed-length text",
         {{kDataTypeInteger, "7"},
          {kDataTypeFloat, "1"},
          {kDataTypeChar, "ab"},
          {kDataTypeChar, "ab", kSubTypeFixed}},
         false},
        {"a decimal",
         {{kDataTypeInteger, nullptr},
          {kDataTypeFloat, nullptr},
          {kDataTypeChar, nullptr},
          {kDataTypeChar, nullptr},
          {kDataTypeDecimal, "1.25"}},
         false},
    };
    for (const TCase& c : cases) {
        // The key takes plain pointers, so the values live here. Being declared before the key,
        // they also outlive it.
        std::vector<std::unique_ptr<TVODContainedValue>> owned;
        TVODRowKeyValues key(&manager.Layout(0));
        for (const TValue& v : c.values) {
            auto value = std::make_unique<TVODContainedValue>();
            value->SetDataType(v.dataType);
            value->SetSubType(v.subType);
            // Wider than either text column, so that "abcdefg" arrives uncut and it is the key,
            // not the value, that finds it too long.
            if (v.dataType == kDataTypeChar)
                value->SetLength(20);
            if (v.dataType == kDataTypeDecimal)
                value->SetScale(2);
            // Set last, since the type, subtype, length and scale decide how the text is taken in.
            if (v.text)
                value->SetAsString(v.text);
            else
                value->SetNull(true);
            key.Add(value.get());
            owned.push_back(std::move(value));
        }
        EXPECT_EQ(key.HoldKeyValuesAsIs(), c.asIs) << c.what;
        key.Clear();
    }
}

// A key appended after a leaf's last one is written from the values as the
// comparison read them: its bytes are those the copy of the values into
// the key writes, for every type, NULLs, texts shorter than, as long as and
// longer than their column, fixed and variable.
TEST(KeyComparator, AnAppendedKeyIsWrittenAsTheCopyOfItsValues) {
    // After the row ID, one column of each type the append writes itself,
    // and a decimal, which it leaves to the copy.
    FakeIndexDefs indexes;
    indexes.Add("All", kIndexTypeIndex, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}});
    TVODMemoryFileManager files{nullptr};
    FakeIndexedTable table{{{kDataTypeBoolean, 0, 0},
                            {kDataTypeSmallInt, 0, 0},
                            {kDataTypeInteger, 0, 0},
                            {kDataTypeBigInt, 0, 0},
                            {kDataTypeFloat, 0, 0},
                            {kDataTypeChar, 6, 0, kSubTypeVariable},
                            {kDataTypeChar, 3, 0, kSubTypeFixed},
                            {kDataTypeDecimal, 0, 0}},
                           indexes};
    FakeTableManager owner{table, files};
    TVODIndexManager manager(&owner);
    manager.Open();
    manager.BeginWrite();
    // The pages allocated below belong to the current index, so this has to precede them.
    manager.SetCurrentIndexNo(0);
    const TVODIndexLayout& layout = manager.Layout(0);

    using TSetter = std::function<void(TVODValue&)>;
    // Keeps just the pointer, which is enough because the texts passed in are literals that last
    // as long as the program.
    auto text = [](const char* t) { return TSetter([t](TVODValue& v) { v.SetAsString(t); }); };
    // An empty function. The loop tests for it and sets the value to NULL instead of calling it.
    const TSetter null;
    struct TCase {
        const char* what;
        std::vector<TSetter> values;  // by column; empty: NULL
    };
    // Each case has eight setters in the order of dataTypes. Against columns of six and three
    // characters, "abc" and "x" are short, "abcdef" and "xyz" fit exactly, and "abcdefgh" and
    // "wxyz" are two and one too long.
    const std::vector<TCase> cases = {
        {"every column set",
         {[](TVODValue& v) { v.SetAsBoolean(true); }, [](TVODValue& v) { v.SetAsSmallInt(-5); },
          [](TVODValue& v) { v.SetAsInteger(123456); },
          [](TVODValue& v) { v.SetAsBigInt(-9000000000000LL); },
          [](TVODValue& v) { v.SetAsFloat(2.5); }, text("abc"), text("x"), null}},
        {"a decimal, which leaves the key to the copy",
         {[](TVODValue& v) { v.SetAsBoolean(true); }, null, null, null, null, text("abc"),
          text("x"), [](TVODValue& v) { v.SetAsString("1.25"); }}},
        {"texts as long as their columns, -0",
         {null, null, null, null, [](TVODValue& v) { v.SetAsFloat(-0.0); }, text("abcdef"),
          text("xyz"), null}},
        {"texts longer than their columns, false and 0",
         {[](TVODValue& v) { v.SetAsBoolean(false); }, [](TVODValue& v) { v.SetAsSmallInt(0); },
          null, null, null, text("abcdefgh"), text("wxyz"), null}},
        {"empty texts and the smallest numbers",
         {null, [](TVODValue& v) { v.SetAsSmallInt(INT16_MIN); },
          [](TVODValue& v) { v.SetAsInteger(INT32_MIN); },
          [](TVODValue& v) { v.SetAsBigInt(INT64_MIN); }, null, text(""), text(""), null}},
    };
    // In the order of the table's columns. Both texts share one data type, because fixed and
    // variable differ by subtype alone.
    const int32_t dataTypes[] = {kDataTypeBoolean, kDataTypeSmallInt, kDataTypeInteger,
                                 kDataTypeBigInt,  kDataTypeFloat,    kDataTypeChar,
                                 kDataTypeChar,    kDataTypeDecimal};
    for (const TCase& c : cases) {
        std::vector<std::unique_ptr<TVODContainedValue>> owned;
        TVODRowKeyValues key(&layout);
        // The key already on each page when the tested one arrives, so that there is a last key to
        // append after.
        TVODRowKeyValues first(&layout);
        for (size_t i = 0; i < c.values.size(); ++i) {
            auto value = std::make_unique<TVODContainedValue>();
            value->SetDataType(dataTypes[i]);
            // Variable texts throughout: one shorter than the fixed column
            // is padded there.
            value->SetSubType(kSubTypeVariable);
            if (dataTypes[i] == kDataTypeChar)
                value->SetLength(20);
            // Two places after the point let the value keep 1.25 as given.
            if (dataTypes[i] == kDataTypeDecimal)
                value->SetScale(2);
            if (c.values[i])
                c.values[i](*value);
            else
                value->SetNull(true);
            key.Add(value.get());
            // A null pointer stands for a NULL column. There is one per column, so first is as
            // long as key.
            first.Add(nullptr);
            owned.push_back(std::move(value));
        }
        // Both pages start with the same first key (all NULL, sorting first).
        first.SetRowID(1);
        // Each case sets at least one column, so key sorts after the all-NULL first. That matters
        // because AppendKey does no search and puts the key at the end.
        key.SetRowID(2);
        TVODIndexPage* copied = manager.AllocateBlock(kPageRootLeaf);
        TVODIndexPage* appended = manager.AllocateBlock(kPageRootLeaf);
        TVODIndexKey copiedAt(copied);
        TVODIndexKey appendedAt(appended);
        copied->InsertKey(first, 10, copiedAt);
        appended->InsertKey(first, 10, appendedAt);
        copied->InsertKey(key, 20, copiedAt);
        // The call has to succeed for the decimal case as well, where the copying takes place
        // inside it.
        ASSERT_TRUE(appended->AppendKey(key, 20, appendedAt)) << c.what;
        // Checked before the bytes, as the comparison below runs over the copied page's length and
        // would miss anything the other page had beyond it.
        ASSERT_EQ(copied->GetUsedBytes(), appended->GetUsedBytes()) << c.what;
        EXPECT_EQ(std::memcmp(copied->Bytes(), appended->Bytes(),
                              static_cast<size_t>(copied->GetUsedBytes())),
                  0)
            << c.what;
        manager.ReleaseBlock(copied);
        manager.ReleaseBlock(appended);
        // Lets go of the pointers before owned frees the values at the end of the round.
        key.Clear();
        first.Clear();
    }
    manager.EndWrite(false, false);
}

}  // namespace
