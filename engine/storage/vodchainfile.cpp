// Chain files: block buffers with a type, a total and a data size, block
// allocation through the free list, and reading and writing whole chains.

#include "engine/storage/vodchainfile.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/foundation/voderror.h"

namespace {

constexpr char kNotFoundRetrieval[] = "Cannot find %s during retrieval from cache";
constexpr int32_t kInitialChainRoom = 1 << 20;

}  // namespace

// ---- chain blocks -------------------------------------------------------------

void TVODChainBlock::Assign(const TVODTableFileBuffer& other) {
    TVODTableFileBuffer::Assign(other);
    if (auto* block = dynamic_cast<const TVODChainBlock*>(&other)) {
        blockType_ = block->blockType_;
        totalSize_ = block->totalSize_;
        dataSize_ = block->dataSize_;
    }
}

bool TVODChainBlock::IsSameBlock(const TVODTableFileBuffer& other) const {
    auto* block = dynamic_cast<const TVODChainBlock*>(&other);
    return TVODTableFileBuffer::IsSameBlock(other) && block != nullptr &&
           blockType_ == block->blockType_ && totalSize_ == block->totalSize_ &&
           dataSize_ == block->dataSize_;
}

void TVODChainBlock::WriteHeaderFields(TVODMemoryStream& stream) {
    TVODTableFileBuffer::WriteHeaderFields(stream);
    stream.WriteByte(blockType_);
    if (blockType_ == kChainStartBlock)
        WriteStartFields(stream);
    stream.WriteInteger(dataSize_);
    SetModified(false);
}

void TVODChainBlock::ReadHeaderFields(TVODMemoryStream& stream) {
    TVODTableFileBuffer::ReadHeaderFields(stream);
    blockType_ = stream.ReadByte();
    if (blockType_ == kChainStartBlock)
        ReadStartFields(stream);
    dataSize_ = stream.ReadInteger();
    SetModified(false);
}

void TVODChainBlock::Initialize() {
    TVODTableFileBuffer::Initialize();
    blockType_ = kChainStartBlock;
    totalSize_ = 0;
    dataSize_ = 0;
}

void TVODChainBlock::SetBlockType(uint8_t value) {
    if (value == blockType_)
        return;
    blockType_ = value;
    MarkModified();
}

void TVODChainBlock::SetTotalSize(int32_t value) {
    if (value == totalSize_)
        return;
    totalSize_ = value;
    MarkModified();
}

void TVODChainBlock::SetDataSize(int32_t value) {
    if (value == dataSize_)
        return;
    dataSize_ = value;
    MarkModified();
}

// ---- the manager --------------------------------------------------------------

TVODChainFileManager::TVODChainFileManager(TVODTableServices* tableManager,
                                           TVODTableFileSession* session)
    : TVODTableFileManager(tableManager), session_(session) {}

int32_t TVODChainFileManager::GetStartPayload() {
    return GetBlockSize() - GetStartBlockHeaderSize();
}

int32_t TVODChainFileManager::GetContinuationPayload() {
    return GetBlockSize() - kChainContinuationHeaderSize;
}

int64_t TVODChainFileManager::GetChainCapacity() {
    int32_t blocks = GetBlockCount();
    if (blocks < 1)
        return 0;
    return std::max<int64_t>(GetStartPayload(), 0) +
           static_cast<int64_t>(blocks - 1) * std::max<int64_t>(GetContinuationPayload(), 0);
}

int32_t TVODChainFileManager::GetChainBlocksFor(int64_t bytes) {
    const int64_t startPayload = GetStartPayload();
    if (bytes <= startPayload)
        return 1;
    const int64_t continuationPayload = GetContinuationPayload();
    return 1 + static_cast<int32_t>((bytes - startPayload + continuationPayload - 1) /
                                    continuationPayload);
}

void TVODChainFileManager::RaiseChainNotFound() {
    std::string detail = ComposeMessage(kNotFoundRetrieval, {GetBlockKindName()});
    RaiseCorrupt(detail);
    // Should an override of RaiseCorrupt return, the error is raised here.
    RaiseVODError(voderr::Corrupt, voderr::CorruptMsg,
                  {Table().GetTypeName(), Table().GetName(), detail});
}

std::unique_ptr<TVODChainBlock> TVODChainFileManager::NewBuffer() {
    std::unique_ptr<TVODTableFileBuffer> buffer = CreateBuffer();
    auto block = std::unique_ptr<TVODChainBlock>(static_cast<TVODChainBlock*>(buffer.release()));
    block->Initialize();
    return block;
}

TVODChainBlock* TVODChainFileManager::ReadBlockEx(int32_t blockNo, bool readAhead, int32_t count,
                                                  bool& retry) {
    return static_cast<TVODChainBlock*>(
        GetBuffer(blockNo, readAhead, kDirectionForward, count, retry));
}

TVODChainBlock* TVODChainFileManager::ReadBlock(int32_t blockNo, bool readAhead, int32_t count) {
    bool retry = false;
    return ReadBlockEx(blockNo, readAhead, count, retry);
}

TVODChainBlock* TVODChainFileManager::AllocateBlock() {
    int32_t blockNo = CheckedNextFreeBlock();
    auto* block = static_cast<TVODChainBlock*>(GetBufferForAllocation(blockNo));
    // A free-list link read from the file is followed only when it stays
    // inside the file and does not hand out this block again.
    int32_t next = block->GetNextBlock();
    if (next < 0 || next > GetBlockCount() || next == blockNo) {
        ReleaseBlock(block);
        RaiseCorrupt("Invalid next free " + GetBlockKindName() + " pointer (" +
                     std::to_string(next) + ")");
    }
    SetFreeListHead(next);
    block->Initialize();
    // The block is written whatever the caller does next.
    block->SetModified(true);
    return block;
}

void TVODChainFileManager::FreeBlock(TVODChainBlock* block) {
    // The free-list head is 0 when the list is empty, which ends the list.
    block->SetNextBlock(GetFreeListHead());
    SetFreeListHead(block->GetBlockNo());
}

bool TVODChainFileManager::ReadChain(int32_t startBlock, TVODMemoryStream& stream,
                                     const TStartCheck& accept, const char* typeText,
                                     int32_t& lastBlock) {
    int32_t continuationPayload = std::max(GetContinuationPayload(), 1);
    // Blocks are only copied out, each once: they may pass uncached.
    struct TPassingReads {
        bool& flag;
        bool before;
        ~TPassingReads() { flag = before; }
    } passingReads{passingReads_, passingReads_};
    passingReads_ = true;
    for (;;) {
        stream.SetSize(0);
        stream.SetPosition(0);
        lastBlock = 0;
        if (startBlock > GetBlockCount())
            return true;
        bool retry = false;
        TVODChainBlockPin block(*this);
        block.Reset(ReadBlockEx(startBlock, false, 1, retry));
        if (retry)
            continue;
        if (block->GetBlockType() != kChainStartBlock) {
            block.Release();
            RaiseCorrupt(typeText);
        }
        if (!accept(*block.Get()))
            return false;
        int32_t total = block->GetTotalSize();
        // A total within the start block's own data needs no look at the
        // file's size: the block read holds it.
        if (total < 0 || (total > block->GetDataSize() && total > GetChainCapacity()))
            RaiseChainNotFound();
        // Most items fit their start block: they are copied out whole, with
        // no walk and no growth of the stream.
        if (total <= block->GetDataSize()) {
            if (block->GetDataSize() > GetBlockSize() - block->GetHeaderSize())
                RaiseChainNotFound();
            stream.SetCapacity(total);
            stream.WriteData(block->Data(), total);
            lastBlock = block->GetBlockNo();
            block.Release();
            stream.SetPosition(0);
            return true;
        }
        // The stream grows with the data actually found (doubling its
        // room), so that a damaged total never allocates more than the
        // chain holds; it reaches the total when the chain is whole.
        stream.SetCapacity(std::min(total, kInitialChainRoom));
        int32_t left = total;
        // The blocks met so far, kept once the chain goes past its start
        // block: most chains are one block long and need no set.
        std::unordered_set<int32_t> visited;
        for (;;) {
            int32_t size = block->GetDataSize();
            if (size < 0 || size > GetBlockSize() - block->GetHeaderSize())
                RaiseChainNotFound();
            // A rewritten, shorter item may leave more data in its last
            // block than the total asks for.
            int32_t take = std::min(size, left);
            int64_t needed = stream.GetPosition() + take;
            if (needed > stream.GetCapacity())
                stream.SetCapacity(static_cast<int32_t>(std::min<int64_t>(
                    total, std::max<int64_t>(needed, 2LL * stream.GetCapacity()))));
            stream.WriteData(block->Data(), take);
            left -= take;
            int32_t link = block->GetNextBlock();
            if (left == 0 || link < 1)
                break;
            if (visited.empty())
                visited.insert(startBlock);
            if (link > GetBlockCount() || !visited.insert(link).second)
                RaiseChainNotFound();
            int32_t count =
                std::clamp(left / continuationPayload, 1, std::max(GetReadAheadCount(), 1));
            TVODChainBlock* next = ReadBlockEx(link, true, count, retry);
            if (retry)
                break;
            block.Reset(next);
            if (block->GetBlockType() != kChainContinuationBlock) {
                block.Release();
                RaiseCorrupt(typeText);
            }
        }
        if (retry)
            continue;
        lastBlock = block->GetBlockNo();
        block.Release();
        if (left > 0)
            RaiseChainNotFound();
        stream.SetPosition(0);
        return true;
    }
}

void TVODChainFileManager::WriteChain(int32_t& blockNo, TVODMemoryStream& stream,
                                      const std::function<void(TVODChainBlock&)>& setStart,
                                      const char* typeText) {
    int64_t total = stream.GetSize();
    if (total > 0 && (GetStartPayload() <= 0 || GetContinuationPayload() <= 0))
        RaiseChainNotFound();
    TVODChainBlockPin block(*this);
    if (blockNo < 1) {
        block.Reset(AllocateBlock());
    } else {
        if (blockNo > GetBlockCount())
            RaiseChainNotFound();
        block.Reset(ReadBlock(blockNo, false, 1));
        if (block->GetBlockType() != kChainStartBlock) {
            block.Release();
            RaiseCorrupt(typeText);
        }
    }
    block->SetBlockType(kChainStartBlock);
    setStart(*block.Get());
    block->SetTotalSize(static_cast<int32_t>(total));
    block->SetDataSize(0);
    block->SetModified(true);
    blockNo = block->GetBlockNo();
    const uint8_t* source = stream.Memory();
    int64_t done = 0;
    // The blocks this write filled, kept once it needs a second block.
    std::unordered_set<int32_t> visited;
    while (done < total) {
        int32_t room = GetBlockSize() - block->GetHeaderSize();
        int32_t take = static_cast<int32_t>(std::min<int64_t>(room, total - done));
        block->SetDataSize(take);
        std::memcpy(block->Data(), source + done, static_cast<size_t>(take));
        block->SetModified(true);
        done += take;
        if (done == total)
            break;
        if (visited.empty())
            visited.insert(blockNo);
        int32_t link = block->GetNextBlock();
        TVODChainBlock* next;
        if (link < 1) {
            next = AllocateBlock();
            next->SetBlockType(kChainContinuationBlock);
            block->SetNextBlock(next->GetBlockNo());
        } else {
            // The old chain is reused; it must stay inside the file and
            // never come back to a block this write has filled.
            if (link > GetBlockCount() || visited.count(link))
                RaiseChainNotFound();
            int32_t count = static_cast<int32_t>(std::clamp<int64_t>(
                (total - done) / GetContinuationPayload(), 1, std::max(GetReadAheadCount(), 1)));
            next = ReadBlock(link, true, count);
            if (next->GetBlockType() != kChainContinuationBlock) {
                ReleaseBlock(next);
                block.Release();
                RaiseCorrupt(typeText);
            }
        }
        visited.insert(next->GetBlockNo());
        block.Reset(next);
    }
}
