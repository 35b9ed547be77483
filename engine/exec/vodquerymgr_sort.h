#pragma once
// The rows of an ordered result before they reach the result table. Each
// row is kept compact: its values in their stream form, appended to one
// arena, with only its sort key held as values beside a reference to it.
// The references are sorted stably (equal keys keep the order the rows
// came in); past the memory budget each sorted batch goes to a run file of
// the session's temporary-file manager and the runs are merged at the end.
// The rows then reach the result table once, in the order its index reads
// them, so that the table lies in the order it is read.
//
// Run file, one record per row, in key order:
//   offset  size  field
//   0       4     byte count n of the row's stream form
//   4       n     the values of the row (TVODValue stream form, in order)

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/exec/vodquerymgr_rows.h"

class TVODFileManager;
class TVODFileStream;

class TVODQueryManager::TRowSorter {
public:
    using TNewRow = std::function<std::unique_ptr<TResultRow>()>;
    // Gives a value the type of the result row's value at a position.
    using TTypeValue = std::function<void(TVODContainedValue&, int32_t)>;
    using TSink = std::function<void(const TResultRow&)>;

    // order names the key values (positions in a result row); newRow makes
    // an empty row typed as the result's, typeValue types one value so;
    // runs are files named runPrefix followed by a number, made through
    // files.
    TRowSorter(const TIndexOrder& order, int32_t itemCount, TNewRow newRow, TTypeValue typeValue,
               int64_t budget, TVODFileManager& files, std::string runPrefix);
    ~TRowSorter();
    TRowSorter(const TRowSorter&) = delete;
    TRowSorter& operator=(const TRowSorter&) = delete;

    void Add(const TResultRow& row);
    // Hands every row added to sink, in key order, and empties the sorter.
    void Finish(const TSink& sink);

    // The run files written so far.
    int32_t RunCount() const { return static_cast<int32_t>(runs_.size()); }

private:
    class TRunReader;
    struct TRun {
        std::string Name;
        std::unique_ptr<TVODFileStream> Stream;
    };

    // The references of the rows held, in key order.
    std::vector<uint32_t> SortedBatch();
    // Reads the row held at position i of the batch into row.
    void LoadHeld(uint32_t i, TResultRow& row);
    void WriteRun();
    // Merges the runs first..end into sink; equal keys go in run order.
    void Merge(size_t first, size_t end, const TSink& sink);
    void ClearBatch();

    const TIndexOrder& order_;
    int32_t itemCount_;
    TNewRow newRow_;
    TTypeValue typeValue_;
    int64_t budget_;
    TVODFileManager& files_;
    std::string runPrefix_;
    int32_t runsMade_ = 0;

    std::vector<uint8_t> arena_;           // the rows' stream forms, one after another
    std::vector<uint32_t> offsets_;        // where each held row starts; one more at the end
    std::deque<TVODContainedValue> keys_;  // Keys.size() values per held row
    int64_t heldBytes_ = 0;
    std::unique_ptr<TVODMemoryStream> scratch_;
    std::vector<TRun> runs_;
};
