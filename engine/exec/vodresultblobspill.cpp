// The BLOBs of a result's build past the memory budget, in a file of their
// own (see vodresultblobspill.h).

#include "engine/exec/vodresultblobspill.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/vodfilemgr.h"

// Both buffers are allocated uninitialised, so only the first filled_ entries and the first
// outUsed_ bytes mean anything. first_ stays fixed as the origin of the index, while end_ moves on
// with each Add.
TVODResultBlobSpill::TVODResultBlobSpill(TVODFileManager& files, const std::string& name,
                                         int32_t firstBlock)
    : files_(files),
      stream_(files.CreateFile(name, true, true, false)),
      first_(firstBlock),
      end_(firstBlock),
      filling_(std::make_unique_for_overwrite<int64_t[]>(kIndexPerPage)),
      out_(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)) {}

// The stream's close deletes the temporary file.
TVODResultBlobSpill::~TVODResultBlobSpill() = default;

int32_t TVODResultBlobSpill::Add(int32_t rowVersion, const uint8_t* data, int32_t size,
                                 int32_t blocks) {
    // The position counts buffered bytes as if already in the file. A flush moves bytes from
    // outUsed_ to written_ and leaves the sum unchanged, so the position stays right wherever the
    // value ends up.
    const int64_t position = written_ + static_cast<int64_t>(outUsed_);
    uint8_t header[2 * sizeof(int32_t)];
    std::memcpy(header, &rowVersion, sizeof rowVersion);
    std::memcpy(header + sizeof rowVersion, &size, sizeof size);
    Append(header, sizeof header);
    Append(data, static_cast<size_t>(size));
    // Indexed only after the value's bytes: this call may append a full index page, which must not
    // land between the position taken above and the value.
    AddIndex(position);
    // A value of 3 blocks adds its position, then -1 twice, keeping one entry per block number.
    for (int32_t b = 1; b < blocks; ++b)
        AddIndex(-1);
    const int32_t start = end_;
    end_ += blocks;
    return start;
}

void TVODResultBlobSpill::AddIndex(int64_t position) {
    filling_[filled_++] = position;
    if (filled_ < kIndexPerPage)
        return;
    const int64_t at = written_ + static_cast<int64_t>(outUsed_);
    Append(filling_.get(), kIndexPageBytes);
    pageAt_.push_back(at);
    filled_ = 0;
}

// With 65,000 bytes buffered, a piece of 1,000 does not fit: the 65,000 are written and the piece
// starts the buffer afresh.
void TVODResultBlobSpill::Append(const void* data, size_t size) {
    if (size == 0)
        return;
    if (outUsed_ + size <= kBufferSize) {
        std::memcpy(out_.get() + outUsed_, data, size);
        outUsed_ += size;
        return;
    }
    Flush();
    if (size <= kBufferSize) {
        std::memcpy(out_.get(), data, size);
        outUsed_ = size;
        return;
    }
    // Larger than the buffer: written as it is.
    stream_->Seek(written_, 0);
    if (stream_->WriteData(data, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        files_.RaiseWriteError(*stream_->File());
    written_ += static_cast<int64_t>(size);
}

void TVODResultBlobSpill::Flush() {
    if (outUsed_ == 0)
        return;
    // Reads move the stream's position: every write says where it goes.
    stream_->Seek(written_, 0);
    if (stream_->WriteData(out_.get(), static_cast<int32_t>(outUsed_)) !=
        static_cast<int32_t>(outUsed_))
        files_.RaiseWriteError(*stream_->File());
    written_ += static_cast<int64_t>(outUsed_);
    outUsed_ = 0;
}

void TVODResultBlobSpill::ReadFully(void* buffer, size_t size, int64_t position) {
    if (size > 0 && stream_->ReadDataAt(buffer, static_cast<int32_t>(size), position) !=
                        static_cast<int32_t>(size))
        files_.RaiseError("The BLOB spill file " + stream_->GetFileName() + " ends early");
}

// Looks in the unwritten buffer, then in the bytes last read, and only then in the file. Bytes
// read earlier stay good because written parts of the file never change.
const uint8_t* TVODResultBlobSpill::BytesAt(int64_t position, size_t size) {
    const auto end = position + static_cast<int64_t>(size);
    if (position >= written_)
        return out_.get() + (position - written_);
    if (position >= inAt_ && end <= inAt_ + static_cast<int64_t>(inSize_))
        return in_.get() + (position - inAt_);
    // Partly still in the buffer: all of it goes to the file first.
    if (end > written_)
        Flush();
    if (size > kBufferSize) {
        large_.resize(size);
        ReadFully(large_.data(), size, position);
        return large_.data();
    }
    std::vector<uint8_t>().swap(large_);
    if (!in_)
        in_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    // What follows is read with it: values are mostly read in order.
    inAt_ = position;
    // Emptied before the read, so that a read that raises leaves no half-filled buffer to be taken
    // for file content.
    inSize_ = 0;
    // Never less than size: the flush above put the whole range before written_, and size fits the
    // buffer here.
    const auto count = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(kBufferSize), written_ - position));
    ReadFully(in_.get(), count, position);
    inSize_ = count;
    return in_.get();
}

bool TVODResultBlobSpill::Find(int32_t block, TView& view) {
    if (block < first_ || block >= end_)
        return false;
    // With first_ 101, block 700 has slot 599: entry 87 of page 1.
    const auto slot = static_cast<size_t>(block - first_);
    const size_t page = slot / kIndexPerPage;
    int64_t position = 0;
    // Pages before pageAt_.size() are in the file; the one at that number is still filling.
    if (page == pageAt_.size()) {
        position = filling_[slot % kIndexPerPage];
    } else {
        if (cachedPage_ != static_cast<int64_t>(page)) {
            if (!cached_)
                cached_ = std::make_unique_for_overwrite<int64_t[]>(kIndexPerPage);
            cachedPage_ = -1;
            // Copied out, since the header read below may reuse the memory BytesAt answers from.
            std::memcpy(cached_.get(), BytesAt(pageAt_[page], kIndexPageBytes), kIndexPageBytes);
            cachedPage_ = static_cast<int64_t>(page);
        }
        position = cached_[slot % kIndexPerPage];
    }
    if (position < 0)
        return false;
    int32_t header[2];
    std::memcpy(header, BytesAt(position, sizeof header), sizeof header);
    // A negative size would turn into a huge size_t in the read below.
    if (header[1] < 0)
        files_.RaiseError("The BLOB spill file " + stream_->GetFileName() + " holds a bad size");
    view.RowVersion = header[0];
    view.Size = header[1];
    // The header was copied first because this second call may replace the bytes it came from.
    view.Data =
        BytesAt(position + static_cast<int64_t>(sizeof header), static_cast<size_t>(view.Size));
    return true;
}
