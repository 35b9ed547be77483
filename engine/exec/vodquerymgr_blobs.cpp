// The BLOBs a result's build writes, kept in memory until something else
// needs the result's BLOB file (see vodresultblobs.h).

#include <cstring>

#include "engine/eval/vodtablefileset.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodlockmgr.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodspillfilemgr.h"

void TVODQueryResultTableManager::StartBuild(TVODSpillFileManager* temporaryFiles) {
    plainRowsKnown_ = false;
    // A build reads back what it wrote (groups, distinct rows): those reads
    // are cached, whatever mode a result cursor left.
    if (TVODRowsetManager* rows = GetRowsetManager())
        rows->SetOnePassReads(false);
    temporaryFiles_ = temporaryFiles;
    keepBlobs_ = temporaryFiles != nullptr;
    if (temporaryFiles)
        blobs_.ChargeTo(temporaryFiles->HeldCounter());
}

bool TVODQueryResultTableManager::MayKeepBlob() const {
    if (!keepBlobs_ || !temporaryFiles_ || !QueryManager || !QueryManager->Executing ||
        !InBulkUpdate())
        return false;
    // New chains take numbers from the end of the file only while no freed
    // block would be handed out first.
    TVODBlobManager& file = BlobFileManager();
    if (file.GetCacheMode() != kCacheWrite || file.GetFreeListHead() != 0 ||
        file.GetStartPayload() <= 0 || file.GetContinuationPayload() <= 0)
        return false;
    return blobs_.Empty() || blobs_.BaseBlock() == file.GetBlockCount();
}

void TVODQueryResultTableManager::WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size,
                                            int32_t compressionLevel, TVODMemoryStream& stream) {
    if (block < 1 && compressionLevel <= 0 && stream.GetSize() <= INT32_MAX && MayKeepBlob()) {
        TVODBlobManager& file = BlobFileManager();
        const auto bytes = static_cast<int32_t>(stream.GetSize());
        const int32_t blocks = file.GetChainBlocksFor(bytes);
        // The budget as it stands now: while sorted rows go to the result,
        // they and its caches take their share of it first.
        int32_t kept = blobs_.Add(file.GetBlockCount(), rowVersion, stream.Memory(), bytes, blocks,
                                  temporaryFiles_->Budget());
        // Past the budget: the rest of the build's BLOBs go to a spill file
        // of their own, packed, numbered on after those in memory.
        if (kept == 0 && !blobs_.Spilling()) {
            blobs_.StartSpill(*temporaryFiles_, file.GetFileName() + ".Spill");
            kept = blobs_.Add(file.GetBlockCount(), rowVersion, stream.Memory(), bytes, blocks,
                              temporaryFiles_->Budget());
        }
        if (kept > 0) {
            block = kept;
            size = bytes;
            return;
        }
        keepBlobs_ = false;
    }
    TVODTableManager::WriteBlob(rowVersion, block, size, compressionLevel, stream);
}

void TVODQueryResultTableManager::ReadBlob(int32_t rowVersion, int32_t block,
                                           TVODMemoryStream& stream, bool compressed) {
    TVODResultBlobStore::TView entry;
    if (compressed || !blobs_.Find(block, entry)) {
        TVODTableManager::ReadBlob(rowVersion, block, stream, compressed);
        return;
    }
    // As a read of the file would: the read lock change detection left for
    // the caller's reads goes, however the copy ends.
    try {
        UnlockObject(vodlock::Read);
    } catch (...) {
        // The read decides the outcome; a read lock that cannot be released
        // now goes when the table closes.
    }
    // A chain of another version of the row reads as empty.
    const int32_t size = entry.RowVersion == rowVersion ? entry.Size : 0;
    stream.SetSizeForOverwrite(size);
    if (size > 0)
        std::memcpy(stream.Memory(), entry.Data, static_cast<size_t>(size));
    stream.SetPosition(0);
}

bool TVODQueryResultTableManager::EmptyTable(bool ignoreConstraints) {
    blobs_.Clear();
    // The files are the session's own, with no constraint to check and no
    // copy to tell: no other session or process locks, reads or recovers
    // them, so the emptying needs neither the locks nor the mark of a
    // shared table's. Each file is reset and its empty header saved at
    // once (a save left for later would let the next build's start read
    // the old header back).
    if (ignoreConstraints && Opened && !InTransaction() && !InBulkUpdate() &&
        !Table().Published()) {
        const TVODRowsetManager* rows = GetRowsetManager();
        size_t k = 0;
        for (TVODTableFileManager* file : FileSet()) {
            TEmptiedFile& last = emptied_[k++];
            if (file != rows && last.File == file && last.Stamp == file->GetChangeStamp() &&
                !file->IsHeaderDirty() && file->GetBlockCount() == 0 &&
                file->GetFreeListHead() == 0)
                continue;
            last = {};
            file->Reset();
            file->SaveHeader(false);
            last = {file, file->GetChangeStamp()};
        }
        return true;
    }
    return TVODTableManager::EmptyTable(ignoreConstraints);
}

void TVODQueryResultTableManager::SettleBlobFile() {
    if (!blobs_.Empty())
        WriteStoredBlobs();
}

bool TVODQueryResultTableManager::KeepsBlobOutsideFile(int32_t block) const {
    return blobs_.Holds(block);
}

void TVODQueryResultTableManager::WriteStoredBlobs() {
    if (blobs_.Empty() || writingOut_)
        return;
    TVODBlobManager& file = BlobFileManager();
    struct TWritingOut {
        bool& flag;
        ~TWritingOut() { flag = false; }
    } writingOut{writingOut_};
    writingOut_ = true;
    // The chains are written where the table's writes go: the bulk update
    // or transaction under way, each BLOB forgotten once its chain is
    // written; else an update of their own, which keeps them all until it
    // commits, and keeps them on failure as it leaves the file.
    if (file.GetCacheMode() == kCacheWrite) {
        WriteOutChains(file, true);
        return;
    }
    if (InTransaction()) {
        StartTransaction(false);
        WriteOutChains(file, true);
        return;
    }
    BeginBulkUpdate();
    try {
        WriteOutChains(file, false);
    } catch (...) {
        RollbackBulkUpdate();
        throw;
    }
    CommitBulkUpdate();
    blobs_.Clear();
}

void TVODQueryResultTableManager::WriteOutChains(TVODBlobManager& file, bool dropWritten) {
    TVODMemoryStream bytes;
    const int32_t end = blobs_.EndBlock();
    int32_t expected = blobs_.OldestBlock();
    TVODResultBlobStore::TView entry;
    while (expected < end) {
        if (!blobs_.Find(expected, entry))
            file.RaiseCorrupt("Invalid BLOB block (" + std::to_string(expected) + ")");
        bytes.SetMemory(const_cast<uint8_t*>(entry.Data), entry.Size);
        int32_t block = 0;
        file.WriteBlob(entry.RowVersion, block, bytes);
        // The numbers the rows hold are the writer's only while nothing
        // else took blocks of the file in between.
        if (block != expected)
            file.RaiseCorrupt("Invalid BLOB block (" + std::to_string(block) + ")");
        expected += file.GetChainBlocksFor(entry.Size);
        if (dropWritten)
            blobs_.DropBefore(expected);
    }
}
