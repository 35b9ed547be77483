#pragma once
// TVODResultBlobStore keeps the BLOBs a query's build writes into its result
// table in memory instead of the result's BLOB file: most results are read
// once and dropped, and a chain written only to be read back costs more
// than a copy. Each BLOB answers to the start block number the BLOB file's
// chain writer would have given it (the file's block count when the store
// began, plus the blocks of the BLOBs before it), so the rows pointing at it
// are the same whether the BLOB is kept here or written out; written out in
// order, the BLOBs become exactly the chains the writer would have made.
// The memory held is charged to a shared count against a budget. Past the
// budget, later BLOBs go on, numbered on, to a spill file of the store's own
// (vodresultblobspill.h) when one was offered; those kept in memory stay
// there, within the budget that admitted them.
//
// The bytes, the entries and the block map are held in chunks of fixed
// size that never move: the store grows by a chunk at a time, without the
// copy (and the fresh memory twice the size) of a doubling array, and a
// BLOB's bytes stay where they were first put.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/exec/vodresultblobspill.h"

class TVODFileManager;

class TVODResultBlobStore {
public:
    struct TEntry {
        const uint8_t* Data = nullptr;  // the BLOB's bytes
        int32_t RowVersion = 0;         // version of the owning row
        int32_t Size = 0;               // bytes of the BLOB
    };
    using TView = TVODResultBlobSpill::TView;

    TVODResultBlobStore() = default;
    ~TVODResultBlobStore();
    TVODResultBlobStore(const TVODResultBlobStore&) = delete;
    TVODResultBlobStore& operator=(const TVODResultBlobStore&) = delete;

    bool Empty() const { return oldestBlock_ >= nextBlock_ && !spill_; }
    // The file's block count the numbers follow (valid while not Empty).
    int32_t BaseBlock() const { return base_; }
    // Charges held for the memory kept, from now on.
    void ChargeTo(std::shared_ptr<std::atomic<int64_t>> held);
    // Keeps size bytes as a BLOB of blocks blocks after the file's
    // baseBlock blocks (used when the store is empty); answers its start
    // block, or 0 when the memory held would pass budget (nothing kept).
    // Once spilling, every BLOB goes to the spill file; a failed write
    // there raises.
    int32_t Add(int32_t baseBlock, int32_t rowVersion, const uint8_t* data, int32_t size,
                int32_t blocks, int64_t budget);
    // From the next BLOB on, BLOBs go to a new temporary file of files
    // named name, numbered on (after an Add that answered 0).
    void StartSpill(TVODFileManager& files, const std::string& name);
    bool Spilling() const { return spill_ != nullptr; }
    // The BLOB starting at block, if it is kept; view.Data stays valid
    // until the next call.
    bool Find(int32_t block, TView& view);
    // Whether block lies among the blocks of the BLOBs kept.
    bool Holds(int32_t block) const;
    // The BLOBs not yet written out start at OldestBlock and end before
    // EndBlock; DropBefore forgets those starting before block, once they
    // are written out.
    int32_t OldestBlock() const { return oldestBlock_; }
    int32_t EndBlock() const { return nextBlock_; }
    void DropBefore(int32_t block);
    // Drops every BLOB and gives their memory back.
    void Clear();

private:
    // A chunk's memory. A chunk of a page comes from the pages kept per
    // thread (vodresultblobs.cpp) and goes back there, any other from the
    // heap: a store is made and dropped with each query's result, and a
    // small result's chunks are a page each, which the allocator's slow
    // path for blocks of that size would take and give back every time.
    struct TChunkRelease {
        size_t Bytes = 0;
        void operator()(void* chunk) const noexcept;
    };
    template <class T>
    using TChunk = std::unique_ptr<T[], TChunkRelease>;
    static void* TakeChunk(size_t bytes);
    // Room for count items, none of them made yet: bytes are copied in, and
    // a list makes each item as it is appended. Making them all here would
    // write a whole page for a result of one BLOB.
    template <class T>
    static TChunk<T> MakeChunk(size_t count) {
        static_assert(std::is_trivially_destructible_v<T>, "a chunk's items are not destroyed");
        const size_t bytes = count * sizeof(T);
        return TChunk<T>(static_cast<T*>(TakeChunk(bytes)), TChunkRelease{bytes});
    }

    // Items appended in chunks of PerChunk that never move.
    template <class T, size_t PerChunk>
    class TChunkedList {
    public:
        size_t Size() const { return size_; }
        // The chunks n more items would take beyond those there are.
        size_t ChunksFor(size_t n) const {
            return (size_ + n + PerChunk - 1) / PerChunk - chunks_.size();
        }
        void Append(const T& item) {
            if (size_ == chunks_.size() * PerChunk)
                chunks_.push_back(MakeChunk<T>(PerChunk));
            ::new (static_cast<void*>(&chunks_[size_ / PerChunk][size_ % PerChunk])) T(item);
            ++size_;
        }
        T& operator[](size_t i) { return chunks_[i / PerChunk][i % PerChunk]; }
        const T& operator[](size_t i) const { return chunks_[i / PerChunk][i % PerChunk]; }
        int64_t Bytes() const { return static_cast<int64_t>(chunks_.size() * kChunkBytes); }
        void Clear() {
            std::vector<TChunk<T>>().swap(chunks_);
            size_ = 0;
        }
        static constexpr size_t kChunkBytes = PerChunk * sizeof(T);

    private:
        std::vector<TChunk<T>> chunks_;
        size_t size_ = 0;
    };

    // The chunks of entries and of the block map are a memory page each;
    // the bytes' chunks grow from a page to 64 KB (a larger BLOB has a
    // chunk of its own): a result of a few rows takes a few pages, and no
    // chunk reaches the size the allocator maps on its own, so that their
    // memory stays with it when the result is dropped.
    static constexpr size_t kListChunkSize = 4096;
    static constexpr size_t kFirstByteChunkSize = 4096;
    static constexpr size_t kByteChunkSize = 65536;

    // The size of the next bytes' chunk: twice the last, up to kByteChunkSize.
    size_t NextByteChunkSize() const;
    int64_t Charge() const;
    void Recharge();
    int32_t AddToSpill(int32_t rowVersion, const uint8_t* data, int32_t size, int32_t blocks);
    // Gives back the memory of the BLOBs kept in memory.
    void ReleaseMemory();

    // The bytes' chunks; the last one's free room starts at next_.
    std::vector<TChunk<uint8_t>> byteChunks_;
    int64_t byteChunkBytes_ = 0;  // their sizes together
    uint8_t* next_ = nullptr;
    size_t free_ = 0;
    TChunkedList<TEntry, kListChunkSize / sizeof(TEntry)> entries_;
    // By block number after base_: the entry index + 1 of a start block,
    // 0 for a block a chain continues into.
    TChunkedList<int32_t, kListChunkSize / sizeof(int32_t)> byBlock_;
    int32_t base_ = 0;
    int32_t nextBlock_ = 0;
    int32_t oldestBlock_ = 0;
    // Blocks before memoryEnd_ are kept in memory, the rest in spill_.
    int32_t memoryEnd_ = 0;
    std::unique_ptr<TVODResultBlobSpill> spill_;
    std::shared_ptr<std::atomic<int64_t>> held_;
    int64_t charged_ = 0;
};
