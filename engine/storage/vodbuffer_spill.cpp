// Changed blocks beyond the cache of a buffered write. While a transaction
// (or a table's own bulk update) buffers its changes, none of them may
// reach the table file before the commit: other sessions read the file and
// must keep seeing the last commit. The cache therefore moves its oldest
// changed blocks, when they fill it, into a spill file of its own beside
// the table's, and reads them back from there when they are wanted again.
// The save that ends the write copies them into the table file under the
// journal like every other changed block; a rollback just forgets them.
//
// The spill file holds blocks exactly as the table file would (enciphered
// when the table is), at slot * block size; which block lies in which slot
// lives only in memory. The file is made on the first spill, is private to
// the writer (opened exclusively) and is deleted when the write ends; one
// left behind by a killed writer is emptied by the next spill.

#include <algorithm>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodjournal.h"
#include "engine/storage/vodtablefile.h"

namespace {

constexpr char kSpillReadError[] = "Error reading a spilled %s";

}  // namespace

TVODTableFileManager::TSpill& TVODTableFileManager::Spill() {
    if (!spill_) {
        spill_ = std::make_unique<TSpill>();
        if (buffersKeyed_)
            spill_->buffer.SetCipherKey(passwordDigest_);
    }
    return *spill_;
}

bool TVODTableFileManager::SpillForRoom() {
    // A temporary table writes its appended blocks into its own file
    // (nobody else reads it); a file in memory gains nothing from another.
    if (cacheMode_ != kCacheWrite || !IsOpen() || Table().IsTransientOrTemporary() ||
        tableManager_->GetFileManager().IsMemoryBased())
        return false;
    const size_t most = static_cast<size_t>(std::max(capacity_ / 4, 1));
    std::vector<std::pair<int32_t, TVODTableFileBuffer*>> chosen;
    for (TVODTableFileBuffer* b = lruTail_; b && chosen.size() < most; b = b->newer_)
        if (b->modified_ && b->pinCount_ == 0 && !b->readProtected_)
            chosen.emplace_back(0, b);
    if (chosen.empty())
        return false;
    TSpill& spill = Spill();
    if (!spill.file)
        spill.file = tableManager_->GetFileManager().CreateFile(GetFileName() + kSpillFileSuffix,
                                                                true, true, false);
    size_t reused = 0;
    for (auto& [slot, buffer] : chosen)
        slot = reused < spill.freeSlots.size() ? spill.freeSlots[spill.freeSlots.size() - ++reused]
                                               : spill.slots++;
    spill.freeSlots.resize(spill.freeSlots.size() - reused);
    // Fresh slots come in order; only reused ones can leave it.
    if (!std::is_sorted(chosen.begin(), chosen.end()))
        std::sort(chosen.begin(), chosen.end());
    const int32_t blockSize = GetBlockSize();
    auto giveBack = [&] {
        // Nothing spilled: the slots go back to the free list.
        for (const auto& entry : chosen)
            spill.freeSlots.push_back(entry.first);
    };
    for (size_t start = 0; start < chosen.size();) {
        size_t end = start + 1;
        while (end < chosen.size() && chosen[end].first == chosen[end - 1].first + 1 &&
               static_cast<int64_t>(end - start + 1) * blockSize <= kMaxBufferedRunBytes)
            ++end;
        spill.buffer.SetSize(static_cast<int64_t>(end - start) * blockSize);
        spill.buffer.SetPosition(0);
        for (size_t i = start; i < end; ++i) {
            TVODTableFileBuffer* buffer = chosen[i].second;
            // The decoded block header goes into the image (an image put
            // back by a snapshot and not decoded since is whole already).
            if (buffer->parsed_) {
                buffer->image_.SetPosition(0);
                buffer->WriteHeaderFields(buffer->image_);
                buffer->PutModified(true);
            }
            spill.buffer.WriteData(buffer->image_.Memory(), blockSize);
        }
        if (Table().IsEncrypted()) {
            spill.buffer.SetPosition(0);
            for (size_t i = start; i < end; ++i)
                spill.buffer.EncryptData(blockSize);
        }
        const int32_t size = static_cast<int32_t>(spill.buffer.GetSize());
        spill.file->Seek(static_cast<int64_t>(chosen[start].first) * blockSize, 0);
        if (spill.file->WriteData(spill.buffer.Memory(), size) != size) {
            giveBack();
            tableManager_->GetFileManager().RaiseWriteError(*spill.file->File());
        }
        start = end;
    }
    for (const auto& [slot, buffer] : chosen) {
        const size_t blockNo = static_cast<size_t>(buffer->GetBlockNo());
        // Sized to the file's blocks at once, not by doubling.
        if (spill.slotOf.size() <= blockNo)
            spill.slotOf.resize(std::max({blockNo + 1, spill.slotOf.size() * 2,
                                          static_cast<size_t>(std::max(GetBlockCount(), 0)) + 1}));
        spill.slotOf[blockNo] = slot + 1;
        ++spilledCount_;
        buffer->spilling_ = true;
    }
    // The spilled buffers leave the write list by their mark: one pass over
    // the list, however many of its buffers go.
    std::erase_if(writeList_, [](const TVODTableFileBuffer* b) { return b->spilling_; });
    for (const auto& entry : chosen) {
        TVODTableFileBuffer* buffer = entry.second;
        if (buffer->queued_)
            --waitingCount_;
        buffer->queued_ = false;
        buffer->spilling_ = false;
        UnhashBuffer(buffer);
        FreeBuffer(buffer, true);
    }
    return true;
}

std::string TVODTableFileManager::ReadSpilledImage(int32_t slot) {
    const int32_t blockSize = GetBlockSize();
    spill_->buffer.SetSize(blockSize);
    spill_->file->Seek(static_cast<int64_t>(slot) * blockSize, 0);
    if (spill_->file->ReadData(spill_->buffer.Memory(), blockSize) != blockSize)
        RaiseCorrupt(ComposeMessage(kSpillReadError, {GetBlockKindName()}));
    if (Table().IsEncrypted()) {
        spill_->buffer.SetPosition(0);
        spill_->buffer.DecryptData(blockSize);
    }
    return std::string(reinterpret_cast<const char*>(spill_->buffer.Memory()),
                       static_cast<size_t>(blockSize));
}

TVODTableFileBuffer* TVODTableFileManager::LoadSpilled(int32_t blockNo) {
    // Room first: making it may spill other blocks, never this one.
    TVODTableFileBuffer* buffer = ObtainBuffer(blockNo);
    std::string image;
    try {
        image = ReadSpilledImage(spill_->slotOf[blockNo] - 1);
    } catch (...) {
        FreeBuffer(buffer, true);
        throw;
    }
    HashBuffer(buffer);
    std::copy_n(image.data(), image.size(), buffer->image_.Memory());
    buffer->image_.SetPosition(0);
    // Decoded by the caller (GetBuffer), in its kind's context.
    buffer->parsed_ = false;
    buffer->PutModified(true);
    buffer->queued_ = true;
    writeList_.push_back(buffer);
    ++waitingCount_;
    ForgetSpilled(blockNo);
    return buffer;
}

void TVODTableFileManager::ForgetSpilled(int32_t blockNo) {
    if (!IsSpilled(blockNo))
        return;
    spill_->freeSlots.push_back(spill_->slotOf[blockNo] - 1);
    spill_->slotOf[blockNo] = 0;
    --spilledCount_;
}

void TVODTableFileManager::WriteSpilled() {
    if (spilledCount_ == 0)
        return;
    DropKeptRun();
    TVODMemoryStream& gathered = WriteBuffer();
    const int32_t blockSize = GetBlockSize();
    const size_t perChunk = static_cast<size_t>(std::max(kMaxBufferedRunBytes / blockSize, 1));
    // The spilled blocks are walked in block order in their own map: no
    // list of them is made beside it.
    const size_t count = spill_->slotOf.size();
    auto spilledFrom = [&](size_t blockNo) {
        while (blockNo < count && spill_->slotOf[blockNo] == 0)
            ++blockNo;
        return blockNo;
    };
    for (size_t start = spilledFrom(1); start < count;) {
        size_t end = start + 1;
        while (end < count && spill_->slotOf[end] != 0 && end - start < perChunk)
            ++end;
        gathered.SetSize(static_cast<int64_t>(end - start) * blockSize);
        // Blocks in consecutive slots come in one read.
        for (size_t i = start; i < end;) {
            size_t last = i + 1;
            while (last < end && spill_->slotOf[last] == spill_->slotOf[last - 1] + 1)
                ++last;
            const int32_t bytes = static_cast<int32_t>(last - i) * blockSize;
            spill_->file->Seek(static_cast<int64_t>(spill_->slotOf[i] - 1) * blockSize, 0);
            if (spill_->file->ReadData(
                    gathered.Memory() + static_cast<int64_t>(i - start) * blockSize, bytes) !=
                bytes)
                RaiseCorrupt(ComposeMessage(kSpillReadError, {GetBlockKindName()}));
            i = last;
        }
        const int32_t size = static_cast<int32_t>(gathered.GetSize());
        int32_t written;
        {
            TVODStreamLock lock(stream_.get());
            TruncateIfPending();
            const int64_t offset =
                GetFirstBlockOffset() + static_cast<int64_t>(start - 1) * blockSize;
            if (TVODJournal* journal = Journal())
                journal->Preserve(*stream_, offset, size);
            stream_->Seek(offset, 0);
            written = stream_->WriteData(gathered.Memory(), size);
        }
        if (written != size)
            tableManager_->GetFileManager().RaiseWriteError(*stream_->File());
        ++statistics_.Writes;
        statistics_.BytesWritten += size;
        start = spilledFrom(end);
    }
    gathered.Clear();
    DropSpill();
}

void TVODTableFileManager::DropSpill() {
    spilledCount_ = 0;
    if (!spill_)
        return;
    std::vector<int32_t>().swap(spill_->slotOf);
    spill_->freeSlots.clear();
    spill_->slots = 0;
    spill_->buffer.Clear();
    // Made temporary: closing the last stream deletes the file.
    spill_->file.reset();
}
