// The BLOBs of a result's build kept in memory (see vodresultblobs.h).

#include "engine/exec/vodresultblobs.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/foundation/vodfreedblocks.h"

namespace vodresultblobs {

// A page of a store's chunks; at most 16 (64 KB) are kept per thread.
struct TPage {
    alignas(std::max_align_t) std::byte Bytes[4096];
};
using TKeptPages = TVODFreedBlocks<TPage, 16>;

}  // namespace vodresultblobs

void* TVODResultBlobStore::TakeChunk(size_t bytes) {
    static_assert(sizeof(vodresultblobs::TPage) == kListChunkSize &&
                  kFirstByteChunkSize == kListChunkSize);
    return vodresultblobs::TKeptPages::Take(bytes);
}

void TVODResultBlobStore::TChunkRelease::operator()(void* chunk) const noexcept {
    vodresultblobs::TKeptPages::Give(chunk, Bytes);
}

TVODResultBlobStore::~TVODResultBlobStore() {
    Clear();
}

void TVODResultBlobStore::ChargeTo(std::shared_ptr<std::atomic<int64_t>> held) {
    if (held_ == held)
        return;
    if (held_)
        held_->fetch_sub(charged_, std::memory_order_relaxed);
    charged_ = 0;
    held_ = std::move(held);
    Recharge();
}

size_t TVODResultBlobStore::NextByteChunkSize() const {
    size_t size = kFirstByteChunkSize;
    for (size_t i = 0; i < byteChunks_.size() && size < kByteChunkSize; ++i)
        size *= 2;
    return std::min(size, kByteChunkSize);
}

int64_t TVODResultBlobStore::Charge() const {
    // The spill file's buffers are of fixed size, as a sort run's are, and
    // are not charged: the budget bounds what grows with the values.
    return byteChunkBytes_ + entries_.Bytes() + byBlock_.Bytes();
}

void TVODResultBlobStore::StartSpill(TVODFileManager& files, const std::string& name) {
    if (spill_ || nextBlock_ == 0)
        return;
    spill_ = std::make_unique<TVODResultBlobSpill>(files, name, nextBlock_);
}

void TVODResultBlobStore::Recharge() {
    const int64_t now = Charge();
    if (now == charged_)
        return;
    if (held_)
        held_->fetch_add(now - charged_, std::memory_order_relaxed);
    charged_ = now;
}

int32_t TVODResultBlobStore::Add(int32_t baseBlock, int32_t rowVersion, const uint8_t* data,
                                 int32_t size, int32_t blocks, int64_t budget) {
    if (!held_ || blocks < 1 || size < 0)
        return 0;
    // Numbers past the largest block number are the file's to refuse.
    if (int64_t{std::max(nextBlock_, baseBlock)} + 1 + blocks > INT32_MAX)
        return 0;
    if (Empty()) {
        Clear();
        base_ = baseBlock;
        nextBlock_ = baseBlock + 1;
        oldestBlock_ = nextBlock_;
        memoryEnd_ = nextBlock_;
    }
    // Once one BLOB went to the spill file, the rest follow it: the
    // numbers in memory end where the file's begin.
    if (spill_)
        return AddToSpill(rowVersion, data, size, blocks);
    // What the chunks taken for this BLOB would add, against what the
    // budget leaves beside the other memory charged to it.
    const auto bytes = static_cast<size_t>(size);
    const int64_t newBytes =
        bytes > free_ ? static_cast<int64_t>(std::max(bytes, NextByteChunkSize())) : 0;
    const int64_t growth =
        newBytes + static_cast<int64_t>(entries_.ChunksFor(1) * decltype(entries_)::kChunkBytes +
                                        byBlock_.ChunksFor(static_cast<size_t>(blocks)) *
                                            decltype(byBlock_)::kChunkBytes);
    if (held_->load(std::memory_order_relaxed) + growth > budget)
        return 0;
    if (newBytes > 0) {
        byteChunks_.push_back(MakeChunk<uint8_t>(static_cast<size_t>(newBytes)));
        byteChunkBytes_ += newBytes;
        next_ = byteChunks_.back().get();
        free_ = static_cast<size_t>(newBytes);
    }
    TEntry entry;
    entry.Data = next_;
    entry.RowVersion = rowVersion;
    entry.Size = size;
    if (bytes > 0)
        std::memcpy(next_, data, bytes);
    next_ += bytes;
    free_ -= bytes;
    entries_.Append(entry);
    byBlock_.Append(static_cast<int32_t>(entries_.Size()));
    for (int32_t b = 1; b < blocks; ++b)
        byBlock_.Append(0);
    const int32_t start = nextBlock_;
    nextBlock_ += blocks;
    memoryEnd_ = nextBlock_;
    Recharge();
    return start;
}

int32_t TVODResultBlobStore::AddToSpill(int32_t rowVersion, const uint8_t* data, int32_t size,
                                        int32_t blocks) {
    const int32_t start = spill_->Add(rowVersion, data, size, blocks);
    nextBlock_ = spill_->EndBlock();
    return start;
}

bool TVODResultBlobStore::Holds(int32_t block) const {
    if (block < oldestBlock_ || block >= nextBlock_)
        return false;
    if (block >= memoryEnd_)
        return true;
    const auto slot = static_cast<size_t>(block - base_ - 1);
    return slot < byBlock_.Size() && byBlock_[slot] != 0;
}

bool TVODResultBlobStore::Find(int32_t block, TView& view) {
    if (block < oldestBlock_ || block >= nextBlock_)
        return false;
    if (block >= memoryEnd_)
        return spill_ && spill_->Find(block, view);
    const auto slot = static_cast<size_t>(block - base_ - 1);
    if (slot >= byBlock_.Size() || byBlock_[slot] == 0)
        return false;
    const TEntry& entry = entries_[static_cast<size_t>(byBlock_[slot] - 1)];
    view.Data = entry.Data;
    view.RowVersion = entry.RowVersion;
    view.Size = entry.Size;
    return true;
}

void TVODResultBlobStore::DropBefore(int32_t block) {
    oldestBlock_ = std::max(oldestBlock_, block);
    if (oldestBlock_ >= nextBlock_) {
        Clear();
        return;
    }
    // Those in memory are all written out: their memory goes now.
    if (oldestBlock_ >= memoryEnd_ && entries_.Size() > 0)
        ReleaseMemory();
}

void TVODResultBlobStore::ReleaseMemory() {
    std::vector<TChunk<uint8_t>>().swap(byteChunks_);
    byteChunkBytes_ = 0;
    next_ = nullptr;
    free_ = 0;
    entries_.Clear();
    byBlock_.Clear();
    Recharge();
}

void TVODResultBlobStore::Clear() {
    // The spill file goes with its stream.
    spill_.reset();
    base_ = 0;
    nextBlock_ = 0;
    oldestBlock_ = 0;
    memoryEnd_ = 0;
    ReleaseMemory();
}
