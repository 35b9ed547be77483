#pragma once
// Block files whose contents are chains of blocks: the BLOB file
// (vodblobfile.h) and the published-updates file (vodpublishfile.h). Each
// stored item (a BLOB, a logged update) is a start block that records the
// item's total size, followed by continuation blocks linked through the
// common next-block link. The two kinds differ only in the extra fields of
// their start blocks and in their file header; their byte layouts are drawn
// at the top of their own headers.
//
// Every block header begins:
//   offset size field
//   0      4    next-block link: 0 ends the chain; on the free list, the next
//               free block
//   4      1    block type: 1 start, 0 continuation
// A start block continues with its kind's fields and then the 4-byte data
// size; a continuation block has the data size at 5. The data bytes follow
// the block header.
//
// Everything read from a file is checked before use: links must lie inside
// the file and never return to a block of the same chain, data sizes must
// fit their block, and a total size must fit what the file's blocks can
// hold, so that a damaged file raises the corrupt-file error (601) instead
// of looping or allocating without bound.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/vodtablefile.h"

class TVODTableFileSession;

inline constexpr uint8_t kChainContinuationBlock = 0;
inline constexpr uint8_t kChainStartBlock = 1;
inline constexpr int32_t kChainContinuationHeaderSize = 9;  // link 4, type 1, data size 4

// One block of a chain file.
class TVODChainBlock : public TVODTableFileBuffer {
public:
    explicit TVODChainBlock(TVODTableFileManager* manager) : TVODTableFileBuffer(manager) {}

    // The block header size of a start block of this kind.
    virtual int32_t GetStartHeaderSize() const = 0;
    int32_t GetHeaderSize() const override {
        return blockType_ == kChainStartBlock ? GetStartHeaderSize() : kChainContinuationHeaderSize;
    }
    void Assign(const TVODTableFileBuffer& other) override;
    bool IsSameBlock(const TVODTableFileBuffer& other) const override;
    void WriteHeaderFields(TVODMemoryStream& stream) override;
    void ReadHeaderFields(TVODMemoryStream& stream) override;
    void Initialize() override;

    uint8_t GetBlockType() const { return blockType_; }
    void SetBlockType(uint8_t value);
    int32_t GetTotalSize() const { return totalSize_; }
    void SetTotalSize(int32_t value);
    int32_t GetDataSize() const { return dataSize_; }
    void SetDataSize(int32_t value);
    // The data bytes of the block, right after its header.
    uint8_t* Data() { return Image().Memory() + GetHeaderSize(); }

protected:
    // A start block's fields between the type byte and the data size.
    virtual void WriteStartFields(TVODMemoryStream& stream) = 0;
    virtual void ReadStartFields(TVODMemoryStream& stream) = 0;
    // The common fields as a kind's own header decoding reads them.
    void SetReadFields(uint8_t blockType, int32_t totalSize, int32_t dataSize) {
        blockType_ = blockType;
        totalSize_ = totalSize;
        dataSize_ = dataSize;
    }

private:
    uint8_t blockType_ = kChainStartBlock;
    int32_t totalSize_ = 0;
    int32_t dataSize_ = 0;
};

class TVODChainFileManager : public TVODTableFileManager {
public:
    // session is not owned and may be null where nothing asks for it.
    TVODChainFileManager(TVODTableServices* tableManager, TVODTableFileSession* session);

    // The block header size of a start block of this kind.
    virtual int32_t GetStartBlockHeaderSize() const = 0;
    // The data bytes a start or a continuation block holds (0 or less when
    // the block size leaves no room).
    int32_t GetStartPayload();
    int32_t GetContinuationPayload();
    // The most bytes a chain can hold with the file's current blocks.
    int64_t GetChainCapacity();
    // The blocks a chain of bytes takes: its start block, then as many
    // continuations as the rest needs (the payloads must be positive).
    int32_t GetChainBlocksFor(int64_t bytes);

    // ---- the six block operations ------------------------------------------
    // A free-standing block buffer, not cached.
    std::unique_ptr<TVODChainBlock> NewBuffer();
    TVODChainBlock* ReadBlock(int32_t blockNo, bool readAhead, int32_t count);
    // Forward read-ahead of up to count blocks from blockNo with readAhead.
    TVODChainBlock* ReadBlockEx(int32_t blockNo, bool readAhead, int32_t count, bool& retry);
    // A pinned, initialised start block: the head of the free list or a new
    // one at the end.
    TVODChainBlock* AllocateBlock();
    // Links the block in front of the free list.
    void FreeBlock(TVODChainBlock* block);
    void ReleaseBlock(TVODChainBlock* block) { ReleaseBuffer(block); }

    TVODTableFileSession* Session() const { return session_; }

protected:
    // Accepts or refuses a start block before its data is read.
    using TStartCheck = std::function<bool(TVODChainBlock& start)>;
    // Reads the chain starting at startBlock into stream (sized to the
    // total, position 0). Answers False with an empty stream when accept
    // refused the start block, and the number of the chain's last block.
    // A start block beyond the block count answers True with an empty
    // stream and lastBlock 0. typeText is the kind's wrong-type detail.
    bool ReadChain(int32_t startBlock, TVODMemoryStream& stream, const TStartCheck& accept,
                   const char* typeText, int32_t& lastBlock);
    // Stores the whole of stream as a chain: into the chain at blockNo when
    // it is 1 or more (its blocks are reused and extended), else into a new
    // one; blockNo receives the start block. setStart fills the kind's start
    // fields.
    void WriteChain(int32_t& blockNo, TVODMemoryStream& stream,
                    const std::function<void(TVODChainBlock&)>& setStart, const char* typeText);
    // "Cannot find <noun> during retrieval from cache" (error 601).
    [[noreturn]] void RaiseChainNotFound();

private:
    TVODTableFileSession* session_;
};

// Keeps a block pinned for a scope: whatever leaves the scope, normally or
// by an exception, releases it.
class TVODChainBlockPin {
public:
    explicit TVODChainBlockPin(TVODChainFileManager& manager) : manager_(manager) {}
    ~TVODChainBlockPin() { Release(); }
    TVODChainBlockPin(const TVODChainBlockPin&) = delete;
    TVODChainBlockPin& operator=(const TVODChainBlockPin&) = delete;

    TVODChainBlock* operator->() const { return block_; }
    TVODChainBlock* Get() const { return block_; }
    // Holds block instead, releasing the one held so far.
    void Reset(TVODChainBlock* block) {
        Release();
        block_ = block;
    }
    void Release() {
        if (block_)
            manager_.ReleaseBlock(block_);
        block_ = nullptr;
    }

private:
    TVODChainFileManager& manager_;
    TVODChainBlock* block_ = nullptr;
};
