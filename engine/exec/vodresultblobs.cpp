// The BLOBs of a result's build kept in memory (see vodresultblobs.h).

#include "engine/exec/vodresultblobs.h"

#include <algorithm>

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

int64_t TVODResultBlobStore::Charge() const {
    return static_cast<int64_t>(buffer_.capacity()) +
           static_cast<int64_t>(entries_.capacity() * sizeof(TEntry)) +
           static_cast<int64_t>(byBlock_.capacity() * sizeof(int32_t));
}

void TVODResultBlobStore::Recharge() {
    int64_t now = Charge();
    if (held_)
        held_->fetch_add(now - charged_, std::memory_order_relaxed);
    charged_ = now;
}

int32_t TVODResultBlobStore::Add(int32_t baseBlock, int32_t rowVersion, const uint8_t* data,
                                 int32_t size, int32_t blocks, int64_t budget) {
    if (!held_ || blocks < 1)
        return 0;
    if (Empty()) {
        Clear();
        base_ = baseBlock;
        nextBlock_ = baseBlock + 1;
    }
    // What the containers would hold after growing by doubling, against
    // what the budget leaves beside the other memory charged to it.
    auto grown = [](size_t capacity, size_t needed) {
        return needed <= capacity ? capacity : std::max(needed, capacity * 2);
    };
    const int64_t after =
        static_cast<int64_t>(grown(buffer_.capacity(), buffer_.size() + size)) +
        static_cast<int64_t>(grown(entries_.capacity(), entries_.size() + 1) * sizeof(TEntry)) +
        static_cast<int64_t>(grown(byBlock_.capacity(), byBlock_.size() + blocks) *
                             sizeof(int32_t));
    if (held_->load(std::memory_order_relaxed) - charged_ + after > budget)
        return 0;
    TEntry entry;
    entry.Block = nextBlock_;
    entry.RowVersion = rowVersion;
    entry.Offset = static_cast<int64_t>(buffer_.size());
    entry.Size = size;
    buffer_.insert(buffer_.end(), data, data + size);
    entries_.push_back(entry);
    byBlock_.push_back(static_cast<int32_t>(entries_.size()));
    byBlock_.resize(byBlock_.size() + static_cast<size_t>(blocks - 1), 0);
    nextBlock_ += blocks;
    Recharge();
    return entry.Block;
}

const TVODResultBlobStore::TEntry* TVODResultBlobStore::Find(int32_t block) const {
    if (Empty() || block <= base_)
        return nullptr;
    const auto slot = static_cast<size_t>(block - base_ - 1);
    if (slot >= byBlock_.size() || byBlock_[slot] == 0)
        return nullptr;
    const size_t index = static_cast<size_t>(byBlock_[slot] - 1);
    return index >= first_ ? &entries_[index] : nullptr;
}

void TVODResultBlobStore::DropOldest() {
    if (++first_ == entries_.size())
        Clear();
}

void TVODResultBlobStore::Clear() {
    std::vector<uint8_t>().swap(buffer_);
    std::vector<TEntry>().swap(entries_);
    std::vector<int32_t>().swap(byBlock_);
    first_ = 0;
    base_ = 0;
    nextBlock_ = 0;
    Recharge();
}
