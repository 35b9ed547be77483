// Key ranges and sequence ranges of the indexed cursor over a real table.

#include <algorithm>
#include <optional>

#include "tests/engine/exec/exec_fixture.h"

namespace exectest {
namespace vodrange_test {

class RangeTest : public ExecFixture {
protected:
    void SetUp() override {
        Build(40);
        cursor = Open(a, "Companies", true);
        cursor->SetActiveIndex(kPrimaryKey);
    }

    // A one-column key of the active index.
    std::unique_ptr<TVODContainedIndexKeyValues> Key(int32_t value) {
        auto key = std::make_unique<TVODContainedIndexKeyValues>(
            &cursor->IndexManager().Layout(cursor->GetActiveIndex()));
        key->UseColumns(1);
        if (cursor->GetActiveIndex() == kByStatus)
            key->GetValue(0)->SetAsSmallInt(static_cast<int16_t>(value));
        else
            key->GetValue(0)->SetAsInteger(value);
        return key;
    }

    void SetRange(int32_t from, int32_t to) { cursor->SetRange(*Key(from), *Key(to)); }

    // A bound without values: that side of the range is open.
    std::unique_ptr<TVODContainedIndexKeyValues> OpenBound() {
        auto key = Key(0);
        key->UseColumns(0);
        return key;
    }

    static std::vector<int32_t> Span(int32_t from, int32_t to) {
        std::vector<int32_t> ids;
        for (int32_t id = from; id <= to; ++id)
            ids.push_back(id);
        return ids;
    }

    // The IDs in the order of the Status index (status, then row number).
    static std::vector<int32_t> StatusOrder(int32_t n) {
        std::vector<int32_t> ids = Span(1, n);
        std::stable_sort(ids.begin(), ids.end(),
                         [](int32_t x, int32_t y) { return x % 10 < y % 10; });
        return ids;
    }

    int32_t RangeBound(bool start) {
        TVODKeyValues* key = start ? cursor->GetRangeStartValues() : cursor->GetRangeEndValues();
        return key ? key->GetValue(0)->GetAsInteger() : -1;
    }

    std::unique_ptr<TVODLocalCursor> cursor;
};

TEST_F(RangeTest, KeyRangeShowsTheKeysBetweenItsBoundsInclusive) {
    struct Case {
        int32_t From, To;
        std::vector<int32_t> Shown;
    };
    const Case cases[] = {
        {10, 20, Span(10, 20)}, {15, 15, {15}}, {20, 10, {}},
        {39, 100, {39, 40}},    {100, 200, {}}, {-5, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To));
        SetRange(c.From, c.To);
        EXPECT_TRUE(cursor->IsRangeSet());
        EXPECT_EQ(cursor->GetRowCount(), static_cast<int32_t>(c.Shown.size()));
        EXPECT_EQ(VisibleIDs(*cursor), c.Shown);
        cursor->Last();
        EXPECT_EQ(CurrentID(*cursor), c.Shown.empty() ? 0 : c.Shown.back());
    }
    cursor->CancelRange();
    EXPECT_FALSE(cursor->IsRangeSet());
    EXPECT_EQ(VisibleIDs(*cursor), Span(1, 40));
}

// A bound given without values reaches the first (or last) key, in the
// rows shown, in the walk from First and Last, and when the range merges
// with a sequence range.
TEST_F(RangeTest, ABoundWithoutValuesLeavesItsSideOpen) {
    struct Case {
        std::optional<int32_t> From, To;
        std::vector<int32_t> Shown;
    };
    const Case cases[] = {
        {std::nullopt, 5, Span(1, 5)},
        {36, std::nullopt, Span(36, 40)},
        {std::nullopt, std::nullopt, Span(1, 40)},
        {std::nullopt, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.From) + " to " + ::testing::PrintToString(c.To));
        cursor->SetRange(c.From ? *Key(*c.From) : *OpenBound(), c.To ? *Key(*c.To) : *OpenBound());
        EXPECT_EQ(cursor->GetRowCount(), static_cast<int32_t>(c.Shown.size()));
        EXPECT_EQ(VisibleIDs(*cursor), c.Shown);
        cursor->Last();
        EXPECT_EQ(CurrentID(*cursor), c.Shown.empty() ? 0 : c.Shown.back());
        EXPECT_EQ(RangeBound(true), c.From.value_or(-1));
        EXPECT_EQ(RangeBound(false), c.To.value_or(-1));
    }

    // Merged with a sequence range the span stays open on that side; the
    // rows are those of both.
    cursor->SetSequenceRange(15, 30);
    cursor->SetRange(*OpenBound(), *Key(20));
    ASSERT_TRUE(cursor->IsRangeSet());
    EXPECT_EQ(RangeBound(true), -1);
    EXPECT_EQ(RangeBound(false), 30);
    EXPECT_EQ(VisibleIDs(*cursor), Span(15, 20));
}

TEST_F(RangeTest, KeyRangeOnADuplicateKeyIndexKeepsEveryRowOfItsKeys) {
    cursor->SetActiveIndex(kByStatus);
    SetRange(3, 4);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{3, 13, 23, 33, 4, 14, 24, 34}));
}

// A row-by-row filter created under a range only tested the range's rows:
// ending the range evaluates it again over the whole table.
TEST_F(RangeTest, EndingARangeReEvaluatesTheFiltersThatNarrowedOverIt) {
    SetRange(10, 20);
    const int32_t id = cursor->CreateFilter("Town = 'Bath'", false, false, false);
    cursor->ActivateFilter(id);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{10, 14, 18}));
    cursor->CancelRange();
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{2, 6, 10, 14, 18, 22, 26, 30, 34, 38}));

    SetRange(30, 40);
    cursor->SetActiveIndex(kByStatus);
    EXPECT_FALSE(cursor->IsRangeSet());
    EXPECT_EQ(cursor->GetRowCount(), 10);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{10, 30, 2, 22, 14, 34, 6, 26, 18, 38}));
}

// A cursor's key range filter is made by its first range: ending a range
// or changing the index before one is harmless, a filter made before it is
// narrowed under it, and filter handles do not depend on whether a range
// came first.
TEST_F(RangeTest, AFilterMadeBeforeTheFirstRangeNarrowsUnderIt) {
    const std::vector<int32_t> bath{2, 6, 10, 14, 18, 22, 26, 30, 34, 38};
    cursor->CancelRange();
    cursor->SetActiveIndex(kByStatus);
    cursor->SetActiveIndex(kPrimaryKey);
    EXPECT_FALSE(cursor->IsFiltered());
    EXPECT_EQ(VisibleIDs(*cursor), Span(1, 40));

    const int32_t id = cursor->CreateFilter("Town = 'Bath'", false, false, false);
    cursor->ActivateFilter(id);
    EXPECT_EQ(VisibleIDs(*cursor), bath);
    SetRange(10, 20);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{10, 14, 18}));
    cursor->CancelRange();
    EXPECT_EQ(VisibleIDs(*cursor), bath);
    SetRange(30, 40);
    cursor->SetActiveIndex(kByStatus);
    EXPECT_EQ(cursor->GetRowCount(), 10);

    std::unique_ptr<TVODLocalCursor> other = Open(a, "Companies", true);
    other->SetActiveIndex(kPrimaryKey);
    cursor->SetActiveIndex(kPrimaryKey);
    other->SetRange(*Key(10), *Key(20));
    EXPECT_EQ(other->CreateFilter("Town = 'Bath'", false, false, false), id);
}

TEST_F(RangeTest, AnotherActiveIndexEndsTheRange) {
    SetRange(5, 8);
    cursor->SetActiveIndex(kByName);
    EXPECT_FALSE(cursor->IsRangeSet());
    EXPECT_FALSE(cursor->IsFiltered());
    EXPECT_EQ(cursor->GetRowCount(), 40);
    cursor->SetActiveIndex(kPrimaryKey);
    EXPECT_EQ(VisibleIDs(*cursor), Span(1, 40));
}

TEST_F(RangeTest, SequenceRangeShowsTheKeysAtThoseSequenceNumbers) {
    cursor->SetActiveIndex(kByStatus);
    const std::vector<int32_t> order = StatusOrder(40);
    cursor->SetSequenceRange(5, 9);
    EXPECT_TRUE(cursor->IsFiltered());
    EXPECT_EQ(VisibleIDs(*cursor), std::vector<int32_t>(order.begin() + 4, order.begin() + 9));
    EXPECT_EQ(cursor->GetRowCount(), 5);
    EXPECT_TRUE(cursor->IsRangeSet());

    // Past the end, and an end before the start, show nothing.
    cursor->SetSequenceRange(41, 50);
    EXPECT_EQ(cursor->GetRowCount(), 0);
    cursor->SetSequenceRange(9, 5);
    EXPECT_EQ(VisibleIDs(*cursor), std::vector<int32_t>{});
    cursor->SetSequenceRange(38, 100);
    EXPECT_EQ(VisibleIDs(*cursor), std::vector<int32_t>(order.end() - 3, order.end()));

    cursor->CancelSequenceRange();
    EXPECT_FALSE(cursor->IsFiltered());
    EXPECT_EQ(VisibleIDs(*cursor), order);
}

// The sequence range's key span and the key range merge: the span runs
// from the smaller start to the larger end, the rows are those in both.
TEST_F(RangeTest, SequenceAndKeyRangesMergeIntoOneSpan) {
    cursor->SetSequenceRange(15, 30);
    SetRange(10, 20);
    ASSERT_TRUE(cursor->IsRangeSet());
    EXPECT_EQ(RangeBound(true), 10);
    EXPECT_EQ(RangeBound(false), 30);
    EXPECT_EQ(VisibleIDs(*cursor), Span(15, 20));
    cursor->CancelRange();
    EXPECT_EQ(VisibleIDs(*cursor), Span(15, 30));
}

// Sequence numbers count the rows the cursor shows before its user
// filters: a user filter narrows the sequence range's rows.
TEST_F(RangeTest, UserFiltersNarrowASequenceRange) {
    const int32_t id = cursor->CreateFilter("Status < 5", false, false, false);
    cursor->ActivateFilter(id);
    cursor->SetSequenceRange(1, 10);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{1, 2, 3, 4, 10}));
    cursor->DropFilter(id);
    EXPECT_EQ(VisibleIDs(*cursor), Span(1, 10));
}

TEST_F(RangeTest, RangesNeedAnActiveIndex) {
    // An indexed cursor made directly stands on no index.
    auto& manager = static_cast<TVODVirtualTableManager&>(
        a.database->TableManagers->OpenManager(CatalogTable(a, "Companies"), vodlock::Shared));
    cursor = std::make_unique<TVODIndexedLocalCursor>(&manager, false, false, "Companies");
    cursor->BuildCursorColumns();
    ASSERT_EQ(cursor->GetActiveIndex(), -1);
    auto key = std::make_unique<TVODContainedIndexKeyValues>(&cursor->IndexManager().Layout(0));
    for (auto&& [action, code] : std::vector<std::pair<std::function<void()>, int32_t>>{
             {[&] { cursor->SetRange(*key, *key); }, vodcursorop::SetRange},
             {[&] { cursor->SetSequenceRange(1, 2); }, vodcursorop::SetSequenceRange}}) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), 1001);
            EXPECT_NE(e.ErrorMsg().find("A range needs an active index"), std::string::npos);
        }
        EXPECT_TRUE(std::any_of(a.session.Errors.begin(), a.session.Errors.end(),
                                [&](const auto& error) { return error.Operation == code; }));
    }
    EXPECT_FALSE(cursor->IsFiltered());
    EXPECT_EQ(VisibleIDs(*cursor).size(), 40u);
}

}  // namespace vodrange_test
}  // namespace exectest
