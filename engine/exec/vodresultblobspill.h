#pragma once
// TVODResultBlobSpill holds the BLOBs of a result's build that come after
// the memory budget is spent: appended back to back to a temporary file of
// their own, each under the block number its chain would start at in the
// result's BLOB file, as the BLOBs kept in memory are (see
// vodresultblobs.h). A value costs its bytes and a small header there, not
// a block of the BLOB file per value, and is found by its number through a
// position index.
//
// The file is only ever appended to. It holds, in the order written:
//   a value       OFFSET  SIZE  DESCRIPTION
//                  0       4    version of the owning row
//                  4       4    byte count n
//                  8       n    the bytes
//   an index page  kIndexPageBytes: for kIndexPerPage block numbers in a
//                  row, the file position of the value starting at each,
//                  or -1 for a block a chain continues into
// The index entries of the latest blocks gather in a page in memory; a full
// page goes to the file among the values and only its position stays in
// memory. So the memory is fixed buffers (as a sort run's reader and writer
// have, not charged to the budget) and 8 bytes per kIndexPerPage blocks:
// 16 KB for 1,000,000 one-block values, 160 KB for 10,000,000.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVODFileManager;
class TVODFileStream;

class TVODResultBlobSpill {
public:
    struct TView {
        const uint8_t* Data = nullptr;  // the bytes, valid until the next call
        int32_t RowVersion = 0;
        int32_t Size = 0;
    };

    // A new temporary file of files named name, whose first value starts
    // at block firstBlock; the file goes when the object does.
    TVODResultBlobSpill(TVODFileManager& files, const std::string& name, int32_t firstBlock);
    ~TVODResultBlobSpill();
    TVODResultBlobSpill(const TVODResultBlobSpill&) = delete;
    TVODResultBlobSpill& operator=(const TVODResultBlobSpill&) = delete;

    // The block after the last value's chain.
    int32_t EndBlock() const { return end_; }
    // Appends a value whose chain takes blocks blocks; answers its start
    // block. A failed write raises.
    int32_t Add(int32_t rowVersion, const uint8_t* data, int32_t size, int32_t blocks);
    // The value starting at block, if one does.
    bool Find(int32_t block, TView& view);
    static constexpr size_t kIndexPerPage = 512;
    static constexpr size_t kIndexPageBytes = kIndexPerPage * sizeof(int64_t);

private:
    void AddIndex(int64_t position);
    void Append(const void* data, size_t size);
    void Flush();
    // The size bytes at position, valid until the next call.
    const uint8_t* BytesAt(int64_t position, size_t size);
    void ReadFully(void* buffer, size_t size, int64_t position);

    static constexpr size_t kBufferSize = 65536;

    TVODFileManager& files_;
    std::unique_ptr<TVODFileStream> stream_;
    int32_t first_;
    int32_t end_;
    // Positions of the index pages written, and the page filling.
    std::vector<int64_t> pageAt_;
    std::unique_ptr<int64_t[]> filling_;
    size_t filled_ = 0;
    // The last index page read back, by number (-1: none).
    std::unique_ptr<int64_t[]> cached_;
    int64_t cachedPage_ = -1;
    // Bytes appended but not yet written; written_ is the file's size.
    std::unique_ptr<uint8_t[]> out_;
    size_t outUsed_ = 0;
    int64_t written_ = 0;
    // The bytes last read, from file position inAt_.
    std::unique_ptr<uint8_t[]> in_;
    int64_t inAt_ = 0;
    size_t inSize_ = 0;
    // A value larger than in_, read whole.
    std::vector<uint8_t> large_;
};
