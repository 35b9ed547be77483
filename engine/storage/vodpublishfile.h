#pragma once
// The published-updates file of a published table: every logged change of
// its rows is one record, stored as a chain of blocks; records follow each
// other in block order, so a reader starts at block 1 and takes record
// after record until one comes back empty.
//
// File header (the common header of vodtablefile.h plus an extension):
//   offset size field
//   0      54   common header
//   54     8    last-update timestamp: engine timestamp of the most recently
//               logged update; 0 in a new file. Reading it raises the
//               engine's timestamp floor, so that later updates are stamped
//               later even when the clock was set back
//   62     2    not used (rounding to a multiple of 8)
// Header size 64; block 1 at offset 16,384 (1,024 for System tables); block
// size = the table's publish block size. While a write is under way the
// file may hold blocks past the header's count (records appended and
// written early to keep the cache within its budget): no reader looks
// past the count, the save that commits them writes the header that counts
// them, and a rollback, or the journal after a kill, cuts them off.
//
// Start block:
//   offset size field
//   0      4    next-block link: 0 = last block of the record; on the free
//               list, the next free block
//   4      1    block type: 1
//   5      4    total size of the record in bytes
//   9      4    data size: record bytes in this block
//   13     ...  data
//
// Continuation block:
//   offset size field
//   0      4    next-block link
//   4      1    block type: 0
//   5      4    data size
//   9      ...  data

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/vodchainfile.h"

inline constexpr int32_t kPublishFileHeaderSize = 64;
inline constexpr int32_t kPublishFirstBlockOffset = 16384;
inline constexpr int32_t kPublishStartHeaderSize = 13;
inline constexpr int32_t kPublishMinCacheCapacity = 128;

class TVODPublishedUpdatesBlock : public TVODChainBlock {
public:
    explicit TVODPublishedUpdatesBlock(TVODTableFileManager* manager) : TVODChainBlock(manager) {}

    int32_t GetStartHeaderSize() const override { return kPublishStartHeaderSize; }

protected:
    void WriteStartFields(TVODMemoryStream& stream) override;
    void ReadStartFields(TVODMemoryStream& stream) override;
};

class TVODPublishedUpdatesManager : public TVODChainFileManager {
public:
    // session serves the engine's timestamp floor; it must be given.
    TVODPublishedUpdatesManager(TVODTableServices* tableManager, TVODTableFileSession* session);

    std::string GetFileExtension() override;
    int32_t GetFirstBlockOffset() override;
    int32_t GetHeaderSize() override { return kPublishFileHeaderSize; }
    std::string GetBlockKindName() const override { return "published updates log block"; }
    std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override;
    int32_t GetCacheCapacity() override;
    int32_t GetBlockSize() override;
    int32_t GetStartBlockHeaderSize() const override { return kPublishStartHeaderSize; }
    // A write only appends records, so a long one keeps to the cache by
    // writing them early, beyond the count of the header on disk: no
    // reader looks past that count, and a rollback cuts them off again.
    bool MayWriteAppendedEarly() override { return true; }
    void InitHeader() override;
    void ReadHeaderFields() override;
    void WriteHeaderFields(bool bumpCounter) override;
    void CopyHeaderCounters(TVODTableFileManager& other) override;

    int64_t GetLastUpdateTimestamp() const { return lastUpdateTimestamp_; }
    // Marks the header dirty when the value changes.
    void SetLastUpdateTimestamp(int64_t value);
    // Appends the whole of stream as one record.
    void WriteUpdate(TVODMemoryStream& stream);
    // Reads the record starting at blockNo into stream and moves blockNo to
    // the block after the record's last one. Beyond the last record stream
    // comes back empty and blockNo stays.
    void ReadUpdate(int32_t& blockNo, TVODMemoryStream& stream);

private:
    int64_t lastUpdateTimestamp_ = 0;
};
