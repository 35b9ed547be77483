#pragma once
// The rowset navigator walks the row file of a table in physical order
// (slot 1 upward) and performs the physical row operations: insert into a
// free or new slot, update in place, delete to the free list. It keeps a
// private copy of the current row; no cached block stays pinned between
// calls. Every slot is visible here; cursor navigators skip deleted and
// filtered rows through IsRowVisible.

#include <cstdint>
#include <memory>

#include "engine/storage/vodnavigate.h"
#include "engine/storage/vodrowfile.h"

class TVODRowsetNavigator : public TVODNavigator {
public:
    TVODRowsetNavigator(TVODRowsetManager* rowset, TVODTableServices* tableManager);
    ~TVODRowsetNavigator() override;

    // The row file header's row count.
    int64_t GetRowCount() override;
    void ClearPosition() override;
    int64_t GetCurrentRowNo() override;
    // Sequential search over the live, visible slots: 0 when a row equals
    // the values, else 1.
    int32_t Find(const TVODValues& values, int32_t partialLength, bool& retry,
                 bool noCase) override;
    bool GoToRowNo(int64_t rowNo, bool& retry) override;
    bool GoToSequenceNo(int64_t sequenceNo, bool& retry) override { return false; }
    bool First(bool& retry) override;
    bool Next(bool& retry) override;
    bool Prior(bool& retry) override;
    bool Last(bool& retry) override;

    // withIdentity false: the table has no identity column (its rows are
    // plain), so no identity counter follows the row's values.
    virtual void InsertRow(int32_t version, TVODRowValues& rowValues, int32_t& updateCounter,
                           int32_t& rowNo, bool withIdentity = true);
    virtual void UpdateRow(TVODRowValues& rowValues, int32_t rowNo, int32_t& updateCounter);
    virtual void DeleteRow(int32_t rowNo, int32_t& updateCounter);

    // Copies a cached row into the current row, unless it already holds
    // that row unchanged; null clears the position.
    void SetCurrentRow(TVODRowsetRow* row);
    const TVODRowsetRow& CurrentRow() const { return *current_; }
    // The values over the current row, made on first use: a navigator that
    // only appends rows never reads them.
    TVODRowsetRowValues& CurrentValues();
    // What the current values answer for a column's NULL flag and its first
    // BLOB block, and their count, read from the current row's image: a
    // cursor that copies the image out and follows its BLOBs needs no
    // values of its own over it.
    int32_t CurrentColumnCount() const;
    bool CurrentIsNull(int32_t column);
    int32_t CurrentBlobBlock(int32_t column) const;
    TVODRowsetManager& Rowset() const { return *rowset_; }

private:
    // Reads a slot; null on Retry.
    TVODRowsetRow* ReadSlot(int32_t rowNo, int32_t direction, bool& retry);
    // Reads a slot for a change; a Retry here means the table changed
    // during a write, which is refused.
    TVODRowsetRow* ReadSlotForWrite(int32_t rowNo);
    // Positions on a slot read from the cache and releases it.
    void TakeSlot(TVODRowsetRow* row);
    // Makes rowNo the current row: copied from the run read ahead where it
    // waits there (fromRun), else read as a slot. False on Retry.
    bool MoveOntoRow(int32_t rowNo, int32_t direction, bool fromRun, bool& retry);
    bool NoSlots();
    // The values over a row being compared or written, made on first use:
    // most navigators only read.
    TVODRowsetRowValues& FindValues();
    TVODRowsetRowValues& WriteValues();

    TVODRowsetManager* rowset_;
    TVODTableServices* tableManager_;
    std::unique_ptr<TVODRowsetRow> current_;
    std::unique_ptr<TVODRowsetRowValues> currentValues_;
    std::unique_ptr<TVODRowsetRowValues> findValues_;
    std::unique_ptr<TVODRowsetRowValues> writeValues_;
};
