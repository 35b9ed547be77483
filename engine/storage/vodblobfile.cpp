// The BLOB file: start blocks with the owning row's version, and BLOBs read
// and written as chains.

#include "engine/storage/vodblobfile.h"
#include "engine/foundation/vodfreedblocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr char kInvalidBlobType[] = "Invalid BLOB block type found";

}  // namespace

// ---- blocks -------------------------------------------------------------------

void TVODBlobBlock::Assign(const TVODTableFileBuffer& other) {
    TVODChainBlock::Assign(other);
    if (auto* block = dynamic_cast<const TVODBlobBlock*>(&other))
        rowVersion_ = block->rowVersion_;
}

bool TVODBlobBlock::IsSameBlock(const TVODTableFileBuffer& other) const {
    auto* block = dynamic_cast<const TVODBlobBlock*>(&other);
    return TVODChainBlock::IsSameBlock(other) && block != nullptr &&
           rowVersion_ == block->rowVersion_;
}

void TVODBlobBlock::Initialize() {
    TVODChainBlock::Initialize();
    rowVersion_ = 0;
}

void TVODBlobBlock::SetRowVersion(int32_t value) {
    if (value == rowVersion_)
        return;
    rowVersion_ = value;
    MarkModified();
}

void TVODBlobBlock::WriteStartFields(TVODMemoryStream& stream) {
    stream.WriteInteger(rowVersion_);
    stream.WriteInteger(GetTotalSize());
}

void TVODBlobBlock::ReadHeaderFields(TVODMemoryStream& stream) {
    // Decoded for every BLOB a scan reads: a whole start block header is
    // taken from the image in place, field by field as the stream reads them.
    const int64_t at = stream.GetPosition();
    if (at < 0 || stream.GetSize() - at < kBlobStartHeaderSize ||
        stream.Memory()[at + 4] != kChainStartBlock) {
        TVODChainBlock::ReadHeaderFields(stream);
        return;
    }
    const uint8_t* header = stream.Memory() + at;
    int32_t fields[4];
    std::memcpy(&fields[0], header, sizeof fields[0]);
    std::memcpy(&fields[1], header + 5, sizeof fields[1] * 3);
    SetReadNextBlock(fields[0]);
    rowVersion_ = fields[1];
    SetReadFields(kChainStartBlock, fields[2], fields[3]);
    stream.SetPosition(at + kBlobStartHeaderSize);
    SetModified(false);
}

void TVODBlobBlock::ReadStartFields(TVODMemoryStream& stream) {
    rowVersion_ = stream.ReadInteger();
    // (ReadHeaderFields clears the changed mark afterwards.)
    SetTotalSize(stream.ReadInteger());
}

// ---- the manager --------------------------------------------------------------

TVODBlobManager::TVODBlobManager(TVODTableServices* tableManager, TVODTableFileSession* session)
    : TVODChainFileManager(tableManager, session) {}

std::string TVODBlobManager::GetFileExtension() {
    return TableManager().GetFileExtension(TVODTableFileKind::Blob);
}

int32_t TVODBlobManager::GetFirstBlockOffset() {
    return Table().IsSystem() ? kSystemFirstBlockOffset : kBlobFirstBlockOffset;
}

std::unique_ptr<TVODTableFileBuffer> TVODBlobManager::CreateBuffer() {
    return std::make_unique<TVODBlobBlock>(this);
}

TVODTableFileBuffer* TVODBlobManager::PlaceBuffer(void* place) {
    return new (place) TVODBlobBlock(this);
}

int32_t TVODBlobManager::GetCacheCapacity() {
    int32_t blockSize = GetBlockSize();
    int32_t fit = blockSize > 0 ? Table().GetMaxBlobBufferSize() / blockSize : 0;
    return std::max(fit, kBlobMinCacheCapacity);
}

int32_t TVODBlobManager::GetBlockSize() {
    return Table().GetBlobBlockSize();
}

void TVODBlobManager::ReadBlob(int32_t rowVersion, int32_t blockNo, TVODMemoryStream& stream) {
    if (ReadKeptStartBlock(rowVersion, blockNo, stream))
        return;
    int32_t lastBlock = 0;
    ReadChain(
        blockNo, stream,
        [rowVersion](TVODChainBlock& start) {
            return static_cast<TVODBlobBlock&>(start).GetRowVersion() == rowVersion;
        },
        kInvalidBlobType, lastBlock);
}

bool TVODBlobManager::ReadKeptStartBlock(int32_t rowVersion, int32_t blockNo,
                                         TVODMemoryStream& stream) {
    // Only a chain ReadChain would read whole from this start block, and so
    // accept without a word, is read here; anything else (another
    // version's chain, a longer BLOB, a damaged header) goes to ReadChain,
    // which settles it.
    int32_t blockSize = 0;
    const uint8_t* image = KeptImageOf(blockNo, blockSize);
    if (!image || blockSize < kBlobStartHeaderSize || image[4] != kChainStartBlock)
        return false;
    int32_t fields[3];  // row version, total size, data size
    std::memcpy(fields, image + 5, sizeof fields);
    const int32_t total = fields[1];
    if (fields[0] != rowVersion || total < 0 || total > fields[2] ||
        fields[2] > blockSize - kBlobStartHeaderSize)
        return false;
    const bool passing = SetPassingReads(true);
    const bool taken = TakeKeptImage(blockNo);
    SetPassingReads(passing);
    if (!taken)
        return false;
    // Emptied first, as ReadChain does, so that a stream that tells its
    // owner of changes tells it the same; then sized and filled at once.
    stream.SetSize(0);
    if (total > 0) {
        stream.SetSize(total);
        std::memcpy(stream.Memory(), image + kBlobStartHeaderSize, static_cast<size_t>(total));
    }
    stream.SetPosition(0);
    return true;
}

void TVODBlobManager::WriteBlob(int32_t rowVersion, int32_t& blockNo, TVODMemoryStream& stream) {
    WriteChain(
        blockNo, stream,
        [rowVersion](TVODChainBlock& start) {
            static_cast<TVODBlobBlock&>(start).SetRowVersion(rowVersion);
        },
        kInvalidBlobType);
}

// ---- freed blocks kept for the next object ----------------------------------------------

void* TVODBlobManager::operator new(size_t size) {
    return TVODFreedBlocks<TVODBlobManager, 2>::Take(size);
}

void TVODBlobManager::operator delete(void* block, size_t size) noexcept {
    TVODFreedBlocks<TVODBlobManager, 2>::Give(block, size);
}
