// Index keys and pages: the bytes of pages and entries as they reach the
// file, capacity figures, duplicate items, the page searches, splits and
// merges.

#include "engine/storage/vodindexpage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "index_fakes.h"
#include "storage_test_util.h"

namespace {

// Table columns: 0 __RowID, 1 C1 Integer, 2 C2 BigInt, 3 C3 VarChar(10).
enum : int32_t { kPK = 0, kPKBig, kByInt, kByBig, kWords, kIntText };

// The manager is opened and inside a write before a test body runs, so pages can be allocated at
// once. SavedPage ends that write; a test that wants to write again after it has to make a new
// manager.
class IndexPageTest : public ::testing::Test {
protected:
    IndexPageTest() {
        // The order of these calls has to match the unnamed enum above, since NewPage passes its
        // constants as index numbers. The lists in braces name table columns, so IntText is keyed
        // on column 1, then column 3.
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        indexes.Add("PKBig", kIndexTypePrimaryKey, {{2}});
        indexes.Add("ByInt", kIndexTypeIndex, {{1}});
        indexes.Add("ByBig", kIndexTypeIndex, {{2}});
        indexes.Add("Words", kIndexTypeText, {{3}}, 10);
        indexes.Add("IntText", kIndexTypeIndex, {{1}, {3}});
        manager = std::make_unique<TVODIndexManager>(&owner);
        manager->Open();
        manager->BeginWrite();
    }

    // The current index number is set first because AllocateBlock is given the page type alone.
    // The caller hands the page back through ReleaseBlock or SavedPage.
    TVODIndexPage* NewPage(int32_t index, uint8_t type) {
        manager->SetCurrentIndexNo(index);
        return manager->AllocateBlock(type);
    }
    // Inserts (value, row ID) pointing to pointer.
    bool Put(TVODIndexPage* page, int32_t value, int32_t rowID, int32_t pointer) {
        // The cursor is scratch here. Tests that need to know where the insert landed call
        // InsertKey with a cursor of their own.
        TVODIndexKey position(page);
        return page->InsertKey(*IntKey(*manager, page->GetIndexNo(), value, rowID), pointer,
                               position);
    }
    // The page's bytes as saved in the file.
    std::vector<uint8_t> SavedPage(TVODIndexPage* page) {
        // The number is read first because the page is not to be used once it is released. Callers
        // must likewise read whatever they need from the page before calling SavedPage.
        int32_t number = page->GetBlockNo();
        manager->ReleaseBlock(page);
        // The write is ended before the file is opened, so that the bytes read below are those
        // that reached the file and not the cached page.
        manager->EndWrite(false, false);
        auto stream = files.OpenFile(manager->GetFileName(), false, true, false);
        std::vector<uint8_t> bytes(4096);
        // Block numbers start at 1: block 1 lies at kIndexFirstBlockOffset itself and block 2 lies
        // 4096 bytes after it.
        stream->Seek(kIndexFirstBlockOffset + (number - 1) * 4096, 0);
        EXPECT_EQ(stream->ReadData(bytes.data(), 4096), 4096);
        return bytes;
    }
    // Copied with memcpy because the fields are packed without alignment: the prior block number
    // starts at offset 5, and a key's value at 12 or 21.
    static int32_t Int(const std::vector<uint8_t>& b, size_t at) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
        uint16_t v;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    }

    // The order of these members matters: the table is built from the indexes, and the owner from
    // the table and the files. The manager comes last and so is destroyed first, while the owner
    // it points to still exists.
    FakeIndexDefs indexes;
    TVODMemoryFileManager files{nullptr};
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0},
                            {kDataTypeBigInt, 0, 0},
                            {kDataTypeChar, 10, 0, kSubTypeVariable}},
                           indexes};
    FakeTableManager owner{table, files};
    std::unique_ptr<TVODIndexManager> manager;
};

TEST_F(IndexPageTest, LeafPageOfAPrimaryKeyAsSaved) {
    TVODIndexPage* page = NewPage(kPK, kPageRootLeaf);
    // The larger key goes in first, so the ascending order checked below must come from the insert
    // and not from the order of the calls.
    Put(page, 7, 0, 70);
    Put(page, 3, 0, 30);
    std::vector<uint8_t> b = SavedPage(page);
    EXPECT_EQ(Int(b, 0), 0);   // next
    EXPECT_EQ(b[4], 3);        // type
    EXPECT_EQ(Int(b, 5), 0);   // prior
    EXPECT_EQ(Word(b, 9), 2);  // entries
    // Entries of 5 + 4 bytes from offset 11, in key order.
    EXPECT_EQ(b[11], 1);
    // A key is a marker byte, 1 for a value that is not NULL, and then the 4-byte value. The first
    // entry thus has its marker at 11, value at 12 and pointer at 16, and the second starts at 11
    // + 9 = 20.
    EXPECT_EQ(Int(b, 12), 3);
    EXPECT_EQ(Int(b, 16), 30);
    EXPECT_EQ(b[20], 1);
    EXPECT_EQ(Int(b, 21), 7);
    EXPECT_EQ(Int(b, 25), 70);
}

// Next block (4), type (1) and entry count (2) make 7 bytes. A leaf also stores the prior block
// between type and count, which makes 11, so the count sits at offset 5 here and at 9 on a leaf.
TEST_F(IndexPageTest, InternalPageHeaderIsSevenBytes) {
    TVODIndexPage* page = NewPage(kPK, kPageInternal);
    page->SetNextBlock(0);
    Put(page, 4, 0, 9);
    EXPECT_EQ(page->GetHeaderSize(), 7);
    std::vector<uint8_t> b = SavedPage(page);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(Word(b, 5), 1);
    EXPECT_EQ(b[7], 1);
    EXPECT_EQ(Int(b, 8), 4);
    EXPECT_EQ(Int(b, 12), 9);
}

TEST_F(IndexPageTest, DuplicatesShareOneEntryWithItemsByRowID) {
    TVODIndexPage* page = NewPage(kByInt, kPageRootLeaf);
    // Rows arrive as 30, 10, 20 to show that the items of one key are sorted by row ID on insert.
    Put(page, 5, 30, 300);
    Put(page, 5, 10, 100);
    Put(page, 5, 20, 200);
    EXPECT_EQ(page->GetEntryCount(), 1);
    EXPECT_EQ(page->GetItemCount(), 3);
    // The manager's leaf key count follows items, not entries: one entry with three rows counts as
    // 3.
    EXPECT_EQ(manager->GetLeafKeyCount(), 3);
    std::vector<uint8_t> b = SavedPage(page);
    EXPECT_EQ(Word(b, 9), 1);
    EXPECT_EQ(b[11], 1);
    EXPECT_EQ(Int(b, 12), 5);
    EXPECT_EQ(Word(b, 16), 3);  // duplicate count after the 5-byte key
    // Items (row ID, pointer) from 11 + 7.
    const int32_t expected[3][2] = {{10, 100}, {20, 200}, {30, 300}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Int(b, 18 + 8 * i), expected[i][0]);
        EXPECT_EQ(Int(b, 22 + 8 * i), expected[i][1]);
    }
}

// The hint that a key goes at the end only orders the comparisons: keys
// after the last entry, equal to it, inside the page and before its first
// entry land where the plain search puts them.
TEST_F(IndexPageTest, AKeyHintedToTheEndStillLandsInItsPlace) {
    // In turn these hit an empty page, a new last key, the last key again (20/9), a key inside
    // (25), one before the first (5), and a row that belongs between two rows of one key (20/8,
    // between 2 and 9).
    const std::pair<int32_t, int32_t> keys[] = {{10, 1}, {20, 2}, {20, 9}, {30, 3}, {30, 4},
                                                {25, 5}, {5, 6},  {40, 7}, {20, 8}, {1, 10}};
    auto itemsOf = [](TVODIndexPage* page) {
        std::vector<std::pair<int64_t, int32_t>> items;
        TVODIndexKey key(page);
        key.First();
        // The first item is read before Next is asked for another, so this helper needs a page
        // with at least one item.
        do
            items.emplace_back(key.GetValue(0)->GetAsInteger(), key.GetRowID());
        while (key.Next());
        return items;
    };
    TVODIndexPage* plain = NewPage(kByInt, kPageRootLeaf);
    TVODIndexPage* hinted = NewPage(kByInt, kPageLeaf);
    for (const auto& [value, row] : keys) {
        Put(plain, value, row, row);
        TVODIndexKey position(hinted);
        hinted->InsertKey(*IntKey(*manager, kByInt, value, row), row, position, true);
        // InsertKey leaves the cursor on the item it inserted, even when the hint was wrong.
        EXPECT_EQ(position.GetRowID(), row) << value;
    }
    EXPECT_EQ(hinted->GetEntryCount(), plain->GetEntryCount());
    EXPECT_EQ(itemsOf(hinted), itemsOf(plain));
    EXPECT_EQ(itemsOf(hinted).front(), (std::pair<int64_t, int32_t>{1, 10}));
    manager->ReleaseBlock(plain);
    manager->ReleaseBlock(hinted);
}

TEST_F(IndexPageTest, CapacityFigures) {
    struct Case {
        int32_t index;
        uint8_t type;
        int32_t keySize, maxItems, minFill;
    };
    // An entry is taken with one item. Without duplicates that is key + 4-byte pointer, so 9 + 4 =
    // 13; with duplicates it is key + 2-byte count + 8-byte item, so 9 + 2 + 8 = 19. The minimum
    // fill is half the maximum, rounded down: 453 gives 226.
    const Case cases[] = {
        {kPKBig, kPageLeaf, 9, 314, 157},   // (4096 - 11) div 13
        {kPK, kPageLeaf, 5, 453, 226},      // (4096 - 11) div 9
        {kPK, kPageInternal, 5, 454, 227},  // (4096 - 7) div 9
        {kByBig, kPageLeaf, 9, 215, 107},   // (4096 - 11) div (11 + 8)
        {kWords, kPageLeaf, 13, 177, 88},   // word 10 + 3; (4096 - 11) div 23
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TVODIndexPage* page = NewPage(c.index, c.type);
        EXPECT_EQ(page->Layout().KeySize(), c.keySize);
        EXPECT_EQ(page->MaxItems(), c.maxItems);
        EXPECT_EQ(page->MinFill(), c.minFill);
        EXPECT_TRUE(page->IsUnderfull());
        manager->ReleaseBlock(page);
    }
}

TEST_F(IndexPageTest, DuplicateKeysRaiseExceptInTextIndexes) {
    TVODIndexPage* pk = NewPage(kPK, kPageRootLeaf);
    Put(pk, 1, 0, 10);
    // The pointer differs but the key is the same, so a pointer does not make a primary key entry
    // distinct. The refused insert must leave the page as it was.
    EXPECT_VOD_ERROR(Put(pk, 1, 0, 11), voderr::Corrupt,
                     "The table Customers is corrupt (The index PK contains duplicate keys)");
    EXPECT_EQ(pk->GetEntryCount(), 1);

    TVODIndexPage* plain = NewPage(kByInt, kPageRootLeaf);
    Put(plain, 1, 5, 10);
    // In an index that allows duplicates the value may repeat; the clash is value and row ID
    // together, here 1 and 5.
    EXPECT_VOD_ERROR(Put(plain, 1, 5, 10), voderr::Corrupt,
                     "The table Customers is corrupt (The index ByInt contains duplicate keys)");

    TVODIndexPage* words = NewPage(kWords, kPageRootLeaf);
    auto word = std::make_unique<TVODContainedIndexKeyValues>(&manager->Layout(kWords));
    word->GetValue(0)->SetAsString("alpha");
    word->SetRowID(3);
    TVODIndexKey position(words);
    EXPECT_TRUE(words->InsertKey(*word, 3, position));
    // A text index reports the repeated word and row by returning false, and the item is not
    // stored twice.
    EXPECT_FALSE(words->InsertKey(*word, 3, position));
    EXPECT_EQ(words->GetItemCount(), 1);
    manager->ReleaseBlock(pk);
    manager->ReleaseBlock(plain);
    manager->ReleaseBlock(words);
}

TEST_F(IndexPageTest, PageSearches) {
    // Keys 10 (rows 1, 2, 3), 20 (row 4), 30 (rows 5, 6) on a leaf and on an
    // internal page.
    TVODIndexPage* leaf = NewPage(kByInt, kPageRootLeaf);
    TVODIndexPage* internal = NewPage(kByInt, kPageInternal);
    const int32_t rows[6][2] = {{10, 1}, {10, 2}, {10, 3}, {20, 4}, {30, 5}, {30, 6}};
    for (auto [value, row] : rows) {
        Put(leaf, value, row, row * 10);
        Put(internal, value, row, row * 10);
    }
    struct Case {
        bool leaf;
        TVODPageSearch kind;
        int32_t value, rowID;
        int answer, entry, duplicate;
    };
    using S = TVODPageSearch;
    // On the leaf, LowerBound 15 answers 1 at entry 1, as 20 lies above it, and LowerBound 35
    // answers -1 on the last item. The internal page can stop one item earlier: LowerBound 20
    // answers -1 at entry 0, duplicate 2, where the leaf answers 0 at entry 1. KeyAndRow compares
    // the row ID too, so 10/5 passes rows 1 to 3 and stops at 20.
    const Case cases[] = {
        {true, S::LowerBound, 20, 0, 0, 1, 0},   {true, S::LowerBound, 15, 0, 1, 1, 0},
        {true, S::LowerBound, 35, 0, -1, 2, 1},  {true, S::LowerBound, 5, 0, 1, 0, 0},
        {true, S::Exact, 30, 0, 0, 2, 0},        {true, S::UpperBound, 10, 0, 1, 1, 0},
        {true, S::ExactLast, 10, 0, 1, 1, 0},    {true, S::ExactLast, 30, 0, 0, 2, 1},
        {true, S::FirstKey, 20, 0, 0, 1, 0},     {true, S::LastKey, 20, 0, 1, 1, 0},
        {true, S::LastKey, 10, 0, 0, 0, 2},      {true, S::KeyAndRow, 10, 2, 0, 0, 1},
        {true, S::KeyAndRow, 10, 5, 1, 1, 0},    {true, S::KeyAndRow, 20, 0, 1, 1, 0},
        {false, S::LowerBound, 20, 0, -1, 0, 2}, {false, S::Exact, 25, 0, 1, 1, 0},
        {false, S::UpperBound, 20, 0, 1, 1, 0},  {false, S::KeyAndRow, 30, 5, 0, 2, 0},
        {false, S::KeyAndRow, 30, 4, 1, 1, 0},   {false, S::KeyAndRow, 5, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.leaf ? "leaf " : "internal ") << int(c.kind) << " "
                                        << c.value << "/" << c.rowID);
        TVODIndexPage* page = c.leaf ? leaf : internal;
        TVODIndexKey position(page);
        auto values = IntKey(*manager, kByInt, c.value, c.rowID);
        EXPECT_EQ(page->Search(c.kind, position, *values), c.answer);
        EXPECT_EQ(position.Entry(), c.entry);
        EXPECT_EQ(position.Duplicate(), c.duplicate);
    }
    TVODIndexPage* empty = NewPage(kByInt, kPageLeaf);
    TVODIndexKey position(empty);
    // A search needs an item to place the cursor on, so an empty page raises instead of answering
    // that the key is not there.
    EXPECT_VOD_ERROR(empty->Search(S::Exact, position, *IntKey(*manager, kByInt, 1)),
                     voderr::Corrupt, "The table Customers is corrupt (The index page is empty)");
    manager->ReleaseBlock(leaf);
    manager->ReleaseBlock(internal);
    manager->ReleaseBlock(empty);
}

TEST_F(IndexPageTest, SplitInsideDuplicatesLeavesTheKeyInBothPages) {
    TVODIndexPage* page = NewPage(kByInt, kPageLeaf);
    for (int32_t row = 1; row <= 10; ++row)
        Put(page, 7, row, row);
    Put(page, 9, 11, 11);
    TVODIndexPage* right = NewPage(kByInt, kPageLeaf);
    // The split halves items, not entries. Going by entries would put ten items on one side and
    // one on the other.
    page->SplitInto(*right);
    // Split item 11 - 5 = 6: rows 1..6 stay, 7..10 and key 9 move.
    EXPECT_EQ(page->GetEntryCount(), 1);
    EXPECT_EQ(page->GetItemCount(), 6);
    // The two pages now hold three entries where one page held two, because key 7 has an entry in
    // both, with counts 6 and 4.
    EXPECT_EQ(right->GetEntryCount(), 2);
    EXPECT_EQ(right->GetItemCount(), 5);
    TVODIndexKey first(right);
    first.First();
    EXPECT_EQ(first.GetValue(0)->GetAsInteger(), 7);
    EXPECT_EQ(first.GetRowID(), 7);
    EXPECT_EQ(first.GetDuplicateCount(), 4);
    TVODIndexKey last(page);
    last.Last();
    EXPECT_EQ(last.GetRowID(), 6);
    EXPECT_EQ(last.GetDuplicateCount(), 6);
    manager->ReleaseBlock(page);
    manager->ReleaseBlock(right);
}

TEST_F(IndexPageTest, MergeJoinsEqualKeysAtTheSeam) {
    TVODIndexPage* left = NewPage(kByInt, kPageLeaf);
    TVODIndexPage* right = NewPage(kByInt, kPageLeaf);
    Put(left, 5, 1, 1);
    Put(left, 5, 2, 2);
    Put(right, 5, 3, 3);
    Put(right, 6, 4, 4);
    // The right page's items go behind those of the left. Key 5 ends one page and starts the
    // other, so its items join one entry of three, and the result has two entries, not three.
    right->MergeInto(*left, true);
    EXPECT_EQ(right->GetEntryCount(), 0);
    EXPECT_EQ(left->GetEntryCount(), 2);
    EXPECT_EQ(left->GetItemCount(), 4);
    // First is not called: a new cursor on a filled page already stands on its first item.
    TVODIndexKey key(left);
    EXPECT_EQ(key.GetDuplicateCount(), 3);
    for (int32_t row = 1; row <= 4; ++row) {
        EXPECT_EQ(key.GetRowID(), row);
        EXPECT_EQ(key.GetRowPointer(), row);
        // Next returns false on the fourth item and leaves the cursor there, which is why key 6
        // can still be read after the loop.
        EXPECT_EQ(key.Next(), row < 4);
    }
    EXPECT_EQ(key.GetValue(0)->GetAsInteger(), 6);
    manager->ReleaseBlock(left);
    manager->ReleaseBlock(right);
}

TEST_F(IndexPageTest, NullColumnsAreZeroAndKeysReadAsText) {
    TVODIndexPage* page = NewPage(kIntText, kPageRootLeaf);
    TVODContainedIndexKeyValues key(&manager->Layout(kIntText));
    key.GetValue(0)->SetAsInteger(10);
    key.GetValue(1)->SetAsString("AB");
    key.SetRowID(1);
    TVODIndexKey position(page);
    page->InsertKey(key, 1, position);
    EXPECT_EQ(KeyValuesToText(position), "10,AB");
    // The key object is reused, so column 1 held 10 until now. That value must not show through in
    // the bytes checked below.
    key.GetValue(0)->SetNull(true);
    key.SetRowID(2);
    page->InsertKey(key, 2, position);
    // NULL sorts first.
    position.First();
    EXPECT_TRUE(position.GetValue(0)->IsNull());
    // The first five bytes are column 1's marker and value. Both are zero for NULL, while the
    // second column keeps its text.
    const uint8_t* bytes = position.KeyBytes();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(position.GetValue(1)->GetAsString(), "AB");
    manager->ReleaseBlock(page);
}

TEST_F(IndexPageTest, DeleteClosesUpEntriesAndItems) {
    TVODIndexPage* page = NewPage(kByInt, kPageRootLeaf);
    Put(page, 1, 1, 11);
    Put(page, 2, 2, 22);
    Put(page, 2, 3, 33);
    Put(page, 3, 4, 44);
    TVODIndexKey key(page);
    // An assert, because DeleteKey removes the item under the cursor: after a failed search it
    // would remove some other item.
    ASSERT_EQ(page->Search(TVODPageSearch::KeyAndRow, key, *IntKey(*manager, kByInt, 2, 2)), 0);
    page->DeleteKey(key);
    ASSERT_EQ(page->Search(TVODPageSearch::KeyAndRow, key, *IntKey(*manager, kByInt, 1, 1)), 0);
    // The first delete took one of key 2's two items, so its entry stayed with a count of 1. This
    // one takes key 1's only item, and the entry goes with it.
    page->DeleteKey(key);
    EXPECT_EQ(page->GetEntryCount(), 2);
    EXPECT_EQ(page->GetItemCount(), 2);
    // Header, two entries of key and count, two items: 11 + 14 + 16 = 41 bytes, down from 11 + 21
    // + 32 = 64.
    EXPECT_EQ(page->GetUsedBytes(), 11 + 2 * 7 + 2 * 8);
    EXPECT_EQ(manager->GetLeafKeyCount(), 2);
    key.First();
    EXPECT_EQ(key.GetRowPointer(), 33);
    key.Next();
    EXPECT_EQ(key.GetRowPointer(), 44);
    // The item index counts across entries from 0, so key 3's single item, second on the page, is
    // 1.
    EXPECT_EQ(page->GetItemIndex(key), 1);
    manager->ReleaseBlock(page);
}

// A cached page lies in one block's place of the cache's slab. The insert
// that takes it past its size keeps every key (each insert here shifts the
// whole page), and the split that follows brings both halves back into
// their places, saved as they read.
TEST_F(IndexPageTest, APageGrowsPastItsSizeUntilItSplits) {
    TVODIndexPage* page = NewPage(kPK, kPageLeaf);
    ASSERT_FALSE(page->Image().OwnsMemory());
    std::vector<int32_t> keys;
    // With 9-byte entries, 453 of them take 4088 bytes and the 454th brings the page to 4097, past
    // 4096. Values fall from 1000, so each new key goes in front of all the others.
    for (int32_t value = 1000; !page->IsOverfull(); --value) {
        Put(page, value, 0, value * 10);
        keys.insert(keys.begin(), value);
    }
    // Put stored value * 10 as the pointer, so dividing by 10 gives the key back and also shows
    // that pointers moved together with their keys.
    auto keysOf = [](TVODIndexPage* p) {
        std::vector<int32_t> found;
        TVODIndexKey key(p);
        key.First();
        for (bool more = p->GetItemCount() > 0; more; more = key.Next())
            found.push_back(key.GetRowPointer() / 10);
        return found;
    };
    EXPECT_EQ(keysOf(page), keys);
    TVODIndexPage* right = NewPage(kPK, kPageLeaf);
    page->SplitInto(*right);
    for (TVODIndexPage* half : {page, right}) {
        EXPECT_FALSE(half->IsOverfull());
        EXPECT_FALSE(half->Image().OwnsMemory());
        EXPECT_EQ(half->Image().GetSize(), 4096);
    }
    // Left and right joined in order must equal the full list, which rules out a key lost, doubled
    // or out of order at the split.
    std::vector<int32_t> both = keysOf(page);
    const std::vector<int32_t> moved = keysOf(right);
    both.insert(both.end(), moved.begin(), moved.end());
    EXPECT_EQ(both, keys);
    // Read before SavedPage gives the page up. The right half is released separately, since
    // SavedPage releases just the page it is passed.
    const int32_t kept = page->GetEntryCount();
    manager->ReleaseBlock(right);
    std::vector<uint8_t> b = SavedPage(page);
    EXPECT_EQ(Word(b, 9), kept);
    // Entries of 5 + 4 bytes from offset 11: the last one kept.
    EXPECT_EQ(Int(b, 11 + 9 * (kept - 1) + 1), keys[kept - 1]);
    EXPECT_EQ(Int(b, 11 + 9 * (kept - 1) + 5), keys[kept - 1] * 10);
}

// A page read back from the file takes its items' starts from the duplicate
// counts; a count of 0, or counts whose items run past the page, mark it
// corrupt and the read raises.
TEST_F(IndexPageTest, DuplicateCountsReadBackOrRefuseTheDamagedPage) {
    struct Case {
        const char* name;
        int32_t entry;   // the entry whose count is overwritten, -1 none
        uint16_t count;  // its count in the file
    };
    // A count of 600 alone needs 600 * 8 = 4800 bytes of items, more than a whole page.
    const Case cases[] = {{"as saved", -1, 0}, {"zero count", 1, 0}, {"past the page", 2, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SavedPage ended the previous manager's write, so each case starts with a new manager.
        manager = std::make_unique<TVODIndexManager>(&owner);
        manager->Open();
        manager->BeginWrite();
        TVODIndexPage* page = NewPage(kByInt, kPageRootLeaf);
        const int32_t number = page->GetBlockNo();
        // Entries 5, 6 and 7 with 2, 1 and 3 items.
        Put(page, 5, 1, 10);
        Put(page, 5, 2, 20);
        Put(page, 6, 3, 30);
        Put(page, 7, 4, 40);
        Put(page, 7, 5, 50);
        Put(page, 7, 6, 60);
        // Called for its effect, to get the page into the file; the returned bytes are not needed.
        SavedPage(page);
        if (c.entry >= 0) {
            // Entries of a 5-byte key and a 2-byte count from offset 11.
            auto stream = files.OpenFile(manager->GetFileName(), false, false, false);
            // The count follows the 5-byte key: for entry 1 it lies at 11 + 7 + 5 = 23 within the
            // page, for entry 2 at 30.
            stream->Seek(kIndexFirstBlockOffset + (number - 1) * 4096 + 11 + 7 * c.entry + 5, 0);
            stream->WriteData(&c.count, 2);
        }
        // The counts were changed in the file behind the manager's back. A new manager holds no
        // cached copy of the page, so ReadBlock has to take it from the file.
        manager = std::make_unique<TVODIndexManager>(&owner);
        manager->Open();
        manager->SetCurrentIndexNo(kByInt);
        if (c.entry >= 0) {
            EXPECT_VOD_ERROR(manager->ReadBlock(number), 601, "");
            // The read raised, so there is no page to release.
            continue;
        }
        TVODIndexPage* read = manager->ReadBlock(number);
        EXPECT_EQ(read->GetEntryCount(), 3);
        EXPECT_EQ(read->GetItemCount(), 6);
        EXPECT_EQ(read->GetUsedBytes(), 11 + 3 * 7 + 6 * 8);
        // Prefix(i) is the number of items before entry i. Counts 2, 1 and 3 give 0, 2, 3, and the
        // index one past the last entry gives the total, 6.
        const int32_t starts[] = {0, 2, 3, 6};
        for (int32_t i = 0; i <= 3; ++i)
            EXPECT_EQ(read->Prefix(i), starts[i]) << "entry " << i;
        manager->ReleaseBlock(read);
    }
}

}  // namespace
