// The local cursor and the indexed cursor over real tables of two sessions.

#include <algorithm>
#include <cctype>

#include "tests/engine/exec/exec_fixture.h"

namespace exectest {
namespace {

// The engine error an action raises, as "<code> <message>".
std::string ErrorOf(const std::function<void()>& action) {
    // Only an EVODException becomes text; an exception of another type leaves the helper and fails
    // the test instead of passing for an engine error.
    try {
        action();
    } catch (const EVODException& e) {
        // The code stands in front so that a test interested in the code alone can compare
        // substr(0, 4), which fits the four-digit codes. An action that raises nothing then gives
        // "no e", which matches no code.
        return std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
    }
    return "no error";
}

// Searches the session's whole error list for one entry that matches in both code and operation,
// so the entry may have been logged by an earlier action than the last. Callers use codes and
// operations that nothing before them in the test has logged.
bool Logged(const FakeSession& session, int32_t code, int32_t operation) {
    return std::any_of(session.Errors.begin(), session.Errors.end(), [&](const auto& error) {
        return error.Code == code && error.Operation == operation;
    });
}

// A key of one column of an index, holding value.
std::unique_ptr<TVODContainedIndexKeyValues> Key(TVODLocalCursor& cursor, int32_t indexNo,
                                                 const std::function<void(TVODValue&)>& value) {
    // The key takes its layout from the index numbered indexNo, so it fits searches on that index.
    // A test that searches by name therefore makes kByName the active index before it passes such
    // a key.
    auto key =
        std::make_unique<TVODContainedIndexKeyValues>(&cursor.IndexManager().Layout(indexNo));
    // One column is put in use to match the single value that the callback fills.
    key->UseColumns(1);
    value(*key->GetValue(0));
    return key;
}

// Adds two helpers to the shared fixture. ShowRows writes a chosen row set straight into the
// cursor's bitmap, so that a navigation test does not depend on filter parsing or evaluation, and
// BCanWrite asks from session B whether a read lock is still held on the table.
class LocalCursorTest : public ExecFixture {
protected:
    // Shows exactly the rows of the given numbers, as a filter would.
    static void ShowRows(TVODLocalCursor& cursor, int32_t sizeLimit,
                         const std::vector<int32_t>& rows) {
        // Three pieces of cursor state have to agree here: the bits, the filtered flag and the
        // visible count. Setting the bits alone would leave the flag and the count describing
        // another row set.
        TVODSparseBitmap& bitmap = cursor.RowBitmap();
        bitmap.ClearAll();
        // The size is set before any bit, and callers pass one no lower than their highest row,
        // such as 10 for the rows 2, 5 and 9.
        bitmap.Size = sizeLimit;
        for (int32_t row : rows)
            bitmap.SetBit(row);
        cursor.Filters().SetFiltered(true);
        // The count is taken from the list and not from the bits, so rows must hold no duplicates:
        // {2, 2} would set one bit but count two rows.
        cursor.Filters().SetVisibleCount(static_cast<int32_t>(rows.size()));
    }

    // Whether session B can take the table's write lock at once (inside
    // its transaction lock, as a change does), which a read lock that
    // session A still holds refuses.
    bool BCanWrite() {
        // Both the lock manager and the table object come from session B, so the locks are asked
        // for in B's name and meet those of session A as another session's.
        TVODDatabaseLockManager& locks = *b.database->LockManager;
        TVODBaseTable& table = CatalogTable(b, "Companies");
        bool taken = false;
        try {
            locks.LockObject(table, vodlock::Transaction, 0);
            taken = locks.LockObject(table, vodlock::Write, 0);
        } catch (const EVODException&) {
        }
        // A refusal may come as a false result or as an exception; both leave taken false. The
        // write lock is given back here only if it was obtained, and before the transaction lock,
        // the reverse of the order of taking.
        if (taken)
            locks.UnlockObject(table, vodlock::Write);
        locks.UnlockObject(table, vodlock::Transaction);
        return taken;
    }
};

// ---- navigation over the row bitmap ----------------------------------------------------

TEST_F(LocalCursorTest, FilteredNavigationVisitsOnlySetRowsAndKeepsTheEdgeRows) {
    Build(20);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    // The bitmap ends at 10 although the table has 20 rows, so Last has to find bit 9 and not the
    // last row of the table.
    ShowRows(*cursor, 10, {2, 5, 9});

    cursor->First();
    EXPECT_EQ(cursor->GetCurrentRowID(), 2);
    // First sets BOF as soon as it stands on the first shown row; EOF stays clear because rows 5
    // and 9 follow.
    EXPECT_TRUE(cursor->IsBOF());
    EXPECT_FALSE(cursor->IsEOF());
    cursor->Next();
    EXPECT_EQ(cursor->GetCurrentRowID(), 5);
    cursor->Next();
    EXPECT_EQ(cursor->GetCurrentRowID(), 9);
    // No bit is set after 9, so this move changes the EOF flag and leaves the position alone.
    cursor->Next();
    EXPECT_TRUE(cursor->IsEOF());
    EXPECT_EQ(cursor->GetCurrentRowID(), 9) << "the last row stays current";
    EXPECT_EQ(CurrentID(*cursor), 9);

    cursor->First();
    cursor->Prior();
    EXPECT_TRUE(cursor->IsBOF());
    EXPECT_EQ(cursor->GetCurrentRowID(), 2) << "the first row stays current";
    cursor->Last();
    EXPECT_EQ(cursor->GetCurrentRowID(), 9);
    cursor->Prior();
    EXPECT_EQ(cursor->GetCurrentRowID(), 5);
    // The row count is the number of shown rows, here the one stored by ShowRows, while the total
    // row count ignores the bitmap.
    EXPECT_EQ(cursor->GetRowCount(), 3);
    EXPECT_EQ(cursor->GetTotalRowCount(), 20);
}

// With a row-filter event the cursor shows the rows the event accepts, and
// its BOF and EOF say where those rows end, whichever way the skip went:
// the first and last accepted rows stand in for the first and last rows.
TEST_F(LocalCursorTest, RowFilterEventSkipsInTheDirectionOfTheMove) {
    Build(20);
    // The plain and the indexed cursor must give the same answers, because Build's ID order is the
    // physical order as well as the order of the primary key.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", indexed);
        if (indexed)
            cursor->SetActiveIndex(kPrimaryKey);
        std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
        // The event below reads its ID from row, which works because the cursor loads a candidate
        // into CurrentRow before it asks the event. Without this assignment the event would judge
        // values that do not belong to the candidate.
        cursor->CurrentRow = row.get();
        cursor->OnRowFilter = [&](bool& accept) {
            // Of the IDs 1 to 20 this accepts 3, 6, 9, 12, 15 and 18. Rows are refused at both
            // ends, 1 and 2 as well as 19 and 20, so First and Last each have to skip before they
            // can stop.
            accept = row->RowValues->GetValue(col::ID)->GetAsInteger() % 3 == 0;
        };
        auto at = [&](int32_t id, bool bof, bool eof) {
            EXPECT_EQ(CurrentID(*cursor), id);
            EXPECT_EQ(cursor->IsBOF(), bof) << id;
            EXPECT_EQ(cursor->IsEOF(), eof) << id;
        };

        cursor->Last();
        at(18, false, true);
        // Reading the row stood on keeps the cursor there.
        cursor->GetCurrentRow(*cursor->CreateRow(), false);
        at(18, false, true);
        std::vector<int32_t> backward;
        // (Bounded, so that a walk that never reaches BOF ends.)
        for (int32_t id = CurrentID(*cursor); !cursor->IsBOF() && backward.size() < 20;
             id = CurrentID(*cursor)) {
            // The ID is stored before the move, so 3 gets into the list only if the step from 6
            // arrives there with BOF still clear. The next Prior finds just 2 and 1, both refused,
            // sets BOF and stays on 3. First differs in that it sets BOF on arrival.
            backward.push_back(id);
            cursor->Prior();
        }
        EXPECT_EQ(backward, (std::vector<int32_t>{18, 15, 12, 9, 6, 3}));
        at(3, true, false);

        cursor->First();
        at(3, true, false);
        cursor->Next();
        at(6, false, false);
        // Past the last accepted row: back on it, with EOF set.
        cursor->Last();
        // Rows 19 and 20 lie ahead and are refused, so the skip runs off the end and has to come
        // back to 18.
        cursor->Next();
        at(18, false, true);
        // Nothing accepted: both bounds.
        cursor->OnRowFilter = [](bool& accept) { accept = false; };
        // With every row refused there is no accepted row to stand on, and both flags tell a
        // caller's loop to stop at once, in either direction.
        cursor->First();
        EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
        cursor->OnRowFilter = nullptr;
        // The cursor holds a plain pointer to row, and row is declared after the cursor and so
        // destroyed before it. Clearing the pointer keeps the cursor from reaching a destroyed row
        // while it is torn down.
        cursor->CurrentRow = nullptr;
    }
}

// The table has five rows but no bit is set. Row number 0 stands for no current row, which is
// unambiguous because rows are numbered from 1. First and Last are both tried since they search
// the bitmap from opposite ends.
TEST_F(LocalCursorTest, AnEmptyBitmapShowsNoRow) {
    Build(5);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    ShowRows(*cursor, 5, {});
    for (bool last : {false, true}) {
        last ? cursor->Last() : cursor->First();
        EXPECT_EQ(cursor->GetCurrentRowID(), 0);
        EXPECT_TRUE(cursor->IsBOF());
        EXPECT_TRUE(cursor->IsEOF());
    }
    EXPECT_EQ(cursor->GetRowCount(), 0);
}

TEST_F(LocalCursorTest, ReadAheadFollowsRunsOfSetBits) {
    Build(3);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    ShowRows(*cursor, 20, {3, 11, 12, 13, 14, 16});
    // The start row is not part of the count: forward from 10 the run is 11, 12, 13 and 14. It
    // ends at the clear bit 15, so row 16 beyond the gap does not add to it.
    EXPECT_EQ(cursor->ReadAheadCount(10, kDirectionForward, 100), 4);
    EXPECT_EQ(cursor->ReadAheadCount(10, kDirectionForward, 2), 2) << "capped by max";
    // Backward from 15 the same run is met as 14, 13, 12, 11 and ends at the clear bit 10.
    EXPECT_EQ(cursor->ReadAheadCount(15, kDirectionBackward, 100), 4);
    // Without a direction there is no run to follow, and the answer is the one row itself,
    // whatever the maximum.
    EXPECT_EQ(cursor->ReadAheadCount(10, kDirectionNone, 100), 1);
}

// Runs of four shown rows far apart, as the rows of one key of a joined
// table: each run comes from disk in one read of its own rows, whichever
// way the walk goes; a read one row short made the next row look like a
// scan and read ahead rows no filter shows.
TEST_F(LocalCursorTest, AFilteredWalkReadsEachRunOfShownRowsInOneRead) {
    Build(400);
    const std::vector<int32_t> shown = {41, 42, 43, 44, 121, 122, 123, 124, 201, 202, 203, 204};
    for (bool backward : {false, true}) {
        // B did not write the rows: its cache starts empty.
        std::unique_ptr<TVODLocalCursor> cursor = Open(b, "Companies");
        ShowRows(*cursor, 400, shown);
        TVODRowsetManager& rowset = cursor->Rowset();
        // The cache is emptied for both directions, so that rows kept from an earlier pass cannot
        // lower the number of reads. The statistics are reset last, which leaves only the walk in
        // the figures.
        rowset.DiscardCache(false);
        rowset.ResetStatistics();
        std::vector<int32_t> ids;
        backward ? cursor->Last() : cursor->First();
        // The loop ends on the flag and not on the row, because a move past the last shown row
        // leaves that row current.
        while (!(backward ? cursor->IsBOF() : cursor->IsEOF())) {
            ids.push_back(CurrentID(*cursor));
            backward ? cursor->Prior() : cursor->Next();
        }
        // A backward walk collects 204 down to 41; turned round, it can be compared with the same
        // ascending list.
        if (backward)
            std::reverse(ids.begin(), ids.end());
        EXPECT_EQ(ids, shown) << backward;
        EXPECT_EQ(rowset.Statistics().Reads, 3) << backward;
        // Three runs of four rows make 12 blocks. The byte count is checked besides the number of
        // reads because three reads that ran on past rows 44, 124 or 204 would still count as
        // three.
        EXPECT_EQ(rowset.Statistics().BytesRead, 12 * rowset.GetBlockSize()) << backward;
    }
}

// An unindexed condition tested on the rows an indexed one keeps reads
// those rows, a run of them in one read.
TEST_F(LocalCursorTest, AConditionTestedRowByRowReadsTheRunItIsGivenInOneRead) {
    Build(400);
    std::unique_ptr<TVODLocalCursor> cursor = Open(b, "Companies");
    TVODRowsetManager& rowset = cursor->Rowset();
    rowset.DiscardCache(false);
    rowset.ResetStatistics();
    // The ID bounds leave four rows, and the Town condition, which holds for each of them, has to
    // fetch those rows to be tested.
    cursor->ActivateFilter(
        cursor->CreateFilter("ID >= 121 AND ID <= 124 AND Town <> 'Nowhere'", false, false, false));
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{121, 122, 123, 124}));
    // The visible rows have already been walked at this point, so the single read covers the
    // evaluation and the walk: the rows tested by the filter are still cached when the cursor
    // visits them.
    EXPECT_EQ(rowset.Statistics().Reads, 1);
    EXPECT_EQ(rowset.Statistics().BytesRead, 4 * rowset.GetBlockSize());
}

// The same on rows an index gives scattered over the file (Status = ID
// mod 10): a read spans the rows between nearby given ones instead of
// costing a read per row, and caches only the given rows; a condition that
// reads each row's CLOB leaves the span it reads in between.
TEST_F(LocalCursorTest, AConditionTestedOnScatteredRowsReadsThroughShortGaps) {
    Build(400);
    std::vector<int32_t> expected;
    // The expected rows are 2, 12, 22 and so on to 392, which makes 40 rows with nine others
    // between neighbours.
    for (int32_t id = 2; id <= 400; id += 10)
        expected.push_back(id);
    // Both conditions hold for every row the index gives, so the same 40 rows remain and only the
    // way of reading them differs: Town lies in the row, Notes is the CLOB.
    for (const char* other : {"Town <> 'Nowhere'", "Notes <> 'Nowhere'"}) {
        SCOPED_TRACE(other);
        std::unique_ptr<TVODLocalCursor> cursor = Open(b, "Companies");
        TVODRowsetManager& rowset = cursor->Rowset();
        rowset.DiscardCache(false);
        rowset.ResetStatistics();
        cursor->ActivateFilter(
            cursor->CreateFilter(std::string("Status = 2 AND ") + other, false, false, false));
        // The count is taken before the visible rows are walked, so that the walk can be compared
        // with it at the end.
        const int64_t reads = rowset.Statistics().Reads;
        // A read per longest sparse run over the 400 rows, not one per row.
        const int32_t run =
            std::min(rowset.GetReadAheadCount(), kMaxBufferedRunBytes / rowset.GetBlockSize());
        EXPECT_GE(reads, 1);
        // The bound allows one read per span of run rows and one more for a partial span. With a
        // run of 100 rows that would be 400 / 100 + 1 = 5 reads, against 40 for a read per row.
        EXPECT_LE(reads, 400 / run + 1);
        EXPECT_NE(rowset.FindCached(12), nullptr);
        // Row 13 lies between the given rows 12 and 22, so its bytes may pass through the read,
        // but it must not take up a place in the cache.
        EXPECT_EQ(rowset.FindCached(13), nullptr);
        EXPECT_EQ(VisibleIDs(*cursor), expected);
        // An unchanged count shows that the kept rows were still cached, so walking them cost no
        // further read.
        EXPECT_EQ(rowset.Statistics().Reads, reads);
    }
}

// The rows are met in row order; on ByStatus (Status = ID mod 10) their
// keys come out of key order, and of equal lowest or highest keys the
// first met bounds the span.
TEST_F(LocalCursorTest, KeySpanOfRowsIsTheirLowestAndHighestKey) {
    struct SpanCase {
        int32_t indexNo;
        std::vector<int32_t> rows;
        int32_t start;  // the key value and the row of the lowest key
        int32_t startRow;
        int32_t end;  // and of the highest
        int32_t endRow;
    };
    // On index 2 the key is the row number mod 10. The rows 4, 7, 9, 13, 17 have the keys 4, 7, 9,
    // 3, 7, so the span runs from key 3 in row 13 to key 9 in row 9. The rows 9, 12, 19, 22 have
    // 9, 2, 9, 2, and the first met of each pair, rows 12 and 9, are the bounds.
    const SpanCase cases[] = {
        {kPrimaryKey, {7, 3, 9}, 3, 3, 9, 9},
        {2, {3, 13, 23}, 3, 3, 3, 3},
        {2, {4, 7, 9, 13, 17}, 3, 13, 9, 9},
        {2, {9, 12, 19, 22}, 2, 12, 9, 9},
    };
    Build(30);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    TVODExprRangeFilter& span = cursor->LastLevel().KeySpanFilter();
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.startRow);
        // One filter object serves all the cases, so the bits of the case before have to go first;
        // a bit left over would widen the span.
        span.Bitmap().ClearAll();
        span.Bitmap().Size = cursor->GetRowSlotCount();
        for (int32_t row : c.rows)
            span.Bitmap().SetBit(row);
        // Prepare names the index before Evaluate reads keys, and is repeated for each case
        // because the index changes between them.
        span.Prepare(c.indexNo);
        span.Evaluate(0, c.indexNo);
        EXPECT_EQ(span.StartValues()->GetValue(0)->GetAsInteger(), c.start);
        EXPECT_EQ(span.EndValues()->GetValue(0)->GetAsInteger(), c.end);
        // Equal keys count separately: the rows 3, 13 and 23 share the key 3 but give a count of
        // 3.
        EXPECT_EQ(span.ShownKeyCount(), static_cast<int32_t>(c.rows.size()));
        // Here the key is the ID and belongs to one row, so the values compared above already
        // settle which rows bound the span.
        if (c.indexNo == kPrimaryKey)
            continue;
        EXPECT_EQ(span.StartValues()->GetRowID(), c.startRow);
        EXPECT_EQ(span.EndValues()->GetRowID(), c.endRow);
    }
}

TEST_F(LocalCursorTest, UnfilteredWalkSkipsDeletedRowsAndSlotsBeingReused) {
    Build(6);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->SetToRowID(3);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    // DeleteRow works on a row image, so the row is read into one first.
    cursor->GetCurrentRow(*row, false);
    ASSERT_TRUE(cursor->DeleteRow(*row));
    // A slot taken for an insert that has not been written yet: it stays
    // pinned with its in-memory status while the cursor walks.
    TVODRowsetManager& rowset = cursor->Rowset();
    // AllocateBlock is called inside a write that is cancelled at the end, so the slot reaches the
    // state of a half-done insert without a row being stored.
    rowset.BeginWrite();
    TVODRowsetRow* slot = rowset.AllocateBlock();
    slot->SetStatus(kRowReused);
    ASSERT_EQ(slot->GetBlockNo(), 3) << "the deleted slot is taken again";

    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{1, 2, 4, 5, 6}));
    EXPECT_EQ(cursor->GetRowCount(), 5);
    // The condition holds for every row, so the evaluation could answer 6 only by counting slot 3.
    // This covers the path that builds the bitmap, after the walk above has covered the one
    // without it.
    int32_t id = cursor->CreateFilter("ID > 0", false, false, false);
    cursor->ActivateFilter(id);
    EXPECT_EQ(cursor->GetRowCount(), 5) << "the reused slot is never counted";
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{1, 2, 4, 5, 6}));
    // The pin on the slot is given back before the write is cancelled.
    rowset.ReleaseBlock(slot);
    rowset.CancelWrite();
}

// ---- the indexed cursor ----------------------------------------------------------------

TEST_F(LocalCursorTest, IndexedCursorWalksItsActiveIndex) {
    Build(0);
    {
        std::unique_ptr<TVODLocalCursor> writer = Open(a, "Companies");
        // The rows go in from 25 down to 1, so their physical order is the reverse of the ID
        // order. An ascending walk can then come only from the index.
        for (int32_t id = 25; id >= 1; --id)
            InsertCompany(*writer, id);
    }
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", true);
    ASSERT_NE(dynamic_cast<TVODIndexedLocalCursor*>(cursor.get()), nullptr);
    EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryKey);
    std::vector<int32_t> ids = VisibleIDs(*cursor);
    ASSERT_EQ(ids.size(), 25u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    cursor->SetActiveIndex(kByName);
    std::vector<std::string> names;
    cursor->First();
    while (!cursor->IsEOF()) {
        names.push_back(CurrentText(*cursor, col::Name));
        cursor->Next();
    }
    ASSERT_EQ(names.size(), 25u);
    // The name index orders without regard to case, so the names are lowered before they are
    // compared; a plain comparison puts every capital before every small letter. The cast to
    // unsigned char is needed because tolower is undefined for negative values other than EOF.
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [&](const auto& x, const auto& y) { return lower(x) < lower(y); }));

    // Next on the last row sets EOF and keeps that row.
    cursor->Last();
    std::string last = CurrentText(*cursor, col::Name);
    cursor->Next();
    EXPECT_TRUE(cursor->IsEOF());
    EXPECT_EQ(CurrentText(*cursor, col::Name), last);
}

TEST_F(LocalCursorTest, FindKeyExactAndNearest) {
    Build(25);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", true);
    auto absent = Key(*cursor, kPrimaryKey, [](TVODValue& v) { v.SetAsInteger(999); });
    EXPECT_FALSE(cursor->FindKey(*absent, false, false));
    auto present = Key(*cursor, kPrimaryKey, [](TVODValue& v) { v.SetAsInteger(17); });
    EXPECT_TRUE(cursor->FindKey(*present, false, false));
    EXPECT_EQ(CurrentID(*cursor), 17);

    // The active index has to match the layout of the keys that follow.
    cursor->SetActiveIndex(kByName);
    auto prefix = Key(*cursor, kByName, [](TVODValue& v) { v.SetAsString("Ab"); });
    EXPECT_TRUE(cursor->FindKey(*prefix, true, false));
    EXPECT_EQ(CurrentText(*cursor, col::Name), "Abcdef") << "the first key starting with Ab";
    auto between = Key(*cursor, kByName, [](TVODValue& v) { v.SetAsString("Bz"); });
    // A miss still moves the cursor: no name starts with Bz, so the result is false, yet the
    // cursor stands on the next key. A caller has to go by the result and not by the position.
    EXPECT_FALSE(cursor->FindKey(*between, true, false));
    EXPECT_EQ(CurrentText(*cursor, col::Name), "Cobalt") << "nearest: the next key";
}

TEST_F(LocalCursorTest, BookmarkOfADeletedRowIsNotFound) {
    Build(10);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", true);
    auto four = Key(*cursor, kPrimaryKey, [](TVODValue& v) { v.SetAsInteger(4); });
    // The key holds the value 4 and no link to the row itself, so the same object can be tried
    // again once the row is deleted.
    EXPECT_TRUE(cursor->SetToBookmark(*four));
    EXPECT_EQ(CurrentID(*cursor), 4);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->GetCurrentRow(*row, false);
    ASSERT_TRUE(cursor->DeleteRow(*row));
    EXPECT_FALSE(cursor->SetToBookmark(*four));
    EXPECT_EQ(CurrentID(*cursor), 5) << "the cursor stands on the key that followed";
}

TEST_F(LocalCursorTest, SequenceNumbersAndKeyRangesFollowTheActiveIndex) {
    Build(20);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", true);
    cursor->SetActiveIndex(kByStatus);
    // Status order: 10 and 20 (status 0) first, then 1 and 11.
    EXPECT_TRUE(cursor->SetToSequenceNo(3));
    EXPECT_EQ(cursor->GetRowCount(), 20);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->ReadCurrentRow(*row);
    EXPECT_EQ(row->RowValues->GetValue(col::Status)->GetAsInteger(), 1);

    // A range over Status 3 to 5 holds a row of status 4, not one of 7.
    TVODRangeFilter range(*cursor);
    // The range gets its index before its bounds are filled, since the start and end values are
    // those of that index's columns.
    range.Prepare(kByStatus);
    range.StartValues()->UseColumns(1);
    range.StartValues()->GetValue(0)->SetAsSmallInt(3);
    range.EndValues()->UseColumns(1);
    range.EndValues()->GetValue(0)->SetAsSmallInt(5);
    // The row read above has Status 1, outside 3 to 5, and is still accepted: a range that is not
    // active excludes nothing.
    EXPECT_TRUE(cursor->IsRowInKeyRange(range, *row->RowValues, kByStatus)) << "inactive";
    range.SetActive(true);
    // Only the row image in memory changes here. IsRowInKeyRange judges the values it is handed,
    // so no row has to be written to test it.
    row->RowValues->GetValue(col::Status)->SetAsSmallInt(4);
    EXPECT_TRUE(cursor->IsRowInKeyRange(range, *row->RowValues, kByStatus));
    row->RowValues->GetValue(col::Status)->SetAsSmallInt(7);
    EXPECT_FALSE(cursor->IsRowInKeyRange(range, *row->RowValues, kByStatus));
    range.SetActive(false);
}

// Sequence numbers count the rows the cursor shows, in its order: with a
// filter, the k-th row kept, on an index or in physical order.
TEST_F(LocalCursorTest, SequenceNumbersCountTheRowsAFilterKeeps) {
    Build(40);
    struct Case {
        const char* Filter;
        std::vector<int32_t> Kept;  // in ID order, which is also physical order
    };
    std::vector<int32_t> odd, notFourth;
    for (int32_t id = 1; id <= 40; ++id) {
        if (id % 2 == 1)
            odd.push_back(id);
        if (id % 4 != 0)
            notFourth.push_back(id);
    }
    // The first filter keeps 20 of the 40 rows, the second 30. Their gaps differ: the odd IDs
    // alternate, while 1, 2, 3, 5, 6, 7 come in threes.
    const Case cases[] = {{"ID MOD 2 = 1", odd}, {"ID MOD 4 <> 0", notFourth}};
    for (int32_t activeIndex : {-1, kPrimaryKey}) {
        // Without an active index the rows stand in physical order.
        std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", activeIndex >= 0);
        if (activeIndex >= 0)
            cursor->SetActiveIndex(activeIndex);
        for (const Case& c : cases) {
            const int32_t id = cursor->CreateFilter(c.Filter, false, false, false);
            cursor->ActivateFilter(id);
            const int32_t kept = static_cast<int32_t>(c.Kept.size());
            ASSERT_EQ(cursor->GetRowCount(), kept);
            // Sequence numbers start at 1, hence Kept[k - 1]. For 30 kept rows the loop tries 1,
            // 2, 15, 16, 29 and 30, the ends and both sides of the middle; the 15th of them is ID
            // 19 and the 16th is 21.
            for (int32_t k : {1, 2, kept / 2, kept / 2 + 1, kept - 1, kept}) {
                SCOPED_TRACE(std::string(c.Filter) + ", index " + std::to_string(activeIndex) +
                             ", k " + std::to_string(k));
                EXPECT_TRUE(cursor->SetToSequenceNo(k));
                EXPECT_EQ(CurrentID(*cursor), c.Kept[k - 1]);
            }
            // Past the last row kept: the last one.
            EXPECT_TRUE(cursor->SetToSequenceNo(kept + 5));
            EXPECT_EQ(CurrentID(*cursor), c.Kept.back());
            // Active filters narrow each other, so the first one has to go before the next case:
            // with both active the second case would keep 20 rows instead of 30.
            cursor->DropFilter(id);
        }
    }
}

// A query whose sensitive result the cursor is, recording what it is asked.
class RecordingQuery : public TVODCursorQueryLink {
public:
    // The cursor asks this before it hands over a row; while the answer is false,
    // AssignFirstSourceRow is not called.
    bool HasSourcesSetUp() override { return SetUp; }
    // The row number is copied, because the row belongs to the caller.
    void AssignFirstSourceRow(const TVODCursorRow& row) override { Rows.push_back(row.RowNo); }
    // The result says whether the query's answer has changed, and NeedsRefresh passes it on. The
    // step count shows how often the cursor asked.
    bool ExecuteQueryStep() override {
        ++Steps;
        return Changed;
    }
    // A count rather than a flag, so that a second detach of the same query would show.
    void DetachCursor() override { ++Detached; }

    bool SetUp = false;
    bool Changed = false;
    std::vector<int32_t> Rows;
    int32_t Steps = 0;
    int32_t Detached = 0;
};

TEST_F(LocalCursorTest, ALinkedQueryGetsTheRowsReadAndIsAskedForChanges) {
    Build(3);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    // The cursor links to these queries by plain pointer and does not own them. They are destroyed
    // before the cursor, so the test has to end with neither still attached.
    RecordingQuery first;
    RecordingQuery second;
    cursor->AttachQueryManager(&first);
    cursor->SetToRowID(2);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->ReadCurrentRow(*row);
    EXPECT_TRUE(first.Rows.empty()) << "its sources are not set up yet";
    first.SetUp = true;
    cursor->ReadCurrentRow(*row);
    EXPECT_EQ(first.Rows, (std::vector<int32_t>{2}));

    EXPECT_FALSE(cursor->NeedsRefresh());
    first.Changed = true;
    EXPECT_TRUE(cursor->NeedsRefresh());
    // Two calls of NeedsRefresh ran two steps, one answering false and one true, so the cursor
    // asks anew each time and keeps no earlier answer.
    EXPECT_EQ(first.Steps, 2);

    cursor->AttachQueryManager(&second);
    // A cursor has one linked query at a time: attaching another tells the old one that it is
    // detached.
    EXPECT_EQ(first.Detached, 1);
    cursor->FreeCursor();
    EXPECT_EQ(second.Detached, 1);
    // The first query was replaced earlier, so freeing the cursor must not tell it a second time.
    EXPECT_EQ(first.Detached, 1);
}

// ---- changing rows ---------------------------------------------------------------------

TEST_F(LocalCursorTest, ReadOnlyCursorRefusesChangesAndLogsThem) {
    Build(3);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", false, true);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    // ID 50 is not taken in a table of three rows, so a duplicate key cannot be the reason for the
    // refusal.
    row->RowValues->GetValue(col::ID)->SetAsInteger(50);
    EXPECT_EQ(ErrorOf([&] { cursor->InsertRow(*row); }),
              "1000 An error occurred with the cursor Companies (An attempt was made to update a "
              "read-only cursor)");
    EXPECT_TRUE(Logged(a.session, 1000, vodcursorop::InsertRow));
    EXPECT_EQ(cursor->GetTotalRowCount(), 3);
}

TEST_F(LocalCursorTest, ConstrainedCursorRefusesARowItsFiltersReject) {
    Build(20);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->ActivateFilter(cursor->CreateFilter("Status = 3", false, false, false));
    ASSERT_EQ(cursor->GetRowCount(), 2);
    // The active filter itself is the constraint. Before this flag is set it decides only which
    // rows are shown.
    cursor->Constrained = true;
    EXPECT_EQ(ErrorOf([&] {
                  InsertCompany(*cursor, 104);  // Status 4
              }),
              "1009 The cursor is constrained and this row violates the current cursor "
              "constraint condition(s)");
    EXPECT_TRUE(Logged(a.session, 1009, vodcursorop::InsertRow));
    EXPECT_EQ(cursor->GetTotalRowCount(), 20) << "nothing inserted";

    // Status 3 passes the filter. The total goes from 20 to 21, which also shows that the refused
    // row left nothing behind, and the shown rows 3 and 13 are joined by 103.
    InsertCompany(*cursor, 103);
    EXPECT_EQ(cursor->GetRowCount(), 3);
    EXPECT_EQ(cursor->GetTotalRowCount(), 21);
}

TEST_F(LocalCursorTest, InsertThroughAFilteredCursorEvaluatesOnlyTheNewRow) {
    Build(60);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->ActivateFilter(cursor->CreateFilter("Town = 'York'", false, false, false));
    int32_t before = cursor->GetRowCount();
    ASSERT_EQ(before, 15);
    // Hits and misses are added so that every row access counts, from the cache or from disk.
    // Misses alone would hide a full evaluation over cached rows.
    int64_t reads = cursor->Rowset().Statistics().Hits + cursor->Rowset().Statistics().Misses;
    InsertCompany(*cursor, 61,
                  [](TVODCursorRowValues& v) { v.GetValue(col::Town)->SetAsString("York"); });
    int64_t after = cursor->Rowset().Statistics().Hits + cursor->Rowset().Statistics().Misses;
    EXPECT_EQ(cursor->GetRowCount(), before + 1);
    EXPECT_LT(after - reads, 10) << "a re-evaluation would read all 61 rows";
    EXPECT_EQ(CurrentID(*cursor), 61) << "the new row is current";
}

TEST_F(LocalCursorTest, RowsInsertedAfterItsFilterWentShowAndAFilterAgainCountsThem) {
    Build(60);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    const int32_t york = cursor->CreateFilter("Town = 'York'", false, false, false);
    cursor->ActivateFilter(york);
    ASSERT_EQ(cursor->GetRowCount(), 15);
    cursor->DropFilter(york);
    ASSERT_EQ(cursor->GetRowCount(), 60);
    // These rows arrive while no filter is active, so no evaluation places them in a bitmap at
    // this time.
    InsertCompany(*cursor, 61);  // York
    InsertCompany(*cursor, 62);  // Bath
    EXPECT_EQ(cursor->GetRowCount(), 62);
    EXPECT_EQ(CurrentID(*cursor), 62);
    cursor->Last();
    EXPECT_EQ(CurrentID(*cursor), 62);
    cursor->Prior();
    EXPECT_EQ(CurrentID(*cursor), 61);
    // The new filter has to take in the rows added in between: 61 joins the 15 rows of York, while
    // 62 is in Bath and stays out.
    cursor->ActivateFilter(cursor->CreateFilter("Town = 'York'", false, false, false));
    EXPECT_EQ(cursor->GetRowCount(), 16);
    cursor->Last();
    EXPECT_EQ(CurrentID(*cursor), 61);
}

TEST_F(LocalCursorTest, FreeingTwiceDoesNothingAndReleasesTheRowLocks) {
    Build(5);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->SetToRowID(3);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->GetCurrentRow(*row, false);
    cursor->LockRow(*row);
    EXPECT_TRUE(cursor->IsCurrentRowLocked());

    std::unique_ptr<TVODLocalCursor> other = Open(b, "Companies");
    other->SetToRowID(3);
    std::unique_ptr<TVODCursorRow> theirs = other->CreateRow();
    other->GetCurrentRow(*theirs, false);
    // Session B may read the locked row, as the line before shows; what it is refused is the lock.
    EXPECT_EQ(ErrorOf([&] { other->LockRow(*theirs); }).substr(0, 4), "1005");

    // The row was not unlocked beforehand, so B's later success shows that freeing the cursor gave
    // the lock back.
    cursor->FreeCursor();
    EXPECT_TRUE(cursor->Freed);
    EXPECT_NO_THROW(cursor->FreeCursor());
    EXPECT_NO_THROW(other->LockRow(*theirs));
    EXPECT_TRUE(other->IsCurrentRowLocked());
}

TEST_F(LocalCursorTest, EditLockUnderPessimisticLockingLastsUntilTheUpdate) {
    Build(5);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    std::unique_ptr<TVODLocalCursor> other = Open(b, "Companies");
    cursor->SetToRowID(2);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->GetCurrentRow(*row, false);
    // The first read loads the row without a lock. This second one, with true, takes the edit lock
    // for the image already held.
    cursor->GetCurrentRow(*row, true);
    other->SetToRowID(2);
    std::unique_ptr<TVODCursorRow> theirs = other->CreateRow();
    // B takes its copy before the update. That makes the copy out of date afterwards, which the
    // last check depends on.
    other->GetCurrentRow(*theirs, false);
    EXPECT_EQ(ErrorOf([&] { other->GetCurrentRow(*theirs, true); }).substr(0, 4), "1005");

    row->RowValues->GetValue(col::Town)->SetAsString("Wells");
    ASSERT_TRUE(cursor->UpdateRow(*row));
    EXPECT_EQ(CurrentText(*cursor, col::Town), "Wells");
    EXPECT_EQ(ErrorOf([&] { other->GetCurrentRow(*theirs, true); }).substr(0, 4), "1008")
        << "the lock is gone; the row B holds is out of date";
}

TEST_F(LocalCursorTest, EmptyingThroughTheCursorLeavesNoRowToShow) {
    Build(8);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->ActivateFilter(cursor->CreateFilter("Status < 5", false, false, false));
    ASSERT_EQ(cursor->GetRowCount(), 4);
    // The filter shows rows 1 to 4, but Empty is not limited to them: the total falls to 0, so
    // rows 5 to 8 go as well.
    cursor->Empty();
    EXPECT_EQ(cursor->GetTotalRowCount(), 0);
    EXPECT_EQ(cursor->GetRowCount(), 0);
    cursor->First();
    EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
}

TEST_F(LocalCursorTest, StatementModeShowsEveryRowAsFiltered) {
    Build(6);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->SetStatementMode(true);
    // No filter has been created; the mode alone makes the cursor report itself as filtered, with
    // all six rows visible.
    EXPECT_TRUE(cursor->IsFiltered());
    EXPECT_EQ(cursor->GetRowCount(), 6);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    cursor->SetStatementMode(false);
    EXPECT_FALSE(cursor->IsFiltered());
}

TEST_F(LocalCursorTest, ASeventhReferencedViewIsRefused) {
    Build(1);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    TVODBaseTable& table = CatalogTable(a, "Companies");
    // Each call opens the same manager once more and raises its OpenCount, so each reference has
    // to be closed by someone.
    auto open = [&] {
        return &static_cast<TVODVirtualTableManager&>(
            a.database->TableManagers->OpenManager(table, vodlock::Shared));
    };
    // A null view is ignored and takes up none of the places.
    cursor->AddReferencedView(nullptr);
    EXPECT_EQ(cursor->ReferencedViewCount(), 0);
    for (int32_t i = 0; i < kMaxReferencedViews; ++i)
        cursor->AddReferencedView(open());
    TVODVirtualTableManager* seventh = open();
    EXPECT_EQ(ErrorOf([&] { cursor->AddReferencedView(seventh); }),
              "902 An error occurred with the view Companies (Views cannot be nested more than "
              "6 levels deep)");
    // The refused view was not taken over by the cursor, so the test closes the reference it
    // opened. For the accepted ones the cursor does this in ReleaseReferencedViews.
    seventh->Close(false, true);
    // One reference comes from opening the cursor and the others from the accepted views.
    EXPECT_EQ(seventh->OpenCount, 1 + kMaxReferencedViews);
    cursor->ReleaseReferencedViews();
    EXPECT_EQ(cursor->ReferencedViewCount(), 0);
    EXPECT_EQ(seventh->OpenCount, 1) << "only the cursor's own reference is left";
}

// ---- two sessions ----------------------------------------------------------------------

TEST_F(LocalCursorTest, ARowInsertedByAnotherSessionAppearsInTheFilter) {
    Build(30);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->ActivateFilter(cursor->CreateFilter("Status = 5", false, false, false));
    ASSERT_EQ(cursor->GetRowCount(), 3);
    cursor->First();
    {
        std::unique_ptr<TVODLocalCursor> writer = Open(b, "Companies");
        InsertCompany(*writer, 35);
    }
    // The move itself notices B's commit and evaluates the filter again, so the count includes ID
    // 35 without a call of Refresh.
    cursor->Next();
    EXPECT_EQ(cursor->GetRowCount(), 4);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{5, 15, 25, 35}));
}

TEST_F(LocalCursorTest, RefreshPicksUpAnotherSessionsChanges) {
    Build(10);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->ActivateFilter(cursor->CreateFilter("Town = 'Ely'", false, false, false));
    ASSERT_EQ(cursor->GetRowCount(), 2);  // 3 and 7
    cursor->Refresh();
    EXPECT_EQ(cursor->GetRowCount(), 2) << "nothing changed";
    {
        std::unique_ptr<TVODLocalCursor> writer = Open(b, "Companies");
        // Row 7 leaves the filter by moving to York and the new row 11 enters it. The count
        // therefore stays 2, and only the list of IDs shows that the refresh took both changes in.
        writer->SetToRowID(7);
        std::unique_ptr<TVODCursorRow> row = writer->CreateRow();
        writer->GetCurrentRow(*row, false);
        writer->GetCurrentRow(*row, true);
        row->RowValues->GetValue(col::Town)->SetAsString("York");
        ASSERT_TRUE(writer->UpdateRow(*row));
        InsertCompany(*writer, 11);  // Ely
    }
    cursor->Refresh();
    EXPECT_EQ(cursor->GetRowCount(), 2);
    EXPECT_EQ(VisibleIDs(*cursor), (std::vector<int32_t>{3, 11}));
}

TEST_F(LocalCursorTest, UnlockingAndCancellingLetOtherSessionsLock) {
    Build(4);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    std::unique_ptr<TVODLocalCursor> other = Open(b, "Companies");
    // Reads the row without locking it and hands the image to the caller, so that each lock in the
    // test is taken by an explicit call.
    auto rowOf = [](TVODLocalCursor& c, int32_t rowNo) {
        c.SetToRowID(rowNo);
        std::unique_ptr<TVODCursorRow> row = c.CreateRow();
        c.GetCurrentRow(*row, false);
        return row;
    };
    std::unique_ptr<TVODCursorRow> mine = rowOf(*cursor, 1);
    cursor->LockRow(*mine);
    cursor->LockRow(*mine);  // already held: nothing new
    std::unique_ptr<TVODCursorRow> theirs = rowOf(*other, 1);
    EXPECT_EQ(ErrorOf([&] { other->LockRow(*theirs); }).substr(0, 4), "1005");
    EXPECT_TRUE(Logged(b.session, 1005, vodcursorop::LockRow));
    // One unlock is enough after two calls of LockRow: the locks on a row are not counted.
    cursor->UnlockRow(*mine);
    EXPECT_FALSE(cursor->IsCurrentRowLocked());
    EXPECT_NO_THROW(other->LockRow(*theirs));
    other->UnlockRow(*theirs);

    // The edit lock of a cancelled edit goes with the cancel.
    std::unique_ptr<TVODCursorRow> edited = rowOf(*cursor, 2);
    cursor->GetCurrentRow(*edited, true);
    edited->RowValues->GetValue(col::Town)->SetAsString("Wells");
    // B reads the row while A's edit is pending. The edit is cancelled and nothing is stored, so
    // this image is still current when B locks with it below.
    std::unique_ptr<TVODCursorRow> blocked = rowOf(*other, 2);
    EXPECT_EQ(ErrorOf([&] { other->LockRow(*blocked); }).substr(0, 4), "1005");
    cursor->CancelRow(*edited);
    // Cancelling clears the modified mark in the row image besides giving up the lock, so the
    // dropped edit is not taken for a pending change.
    EXPECT_FALSE(static_cast<TVODRowValue*>(edited->RowValues->GetValue(col::Town))->IsModified());
    EXPECT_NO_THROW(other->LockRow(*blocked));
}

TEST_F(LocalCursorTest, ARetryFromStorageRepeatsThePositioning) {
    Build(5);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    // Statement mode skips the change check, so the read itself finds that
    // the table changed and asks for the retry.
    cursor->SetStatementMode(true);
    {
        std::unique_ptr<TVODLocalCursor> writer = Open(b, "Companies");
        writer->SetToRowID(3);
        std::unique_ptr<TVODCursorRow> row = writer->CreateRow();
        writer->GetCurrentRow(*row, false);
        writer->GetCurrentRow(*row, true);
        row->RowValues->GetValue(col::Town)->SetAsString("Wells");
        ASSERT_TRUE(writer->UpdateRow(*row));
    }
    cursor->SetToRowID(3);
    EXPECT_EQ(CurrentID(*cursor), 3);
    // Row 3 was in Ely when A opened its cursor, so Wells can come only from a read made after B's
    // commit, and the ID shows that the position survived the retry.
    EXPECT_EQ(CurrentText(*cursor, col::Town), "Wells");
}

TEST_F(LocalCursorTest, NoReadLockOutlivesAPositioningOperation) {
    Build(12);
    // A read lock is taken by hand to show that BCanWrite can answer false; otherwise the checks
    // below would prove nothing.
    a.database->LockManager->LockObject(CatalogTable(a, "Companies"), vodlock::Read, -1);
    ASSERT_FALSE(BCanWrite()) << "the probe sees a read lock";
    a.database->LockManager->UnlockObject(CatalogTable(a, "Companies"), vodlock::Read);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies", true);
    a.session.RecordLockProtocol = kRecordLockOptimistic;
    // The order matters to the moves: First comes before Next and Last before Prior, so each has a
    // row to move from.
    std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"First", [&] { cursor->First(); }},
        {"Next", [&] { cursor->Next(); }},
        {"Last", [&] { cursor->Last(); }},
        {"Prior", [&] { cursor->Prior(); }},
        {"SetToRowID", [&] { cursor->SetToRowID(4); }},
        {"Refresh", [&] { cursor->Refresh(); }},
        {"FindKey",
         [&] {
             auto key = Key(*cursor, kPrimaryKey, [](TVODValue& v) { v.SetAsInteger(6); });
             cursor->FindKey(*key, false, false);
         }},
    };
    for (auto& [name, operation] : operations) {
        // Each operation's change check takes the read lock.
        operation();
        // The probe runs after each operation and not once at the end, so a lock left behind is
        // reported under the name of the operation that kept it.
        EXPECT_TRUE(BCanWrite()) << name;
    }

    // A failing one: the row was deleted by B since A read it.
    cursor->SetToRowID(2);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    // A takes its image of row 2 before B deletes the row, so the later read with the edit flag
    // finds the row gone.
    cursor->GetCurrentRow(*row, false);
    {
        std::unique_ptr<TVODLocalCursor> writer = Open(b, "Companies");
        writer->SetToRowID(2);
        std::unique_ptr<TVODCursorRow> gone = writer->CreateRow();
        writer->GetCurrentRow(*gone, false);
        writer->DeleteRow(*gone);
    }
    EXPECT_EQ(ErrorOf([&] { cursor->GetCurrentRow(*row, true); }).substr(0, 4), "1007");
    EXPECT_TRUE(Logged(a.session, 1007, vodcursorop::GetCurrentRow));
    // The error leaves GetCurrentRow as an exception, so this shows that the read lock is also
    // given back on that way out.
    EXPECT_TRUE(BCanWrite()) << "after a failing operation";
}

// ---- locate ----------------------------------------------------------------------------

TEST_F(LocalCursorTest, LocateWithAndWithoutAnIndexFindsTheSameRow) {
    Build(40);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    auto locate = [&](const std::string& column, const std::function<void(TVODValue&)>& value,
                      bool noCase, int32_t partial) {
        // The columns are declared before the values built on them, so they are destroyed after
        // them.
        std::unique_ptr<TVODMappedCursorColumns> columns = cursor->ParseColumnList(column);
        TVODContainedCursorColumnValues values(*columns);
        value(*values.GetValue(0));
        return cursor->Locate(*columns, values, noCase, partial);
    };

    // The two assertions secure the comparison: ID has an index and Founded has none. If an index
    // on Founded were added, both searches would use one and the scan would go untested.
    ASSERT_GE(cursor->FindIndexForColumns(*cursor->ParseColumnList("ID"), false), 0);
    ASSERT_LT(cursor->FindIndexForColumns(*cursor->ParseColumnList("Founded"), false), 0);
    EXPECT_TRUE(locate(
        "ID", [](TVODValue& v) { v.SetAsInteger(23); }, false, 0));
    int32_t byIndex = cursor->GetCurrentRowID();
    // The cursor is moved away first, so the second search has to find the row itself and cannot
    // pass by standing still.
    cursor->First();
    EXPECT_TRUE(locate(
        "Founded", [](TVODValue& v) { v.SetAsDate(40023); }, false, 0));
    EXPECT_EQ(cursor->GetCurrentRowID(), byIndex);
    EXPECT_EQ(CurrentID(*cursor), 23);

    // Name is case-insensitive: a case-sensitive search scans the rows.
    EXPECT_TRUE(locate(
        "Name", [](TVODValue& v) { v.SetAsString("Abc"); }, false, 3));
    // The last argument was 3, so only the first three characters were compared and "Abc" matches
    // "Abcdef". The searches that pass 0 compare whole values.
    EXPECT_EQ(CurrentText(*cursor, col::Name), "Abcdef");
    cursor->Last();
    EXPECT_TRUE(locate(
        "Name", [](TVODValue& v) { v.SetAsString("abcdef"); }, true, 0));
    EXPECT_EQ(CurrentText(*cursor, col::Name), "Abcdef");
    // A search that ignores case and one that respects it both have to report a miss, and the
    // values used occur in no row.
    EXPECT_FALSE(locate(
        "Name", [](TVODValue& v) { v.SetAsString("Nothing"); }, true, 0));
    EXPECT_FALSE(locate(
        "Town", [](TVODValue& v) { v.SetAsString("Nowhere"); }, false, 0));
}

TEST_F(LocalCursorTest, LocateInAFilteredCursorFindsOnlyVisibleRows) {
    Build(40);
    std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
    cursor->ActivateFilter(cursor->CreateFilter("Status = 2", false, false, false));
    std::unique_ptr<TVODMappedCursorColumns> columns = cursor->ParseColumnList("Town");
    TVODContainedCursorColumnValues values(*columns);
    values.GetValue(0)->SetAsString("Bath");  // IDs 2, 6, 10, ...; Status 2 keeps 2, 22
    EXPECT_TRUE(cursor->Locate(*columns, values, false, 0));
    EXPECT_EQ(CurrentID(*cursor), 2);
    std::unique_ptr<TVODMappedCursorColumns> ids = cursor->ParseColumnList("ID");
    TVODContainedCursorColumnValues six(*ids);
    six.GetValue(0)->SetAsInteger(6);
    // Row 6 exists and ID is indexed, so an index search by itself would find it. Its Status is 6,
    // however, and Locate has to check the key it finds against the shown rows.
    EXPECT_FALSE(cursor->Locate(*ids, six, false, 0)) << "row 6 is filtered out";
}

}  // namespace
}  // namespace exectest
