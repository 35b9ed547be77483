// The index navigator: tree growth and shrinking checked against the tree's
// invariants, ordered walks, searches, sequence numbers, ranges, retries
// and damaged links.

#include "engine/storage/vodindexnav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index_fakes.h"
#include "storage_test_util.h"

namespace vodindexnav_test {

enum : int32_t { kPK = 0, kByInt, kWords, kByName };

// English, case-insensitive.
constexpr uint32_t kEnglishCI = 1033 | (1u << 20);

class IndexTreeTest : public ::testing::Test {
protected:
    IndexTreeTest() {
        indexes.Add("PK", kIndexTypePrimaryKey, {{1}});
        indexes.Add("ByInt", kIndexTypeIndex, {{1}});
        indexes.Add("Words", kIndexTypeText, {{2}}, 8);
        indexes.Add("ByName", kIndexTypeIndex, {{2, kEnglishCI}});
        table.pageSize = 512;
        manager = std::make_unique<TVODIndexManager>(&owner);
        manager->Open();
        manager->BeginWrite();
    }

    void Insert(TVODIndexNavigator& nav, int32_t value, int32_t rowID) {
        nav.InsertKey(KeyOf(nav, value, rowID), rowID + 1000);
    }
    void Delete(TVODIndexNavigator& nav, int32_t value, int32_t rowID) {
        nav.DeleteKey(KeyOf(nav, value, rowID));
    }
    // The navigator's bound values, set to (value, row ID).
    TVODContainedIndexKeyValues& KeyOf(TVODIndexNavigator& nav, int32_t value, int32_t rowID) {
        TVODContainedIndexKeyValues& key = nav.Bounds();
        key.GetValue(0)->SetAsInteger(value);
        key.SetRowID(rowID);
        return key;
    }

    // Walks the tree of the navigator's index and checks that separators
    // equal their child's first key, sibling links are symmetric, no page
    // is empty, keys ascend, and the header counts equal what was counted.
    // Every page of the file is either in the tree, on the free list or
    // one of otherPages of other indexes' trees.
    void CheckInvariants(TVODIndexNavigator& nav, int32_t otherPages = 0) {
        nav.SelectIndex();
        counts = {};
        leaves.clear();
        treePages = 0;
        last.reset();
        int32_t root = manager->GetRootPage();
        if (root != 0)
            CheckPage(root, nullptr, 0);
        const TVODIndexHeaderRecord& r = manager->Record(nav.IndexNo());
        EXPECT_EQ(r.InternalPageCount, counts.InternalPageCount);
        EXPECT_EQ(r.InternalKeyCount, counts.InternalKeyCount);
        EXPECT_EQ(r.LeafPageCount, counts.LeafPageCount);
        EXPECT_EQ(r.LeafKeyCount, counts.LeafKeyCount);
        for (size_t i = 0; i < leaves.size(); ++i) {
            TVODIndexPage* page = manager->ReadBlock(leaves[i]);
            EXPECT_EQ(page->GetPriorPage(), i == 0 ? 0 : leaves[i - 1]);
            EXPECT_EQ(page->GetNextBlock(), i + 1 == leaves.size() ? 0 : leaves[i + 1]);
            manager->ReleaseBlock(page);
        }
        EXPECT_EQ(treePages + FreePageCount() + otherPages, manager->GetBlockCount())
            << treePages << " in the tree, " << FreePageCount() << " free";
    }

    int32_t FreePageCount() {
        int32_t n = 0;
        for (int32_t p = manager->GetFreeListHead(); p != 0 && n <= manager->GetBlockCount(); ++n) {
            TVODIndexPage* page = manager->ReadBlock(p);
            p = page->GetNextBlock();
            manager->ReleaseBlock(page);
        }
        return n;
    }

    void CheckPage(int32_t pageNo, const TVODIndexKey* separator, int depth) {
        ++treePages;
        TVODIndexPage* page = manager->ReadBlock(pageNo);
        ASSERT_GT(page->GetEntryCount(), 0) << "empty page " << pageNo;
        EXPECT_EQ(page->IsRoot(), depth == 0);
        TVODIndexKey key(page);
        if (separator != nullptr) {
            EXPECT_EQ(key.CompareKeyAndRow(*separator), 0) << "separator of " << pageNo;
        }
        if (page->IsLeaf()) {
            leaves.push_back(pageNo);
            ++counts.LeafPageCount;
            counts.LeafKeyCount += page->GetItemCount();
            do {
                if (last)
                    EXPECT_GT(key.CompareKeyAndRow(*last), 0) << "order in " << pageNo;
                else
                    last = std::make_unique<TVODContainedIndexKeyValues>(&key.Layout());
                last->Assign(key);
            } while (key.Next());
        } else {
            if (page->GetPageType() == kPageInternal) {
                ++counts.InternalPageCount;
                counts.InternalKeyCount += page->GetItemCount();
            }
            do {
                CheckPage(key.GetRowPointer(), &key, depth + 1);
            } while (key.Next());
        }
        manager->ReleaseBlock(page);
    }

    // (value, row ID) pairs in the order a walk gives them.
    std::vector<std::pair<int32_t, int32_t>> Walk(TVODIndexNavigator& nav, bool forward) {
        std::vector<std::pair<int32_t, int32_t>> seen;
        bool retry = false;
        bool more = forward ? nav.First(retry) : nav.Last(retry);
        while (more) {
            const TVODIndexKey& key = nav.CurrentKey();
            seen.emplace_back(key.GetValue(0)->GetAsInteger(),
                              static_cast<int32_t>(nav.GetCurrentRowNo()) - 1000);
            more = forward ? nav.Next(retry) : nav.Prior(retry);
        }
        EXPECT_FALSE(retry);
        return seen;
    }

    // The walk gives expected in key order with no page left pinned; then
    // every key is deleted and the index is empty again.
    void ExpectWalkThenEmpty(TVODIndexNavigator& nav,
                             std::vector<std::pair<int32_t, int32_t>> expected) {
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Walk(nav, true), expected);
        EXPECT_EQ(PinnedPages(), 0);
        for (const auto& [value, row] : expected)
            Delete(nav, value, row);
        EXPECT_EQ(manager->GetRootPage(), 0);
    }

    int32_t PinnedPages() {
        int32_t pinned = 0;
        for (int32_t p = 1; p <= manager->GetBlockCount(); ++p)
            if (TVODTableFileBuffer* b = manager->FindCached(p); b && b->GetPinCount() > 0)
                ++pinned;
        return pinned;
    }

    FakeIndexDefs indexes;
    TVODMemoryFileManager files{nullptr};
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0}, {kDataTypeChar, 8, 0, kSubTypeVariable}},
                           indexes};
    FakeTableManager owner{table, files};
    std::unique_ptr<TVODIndexManager> manager;
    TVODIndexHeaderRecord counts;
    std::vector<int32_t> leaves;
    int32_t treePages = 0;
    std::unique_ptr<TVODContainedIndexKeyValues> last;
};

// 20,000 keys in random order into a primary key and into an index of 50
// distinct values, walked both ways, then deleted in random order.
TEST_F(IndexTreeTest, RandomInsertsAndDeletesKeepTheTreeSound) {
    constexpr int32_t kKeys = 20000;
    struct Run {
        int32_t index;
        int32_t distinct;  // values are row ID mod distinct (0 = all distinct)
    };
    for (Run run : {Run{kPK, 0}, Run{kByInt, 50}}) {
        SCOPED_TRACE(run.index);
        TVODIndexNavigator nav(manager.get(), run.index);
        auto valueOf = [&](int32_t row) { return run.distinct ? row % run.distinct : row; };
        std::vector<int32_t> rows(kKeys);
        for (int32_t i = 0; i < kKeys; ++i)
            rows[i] = i + 1;
        std::mt19937 random(run.index + 7);
        std::shuffle(rows.begin(), rows.end(), random);
        for (int32_t i = 0; i < kKeys; ++i) {
            Insert(nav, valueOf(rows[i]), rows[i]);
            if ((i + 1) % 1000 == 0) {
                SCOPED_TRACE(i);
                CheckInvariants(nav);
            }
            if (HasFatalFailure() || HasFailure())
                return;
        }
        EXPECT_GE(counts.InternalPageCount, 1);  // at least three levels
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (int32_t row = 1; row <= kKeys; ++row)
            expected.emplace_back(valueOf(row), row);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Walk(nav, true), expected);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(Walk(nav, false), expected);
        EXPECT_EQ(PinnedPages(), 0);

        std::shuffle(rows.begin(), rows.end(), random);
        for (int32_t i = 0; i < kKeys; ++i) {
            Delete(nav, valueOf(rows[i]), rows[i]);
            if ((i + 1) % 1000 == 0) {
                SCOPED_TRACE(i);
                CheckInvariants(nav);
            }
            if (HasFatalFailure() || HasFailure())
                return;
        }
        EXPECT_EQ(manager->GetRootPage(), 0);
        EXPECT_EQ(FreePageCount(), manager->GetBlockCount());
        bool retry = false;
        EXPECT_FALSE(nav.First(retry));
        EXPECT_TRUE(nav.AtBOF && nav.AtEOF);
    }
}

// Keys in index order go straight to the last leaf; a key that belongs
// before the last leaf's first key (a smaller value, or the same value with
// a smaller row ID) must still find its own leaf after such a run.
TEST_F(IndexTreeTest, KeysInIndexOrderAndKeysBehindThemKeepTheTreeSound) {
    struct Phase {
        int32_t firstRow;
        int32_t count;
        int32_t step;  // of the row ID; the value is (row ID mod 10000) / 40
    };
    // Ascending values with forty rows each; the same values again with
    // smaller row IDs, ascending (each lands inside a leaf, some inside the
    // last one, some at the last leaf's first value); then descending.
    const std::vector<Phase> phases = {{12000, 3000, 1}, {2000, 3000, 1}, {16999, 2000, -1}};
    for (int32_t index : {kPK, kByInt}) {
        SCOPED_TRACE(index);
        TVODIndexNavigator nav(manager.get(), index);
        auto valueOf = [&](int32_t row) { return index == kPK ? row : (row % 10000) / 40; };
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (const Phase& phase : phases) {
            SCOPED_TRACE(phase.firstRow);
            for (int32_t i = 0; i < phase.count; ++i) {
                const int32_t row = phase.firstRow + i * phase.step;
                Insert(nav, valueOf(row), row);
                expected.emplace_back(valueOf(row), row);
            }
            CheckInvariants(nav);
            if (HasFailure())
                return;
        }
        EXPECT_GE(counts.InternalPageCount, 1);
        // Emptied, so that the next index's pages are the file's only ones.
        ExpectWalkThenEmpty(nav, expected);
    }
}

// A navigator that appends keys in index order remembers its last leaf and
// adds the next key there without a descent. A leaf another navigator
// emptied and freed, and another index then took as its root, must not
// take the key: the navigator descends again and the key reaches its own
// tree.
TEST_F(IndexTreeTest, AppendsGiveUpTheRememberedLeafWhenTheTreeChanged) {
    TVODIndexNavigator appender(manager.get(), kPK);
    TVODIndexNavigator other(manager.get(), kPK);
    // Leaves of 55 keys at most: three or more, so that the root stays
    // when the last one goes.
    for (int32_t v = 1; v <= 150; ++v)
        Insert(appender, v, v);
    ASSERT_GE(manager->GetLeafPageCount(), 3);
    // The other navigator empties the last leaf into its left neighbour,
    // which frees it; the second index's first page is that block, and its
    // keys sort before the appender's next ones.
    int32_t v = 150;
    const int32_t leaves = manager->GetLeafPageCount();
    while (manager->GetLeafPageCount() == leaves)
        Delete(other, v, v), --v;
    TVODIndexNavigator byInt(manager.get(), kByInt);
    for (int32_t k = 1; k <= 3; ++k)
        Insert(byInt, k - 10, k);
    // The appender goes on after the remaining keys.
    for (int32_t w = v + 1; w <= v + 5; ++w)
        Insert(appender, w, w);
    // The second index's tree is its one root leaf.
    CheckInvariants(appender, 1);
    const int32_t appenderPages = treePages;
    CheckInvariants(byInt, appenderPages);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t w = 1; w <= v + 5; ++w)
        expected.emplace_back(w, w);
    EXPECT_EQ(Walk(appender, true), expected);
    EXPECT_EQ(Walk(byInt, true),
              (std::vector<std::pair<int32_t, int32_t>>{{-9, 1}, {-8, 2}, {-7, 3}}));
    EXPECT_EQ(PinnedPages(), 0);
}

// Whether a key follows the index's last key, answered from the appender's
// remembered last leaf, is what a descent from the root answers: after its
// own appends, and after another navigator of the index appended to that
// leaf, split it, or took the last key away.
TEST_F(IndexTreeTest, FollowsLastKeyAnswersAsADescentWould) {
    TVODIndexNavigator appender(manager.get(), kPK);
    TVODIndexNavigator other(manager.get(), kPK);
    for (int32_t v = 1; v <= 150; ++v)
        Insert(appender, v, v);
    ASSERT_GE(manager->GetLeafPageCount(), 3);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<int32_t, bool>> answers;  // value, follows
    };
    const std::vector<Step> steps = {
        {"after the appends", [] {}, {{151, true}, {150, false}, {75, false}, {1, false}}},
        {"another navigator appended",
         [&] { Insert(other, 151, 151); },
         {{151, false}, {152, true}}},
        {"another navigator split the last leaf",
         [&] {
             for (int32_t v = 152; v <= 300; ++v)
                 Insert(other, v, v);
         },
         {{151, false}, {200, false}, {300, false}, {301, true}}},
        {"another navigator deleted the last key",
         [&] { Delete(other, 300, 300); },
         {{299, false}, {300, true}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (const auto& [value, follows] : step.answers) {
            bool retry = false;
            EXPECT_EQ(appender.FollowsLastKey(KeyOf(appender, value, 0), retry), follows) << value;
            EXPECT_FALSE(retry);
        }
        EXPECT_EQ(PinnedPages(), 0);
    }
}

// Appends that fill the last leaf split it as a descent would: ascending
// keys, runs of one value whose row IDs ascend across several leaves, and
// a key that stops arriving in order, give the same tree as one-by-one
// inserts (the invariants) in either index kind.
TEST_F(IndexTreeTest, AppendsAcrossSplitsAndOutOfOrderKeysKeepTheTreeSound) {
    for (int32_t index : {kPK, kByInt}) {
        SCOPED_TRACE(index);
        TVODIndexNavigator nav(manager.get(), index);
        std::vector<std::pair<int32_t, int32_t>> expected;
        auto add = [&](int32_t value, int32_t row) {
            Insert(nav, value, row);
            expected.emplace_back(value, row);
        };
        // 300 keys of one value in the plain index (its items fill leaves
        // one after another), ascending values in the primary key.
        for (int32_t row = 1; row <= 300; ++row)
            add(index == kPK ? row : 7, row);
        // Out of order: before the last leaf's first key, then after it.
        add(index == kPK ? 0 : 7, 0);
        add(index == kPK ? 301 : 7, 301);
        for (int32_t row = 302; row <= 400; ++row)
            add(index == kPK ? row : 8 + row / 50, row);
        CheckInvariants(nav);
        if (HasFailure())
            return;
        ExpectWalkThenEmpty(nav, expected);
    }
}

// After a run of keys in index order, a key that does not go after the last
// leaf's last key and row ID (though after its first) still reaches its own
// place, and the run then goes on at the end; the last key again is a
// duplicate in the primary key and a repeated word in a text index.
TEST_F(IndexTreeTest, KeysThatStopFollowingTheLastKeyFindTheirPlace) {
    struct Case {
        const char* name;
        int32_t value;  // of the plain index; the primary key takes the row ID
        int32_t row;
    };
    // The run holds rows 100..1000 step 10 with values row / 20, so that
    // the last of its leaves holds several values of two rows each.
    const std::vector<Case> cases = {
        {"below the last row ID of the last value", 50, 995},
        {"between the last leaf's first and last keys", 49, 985},
        {"the last value with a higher row ID", 50, 1005},
    };
    for (int32_t index : {kPK, kByInt}) {
        SCOPED_TRACE(index);
        TVODIndexNavigator nav(manager.get(), index);
        std::vector<std::pair<int32_t, int32_t>> expected;
        auto add = [&](int32_t value, int32_t row) {
            const int32_t v = index == kPK ? row : value;
            Insert(nav, v, row);
            expected.emplace_back(v, row);
        };
        for (int32_t row = 100; row <= 1000; row += 10)
            add(row / 20, row);
        ASSERT_GE(manager->GetLeafPageCount(), 2);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            add(c.value, c.row);
            add(100, 2000 + static_cast<int32_t>(expected.size()));
        }
        if (index == kPK)
            EXPECT_VOD_ERROR(
                Insert(nav, expected.back().first, expected.back().second), voderr::Corrupt,
                "The table Customers is corrupt (The index PK contains duplicate keys)");
        CheckInvariants(nav);
        if (HasFailure())
            return;
        ExpectWalkThenEmpty(nav, expected);
    }
    TVODIndexNavigator words(manager.get(), kWords);
    TVODContainedIndexKeyValues word(&manager->Layout(kWords));
    for (const char* text : {"ant", "bee", "cat", "cat"}) {
        word.GetValue(0)->SetAsString(text);
        word.SetRowID(4);
        words.InsertKey(word, 4);
    }
    EXPECT_EQ(words.GetRowCount(), 3);
}

TEST_F(IndexTreeTest, RootSplitAndCollapse) {
    TVODIndexNavigator nav(manager.get(), kPK);
    Insert(nav, 1, 1);
    TVODIndexPage* root = manager->ReadBlock(manager->GetRootPage());
    EXPECT_EQ(root->GetPageType(), kPageRootLeaf);
    manager->ReleaseBlock(root);
    EXPECT_EQ(manager->GetLeafPageCount(), 1);
    // A 512-byte leaf holds (512 - 11) div 9 = 55 keys.
    for (int32_t v = 2; v <= 56; ++v)
        Insert(nav, v, v);
    root = manager->ReadBlock(manager->GetRootPage());
    EXPECT_EQ(root->GetPageType(), kPageRoot);
    EXPECT_EQ(root->GetItemCount(), 2);
    manager->ReleaseBlock(root);
    EXPECT_EQ(manager->GetLeafPageCount(), 2);
    EXPECT_EQ(manager->GetInternalPageCount(), 0);
    EXPECT_EQ(manager->GetInternalKeyCount(), 0);
    CheckInvariants(nav);
    // A key below all others replaces the leftmost separator.
    Insert(nav, -5, 100);
    CheckInvariants(nav);
    // Deleting down to one leaf makes it the root again, unlinked.
    for (int32_t v = 2; v <= 56; ++v)
        Delete(nav, v, v);
    root = manager->ReadBlock(manager->GetRootPage());
    EXPECT_EQ(root->GetPageType(), kPageRootLeaf);
    EXPECT_EQ(root->GetNextBlock(), 0);
    EXPECT_EQ(root->GetPriorPage(), 0);
    manager->ReleaseBlock(root);
    CheckInvariants(nav);
    EXPECT_EQ(Walk(nav, true), (std::vector<std::pair<int32_t, int32_t>>{{-5, 100}, {1, 1}}));
}

TEST_F(IndexTreeTest, AbsentKeysAndTextIndexes) {
    TVODIndexNavigator nav(manager.get(), kPK);
    EXPECT_VOD_ERROR(Delete(nav, 1, 0), voderr::Corrupt,
                     "The table Customers is corrupt (The index PK is missing a required key)");
    Insert(nav, 1, 1);
    EXPECT_VOD_ERROR(Delete(nav, 2, 0), voderr::Corrupt,
                     "The table Customers is corrupt (The index PK is missing a required key)");
    EXPECT_EQ(PinnedPages(), 0);

    TVODIndexNavigator words(manager.get(), kWords);
    TVODContainedIndexKeyValues word(&manager->Layout(kWords));
    word.GetValue(0)->SetAsString("cat");
    word.SetRowID(4);
    words.DeleteKey(word);  // absent in a text index: nothing happens
    words.InsertKey(word, 4);
    words.InsertKey(word, 4);  // the same word of the same row once
    EXPECT_EQ(words.GetRowCount(), 1);
    words.DeleteKey(word);
    words.DeleteKey(word);
    EXPECT_EQ(words.GetRowCount(), 0);
}

TEST_F(IndexTreeTest, FindAndNearestKey) {
    TVODIndexNavigator nav(manager.get(), kByInt);
    for (int32_t row = 1; row <= 300; ++row)
        Insert(nav, (row % 100) * 2, row);  // even values 0..198, three rows each
    bool retry = false;
    auto values = IntKey(*manager, kByInt, 51);
    EXPECT_EQ(nav.Find(*values, 0, retry, false), 1);
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 52);
    EXPECT_EQ(nav.GetCurrentRowNo(), 1026);  // the lowest row of 52
    values->GetValue(0)->SetAsInteger(198);
    EXPECT_EQ(nav.Find(*values, 0, retry, false), 0);
    values->GetValue(0)->SetAsInteger(500);
    nav.Find(*values, 0, retry, false);
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 198);

    auto keyAndRow = IntKey(*manager, kByInt, 52, 126);
    EXPECT_EQ(nav.GoToNearestKey(*keyAndRow, retry), 0);
    EXPECT_EQ(nav.GetCurrentRowNo(), 1126);
    keyAndRow->SetRowID(130);
    EXPECT_EQ(nav.GoToNearestKey(*keyAndRow, retry), 1);
    EXPECT_EQ(nav.GetCurrentRowNo(), 1226);
    EXPECT_TRUE(nav.HasKeyForRow(*IntKey(*manager, kByInt, 52, 126), 1126));
    EXPECT_FALSE(nav.HasKeyForRow(*IntKey(*manager, kByInt, 52, 126), 1127));
    EXPECT_FALSE(nav.HasKeyForRow(*IntKey(*manager, kByInt, 53, 126), 1126));
    EXPECT_EQ(PinnedPages(), 0);
}

TEST_F(IndexTreeTest, FindOnwardLandsWhereFindDoesFromWhereverTheWalkStands) {
    TVODIndexNavigator walker(manager.get(), kByInt);
    for (int32_t row = 1; row <= 300; ++row)
        Insert(walker, (row % 100) * 2, row);  // even values 0..198, three rows each
    TVODIndexNavigator finder(manager.get(), kByInt);
    // (value, items the walk steps on after it): ascending look-ups that
    // hit and miss, the walk left on an entry's first, middle or last row
    // or past it, repeats, look-ups back on the same leaf and leaves away.
    const std::vector<std::pair<int32_t, int32_t>> series = {
        {0, 3},   {1, 0},   {2, 3},   {3, 0},   {4, 1},   {5, 2},   {6, 3},   {8, 3},   {10, 4},
        {12, 0},  {12, 2},  {12, 3},  {11, 0},  {9, 1},   {8, 0},   {20, 3},  {14, 3},  {40, 0},
        {42, 3},  {44, 3},  {46, 3},  {0, 0},   {-1, 0},  {196, 3}, {198, 3}, {199, 0}, {150, 5},
        {152, 2}, {151, 0}, {153, 3}, {100, 3}, {102, 3}, {104, 3}};
    for (const auto& [value, steps] : series) {
        SCOPED_TRACE("value " + std::to_string(value));
        auto values = IntKey(*manager, kByInt, value);
        bool retry = false;
        const int32_t onward = walker.FindOnward(*values, retry, false);
        ASSERT_FALSE(retry);
        EXPECT_EQ(onward, finder.Find(*values, 0, retry, false));
        EXPECT_EQ(walker.HasCurrentKey(), finder.HasCurrentKey());
        EXPECT_EQ(walker.AtEOF, finder.AtEOF);
        EXPECT_EQ(walker.GetCurrentRowNo(), finder.GetCurrentRowNo());
        for (int32_t i = 0; i < steps; ++i)
            walker.Next(retry);
    }
    EXPECT_EQ(PinnedPages(), 0);
}

TEST_F(IndexTreeTest, PartialFindUnderALocaleCollationFindsTheFirstMatch) {
    TVODIndexNavigator nav(manager.get(), kByName);
    const char* names[] = {"apple", "Banana", "banana2", "BANDIT", "cherry", "band"};
    TVODContainedIndexKeyValues key(&manager->Layout(kByName));
    for (int32_t i = 0; i < 6; ++i) {
        key.GetValue(0)->SetAsString(names[i]);
        key.SetRowID(i + 1);
        nav.InsertKey(key, i + 1);
    }
    bool retry = false;
    key.GetValue(0)->SetAsString("BAN");
    EXPECT_EQ(nav.Find(key, 3, retry, false), 0);
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsString(), "Banana");
    key.GetValue(0)->SetAsString("CH");
    EXPECT_EQ(nav.Find(key, 2, retry, false), 0);
    EXPECT_EQ(nav.GetCurrentRowNo(), 5);
    key.GetValue(0)->SetAsString("BANANA");
    EXPECT_EQ(nav.Find(key, 0, retry, false), 0);
    EXPECT_EQ(nav.GetCurrentRowNo(), 2);
}

// A navigator that has only added keys holds no leaf copy; made later,
// while the manager's current index is another, its copy, keys and bounds
// take the navigator's own index, and a walk or search then finds what the
// inserts left.
TEST_F(IndexTreeTest, LeafCopyAndBoundsMadeAtFirstUseTakeTheNavigatorsIndex) {
    manager->SetCurrentIndexNo(kPK);
    auto nav = MakeIndexNavigator<TVODIndexNavigator>(*manager, manager.get(), kByName);
    TVODIndexNavigator pk(manager.get(), kPK);
    EXPECT_FALSE(nav->HasCurrentKey());
    EXPECT_EQ(nav->GetCurrentRowNo(), 0);
    nav->ClearPosition();
    EXPECT_EQ(&nav->CurrentKey().Layout(), &manager->Layout(kByName));
    EXPECT_EQ(manager->GetCurrentIndexNo(), kPK);

    auto fresh = MakeIndexNavigator<TVODIndexNavigator>(*manager, manager.get(), kByName);
    const char* names[] = {"pear", "Apple", "fig"};
    for (int32_t i = 0; i < 3; ++i) {
        Insert(pk, i + 1, i + 1);
        manager->SetCurrentIndexNo(kPK);
        TVODContainedIndexKeyValues& key = fresh->Bounds();
        EXPECT_EQ(&key.Layout(), &manager->Layout(kByName));
        key.GetValue(0)->SetAsString(names[i]);
        key.SetRowID(i + 1);
        fresh->InsertKey(key, i + 1);
    }
    manager->SetCurrentIndexNo(kPK);
    bool retry = false;
    std::vector<std::string> seen;
    for (bool more = fresh->First(retry); more; more = fresh->Next(retry))
        seen.push_back(fresh->CurrentKey().GetValue(0)->GetAsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"Apple", "fig", "pear"}));
    manager->SetCurrentIndexNo(kPK);
    auto another = MakeIndexNavigator<TVODIndexNavigator>(*manager, manager.get(), kByName);
    TVODContainedIndexKeyValues key(&manager->Layout(kByName));
    key.GetValue(0)->SetAsString("FIG");
    EXPECT_EQ(another->Find(key, 0, retry, false), 0);
    EXPECT_EQ(another->GetCurrentRowNo(), 3);
    EXPECT_FALSE(retry);
    EXPECT_EQ(PinnedPages(), 0);
}

TEST_F(IndexTreeTest, SequenceNumbersAndEstimates) {
    TVODIndexNavigator nav(manager.get(), kPK);
    bool retry = false;
    auto probe = IntKey(*manager, kPK, 50);
    EXPECT_EQ(nav.GetLowKeySequenceNo(*probe, 0, retry, false), 0);
    for (int32_t v = 1; v <= 100; ++v)
        Insert(nav, v, v);
    EXPECT_TRUE(nav.GoToSequenceNo(5, retry));
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 5);
    EXPECT_TRUE(nav.GoToSequenceNo(90, retry));
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 90);
    EXPECT_TRUE(nav.GoToSequenceNo(500, retry));
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 100);
    EXPECT_FALSE(nav.GoToRowNo(3, retry));

    int64_t low10 = nav.GetLowKeySequenceNo(*IntKey(*manager, kPK, 10), 0, retry, false);
    int64_t low80 = nav.GetLowKeySequenceNo(*IntKey(*manager, kPK, 80), 0, retry, false);
    int64_t high80 = nav.GetHighKeySequenceNo(*IntKey(*manager, kPK, 80), 0, retry, false);
    EXPECT_LT(low10, low80);
    EXPECT_LE(low80, high80);

    // Ascending inserts leave full leaves half empty: 100 keys in 3 leaves.
    ASSERT_EQ(manager->GetLeafPageCount(), 3);
    EXPECT_EQ(manager->AverageLeafKeys(), 33);
    EXPECT_EQ(nav.EstimateScanBytes(0), 512);
    EXPECT_EQ(nav.EstimateScanBytes(33), 512);
    EXPECT_EQ(nav.EstimateScanBytes(34), 2 * 512);
    EXPECT_EQ(nav.EstimateScanBytes(100), 4 * 512);
}

// Keys of an index's first column from a start to an end value, as a
// cursor's range: below it -1, above it 1, else 0.
class IntegerKeyRange {
public:
    IntegerKeyRange(TVODIndexManager* manager, int32_t indexNo, int32_t from, int32_t to)
        : Start(&manager->Layout(indexNo)), End(&manager->Layout(indexNo)) {
        Start.GetValue(0)->SetAsInteger(from);
        End.GetValue(0)->SetAsInteger(to);
    }
    int Compare(const TVODValues& key) {
        if (Start.Compare(key, 0, false) > 0)
            return -1;
        return End.Compare(key, 0, false) < 0 ? 1 : 0;
    }

    TVODContainedIndexKeyValues Start;
    TVODContainedIndexKeyValues End;
};

// Keys from a start to an end value, as a cursor's range.
class RangeNavigator : public TVODIndexNavigator {
public:
    RangeNavigator(TVODIndexManager* manager, int32_t indexNo, int32_t from, int32_t to)
        : TVODIndexNavigator(manager, indexNo), range_(manager, indexNo, from, to) {}
    bool IsRangeSet() override { return true; }
    const TVODValues* GetRangeStartValues() override { return &range_.Start; }
    const TVODValues* GetRangeEndValues() override { return &range_.End; }
    int CompareWithRange(const TVODValues& key) override { return range_.Compare(key); }

private:
    IntegerKeyRange range_;
};

TEST_F(IndexTreeTest, RangesBoundWalksAndSearches) {
    TVODIndexNavigator all(manager.get(), kPK);
    for (int32_t v = 1; v <= 200; ++v)
        Insert(all, v, v);
    RangeNavigator nav(manager.get(), kPK, 50, 60);
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t v = 50; v <= 60; ++v)
        expected.emplace_back(v, v);
    EXPECT_EQ(Walk(nav, true), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Walk(nav, false), expected);
    bool retry = false;
    EXPECT_EQ(nav.Find(*IntKey(*manager, kPK, 10), 0, retry, false), -1);
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 50);
    EXPECT_EQ(nav.Find(*IntKey(*manager, kPK, 70), 0, retry, false), 1);
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 60);
    EXPECT_EQ(nav.Find(*IntKey(*manager, kPK, 55), 0, retry, false), 0);
    nav.RefreshEdgeFlags(true, true, retry);
    EXPECT_FALSE(nav.AtBOF || nav.AtEOF);
    EXPECT_EQ(nav.CurrentKey().GetValue(0)->GetAsInteger(), 55);

    RangeNavigator none(manager.get(), kPK, 300, 400);
    EXPECT_FALSE(none.First(retry));
    EXPECT_TRUE(none.AtBOF && none.AtEOF);
    EXPECT_EQ(PinnedPages(), 0);
}

TEST_F(IndexTreeTest, ChangedTableDuringADescentAnswersRetry) {
    TVODIndexNavigator nav(manager.get(), kPK);
    for (int32_t v = 1; v <= 200; ++v)
        Insert(nav, v, v);
    manager->EndWrite(false, false);
    manager->DiscardCache(false);
    // The root is cached, its children are not.
    manager->ReleaseBlock(manager->ReadBlock(manager->GetRootPage()));
    owner.detectChanges = [] { return true; };
    bool retry = false;
    EXPECT_FALSE(nav.First(retry));
    EXPECT_TRUE(retry);
    EXPECT_EQ(PinnedPages(), 0);
    EXPECT_EQ(nav.Find(*IntKey(*manager, kPK, 5), 0, retry, false), 1);
    EXPECT_TRUE(retry);
    EXPECT_EQ(PinnedPages(), 0);
    owner.detectChanges = nullptr;
    EXPECT_TRUE(nav.First(retry));
    EXPECT_FALSE(retry);
}

TEST_F(IndexTreeTest, DamagedLeafLinksRaiseInsteadOfLooping) {
    TVODIndexNavigator nav(manager.get(), kPK);
    for (int32_t v = 1; v <= 200; ++v)
        Insert(nav, v, v);
    CheckInvariants(nav);
    ASSERT_GE(leaves.size(), 3u);
    // The second leaf links back to the first: a walk would circle forever.
    TVODIndexPage* second = manager->ReadBlock(leaves[1]);
    second->SetNextBlock(leaves[0]);
    manager->ReleaseBlock(second);
    bool retry = false;
    EXPECT_VOD_ERROR(
        {
            for (bool more = nav.First(retry); more; more = nav.Next(retry)) {
            }
        },
        voderr::Corrupt, "");
    // A link outside the file.
    second = manager->ReadBlock(leaves[1]);
    second->SetNextBlock(manager->GetBlockCount() + 5);
    manager->ReleaseBlock(second);
    EXPECT_VOD_ERROR(
        {
            for (bool more = nav.First(retry); more; more = nav.Next(retry)) {
            }
        },
        voderr::Corrupt, "");
    EXPECT_EQ(PinnedPages(), 0);
}

TEST_F(IndexTreeTest, ReadAheadCountsKeysOfTheSameRow) {
    TVODIndexNavigator nav(manager.get(), kByInt);
    bool retry = false;
    EXPECT_EQ(nav.ReadAheadCount(kDirectionForward, 8), 1);
    Insert(nav, 1, 1);
    Insert(nav, 2, 2);
    nav.First(retry);
    EXPECT_EQ(nav.ReadAheadCount(kDirectionNone, 8), 1);
    EXPECT_EQ(nav.ReadAheadCount(kDirectionForward, 8), 1);
    TVODBitmap bitmap(2000);
    nav.AddEntryRowsToBitmap(bitmap);
    EXPECT_TRUE(bitmap.IsBitSet(1001));
    EXPECT_EQ(bitmap.CountSet(), 1);
}

TEST_F(IndexTreeTest, DuplicateRowsGoIntoASparseSetUpToItsSize) {
    TVODIndexNavigator nav(manager.get(), kByInt);
    for (int32_t row : {3, 9, 12})
        nav.InsertKey(KeyOf(nav, 5, row), row);
    bool retry = false;
    ASSERT_TRUE(nav.First(retry));
    TVODSparseBitmap forward(true, false);
    forward.Size = 10;
    nav.AddEntryRowsToBitmap(forward);
    EXPECT_TRUE(forward.IsBitSet(3));
    EXPECT_TRUE(forward.IsBitSet(9));
    EXPECT_FALSE(forward.IsBitSet(12));
    EXPECT_EQ(forward.CountBits(), 2);
    // The walk stands on the last duplicate now; the backward twin takes
    // them all again, in the other direction.
    TVODSparseBitmap backward(true, false);
    backward.Size = 10;
    nav.AddPriorRowsToBitmap(backward);
    EXPECT_TRUE(backward.IsBitSet(3));
    EXPECT_TRUE(backward.IsBitSet(9));
    EXPECT_EQ(backward.CountBits(), 2);
}

// Shows the rows of a set, as a filtered cursor does, inside an optional
// range of values; with useSet the walk may pass hidden keys through the
// set alone.
class ShownSetNavigator : public TVODIndexNavigator {
public:
    ShownSetNavigator(TVODIndexManager* manager, int32_t indexNo, TVODSparseBitmap& shown,
                      bool useSet, int32_t from, int32_t to)
        : TVODIndexNavigator(manager, indexNo),
          shown_(shown),
          useSet_(useSet),
          ranged_(from <= to),
          range_(manager, indexNo, from, to) {}
    bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) override {
        if (!TVODIndexNavigator::IsRowVisible(rowNo, direction, stop))
            return false;
        return rowNo >= 1 && rowNo <= shown_.Size && shown_.IsBitSet(static_cast<int32_t>(rowNo));
    }
    bool IsRangeSet() override { return ranged_; }
    const TVODValues* GetRangeStartValues() override { return &range_.Start; }
    const TVODValues* GetRangeEndValues() override { return &range_.End; }
    int CompareWithRange(const TVODValues& key) override { return range_.Compare(key); }
    TVODSparseBitmap* ShownRows() override { return useSet_ ? &shown_ : nullptr; }
    void KeysPassed(int32_t count) override { Passed += count; }

    int64_t Passed = 0;

private:
    TVODSparseBitmap& shown_;
    bool useSet_;
    bool ranged_;
    IntegerKeyRange range_;
};

// Walks over runs of hidden keys within leaves and across them, on unique
// keys and on duplicates that fill several leaves, with and without a
// range, both ways: passing them through the row set gives the rows that
// the test of every key gives. Shown rows stand first and last in the
// index, next to each other, and one lies above the set's size.
TEST_F(IndexTreeTest, WalksPassHiddenKeysThroughTheShownRowSet) {
    constexpr int32_t kKeys = 600;
    TVODSparseBitmap shown(true, false);
    shown.Size = 1000 + kKeys - 1;
    for (int32_t row : {1, 2, 150, 151, 299, 300, 301, 450, 598, 599, 600})
        shown.SetBit(row + 1000);
    std::vector<bool> filled(4, false);
    struct Case {
        int32_t indexNo;
        int32_t modulo;  // value = row ID mod modulo, or the row ID itself when 0
        int32_t from, to;
    };
    for (const Case& c :
         {Case{kPK, 0, 1, 0}, Case{kPK, 0, 2, 450}, Case{kByInt, 7, 1, 0}, Case{kByInt, 7, 1, 4}}) {
        SCOPED_TRACE(c.indexNo * 1000 + c.from * 10 + c.to);
        TVODIndexNavigator writer(manager.get(), c.indexNo);
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (int32_t row = 1; row <= kKeys; ++row) {
            const int32_t value = c.modulo ? row % c.modulo : row;
            expected.emplace_back(value, row);
        }
        if (!filled[c.indexNo])
            for (const auto& [value, row] : expected)
                Insert(writer, value, row);
        filled[c.indexNo] = true;
        std::erase_if(expected, [&](const std::pair<int32_t, int32_t>& key) {
            const bool inRange = c.from > c.to || (key.first >= c.from && key.first <= c.to);
            return !inRange || key.second + 1000 > shown.Size || !shown.IsBitSet(key.second + 1000);
        });
        std::sort(expected.begin(), expected.end());
        for (bool useSet : {false, true}) {
            ShownSetNavigator nav(manager.get(), c.indexNo, shown, useSet, c.from, c.to);
            EXPECT_EQ(Walk(nav, true), expected) << useSet;
            std::vector<std::pair<int32_t, int32_t>> backward(expected.rbegin(), expected.rend());
            EXPECT_EQ(Walk(nav, false), backward) << useSet;
            EXPECT_EQ(nav.Passed > 0, useSet);
        }
    }
    EXPECT_EQ(PinnedPages(), 0);
}

// A walk's owner that names every key whose row may be shown, from a list
// made earlier: keys the index has lost since are still named.
class ListedKeysNavigator : public TVODIndexNavigator {
public:
    ListedKeysNavigator(TVODIndexManager* manager, int32_t indexNo,
                        std::vector<std::pair<int32_t, int32_t>> listed)
        : TVODIndexNavigator(manager, indexNo),
          listed_(std::move(listed)),
          named_(&manager->Layout(indexNo)) {}
    bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) override {
        if (!TVODIndexNavigator::IsRowVisible(rowNo, direction, stop))
            return false;
        const std::pair<int32_t, int32_t> key{static_cast<int32_t>(rowNo) - 1000,
                                              static_cast<int32_t>(rowNo) - 1000};
        return std::binary_search(listed_.begin(), listed_.end(), key);
    }
    const TVODKeyValues* NextShownKey(const TVODIndexKey& from, int32_t direction) override {
        // A walk that keeps jumping back names far more keys: it then steps,
        // and shows what it lands on, rather than loop.
        if (Named >= kMostNamed)
            return nullptr;
        const std::pair<int32_t, int32_t>* it = ListedNext(from, direction);
        if (!it)
            return nullptr;
        named_.GetValue(0)->SetAsInteger(it->first);
        named_.SetRowID(it->second);
        ++Named;
        return &named_;
    }

    static constexpr int32_t kMostNamed = 200;
    int32_t Named = 0;

protected:
    // The listed key after from in the walk's direction, or null.
    template <class Key>
    const std::pair<int32_t, int32_t>* ListedNext(const Key& from, int32_t direction) {
        const std::pair<int32_t, int32_t> at{from.GetValue(0)->GetAsInteger(), from.GetRowID()};
        if (direction == kDirectionBackward) {
            auto it = std::lower_bound(listed_.begin(), listed_.end(), at);
            return it == listed_.begin() ? nullptr : &*--it;
        }
        auto it = std::upper_bound(listed_.begin(), listed_.end(), at);
        return it == listed_.end() ? nullptr : &*it;
    }

private:
    std::vector<std::pair<int32_t, int32_t>> listed_;
    TVODContainedIndexKeyValues named_;
};

// Jumps from shown key to shown key, where some named keys left the index
// after the list was made: a jump that misses goes back to the key it left
// and steps on, so the walk shows exactly the listed keys the index holds,
// both ways, on unique keys and on keys ordered by row ID as well.
TEST_F(IndexTreeTest, JumpsToKeysTheIndexLostStepOnFromWhereTheyLeft) {
    constexpr int32_t kKeys = 600;
    for (int32_t indexNo : {kPK, kByInt}) {
        SCOPED_TRACE(indexNo);
        TVODIndexNavigator writer(manager.get(), indexNo);
        for (int32_t row = 1; row <= kKeys; ++row)
            Insert(writer, row, row);
        std::vector<std::pair<int32_t, int32_t>> listed;
        for (int32_t row = 50; row <= kKeys; row += 100)
            listed.emplace_back(row, row);
        for (int32_t lost : {150, 350, 550})
            Delete(writer, lost, lost);
        const std::vector<std::pair<int32_t, int32_t>> expected = {
            {50, 50}, {250, 250}, {450, 450}};
        ListedKeysNavigator nav(manager.get(), indexNo, listed);
        EXPECT_EQ(Walk(nav, true), expected);
        const std::vector<std::pair<int32_t, int32_t>> backward(expected.rbegin(), expected.rend());
        EXPECT_EQ(Walk(nav, false), backward);
        EXPECT_GT(nav.Named, 0);
    }
    EXPECT_EQ(PinnedPages(), 0);
}

// An owner that vouches for every listed key, as a filtered cursor's key
// span does, inside a range that some listed keys lie beyond: a walk moves
// from held key to held key without reading leaves.
class VouchedRangeNavigator : public ListedKeysNavigator {
public:
    VouchedRangeNavigator(TVODIndexManager* manager, int32_t indexNo,
                          std::vector<std::pair<int32_t, int32_t>> listed, int32_t from, int32_t to)
        : ListedKeysNavigator(manager, indexNo, std::move(listed)),
          range_(manager, indexNo, from, to),
          vouched_(&manager->Layout(indexNo)) {}
    bool IsRangeSet() override { return true; }
    const TVODValues* GetRangeStartValues() override { return &range_.Start; }
    const TVODValues* GetRangeEndValues() override { return &range_.End; }
    int CompareWithRange(const TVODValues& key) override { return range_.Compare(key); }
    int32_t VouchedRowOf(const TVODKeyValues& key) override { return key.GetRowID() + 1000; }
    const TVODKeyValues* VouchedKeyAfter(const TVODKeyValues& from, int32_t direction,
                                         int32_t& rowPointer) override {
        rowPointer = 0;
        const std::pair<int32_t, int32_t>* it = ListedNext(from, direction);
        if (!it)
            return nullptr;
        vouched_.GetValue(0)->SetAsInteger(it->first);
        vouched_.SetRowID(it->second);
        ++HeldMoves;
        rowPointer = it->second + 1000;
        return &vouched_;
    }

    int32_t HeldMoves = 0;

private:
    IntegerKeyRange range_;
    TVODContainedIndexKeyValues vouched_;
};

// The walk shows the listed keys inside the range, both ways: a vouched key
// beyond the range ends the walk as a key read from the leaf would.
TEST_F(IndexTreeTest, MovesBetweenVouchedKeysStopAtTheRangeEnds) {
    constexpr int32_t kKeys = 600;
    TVODIndexNavigator writer(manager.get(), kPK);
    for (int32_t row = 1; row <= kKeys; ++row)
        Insert(writer, row, row);
    std::vector<std::pair<int32_t, int32_t>> listed;
    for (int32_t row = 50; row <= kKeys; row += 100)
        listed.emplace_back(row, row);
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {150, 150}, {250, 250}, {350, 350}, {450, 450}};
    VouchedRangeNavigator nav(manager.get(), kPK, listed, 120, 480);
    // By the held position's key, which a move between vouched keys leaves
    // the leaf copy behind.
    auto walk = [&](bool forward) {
        std::vector<std::pair<int32_t, int32_t>> seen;
        bool retry = false;
        bool more = forward ? nav.First(retry) : nav.Last(retry);
        while (more) {
            seen.emplace_back(nav.PositionKey().GetValue(0)->GetAsInteger(),
                              static_cast<int32_t>(nav.GetCurrentRowNo()) - 1000);
            more = forward ? nav.Next(retry) : nav.Prior(retry);
        }
        EXPECT_FALSE(retry);
        return seen;
    };
    EXPECT_EQ(walk(true), expected);
    EXPECT_GT(nav.HeldMoves, 0);
    const std::vector<std::pair<int32_t, int32_t>> backward(expected.rbegin(), expected.rend());
    EXPECT_EQ(walk(false), backward);
    EXPECT_EQ(PinnedPages(), 0);
}

}  // namespace vodindexnav_test
