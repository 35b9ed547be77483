#pragma once
// The BLOB file of a table with BLOB or CLOB columns. Each stored BLOB is a
// chain of blocks: a start block that records the owning row's version and
// the BLOB's total size, then continuation blocks. The row holds only the
// number of the start block.
//
// File: the common block-file layout (vodtablefile.h) with no header
// extension: header size 56 (54 rounded up to a multiple of 8); block 1 at
// offset 4,096 (1,024 for System tables); block size = the table's BLOB
// block size.
//
// Start block:
//   offset size field
//   0      4    next-block link: 0 = last block of the chain; on the free
//               list, the next free block
//   4      1    block type: 1
//   5      4    row version of the owning row, so that a chain whose row has
//               moved on to another version reads as empty
//   9      4    total size of the BLOB in bytes
//   13     4    data size: BLOB bytes in this block
//   17     ...  data
//
// Continuation block:
//   offset size field
//   0      4    next-block link
//   4      1    block type: 0
//   5      4    data size
//   9      ...  data
//
// A block holds at most block size - header size data bytes. A rewritten
// BLOB that needs fewer blocks than its old chain leaves the rest of the
// old chain linked behind its last block; readers stop at the total size.
// Freeing chains is the table manager's task (FreeBlock block by block).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/vodchainfile.h"

inline constexpr int32_t kBlobFileHeaderSize = 56;
inline constexpr int32_t kBlobFirstBlockOffset = 4096;
inline constexpr int32_t kBlobStartHeaderSize = 17;
inline constexpr int32_t kBlobMinCacheCapacity = 128;

class TVODBlobBlock : public TVODChainBlock {
public:
    explicit TVODBlobBlock(TVODTableFileManager* manager) : TVODChainBlock(manager) {}

    int32_t GetStartHeaderSize() const override { return kBlobStartHeaderSize; }
    void ReadHeaderFields(TVODMemoryStream& stream) override;
    void Assign(const TVODTableFileBuffer& other) override;
    bool IsSameBlock(const TVODTableFileBuffer& other) const override;
    void Initialize() override;

    int32_t GetRowVersion() const { return rowVersion_; }
    void SetRowVersion(int32_t value);

protected:
    void WriteStartFields(TVODMemoryStream& stream) override;
    void ReadStartFields(TVODMemoryStream& stream) override;

private:
    int32_t rowVersion_ = 0;
};

// Kept when freed as the row file manager is (vodrowfile.h).
class TVODBlobManager : public TVODChainFileManager {
public:
    // Over the class's own list of freed blocks (vodfreedblocks.h), in the
    // library's code only, where the address sanitizer sees every use.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    TVODBlobManager(TVODTableServices* tableManager, TVODTableFileSession* session);

    std::string GetFileExtension() override;
    int32_t GetFirstBlockOffset() override;
    int32_t GetHeaderSize() override { return kBlobFileHeaderSize; }
    std::string GetBlockKindName() const override { return "BLOB block"; }
    std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override;
    size_t GetPlacedBufferSize() const override { return sizeof(TVODBlobBlock); }
    TVODTableFileBuffer* PlaceBuffer(void* place) override;
    int32_t GetCacheCapacity() override;
    int32_t GetBlockSize() override;
    int32_t GetStartBlockHeaderSize() const override { return kBlobStartHeaderSize; }
    bool KeepsReadAheadInBuffer() const override { return true; }

    // Fills stream with the BLOB whose chain starts at blockNo; empty when
    // blockNo lies beyond the file or the chain belongs to another version
    // of the row.
    void ReadBlob(int32_t rowVersion, int32_t blockNo, TVODMemoryStream& stream);
    // Stores the whole of stream as the BLOB of the row version, reusing the
    // chain at blockNo when it is 1 or more; blockNo receives the start
    // block.
    void WriteBlob(int32_t rowVersion, int32_t& blockNo, TVODMemoryStream& stream);

private:
    // A BLOB that its start block holds whole, where the block waits in the
    // run read ahead (most BLOBs a scan reads), copied from the run in
    // place instead of through a passing buffer. False, with nothing read,
    // for anything else.
    bool ReadKeptStartBlock(int32_t rowVersion, int32_t blockNo, TVODMemoryStream& stream);
};
