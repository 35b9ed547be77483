#include "engine/storage/vodmemfilemgr.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "engine/foundation/vodfreedblocks.h"

namespace vodmemfilemgr {

// A chunk's memory; at most 8 chunks (128 KB) are kept per thread, taken
// before the heap's: a chunk is too large for the allocator's quick lists,
// and every small memory file (a query result's) takes one and frees it.
struct TChunk {
    alignas(std::max_align_t) std::byte Bytes[kMemoryFileChunkSize];
};
using TKeptChunks = TVODFreedBlocks<TChunk, 8>;

}  // namespace vodmemfilemgr

void TVODMemoryFile::TChunkRelease::operator()(uint8_t* chunk) const noexcept {
    vodmemfilemgr::TKeptChunks::Give(chunk, kMemoryFileChunkSize);
}

int64_t TVODMemoryFile::GetSize() {
    TVODSectionGuard<TVODFile> guard(*this);
    return size_;
}

void TVODMemoryFile::EnsureCapacity(int64_t count) {
    if (count <= 0) {
        chunks_.clear();
        written_.clear();
        capacity_ = 0;
        return;
    }
    int64_t wanted =
        (count + kMemoryFileChunkSize - 1) / kMemoryFileChunkSize * kMemoryFileChunkSize;
    while (capacity_ < wanted) {
        // A chunk's memory comes with the first write that holds bytes
        // other than zero: until then no granule of it is marked written,
        // so all of it reads as zero.
        chunks_.emplace_back();
        written_.push_back(0);
        capacity_ += kMemoryFileChunkSize;
    }
}

namespace {

// The whole granules of a chunk within [inChunk, inChunk + count) that lie
// in the zero tail of bytes (which holds the range): after its last word
// that is not zero. Looked for from the end, a word at a time, so that a
// block full of data costs one look.
uint32_t MemoryFileZeroTail(const uint8_t* bytes, int64_t inChunk, int64_t count) {
    int64_t meaningful = count;
    while (meaningful >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + meaningful - 8, sizeof word);
        if (word != 0)
            break;
        meaningful -= 8;
    }
    const int64_t firstZero =
        (inChunk + meaningful + kMemoryFileGranuleSize - 1) / kMemoryFileGranuleSize;
    const int64_t endWhole = (inChunk + count) / kMemoryFileGranuleSize;
    if (firstZero >= endWhole)
        return 0;
    const uint32_t belowEnd = endWhole == 32 ? ~0u : (1u << endWhole) - 1;
    return belowEnd & ~((1u << firstZero) - 1);
}

}  // namespace

int64_t TVODMemoryFile::GetHeldBytes() const {
    int64_t held = 0;
    for (const auto& chunk : chunks_)
        held += chunk ? kMemoryFileChunkSize : 0;
    return held;
}

void TVODMemoryFile::ZeroRange(int64_t from, int64_t to) {
    to = std::min(to, capacity_);
    while (from < to) {
        const auto chunk = static_cast<size_t>(from / kMemoryFileChunkSize);
        const int64_t inChunk = from % kMemoryFileChunkSize;
        const int64_t end = std::min<int64_t>(kMemoryFileChunkSize, inChunk + (to - from));
        // The granules wholly inside [inChunk, end) are unmarked together;
        // the parts of a granule at either end are cleared in memory, and
        // only where that granule holds written bytes.
        const auto firstWhole =
            static_cast<int32_t>((inChunk + kMemoryFileGranuleSize - 1) / kMemoryFileGranuleSize);
        const auto endWhole = static_cast<int32_t>(end / kMemoryFileGranuleSize);
        auto clearPart = [&](int64_t partFrom, int64_t partTo) {
            if (partFrom >= partTo)
                return;
            const uint32_t bit = 1u << (partFrom / kMemoryFileGranuleSize);
            if ((written_[chunk] & bit) != 0)
                std::memset(chunks_[chunk].get() + partFrom, 0,
                            static_cast<size_t>(partTo - partFrom));
        };
        const int64_t headEnd =
            std::min(end, static_cast<int64_t>(firstWhole) * kMemoryFileGranuleSize);
        clearPart(inChunk, headEnd);
        if (firstWhole < endWhole) {
            const uint32_t belowEnd = endWhole == 32 ? ~0u : (1u << endWhole) - 1;
            written_[chunk] &= ~(belowEnd & ~((1u << firstWhole) - 1));
        }
        if (firstWhole <= endWhole)
            clearPart(static_cast<int64_t>(endWhole) * kMemoryFileGranuleSize, end);
        from += end - inChunk;
    }
}

void TVODMemoryFile::SetSize(int64_t newSize) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (newSize > Manager()->GetMaxFileSize())
        Manager()->RaiseSetSizeError(Name, Manager()->OSErrorText(EFBIG));
    if (newSize < 0)
        newSize = 0;
    EnsureCapacity(newSize);
    if (newSize > size_)
        ZeroRange(size_, newSize);  // a file grown by its size reads as zero there
    size_ = newSize;
    if (position_ > newSize)
        position_ = newSize;
    if (newSize < kHeadPeekSize)
        CopyHead();
}

void TVODMemoryFile::CopyHead() {
    uint8_t bytes[kHeadPeekSize] = {};
    CopyOut(0, bytes, std::min<int64_t>(size_, kHeadPeekSize));
    for (size_t i = 0; i < head_.size(); ++i) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i * 8, 8);
        head_[i].store(word, std::memory_order_relaxed);
    }
}

bool TVODMemoryFile::PeekHead(int32_t offset, uint64_t& word) {
    word = head_[static_cast<size_t>(offset / 8)].load(std::memory_order_relaxed);
    return true;
}

std::unique_ptr<TVODFileStream> TVODMemoryFile::CreateAndOpen() {
    TVODSectionGuard<TVODFile> guard(*this);
    size_ = 0;
    position_ = 0;
    EnsureCapacity(0);
    CopyHead();
    return TVODFile::CreateAndOpen();
}

int64_t TVODMemoryFile::Seek(int64_t offset, int32_t origin) {
    TVODSectionGuard<TVODFile> guard(*this);
    int64_t base = origin == 1 ? position_ : origin == 2 ? size_ : 0;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    position_ = base + offset;
    return position_;
}

void TVODMemoryFile::CopyOut(int64_t offset, uint8_t* buffer, int64_t count) const {
    while (count > 0) {
        const auto chunk = static_cast<size_t>(offset / kMemoryFileChunkSize);
        const int64_t inChunk = offset % kMemoryFileChunkSize;
        // A run of granules that are all written, or all not.
        const auto granule = static_cast<int32_t>(inChunk / kMemoryFileGranuleSize);
        const bool written = ((written_[chunk] >> granule) & 1u) != 0;
        const uint32_t others = (written ? ~written_[chunk] : written_[chunk]) >> granule;
        const int32_t runEnd = others == 0 ? 32 : granule + std::countr_zero(others);
        const int64_t piece =
            std::min(count, static_cast<int64_t>(runEnd) * kMemoryFileGranuleSize - inChunk);
        if (written)
            std::memcpy(buffer, chunks_[chunk].get() + inChunk, static_cast<size_t>(piece));
        else
            std::memset(buffer, 0, static_cast<size_t>(piece));
        buffer += piece;
        offset += piece;
        count -= piece;
    }
}

void TVODMemoryFile::CopyIn(int64_t offset, const uint8_t* buffer, int64_t count) {
    while (count > 0) {
        const auto chunk = static_cast<size_t>(offset / kMemoryFileChunkSize);
        const int64_t inChunk = offset % kMemoryFileChunkSize;
        const int64_t piece = std::min(count, kMemoryFileChunkSize - inChunk);
        const int64_t end = inChunk + piece;
        const auto first = static_cast<int32_t>(inChunk / kMemoryFileGranuleSize);
        const auto last = static_cast<int32_t>((end - 1) / kMemoryFileGranuleSize);
        const uint32_t upToLast = last == 31 ? ~0u : (2u << last) - 1;
        // The whole granules of a zero tail are unmarked, not copied: they
        // read as zero, and the chunk's memory is neither taken nor touched
        // for them (the unused ends of blocks written whole).
        const uint32_t zeros = MemoryFileZeroTail(buffer, inChunk, piece);
        const uint32_t copied = upToLast & ~((1u << first) - 1) & ~zeros;
        written_[chunk] &= ~zeros;
        if (copied != 0) {
            if (!chunks_[chunk])
                chunks_[chunk].reset(
                    static_cast<uint8_t*>(vodmemfilemgr::TKeptChunks::Take(kMemoryFileChunkSize)));
            uint8_t* memory = chunks_[chunk].get();
            // Only the first and the last granule can be written in part: if
            // either held nothing, the rest of it is cleared first.
            if ((written_[chunk] & (1u << first)) == 0 && inChunk % kMemoryFileGranuleSize != 0)
                std::memset(memory + static_cast<int64_t>(first) * kMemoryFileGranuleSize, 0,
                            static_cast<size_t>(inChunk % kMemoryFileGranuleSize));
            if ((written_[chunk] & (1u << last)) == 0 && end % kMemoryFileGranuleSize != 0)
                std::memset(
                    memory + end, 0,
                    static_cast<size_t>(kMemoryFileGranuleSize - end % kMemoryFileGranuleSize));
            written_[chunk] |= copied;
            // Each run of copied granules in one copy: the bytes before the
            // zero tail, and the granule written in part after it.
            uint32_t left = copied;
            while (left != 0) {
                const int32_t runStart = std::countr_zero(left);
                const int32_t runEnd = runStart + std::countr_one(left >> runStart);
                const int64_t from =
                    std::max(inChunk, static_cast<int64_t>(runStart) * kMemoryFileGranuleSize);
                const int64_t to =
                    std::min(end, static_cast<int64_t>(runEnd) * kMemoryFileGranuleSize);
                std::memcpy(memory + from, buffer + (from - inChunk),
                            static_cast<size_t>(to - from));
                left &= runEnd == 32 ? 0u : ~0u << runEnd;
            }
        }
        buffer += piece;
        offset += piece;
        count -= piece;
    }
}

int32_t TVODMemoryFile::Read(void* buffer, int32_t count) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (count <= 0 || position_ < 0 || position_ >= size_)
        return 0;
    int64_t start = position_;
    int64_t moved = std::min<int64_t>(count, size_ - start);
    position_ = start + moved;
    CopyOut(start, static_cast<uint8_t*>(buffer), moved);
    return static_cast<int32_t>(moved);
}

int32_t TVODMemoryFile::Write(const void* buffer, int32_t count) {
    TVODSectionGuard<TVODFile> guard(*this);
    if (position_ < 0)
        return -1;
    if (count <= 0)
        return count;
    int64_t start = position_;
    int64_t end = start + count;
    if (end > Manager()->GetMaxFileSize())
        return -1;
    if (end > size_) {
        EnsureCapacity(end);
        if (start > size_)
            ZeroRange(size_, start);  // a write past the end leaves zeros before it
        size_ = end;
    }
    position_ = end;
    CopyIn(start, static_cast<const uint8_t*>(buffer), count);
    if (start < kHeadPeekSize)
        CopyHead();
    return count;
}

std::unique_ptr<TVODFile> TVODMemoryFileManager::CreateFileObject() {
    return std::make_unique<TVODMemoryFile>(this);
}
