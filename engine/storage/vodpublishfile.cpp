// The published-updates file: the last-update timestamp in the header and
// logged updates stored as chains in block order.

#include "engine/storage/vodpublishfile.h"

#include <algorithm>

#include "engine/storage/vodtablefilesession.h"

namespace {

constexpr char kInvalidPublishType[] = "Invalid published updates log block type found";

}  // namespace

void TVODPublishedUpdatesBlock::WriteStartFields(TVODMemoryStream& stream) {
    stream.WriteInteger(GetTotalSize());
}

void TVODPublishedUpdatesBlock::ReadStartFields(TVODMemoryStream& stream) {
    // (ReadHeaderFields clears the changed mark afterwards.)
    SetTotalSize(stream.ReadInteger());
}

TVODPublishedUpdatesManager::TVODPublishedUpdatesManager(TVODTableServices* tableManager,
                                                         TVODTableFileSession* session)
    : TVODChainFileManager(tableManager, session) {}

std::string TVODPublishedUpdatesManager::GetFileExtension() {
    return TableManager().GetFileExtension(TVODTableFileKind::PublishedUpdates);
}

int32_t TVODPublishedUpdatesManager::GetFirstBlockOffset() {
    return Table().IsSystem() ? kSystemFirstBlockOffset : kPublishFirstBlockOffset;
}

std::unique_ptr<TVODTableFileBuffer> TVODPublishedUpdatesManager::CreateBuffer() {
    return std::make_unique<TVODPublishedUpdatesBlock>(this);
}

// The budget in bytes is turned into whole blocks, with a floor of 128. A budget of 1,048,576 with
// 4,096-byte blocks gives 256; one of 262,144 gives 64, which is raised to 128. A block size of 0
// skips the division and also ends at 128.
int32_t TVODPublishedUpdatesManager::GetCacheCapacity() {
    int32_t blockSize = GetBlockSize();
    int32_t fit = blockSize > 0 ? Table().GetMaxPublishBufferSize() / blockSize : 0;
    return std::max(fit, kPublishMinCacheCapacity);
}

int32_t TVODPublishedUpdatesManager::GetBlockSize() {
    return Table().GetPublishBlockSize();
}

void TVODPublishedUpdatesManager::InitHeader() {
    TVODChainFileManager::InitHeader();
    lastUpdateTimestamp_ = 0;
}

void TVODPublishedUpdatesManager::ReadHeaderFields() {
    TVODChainFileManager::ReadHeaderFields();
    // The common fields must be read first: they leave the buffer at the timestamp that follows
    // them. WriteHeaderFields keeps the same order.
    lastUpdateTimestamp_ = HeaderBuffer().ReadInt64();
    if (Session())
        Session()->RaiseTimestampFloor(lastUpdateTimestamp_);
}

void TVODPublishedUpdatesManager::WriteHeaderFields(bool bumpCounter) {
    TVODChainFileManager::WriteHeaderFields(bumpCounter);
    HeaderBuffer().WriteInt64(lastUpdateTimestamp_);
}

void TVODPublishedUpdatesManager::CopyHeaderCounters(TVODTableFileManager& other) {
    auto* old = dynamic_cast<TVODPublishedUpdatesManager*>(&other);
    // A manager of another kind has no timestamp to hand over, so this header stays as it is and
    // is not marked dirty.
    if (old == nullptr)
        return;
    lastUpdateTimestamp_ = old->lastUpdateTimestamp_;
    MarkHeaderDirty();
}

void TVODPublishedUpdatesManager::SetLastUpdateTimestamp(int64_t value) {
    if (value == lastUpdateTimestamp_)
        return;
    lastUpdateTimestamp_ = value;
    MarkHeaderDirty();
}

void TVODPublishedUpdatesManager::WriteUpdate(TVODMemoryStream& stream) {
    // The block number stays local: the caller does not learn where the record went, and readers
    // find it by block order.
    int32_t blockNo = 0;
    WriteChain(
        blockNo, stream, [](TVODChainBlock&) {}, kInvalidPublishType);
}

void TVODPublishedUpdatesManager::ReadUpdate(int32_t& blockNo, TVODMemoryStream& stream) {
    // Still 0 after the read means that no record was found, and blockNo is left alone. A chain
    // from block 5 to block 7 moves blockNo to 8; a damaged one from 5 that ends at 2 moves it to
    // 6.
    int32_t lastBlock = 0;
    ReadChain(
        blockNo, stream, [](TVODChainBlock&) { return true; }, kInvalidPublishType, lastBlock);
    // Records follow each other in block order; a damaged chain that ends
    // before its start still moves the reader on, so that a reader looping
    // until an empty record always ends.
    if (lastBlock > 0)
        blockNo = std::max(lastBlock, blockNo) + 1;
}
