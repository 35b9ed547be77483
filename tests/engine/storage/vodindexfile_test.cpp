// The index file: header records per index, whole-index operations and the
// free list, and trees that survive closing and reopening the file.

#include "engine/storage/vodindexfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/storage/vodindexnav.h"
#include "index_fakes.h"
#include "storage_test_util.h"

namespace {

// Drives an index manager over an in-memory file and checks both what it reports and the bytes it
// leaves. The constructor defines three indexes over one integer column and sets 512-byte pages;
// Open builds a manager on the shared owner, Fill puts the keys 1 to count into one index, and
// RawFile reads the file past the manager's cache. Tests open first and fill after BeginWrite; a
// tree's raw bytes are looked at after EndWrite. Because the files belong to the fixture, a second
// manager finds what the first one wrote.
class IndexFileTest : public ::testing::Test {
protected:
    IndexFileTest() {
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        indexes.Add("ByInt", kIndexTypeIndex, {{1}});
        indexes.Add("Desc", kIndexTypeIndex, {{1, 0, true}});
        table.pageSize = 512;
    }
    std::unique_ptr<TVODIndexManager> Open() {
        auto manager = std::make_unique<TVODIndexManager>(&owner);
        manager->Open();
        return manager;
    }
    // Uses v as key value, row ID and row pointer alike, so the key count and the highest value
    // both equal count. It starts no write itself: callers have called BeginWrite.
    void Fill(TVODIndexManager& manager, int32_t index, int32_t count) {
        TVODIndexNavigator nav(&manager, index);
        for (int32_t v = 1; v <= count; ++v)
            nav.InsertKey(*IntKey(manager, index, v, v), v);
    }
    // Reads at most count bytes from the start through a stream of its own. The result shrinks to
    // what was read, so asking for more than the file holds gives the file's length, and a
    // negative answer gives an empty vector.
    std::vector<uint8_t> RawFile(TVODIndexManager& manager, int32_t count) {
        auto stream = files.OpenFile(manager.GetFileName(), false, true, false);
        std::vector<uint8_t> bytes(count);
        int32_t got = stream->ReadData(bytes.data(), count);
        bytes.resize(std::max(got, 0));
        return bytes;
    }
    // Copies the four bytes rather than casting, since records start at offset 54 and are not
    // aligned for an int32_t. The caller makes sure that at + 4 lies within the bytes.
    static int32_t Int(const std::vector<uint8_t>& b, size_t at) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }

    // The order of these members matters: table is built on indexes, and owner on table and files.
    FakeIndexDefs indexes;
    TVODMemoryFileManager files{nullptr};
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0}}, indexes};
    FakeTableManager owner{table, files};
};

TEST_F(IndexFileTest, HeaderHoldsOneRecordPerIndex) {
    auto manager = Open();
    // The 114 bytes in use are rounded up to 120, as 94 becomes 96 with two indexes: in both cases
    // the next multiple of 8.
    EXPECT_EQ(manager->GetHeaderSize(), 120);  // 54 + 3 x 20 = 114
    EXPECT_EQ(manager->GetFileName(), "DB/Customers.VODOther");
    // Asking for 8192 bytes and getting 120 shows that a new file holds its header and no page
    // yet.
    EXPECT_EQ(RawFile(*manager, 8192).size(), 120u);
    manager->BeginWrite();
    Fill(*manager, 1, 40);
    manager->EndWrite(false, false);
    std::vector<uint8_t> b = RawFile(*manager, 120);
    // Record 0 is empty; record 1 at 54 + 20 holds the tree of 40 keys.
    EXPECT_EQ(Int(b, 54), 0);
    EXPECT_EQ(Int(b, 74), manager->Record(1).RootPage);
    EXPECT_NE(Int(b, 74), 0);
    // Within a 20-byte record the root page stands at offset 0, the leaf page count at 12 and the
    // leaf key count at 16. Record 2 starts at 54 + 2 x 20 = 94.
    EXPECT_EQ(Int(b, 74 + 12), manager->Record(1).LeafPageCount);
    EXPECT_EQ(Int(b, 74 + 16), 40);
    EXPECT_EQ(Int(b, 94), 0);
}

TEST_F(IndexFileTest, TreesSurviveReopening) {
    {
        auto manager = Open();
        manager->BeginWrite();
        Fill(*manager, 2, 300);
        manager->EndWrite(false, false);
    }
    // The first manager is gone with its cache, so what this one reports has to come from the
    // file.
    auto manager = Open();
    EXPECT_EQ(manager->Record(2).LeafKeyCount, 300);
    TVODIndexNavigator nav(manager.get(), 2);
    bool retry = false;
    // A descending index walks from the highest value.
    ASSERT_TRUE(nav.First(retry));
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 300);
    // First already stands on a key, so the count starts at 1. When Next answers false after the
    // 300th key, the position stays there, on value 1.
    int32_t count = 1;
    while (nav.Next(retry))
        ++count;
    EXPECT_EQ(count, 300);
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 1);
}

// Enciphered pages go through the cache's run buffers: the keys read back,
// yet none of them lies in the file as it would in a plain one.
TEST_F(IndexFileTest, EncryptedPagesRoundTripAndHideTheirKeys) {
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        // Set before Open, and the plain round's file is deleted below, so that each round writes
        // a new file in its own form.
        table.encrypted = encrypted;
        if (files.FileExists("DB/Customers.VODOther", false))
            files.DeleteFile("DB/Customers.VODOther");
        {
            auto manager = Open();
            manager->BeginWrite();
            Fill(*manager, 0, 300);
            manager->EndWrite(false, false);
        }
        auto manager = Open();
        // A mebibyte is far more than the file needs: even one 512-byte page per key would come to
        // 153,600 bytes.
        std::vector<uint8_t> bytes = RawFile(*manager, 1 << 20);
        int32_t plainKeys = 0;
        for (int32_t v = 1; v <= 300; ++v) {
            // The five bytes as a plain page holds them: a leading 1, then the value in memory
            // order. A value counts once however often it occurs, so copies of keys in upper pages
            // do not raise the sum above 300.
            uint8_t key[5] = {1};
            std::memcpy(key + 1, &v, 4);
            plainKeys += std::search(bytes.begin(), bytes.end(), key, key + 5) != bytes.end();
        }
        EXPECT_EQ(plainKeys, encrypted ? 0 : 300);
        TVODIndexNavigator nav(manager.get(), 0);
        bool retry = false;
        int32_t expected = 1;
        for (bool more = nav.First(retry); more; more = nav.Next(retry))
            EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), expected++);
        EXPECT_EQ(expected, 301);
    }
}

TEST_F(IndexFileTest, EmptyIndexFreesEveryPageLastFirst) {
    auto manager = Open();
    manager->BeginWrite();
    Fill(*manager, 0, 200);
    manager->SetCurrentIndexNo(0);
    // A root with leaves below it counts neither as a leaf nor as an internal page, hence the one
    // added. The check that follows holds while the tree has just two levels.
    int32_t pages = manager->GetLeafPageCount() + 1;
    ASSERT_EQ(manager->GetBlockCount(), pages);
    // Read now, since EmptyIndex zeroes the record.
    int32_t root = manager->GetRootPage();
    manager->EmptyIndex(0);
    const TVODIndexHeaderRecord& r = manager->Record(0);
    EXPECT_EQ(r.RootPage, 0);
    EXPECT_EQ(r.LeafPageCount + r.LeafKeyCount + r.InternalPageCount + r.InternalKeyCount, 0);
    // The root was freed last, so it heads the list.
    EXPECT_EQ(manager->GetFreeListHead(), root);
    int32_t free = 0;
    // The limit of 10 ends the walk on a list that circles, and must not fall below pages. The
    // next number is taken while the page is still pinned.
    for (int32_t p = manager->GetFreeListHead(); p != 0 && free < 10; ++free) {
        TVODIndexPage* page = manager->ReadBlock(p);
        p = page->GetNextBlock();
        manager->ReleaseBlock(page);
    }
    EXPECT_EQ(free, pages);
    // New pages come from the free list.
    Fill(*manager, 1, 10);
    // Ten keys fit into one page, so an unchanged block count shows that this page was a freed
    // one.
    EXPECT_EQ(manager->GetBlockCount(), pages);
    manager->EndWrite(false, false);
}

// A damaged root pointing twice at one leaf: the leaf is freed once, and
// the free list ends instead of looping.
TEST_F(IndexFileTest, EmptyingADamagedTreeFreesAPageReachedTwiceOnce) {
    auto manager = Open();
    manager->BeginWrite();
    Fill(*manager, 0, 200);
    manager->SetCurrentIndexNo(0);
    int32_t pages = manager->GetBlockCount();
    TVODIndexPage* root = manager->ReadBlock(manager->GetRootPage());
    ASSERT_GE(root->GetItemCount(), 3);
    {
        // A new key stands on the page's first entry, and in an upper page the row pointer is a
        // child's page number. Giving the second entry the first one's child makes that leaf
        // reachable twice and cuts the second leaf off.
        TVODIndexKey key(root);
        int32_t first = key.GetRowPointer();
        key.Next();
        key.SetRowPointer(first);
    }
    root->SetModified(true);
    manager->ReleaseBlock(root);
    manager->EmptyIndex(0);
    std::vector<int32_t> chain;
    // On a list that circles, the walk stops once the chain holds pages + 1 numbers, which then
    // fails the size check.
    for (int32_t p = manager->GetFreeListHead(); p != 0 && chain.size() <= size_t(pages);) {
        chain.push_back(p);
        TVODIndexPage* page = manager->ReadBlock(p);
        p = page->GetNextBlock();
        manager->ReleaseBlock(page);
    }
    // Every page but the one no longer reached, each once.
    EXPECT_EQ(chain.size(), size_t(pages - 1));
    std::sort(chain.begin(), chain.end());
    EXPECT_EQ(std::adjacent_find(chain.begin(), chain.end()), chain.end());
    manager->EndWrite(false, false);
}

TEST_F(IndexFileTest, DropMovesLaterRecordsDown) {
    auto manager = Open();
    manager->BeginWrite();
    Fill(*manager, 1, 100);
    // Seven keys against a hundred tell this index's record from the dropped one's after the move.
    Fill(*manager, 2, 7);
    TVODIndexHeaderRecord third = manager->Record(2);
    EXPECT_TRUE(manager->DropIndex(1));
    // The definitions are the test's own list, so the entry is removed here to match the records,
    // which DropIndex has already moved down.
    indexes.items.erase(indexes.items.begin() + 1);
    EXPECT_EQ(manager->Record(1).RootPage, third.RootPage);
    EXPECT_EQ(manager->Record(1).LeafKeyCount, 7);
    EXPECT_EQ(manager->GetCurrentIndexNo(), 0);
    manager->EndWrite(false, false);
    EXPECT_EQ(manager->GetHeaderSize(), 96);  // 54 + 2 x 20 = 94
    EXPECT_EQ(Int(RawFile(*manager, 96), 74), third.RootPage);

    // A new index takes its record at its place, zeroed.
    indexes.items.insert(indexes.items.begin(),
                         std::make_unique<FakeIndex>("New", kIndexTypeIndex,
                                                     std::vector<FakeIndexColumns::Column>{{1}}));
    // The definition is in its place before the call. The old records move up by one, so the root
    // that stood at offset 74 is now at 54 + 2 x 20 = 94, and the file shows it without an
    // EndWrite.
    manager->AddIndex(0);
    EXPECT_EQ(manager->Record(0).RootPage, 0);
    EXPECT_EQ(manager->Record(2).LeafKeyCount, 7);
    EXPECT_EQ(Int(RawFile(*manager, 120), 94), third.RootPage);
}

TEST_F(IndexFileTest, DropStoppedByProgressKeepsTheIndex) {
    auto manager = Open();
    manager->BeginWrite();
    Fill(*manager, 0, 300);
    manager->EndWrite(false, false);
    manager->BeginWrite();
    std::vector<int32_t> reported;
    // Answers true to the first report and false to the second, which stops the drop partway. The
    // unchanged root and the empty free list then show that no page was given up before the stop.
    owner.updateProgressPercent = [&](int32_t percent) {
        reported.push_back(percent);
        return reported.size() < 2;
    };
    TVODIndexHeaderRecord before = manager->Record(0);
    EXPECT_FALSE(manager->DropIndex(0));
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_EQ(manager->Record(0).RootPage, before.RootPage);
    EXPECT_EQ(manager->GetFreeListHead(), 0);
    TVODIndexNavigator nav(manager.get(), 0);
    EXPECT_EQ(nav.GetRowCount(), 300);
}

TEST_F(IndexFileTest, PageContentsThatDoNotFitAreRefused) {
    auto manager = Open();
    manager->BeginWrite();
    Fill(*manager, 1, 300);
    manager->EndWrite(false, false);
    manager->SetCurrentIndexNo(1);
    int32_t root = manager->GetRootPage();
    // Without this the search would meet the cached root and not the bytes changed below.
    manager->DiscardCache(false);
    {
        // The root (an internal page) claims 65,535 entries.
        auto stream = files.OpenFile(manager->GetFileName(), false, false, false);
        // Pages are numbered from 1, so page n starts (n - 1) x 512 bytes after the first block.
        // The 16-bit entry count stands 5 bytes into the page.
        stream->Seek(kIndexFirstBlockOffset + (root - 1) * 512 + 5, 0);
        uint16_t count = 0xFFFF;
        ASSERT_EQ(stream->WriteData(&count, 2), 2);
    }
    TVODIndexNavigator nav(manager.get(), 1);
    bool retry = false;
    EXPECT_VOD_ERROR(nav.First(retry), voderr::Corrupt, "");
    // The refused page is still found in the cache, but the failed read must not leave it pinned.
    EXPECT_EQ(manager->FindCached(root)->GetPinCount(), 0);
}

}  // namespace
