// The BLOBs of a result's build kept in memory (see vodresultblobs.h).

#include "engine/exec/vodresultblobs.h"

#include <algorithm>
#include <cstring>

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
    return byteChunkBytes_ + entries_.Bytes() + byBlock_.Bytes();
}

void TVODResultBlobStore::Recharge() {
    int64_t now = Charge();
    if (held_)
        held_->fetch_add(now - charged_, std::memory_order_relaxed);
    charged_ = now;
}

int32_t TVODResultBlobStore::Add(int32_t baseBlock, int32_t rowVersion, const uint8_t* data,
                                 int32_t size, int32_t blocks, int64_t budget) {
    if (!held_ || blocks < 1 || size < 0)
        return 0;
    if (Empty()) {
        Clear();
        base_ = baseBlock;
        nextBlock_ = baseBlock + 1;
        oldestBlock_ = nextBlock_;
    }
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
        byteChunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(newBytes));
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
    Recharge();
    return start;
}

const TVODResultBlobStore::TEntry* TVODResultBlobStore::Find(int32_t block) const {
    if (Empty() || block <= base_)
        return nullptr;
    const auto slot = static_cast<size_t>(block - base_ - 1);
    if (slot >= byBlock_.Size() || byBlock_[slot] == 0)
        return nullptr;
    const size_t index = static_cast<size_t>(byBlock_[slot] - 1);
    return index >= first_ ? &entries_[index] : nullptr;
}

void TVODResultBlobStore::DropOldest() {
    if (++first_ == entries_.Size()) {
        Clear();
        return;
    }
    // The next start block follows the blocks the oldest's chain continues
    // into.
    auto slot = static_cast<size_t>(oldestBlock_ - base_);
    while (byBlock_[slot] == 0)
        ++slot;
    oldestBlock_ = base_ + 1 + static_cast<int32_t>(slot);
}

void TVODResultBlobStore::Clear() {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(byteChunks_);
    byteChunkBytes_ = 0;
    next_ = nullptr;
    free_ = 0;
    entries_.Clear();
    byBlock_.Clear();
    first_ = 0;
    base_ = 0;
    nextBlock_ = 0;
    oldestBlock_ = 0;
    Recharge();
}
