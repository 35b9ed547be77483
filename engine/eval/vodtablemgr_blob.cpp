// BLOB contents of a table: the chains of the BLOB file, deflated on the
// way in and inflated on the way out for columns with a compression level.

#include "engine/eval/vodtablefileset.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodcompressmgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// Empties the reusable stream of the stored form when the call ends, so
// that a large BLOB does not stay held between calls.
class TScratchScope {
public:
    explicit TScratchScope(TVODMemoryStream& scratch) : scratch_(scratch) { Empty(); }
    ~TScratchScope() { Empty(); }
    TScratchScope(const TScratchScope&) = delete;
    TScratchScope& operator=(const TScratchScope&) = delete;

private:
    void Empty() {
        scratch_.Clear();
        scratch_.SetPosition(0);
    }
    TVODMemoryStream& scratch_;
};

}  // namespace

void ReadTableBlob(TVODBlobManager& blobs, TVODCompressionManager& compression,
                   TVODMemoryStream& scratch, int32_t rowVersion, int32_t block, bool compressed,
                   TVODMemoryStream& stream) {
    if (!compressed) {
        blobs.ReadBlob(rowVersion, block, stream);
        return;
    }
    TScratchScope scope(scratch);
    blobs.ReadBlob(rowVersion, block, scratch);
    stream.Clear();
    stream.SetPosition(0);
    if (scratch.GetSize() == 0)
        return;
    scratch.SetPosition(0);
    compression.Uncompress(scratch, stream);
}

void WriteTableBlob(TVODBlobManager& blobs, TVODCompressionManager& compression,
                    TVODMemoryStream& scratch, int32_t rowVersion, int32_t& block,
                    int32_t& storedSize, int32_t level, TVODMemoryStream& stream) {
    TScratchScope scope(scratch);
    if (stream.GetSize() == 0 || level <= 0) {
        blobs.WriteBlob(rowVersion, block, stream);
        storedSize = static_cast<int32_t>(stream.GetSize());
        return;
    }
    compression.SetLevel(level);
    int64_t position = stream.GetPosition();
    stream.SetPosition(0);
    compression.Compress(stream, scratch);
    stream.SetPosition(position);
    blobs.WriteBlob(rowVersion, block, scratch);
    storedSize = static_cast<int32_t>(scratch.GetSize());
}

// ---- the table manager's BLOBs ------------------------------------------------------

namespace {

// Releases the read lock that change detection left for the caller's reads,
// however the BLOB read ends.
class TReadLockRelease {
public:
    explicit TReadLockRelease(TVODTableManager& manager) : manager_(manager) {}
    ~TReadLockRelease() {
        try {
            manager_.UnlockObject(vodlock::Read);
        } catch (...) {
            // The read decides the outcome; a read lock that cannot be
            // released now goes when the table closes.
        }
    }
    TReadLockRelease(const TReadLockRelease&) = delete;
    TReadLockRelease& operator=(const TReadLockRelease&) = delete;

private:
    TVODTableManager& manager_;
};

}  // namespace

void TVODTableManager::ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                                bool compressed) {
    TReadLockRelease release(*this);
    // A BLOB stored as it is (most are) needs neither the session's
    // compression manager nor the scratch stream.
    if (!compressed) {
        BlobFile().ReadBlob(rowVersion, block, stream);
        return;
    }
    ReadTableBlob(BlobFile(), GetCompressionManager(), BlobStream(), rowVersion, block, compressed,
                  stream);
}

bool TVODTableManager::ReadBlobAhead(int32_t block) {
    if (!HasBlobFile() || KeepsBlobOutsideFile(block) || !Table().HoldsLock(vodlock::Read))
        return false;
    try {
        return BlobFile().ReadPageAhead(block);
    } catch (const std::exception&) {
        // Reading ahead is optional: the BLOB's own read meets the failure
        // again and reports it.
        BlobFileManager().ForgetKeptRun();
        return false;
    }
}

int32_t TVODTableManager::CacheBlobsAhead(const std::vector<int32_t>& blocks) {
    if (!HasBlobFile() || !Table().HoldsLock(vodlock::Read))
        return 0;
    int32_t read = 0;
    try {
        for (int32_t block : blocks)
            if (block > 0 && !KeepsBlobOutsideFile(block) && BlobFile().CacheBlockAhead(block))
                ++read;
    } catch (const std::exception&) {
        // Reading ahead is optional: the BLOB's own read meets the failure
        // again and reports it.
    }
    return read;
}

void TVODTableManager::ForgetBlobAhead() {
    if (HasBlobFile())
        BlobFileManager().ForgetKeptRun();
}

void TVODTableManager::WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size,
                                 int32_t compressionLevel, TVODMemoryStream& stream) {
    WriteTableBlob(BlobFile(), GetCompressionManager(), BlobStream(), rowVersion, block, size,
                   compressionLevel, stream);
}
