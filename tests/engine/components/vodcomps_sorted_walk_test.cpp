// A sorted result larger than its row cache is read back from its file as
// the dataset walks it: forward, backward, by MoveBy and by bookmark, each
// row is the one the order puts there, whether the result stayed in memory
// or went to disk, and however often the walk changes direction.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace sorted_walk_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;

// Rows 1..kRows of Companies, Amount growing with ID.
constexpr int32_t kSeedRows = 40;
constexpr int32_t kDoublings = 8;
constexpr int32_t kRows = kSeedRows << kDoublings;

// The memory budget of the result tables (0: the result goes to disk).
class SortedWalkTest : public DemoComponentsTest, public ::testing::WithParamInterface<int64_t> {};

int32_t CurrentID(TDataSet& dataset) {
    return static_cast<int32_t>(dataset.FieldByName("ID")->AsInteger());
}

TEST_P(SortedWalkTest, EveryMoveOverASpilledSortedResultLandsOnTheRowTheOrderPutsThere) {
    TVODDatabase& db = DemoDatabase(kSeedRows);
    Manager(*sessions[0]).Settings->SetTempTablesMemoryBudget(GetParam());
    for (int32_t n = kSeedRows; n < kRows; n *= 2)
        db.Execute("INSERT INTO Companies (ID, Name, Status, Amount, Town, Notes) SELECT ID + " +
                   std::to_string(n) + ", Name, Status, Amount + " + std::to_string(n) +
                   ", Town, Notes FROM Companies");
    // More rows than the result's row cache holds: the first are read back
    // from its file.
    auto query = DemoQuery("SELECT ID, Name, Town FROM Companies ORDER BY Amount DESC");
    query->Open();
    auto idAt = [](int32_t position) { return kRows + 1 - position; };

    std::vector<TBookmark> marks;
    int32_t position = 0;
    for (query->First(); !query->Eof(); query->Next()) {
        ++position;
        ASSERT_EQ(CurrentID(*query), idAt(position)) << "forward, row " << position;
        if (position % 997 == 1)
            marks.push_back(query->GetBookmark());
    }
    ASSERT_EQ(position, kRows);
    for (query->Last(); !query->Bof(); query->Prior()) {
        ASSERT_EQ(CurrentID(*query), idAt(position)) << "backward, row " << position;
        --position;
    }
    ASSERT_EQ(position, 0);

    // Back and forth: a step ahead after a jump back goes on from there.
    query->First();
    const std::vector<int32_t> moves = {700, -3,    1,  1,     9000, -8999,
                                        2,   kRows, -1, -9000, 5000, -5001};
    position = 1;
    for (int32_t move : moves) {
        query->MoveBy(move);
        position = std::clamp(position + move, 1, kRows);
        ASSERT_EQ(CurrentID(*query), idAt(position)) << "after MoveBy(" << move << ")";
    }

    for (size_t i = 0; i < marks.size(); ++i) {
        query->GotoBookmark(marks[i]);
        EXPECT_EQ(CurrentID(*query), idAt(static_cast<int32_t>(i) * 997 + 1));
        query->Next();
        EXPECT_EQ(CurrentID(*query), idAt(static_cast<int32_t>(i) * 997 + 2));
        EXPECT_EQ(query->CompareBookmarks(marks[i], query->GetBookmark()), -1);
        if (i > 0) {
            EXPECT_EQ(query->CompareBookmarks(marks[i], marks[i - 1]), 1);
        }
    }

    // Built again after the walk, the result reads as before.
    query->Close();
    query->Open();
    position = 0;
    for (query->First(); !query->Eof(); query->Next())
        ASSERT_EQ(CurrentID(*query), idAt(++position));
    EXPECT_EQ(position, kRows);
}

INSTANTIATE_TEST_SUITE_P(Budgets, SortedWalkTest, ::testing::Values(int64_t{16} << 20, int64_t{0}),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             return std::string(info.param == 0 ? "OnDisk" : "InMemory");
                         });

}  // namespace sorted_walk_test
