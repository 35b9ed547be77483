// The buffer cache of a block file: buffers found through an open-addressed
// hash table of (block number, buffer) slots, kept in a least-recently-used
// list, pinned while in use, recycled rather than freed, read from disk in
// runs with read-ahead and written back in sorted runs of consecutive
// blocks.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodjournal.h"
#include "engine/storage/vodtablefile.h"

namespace {

constexpr char kInvalidNumber[] = "Invalid %s number specified for retrieval from cache";
constexpr char kNotFoundRetrieval[] = "Cannot find %s during retrieval from cache";
constexpr char kNotFoundEjection[] = "Cannot find %s during ejection from cache";
constexpr char kReadError[] =
    "Error reading %ss into cache - Size: %s Offset: %s Requested: %s Actual: %s";
constexpr char kFlushInUse[] = "Attempted to flush a %s from the cache while it is in use";

}  // namespace

namespace vodbuffer {

// Puts buffers in the order of their blocks. The blocks of a growing file
// are mostly queued in that order already, and then are left as they are.
void SortByBlock(std::vector<TVODTableFileBuffer*>& buffers) {
    auto byBlock = [](const TVODTableFileBuffer* a, const TVODTableFileBuffer* b) {
        return a->GetBlockNo() < b->GetBlockNo();
    };
    if (!std::is_sorted(buffers.begin(), buffers.end(), byBlock))
        std::sort(buffers.begin(), buffers.end(), byBlock);
}

}  // namespace vodbuffer

// ---- buffers ----------------------------------------------------------------

TVODTableFileBuffer::TVODTableFileBuffer(TVODTableFileManager* manager) : manager_(manager) {
    // A cached buffer's image is filled whole before it is read (a block
    // read from disk, an appended block zeroed, a snapshot's or spilled
    // image), as a recycled buffer's is: a placed one is not zeroed first.
    placed_ = manager->BindPlacedImage(image_);
    if (!placed_)
        image_.SetSize(manager->GetBufferSize());
}

TVODTableFileBuffer::TVODTableFileBuffer(TVODTableFileManager* manager, TCopyOnly)
    : manager_(manager) {}

TVODTableFileBuffer::~TVODTableFileBuffer() = default;

void TVODTableFileBuffer::SetNextBlock(int32_t value) {
    if (value == nextBlock_)
        return;
    nextBlock_ = value;
    SetModified(true);
}

void TVODTableFileBuffer::ReadData(TVODStream& stream) {
    int32_t size = manager_->GetBlockSize();
    image_.SetPosition(0);
    stream.ReadData(image_.Memory(), size);
}

void TVODTableFileBuffer::GrowToWholeBlock() {
    const int64_t position = image_.GetPosition();
    image_.SetSize(manager_->GetBufferSize());
    image_.SetPosition(position);
    short_ = false;
}

void TVODTableFileBuffer::WriteData(TVODStream& stream) {
    MakeWhole();
    stream.WriteData(image_.Memory(), manager_->GetBlockSize());
}

void TVODTableFileBuffer::Assign(const TVODTableFileBuffer& other) {
    PutModified(other.modified_);
    blockNo_ = other.blockNo_;
    nextBlock_ = other.nextBlock_;
    image_.SetSize(other.image_.GetSize());
    std::copy_n(other.image_.Memory(), other.image_.GetSize(), image_.Memory());
}

void TVODTableFileBuffer::AssignLeading(const TVODTableFileBuffer& other, int32_t bytes) {
    PutModified(other.modified_);
    blockNo_ = other.blockNo_;
    nextBlock_ = other.nextBlock_;
    const int64_t size = std::clamp<int64_t>(bytes, 0, other.image_.GetSize());
    image_.SetSizeForOverwrite(size);
    std::copy_n(other.image_.Memory(), size, image_.Memory());
}

bool TVODTableFileBuffer::IsSameBlock(const TVODTableFileBuffer& other) const {
    return blockNo_ == other.blockNo_ && nextBlock_ == other.nextBlock_;
}

void TVODTableFileBuffer::LoadFromReadBuffer(TVODMemoryStream& stream) {
    int32_t size = manager_->GetBlockSize();
    if (pinCount_ > 0 || modified_ || readProtected_) {
        PutReadProtected(false);
        stream.Seek(size, 1);
        return;
    }
    MakeWhole();
    stream.ReadData(image_.Memory(), size);
    image_.SetPosition(0);
    parsed_ = false;
}

void TVODTableFileBuffer::LoadImage(const uint8_t* block, int32_t size) {
    MakeWhole();
    std::memcpy(image_.Memory(), block, static_cast<size_t>(size));
    image_.SetPosition(0);
    parsed_ = false;
}

void TVODTableFileBuffer::ComposeImage() {
    image_.SetPosition(0);
    // An image not decoded since a snapshot put it back is whole already.
    if (parsed_)
        WriteHeaderFields(image_);
    else
        PutModified(false);
    queued_ = false;
}

void TVODTableFileBuffer::SaveToWriteBuffer(TVODMemoryStream& stream, int32_t blockSize) {
    MakeWhole();
    ComposeImage();
    stream.WriteData(image_.Memory(), blockSize);
}

void TVODTableFileBuffer::WriteHeaderFields(TVODMemoryStream& stream) {
    stream.WriteInteger(nextBlock_);
    PutModified(false);
}

void TVODTableFileBuffer::ReadHeaderFields(TVODMemoryStream& stream) {
    nextBlock_ = stream.ReadInteger();
    PutModified(false);
}

void TVODTableFileBuffer::Initialize() {
    nextBlock_ = 0;
    PutReadProtected(false);
    queued_ = false;
    PutModified(false);
    parsed_ = true;
}

// ---- hash slots and the LRU list ----------------------------------------------

namespace {

// The fewest slots a cache starts with.
constexpr size_t kMinSlots = 16;

}  // namespace

uint32_t TVODTableFileManager::HomeSlot(int32_t blockNo) const {
    // Fibonacci hashing spreads consecutive block numbers over the 32 bits;
    // scaling by the slot count (rather than masking) lets the table have
    // any size, so that it need not round up to a power of two.
    uint32_t hash = static_cast<uint32_t>(blockNo) * 0x9E3779B1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(hash) * slots_.size()) >> 32);
}

TVODTableFileBuffer* TVODTableFileManager::FindCached(int32_t blockNo) const {
    if (slots_.empty() || blockNo == 0)
        return nullptr;
    for (uint32_t i = HomeSlot(blockNo);; i = NextSlot(i)) {
        const TVODCacheSlot& slot = slots_[i];
        if (slot.blockNo == blockNo)
            return slot.buffer;
        if (slot.blockNo == 0)
            return nullptr;
    }
}

void TVODTableFileManager::HashBuffer(TVODTableFileBuffer* buffer) {
    int32_t blockNo = buffer->GetBlockNo();
    if (blockNo == 0)
        RaiseCorrupt(CorruptText(kInvalidNumber));
    // Past three quarters full (the cache grows beyond its capacity while
    // everything is modified or pinned) the slots double.
    if (static_cast<size_t>(hashedCount_ + 1) * 4 > slots_.size() * 3)
        RehashSlots(std::max(slots_.size() * 2, kMinSlots));
    uint32_t i = HomeSlot(blockNo);
    for (; slots_[i].blockNo != 0; i = NextSlot(i))
        if (slots_[i].blockNo == blockNo)
            RaiseCorrupt(CorruptText(kNotFoundRetrieval));
    slots_[i] = {blockNo, buffer};
    buffer->hashed_ = true;
    ++hashedCount_;
    modifiedCached_ += buffer->modified_ ? 1 : 0;
    protectedCached_ += buffer->readProtected_ ? 1 : 0;
    lowestHashed_ = std::min(lowestHashed_, blockNo);
    highestHashed_ = std::max(highestHashed_, blockNo);
}

void TVODTableFileManager::UnhashBuffer(TVODTableFileBuffer* buffer) {
    int32_t blockNo = buffer->GetBlockNo();
    if (!buffer->hashed_ || slots_.empty())
        RaiseCorrupt(CorruptText(kNotFoundEjection));
    uint32_t hole = HomeSlot(blockNo);
    for (; slots_[hole].blockNo != blockNo; hole = NextSlot(hole))
        if (slots_[hole].blockNo == 0)
            RaiseCorrupt(CorruptText(kNotFoundEjection));
    if (slots_[hole].buffer != buffer)
        RaiseCorrupt(CorruptText(kNotFoundEjection));
    // Backward shift: every following entry of the probe run whose home slot
    // does not lie cyclically in (hole, its place] moves into the hole.
    for (uint32_t j = NextSlot(hole); slots_[j].blockNo != 0; j = NextSlot(j)) {
        uint32_t home = HomeSlot(slots_[j].blockNo);
        bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = {};
    buffer->hashed_ = false;
    modifiedCached_ -= buffer->modified_ ? 1 : 0;
    protectedCached_ -= buffer->readProtected_ ? 1 : 0;
    if (--hashedCount_ == 0) {
        lowestHashed_ = INT32_MAX;
        highestHashed_ = 0;
    }
}

void TVODTableFileManager::RehashSlots(size_t slotCount) {
    std::vector<TVODCacheSlot> old(slotCount);
    old.swap(slots_);
    for (const TVODCacheSlot& entry : old) {
        if (entry.blockNo == 0)
            continue;
        uint32_t i = HomeSlot(entry.blockNo);
        while (slots_[i].blockNo != 0)
            i = NextSlot(i);
        slots_[i] = entry;
    }
}

void TVODTableFileManager::SizeSlots(int32_t capacity) {
    // The capacity is a cap the cache grows towards (it comes from the
    // table's buffer size settings, which may be large): the slots start
    // small and double as buffers are hashed, never sized for it up front.
    capacity = RoundUpToMultiple(std::max(capacity, 2), 2);
    if (capacity <= capacity_)
        return;
    capacity_ = capacity;
    if (slots_.empty())
        RehashSlots(kMinSlots);
}

void TVODTableFileManager::LinkAtHead(TVODTableFileBuffer* buffer) {
    buffer->older_ = lruHead_;
    buffer->newer_ = nullptr;
    if (lruHead_)
        lruHead_->newer_ = buffer;
    lruHead_ = buffer;
    if (!lruTail_)
        lruTail_ = buffer;
}

void TVODTableFileManager::Unlink(TVODTableFileBuffer* buffer) {
    if (buffer->newer_)
        buffer->newer_->older_ = buffer->older_;
    else
        lruHead_ = buffer->older_;
    if (buffer->older_)
        buffer->older_->newer_ = buffer->newer_;
    else
        lruTail_ = buffer->newer_;
    buffer->older_ = buffer->newer_ = nullptr;
}

void TVODTableFileManager::MoveToHead(TVODTableFileBuffer* buffer) {
    if (lruHead_ == buffer)
        return;
    Unlink(buffer);
    LinkAtHead(buffer);
}

void TVODTableFileManager::FreeBuffer(TVODTableFileBuffer* buffer, bool keepSpare) {
    Unlink(buffer);
    --bufferCount_;
    if (buffer->pinCount_ > 0) {
        buffer->pinCount_ = 0;
        --pinnedBuffers_;
    }
    // Kept for reuse while cached and spare buffers stay within the
    // capacity; beyond it (a cache grown while everything was modified or
    // pinned) the memory goes back.
    if (keepSpare && bufferCount_ + spareCount_ < capacity_ &&
        buffer->image_.GetSize() == CurrentBufferSize()) {
        buffer->older_ = spares_;
        spares_ = buffer;
        ++spareCount_;
        return;
    }
    DestroyBuffer(buffer);
}

namespace {

// The bytes of one slab: a few hundred rows, below the size the allocator
// maps on its own.
constexpr size_t kSlabBytes = 96 * 1024;
// The most bytes of a file's first slab: a statement that reads a few
// blocks of a large file (a select by key) pays for a few places, and its
// slab goes back to the allocator as a small chunk, not one large enough
// to make it sort every small free chunk it holds.
constexpr size_t kFirstSlabBytes = 8 * 1024;

// A memory page: the least a read from the file system costs anyway, and
// the least a scan of small blocks reads at a miss in block order.
constexpr int32_t kReadPageBytes = 4096;
// The largest block read through the stack's scratch (ReadBlockLeading),
// and the share of it a block's contents may take to be cached as its
// leading bytes: a page a quarter full or less.
constexpr int32_t kLeadingScratchBytes = 4096;
constexpr int32_t kLeadingShare = 4;
// The most blocks of a file whose blocks are read that way: a small
// table's, whose pages are mostly far from full. A large file's pages are
// mostly full, and would only pass through the scratch.
constexpr int32_t kLeadingFileBlocks = 64;
// The longest run read through the stack's scratch (ReadRunThroughScratch):
// the few rows of a small table, read once and cached. Kept well under a
// memory page, so that the reads under it reach no deeper stack than
// before.
constexpr int32_t kRunScratchBytes = 1024;
// The misses of a walk that skips blocks between doublings of its longest
// run (ReadMissed).
constexpr int32_t kGapMissesPerDoubling = 8;
// The misses of walks with passing reads that read their block alone, in
// the life of a file's cache (ReadMissed).
constexpr int32_t kPassingMissesAlone = 64;

size_t RoundUpTo16(size_t bytes) {
    return (bytes + 15) & ~size_t{15};
}

// The head of a slab: the owner of the slab made before it, rounded up so
// that the places after it keep the alignment of the allocation.
using TOlderSlab = std::unique_ptr<uint8_t[]>;
constexpr size_t kSlabHeadBytes = (sizeof(TOlderSlab) + 15) & ~size_t{15};

TOlderSlab& OlderSlabOf(uint8_t* slab) {
    return *std::launder(reinterpret_cast<TOlderSlab*>(slab));
}

// A free place holds the next free place in its first bytes.
uint8_t* NextFreePlace(const uint8_t* place) {
    uint8_t* next;
    std::memcpy(&next, place, sizeof next);
    return next;
}

void SetNextFreePlace(uint8_t* place, uint8_t* next) {
    std::memcpy(place, &next, sizeof next);
}

}  // namespace

bool TVODTableFileManager::BindPlacedImage(TVODMemoryStream& image) {
    if (!placingImage_)
        return false;
    image.SetMemory(placingImage_, placedImageSize_);
    placingImage_ = nullptr;
    return true;
}

TVODTableFileBuffer* TVODTableFileManager::NewPlacedBuffer() {
    const size_t objectBytes = GetPlacedBufferSize();
    const int32_t imageSize = CurrentBufferSize();
    if (objectBytes == 0 || imageSize <= 0)
        return nullptr;
    if (imageSize != placedImageSize_) {
        if (placedCount_ > 0)
            return nullptr;
        FreeSlabs();
        placedImageSize_ = imageSize;
        placeObjectBytes_ = RoundUpTo16(objectBytes);
        placeBytes_ = placeObjectBytes_ + RoundUpTo16(static_cast<size_t>(imageSize));
    }
    if (!freePlaces_ && slabUnused_ == 0) {
        // The first slab has a place for each block the file holds, up to
        // kFirstSlabBytes, so a small file (a table of a few rows, a result
        // being built) takes no more than it can cache; each further slab
        // twice the places of the one before, up to kSlabBytes. Blocks of a
        // memory page or more start from one place: an index is read a page
        // at a time, mostly one or two of a small file's pages, and a place
        // left unused is a gap of a page or more that later allocations step
        // over onto fresh pages.
        const size_t most = std::max<size_t>(kSlabBytes / placeBytes_, 1);
        const size_t first = imageSize >= kReadPageBytes
                                 ? 1
                                 : std::min(static_cast<size_t>(std::max(GetBlockCount(), 1)),
                                            std::max<size_t>(kFirstSlabBytes / placeBytes_, 1));
        const size_t wanted = !newestSlab_ ? first : slabPlaces_ * 2;
        slabPlaces_ = std::min(wanted, most);
        auto slab =
            std::make_unique_for_overwrite<uint8_t[]>(kSlabHeadBytes + slabPlaces_ * placeBytes_);
        new (slab.get()) TOlderSlab(std::move(newestSlab_));
        newestSlab_ = std::move(slab);
        // The places are handed out in order as they are first needed: a
        // statement that reads a few blocks pays for a few.
        slabUnused_ = slabPlaces_;
    }
    const bool fresh = !freePlaces_;
    uint8_t* place =
        fresh ? newestSlab_.get() + kSlabHeadBytes + (slabPlaces_ - slabUnused_) * placeBytes_
              : freePlaces_;
    // The link to the next free place goes when the buffer is built over it.
    uint8_t* const nextFree = fresh ? nullptr : NextFreePlace(place);
    placingImage_ = place + placeObjectBytes_;
    TVODTableFileBuffer* buffer;
    try {
        buffer = PlaceBuffer(place);
    } catch (...) {
        placingImage_ = nullptr;
        if (!fresh)
            SetNextFreePlace(place, nextFree);
        throw;
    }
    placingImage_ = nullptr;
    if (fresh)
        --slabUnused_;
    else
        freePlaces_ = nextFree;
    ++placedCount_;
    return buffer;
}

void TVODTableFileManager::DestroyBuffer(TVODTableFileBuffer* buffer) {
    if (!buffer->placed_) {
        std::unique_ptr<TVODTableFileBuffer> owned(buffer);
        return;
    }
    buffer->~TVODTableFileBuffer();
    auto* place = reinterpret_cast<uint8_t*>(buffer);
    SetNextFreePlace(place, freePlaces_);
    freePlaces_ = place;
    if (--placedCount_ > 0)
        return;
    FreeSlabs();
    placedImageSize_ = 0;
}

void TVODTableFileManager::FreeSlabs() {
    // Newest first, one at a time: the chain of owners is never freed by a
    // recursion as long as it.
    while (newestSlab_) {
        TOlderSlab older = std::move(OlderSlabOf(newestSlab_.get()));
        OlderSlabOf(newestSlab_.get()).~TOlderSlab();
        newestSlab_ = std::move(older);
    }
    freePlaces_ = nullptr;
    slabUnused_ = 0;
}

TVODTableFileBuffer* TVODTableFileManager::NewBuffer() {
    if (!spares_) {
        if (TVODTableFileBuffer* placed = NewPlacedBuffer())
            return placed;
        return CreateBuffer().release();
    }
    TVODTableFileBuffer* buffer = spares_;
    spares_ = buffer->older_;
    buffer->older_ = nullptr;
    --spareCount_;
    buffer->pinCount_ = 0;
    return buffer;
}

void TVODTableFileManager::FreeSpares() {
    while (spares_) {
        TVODTableFileBuffer* spare = spares_;
        spares_ = spares_->older_;
        DestroyBuffer(spare);
    }
    spareCount_ = 0;
}

TVODTableFileBuffer* TVODTableFileManager::FindVictim() const {
    for (TVODTableFileBuffer* b = lruTail_; b; b = b->newer_)
        if (!b->modified_ && b->pinCount_ == 0)
            return b;
    return nullptr;
}

TVODTableFileBuffer* TVODTableFileManager::ObtainBuffer(int32_t blockNo) {
    TVODTableFileBuffer* victim = nullptr;
    if (bufferCount_ >= capacity_) {
        if (cacheMode_ == kCacheExclusive) {
            victim = FindVictim();
            if (!victim) {
                SaveBlocksForRoom();
                victim = FindVictim();
            }
        } else {
            if (cacheMode_ == kCacheWrite && bufferCount_ <= capacity_ / 4 + waitingCount_ &&
                !WriteAppendedForRoom())
                SpillForRoom();
            if (bufferCount_ > capacity_ / 4 + waitingCount_)
                victim = FindVictim();
        }
    }
    if (victim) {
        UnhashBuffer(victim);
        MoveToHead(victim);
        // It takes another block, read or made whole.
        victim->MakeWhole();
    } else {
        victim = NewBuffer();
        LinkAtHead(victim);
        ++bufferCount_;
    }
    victim->TakeBlockNo(blockNo);
    return victim;
}

std::string TVODTableFileManager::CorruptText(const char* pattern) const {
    return ComposeMessage(pattern, {GetBlockKindName()});
}

// ---- getting and releasing buffers -------------------------------------------

TVODTableFileBuffer* TVODTableFileManager::GetBuffer(int32_t blockNo, bool readAhead,
                                                     int32_t direction, int32_t count,
                                                     bool& retry) {
    return DoGetBuffer(blockNo, readAhead, direction, count, retry, false);
}

TVODTableFileBuffer* TVODTableFileManager::GetBufferForAllocation(int32_t blockNo) {
    bool retry = false;
    return DoGetBuffer(blockNo, false, kDirectionNone, 1, retry, true);
}

TVODTableFileBuffer* TVODTableFileManager::DoGetBuffer(int32_t blockNo, bool readAhead,
                                                       int32_t direction, int32_t count,
                                                       bool& retry, bool allowAppend) {
    // Block numbers come from links and headers on disk: only blocks of the
    // file are read, and only allocation may ask for the next one.
    CheckOpen();
    int32_t last = GetBlockCount() + (allowAppend ? 1 : 0);
    if (blockNo < 1 || blockNo > last)
        RaiseCorrupt(CorruptText(kInvalidNumber));
    retry = false;
    if (capacity_ == 0)
        ResetCache();
    TVODTableFileBuffer* buffer;
    if (blockNo == blockCountPlus1_) {
        CheckFull();
        buffer = ObtainBuffer(blockNo);
        // Not in the file yet: a statement snapshot drops it again.
        if (!snapshots_.empty())
            RecordForSnapshots(buffer, true);
        TVODMemoryStream& image = buffer->Image();
        // Zeroed whole where it lies, as the image's own zero fill from its
        // start would.
        const int64_t size = image.TVODMemoryStream::GetSize();
        if (size > 0)
            std::memset(image.Memory(), 0, static_cast<size_t>(size));
        image.SetPosition(0);
        // A new block is part of the file from now on and must reach it.
        buffer->SetModified(true);
        if (buffer->pinCount_++ == 0)
            ++pinnedBuffers_;
        HashBuffer(buffer);
        IncBlockCount();
        ++statistics_.Hits;
        return buffer;
    }
    buffer = FindCached(blockNo);
    if (buffer) {
        MoveToHead(buffer);
        buffer->untouched_ = false;
        ++statistics_.Hits;
    } else if (IsSpilled(blockNo)) {
        buffer = LoadSpilled(blockNo);
        ++statistics_.Hits;
    } else if ((buffer = TakeKeptBlock(blockNo)) != nullptr) {
        ++statistics_.Hits;
    } else {
        // The read lock (unless the session holds it already) spans the look
        // for other writers' commits and the read from the file.
        bool locked = false;
        if (tableManager_->BeginFileRead(locked)) {
            retry = true;
            return nullptr;
        }
        try {
            buffer = ReadMissed(blockNo, readAhead, direction, count);
        } catch (...) {
            try {
                tableManager_->EndFileRead(locked);
            } catch (...) {
                // The read's failure is the one reported.
            }
            throw;
        }
        tableManager_->EndFileRead(locked);
    }
    if (buffer == nullptr || buffer->GetBlockNo() != blockNo)
        RaiseCorrupt(CorruptText(kNotFoundRetrieval));
    if (buffer->pinCount_++ == 0 && !buffer->passing_)
        ++pinnedBuffers_;
    if (!buffer->parsed_) {
        // A block put back by a statement snapshot is parsed here, where its
        // kind's context (the current index) is known, and stays changed.
        bool modified = buffer->modified_;
        buffer->image_.SetPosition(0);
        buffer->ReadHeaderFields(buffer->image_);
        buffer->parsed_ = true;
        buffer->PutModified(modified);
    }
    if (!snapshots_.empty() && !buffer->passing_)
        RecordForSnapshots(buffer);
    return buffer;
}

TVODTableFileBuffer* TVODTableFileManager::ReadMissed(int32_t blockNo, bool readAhead,
                                                      int32_t direction, int32_t count) {
    int32_t length = 1;
    if (readAhead && direction == kDirectionForward) {
        length = std::max(1, std::min(count, blockCountPlus1_ - blockNo));
        announcedLow_ = blockNo;
        announcedRun_ = length;
    } else if (readAhead && direction == kDirectionBackward) {
        length = std::max(1, std::min(count, blockNo));
        announcedLow_ = blockNo - length + 1;
        announcedRun_ = length;
    } else if (!ReadsAloneWhilePassing() &&
               (blockNo == lastMissed_ + 1 ||
                (KeepsReadAheadInBuffer() && blockNo > lastMissed_ - unannouncedRun_ &&
                 blockNo - lastMissed_ <= unannouncedRun_ + PageRun()))) {
        // Misses in block order are a scan the caller did not announce
        // (rows in key order, the first blocks of BLOBs written one
        // after another). The run read ahead doubles with each such
        // miss, up to what an announced scan gets, so a short walk
        // reads little more than it uses and a long one reads in
        // large runs. It starts at a memory page of blocks: each read
        // costs a system call and, unless the session holds it already,
        // taking and giving back the read lock, however few bytes it
        // reads. A walk that skips blocks (the BLOBs of filtered rows)
        // uses a part of every run whatever its length, so a longer run
        // only saves reads, and a growing read buffer costs fresh memory
        // pages: its longest run starts at two pages and doubles every
        // kGapMissesPerDoubling misses, so a first screen grows no large
        // buffer while a long walk still reaches full runs. A block of
        // the last run asked for again (another file's read took the
        // buffer that kept it) goes on with the walk too.
        int32_t most = std::max(GetReadAheadCount(), 2);
        if (blockNo == lastMissed_ + 1) {
            gapMisses_ = 0;
        } else {
            // A run that fits in the read buffer as it stands (the rows'
            // buffer a BLOB read borrows, grown by their scans) costs the
            // copy alone: up to kMaxBufferedRunBytes it doubles with each
            // miss, so that rows shown a few blocks apart share reads.
            const int32_t doublings = std::min(++gapMisses_ / kGapMissesPerDoubling, 16);
            const int64_t roomy =
                std::min<int64_t>(NextRunBuffer().GetSize(), kMaxBufferedRunBytes) /
                std::max(GetBlockSize(), 1);
            most = std::min<int64_t>(most, std::max(int64_t{2} * PageRun() << doublings, roomy));
        }
        unannouncedRun_ = std::clamp(std::max(unannouncedRun_ * 2, PageRun()), 2, most);
        length = std::max(1, std::min(unannouncedRun_, blockCountPlus1_ - blockNo));
        direction = kDirectionForward;
    } else {
        unannouncedRun_ = 1;
        gapMisses_ = 0;
        // A page costs the read no more than a block; what it holds beyond
        // the block stays in the read buffer until asked for.
        if (KeepsReadAheadInBuffer() && cacheMode_ == kCacheShared) {
            length = std::max(1, std::min(PageRun(), blockCountPlus1_ - blockNo));
            direction = kDirectionForward;
        }
    }
    TVODTableFileBuffer* buffer = ReadRun(blockNo, length, direction);
    lastMissed_ = direction == kDirectionBackward ? blockNo : blockNo + length - 1;
    // A run kept in the read buffer: the read is over, so it may be taken.
    if (!buffer)
        buffer = TakeKeptBlock(blockNo);
    return buffer;
}

bool TVODTableFileManager::ReadsAloneWhilePassing() {
    // The first walks with passing reads of a file (the leaves of a small
    // range) read each block alone, into the passing buffer they fill
    // anyway: a run would grow the read buffer in fresh memory, which costs
    // more than the system calls it saves on a short walk. Once the file's
    // walks have gone on past kPassingMissesAlone misses, they read runs as
    // a scan does. A file that keeps runs in the read buffer (BLOBs) reads
    // its chains in runs as ever.
    if (!passingReads_ || onePassReads_ || cacheMode_ != kCacheShared || KeepsReadAheadInBuffer() ||
        passingMisses_ >= kPassingMissesAlone)
        return false;
    ++passingMisses_;
    return true;
}

int32_t TVODTableFileManager::PageRun() {
    return kReadPageBytes / std::max(CurrentBlockSize(), 1);
}

int32_t TVODTableFileManager::SparseRunLimit() {
    return std::max(
        std::min(GetReadAheadCount(), kMaxBufferedRunBytes / std::max(CurrentBlockSize(), 1)), 1);
}

// The first run of a scan, in blocks.
constexpr int32_t kFirstScanRun = 16;

int32_t TVODTableFileManager::GetScanRunCount(int32_t blockNo, int32_t direction) const {
    const int32_t most = std::max(GetReadAheadCount(), 1);
    const bool follows = announcedRun_ > 0 &&
                         (direction == kDirectionBackward
                              ? blockNo < announcedLow_ && announcedLow_ - blockNo <= announcedRun_
                              : blockNo > lastMissed_ && blockNo - lastMissed_ <= announcedRun_);
    return follows ? std::min(announcedRun_ * 2, most) : std::min(kFirstScanRun, most);
}

TVODTableFileBuffer* TVODTableFileManager::PinIfStillCached(int32_t blockNo,
                                                            const TVODTableFileBuffer* expected) {
    if (expected == nullptr || !IsOpen() || blockNo < 1 || blockNo > GetBlockCount())
        return nullptr;
    TVODTableFileBuffer* buffer = FindCached(blockNo);
    if (buffer != expected || !buffer->parsed_)
        return nullptr;
    MoveToHead(buffer);
    buffer->untouched_ = false;
    ++statistics_.Hits;
    if (buffer->pinCount_++ == 0)
        ++pinnedBuffers_;
    if (!snapshots_.empty())
        RecordForSnapshots(buffer);
    return buffer;
}

void TVODTableFileManager::ReleaseBuffer(TVODTableFileBuffer* buffer) {
    if (buffer == nullptr)
        return;
    if (buffer->passing_) {
        // Read only, in the shared mode: nothing to write back.
        if (buffer->pinCount_ > 0)
            --buffer->pinCount_;
        return;
    }
    if (buffer->pinCount_ > 0 && --buffer->pinCount_ == 0)
        --pinnedBuffers_;
    if (buffer->modified_ && !buffer->queued_) {
        buffer->queued_ = true;
        if (cacheMode_ != kCacheExclusive)
            writeList_.push_back(buffer);
        ++waitingCount_;
    }
}

// ---- disk reads ---------------------------------------------------------------

[[gnu::noinline]] TVODTableFileBuffer* TVODTableFileManager::ReadBlockInPlace(int32_t blockNo) {
    // A passing reader's block goes into a passing buffer, unless it was
    // asked for lately. Room in the cache is made before the read: a block
    // written to make it is on disk by the time the read looks.
    TVODTableFileBuffer* buffer =
        cacheMode_ == kCacheShared ? PassingBufferFor(blockNo, CurrentBufferSize()) : nullptr;
    if (!buffer && cacheMode_ == kCacheShared && !spares_ && !freePlaces_ && slabUnused_ == 0 &&
        bufferCount_ < capacity_ && GetBlockCount() <= kLeadingFileBlocks &&
        CurrentBlockSize() <= kLeadingScratchBytes && CurrentBlockSize() == CurrentBufferSize() &&
        CachesLeadingBytes())
        return ReadBlockLeading(blockNo);
    if (!buffer)
        buffer = ObtainBuffer(blockNo);
    return ReadBlockInto(buffer, blockNo);
}

[[gnu::noinline]] TVODTableFileBuffer* TVODTableFileManager::ReadBlockLeading(int32_t blockNo) {
    // The cache has room and nothing to reuse: the buffer is a new one in
    // any case, and no block is written to make room.
    ++statistics_.Misses;
    const int32_t blockSize = CurrentBlockSize();
    const int64_t offset = GetFirstBlockOffset() + static_cast<int64_t>(blockNo - 1) * blockSize;
    alignas(16) uint8_t scratch[kLeadingScratchBytes];
    ReadBytesAt(offset, scratch, blockSize, blockSize);
    ++statistics_.Reads;
    statistics_.BytesRead += blockSize;
    const int32_t leading = GetLeadingBytes(scratch, blockSize / kLeadingShare);
    std::unique_ptr<TVODTableFileBuffer> made;
    if (leading > 0 && leading < blockSize)
        made = CreateLeadingBuffer();
    TVODTableFileBuffer* buffer;
    if (made) {
        made->image_.SetSizeForOverwrite(leading);
        std::memcpy(made->image_.Memory(), scratch, static_cast<size_t>(leading));
        made->short_ = true;
        buffer = made.release();
        LinkAtHead(buffer);
        ++bufferCount_;
        buffer->TakeBlockNo(blockNo);
    } else {
        buffer = ObtainBuffer(blockNo);
        std::memcpy(buffer->image_.Memory(), scratch, static_cast<size_t>(blockSize));
    }
    buffer->image_.SetPosition(0);
    buffer->parsed_ = false;
    HashBuffer(buffer);
    return buffer;
}

TVODTableFileBuffer* TVODTableFileManager::ReadBlockInto(TVODTableFileBuffer* buffer,
                                                         int32_t blockNo) {
    ++statistics_.Misses;
    const int32_t blockSize = CurrentBlockSize();
    const int64_t offset = GetFirstBlockOffset() + static_cast<int64_t>(blockNo - 1) * blockSize;
    try {
        ReadBytesAt(offset, buffer->image_.Memory(), blockSize, blockSize);
    } catch (...) {
        // Whatever the read left in the buffer is no block: it is not hashed,
        // and goes back unused (a passing one holds no block any more).
        if (buffer->passing_)
            buffer->SetBlockNo(0);
        else
            FreeBuffer(buffer, true);
        throw;
    }
    ++statistics_.Reads;
    statistics_.BytesRead += blockSize;
    buffer->image_.SetPosition(0);
    buffer->parsed_ = false;
    if (!buffer->passing_)
        HashBuffer(buffer);
    return buffer;
}

int32_t TVODTableFileManager::ReadBytesAt(int64_t offset, void* target, int32_t requested,
                                          int32_t needed) {
    // The positioned read holds the file's section for itself.
    const int32_t actual = stream_->ReadDataAt(target, requested, offset);
    if (actual < needed) {
        // The size only for the message: asking costs a system call.
        const int64_t fileSize = stream_->GetSize();
        RaiseCorrupt(ComposeMessage(
            kReadError, {GetBlockKindName(), std::to_string(fileSize), std::to_string(offset),
                         std::to_string(requested), std::to_string(std::max(actual, 0))}));
    }
    return actual;
}

TVODTableFileBuffer* TVODTableFileManager::ReadRun(int32_t blockNo, int32_t count,
                                                   int32_t direction) {
    // A single block is read straight into its cached buffer: no read
    // buffer is grown or copied from, and what a run kept there stays. An
    // encrypted block is deciphered by the read buffer, which holds the key.
    if (count == 1 && !Table().IsEncrypted())
        return ReadBlockInPlace(blockNo);
    const int64_t runBytes = static_cast<int64_t>(count) * CurrentBlockSize();
    if (ReadsRunThroughScratch(runBytes))
        return ReadRunThroughScratch(blockNo, count, direction, static_cast<int32_t>(runBytes));
    return ReadRunInto(RunBuffer(), blockNo, count, direction);
}

bool TVODTableFileManager::ReadsRunThroughScratch(int64_t runBytes) {
    // Only a run cached whole at once: a run kept in the buffer for later
    // takes (read ahead, passing and sparse walks) must outlive the read,
    // and an enciphered run is deciphered by the buffer that holds the key.
    // A block written while the run is read (to make room) is copied into
    // the scratch as into a buffer (runBuffer_).
    if (runBytes > kRunScratchBytes || passingReads_ || sparseReads_ || KeepsReadAheadInBuffer() ||
        Table().IsEncrypted())
        return false;
    const TVODMemoryStream* buffer = RunBufferOwner()->readBuffer_.get();
    return !buffer || buffer->GetSize() < runBytes;
}

[[gnu::noinline]] TVODTableFileBuffer* TVODTableFileManager::ReadRunThroughScratch(
    int32_t blockNo, int32_t count, int32_t direction, int32_t runBytes) {
    alignas(16) uint8_t scratch[kRunScratchBytes];
    TVODMemoryStream stream;
    stream.SetMemory(scratch, runBytes);
    runBuffer_ = &stream;
    return ReadRunInto(stream, blockNo, count, direction);
}

TVODTableFileBuffer* TVODTableFileManager::ReadRunInto(TVODMemoryStream& readBuffer,
                                                       int32_t blockNo, int32_t count,
                                                       int32_t direction) {
    ++statistics_.Misses;
    int32_t blockSize = CurrentBlockSize();
    int32_t first = direction == kDirectionBackward ? blockNo - count + 1 : blockNo;
    // The read fills this manager's own buffer, a scratch, or the lender's.
    const bool lent = readBufferLender_ && readBufferLender_ != this &&
                      &readBuffer == readBufferLender_->readBuffer_.get();
    TVODTableFileManager* owner = lent ? readBufferLender_ : this;
    ++owner->readBufferFills_;
    keptCount_ = 0;
    struct Cleanup {
        TVODTableFileManager* self;
        bool lent;
        ~Cleanup() {
            self->readFirst_ = self->readLast_ = 0;
            if (lent)
                self->readBufferLender_->readBufferLent_ = false;
            self->runBuffer_ = nullptr;
        }
    } cleanup{this, lent};
    // The read buffer keeps the size of the largest run so far; it grows
    // without being cleared or copied, as the read overwrites it (only the
    // blocks the read brought in are ever taken from it).
    int64_t runBytes = static_cast<int64_t>(count) * blockSize;
    if (readBuffer.GetSize() < runBytes)
        readBuffer.SetSizeForOverwrite(runBytes);
    readFirst_ = first;
    readLast_ = first + count - 1;
    int64_t offset = GetFirstBlockOffset() + static_cast<int64_t>(first - 1) * blockSize;
    int32_t requested = count * blockSize;
    // The requested block itself must come from the file; read-ahead blocks
    // beyond its end may live only in the cache so far.
    int32_t needed = (blockNo - first + 1) * blockSize;
    int32_t actual = ReadBytesAt(offset, readBuffer.Memory(), requested, needed);
    ++statistics_.Reads;
    statistics_.BytesRead += actual;
    int32_t blocks = actual / blockSize;
    if (Table().IsEncrypted()) {
        readBuffer.SetPosition(0);
        for (int32_t k = 0; k < blocks; ++k)
            readBuffer.DecryptData(blockSize);
    }
    auto distribute = [&](int32_t k) {
        int32_t number = first + k;
        // The file holds an older image of a spilled block.
        if (IsSpilled(number))
            return;
        TVODTableFileBuffer* buffer = FindCached(number);
        readBuffer.SetPosition(static_cast<int64_t>(k) * blockSize);
        if (!buffer) {
            buffer = ObtainBuffer(number);
            HashBuffer(buffer);
            buffer->LoadFromReadBuffer(readBuffer);
        } else if (buffer->pinCount_ == 0 && !buffer->modified_) {
            buffer->LoadFromReadBuffer(readBuffer);
            MoveToHead(buffer);
        } else if (number == blockNo) {
            MoveToHead(buffer);
        }
    };
    if ((KeepsReadAheadInBuffer() || passingReads_ || sparseReads_) && cacheMode_ == kCacheShared &&
        blocks > 1 && blockNo - first < blocks) {
        // Every block waits in the read buffer, the one asked for too: the
        // caller takes it from there (ReadMissed, TakeKeptBlock).
        keptFirst_ = first;
        keptCount_ = blocks;
        keptBlockSize_ = blockSize;
        keptOwner_ = owner;
        keptFill_ = owner->readBufferFills_;
        return nullptr;
    } else if (direction == kDirectionBackward) {
        for (int32_t k = 0; k < blocks; ++k)
            distribute(k);
    } else {
        for (int32_t k = blocks - 1; k >= 0; --k)
            distribute(k);
    }
    return FindCached(blockNo);
}

int32_t TVODTableFileManager::SparseRunCount(const TVODSparseBitmap& wanted, int32_t blockNo,
                                             int32_t next) {
    // The set of a selective filter mostly holds blocks far apart: the next
    // wanted block tells at once whether blockNo has neighbours to count.
    bool found = next > 0;
    if (next == 0) {
        next = blockNo;
        found = wanted.FindNextBit(next);
    }
    int32_t last = blockNo;
    if (found && next - blockNo == 1) {
        last = blockNo + wanted.CountRunAfter(blockNo - 1, GetReadAheadCount()) - 1;
        next = last;
        found = wanted.FindNextBit(next);
    }
    if (Table().IsEncrypted())
        return last - blockNo + 1;
    // Each wanted block found within the gap takes its own run along.
    const int32_t gap = PageRun();
    if (found && next - last <= gap + 1) {
        const int32_t most = SparseRunLimit();
        while (found && next - last <= gap + 1 && next - blockNo < most) {
            last = next + wanted.CountRunAfter(next - 1, most - (next - blockNo)) - 1;
            next = last;
            found = wanted.FindNextBit(next);
        }
    }
    return last - blockNo + 1;
}

int32_t TVODTableFileManager::WalkRunCount(const TVODSparseBitmap& wanted, int32_t blockNo) {
    const int32_t count = SparseRunCount(wanted, blockNo);
    const int32_t page = PageRun();
    if (cacheMode_ != kCacheShared || Table().IsEncrypted() || blockNo <= lastMissed_ ||
        blockNo - lastMissed_ > std::max(walkRun_, page)) {
        walkRun_ = 0;
        return count;
    }
    const int32_t most = SparseRunLimit();
    walkRun_ = std::min(std::max(walkRun_ * 2, 2 * page), most);
    return std::max(count, std::min(walkRun_, blockCountPlus1_ - blockNo));
}

bool TVODTableFileManager::HoldsBlock(int32_t blockNo) const {
    if (FindCached(blockNo))
        return true;
    return keptCount_ > 0 && blockNo >= keptFirst_ && blockNo < keptFirst_ + keptCount_ &&
           keptOwner_->readBufferFills_ == keptFill_;
}

bool TVODTableFileManager::ReadPageAhead(int32_t blockNo) {
    if (!KeepsReadAheadInBuffer() || cacheMode_ != kCacheShared || blockNo < 1 ||
        blockNo >= blockCountPlus1_ || IsSpilled(blockNo) || HoldsBlock(blockNo))
        return false;
    // A run of one block would be read into a cached buffer of its own.
    const int32_t length = std::min(PageRun(), blockCountPlus1_ - blockNo);
    if (length < 2)
        return false;
    ReadRun(blockNo, length, kDirectionForward);
    return true;
}

bool TVODTableFileManager::CacheBlockAhead(int32_t blockNo) {
    // An encrypted block is deciphered by the read buffer, which holds the
    // key: it is read when asked for, as ever.
    if (!stream_ || capacity_ == 0 || cacheMode_ != kCacheShared || Table().IsEncrypted() ||
        blockNo < 1 || blockNo >= blockCountPlus1_ || IsSpilled(blockNo) || HoldsBlock(blockNo))
        return false;
    ReadBlockInto(ObtainBuffer(blockNo), blockNo);
    return true;
}

bool TVODTableFileManager::CachePassingBlock(const TVODTableFileBuffer& passing) {
    const int32_t blockNo = passing.GetBlockNo();
    // Only into room the cache has: no cached block goes for one that may
    // never be shown. An encrypted block is deciphered by the read buffer,
    // which holds the key: it is read when asked for, as ever.
    if (!passing.passing_ || !stream_ || bufferCount_ >= capacity_ || cacheMode_ != kCacheShared ||
        Table().IsEncrypted() || blockNo < 1 || blockNo >= blockCountPlus1_ || IsSpilled(blockNo) ||
        FindCached(blockNo))
        return false;
    const int32_t blockSize = CurrentBlockSize();
    if (passing.image_.GetSize() < blockSize)
        return false;
    TVODTableFileBuffer* buffer = ObtainBuffer(blockNo);
    HashBuffer(buffer);
    buffer->LoadImage(passing.image_.Memory(), blockSize);
    return true;
}

TVODTableFileBuffer* TVODTableFileManager::TakeKeptBlock(int32_t blockNo) {
    if (keptCount_ == 0 || blockNo < keptFirst_ || blockNo >= keptFirst_ + keptCount_)
        return nullptr;
    // A later read into the buffer replaced the run; a change of mode means
    // this session writes, and its blocks live in the cache.
    TVODTableFileManager* owner = keptOwner_;
    if (cacheMode_ != kCacheShared || owner->readBufferFills_ != keptFill_ ||
        owner->runBuffer_ != nullptr || owner->readBufferLent_) {
        keptCount_ = 0;
        return nullptr;
    }
    TVODMemoryStream& kept = *owner->readBuffer_;
    const int32_t blockSize = keptBlockSize_;
    const int64_t at = static_cast<int64_t>(blockNo - keptFirst_) * blockSize;
    if (at + blockSize > kept.GetSize()) {
        keptCount_ = 0;
        return nullptr;
    }
    // Taken on every row and BLOB block a scan reads: the block is copied
    // from the kept run in place, at the size the run was read with.
    TVODTableFileBuffer* buffer = PassingBufferFor(blockNo, blockSize);
    if (!buffer) {
        buffer = ObtainBuffer(blockNo);
        HashBuffer(buffer);
    }
    buffer->LoadImage(kept.Memory() + at, blockSize);
    return buffer;
}

std::unique_ptr<TVODTableFileBuffer>* TVODTableFileManager::PassingSlotFor(int32_t blockNo) {
    // A statement snapshot records the buffers it is given; those are cached.
    if ((!passingReads_ && !(sparseReads_ && walkRun_ > 0)) || !snapshots_.empty())
        return nullptr;
    if (!passing_)
        passing_ = std::make_unique<TPassing>();
    TPassing& passing = *passing_;
    const auto bucketOf = [&passing](int32_t block) -> uint8_t& {
        return passing.bucketCounts[static_cast<uint32_t>(block) % std::size(passing.bucketCounts)];
    };
    // A one-pass reader takes no block twice: nothing to remember.
    if (!onePassReads_ && bucketOf(blockNo) > 0)
        for (int32_t blockSeen : passing.recent)
            if (blockSeen == blockNo)
                return nullptr;
    for (std::unique_ptr<TVODTableFileBuffer>& buffer : passing.buffers) {
        if (buffer && buffer->pinCount_ > 0)
            continue;
        if (!onePassReads_) {
            if (const int32_t leaving = passing.recent[passing.next]; leaving != 0)
                --bucketOf(leaving);
            ++bucketOf(blockNo);
            passing.recent[passing.next] = blockNo;
            passing.next = (passing.next + 1) % static_cast<int32_t>(std::size(passing.recent));
        }
        return &buffer;
    }
    return nullptr;
}

TVODTableFileBuffer* TVODTableFileManager::PassingBufferFor(int32_t blockNo, int32_t bufferSize) {
    std::unique_ptr<TVODTableFileBuffer>* slot = PassingSlotFor(blockNo);
    if (!slot)
        return nullptr;
    std::unique_ptr<TVODTableFileBuffer>& buffer = *slot;
    if (!buffer || buffer->image_.GetSize() != bufferSize) {
        buffer = CreateBuffer();
        buffer->passing_ = true;
    }
    buffer->TakeBlockNo(blockNo);
    return buffer.get();
}

TVODMemoryStream& TVODTableFileManager::RunBuffer() {
    runBuffer_ = &NextRunBuffer();
    if (runBuffer_ != readBuffer_.get())
        readBufferLender_->readBufferLent_ = true;
    return *runBuffer_;
}

std::unique_ptr<TVODMemoryStream> TVODTableFileManager::MakeKeyedBuffer() const {
    auto buffer = std::make_unique<TVODMemoryStream>();
    if (buffersKeyed_)
        buffer->SetCipherKey(passwordDigest_);
    return buffer;
}

TVODMemoryStream& TVODTableFileManager::NextRunBuffer() {
    return RunBufferOwner()->OwnReadBuffer();
}

TVODTableFileManager* TVODTableFileManager::RunBufferOwner() {
    TVODTableFileManager* lender = readBufferLender_;
    // A one-pass reader's run waits in its buffer for the blocks still to
    // be taken, and a sparse walk's kept run holds the rows its condition
    // is still testing: a borrower would overwrite either between two rows.
    const bool keepingRun =
        lender && (lender->onePassReads_ || (lender->sparseReads_ && lender->keptCount_ > 0));
    if (lender && lender != this && lender->runBuffer_ == nullptr && !lender->readBufferLent_ &&
        !keepingRun && !encrypted_ && !lender->encrypted_)
        return lender;
    return this;
}

// ---- disk writes --------------------------------------------------------------

void TVODTableFileManager::TruncateIfPending() {
    if (!truncatePending_)
        return;
    DropKeptRun();
    if (TVODJournal* journal = Journal())
        journal->PreserveTruncation(*stream_, GetFirstBlockOffset());
    stream_->SetSize(GetFirstBlockOffset());
    truncatePending_ = false;
    ++statistics_.Writes;
}

void TVODTableFileManager::ClearWriteList() {
    writeList_.clear();
    waitingCount_ = 0;
    if (writeBuffer_)
        writeBuffer_->Clear();
}

void TVODTableFileManager::ReleaseWriteBuffers() {
    for (TVODMemoryStream* buffer : {writeBuffer_.get(), spill_ ? &spill_->buffer : nullptr}) {
        if (!buffer)
            continue;
        const bool shrink = buffer->ShrinkOnResize;
        buffer->ShrinkOnResize = true;
        buffer->SetCapacity(0);
        buffer->ShrinkOnResize = shrink;
    }
}

void TVODTableFileManager::FlushBuffers() {
    WriteSpilled();
    if (cacheMode_ == kCacheExclusive && waitingCount_ > 0) {
        writeList_.clear();
        for (TVODTableFileBuffer* b = lruHead_; b; b = b->older_)
            if (b->queued_ && b->pinCount_ == 0)
                writeList_.push_back(b);
    }
    if (writeList_.empty()) {
        if (truncatePending_) {
            TVODStreamLock lock(stream_.get());
            TruncateIfPending();
        }
        // Pinned blocks of the exclusive mode stay counted until released.
        if (cacheMode_ != kCacheExclusive)
            waitingCount_ = 0;
        return;
    }
    largestBatch_ =
        std::max(largestBatch_, std::max(waitingCount_, static_cast<int32_t>(writeList_.size())));
    vodbuffer::SortByBlock(writeList_);
    int32_t blockSize = GetBlockSize();
    size_t start = 0;
    try {
        while (start < writeList_.size()) {
            size_t end = start + 1;
            int64_t runSize = blockSize;
            while (end < writeList_.size() && runSize <= kMaxWriteRunSize &&
                   writeList_[end]->GetBlockNo() == writeList_[end - 1]->GetBlockNo() + 1) {
                runSize += blockSize;
                ++end;
            }
            WriteRun(start, end);
            start = end;
        }
    } catch (...) {
        // Blocks not written stay changed and will be queued again when
        // released; the table manager cancels the write.
        for (size_t i = start; i < writeList_.size(); ++i) {
            writeList_[i]->queued_ = false;
            writeList_[i]->PutModified(true);
        }
        ClearWriteList();
        throw;
    }
    int32_t left = 0;
    if (cacheMode_ == kCacheExclusive)
        for (TVODTableFileBuffer* b = lruHead_; b; b = b->older_)
            left += b->queued_ ? 1 : 0;
    ClearWriteList();
    // Blocks still pinned in the exclusive mode were not taken; they stay
    // counted so that the next save writes them.
    waitingCount_ = left;
}

bool TVODTableFileManager::WriteAppendedForRoom() {
    // Readers never look past the count of the header on disk, so a file
    // longer than its count does no harm until the rollback or the save
    // that settles it; a crash before that leaves the longer file under the
    // old header (and the journal cuts it back).
    if (!MayWriteAppendedEarly() || truncatePending_ || !IsOpen() ||
        bufferCount_ < nextAppendedSearch_)
        return false;
    std::vector<TVODTableFileBuffer*> appended;
    std::vector<TVODTableFileBuffer*> kept;
    for (TVODTableFileBuffer* b : writeList_)
        (b->GetBlockNo() > diskBlockCount_ && b->pinCount_ == 0 ? appended : kept).push_back(b);
    // Too few to be worth a write: look again once the cache has grown by
    // another quarter.
    if (static_cast<int32_t>(appended.size()) < std::max(capacity_ / 4, 1)) {
        nextAppendedSearch_ = bufferCount_ + std::max(capacity_ / 4, 1);
        return false;
    }
    vodbuffer::SortByBlock(appended);
    // A stored file's length goes to the journal, which the write joins,
    // before the file grows: a kill from here on is rolled back to it. Done
    // outside the file's section (making the journal file takes the file
    // manager's).
    if (!Table().IsTransientOrTemporary())
        if (TVODJournal* journal = tableManager_->GetJournal()) {
            journal->Begin();
            journal->AddFile(*stream_);
            journal->WriteRecords();
        }
    writeList_.swap(appended);
    int32_t blockSize = GetBlockSize();
    try {
        size_t start = 0;
        while (start < writeList_.size()) {
            size_t end = start + 1;
            int64_t runSize = blockSize;
            while (end < writeList_.size() && runSize <= kMaxWriteRunSize &&
                   writeList_[end]->GetBlockNo() == writeList_[end - 1]->GetBlockNo() + 1) {
                runSize += blockSize;
                ++end;
            }
            appendedOnDisk_ = true;
            WriteRun(start, end);
            start = end;
        }
    } catch (...) {
        // What was not written waits for the save that ends the write.
        for (TVODTableFileBuffer* b : writeList_) {
            if (b->modified_) {
                b->queued_ = true;
                kept.push_back(b);
            }
        }
        writeList_.swap(kept);
        waitingCount_ = static_cast<int32_t>(writeList_.size());
        if (writeBuffer_)
            writeBuffer_->Clear();
        throw;
    }
    writeList_.swap(kept);
    waitingCount_ = static_cast<int32_t>(writeList_.size());
    if (writeBuffer_)
        writeBuffer_->Clear();
    nextAppendedSearch_ = 0;
    return true;
}

void TVODTableFileManager::FreeCachedBeyond(int32_t count) {
    DropKeptRun();
    // The highest block hashed is taken anew from those that stay, so that
    // a cache cut back to the file's count reads as within it again.
    int32_t highest = 0;
    TVODTableFileBuffer* b = lruTail_;
    while (b) {
        TVODTableFileBuffer* newer = b->newer_;
        if (b->GetBlockNo() > count && b->pinCount_ == 0) {
            if (b->hashed_)
                UnhashBuffer(b);
            FreeBuffer(b, true);
        } else if (b->hashed_) {
            highest = std::max(highest, b->GetBlockNo());
        }
        b = newer;
    }
    if (hashedCount_ > 0)
        highestHashed_ = highest;
}

void TVODTableFileManager::DropAppendedBeyondCount() {
    if (!appendedOnDisk_ || !IsOpen())
        return;
    int32_t count = GetBlockCount();
    FreeCachedBeyond(count);
    TVODStreamLock lock(stream_.get());
    int64_t size = GetFirstBlockOffset() + static_cast<int64_t>(count) * GetBlockSize();
    if (TVODJournal* journal = Journal())
        journal->PreserveTruncation(*stream_, size);
    stream_->SetSize(size);
    appendedOnDisk_ = false;
}

void TVODTableFileManager::CheckWriteListNotPinned() {
    if (cacheMode_ == kCacheExclusive)
        return;
    for (const TVODTableFileBuffer* buffer : writeList_)
        if (buffer->pinCount_ > 0)
            RaiseCorrupt(CorruptText(kFlushInUse));
}

void TVODTableFileManager::WriteRun(size_t first, size_t last) {
    DropKeptRun();
    const int32_t blockSize = GetBlockSize();
    for (size_t i = first; i < last; ++i)
        if (writeList_[i]->pinCount_ > 0)
            RaiseCorrupt(CorruptText(kFlushInUse));
    const auto size = static_cast<int32_t>(last - first) * blockSize;
    const int64_t offset = GetFirstBlockOffset() +
                           static_cast<int64_t>(writeList_[first]->GetBlockNo() - 1) * blockSize;
    // The run goes out in chunks of a few blocks through one buffer, so
    // that a long run touches no more fresh memory than a short one.
    const size_t chunkBlocks =
        static_cast<size_t>(std::max(kMaxBufferedRunBytes / std::max(blockSize, 1), 1));
    bool written = true;
    {
        TVODStreamLock lock(stream_.get());
        TruncateIfPending();
        if (TVODJournal* journal = Journal())
            journal->Preserve(*stream_, offset, size);
        for (size_t start = first; written && start < last; start += chunkBlocks)
            written = WriteChunk(start, std::min(last, start + chunkBlocks),
                                 offset + static_cast<int64_t>(start - first) * blockSize);
    }
    if (!written) {
        // This run's buffers were encoded but never reached the file whole:
        // they must not stay in the cache as clean copies. The file's own
        // error (a full disk, an I/O error) says why; the blocks are sound.
        for (size_t i = first; i < last; ++i)
            writeList_[i]->PutModified(true);
        tableManager_->GetFileManager().RaiseWriteError(*stream_->File());
    }
    ++statistics_.Writes;
    statistics_.BytesWritten += size;
}

bool TVODTableFileManager::WriteChunk(size_t start, size_t end, int64_t offset) {
    const int32_t blockSize = GetBlockSize();
    // A lone block that is not enciphered goes to the file from its own
    // image: gathering it first would only copy it (a small result's commit
    // writes one block per file).
    const bool alone = end - start == 1 && !Table().IsEncrypted();
    // Emptied first, the buffer grows by the blocks themselves and no
    // byte is zeroed only to be overwritten.
    if (writeBuffer_ || !alone)
        WriteBuffer().Clear();
    if (!alone)
        writeBuffer_->SetCapacity(static_cast<int32_t>(end - start) * blockSize);
    for (size_t i = start; i < end; ++i) {
        TVODTableFileBuffer* buffer = writeList_[i];
        if (alone)
            buffer->ComposeImage();
        else
            buffer->SaveToWriteBuffer(*writeBuffer_, blockSize);
        if (readFirst_ != 0 && buffer->GetBlockNo() >= readFirst_ &&
            buffer->GetBlockNo() <= readLast_) {
            buffer->PutReadProtected(true);
            // The buffer may yet be recycled before the read reaches its
            // block; the read's copy of the block must then be the new one.
            int64_t at = static_cast<int64_t>(buffer->GetBlockNo() - readFirst_) * blockSize;
            if (runBuffer_ && at + blockSize <= runBuffer_->GetSize())
                std::copy_n(buffer->image_.Memory(), blockSize, runBuffer_->Memory() + at);
        }
    }
    if (alone) {
        stream_->Seek(offset, 0);
        return stream_->WriteData(writeList_[start]->image_.Memory(), blockSize) == blockSize;
    }
    TVODMemoryStream& gathered = *writeBuffer_;
    const auto bytes = static_cast<int32_t>(gathered.GetSize());
    if (Table().IsEncrypted()) {
        gathered.SetPosition(0);
        for (size_t i = start; i < end; ++i)
            gathered.EncryptData(blockSize);
    }
    stream_->Seek(offset, 0);
    return stream_->WriteData(gathered.Memory(), bytes) == bytes;
}

// ---- trimming and discarding ---------------------------------------------------

void TVODTableFileManager::TrimCache(bool toLargestBatch) {
    int32_t limit = toLargestBatch ? largestBatch_ : capacity_;
    TVODTableFileBuffer* b = lruTail_;
    while (b && bufferCount_ > limit) {
        TVODTableFileBuffer* newer = b->newer_;
        if (!b->modified_ && b->pinCount_ == 0) {
            UnhashBuffer(b);
            FreeBuffer(b, true);
        }
        b = newer;
    }
}

void TVODTableFileManager::DiscardCache(bool modifiedOnly) {
    NoteBlocksChanged();
    DropKeptRun();
    // The highest block hashed is taken anew from those that stay: blocks
    // appended by a write taken back go, and the cache reads as within the
    // file again.
    int32_t highest = 0;
    TVODTableFileBuffer* b = lruTail_;
    while (b) {
        TVODTableFileBuffer* newer = b->newer_;
        if (!modifiedOnly || b->modified_) {
            if (b->hashed_)
                UnhashBuffer(b);
            // Discarding everything (closing, destruction, a moved change
            // counter) gives the memory back, spares included.
            FreeBuffer(b, modifiedOnly);
        } else if (b->hashed_) {
            highest = std::max(highest, b->GetBlockNo());
        }
        b = newer;
    }
    if (hashedCount_ > 0)
        highestHashed_ = highest;
    if (!modifiedOnly)
        FreeSpares();
    // A queued buffer is a modified one: none is left to write.
    for (TVODTableFileBuffer* q = lruHead_; q; q = q->older_)
        q->queued_ = false;
    writeList_.clear();
    waitingCount_ = 0;
    // Spilled blocks are changed ones too.
    DropSpill();
}

// ---- statement snapshots ----------------------------------------------------------

std::unique_ptr<TVODFileSnapshot> TVODTableFileManager::TakeSnapshot() {
    auto snapshot = std::make_unique<TVODFileSnapshot>();
    header_.SetSize(GetHeaderSize());
    header_.SetPosition(0);
    header_.ZeroFill(0);
    header_.SetPosition(0);
    WriteHeaderFields(false);
    snapshot->header.assign(reinterpret_cast<const char*>(header_.Memory()),
                            static_cast<size_t>(header_.GetSize()));
    snapshot->writeInProgress = writeInProgress_;
    snapshot->truncatePending = truncatePending_;
    snapshot->blocks = std::make_shared<TVODSnapshotBlocks>();
    snapshot->blocks->epoch = ++lastSnapshotEpoch_;
    std::erase_if(snapshots_, [](const auto& live) { return live.expired(); });
    snapshots_.push_back(snapshot->blocks);
    // A buffer in use now may change without being taken again.
    int32_t pinned = pinnedBuffers_;
    for (TVODTableFileBuffer* b = lruHead_; b && pinned > 0; b = b->older_)
        if (b->pinCount_ > 0) {
            RecordForSnapshots(b);
            --pinned;
        }
    return snapshot;
}

std::string TVODTableFileManager::WholeImage(const TVODTableFileBuffer* buffer) {
    const auto blockSize = static_cast<size_t>(GetBlockSize());
    const auto* bytes = reinterpret_cast<const char*>(buffer->image_.Memory());
    if (!buffer->short_)
        return std::string(bytes, blockSize);
    // The bytes past a short image's contents read as zeros, as they do
    // once it is made whole.
    std::string image(blockSize, '\0');
    std::copy_n(bytes, std::min<size_t>(blockSize, buffer->image_.GetSize()), image.begin());
    return image;
}

std::string TVODTableFileManager::ChangedImage(TVODTableFileBuffer* buffer) {
    // The decoded block header goes into the image first (an image put back
    // by a snapshot and not decoded since is whole already); encoding it
    // marks the buffer saved, which it is not.
    if (buffer->parsed_) {
        buffer->image_.SetPosition(0);
        buffer->WriteHeaderFields(buffer->image_);
        buffer->PutModified(true);
    }
    return WholeImage(buffer);
}

void TVODTableFileManager::RecordInSnapshots(TVODTableFileBuffer* buffer, bool fresh) {
    while (!snapshots_.empty() && snapshots_.back().expired())
        snapshots_.pop_back();
    if (snapshots_.empty() || buffer->snapshotEpoch_ >= lastSnapshotEpoch_)
        return;
    // A snapshot lacking the block was taken after the block was last
    // touched: the block stands as it stood then.
    std::string image;
    bool imaged = false;
    uint64_t newest = 0;
    for (auto live = snapshots_.rbegin(); live != snapshots_.rend(); ++live) {
        std::shared_ptr<TVODSnapshotBlocks> blocks = live->lock();
        if (!blocks)
            continue;
        newest = std::max(newest, blocks->epoch);
        if (blocks->epoch <= buffer->snapshotEpoch_)
            break;
        if (blocks->Holds(buffer->GetBlockNo()))
            continue;
        // A block made new holds nothing to put back: the restore drops it.
        if (fresh && !buffer->modified_) {
            blocks->AddFresh(buffer->GetBlockNo());
            continue;
        }
        // A clean block past the count on disk was written there early to
        // make room and may be written again: its image is kept too, as the
        // file past its count is no record of how the block stood.
        if (!imaged && (buffer->modified_ || (!fresh && buffer->GetBlockNo() > diskBlockCount_))) {
            image = buffer->modified_ ? ChangedImage(buffer) : WholeImage(buffer);
            imaged = true;
        }
        blocks->images.emplace(buffer->GetBlockNo(), imaged ? image : std::string());
    }
    buffer->snapshotEpoch_ = std::max(buffer->snapshotEpoch_, newest);
}

bool TVODSnapshotBlocks::Holds(int32_t blockNo) {
    if (images.contains(blockNo))
        return true;
    if (fresh.empty() || (freshSorted && blockNo > fresh.back()))
        return false;
    if (!freshSorted) {
        std::sort(fresh.begin(), fresh.end());
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        freshSorted = true;
    }
    return std::binary_search(fresh.begin(), fresh.end(), blockNo);
}

void TVODTableFileManager::RestoreSnapshot(const TVODFileSnapshot& snapshot) {
    NoteBlocksChanged();
    DropKeptRun();
    const TVODSnapshotBlocks& blocks = *snapshot.blocks;
    // The snapshots taken after this one hold states that are gone.
    while (!snapshots_.empty()) {
        std::shared_ptr<TVODSnapshotBlocks> live = snapshots_.back().lock();
        if (live && live->epoch <= blocks.epoch)
            break;
        snapshots_.pop_back();
    }
    lastSnapshotEpoch_ = std::max(lastSnapshotEpoch_, blocks.epoch);
    int32_t counter = changeCounter_;
    // Every block touched since goes; those changed before come back.
    std::vector<TVODTableFileBuffer*> dropped;
    auto drop = [this, &dropped](int32_t blockNo) {
        ForgetSpilled(blockNo);
        if (TVODTableFileBuffer* buffer = FindCached(blockNo))
            dropped.push_back(buffer);
    };
    for (const auto& entry : blocks.images)
        drop(entry.first);
    for (int32_t blockNo : blocks.fresh)
        if (!blocks.images.contains(blockNo))
            drop(blockNo);
    if (!dropped.empty()) {
        std::sort(dropped.begin(), dropped.end());
        std::erase_if(writeList_, [&dropped](TVODTableFileBuffer* b) {
            return std::binary_search(dropped.begin(), dropped.end(), b);
        });
        for (TVODTableFileBuffer* buffer : dropped) {
            if (buffer->queued_)
                --waitingCount_;
            UnhashBuffer(buffer);
            FreeBuffer(buffer, true);
        }
    }
    header_.SetSize(static_cast<int64_t>(snapshot.header.size()));
    std::copy(snapshot.header.begin(), snapshot.header.end(), header_.Memory());
    header_.SetPosition(0);
    ReadHeaderFields();
    changeCounter_ = counter;
    StepCounter(changeCounter_, 1);
    writeInProgress_ = snapshot.writeInProgress;
    truncatePending_ = snapshot.truncatePending;
    headerDirty_ = true;
    int32_t blockSize = GetBlockSize();
    for (const auto& [blockNo, image] : blocks.images) {
        if (image.empty())
            continue;
        TVODTableFileBuffer* buffer = ObtainBuffer(blockNo);
        HashBuffer(buffer);
        std::copy_n(image.data(), blockSize, buffer->image_.Memory());
        buffer->image_.SetPosition(0);
        // Decoded when next taken (GetBuffer), in its kind's context.
        buffer->parsed_ = false;
        buffer->PutModified(true);
        buffer->queued_ = true;
        buffer->snapshotEpoch_ = blocks.epoch;
        if (cacheMode_ != kCacheExclusive)
            writeList_.push_back(buffer);
        ++waitingCount_;
    }
}

void TVODTableFileManager::ResetCache() {
    NoteBlocksChanged();
    DropKeptRun();
    ResetStatistics();
    SizeSlots(GetCachedBufferLimit());
}
