// Verification of the index file: healthy trees, damaged trees marked for
// rebuilding, header counts and roots repaired, row pointers beyond the row
// file, and a free list that loops.

#include <gtest/gtest.h>

#include "chain_fakes.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodverify.h"
#include "engine/storage/vodverify_kinds.h"
#include "index_fakes.h"
#include "storage_test_util.h"

namespace vodverify_index_test {

const std::string kFile = "DB/Customers.VODIdx";

// Assertions compare whole log lines, so the wording, the brackets and the Fixed or Not Fixed
// ending built here must match the verifier's output exactly.
std::string IndexLine(const std::string& index, const std::string& detail, bool fixed) {
    return "Verification error for the index " + index + " in the Customers table file " + kFile +
           " (" + detail + ") - " + (fixed ? "Fixed" : "Not Fixed");
}

// Builds two indexes over the same integer column in an in-memory file and fills both with the
// same 300 keys. Tests damage the trees or the header through the open manager, then call Verify
// and compare the log and the rebuild flags. Declaration order matters: table holds indexes, owner
// holds table and files, and manager is destroyed before the objects it was built on.
class IndexVerifyTest : public ::testing::Test {
protected:
    TVODMemoryFileManager files{nullptr};
    FakeIndexDefs indexes;
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0}}, indexes};
    ChainTableManager owner{table, files};
    FakeFileSession session;
    std::unique_ptr<TVODIndexManager> manager;
    std::vector<bool> rebuild;

    IndexVerifyTest() {
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        indexes.Add("ByInt", kIndexTypeIndex, {{1}});
        // Page size and state are set before the manager is created and opened. The small page is
        // what makes 300 keys split into several levels.
        table.pageSize = 512;
        table.state = kTableStateRepairing;
        manager = std::make_unique<TVODIndexManager>(&owner);
        manager->Open();
        Fill();
    }
    // 300 keys in each index: trees of three levels with 512-byte pages.
    void Fill() {
        manager->BeginWrite();
        for (int32_t indexNo = 0; indexNo < 2; ++indexNo) {
            TVODIndexNavigator nav(manager.get(), indexNo);
            for (int32_t v = 1; v <= 300; ++v) {
                TVODContainedIndexKeyValues& key = nav.Bounds();
                // Odd v keep their value and even v are mirrored: 3 stays 3, while 4 becomes 996.
                // The keys are therefore distinct, from 1 to 299 and from 700 to 998, and
                // insertions alternate between the low and the high end of the tree.
                key.GetValue(0)->SetAsInteger(v % 2 ? v : 1000 - v);
                key.SetRowID(v);
                nav.InsertKey(key, v);
            }
        }
        manager->EndWrite(true, false);
    }
    // Runs one verification and answers its log lines, leaving the rebuild flags of both indexes
    // in rebuild. The errors flag has to agree with the log. Without rows the row pointers are not
    // held against a row file. session.status is not cleared, so it grows over several calls.
    std::vector<std::string> Verify(bool repair, const TVODRowsetManager* rows = nullptr) {
        session.log.clear();
        bool errors = false;
        auto verifier = CreateTableFileVerifier(*manager, session, rows);
        verifier->Verify(errors, repair);
        rebuild.clear();
        for (const auto& index : indexes.items)
            rebuild.push_back(index->GetRebuild());
        EXPECT_EQ(errors, !session.log.empty());
        if (repair)
            manager->SaveHeader(true);
        return session.log;
    }
    // The root of an index and the child pointers of its items.
    std::vector<int32_t> RootChildren(int32_t indexNo, int32_t& root) {
        // GetRootPage answers for the selected index, so the selection comes first. It stays in
        // force after the return.
        manager->SetCurrentIndexNo(indexNo);
        root = manager->GetRootPage();
        TVODIndexPage* page = manager->ReadBlock(root);
        std::vector<int32_t> children;
        // The loop reads an item before it tests Next, so the root must hold at least one item.
        TVODIndexKey key(page);
        key.First();
        do
            children.push_back(key.GetRowPointer());
        while (key.Next());
        manager->ReleaseBlock(page);
        return children;
    }
    // Changes the second item of the root of an index through the cache.
    template <class Change>
    void ChangeRootItem(int32_t indexNo, Change change) {
        int32_t root;
        // Called for the root number and for its side effect of selecting the index; the children
        // are dropped.
        RootChildren(indexNo, root);
        manager->BeginWrite();
        TVODIndexPage* page = manager->ReadBlock(root);
        TVODIndexKey key(page);
        key.First();
        // The result of Next is not tested: the root needs two items, otherwise the change would
        // hit the wrong one.
        key.Next();
        change(key);
        // The edit is made in the cached page, so the page has to be marked as changed before the
        // write ends.
        page->SetModified(true);
        manager->ReleaseBlock(page);
        manager->EndWrite(true, false);
    }
};

TEST_F(IndexVerifyTest, HealthyTreesReportNothing) {
    int32_t root;
    // Also guards the setup, because ChangeRootItem needs a second root item to alter.
    ASSERT_GE(RootChildren(0, root).size(), 2u);
    // Flags left from an earlier run are cleared first.
    for (const auto& index : indexes.items)
        index->SetRebuild(true);
    EXPECT_EQ(Verify(false), std::vector<std::string>{});
    EXPECT_EQ(session.status, (std::vector<std::string>{"Verifying index PK (structure-only)",
                                                        "Verifying index ByInt (structure-only)"}));
    EXPECT_EQ(rebuild, (std::vector<bool>{false, false}));
}

TEST_F(IndexVerifyTest, PageReachedTwiceMarksTheIndexForRebuilding) {
    int32_t root;
    std::vector<int32_t> children = RootChildren(1, root);
    // The second item now names the first child's page, so the walk arrives at that page twice.
    // The subtree formerly under the second item is cut off, yet a single finding is expected.
    ChangeRootItem(1, [&](TVODIndexKey& key) { key.SetRowPointer(children[0]); });
    std::string detail = "Invalid recursive index page " + std::to_string(root) +
                         " key page pointer (" + std::to_string(children[0]) + ")";
    EXPECT_EQ(Verify(false), std::vector<std::string>{IndexLine("ByInt", detail, false)});
    // Fixed means here that the index is marked for rebuilding; the flags below show that PK,
    // whose tree is intact, stays unmarked.
    EXPECT_EQ(Verify(true), std::vector<std::string>{IndexLine("ByInt", detail, true)});
    EXPECT_EQ(rebuild, (std::vector<bool>{false, true}));
    // The owner rebuilds the indexes; then nothing is found.
    manager->Reset();
    // The emptied header is saved before Fill inserts the same 300 keys into both indexes again.
    manager->SaveHeader(true);
    Fill();
    EXPECT_EQ(Verify(false), std::vector<std::string>{});
}

TEST_F(IndexVerifyTest, SeparatorThatDiffersFromItsChild) {
    int32_t root;
    std::vector<int32_t> children = RootChildren(0, root);
    // No stored key is negative, so -5 cannot match the child page under this item.
    ChangeRootItem(0, [](TVODIndexKey& key) { key.GetValue(0)->SetAsInteger(-5); });
    std::vector<std::string> lines = Verify(false);
    ASSERT_EQ(lines.size(), 1u);
    // The finding names the child page, not the root that was changed. The comparison stops at the
    // opening bracket, leaving the printed key value open.
    EXPECT_NE(lines[0].find("(Invalid index page " + std::to_string(children[1]) + " key value ("),
              std::string::npos)
        << lines[0];
}

TEST_F(IndexVerifyTest, HeaderCountsAndRootsAreRepaired) {
    manager->SetCurrentIndexNo(0);
    // A copy taken before the damage; the expected numbers below are worked out from it.
    const TVODIndexHeaderRecord stored = manager->Record(0);
    manager->IncLeafKeyCount(7);
    manager->IncInternalPageCount(-1);
    manager->SetCurrentIndexNo(1);
    // 9999 lies far beyond the pages of this small file.
    manager->SetRootPage(9999);
    manager->SaveHeader(true);
    std::vector<std::string> lines = Verify(false);
    ASSERT_EQ(lines.size(), 3u);
    // The bad root of ByInt is reported ahead of the counts of PK, although PK is the first index.
    // ByInt gets no count findings of its own in this run.
    EXPECT_EQ(lines[0], IndexLine("ByInt", "Invalid root index page pointer (9999)", false));
    EXPECT_EQ(lines[1], IndexLine("PK",
                                  "Invalid internal index page count (" +
                                      std::to_string(stored.InternalPageCount - 1) + ")",
                                  false));
    EXPECT_EQ(lines[2], IndexLine("PK",
                                  "Invalid external index page key count (" +
                                      std::to_string(stored.LeafKeyCount + 7) + ")",
                                  false));
    EXPECT_FALSE(Verify(true).empty());
    EXPECT_EQ(Verify(false), std::vector<std::string>{});
    // Fill stored 300 keys, so the damaged 307 has to return to 300.
    EXPECT_EQ(manager->Record(0).LeafKeyCount, 300);
    EXPECT_EQ(manager->Record(0).InternalPageCount, stored.InternalPageCount);
    // Repair leaves ByInt without a root, and the verification just above accepts that state.
    EXPECT_EQ(manager->Record(1).RootPage, 0);
}

TEST_F(IndexVerifyTest, RowPointersBeyondTheRowFile) {
    TVODRowsetManager rows(&owner);
    rows.Open();
    rows.BeginWrite();
    // The blocks stay unfilled, as it is their number that counts. With 250 of them, the keys
    // inserted for 251 to 300 point past the end of the row file.
    for (int i = 0; i < 250; ++i)
        rows.ReleaseBlock(rows.AllocateBlock());
    rows.EndWrite(true, false);
    std::vector<std::string> lines = Verify(false, &rows);
    // Fifty keys in each index are out of range, but one line per index is expected.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("key row pointer ("), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("for the index ByInt"), std::string::npos);
}

TEST_F(IndexVerifyTest, LoopingFreeListIsCutAndEveryIndexRebuilt) {
    manager->BeginWrite();
    manager->SetCurrentIndexNo(0);
    TVODIndexPage* a = manager->AllocateBlock(kPageLeaf);
    // Both pages are allocated before either is freed, so the list receives two different pages.
    TVODIndexPage* b = manager->AllocateBlock(kPageLeaf);
    manager->FreeBlock(a);
    manager->FreeBlock(b);  // b -> a
    // Closes the loop: b -> a -> b.
    a->SetNextBlock(b->GetBlockNo());
    manager->ReleaseBlock(a);
    manager->ReleaseBlock(b);
    manager->EndWrite(true, false);
    std::vector<std::string> lines = Verify(true);
    ASSERT_EQ(lines.size(), 1u);
    // The head is read after the repair, so this also checks that the list still starts at the
    // page the loop led back to.
    EXPECT_NE(lines[0].find("(Recursive next index page pointer (" +
                            std::to_string(manager->GetFreeListHead()) + ")) - Fixed"),
              std::string::npos)
        << lines[0];
    // Damage to the shared free list marks both indexes, although neither tree was touched.
    EXPECT_EQ(rebuild, (std::vector<bool>{true, true}));
}

}  // namespace vodverify_index_test
