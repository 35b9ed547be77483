#include "engine/exec/vodlocalfilter.h"

#include <gtest/gtest.h>

#include "filter_fixture.h"

namespace filtertest {
namespace vodlocalfilter_test {

class LocalFilterTest : public FilterFixture {};

// A filter of a given kind and optimization level whose evaluation records
// the mode it was given and keeps the rows listed in Keep.
class TStubFilter : public TVODLocalFilter {
public:
    TStubFilter(TVODFilterCursor& cursor, int32_t kind, int32_t level)
        : TVODLocalFilter(cursor, kind, level) {}
    void Evaluate(int32_t mode, int32_t indexNo) override {
        Modes.push_back(mode);
        if (mode != kFilterModeNarrow)
            Bitmap().ClearAll();
        TVODSparseBitmap kept(true, false);
        kept.Size = Bitmap().Size;
        for (int32_t row : Keep)
            kept.SetBit(row);
        if (mode == kFilterModeNarrow)
            Bitmap().Intersect(kept);
        else
            Bitmap().Assign(kept);
    }

    std::vector<int32_t> Keep;
    std::vector<int32_t> Modes;
};

// The IDs of a list in list order.
std::vector<int32_t> IDs(const TVODLocalFilters& list) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i)
        ids.push_back(list.Item(i).ID());
    return ids;
}

TEST_F(LocalFilterTest, ListKeepsKindThenOptimizationOrder) {
    Build(0);
    TVODLocalFilters list(cursor);
    auto add = [&](int32_t kind, int32_t level, bool byOptimization) {
        return list.Insert(std::make_unique<TStubFilter>(cursor, kind, level), byOptimization).ID();
    };
    const int32_t rowByRow = add(kFilterKindExpression, kFilterRowByRow, true);  // 1
    const int32_t span = add(kFilterKindKeySpan, kFilterRowByRow, true);         // 2
    const int32_t indexed = add(kFilterKindExpression, kFilterIndexed, true);    // 3
    const int32_t range = add(kFilterKindRange, kFilterIndexed, true);           // 4
    const int32_t partly = add(kFilterKindExpression, kFilterPartlyIndexed, true);
    const int32_t unordered = add(kFilterKindExpression, kFilterIndexed, false);
    EXPECT_EQ(IDs(list), (std::vector<int32_t>{range, indexed, partly, rowByRow, unordered, span}));

    // Dependents: an active filter below level 2 at or after the position.
    list.FindFilterOrNull(rowByRow)->SetActive(true);
    EXPECT_TRUE(list.FindFilter(indexed).HasDependents());
    EXPECT_EQ(list.FindFilter(indexed).Position(), 1);
    EXPECT_FALSE(list.FindFilter(unordered).HasDependents());
    list.Remove(list.FindFilter(partly));
    EXPECT_EQ(list.FindFilter(rowByRow).Position(), 2);
    EXPECT_EQ(list.Count(), 5);

    EVODException missing = ErrorOf([&] { list.FindFilter(partly); });
    EXPECT_EQ(missing.ErrorCode(), 1001);
    EXPECT_EQ(missing.ErrorMsg(), "A filter error occurred (Filter not found)");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(LocalFilterTest, DroppedOrUnknownFilterIsNotFound) {
    Build(5);
    const int32_t id = Activate("ID > 2");
    levels->DropFilter(id);
    EXPECT_FALSE(levels->Filtered());
    EXPECT_EQ(ErrorOf([&] { levels->ActivateFilter(id); }).ErrorMsg(),
              "A filter error occurred (Filter not found)");
    // The level's key range filter is not a user's filter.
    const int32_t rangeID = levels->LastLevel().RangeFilterID;
    EXPECT_EQ(ErrorOf([&] { levels->DropFilter(rangeID); }).ErrorCode(), 1001);
    EXPECT_EQ(levels->LastLevel().UserFilters.Count(), 0);
}

// With two row-by-row filters the second reads only the rows the first
// kept; without an active filter in front a filter builds afresh.
TEST_F(LocalFilterTest, NarrowingOnlyOverActivePredecessors) {
    Build(100);
    const int32_t first = Activate("Status + 0 = 3");
    EXPECT_EQ(cursor.RowsRead, 100);
    cursor.RowsRead = 0;
    const int32_t second = Activate("Town = 'Leeds'");
    EXPECT_EQ(cursor.RowsRead, 10);         // the rows of status 3
    EXPECT_EQ(levels->VisibleCount(), 10);  // status 3 rows have odd IDs

    cursor.RowsRead = 0;
    levels->DeactivateFilter(first);
    EXPECT_EQ(cursor.RowsRead, 100);
    EXPECT_EQ(levels->VisibleCount(), 50);
    EXPECT_EQ(IDsOf(rowBitmap).front(), 1);

    // A filter that is the only one rebuilds: a row added since is seen.
    cursor.RowsRead = 0;
    Insert(101);
    levels->RefreshFilters();
    EXPECT_EQ(cursor.RowsRead, 101);
    EXPECT_EQ(levels->VisibleCount(), 51);
    levels->DropFilter(second);
    EXPECT_FALSE(levels->Filtered());
}

TEST_F(LocalFilterTest, EmptyTableEvaluatesNothing) {
    Build(0);
    Activate("Amount > 1");
    Activate("1 = 1");
    EXPECT_EQ(cursor.RowsRead, 0);
    EXPECT_EQ(levels->VisibleCount(), 0);
    EXPECT_TRUE(levels->Filtered());
    EXPECT_EQ(levels->LastLevel().UserFilters.Item(0).Bitmap().CountBits(), 0);
}

TEST_F(LocalFilterTest, IndexedFilterIsEvaluatedOnItsOwn) {
    Build(20);
    TVODLocalFilters& list = levels->LastLevel().UserFilters;
    auto& byRow = static_cast<TStubFilter&>(
        list.Insert(std::make_unique<TStubFilter>(cursor, kFilterKindExpression, 0), true));
    byRow.Keep = {2, 4, 6, 8};
    auto& indexed = static_cast<TStubFilter&>(
        list.Insert(std::make_unique<TStubFilter>(cursor, kFilterKindExpression, 2), true));
    indexed.Keep = {4, 5, 6};
    levels->ActivateFilter(byRow.ID());
    levels->ActivateFilter(indexed.ID());
    // The indexed filter stands in front and built afresh; the row-by-row
    // one was evaluated again, narrowing its result.
    EXPECT_EQ(list.Item(0).ID(), indexed.ID());
    EXPECT_EQ(indexed.Modes, std::vector<int32_t>{kFilterModeBuild});
    EXPECT_EQ(byRow.Modes, (std::vector<int32_t>{kFilterModeBuild, kFilterModeNarrow}));
    EXPECT_EQ(IDsOf(rowBitmap), (std::vector<int32_t>{4, 6}));
}

TEST(FilterShareTest, WholeNumberPerCent) {
    struct Case {
        int64_t set, size, share;
    } cases[] = {{10, 500, 2},    {9, 500, 1}, {1, 500, 0}, {0, 500, 0},
                 {500, 500, 100}, {3, 0, 0},   {7, 350, 2}, {1, 3, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(TVODFilterLevels::SetRowShare(c.set, c.size), c.share) << c.set << "/" << c.size;
}

// Fewer than 2 per cent of the rows passing a filter on a cursor with an
// active index confine index navigation to their key span.
TEST_F(LocalFilterTest, KeySpanOfAVerySmallResult) {
    Build(500);
    cursor.ActiveIndex = kPrimaryKey;
    TVODFilterLevel& level = levels->LastLevel();
    level.IndexNo = kPrimaryKey;
    const int32_t one = Activate("ID = 250");
    EXPECT_EQ(levels->VisibleCount(), 1);
    // The span waits for a walk that needs it.
    ASSERT_TRUE(level.KeySpanPending);
    EXPECT_FALSE(level.KeySpanFilter().IsActive());
    EXPECT_FALSE(level.RangeAccumulator().IsActive());
    levels->DeriveKeySpan();
    EXPECT_FALSE(level.KeySpanPending);
    ASSERT_TRUE(level.KeySpanFilter().IsActive());
    ASSERT_TRUE(level.RangeAccumulator().IsActive());
    EXPECT_EQ(level.RangeAccumulator().StartValues()->GetValue(0)->GetAsInteger(), 250);
    EXPECT_EQ(level.RangeAccumulator().EndValues()->GetValue(0)->GetAsInteger(), 250);
    EXPECT_EQ(IDsOf(rowBitmap), std::vector<int32_t>{250});

    // 3 rows of 500: the span runs from the lowest to the highest key.
    levels->DropFilter(one);
    const int32_t three = Activate("ID IN (17, 400, 9)");
    levels->DeriveKeySpan();
    EXPECT_EQ(level.RangeAccumulator().StartValues()->GetValue(0)->GetAsInteger(), 9);
    EXPECT_EQ(level.RangeAccumulator().EndValues()->GetValue(0)->GetAsInteger(), 400);
    EXPECT_EQ(levels->VisibleCount(), 3);

    // 10 of 500 is 2 per cent: no span.
    levels->DropFilter(three);
    const int32_t ten = Activate("ID <= 10");
    EXPECT_EQ(levels->VisibleCount(), 10);
    EXPECT_FALSE(level.KeySpanPending);
    levels->DeriveKeySpan();
    EXPECT_FALSE(level.KeySpanFilter().IsActive());
    EXPECT_FALSE(level.RangeAccumulator().IsActive());

    // Without an active index a span is never derived.
    levels->DropFilter(ten);
    cursor.ActiveIndex = -1;
    Activate("ID = 250");
    EXPECT_FALSE(level.KeySpanPending);
    EXPECT_FALSE(level.KeySpanFilter().IsActive());
    EXPECT_EQ(levels->VisibleCount(), 1);
}

TEST_F(LocalFilterTest, MergedRangesSpanBothAndKeepTheirCommonRows) {
    Build(40);
    TVODRangeFilter low(cursor), high(cursor), accumulator(cursor);
    auto setRange = [&](TVODRangeFilter& range, int32_t from, int32_t to) {
        range.Prepare(kPrimaryKey);
        range.StartValues()->GetValue(0)->SetAsInteger(from);
        range.EndValues()->GetValue(0)->SetAsInteger(to);
        range.Bitmap().Size = rows->GetBlockCount();
        range.Evaluate(kFilterModeBuild, kPrimaryKey);
        range.SetActive(true);
    };
    setRange(low, 10, 20);
    setRange(high, 15, 30);
    EXPECT_EQ(low.Bitmap().CountBits(), 11);
    accumulator.MergeRange(low);
    accumulator.MergeRange(high);
    EXPECT_TRUE(accumulator.HasValues());
    EXPECT_EQ(accumulator.StartValues()->GetValue(0)->GetAsInteger(), 10);
    EXPECT_EQ(accumulator.EndValues()->GetValue(0)->GetAsInteger(), 30);
    EXPECT_EQ(IDsOf(accumulator.Bitmap()), (std::vector<int32_t>{15, 16, 17, 18, 19, 20}));

    // An inactive range is not merged; deactivation forgets everything.
    high.SetActive(false);
    TVODRangeFilter other(cursor);
    other.MergeRange(high);
    EXPECT_FALSE(other.HasValues());
    accumulator.SetActive(true);
    accumulator.SetActive(false);
    EXPECT_FALSE(accumulator.HasValues());
    EXPECT_EQ(accumulator.Bitmap().CountBits(), 0);
}

// Rows changed through the cursor are tested one by one, not the table.
TEST_F(LocalFilterTest, RowMaintenanceTestsOnlyTheChangedRow) {
    Build(30);
    Activate("Town = 'York'");
    EXPECT_EQ(levels->VisibleCount(), 15);
    cursor.RowsRead = 0;
    const int32_t added =
        Insert(31, [](TVODRowValues& row) { row.GetValue(5)->SetAsString("York"); });
    TVODRowsetRowValues values(table->GetColumns(), owner.get());
    TVODRowsetRow* row = rows->ReadBlock(added, false, kDirectionNone, 1);
    values.SetRow(row);
    EXPECT_TRUE(levels->RowPassesFilters(values));
    levels->RowChanged(added, values);
    EXPECT_EQ(levels->VisibleCount(), 16);
    EXPECT_TRUE(levels->IsRowVisible(added));
    values.GetValue(5)->SetAsString("Leeds");
    EXPECT_FALSE(levels->RowPassesFilters(values));
    levels->RowChanged(added, values);
    EXPECT_EQ(levels->VisibleCount(), 15);
    values.SetRow(nullptr);
    rows->ReleaseBlock(row);
    EXPECT_EQ(cursor.RowsRead, 0);

    levels->RowRemoved(2);
    EXPECT_EQ(levels->VisibleCount(), 14);
    EXPECT_FALSE(levels->IsRowVisible(2));
    EXPECT_FALSE(levels->IsRowVisible(1000));

    // In statement mode the filters are left alone and every row counts
    // as filtered in.
    cursor.StatementMode = true;
    levels->RowRemoved(4);
    EXPECT_TRUE(levels->IsRowVisible(4));
}

TEST_F(LocalFilterTest, LevelsCombineAcrossViewLayers) {
    Build(30);
    Activate("Status < 5");
    levels->PushLevel(-1);
    EXPECT_EQ(levels->LevelCount(), 2);
    // The last level has no filter yet: the cursor counts as unfiltered,
    // though the first level's filter stays in its list.
    levels->RecomputeFiltered();
    EXPECT_FALSE(levels->Filtered());
    Activate("Town = 'Leeds'");
    EXPECT_EQ(IDsOf(rowBitmap), (std::vector<int32_t>{1, 3, 11, 13, 21, 23}));
    levels->Clear();
    EXPECT_EQ(levels->LevelCount(), 0);
}

// A query filter works on a condition tree its query keeps: dropping the
// filter leaves the tree with its owner.
TEST_F(LocalFilterTest, QueryFilterBorrowsItsCondition) {
    Build(20);
    TVODExprFilter owner(cursor, tableContext);
    owner.Expression().SetText("Status IN (1, 2)");
    owner.Expression().Compile();
    TVODExprToken* tree = owner.Expression().Tree();
    TVODQueryFilter& filter =
        levels->AddQueryFilter(tableContext, tree, false, false, false, nullptr, true);
    EXPECT_EQ(filter.Expression().Tree(), tree);
    EXPECT_FALSE(filter.Expression().OwnsTree());
    const int32_t id = filter.ID();
    EXPECT_FALSE(levels->Filtered());
    levels->ActivateQueryFilter(id);
    EXPECT_TRUE(levels->Filtered());
    EXPECT_EQ(IDsOf(rowBitmap), (std::vector<int32_t>{1, 2, 11, 12}));

    // A user filter narrows the query's rows.
    Activate("ID > 5");
    EXPECT_EQ(IDsOf(rowBitmap), (std::vector<int32_t>{11, 12}));
    levels->DropQueryFilter(id);
    EXPECT_EQ(levels->LastLevel().QueryFilters.Count(), 0);
    EXPECT_EQ(levels->VisibleCount(), 15);
    EXPECT_EQ(ErrorOf([&] { levels->ActivateQueryFilter(id); }).ErrorCode(), 1001);

    // The tree is still its owner's and still evaluates.
    TVODSparseBitmap bitmap(true, false);
    bitmap.Size = rows->GetBlockCount();
    owner.EvaluateIntoBitmap(bitmap, tree, kFilterModeBuild);
    EXPECT_EQ(bitmap.CountBits(), 4);
}

}  // namespace vodlocalfilter_test
}  // namespace filtertest
