/*
 * Walks a vector of integers by moving one index, so code that takes a TVODCursor can run with no
 * table behind it. The test fills Rows directly; the moves change Position alone, and a value is
 * copied out only when ReadCurrentRow is called. The steps keep Position between -1 and the row
 * count, while SetToRowID stores what it is given.
 */
#pragma once
// A cursor over rows kept in memory for tests of the layers that hand
// cursors around.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/catalog/vodcursor.h"

// A cursor over rows kept in memory: position -1 is BOF, Count() is EOF.
// Each row holds one integer; the operations no test reaches do nothing.
class MemoryCursor : public TVODCursor {
public:
    using TVODCursor::TVODCursor;

    std::vector<int32_t> Rows;
    // Starts on the first row; with Rows empty this is already EOF, since 0 >= 0.
    int32_t Position = 0;
    // Goes up with each ReadCurrentRow, also when reached through GetCurrentRow, so a test can
    // tell how often rows were fetched rather than stepped over.
    int32_t Reads = 0;

    bool IsRangeSet() const override { return false; }
    TVODKeyValues* GetRangeStartValues() override { return nullptr; }
    TVODKeyValues* GetRangeEndValues() override { return nullptr; }
    bool IsBOF() override { return Position < 0; }
    bool IsEOF() override { return Position >= static_cast<int32_t>(Rows.size()); }
    bool IsFiltered() const override { return false; }
    double GetFilterTime() const override { return 0; }
    // Row IDs count from 1: Position 2 is row ID 3, and SetToRowID(3) leads back to 2.
    int32_t GetCurrentRowID() override { return Position + 1; }
    void SetToRowID(int32_t rowID) override { Position = rowID - 1; }
    int32_t GetRowCount() override { return static_cast<int32_t>(Rows.size()); }
    int32_t GetTotalRowCount() override { return GetRowCount(); }
    // Position must be on a row: neither BOF nor EOF is checked before Rows is indexed.
    void ReadCurrentRow(TVODCursorRow& row) override {
        ++Reads;
        row.RowNo = Position + 1;
        row.RowValues->GetValue(1)->SetAsInteger(Rows[Position]);
    }
    // The template argument is spelled out because Rows.size() is unsigned and std::min could not
    // deduce one type from both arguments. With 3 rows, a step from 2 gives 3, and further steps
    // stay there.
    void StepNext() override { Position = std::min<int32_t>(Position + 1, Rows.size()); }
    void StepPrior() override { Position = std::max(Position - 1, -1); }
    void ReadBlob(int32_t, TVODMemoryStream&, bool, int32_t) override {}
    void WriteBlob(int32_t, int32_t&, int32_t&, int32_t, TVODMemoryStream&) override {}
    void EvaluateRowExpression(TVODColumnExpression&, TVODCursorRowValues&) override {}
    void First() override { Position = 0; }
    void Next() override { StepNext(); }
    void Prior() override { StepPrior(); }
    // With no rows this gives -1, which is BOF, whereas First gives 0, which is EOF.
    void Last() override { Position = static_cast<int32_t>(Rows.size()) - 1; }
    void Refresh() override {}
    void GetCurrentRow(TVODCursorRow& row, bool) override { ReadCurrentRow(row); }
    bool InsertRow(TVODCursorRow&) override { return false; }
    bool UpdateRow(TVODCursorRow&) override { return false; }
    bool DeleteRow(TVODCursorRow&) override { return false; }
    void CancelRow(TVODCursorRow&) override {}
    void Flush() override {}
    bool SetToBookmark(TVODKeyValues&) override { return false; }
    bool SetToSequenceNo(int32_t) override { return false; }
    bool Locate(TVODMappedCursorColumns&, TVODValues&, bool, int32_t) override { return false; }
    void SetRange(TVODKeyValues&, TVODKeyValues&) override {}
    void CancelRange() override {}
    void SetSequenceRange(int32_t, int32_t) override {}
    void CancelSequenceRange() override {}
    int32_t CreateFilter(const std::string&, bool, bool, bool) override { return 0; }
    void DropFilter(int32_t) override {}
    void ActivateFilter(int32_t) override {}
    void DeactivateFilter(int32_t) override {}
    void LoadFromStream(TVODMemoryStream&, int32_t) override {}
    void SaveToStream(TVODMemoryStream&, bool) override {}
    bool ImportFromFile(TVODStream&, const TVODTextFileOptions&) override { return true; }
    bool ExportToFile(TVODStream&, const TVODTextFileOptions&) override { return true; }
    void Resync() override {}
    void Empty() override {}
    void StartCachedUpdates() override {}
    void ApplyCachedUpdates(bool) override {}
    void CancelCachedUpdates() override {}
};
