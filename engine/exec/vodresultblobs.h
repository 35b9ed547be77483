#pragma once
// TVODResultBlobStore keeps the BLOBs a query's build writes into its result
// table in one byte buffer instead of the result's BLOB file: most results
// are read once and dropped, and a chain written only to be read back costs
// more than a copy. Each BLOB answers to the start block number the BLOB
// file's chain writer would have given it (the file's block count when the
// store began, plus the blocks of the BLOBs before it), so the rows pointing
// at it are the same whether the BLOB is kept here or written out; written
// out in order, the BLOBs become exactly the chains the writer would have
// made. The bytes held are charged to a shared count against a budget.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TVODResultBlobStore {
public:
    struct TEntry {
        int32_t Block = 0;       // start block number answered
        int32_t RowVersion = 0;  // version of the owning row
        int64_t Offset = 0;      // first byte in the buffer
        int32_t Size = 0;        // bytes of the BLOB
    };

    TVODResultBlobStore() = default;
    ~TVODResultBlobStore();
    TVODResultBlobStore(const TVODResultBlobStore&) = delete;
    TVODResultBlobStore& operator=(const TVODResultBlobStore&) = delete;

    bool Empty() const { return first_ == entries_.size(); }
    // The file's block count the numbers follow (valid while not Empty).
    int32_t BaseBlock() const { return base_; }
    // Charges held for the bytes kept, from now on.
    void ChargeTo(std::shared_ptr<std::atomic<int64_t>> held);
    // Keeps size bytes as a BLOB of blocks blocks after the file's
    // baseBlock blocks (used when the store is empty); answers its start
    // block, or 0 when the bytes held would pass budget (nothing kept).
    int32_t Add(int32_t baseBlock, int32_t rowVersion, const uint8_t* data, int32_t size,
                int32_t blocks, int64_t budget);
    // The BLOB starting at block, or null.
    const TEntry* Find(int32_t block) const;
    const uint8_t* Bytes(const TEntry& entry) const { return buffer_.data() + entry.Offset; }
    // The BLOBs not yet written out, oldest first, and dropping the oldest
    // once it is.
    size_t Count() const { return entries_.size() - first_; }
    const TEntry& Entry(size_t index) const { return entries_[first_ + index]; }
    void DropOldest();
    // Drops every BLOB and gives their memory back.
    void Clear();

private:
    int64_t Charge() const;
    void Recharge();

    std::vector<uint8_t> buffer_;
    std::vector<TEntry> entries_;
    // By block number after base_: the entry index + 1 of a start block,
    // 0 for a block a chain continues into.
    std::vector<int32_t> byBlock_;
    size_t first_ = 0;
    int32_t base_ = 0;
    int32_t nextBlock_ = 0;
    std::shared_ptr<std::atomic<int64_t>> held_;
    int64_t charged_ = 0;
};
