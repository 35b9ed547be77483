// A scan reads the rows of a table in block order, a run of blocks at a
// time into the read buffer; each step takes the next block from that run.
// GetBuffer hands such a block out in a passing buffer, which the caller
// then copies into its own. A navigator stepping onto the next row takes
// the block from the run straight into its current row instead, with the
// same checks and the same bookkeeping, so each row is copied once; a
// BLOB that fits its start block is copied out of the run in place.

#include <cstring>

#include "engine/storage/vodtablefile.h"

const uint8_t* TVODTableFileManager::KeptImageOf(int32_t blockNo, int32_t& blockSize) const {
    // The cases DoGetBuffer settles before it looks at the kept run, and
    // those where TakeKeptBlock finds none, stay with them.
    if (!stream_ || capacity_ == 0 || blockNo < 1 || blockNo >= blockCountPlus1_ ||
        keptCount_ == 0 || blockNo < keptFirst_ || blockNo >= keptFirst_ + keptCount_ ||
        cacheMode_ != kCacheShared || FindCached(blockNo) || IsSpilled(blockNo))
        return nullptr;
    const TVODTableFileManager* owner = keptOwner_;
    if (owner->readBufferFills_ != keptFill_ || owner->runBuffer_ != nullptr ||
        owner->readBufferLent_)
        return nullptr;
    const TVODMemoryStream& kept = *owner->readBuffer_;
    const int64_t at = static_cast<int64_t>(blockNo - keptFirst_) * keptBlockSize_;
    if (at + keptBlockSize_ > kept.GetSize())
        return nullptr;
    blockSize = keptBlockSize_;
    return kept.Memory() + at;
}

bool TVODTableFileManager::TakeKeptImage(int32_t blockNo) {
    // Where TakeKeptBlock would fill a passing buffer, the block is noted
    // as asked for all the same, so that a second look goes to the cache as
    // ever; the buffer is not needed.
    if (!PassingSlotFor(blockNo))
        return false;
    ++statistics_.Hits;
    return true;
}

bool TVODTableFileManager::TakeKeptBlockInto(int32_t blockNo, TVODTableFileBuffer& target) {
    int32_t blockSize = 0;
    const uint8_t* kept = KeptImageOf(blockNo, blockSize);
    if (!kept || !TakeKeptImage(blockNo))
        return false;
    TVODMemoryStream& image = target.image_;
    const int64_t position = image.GetPosition();
    if (image.GetSize() != blockSize)
        image.SetSize(blockSize);
    std::memcpy(image.Memory(), kept, static_cast<size_t>(blockSize));
    target.SetBlockNo(blockNo);
    image.SetPosition(0);
    target.ReadHeaderFields(image);
    image.SetPosition(position);
    return true;
}
