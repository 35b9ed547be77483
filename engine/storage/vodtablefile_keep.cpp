// A table file's cached blocks across a close: the newest blocks the cache
// holds, as the file held them, stay with the file's kept descriptor, and
// the next open of the very same file takes them back when its header is
// the one they were cached under. Every save cycle of any writer, here or
// in another process, moves the header's change counter, and a save cut
// short is rolled back to the content of the counter it started from, so
// an equal counter (with equal block count, free-list head and structure)
// means equal blocks. Index files keep the pages of the paths the last
// statement took, and row files the rows it used (the table's first row
// among them), which the next statement on the table reads first.
//
// A manager kept for the file's next open (CloseKeepingBlocks) keeps the
// blocks itself, out of its cache, and the file only a note of the header
// and of the manager: the blocks are neither copied out nor made again, and
// they come back only through the note, so only to an open of the same
// file (its kept descriptor) under the same header. An index file's manager
// sets its whole cache aside so (what its open cache may hold, and the
// closed tables of a database together at most 16 MB), slots and list as
// they stand: the leaves earlier statements read serve the next ones, as
// they would with the table open. Whether every cached page is what the
// file holds, the cache's counters tell (changed, pinned and read-protected
// pages, the range of block numbers hashed), so setting it aside and taking
// it back cost the same for a thousand pages as for one.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodtablefile.h"

namespace vodtablefile_keep {

// The header blocks were cached under. The kind names the class, so that
// taking a note back asks no walk of the class tree.
class TKeptUnder : public TVODFileKeepsake {
public:
    enum class TKind : uint8_t { Note, Blocks, InManager };
    TKeptUnder() = default;
    const TKind Kind = TKind::Note;
    uint32_t StructureChecksum = 0;
    int32_t ChangeCounter = 0;
    int32_t BlockCountPlus1 = 0;
    int32_t FreeListHead = 0;
    // The size of the blocks kept; 0 in a note that keeps none.
    int32_t BlockSize = 0;

protected:
    explicit TKeptUnder(TKind kind) : Kind(kind) {}
};

// Copies of the blocks.
class TKeptBlocks : public TKeptUnder {
public:
    TKeptBlocks() : TKeptUnder(TKind::Blocks) {}
    // Block numbers, newest first, and their images one after another.
    std::vector<int32_t> Blocks;
    std::unique_ptr<uint8_t[]> Images;
};

// The blocks stay with the manager of this serial number.
class TKeptInManager : public TKeptUnder {
public:
    TKeptInManager() : TKeptUnder(TKind::InManager) {}
    uint64_t Owner = 0;
};

// The keepsake as a note of this file, or null. A table file leaves only
// notes of the three classes above, each answered by one comparison of its
// type information; anything else takes the full dynamic_cast.
TKeptUnder* AsKept(TVODFileKeepsake* keepsake) {
    if (!keepsake)
        return nullptr;
    const std::type_info& type = typeid(*keepsake);
    if (type == typeid(TKeptInManager))
        return static_cast<TKeptInManager*>(keepsake);
    if (type == typeid(TKeptBlocks))
        return static_cast<TKeptBlocks*>(keepsake);
    if (type == typeid(TKeptUnder))
        return static_cast<TKeptUnder*>(keepsake);
    return dynamic_cast<TKeptUnder*>(keepsake);
}

std::atomic<uint64_t> lastManagerSerial{0};

}  // namespace vodtablefile_keep

uint64_t TVODTableFileManager::NextSerial() {
    return vodtablefile_keep::lastManagerSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TVODTableFileManager::FreeParkedBlocks() {
    for (TVODTableFileBuffer* buffer : parkedBlocks_)
        if (buffer)
            DestroyBuffer(buffer);
    parkedBlocks_.clear();
    if (!parkedCache_)
        return;
    for (TVODTableFileBuffer* b = parkedCache_->head; b;) {
        TVODTableFileBuffer* older = b->older_;
        DestroyBuffer(b);
        b = older;
    }
    *parkedCache_ = {};
}

void TVODTableFileManager::SwapParkedCache() {
    if (!parkedCache_)
        parkedCache_ = std::make_unique<TParkedCache>();
    TParkedCache& parked = *parkedCache_;
    slots_.swap(parked.slots);
    std::swap(hashedCount_, parked.hashedCount);
    std::swap(lruHead_, parked.head);
    std::swap(lruTail_, parked.tail);
    std::swap(bufferCount_, parked.count);
    std::swap(lowestHashed_, parked.lowestHashed);
    std::swap(highestHashed_, parked.highestHashed);
}

bool TVODTableFileManager::ParkWholeCache(int32_t limit) {
    // Every buffer listed is hashed, none is in use, changed or protected
    // from a read, and every block number lies within the file: the cache
    // is what the file holds under the header just noted.
    if (CacheIsParked() || pinnedBuffers_ > 0 || modifiedCached_ > 0 || protectedCached_ > 0 ||
        hashedCount_ != bufferCount_ || lowestHashed_ < 1 || highestHashed_ >= blockCountPlus1_)
        return false;
    // The oldest beyond the limit go, as they would from a full cache.
    while (lruTail_ && bufferCount_ > limit) {
        TVODTableFileBuffer* oldest = lruTail_;
        UnhashBuffer(oldest);
        FreeBuffer(oldest, false);
    }
    if (!lruHead_)
        return false;
    SwapParkedCache();
    parkedCache_->bytes = static_cast<int64_t>(parkedCache_->count) * GetBlockSize();
    return true;
}

void TVODTableFileManager::LeaveCachedBlocks() {
    using vodtablefile_keep::TKeptBlocks;
    using vodtablefile_keep::TKeptInManager;
    using vodtablefile_keep::TKeptUnder;
    FreeParkedBlocks();
    const int32_t limit = std::min(GetKeptBlockLimit(), capacity_);
    TVODTableDef& table = Table();
    // Only a file others may write keeps a note: its change counter tells
    // whether the header is still the one this process saw last. Nothing
    // of a save may be pending, and the header must be a clean one.
    if (!stream_ || stream_->Exclusive || table.IsTransientOrTemporary() ||
        cacheMode_ == kCacheWrite || SaveIsPending() || writeInProgress_ != 0 || flagOnDisk_ ||
        holdFlag_ || truncatePending_ || spilledCount_ > 0)
        return;
    auto describe = [&](TKeptUnder& kept) {
        kept.StructureChecksum = structureChecksum_;
        kept.ChangeCounter = changeCounter_;
        kept.BlockCountPlus1 = blockCountPlus1_;
        kept.FreeListHead = freeListHead_;
    };
    // A file whose blocks are not kept still leaves the note of its header,
    // which spares its next open the look for dead writers. (A manager
    // closed by its destructor gets here too, with no blocks cached: only
    // what it holds itself may be asked.)
    auto leaveNoteOnly = [&] {
        auto note = std::make_unique<TKeptUnder>();
        describe(*note);
        stream_->File()->LeaveKeepsake(std::move(note));
    };
    if (limit <= 0 || table.IsEncrypted() || !lruHead_) {
        leaveNoteOnly();
        return;
    }
    const int32_t blockSize = GetBlockSize();
    // A block in use or changed may not be what the file holds; one taken
    // back at the open and not used since is left out, so that what is kept
    // follows the statements rather than piling up.
    auto keepable = [this](const TVODTableFileBuffer* b) {
        return !(b->untouched_ || b->modified_ || b->pinCount_ > 0 || b->readProtected_ ||
                 b->blockNo_ <= 0 || b->blockNo_ >= blockCountPlus1_);
    };
    if (keepBlocksHere_) {
        // The note that the blocks stay in this manager, for its next open.
        auto leaveNoteInManager = [&] {
            auto note = std::make_unique<TKeptInManager>();
            describe(*note);
            note->BlockSize = blockSize;
            note->Owner = serial_;
            stream_->File()->LeaveKeepsake(std::move(note));
        };
        if (const int32_t whole = GetParkedCacheLimit(); whole > 0 && ParkWholeCache(whole)) {
            leaveNoteInManager();
            return;
        }
        // The blocks go straight from the cache to the parked list. Its room
        // (at most the limit's, a few dozen places, kept from one close to
        // the next) is made first: no block leaves the cache without a place.
        parkedBlocks_.reserve(static_cast<size_t>(std::min(limit, bufferCount_)));
        for (TVODTableFileBuffer* b = lruHead_;
             b && static_cast<int32_t>(parkedBlocks_.size()) < limit;) {
            TVODTableFileBuffer* older = b->older_;
            if (keepable(b)) {
                UnhashBuffer(b);
                Unlink(b);
                --bufferCount_;
                parkedBlocks_.push_back(b);
            }
            b = older;
        }
        if (parkedBlocks_.empty()) {
            leaveNoteOnly();
            return;
        }
        leaveNoteInManager();
        return;
    }
    std::vector<const TVODTableFileBuffer*> buffers;
    for (const TVODTableFileBuffer* b = lruHead_; b && static_cast<int32_t>(buffers.size()) < limit;
         b = b->older_)
        if (keepable(b))
            buffers.push_back(b);
    if (buffers.empty()) {
        leaveNoteOnly();
        return;
    }
    auto kept = std::make_unique<TKeptBlocks>();
    describe(*kept);
    kept->BlockSize = blockSize;
    kept->Blocks.reserve(buffers.size());
    kept->Images =
        std::make_unique_for_overwrite<uint8_t[]>(buffers.size() * static_cast<size_t>(blockSize));
    uint8_t* to = kept->Images.get();
    for (const TVODTableFileBuffer* b : buffers) {
        kept->Blocks.push_back(b->blockNo_);
        // A short image's missing bytes are kept as the zeros it grows by.
        const auto leading = static_cast<size_t>(std::min<int64_t>(b->image_.GetSize(), blockSize));
        std::memcpy(to, b->image_.Memory(), leading);
        std::memset(to + leading, 0, static_cast<size_t>(blockSize) - leading);
        to += blockSize;
    }
    stream_->File()->LeaveKeepsake(std::move(kept));
}

bool TVODTableFileManager::TakeCachedBlocks() {
    using vodtablefile_keep::TKeptBlocks;
    using vodtablefile_keep::TKeptInManager;
    using vodtablefile_keep::TKeptUnder;
    if (!stream_) {
        FreeParkedBlocks();
        return false;
    }
    std::unique_ptr<TVODFileKeepsake> keepsake = stream_->File()->TakeKeepsake();
    TKeptUnder* under = vodtablefile_keep::AsKept(keepsake.get());
    const bool seenLast = under && under->StructureChecksum == structureChecksum_ &&
                          under->ChangeCounter == changeCounter_ &&
                          under->BlockCountPlus1 == blockCountPlus1_ &&
                          under->FreeListHead == freeListHead_ && writeInProgress_ == 0;
    if (!seenLast || bufferCount_ != 0 || under->BlockSize != GetBlockSize() ||
        Table().IsEncrypted() || cacheMode_ == kCacheWrite) {
        FreeParkedBlocks();
        return seenLast;
    }
    if (under->Kind == TKeptUnder::TKind::InManager) {
        auto* note = static_cast<TKeptInManager*>(under);
        if (note->Owner != serial_) {
            FreeParkedBlocks();
            return true;
        }
        if (CacheIsParked()) {
            if (parkedCache_->count > capacity_) {
                FreeParkedBlocks();
                return true;
            }
            SwapParkedCache();
            // What was swapped out is the open's empty cache.
            *parkedCache_ = {};
            return true;
        }
        // Oldest first, so that the newest end up at the head of the LRU
        // list.
        for (auto it = parkedBlocks_.rbegin(); it != parkedBlocks_.rend(); ++it) {
            TVODTableFileBuffer* buffer = *it;
            *it = nullptr;
            if (bufferCount_ >= capacity_ || buffer->GetBlockNo() >= blockCountPlus1_) {
                DestroyBuffer(buffer);
                continue;
            }
            LinkAtHead(buffer);
            ++bufferCount_;
            HashBuffer(buffer);
            buffer->untouched_ = true;
        }
        parkedBlocks_.clear();
        return true;
    }
    FreeParkedBlocks();
    if (under->Kind != TKeptUnder::TKind::Blocks)
        return true;
    auto* kept = static_cast<TKeptBlocks*>(under);
    const int32_t blockSize = kept->BlockSize;
    const int32_t count = static_cast<int32_t>(kept->Blocks.size());
    TVODMemoryStream images;
    images.SetMemory(kept->Images.get(), count * blockSize);
    // Oldest first, so that the newest end up at the head of the LRU list.
    for (int32_t i = count - 1; i >= 0 && bufferCount_ < capacity_; --i) {
        TVODTableFileBuffer* buffer = ObtainBuffer(kept->Blocks[i]);
        HashBuffer(buffer);
        images.SetPosition(static_cast<int64_t>(i) * blockSize);
        buffer->LoadFromReadBuffer(images);
        buffer->untouched_ = true;
    }
    return true;
}
