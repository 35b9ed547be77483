// A scan reads the rows of a table in block order, a run of blocks at a
// time into the read buffer; each step takes the next block from that run.
// GetBuffer hands such a block out in a passing buffer, which the caller
// then copies into its own. A navigator stepping onto the next row takes
// the block from the run straight into its current row instead, with the
// same checks and the same bookkeeping, so each row is copied once.

#include <cstring>

#include "engine/storage/vodtablefile.h"

bool TVODTableFileManager::TakeKeptBlockInto(int32_t blockNo, TVODTableFileBuffer& target) {
    // The cases DoGetBuffer settles before it looks at the kept run, and
    // those where TakeKeptBlock finds none, stay with them.
    if (!stream_ || capacity_ == 0 || blockNo < 1 || blockNo >= blockCountPlus1_ ||
        keptCount_ == 0 || blockNo < keptFirst_ || blockNo >= keptFirst_ + keptCount_ ||
        cacheMode_ != kCacheShared || FindCached(blockNo) || IsSpilled(blockNo))
        return false;
    TVODTableFileManager* owner = keptOwner_;
    if (owner->readBufferFills_ != keptFill_ || owner->runBuffer_ != nullptr ||
        owner->readBufferLent_)
        return false;
    TVODMemoryStream& kept = owner->readBuffer_;
    const int32_t blockSize = keptBlockSize_;
    const int64_t at = static_cast<int64_t>(blockNo - keptFirst_) * blockSize;
    if (at + blockSize > kept.GetSize())
        return false;
    // Where TakeKeptBlock would fill a passing buffer, the block is noted
    // as asked for all the same, so that a second look goes to the cache as
    // ever; the buffer is not needed.
    if (!PassingSlotFor(blockNo))
        return false;
    TVODMemoryStream& image = target.image_;
    const int64_t position = image.GetPosition();
    if (image.GetSize() != blockSize)
        image.SetSize(blockSize);
    std::memcpy(image.Memory(), kept.Memory() + at, static_cast<size_t>(blockSize));
    target.SetBlockNo(blockNo);
    image.SetPosition(0);
    target.ReadHeaderFields(image);
    image.SetPosition(position);
    ++statistics_.Hits;
    return true;
}
