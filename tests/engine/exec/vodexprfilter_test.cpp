#include "engine/exec/vodexprfilter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "filter_fixture.h"

namespace filtertest {
namespace vodexprfilter_test {

class ExprFilterTest : public FilterFixture {};

// The IDs 1..n that satisfy a test, leaving out deleted ones.
std::vector<int32_t> Expected(int32_t n, const std::function<bool(int32_t)>& test,
                              const std::vector<int32_t>& deleted = {}) {
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= n; ++id)
        if (test(id) && std::find(deleted.begin(), deleted.end(), id) == deleted.end())
            ids.push_back(id);
    return ids;
}

TEST_F(ExprFilterTest, ComparisonLeavesNullsOut) {
    Build(60);
    Activate("Amount > 100");
    const std::vector<int32_t> expected =
        Expected(60, [](int32_t id) { return !AmountIsNull(id) && id * 10 > 100; });
    EXPECT_EQ(IDsOf(rowBitmap), expected);
    EXPECT_EQ(levels->VisibleCount(), static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(levels->Filtered());
    // A NULL condition is no pass either.
    levels->Clear();
    levels = std::make_unique<TVODFilterLevels>(cursor, rowBitmap, -1);
    Activate("NOT (Amount > 100)");
    EXPECT_EQ(IDsOf(rowBitmap),
              Expected(60, [](int32_t id) { return !AmountIsNull(id) && id * 10 <= 100; }));
}

TEST_F(ExprFilterTest, TwoColumnsAreComparedRowByRow) {
    Build(30);
    Activate("Status * 3 > ID");
    EXPECT_EQ(IDsOf(rowBitmap), Expected(30, [](int32_t id) { return (id % 10) * 3 > id; }));
    EXPECT_EQ(cursor.RowsRead, 30);
}

// A constant condition answers without evaluating any row: TRUE through
// the primary key when there is an index, else by reading every slot; both
// give exactly the live rows (no deleted row, no slot taken for an insert
// that is not written yet).
class ConstantFilterTest : public FilterFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ConstantFilterTest, TrueGivesTheLiveRowsFalseNone) {
    Build(20, GetParam());
    if (GetParam()) {
        Delete(4);
    } else {
        // Without keys a deleted slot is only its status.
        rows->BeginWrite();
        TVODRowsetRow* row = rows->ReadBlock(4, false, kDirectionNone, 1);
        row->SetStatus(kRowDeleted);
        rows->ReleaseBlock(row);
        rows->EndWrite(false, true);
    }
    AddReusedSlot();
    const int32_t all = Activate("1 = 1");
    EXPECT_EQ(IDsOf(rowBitmap), Expected(20, [](int32_t) { return true; }, {4}));
    EXPECT_EQ(levels->VisibleCount(), 19);
    EXPECT_EQ(cursor.RowsRead, GetParam() ? 0 : 21);
    levels->DropFilter(all);
    EXPECT_FALSE(levels->Filtered());

    Activate("1 = 0");
    EXPECT_EQ(levels->VisibleCount(), 0);
    EXPECT_FALSE(levels->IsRowVisible(1));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, ConstantFilterTest, ::testing::Bool());

TEST_F(ExprFilterTest, ReusedSlotIsNeverEvaluated) {
    Build(10);
    const int32_t reused = AddReusedSlot();
    Activate("Amount > 0");
    EXPECT_FALSE(rowBitmap.IsBitSet(reused));
    EXPECT_EQ(levels->VisibleCount(), 9);  // row 7 has no amount
}

TEST_F(ExprFilterTest, CompileErrorsInsertNothing) {
    Build(10);
    EVODException syntax = ErrorOf([&] { levels->CreateFilter("Amount >", false, false, false); });
    EXPECT_EQ(syntax.ErrorCode(), 700);
    EXPECT_EQ(syntax.ErrorMsg().rfind("An error was found in the filter expression at line 1 "
                                      "and column 8 (",
                                      0),
              0u)
        << syntax.ErrorMsg();
    EVODException unknown =
        ErrorOf([&] { levels->CreateFilter("Turnover > 5", false, false, false); });
    EXPECT_EQ(unknown.ErrorCode(), voderr::NotFound) << unknown.ErrorMsg();
    EXPECT_NE(unknown.ErrorMsg().find("Turnover"), std::string::npos) << unknown.ErrorMsg();
    // Not a condition.
    EXPECT_EQ(ErrorOf([&] { levels->CreateFilter("Town", false, false, false); }).ErrorCode(), 700);
    // No filter is in the list; every row is shown.
    EXPECT_EQ(levels->LastLevel().UserFilters.Count(), 0);
    EXPECT_FALSE(levels->Filtered());
    EXPECT_TRUE(levels->IsRowVisible(3));
}

TEST_F(ExprFilterTest, TrailingStarComparesThePrefix) {
    Build(30);
    // A trailing "*" compares the prefix, case-insensitively on a CI column.
    Activate("Name = 'company 2*'");
    EXPECT_EQ(IDsOf(rowBitmap), (std::vector<int32_t>{2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
}

TEST_F(ExprFilterTest, RetryRestartsTheScanWithTheSameResult) {
    Build(40);
    // An expression of the column: no index answers it.
    const int32_t first = Activate("Status + 0 < 5");
    const std::vector<int32_t> once = IDsOf(rowBitmap);
    // A fresh build interrupted half-way.
    cursor.RetryAtRow = 20;
    levels->RefreshFilters();
    EXPECT_EQ(cursor.Retries, 1);
    EXPECT_EQ(IDsOf(rowBitmap), once);

    // A narrowing scan interrupted: it still reads only the rows in front.
    Activate("Town = 'York'");
    const std::vector<int32_t> narrowed = IDsOf(rowBitmap);
    EXPECT_EQ(narrowed, Expected(40, [](int32_t id) { return id % 10 < 5 && id % 2 == 0; }));
    cursor.RetryAtRow = 22;
    levels->RefreshFilters();
    EXPECT_EQ(cursor.Retries, 2);
    EXPECT_EQ(IDsOf(rowBitmap), narrowed);
    levels->DropFilter(first);
    EXPECT_EQ(IDsOf(rowBitmap), Expected(40, [](int32_t id) { return id % 2 == 0; }));
}

TEST_F(ExprFilterTest, ContextIsRestoredAfterUseAndFailure) {
    Build(10);
    TVODEvaluatorContext outer;
    evaluator.SwapContext(&outer);
    const int32_t id = Activate("Amount > 20");
    EXPECT_EQ(evaluator.Context(), &outer);
    EXPECT_EQ(outer.RowSource, nullptr);

    const int32_t failing = levels->CreateFilter("CAST(Town AS INTEGER) = 1", false, false, false);
    EXPECT_EQ(ErrorOf([&] { levels->ActivateFilter(failing); }).ErrorCode(), 1011);
    EXPECT_EQ(evaluator.Context(), &outer);
    // The failed filter stays active; its time is recorded.
    EXPECT_TRUE(levels->LastLevel().UserFilters.FindFilterOrNull(failing)->IsActive());
    EXPECT_GE(levels->FilterTime(), 0.0);

    TVODRowsetRowValues values(table->GetColumns(), owner.get());
    TVODRowsetRow* row = rows->ReadBlock(5, false, kDirectionNone, 1);
    values.SetRow(row);
    EXPECT_TRUE(ExprFilter(id).RowPasses(values));
    values.GetValue(4)->SetNull(true);
    EXPECT_FALSE(ExprFilter(id).RowPasses(values));
    values.SetRow(nullptr);
    rows->ReleaseBlock(row);
    EXPECT_EQ(evaluator.Context(), &outer);
    evaluator.RestoreContext(nullptr);
}

TEST_F(ExprFilterTest, RowAddedKeepsOnlyPassingRows) {
    Build(10);
    const int32_t id = Activate("Status > 4");
    TVODExprFilter& filter = ExprFilter(id);
    TVODRowsetRowValues values(table->GetColumns(), owner.get());
    for (int32_t rowNo : {3, 8}) {
        TVODRowsetRow* row = rows->ReadBlock(rowNo, false, kDirectionNone, 1);
        values.SetRow(row);
        // A row number beyond the size limit widens it.
        filter.RowAdded(rowNo + 20, values);
        values.SetRow(nullptr);
        rows->ReleaseBlock(row);
    }
    EXPECT_FALSE(filter.Bitmap().IsBitSet(23));
    EXPECT_TRUE(filter.Bitmap().IsBitSet(28));
    EXPECT_EQ(filter.Bitmap().Size, 28);
}

// ---- index walks -------------------------------------------------------------------------

// A MIN or MAX call over a column, as the aggregate shortcut hands it over.
std::unique_ptr<TVODExprToken> MinMaxOf(uint8_t code, const std::string& column) {
    auto call = std::make_unique<TVODExprToken>(etkFunction, code);
    auto argument = std::make_unique<TVODExprToken>(etkColumnRef, 0);
    argument->Name = column;
    call->AddItem(std::move(argument));
    return call;
}

TEST_F(ExprFilterTest, MinMaxWalkSkipsNullsAndRespectsTheSet) {
    Build(30);
    TVODExprFilter& filter = ExprFilter(levels->CreateFilter("ID > 0", false, false, false));
    TVODSparseBitmap bitmap(true, false);
    bitmap.Size = rows->GetBlockCount();
    auto min = MinMaxOf(efnMin, "Amount");
    auto max = MinMaxOf(efnMax, "Amount");

    filter.EvaluateIntoBitmap(bitmap, min.get(), kFilterModeBuild);
    EXPECT_EQ(IDsOf(bitmap), std::vector<int32_t>{1});
    filter.EvaluateIntoBitmap(bitmap, max.get(), kFilterModeBuild);
    EXPECT_EQ(IDsOf(bitmap), std::vector<int32_t>{30});

    struct Case {
        std::vector<int32_t> set;
        TVODExprToken* call;
        std::vector<int32_t> expected;
    } cases[] = {
        {{5, 9, 14}, min.get(), {5}},
        {{5, 9, 14}, max.get(), {9}},
        // Every row of the set has a NULL amount: the set stays as it was.
        {{7, 14, 21}, min.get(), {7, 14, 21}},
        {{7, 14, 21}, max.get(), {7, 14, 21}},
    };
    for (const Case& c : cases) {
        bitmap.ClearAll();
        for (int32_t id : c.set)
            bitmap.SetBit(id);  // row numbers are the IDs in this table
        filter.EvaluateIntoBitmap(bitmap, c.call, kFilterModeNarrow);
        EXPECT_EQ(IDsOf(bitmap), c.expected);
    }
    EXPECT_EQ(cursor.RowsRead, 0);
    // Without an index on the column there is no walk.
    auto town = MinMaxOf(efnMin, "Town");
    EXPECT_EQ(ErrorOf([&] { filter.EvaluateIntoBitmap(bitmap, town.get(), 0); }).ErrorCode(),
              voderr::Filter);
}

TEST_F(ExprFilterTest, AllIndexRowsIncludeDuplicatesAndNulls) {
    Build(25);
    TVODSparseBitmap bitmap(true, false);
    bitmap.Size = rows->GetBlockCount();
    for (int32_t index : {kByStatus, kByAmount}) {
        TVODIndexNavigator navigator(indexes.get(), index);
        ScanAllIndexRows(navigator, bitmap);
        EXPECT_EQ(bitmap.CountBits(), 25) << index;
    }
}

// AND and OR nodes that the optimiser marked partly index-answered combine
// the bitmaps of their operands; leaves no index answers are scanned row by
// row, and the right operand of AND only reads the rows the left one kept.
TEST_F(ExprFilterTest, MarkedAndOrCombineTheirOperands) {
    Build(40);
    struct Case {
        std::string text;
        int32_t leftScanKind;
        std::function<bool(int32_t)> expected;
        int64_t rowsRead;
    } cases[] = {
        // The optimiser puts the equal-cost Town test first: 20 rows.
        {"Status + 0 < 3 AND Town = 'York'", 0,
         [](int32_t id) { return id % 10 < 3 && id % 2 == 0; }, 40 + 20},
        {"Status + 0 < 3 OR Town = 'York'", 0,
         [](int32_t id) { return id % 10 < 3 || id % 2 == 0; }, 40 + 40},
        // A left side marked as index-answered that no index answers is
        // scanned on its own.
        {"Status + 0 < 3 AND Town = 'York'", 2,
         [](int32_t id) { return id % 10 < 3 && id % 2 == 0; }, 40 + 20},
    };
    for (const Case& c : cases) {
        TVODExprFilter& filter = ExprFilter(levels->CreateFilter(c.text, false, false, false));
        TVODExprToken& root = *filter.Expression().Tree();
        root.ScanKind = 1;
        root.Left()->ScanKind = c.leftScanKind;
        TVODSparseBitmap bitmap(true, false);
        bitmap.Size = rows->GetBlockCount();
        cursor.RowsRead = 0;
        filter.EvaluateIntoBitmap(bitmap, &root, kFilterModeBuild);
        EXPECT_EQ(IDsOf(bitmap), Expected(40, c.expected)) << c.text;
        EXPECT_EQ(cursor.RowsRead, c.rowsRead) << c.text;

        // Narrowing a given set keeps only rows of that set.
        bitmap.ClearAll();
        for (int32_t id : {1, 2, 4, 5})
            bitmap.SetBit(id);
        filter.EvaluateIntoBitmap(bitmap, &root, kFilterModeNarrow);
        std::vector<int32_t> narrowed;
        for (int32_t id : {1, 2, 4, 5})
            if (c.expected(id))
                narrowed.push_back(id);
        EXPECT_EQ(IDsOf(bitmap), narrowed) << c.text;
    }
}

}  // namespace vodexprfilter_test
}  // namespace filtertest
