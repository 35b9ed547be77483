#pragma once
// Memory files: files that live only in the process (in-memory databases,
// an in-memory configuration, the per-session built-in databases). The
// manager is memory-based: a file exists only as an object in its table,
// keeps its contents after its last close, and goes only when deleted (or,
// if Temporary, at its last close).
//
// Contents are held in 16 KB chunks so that growth never moves existing
// bytes. Every byte at or beyond the size reads as zero, also after a
// shrink followed by growth. A negative position reads nothing and refuses
// writes; a write or size beyond the manager's maximum file size fails.
//
// Each chunk notes which of its 512-byte granules hold written bytes; a
// granule never written (or cut off by a shrink) reads as zero without
// being cleared, so a block written far past the end costs no zero-fill of
// the gap before it. A write into part of such a granule clears the rest of
// that granule first. The whole granules of a write's zero tail are only
// unmarked, and a chunk takes its memory at the first write of other bytes
// into it: the unused ends of blocks and the blocks never written hold no
// memory.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/vodfilemgr.h"

inline constexpr int32_t kMemoryFileChunkSize = 16384;
inline constexpr int32_t kMemoryFileGranuleSize = 512;
static_assert(kMemoryFileChunkSize / kMemoryFileGranuleSize == 32,
              "one 32-bit mask notes the written granules of a chunk");

// A query's result tables make memory files at each run and free them at
// the close: freed objects' blocks are kept per thread.
class TVODMemoryFile : public TVODFile, public TVODKeepsFreedBlocks<TVODMemoryFile, 32> {
public:
    using TVODFile::TVODFile;

    int64_t GetSize() override;
    // Raises error 600 for a size beyond the manager's maximum.
    void SetSize(int64_t newSize) override;
    int64_t GetCreated() override { return 0; }
    int64_t GetModified() override { return 0; }
    std::unique_ptr<TVODFileStream> CreateAndOpen() override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    // Read from a copy of the file's head that every change of the head
    // refreshes under the section.
    bool PeekHead(int32_t offset, uint64_t& word) override;

    int64_t GetCapacity() const { return capacity_; }
    // The bytes of the chunks that hold memory, at most the capacity.
    int64_t GetHeldBytes() const;

private:
    // Copies the head's bytes into head_; under the section.
    void CopyHead();
    void EnsureCapacity(int64_t count);
    // Copies between the chunks at offset and a buffer.
    void CopyOut(int64_t offset, uint8_t* buffer, int64_t count) const;
    void CopyIn(int64_t offset, const uint8_t* buffer, int64_t count);
    // Makes [from, to) read as zero: whole granules are only unmarked.
    void ZeroRange(int64_t from, int64_t to);

    int64_t size_ = 0;
    int64_t position_ = 0;
    int64_t capacity_ = 0;  // bytes held by the chunks
    // A chunk goes back to the chunks kept per thread (vodmemfilemgr.cpp):
    // a query's result files take one each and give it back at its close.
    struct TChunkRelease {
        void operator()(uint8_t* chunk) const noexcept;
    };
    std::vector<std::unique_ptr<uint8_t[], TChunkRelease>> chunks_;
    // Per chunk, bit g set: granule g holds written bytes; clear: it reads
    // as zero whatever its memory holds.
    std::vector<uint32_t> written_;
    std::array<std::atomic<uint64_t>, kHeadPeekSize / 8> head_{};
};

class TVODMemoryFileManager : public TVODFileManager {
public:
    using TVODFileManager::TVODFileManager;
    std::unique_ptr<TVODFile> CreateFileObject() override;
};
