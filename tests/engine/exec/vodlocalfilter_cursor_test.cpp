// Filters through the local cursors over the real tables of two sessions:
// the filter texts, their errors and logging, narrowing, key spans and
// scans that start again.

#include <algorithm>

#include "tests/engine/exec/exec_fixture.h"

namespace exectest {
namespace vodlocalfilter_cursor_test {

// A cursor that counts the row slots its filters read and can report a
// changed table once, at a chosen row.
template <class Base>
class TCountingCursor : public Base {
public:
    using Base::Base;
    // Stands between the engine and the real read, so filter code under test runs unchanged while
    // its row reads are counted.
    TVODRowsetRow* ReadRowSlot(int32_t rowNo, int32_t direction, int32_t count,
                               bool& retry) override {
        if (rowNo == RetryAtRow) {
            // Cleared before returning so the retry is reported a single time; otherwise a scan
            // that starts again would meet the same row and be interrupted without end.
            RetryAtRow = 0;
            ++Retries;
            // The interrupted read returns no row and leaves RowsRead alone, so a count holds only
            // reads passed on to the base cursor.
            retry = true;
            return nullptr;
        }
        ++RowsRead;
        return Base::ReadRowSlot(rowNo, direction, count, retry);
    }

    int64_t RowsRead = 0;
    // Row at which the next read reports a change. Zero switches this off, as the scans here start
    // at row 1.
    int32_t RetryAtRow = 0;
    int32_t Retries = 0;
};

using TCountingPlainCursor = TCountingCursor<TVODLocalCursor>;
using TCountingIndexedCursor = TCountingCursor<TVODIndexedLocalCursor>;

// Works on session A's Companies table and derives expected IDs from the same arithmetic the
// fixture rows follow, so results can be checked for any table size.
class CursorFilterTest : public ExecFixture {
protected:
    // A counting cursor on Companies in session A; an indexed one stands
    // on the primary key.
    template <class Cursor>
    std::unique_ptr<Cursor> OpenCounting() {
        auto& manager = static_cast<TVODVirtualTableManager&>(
            a.database->TableManagers->OpenManager(CatalogTable(a, "Companies"), vodlock::Shared));
        auto cursor = std::make_unique<Cursor>(&manager, false, false, "Companies");
        // The match is on the exact type: another indexed cursor type passed here would compile
        // but be left without an active index.
        if constexpr (std::is_same_v<Cursor, TCountingIndexedCursor>)
            cursor->SetActiveIndex(kPrimaryKey);
        cursor->BuildCursorColumns();
        return cursor;
    }

    // Creates and activates in one step. The caller needs the returned id to deactivate or drop
    // the filter later.
    static int32_t Activate(TVODLocalCursor& cursor, const std::string& text) {
        const int32_t id = cursor.CreateFilter(text, false, false, false);
        cursor.ActivateFilter(id);
        return id;
    }

    // Tests IDs 1 to n and returns them ascending. Comparisons with VisibleIDs are therefore
    // sensitive to order as well as content.
    static std::vector<int32_t> IDsWhere(int32_t n, const std::function<bool(int32_t)>& test) {
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= n; ++id)
            if (test(id))
                ids.push_back(id);
        return ids;
    }

    // Matches code and operation together, because one code can come from several operations: 1001
    // is expected from activating, deactivating and dropping alike.
    static bool Logged(const FakeSession& session, int32_t code, int32_t operation) {
        return std::any_of(session.Errors.begin(), session.Errors.end(), [&](const auto& error) {
            return error.Code == code && error.Operation == operation;
        });
    }

    // Returns a copy of the engine error so that its code and message can be checked after the
    // throw. Exceptions of other types pass through. If nothing is thrown, the test is marked
    // failed and a placeholder with code 0 lets the remaining checks run.
    template <class Fn>
    static EVODException ErrorOf(Fn action) {
        try {
            action();
        } catch (const EVODException& e) {
            return e;
        }
        ADD_FAILURE() << "no engine error";
        return EVODException(0, "");
    }

    // Whether session A still holds the table's read lock.
    bool AHoldsReadLock() { return CatalogTable(a, "Companies").HoldsLock(vodlock::Read); }
};

TEST_F(CursorFilterTest, FilterTextsOverTheTable) {
    Build(60);
    // The probe sees a read lock that is held.
    a.database->LockManager->LockObject(CatalogTable(a, "Companies"), vodlock::Read, -1);
    // Shows that the probe can answer true; without this, the later checks that no lock is held
    // could pass on a probe that always says false.
    ASSERT_TRUE(AHoldsReadLock());
    a.database->LockManager->UnlockObject(CatalogTable(a, "Companies"), vodlock::Read);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    struct Case {
        std::string text;
        std::function<bool(int32_t)> passes;
    } cases[] = {
        {"Amount > 100", [](int32_t id) { return !AmountIsNull(id) && id * 10 > 100; }},
        {"1 = 1", [](int32_t) { return true; }},
        {"1 = 0", [](int32_t) { return false; }},
        {"Status * 7 > ID", [](int32_t id) { return (id % 10) * 7 > id; }},
        {"Town = 'Bath' AND NOT (Amount < 300)",
         [](int32_t id) { return id % 4 == 2 && !AmountIsNull(id) && id * 10 >= 300; }},
    };
    // All cases share one cursor, so each filter must be dropped before the next or the conditions
    // would combine.
    for (const Case& c : cases) {
        const int32_t id = Activate(*cursor, c.text);
        const std::vector<int32_t> expected = IDsWhere(60, c.passes);
        EXPECT_EQ(cursor->GetRowCount(), static_cast<int32_t>(expected.size())) << c.text;
        EXPECT_EQ(VisibleIDs(*cursor), expected) << c.text;
        // Holds even for "1 = 1", which hides no row: being filtered depends on an active filter,
        // not on a smaller result.
        EXPECT_TRUE(cursor->IsFiltered());
        cursor->DropFilter(id);
        EXPECT_FALSE(cursor->IsFiltered()) << c.text;
        EXPECT_FALSE(AHoldsReadLock()) << c.text;
    }
    EXPECT_EQ(cursor->GetRowCount(), 60);
}

TEST_F(CursorFilterTest, FailedFilterOperationsAreLoggedAndChangeNothing) {
    Build(20);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    EVODException syntax =
        ErrorOf([&] { cursor->CreateFilter("Amount > > 1", false, false, false); });
    EXPECT_EQ(syntax.ErrorCode(), 700);
    // A search anchored at position 0 tests for a prefix, leaving the detail after the bracket
    // open. Column 10 is the second ">" in "Amount > > 1", counting from 1.
    EXPECT_EQ(syntax.ErrorMsg().rfind(
                  "An error was found in the filter expression at line 1 and column 10 (", 0),
              0u)
        << syntax.ErrorMsg();
    EXPECT_TRUE(Logged(a.session, 700, vodcursorop::CreateFilter));
    EVODException unknown =
        ErrorOf([&] { cursor->CreateFilter("Turnover = 1", false, false, false); });
    EXPECT_EQ(unknown.ErrorCode(), voderr::NotFound) << unknown.ErrorMsg();
    EXPECT_TRUE(Logged(a.session, voderr::NotFound, vodcursorop::CreateFilter));
    EXPECT_FALSE(AHoldsReadLock());
    // A text that fails to parse or bind must leave no partly made filter behind on the level.
    EXPECT_EQ(cursor->LastLevel().UserFilters.Count(), 0);
    EXPECT_FALSE(cursor->IsFiltered());
    EXPECT_EQ(VisibleIDs(*cursor).size(), 20u);

    // Yields an id that was once valid, so the three calls below test a stale id rather than an
    // invented one.
    const int32_t dropped = Activate(*cursor, "Status = 1");
    cursor->DropFilter(dropped);
    EVODException missing = ErrorOf([&] { cursor->ActivateFilter(dropped); });
    EXPECT_EQ(missing.ErrorCode(), 1001);
    EXPECT_EQ(missing.ErrorMsg(), "A filter error occurred (Filter not found)");
    EXPECT_TRUE(Logged(a.session, 1001, vodcursorop::ActivateFilter));
    EXPECT_EQ(ErrorOf([&] { cursor->DeactivateFilter(dropped); }).ErrorCode(), 1001);
    EXPECT_TRUE(Logged(a.session, 1001, vodcursorop::DeactivateFilter));
    EXPECT_EQ(ErrorOf([&] { cursor->DropFilter(dropped); }).ErrorCode(), 1001);
    EXPECT_TRUE(Logged(a.session, 1001, vodcursorop::DropFilter));
    EXPECT_FALSE(AHoldsReadLock());
}

// The second of two row-by-row filters tests only the rows the first
// kept; deactivating the first tests the second on every row again.
TEST_F(CursorFilterTest, NarrowingReadsOnlyTheRowsKept) {
    Build(60);
    std::unique_ptr<TCountingPlainCursor> cursor = OpenCounting<TCountingPlainCursor>();
    const int32_t status = Activate(*cursor, "Status + 0 = 3");
    // Activation itself evaluates the filter, reading all 60 rows before anything navigates the
    // cursor.
    EXPECT_EQ(cursor->RowsRead, 60);
    cursor->RowsRead = 0;
    Activate(*cursor, "Town = 'York'");
    // Status 3 kept IDs 3, 13, 23, 33, 43 and 53, so only those six are read; York then leaves 13,
    // 33 and 53.
    EXPECT_EQ(cursor->RowsRead, 6);
    EXPECT_EQ(VisibleIDs(*cursor),
              IDsWhere(60, [](int32_t id) { return id % 10 == 3 && id % 4 == 1; }));
    cursor->RowsRead = 0;
    cursor->DeactivateFilter(status);
    // The rows Status had hidden were never tested for York, so the remaining filter cannot reuse
    // the narrowed result. It reads all 60 and keeps every fourth, 15 rows.
    EXPECT_EQ(cursor->RowsRead, 60);
    EXPECT_EQ(cursor->GetRowCount(), 15);
}

TEST_F(CursorFilterTest, EmptyTableEvaluatesNothing) {
    Build(0);
    std::unique_ptr<TCountingPlainCursor> cursor = OpenCounting<TCountingPlainCursor>();
    Activate(*cursor, "Status = 3");
    Activate(*cursor, "Town = 'York'");
    EXPECT_EQ(cursor->RowsRead, 0);
    EXPECT_EQ(cursor->GetRowCount(), 0);
    EXPECT_TRUE(VisibleIDs(*cursor).empty());
}

// On the primary key a result under 2 per cent of 500 rows confines index
// navigation to the span of its keys, once a walk has passed many hidden
// keys; 2 per cent does not. Neither counting nor a walk that finds its row
// within a few leaves reads a row for the span.
TEST_F(CursorFilterTest, KeySpanBoundsIndexNavigation) {
    Build(500);
    std::unique_ptr<TCountingIndexedCursor> cursor = OpenCounting<TCountingIndexedCursor>();
    const int32_t one = Activate(*cursor, "ID = 250");
    EXPECT_EQ(cursor->GetRowCount(), 1);
    // The match was found without reading a row slot.
    EXPECT_EQ(cursor->RowsRead, 0);
    EXPECT_FALSE(cursor->IsRangeSet());
    cursor->Last();
    EXPECT_EQ(CurrentID(*cursor), 250);
    EXPECT_EQ(cursor->RowsRead, 0);
    // Called directly because the walk by Last was too short to trigger it. One matching row
    // supplies both ends of the span, hence a single read.
    cursor->Filters().DeriveKeySpan();
    EXPECT_EQ(cursor->RowsRead, 1);
    ASSERT_TRUE(cursor->IsRangeSet());
    EXPECT_EQ(cursor->GetRangeStartValues()->GetValue(0)->GetAsInteger(), 250);
    EXPECT_EQ(cursor->GetRangeEndValues()->GetValue(0)->GetAsInteger(), 250);
    EXPECT_EQ(VisibleIDs(*cursor), std::vector<int32_t>{250});
    cursor->DropFilter(one);
    EXPECT_FALSE(cursor->IsRangeSet());

    const int32_t few = Activate(*cursor, "ID IN (100, 300, 120)");
    // Still exact once a span applies, since 100 to 300 also covers keys the filter hides; the
    // span only limits where navigation looks.
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{100, 120, 300}));
    cursor->Filters().DeriveKeySpan();
    ASSERT_TRUE(cursor->IsRangeSet());
    // The ends are the lowest and highest matching keys, not the first and last in the list, which
    // ends with 120.
    EXPECT_EQ(cursor->GetRangeStartValues()->GetValue(0)->GetAsInteger(), 100);
    EXPECT_EQ(cursor->GetRangeEndValues()->GetValue(0)->GetAsInteger(), 300);
    cursor->DropFilter(few);

    Activate(*cursor, "ID <= 10");
    // Ten of 500 rows is exactly 2 per cent, the first size that is not under the limit.
    EXPECT_EQ(cursor->GetRowCount(), 10);
    EXPECT_FALSE(cursor->IsRangeSet());

    // Without an active index no span is derived.
    std::unique_ptr<TVODLocalCursor> plain = Open(a, "Companies");
    Activate(*plain, "ID = 250");
    EXPECT_FALSE(plain->LastLevel().KeySpanFilter().IsActive());
    EXPECT_EQ(VisibleIDs(*plain), std::vector<int32_t>{250});
}

TEST_F(CursorFilterTest, ScanInterruptedByAChangedTableStartsAgain) {
    Build(40);
    std::unique_ptr<TCountingPlainCursor> cursor = OpenCounting<TCountingPlainCursor>();
    const int32_t id = Activate(*cursor, "Amount >= 150");
    const std::vector<int32_t> once = VisibleIDs(*cursor);
    // Deactivated so that the next activation has to scan again, this time with the interruption
    // armed.
    cursor->DeactivateFilter(id);
    cursor->RetryAtRow = 25;
    cursor->RowsRead = 0;
    cursor->ActivateFilter(id);
    EXPECT_EQ(cursor->Retries, 1);
    // Rows 1 to 24 are read, row 25 reports the change uncounted, and the new scan reads all 40
    // from the start: 64 in total.
    EXPECT_EQ(cursor->RowsRead, 24 + 40);
    // Matches found before the interruption must be neither lost nor listed twice.
    EXPECT_EQ(VisibleIDs(*cursor), once);
    EXPECT_FALSE(AHoldsReadLock());
}

}  // namespace vodlocalfilter_cursor_test
}  // namespace exectest
