#pragma once
// The row file of a table: one block per row slot, addressed by its
// physical row number (the block number), with a free list of deleted rows
// for reuse and the table's row counters in a header extension.
//
// Header extension, right after the 54-byte common header (vodtablefile.h);
// the whole header is rounded up to a multiple of 8:
//   offset size     field
//   54     4        row count: live rows
//   58     4        last row ID: the highest row ID given out
//   62     4        last version: row version of the most recent insert
//   66     1        reserved: 0, kept and rewritten unchanged
//   67     8        last written: engine timestamp (milliseconds) of the
//                   last header write (0 in a query result's file, which
//                   nothing reads it from)
//   75     4 x n    identity counters, one per column in column order: the
//                   last identity value given out or inserted
//
// Row block (block size = the table's row size, a multiple of 8):
//   offset size     field
//   0      4        next free row: free-list link of a deleted row, 0 in a
//                   live row and at the end of the list
//   4      1        status: 0 live, 1 deleted
//   5      4        version given at insert
//   9      4        update counter: +1 at every insert, update and delete of
//                   the slot (2147483647 is followed by 1), so that cursors
//                   can tell that a cached row changed
//   13     4        reserved: 0
//   17     ...      column data: per stored column in column order a
//                   null-flag byte and the column's storage (vodrow.h)
// The first column of every stored table is the internal row ID
// ("__RowID", Integer): its value sits at offset 18.
//
// First block at 16,384 (1,024 for System tables). The file may not grow
// past the file manager's lock base offset, because row n is locked by the
// one byte at lock base + n of the same file.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/vodrow.h"
#include "engine/storage/vodtablefile.h"

class TVODRowsetManager;

inline constexpr int32_t kRowHeaderSize = 17;
inline constexpr int32_t kRowFileHeaderExtension = 21;
inline constexpr int32_t kRowFirstBlockOffset = 16384;
inline constexpr int32_t kRowMinCacheCapacity = 256;
// The most rows, and row bytes, a row file keeps for its next open after a
// close.
inline constexpr int32_t kRowKeptBlocks = 32;
inline constexpr int32_t kRowKeptBytes = 32 * 1024;
inline constexpr int32_t kRowIDOffset = kRowHeaderSize + 1;

// Row slot statuses. kRowReused lives only in memory: a slot taken from the
// free list whose previous row was deleted, until the new row is written.
inline constexpr uint8_t kRowLive = 0;
inline constexpr uint8_t kRowDeleted = 1;
inline constexpr uint8_t kRowReused = 4;

// The block buffer of one row slot.
class TVODRowsetRow : public TVODTableFileBuffer {
public:
    explicit TVODRowsetRow(TVODRowsetManager* manager);

    int32_t GetHeaderSize() const override { return kRowHeaderSize; }
    void WriteHeaderFields(TVODMemoryStream& stream) override;
    void ReadHeaderFields(TVODMemoryStream& stream) override;
    void Initialize() override;
    void AssignRow(const TVODRowsetRow& other);
    bool IsSameRow(const TVODRowsetRow& other) const;

    TVODRowsetManager* RowsetManager() const { return rowsetManager_; }
    uint8_t GetStatus() const { return status_; }
    void SetStatus(uint8_t value);
    int32_t GetVersion() const { return version_; }
    void SetVersion(int32_t value);
    int32_t GetUpdateCounter() const { return updateCounter_; }
    void SetUpdateCounter(int32_t value);
    // +1, 2147483647 followed by 1; always marks the row changed.
    int32_t IncUpdateCounter();
    int32_t GetReserved() const { return reserved_; }
    int32_t GetRowID() const;

private:
    TVODRowsetManager* rowsetManager_;
    uint8_t status_ = kRowLive;
    int32_t version_ = 0;
    int32_t updateCounter_ = 0;
    int32_t reserved_ = 0;
};

// Row values bound to a row buffer: values read and write the cached block
// in place. BLOB contents and computed columns go through the table
// manager.
class TVODRowsetRowValues : public TVODRowValues {
public:
    TVODRowsetRowValues(const TVODColumnDefs& columns, TVODTableServices* tableManager);

    // Binds the values to the buffer's image (null unbinds).
    void SetRow(TVODRowsetRow* row);
    TVODRowsetRow* Row() const { return row_; }

    void ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed) override;
    void WriteBlob(int32_t target, int32_t& block, int32_t& size, int32_t compressionLevel,
                   TVODMemoryStream& stream) override;
    void EvaluateExpression(TVODColumnExpression& expression) override;

private:
    TVODTableServices* tableManager_;
    TVODRowsetRow* row_ = nullptr;
};

// A statement's result table makes and frees its row file manager with
// each statement. The object is over 1 KB, and each heap request of that
// size first merges every small block freed since the last one, so the
// last two freed (per thread, a few KB with the index, BLOB and result
// table managers) are kept for the next.
class TVODRowsetManager : public TVODTableFileManager {
public:
    // Over the class's own list of freed blocks (vodfreedblocks.h), in the
    // library's code only, where the address sanitizer sees every use.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    explicit TVODRowsetManager(TVODTableServices* tableManager);

    std::string GetFileExtension() override;
    int32_t GetFirstBlockOffset() override;
    int32_t GetHeaderSize() override;
    std::string GetBlockKindName() const override { return "row"; }
    std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override;
    int32_t GetCacheCapacity() override;
    int32_t GetCachedBufferLimit() override;
    // Every query on the table reads its first row when it opens the table
    // (before its filters narrow it), and the rows the last statement ended
    // on are what the next one is likely to read again: a few of them
    // stay.
    int32_t GetKeptBlockLimit() override;
    int32_t GetBlockSize() override;
    size_t GetPlacedBufferSize() const override { return sizeof(TVODRowsetRow); }
    TVODTableFileBuffer* PlaceBuffer(void* place) override;
    int64_t GetFileSizeLimit() override;
    void InitHeader() override;
    void ReadHeaderFields() override;
    void WriteHeaderFields(bool bumpCounter) override;
    void CopyHeaderCounters(TVODTableFileManager& other) override;
    void Reset() override;

    // A free-standing row buffer, not cached.
    std::unique_ptr<TVODRowsetRow> NewBuffer();
    TVODRowsetRow* ReadBlock(int32_t rowNo, bool readAhead, int32_t direction, int32_t count);
    TVODRowsetRow* ReadBlockEx(int32_t rowNo, bool readAhead, int32_t direction, int32_t count,
                               bool& retry);
    // A pinned, initialised slot for an insert: the head of the free list
    // or a new one at the end.
    TVODRowsetRow* AllocateBlock();
    // Links the slot in front of the free list.
    void FreeBlock(TVODRowsetRow* row);
    void ReleaseBlock(TVODRowsetRow* row) { ReleaseBuffer(row); }

    int32_t NextRowID();
    int32_t NextVersion();
    int32_t NextIdentity(int32_t column);
    int32_t GetIdentityCounter(int32_t column) const;
    void SetIdentityCounter(int32_t column, int32_t value);
    // With the file not open: the header on disk takes the table's structure
    // checksum and, for each (column, value), the identity counter value.
    void StampIdentityCounters(const std::vector<std::pair<int32_t, int32_t>>& counters);
    int32_t GetRowCount() const { return rowCount_; }
    void SetRowCount(int32_t value);
    void IncRowCount() { SetRowCount(rowCount_ + 1); }
    void DecRowCount() { SetRowCount(rowCount_ - 1); }
    int32_t GetLastRowID() const { return lastRowID_; }
    void SetLastRowID(int32_t value);
    int32_t GetLastVersion() const { return lastVersion_; }
    void SetLastVersion(int32_t value);
    int64_t GetLastWritten() const { return lastWritten_; }
    // One byte at the file manager's lock base + rowNo; False when another
    // holder has it.
    bool LockRow(int32_t rowNo);
    bool UnlockRow(int32_t rowNo);
    // Releases the locks of every row from firstRowNo to lastRowNo, as
    // UnlockRow on each would.
    bool UnlockRows(int32_t firstRowNo, int32_t lastRowNo);

private:
    int32_t ColumnCount() const;

    int32_t rowCount_ = 0;
    int32_t lastRowID_ = 0;
    int32_t lastVersion_ = 0;
    uint8_t reserved_ = 0;
    int64_t lastWritten_ = 0;
    std::vector<int32_t> identityCounters_;
};
