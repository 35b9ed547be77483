// Index answering of filter conditions over real tables: every condition
// answered through an index gives the rows the row test gives on a copy of
// the table without indexes, the estimates the optimiser works with, text
// search through a text index, and index navigation held inside a key span.

#include <algorithm>
#include <functional>
#include <tuple>

#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodfilterindex.h"
#include "engine/foundation/vodstring.h"
#include "tests/engine/exec/exec_fixture.h"

namespace exectest {
namespace {

// A cursor that counts the row slots its filters read.
template <class Base>
class TReadCountingCursor : public Base {
public:
    using Base::Base;
    TVODRowsetRow* ReadRowSlot(int32_t rowNo, int32_t direction, int32_t count,
                               bool& retry) override {
        ++RowsRead;
        return Base::ReadRowSlot(rowNo, direction, count, retry);
    }
    int64_t RowsRead = 0;
};

using TPlainCursor = TReadCountingCursor<TVODLocalCursor>;
using TIndexedCursor = TReadCountingCursor<TVODIndexedLocalCursor>;

// A locale collation (English, case- and accent-sensitive).
inline constexpr uint32_t kLocale = 1033;

// Row i of the test tables: KA and KD hold (7i mod 13) - 3, NULL for every
// sixth row; TA, TB and TL hold the same text, NULL for every fifth row.
// Notes: "alpha beta", "alphabet gamma" or "beta delta", NULL for every
// tenth row.
const std::vector<std::string> kTexts = {"Abc",
                                         "abc",
                                         "ABx",
                                         "abd",
                                         "Ab*x",
                                         "b",
                                         "B",
                                         "zeta",
                                         "Abcdef",
                                         "a_c",
                                         "",
                                         "\xC4"
                                         "bc"};
const std::vector<std::string> kNotes = {"alpha beta", "alphabet gamma", "beta delta"};

bool KeyIsNull(int32_t i) {
    return i % 6 == 0;
}
int32_t KeyOf(int32_t i) {
    return (7 * i) % 13 - 3;
}
bool TextIsNull(int32_t i) {
    return i % 5 == 0;
}
bool NotesAreNull(int32_t i) {
    return i % 10 == 0;
}

class FilterIndexTest : public ExecFixture {
protected:
    // With StandardNull off both the engine setting and the evaluator that
    // the table managers take over follow it.
    void UseStandardNull(bool on) {
        a.session.Settings.SetStandardNullBehavior(on);
        a.session.Evaluator = std::make_unique<TVODLocalExprEvaluator>(on, nullptr);
    }

    // T with its indexes and U, the same columns without any index, each
    // with rows 1..n.
    void BuildTables(int32_t n) {
        FakeDatabase& demo = *a.database;
        demo.Open();
        for (const char* name : {"T", "U"}) {
            const bool indexed = std::string(name) == "T";
            TVODBaseTable& t = demo.NewTable(name);
            AddColumn(t, {"ID", kDataTypeInteger});
            AddColumn(t, {"KA", kDataTypeInteger});
            AddColumn(t, {"KD", kDataTypeInteger});
            AddColumn(t, {"TA", kDataTypeChar, 20, 0, kAnsiCI});
            AddColumn(t, {"TB", kDataTypeChar, 20, 0, kAnsi});
            AddColumn(t, {"TL", kDataTypeChar, 20, 0, kLocale});
            AddColumn(t, {"Town", kDataTypeChar, 10});
            AddColumn(t, {"Notes", kDataTypeBlob, 0, kSubTypeCLOB});
            if (indexed) {
                AddKey(t, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
                AddIndex(t, "ByKA", kIndexTypeIndex, {"KA"});
                AddIndex(t, "ByKD", kIndexTypeIndex, {"-KD"});
                AddIndex(t, "ByTA", kIndexTypeIndex, {"TA"});
                AddIndex(t, "ByTB", kIndexTypeIndex, {"-TB"});
                AddIndex(t, "ByTL", kIndexTypeIndex, {"TL"});
                AddIndex(t, "NotesText", kIndexTypeText, {"Notes"});
            }
            t.Columns().UpdateLayout();
            t.Validate();
            t.UpdateStructureChecksum();
        }
        demo.SaveCatalog();
        for (const char* name : {"T", "U"}) {
            std::unique_ptr<TVODLocalCursor> cursor = Open(a, name);
            for (int32_t i = 1; i <= n; ++i)
                InsertRow(*cursor, i);
        }
    }

    static void InsertRow(TVODLocalCursor& cursor, int32_t i) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.InitializeRow(*row);
        TVODCursorRowValues& values = *row->RowValues;
        values.GetValue(1)->SetAsInteger(i);
        for (int32_t c : {2, 3})
            if (!KeyIsNull(i))
                values.GetValue(c)->SetAsInteger(KeyOf(i));
        for (int32_t c : {4, 5, 6})
            if (!TextIsNull(i))
                values.GetValue(c)->SetAsString(kTexts[i % kTexts.size()]);
        values.GetValue(7)->SetAsString(i % 2 ? "Leeds" : "York");
        if (!NotesAreNull(i))
            values.GetValue(8)->SetAsString(kNotes[i % kNotes.size()]);
        cursor.InsertRow(*row);
    }

    template <class Cursor>
    std::unique_ptr<Cursor> OpenCounting(const std::string& table, int32_t activeIndex = -1) {
        auto& manager = static_cast<TVODVirtualTableManager&>(
            a.database->TableManagers->OpenManager(CatalogTable(a, table), vodlock::Shared));
        auto cursor = std::make_unique<Cursor>(&manager, false, false, table);
        if (activeIndex >= 0)
            cursor->SetActiveIndex(activeIndex);
        cursor->BuildCursorColumns();
        return cursor;
    }

    static TVODExprFilter& FilterOf(TVODLocalCursor& cursor, int32_t id) {
        return static_cast<TVODExprFilter&>(*cursor.LastLevel().UserFilters.FindFilterOrNull(id));
    }

    struct TAnswer {
        std::vector<int32_t> IDs;
        int32_t Level = 0;
        int64_t RowsRead = 0;
    };

    // The IDs that pass text, in ascending order, and how the filter was
    // answered.
    template <class Cursor>
    static TAnswer Answer(Cursor& cursor, const std::string& text) {
        TAnswer answer;
        cursor.RowsRead = 0;
        const int32_t id = cursor.CreateFilter(text, false, false, false);
        cursor.ActivateFilter(id);
        answer.RowsRead = cursor.RowsRead;
        answer.Level = FilterOf(cursor, id).OptimizationLevel();
        answer.IDs = VisibleIDs(cursor);
        std::sort(answer.IDs.begin(), answer.IDs.end());
        cursor.DropFilter(id);
        return answer;
    }

    static std::vector<int32_t> IDsWhere(int32_t n, const std::function<bool(int32_t)>& test) {
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= n; ++i)
            if (test(i))
                ids.push_back(i);
        return ids;
    }

    // W with rows 1..n: ID i, KA kaOf(i); a primary key on ID and an index
    // on KA.
    void BuildW(int32_t n, const std::function<int32_t(int32_t)>& kaOf) {
        FakeDatabase& demo = *a.database;
        demo.Open();
        TVODBaseTable& w = demo.NewTable("W");
        AddColumn(w, {"ID", kDataTypeInteger});
        AddColumn(w, {"KA", kDataTypeInteger});
        AddKey(w, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        AddIndex(w, "ByKA", kIndexTypeIndex, {"KA"});
        w.Columns().UpdateLayout();
        w.Validate();
        w.UpdateStructureChecksum();
        demo.SaveCatalog();
        std::unique_ptr<TVODLocalCursor> writer = Open(a, "W");
        for (int32_t i = 1; i <= n; ++i) {
            std::unique_ptr<TVODCursorRow> row = writer->CreateRow();
            writer->InitializeRow(*row);
            row->RowValues->GetValue(1)->SetAsInteger(i);
            row->RowValues->GetValue(2)->SetAsInteger(kaOf(i));
            writer->InsertRow(*row);
        }
    }
};

// ---- the differential table ---------------------------------------------------------

// "X" stands for the tested column. Indexed: the index answers the whole
// condition when StandardNull is on (2), part of it (1) or nothing (0);
// OnLocale: the same on the locale-collated column, where keys sharing a
// prefix need not stand together (-1: as Indexed).
struct TCase {
    const char* Text;
    int32_t Indexed;
    int32_t OnLocale = -1;
};

const TCase kNumberCases[] = {
    {"X = 4", 2},
    {"X >= 4", 2},
    {"X > 4", 2},
    {"X <= 4", 2},
    {"X < 4", 2},
    {"X <> 4", 2},
    {"X < 0", 2},
    {"X BETWEEN 0 AND 5", 2},
    {"X BETWEEN 5 AND 0", 2},
    {"X NOT BETWEEN 0 AND 5", 2},
    {"X IN (2, 5, 99)", 2},
    {"X IN (2, CAST(NULL AS INTEGER))", 2},
    {"X NOT IN (2, 5)", 2},
    {"X NOT IN (2, CAST(NULL AS INTEGER))", 2},
    {"X IS NULL", 2},
    {"X IS NOT NULL", 2},
    {"X = 99", 2},
    {"X < 2.5", 0},
    {"X = 2.4", 0},
    {"X >= 2.0", 2},
    // OR of a part and a whole index answer is left to the row test.
    {"(X > 3 AND Town = 'York') OR X IS NULL", 0},
    {"X < -1 OR X IS NULL", 2},
    {"(X < 0 OR X > 7) AND (X <> 8 OR X IS NULL)", 2},
    {"X < 4 AND (Town = 'Leeds' OR X = 8)", 1},
    {"(X = 1 OR X = 2) AND Town = 'York'", 1},
    {"X + 0 = 4 OR X = 5", 0},
};

const TCase kTextCases[] = {
    {"X = 'Abc'", 2},
    {"X >= 'abd'", 2},
    {"X > 'ab'", 2},
    {"X <= 'b'", 2},
    {"X < 'ABx'", 2},
    {"X <> 'abc'", 2},
    {"X BETWEEN 'ab' AND 'b'", 2},
    {"X BETWEEN 'b' AND 'ab'", 2},
    {"X NOT BETWEEN 'ab' AND 'b'", 2},
    {"X IN ('Abc', 'zeta')", 2},
    {"X IN ('zeta', CAST(NULL AS VARCHAR(5)))", 2},
    {"X NOT IN ('Abc', 'B')", 2},
    {"X IS NULL", 2},
    {"X IS NOT NULL", 2},
    {"X LIKE 'Ab%'", 2},
    {"X LIKE 'a_c%'", 2},
    {"X LIKE '%e%'", 2},
    {"X LIKE '%'", 2},
    {"X NOT LIKE 'Ab%'", 2},
    {"X NOT LIKE '%c'", 2},
    {"X = 'Ab*'", 2, 0},
    {"X <> 'Ab*'", 2, 0},
    {"X = 'aB*'", 2, 0},
    {"X = '*'", 2},
    {"X = 'nothing'", 2},
    {"X = 'much longer than twenty characters'", 0},
    {"X LIKE 'Ab%' AND Town = 'Leeds'", 1},
};

std::string WithColumn(std::string text, const std::string& column) {
    for (size_t at = text.find('X'); at != std::string::npos; at = text.find('X', at + 1))
        text.replace(at, 1, column);
    return text;
}

// StandardNull on or off; the rows of the tables: 60 fit in one leaf of
// each index, 1,500 fill several, where the rows of one key value spread
// over more than one leaf and walks add whole leaves at a time.
class FilterIndexDifferentialTest
    : public FilterIndexTest,
      public ::testing::WithParamInterface<std::tuple<bool, int32_t>> {};

TEST_P(FilterIndexDifferentialTest, IndexAnswersEqualRowAnswers) {
    const bool standardNull = std::get<0>(GetParam());
    UseStandardNull(standardNull);
    BuildTables(std::get<1>(GetParam()));
    std::unique_ptr<TPlainCursor> indexed = OpenCounting<TPlainCursor>("T");
    std::unique_ptr<TPlainCursor> plain = OpenCounting<TPlainCursor>("U");
    int32_t answeredByIndex = 0;
    auto run = [&](const TCase& c, const std::string& column) {
        const int32_t expected = column == "TL" && c.OnLocale >= 0 ? c.OnLocale : c.Indexed;
        const std::string text = WithColumn(c.Text, column);
        const TAnswer byIndex = Answer(*indexed, text);
        const TAnswer byRows = Answer(*plain, text);
        EXPECT_EQ(byIndex.IDs, byRows.IDs) << text;
        EXPECT_EQ(byRows.Level, 0) << text;
        answeredByIndex += byIndex.Level == kFilterIndexed ? 1 : 0;
        if (byIndex.Level == kFilterIndexed) {
            EXPECT_EQ(byIndex.RowsRead, 0) << text;
        }
        if (standardNull) {
            EXPECT_EQ(byIndex.Level, expected) << text;
        }
    };
    for (const TCase& c : kNumberCases)
        for (const char* column : {"KA", "KD"})
            run(c, column);
    for (const TCase& c : kTextCases)
        for (const char* column : {"TA", "TB", "TL"})
            run(c, column);
    // With StandardNull off NULL keys take part as the lowest values, and
    // the indexes still answer most conditions.
    EXPECT_GT(answeredByIndex, 100);
}

INSTANTIATE_TEST_SUITE_P(StandardNullAndRows, FilterIndexDifferentialTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(60, 1500)));

// Behind an active filter a filter narrows the rows kept in front; an AND
// under OR whose left side is a row test then starts from those rows, not
// from an empty set.
TEST_F(FilterIndexTest, NarrowedAndOrKeepTheirRows) {
    constexpr int32_t kRows = 60;
    BuildTables(kRows);
    std::unique_ptr<TPlainCursor> indexed = OpenCounting<TPlainCursor>("T");
    std::unique_ptr<TPlainCursor> plain = OpenCounting<TPlainCursor>("U");
    for (TPlainCursor* cursor : {indexed.get(), plain.get()})
        cursor->ActivateFilter(cursor->CreateFilter("ID > 10", false, false, false));
    for (const char* text : {"(Town = 'York' AND KA > 0) OR (Town = 'Leeds' AND KD < 0)",
                             "(Town = 'York' AND KA > 0) OR (TA LIKE 'Ab%' AND Town = 'Leeds')",
                             "(KA > 5 OR KD < -1) AND Town = 'Leeds'"}) {
        const TAnswer byIndex = Answer(*indexed, text);
        EXPECT_EQ(byIndex.IDs, Answer(*plain, text).IDs) << text;
        EXPECT_NE(byIndex.Level, kFilterRowByRow) << text;
        EXPECT_FALSE(byIndex.IDs.empty()) << text;
    }
}

// ---- estimates -------------------------------------------------------------------------

TEST_F(FilterIndexTest, EstimatesGiveKeysCostsAndPrefixes) {
    BuildTables(1000);
    std::unique_ptr<TPlainCursor> cursor = OpenCounting<TPlainCursor>("T");
    // The estimates as a plan shows them: a table's filter counts no keys
    // for a plan that nobody sees, so each is optimised again as shown.
    auto root = [&](const std::string& text) -> TVODExprToken& {
        TVODExprFilter& filter = FilterOf(*cursor, cursor->CreateFilter(text, false, false, true));
        filter.Expression().UseCosts = true;
        filter.Expression().CostsShown = true;
        filter.Optimize();
        return *filter.Expression().Tree();
    };
    const int64_t page = cursor->IndexManager().GetBlockSize();

    TVODExprToken& top = root("ID > 990");
    EXPECT_EQ(top.ScanKind, 2);
    EXPECT_EQ(top.ScanName, "T.PrimaryKey");
    EXPECT_EQ(top.ScanRows, 10);
    EXPECT_EQ(top.ScanCost, page);

    TVODExprToken& prefix = root("TB LIKE 'Abc%'");
    EXPECT_EQ(prefix.ScanKind, 2);
    EXPECT_EQ(prefix.ScanPrefix, 1);
    EXPECT_EQ(prefix.PartialLength, 3);
    EXPECT_LT(prefix.ScanRows, 1000);
    const int64_t keys = 1000 - 1000 / 5;  // TB is NULL in every fifth row
    for (const char* text : {"TB LIKE 'A_c%'", "TL LIKE 'Abc%'"}) {
        TVODExprToken& scan = root(text);
        EXPECT_EQ(scan.ScanKind, 2) << text;
        EXPECT_EQ(scan.ScanPrefix, 0) << text;
        EXPECT_EQ(scan.PartialLength, 0) << text;
        EXPECT_EQ(scan.ScanRows, 1000) << text << " (" << keys << " non-NULL keys)";
    }

    TVODExprToken& star = root("TA = '*'");
    EXPECT_EQ(star.Kind, etkExtendedOp);
    EXPECT_EQ(star.Code, exoIsNotNull);
    EXPECT_EQ(star.ScanKind, 2);

    // A key scan of every TA key costs more than reading the one row the
    // primary key leaves: it is dropped, and the index scan goes first.
    TVODExprToken& both = root("TA LIKE '%c%' AND ID = 500");
    EXPECT_EQ(both.Left()->ScanName, "T.PrimaryKey");
    EXPECT_EQ(both.Right()->ScanKind, 0);
    EXPECT_EQ(both.Right()->EliminatedScanKind, 2);
    EXPECT_EQ(both.ScanKind, 1);

    // Mixed numbers never become keys.
    EXPECT_EQ(root("KA = 2.4").ScanKind, 0);
    EXPECT_EQ(root("ID < 2.5").ScanKind, 0);
}

TEST_F(FilterIndexTest, PartlyAnsweredFilterNarrowsBeforeARowFilter) {
    BuildTables(200);
    std::unique_ptr<TPlainCursor> cursor = OpenCounting<TPlainCursor>("T");
    const int32_t rowFilter = cursor->CreateFilter("ID + 0 > 50", false, false, true);
    const int32_t partly = cursor->CreateFilter("ID <= 100 AND Town = 'York'", false, false, true);
    TVODLocalFilters& list = cursor->LastLevel().UserFilters;
    // By optimisation: the partly answered filter before the row filter.
    ASSERT_EQ(FilterOf(*cursor, partly).OptimizationLevel(), kFilterPartlyIndexed);
    EXPECT_EQ(&list.Item(list.Count() - 2), &FilterOf(*cursor, partly));
    EXPECT_EQ(&list.Item(list.Count() - 1), &FilterOf(*cursor, rowFilter));
    cursor->ActivateFilter(rowFilter);
    cursor->ActivateFilter(partly);
    cursor->RowsRead = 0;
    cursor->RefreshFilters();
    // 100 rows for the York test under the index's ID <= 100; the row
    // filter then reads only the 50 York rows kept.
    EXPECT_EQ(cursor->RowsRead, 100 + 50);
    EXPECT_EQ(VisibleIDs(*cursor), IDsWhere(100, [](int32_t i) { return i > 50 && i % 2 == 0; }));
}

// ---- text search --------------------------------------------------------------------------

TEST_F(FilterIndexTest, TextSearchThroughTheTextIndex) {
    constexpr int32_t kRows = 60;
    BuildTables(kRows);
    std::unique_ptr<TPlainCursor> cursor = OpenCounting<TPlainCursor>("T");
    // Row 3 ("alpha beta") goes.
    cursor->SetToRowID(3);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->GetCurrentRow(*row, false);
    ASSERT_TRUE(cursor->DeleteRow(*row));
    auto has = [](int32_t i, int32_t kind) { return i != 3 && !NotesAreNull(i) && i % 3 == kind; };
    const std::vector<int32_t> alphaBeta = IDsWhere(kRows, [&](int32_t i) { return has(i, 0); });
    struct {
        const char* Text;
        std::vector<int32_t> Expected;
        bool ReadsRows;
    } cases[] = {
        // Look-ups of both words.
        {"Notes CONTAINS 'alpha beta'", alphaBeta, false},
        // An inner '*': the key scan, one set of rows per word.
        {"Notes CONTAINS 'al*ha beta'", alphaBeta, false},
        {"Notes CONTAINS 'alpha* gamma'", IDsWhere(kRows, [&](int32_t i) { return has(i, 1); }),
         false},
        {"Notes CONTAINS ANY 'gamma delta'",
         IDsWhere(kRows, [&](int32_t i) { return has(i, 1) || has(i, 2); }), false},
        {"Notes CONTAINS ANY 'ga*ma de*ta'",
         IDsWhere(kRows, [&](int32_t i) { return has(i, 1) || has(i, 2); }), false},
        // Every existing row but those with the word; a NULL text is no row
        // without it.
        {"Notes DOES NOT CONTAIN 'beta'", IDsWhere(kRows, [&](int32_t i) { return has(i, 1); }),
         true},
        {"Notes DOES NOT CONTAIN ANY 'gamma alpha'",
         IDsWhere(kRows, [&](int32_t i) { return has(i, 2); }), true},
    };
    for (const auto& c : cases) {
        const TAnswer answer = Answer(*cursor, c.Text);
        EXPECT_EQ(answer.IDs, c.Expected) << c.Text;
        EXPECT_EQ(answer.Level, kFilterIndexed) << c.Text;
        if (!c.ReadsRows) {
            EXPECT_EQ(answer.RowsRead, 0) << c.Text;
        }
    }
}

// ---- key spans ----------------------------------------------------------------------------

TEST_F(FilterIndexTest, IndexNavigationStaysInsideAKeySpan) {
    BuildTables(500);
    std::unique_ptr<TIndexedCursor> cursor = OpenCounting<TIndexedCursor>("T", kPrimaryKey);
    TVODCursorIndexNavigator& navigator = cursor->IndexNavigator(kPrimaryKey);
    auto keysVisited = [&](const std::string& text) {
        const int32_t id = cursor->CreateFilter(text, false, false, false);
        cursor->ActivateFilter(id);
        // The span a long walk would derive, made at once.
        cursor->Filters().DeriveKeySpan();
        navigator.KeysVisited = 0;
        const std::vector<int32_t> ids = VisibleIDs(*cursor);
        const int64_t visited = navigator.KeysVisited;
        EXPECT_EQ(static_cast<int32_t>(ids.size()), cursor->GetRowCount()) << text;
        cursor->DropFilter(id);
        return visited;
    };
    // One row of 500: a span of one key.
    EXPECT_LE(keysVisited("ID = 250"), 3);
    // Ten rows are 2 per cent: no span, the walk passes every key.
    EXPECT_GE(keysVisited("ID IN (5, 50, 100, 150, 200, 250, 300, 350, 400, 450)"), 450);

    // Rows inside the span hidden by the filter: each walk stops at the end
    // it moves to, forward and backward, and from a key inside the span.
    const int32_t id = cursor->CreateFilter("ID IN (100, 150, 200)", false, false, false);
    cursor->ActivateFilter(id);
    cursor->Filters().DeriveKeySpan();
    navigator.KeysVisited = 0;
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{100, 150, 200}));
    EXPECT_LE(navigator.KeysVisited, 110);
    cursor->Next();
    EXPECT_TRUE(cursor->IsEOF());
    navigator.KeysVisited = 0;
    std::vector<int32_t> backward;
    cursor->Last();
    while (!cursor->IsBOF()) {
        backward.push_back(CurrentID(*cursor));
        cursor->Prior();
    }
    EXPECT_EQ(backward, (std::vector<int32_t>{200, 150, 100}));
    EXPECT_LE(navigator.KeysVisited, 110);
    cursor->First();
    cursor->Next();
    ASSERT_EQ(CurrentID(*cursor), 150);
    cursor->Prior();
    EXPECT_EQ(CurrentID(*cursor), 100);
    cursor->Next();
    cursor->Next();
    EXPECT_EQ(CurrentID(*cursor), 200);
    cursor->DropFilter(id);

    std::unique_ptr<TPlainCursor> plain = OpenCounting<TPlainCursor>("T");
    plain->ActivateFilter(plain->CreateFilter("ID = 250", false, false, false));
    EXPECT_FALSE(plain->LastLevel().KeySpanFilter().IsActive());
    EXPECT_EQ(VisibleIDs(*plain), std::vector<int32_t>{250});
}

// A small result on any index, ascending or descending, with equal keys
// (13 and 26 share KA, "Abc" and "abc" are one key of TA) and NULL keys
// (row 30): the walk moves from shown row to shown row in one descent each,
// in the order of the whole index, both ways and from a row in between.
TEST_F(FilterIndexTest, AWalkMovesFromShownRowToShownRow) {
    BuildTables(500);
    const std::vector<int32_t> shown = {13, 23, 26, 30, 33, 47, 250, 499};
    const std::string text = "ID IN (13, 23, 26, 30, 33, 47, 250, 499)";
    for (int32_t indexNo : {kPrimaryKey, 1, 2, 3, 4}) {
        SCOPED_TRACE(indexNo);
        std::unique_ptr<TIndexedCursor> cursor = OpenCounting<TIndexedCursor>("T", indexNo);
        std::vector<int32_t> expected;
        for (int32_t id : VisibleIDs(*cursor))
            if (std::find(shown.begin(), shown.end(), id) != shown.end())
                expected.push_back(id);
        ASSERT_EQ(expected.size(), shown.size());
        cursor->ActivateFilter(cursor->CreateFilter(text, false, false, false));
        cursor->Filters().DeriveKeySpan();
        cursor->Filters().DeriveKeySpan();
        ASSERT_TRUE(cursor->LastLevel().KeySpanFilter().IsActive());
        EXPECT_EQ(VisibleIDs(*cursor), expected);
        std::vector<int32_t> backward;
        for (cursor->Last(); !cursor->IsBOF(); cursor->Prior())
            backward.push_back(CurrentID(*cursor));
        EXPECT_EQ(backward, std::vector<int32_t>(expected.rbegin(), expected.rend()));
        // From the first shown row to the last and back: a few hidden keys
        // after a row, then the next shown one (a walk past the last row
        // still passes the keys equal to its own).
        TVODCursorIndexNavigator& navigator = cursor->IndexNavigator(indexNo);
        const int64_t mostKeys =
            (TVODIndexNavigator::kStepsBeforeJump + 2) * static_cast<int64_t>(shown.size());
        cursor->First();
        navigator.KeysVisited = 0;
        for (size_t i = 1; i < shown.size(); ++i)
            cursor->Next();
        EXPECT_EQ(CurrentID(*cursor), expected.back());
        EXPECT_LE(navigator.KeysVisited, mostKeys);
        navigator.KeysVisited = 0;
        for (size_t i = 1; i < shown.size(); ++i)
            cursor->Prior();
        EXPECT_EQ(CurrentID(*cursor), expected.front());
        EXPECT_LE(navigator.KeysVisited, mostKeys);
        cursor->First();
        for (int i = 0; i < 3; ++i)
            cursor->Next();
        ASSERT_EQ(CurrentID(*cursor), expected[3]);
        cursor->Prior();
        EXPECT_EQ(CurrentID(*cursor), expected[2]);
        cursor->Next();
        cursor->Next();
        EXPECT_EQ(CurrentID(*cursor), expected[4]);
    }
}

// A small result of several hundred rows, spread over the primary key
// (every 52nd of 14,000 keys, just under 2 per cent): its keys are all
// kept, so the walk steps over a few hidden keys at most before it descends
// to the next shown row, instead of stepping over all 51 between.
TEST_F(FilterIndexTest, AWalkOverSeveralHundredShownRowsStepsFromRowToRow) {
    constexpr int32_t kSpread = 52;
    constexpr int32_t kWideRows = 14000;
    BuildW(kWideRows, [&](int32_t i) { return i % kSpread; });
    std::unique_ptr<TIndexedCursor> cursor = OpenCounting<TIndexedCursor>("W", kPrimaryKey);
    cursor->ActivateFilter(cursor->CreateFilter("KA = 1", false, false, false));
    cursor->Filters().DeriveKeySpan();
    ASSERT_TRUE(cursor->LastLevel().KeySpanFilter().IsActive());
    const std::vector<int32_t> expected =
        IDsWhere(kWideRows, [](int32_t i) { return i % kSpread == 1; });
    ASSERT_GT(expected.size(), 256u);
    EXPECT_EQ(cursor->LastLevel().KeySpanFilter().ShownKeyCount(),
              static_cast<int32_t>(expected.size()));
    TVODCursorIndexNavigator& navigator = cursor->IndexNavigator(kPrimaryKey);
    navigator.KeysVisited = 0;
    EXPECT_EQ(VisibleIDs(*cursor), expected);
    EXPECT_LE(navigator.KeysVisited, 12 * static_cast<int64_t>(expected.size()));
}

// Shown rows far apart on the primary key (every 1,400th of 14,000 keys, so
// never two in one leaf): the walk descends to the next shown row at the
// first hidden key it meets, forward and backward, instead of stepping
// over hidden keys first.
TEST_F(FilterIndexTest, AWalkDescendsAtOnceToAShownRowInAnotherLeaf) {
    constexpr int32_t kSpread = 1400;
    constexpr int32_t kWideRows = 14000;
    BuildW(kWideRows, [&](int32_t i) { return i % kSpread; });
    std::unique_ptr<TIndexedCursor> cursor = OpenCounting<TIndexedCursor>("W", kPrimaryKey);
    cursor->ActivateFilter(cursor->CreateFilter("KA = 7", false, false, false));
    cursor->Filters().DeriveKeySpan();
    ASSERT_TRUE(cursor->LastLevel().KeySpanFilter().IsActive());
    const std::vector<int32_t> expected =
        IDsWhere(kWideRows, [](int32_t i) { return i % kSpread == 7; });
    ASSERT_EQ(expected.size(), 10u);
    TVODCursorIndexNavigator& navigator = cursor->IndexNavigator(kPrimaryKey);
    // From the first shown row to the last, and back: per row one hidden
    // key and the row reached.
    const int64_t mostKeys = 2 * static_cast<int64_t>(expected.size() - 1);
    cursor->First();
    navigator.KeysVisited = 0;
    std::vector<int32_t> forward{CurrentID(*cursor)};
    for (size_t i = 1; i < expected.size(); ++i) {
        cursor->Next();
        forward.push_back(CurrentID(*cursor));
    }
    EXPECT_EQ(forward, expected);
    EXPECT_LE(navigator.KeysVisited, mostKeys);
    cursor->Next();
    EXPECT_TRUE(cursor->IsEOF());
    cursor->Last();
    navigator.KeysVisited = 0;
    std::vector<int32_t> backward{CurrentID(*cursor)};
    for (size_t i = 1; i < expected.size(); ++i) {
        cursor->Prior();
        backward.push_back(CurrentID(*cursor));
    }
    EXPECT_EQ(backward, std::vector<int32_t>(expected.rbegin(), expected.rend()));
    EXPECT_LE(navigator.KeysVisited, mostKeys);
    cursor->Prior();
    EXPECT_TRUE(cursor->IsBOF());
}

// A small result whose rows lie in one run of the file (IDs 1000 to 1039 of
// 4,000, found through another index than the active one): its key span
// reads the run ahead in one read and takes each row once, so none of its
// rows is cached for it, and its keys and walks are those of its rows.
TEST_F(FilterIndexTest, AKeySpanReadsARunOfRowsWithoutCachingThem) {
    constexpr int32_t kRows = 4000;
    auto passes = [](int32_t i) { return i >= 1000 && i < 1040; };
    BuildW(kRows, [&](int32_t i) { return passes(i) ? 1 : 2 + i % 50; });
    std::unique_ptr<TIndexedCursor> cursor = OpenCounting<TIndexedCursor>("W", kPrimaryKey);
    const int32_t cachedBefore = cursor->GetRowsetManager().GetBufferCount();
    cursor->ActivateFilter(cursor->CreateFilter("KA = 1", false, false, false));
    cursor->Filters().DeriveKeySpan();
    ASSERT_TRUE(cursor->LastLevel().KeySpanFilter().IsActive());
    EXPECT_EQ(cursor->LastLevel().KeySpanFilter().ShownKeyCount(), 40);
    EXPECT_GE(cursor->RowsRead, 40);
    EXPECT_LT(cursor->GetRowsetManager().GetBufferCount(), cachedBefore + 10);
    EXPECT_EQ(VisibleIDs(*cursor), IDsWhere(kRows, passes));
    EXPECT_EQ(VisibleIDs(*cursor), IDsWhere(kRows, passes));
}

}  // namespace
}  // namespace exectest
