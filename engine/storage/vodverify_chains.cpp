// Verification of chain files (BLOB and published-updates files).

#include <algorithm>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/voderror.h"
#include "engine/storage/vodchainfile.h"
#include "engine/storage/vodtablefilesession.h"
#include "engine/storage/vodverify_kinds.h"

// Walks the free list and then the chains of a file, marking each block it reads in one bitmap, so
// that a link to a marked block shows up as a loop or as a block claimed twice. The free list goes
// first, then chains from blocks typed as starts, then whatever is still unmarked. Repair changes
// the blocks in place: it cuts bad links and corrects types and sizes. Where checkTotals_ is set,
// the bytes found along a chain are also held against the total in its start block.
TVODChainFileVerifier::TVODChainFileVerifier(TVODChainFileManager& chains,
                                             TVODTableFileSession& session, std::string object,
                                             bool checkTotals)
    : TVODTableFileVerifier(chains, session),
      chains_(chains),
      object_(std::move(object)),
      checkTotals_(checkTotals) {}

bool TVODChainFileVerifier::VerifyContents(bool& errors, bool repair) {
    errors = false;
    TVODChainFileManager& file = chains_;
    Session().ReportVerifying("Verifying", object_, "structure-only");
    TVODProgressRun run(Session());
    const int32_t count = file.GetBlockCount();
    const int32_t readAhead = std::max(file.GetReadAheadCount(), 1);
    TVODSparseBitmap visited(true, false);
    visited.Size = count;
    auto finding = [&](const std::string& detail) {
        LogVerifyError(detail, repair);
        errors = true;
    };
    auto number = [](int64_t value) { return std::to_string(value); };

    // The free list first: its blocks are no chain's.
    int32_t blockNo = file.GetFreeListHead();
    // The head is tested here as well, because without repair an invalid one is still in the
    // header; the list is then not walked at all.
    while (blockNo >= 1 && blockNo <= count && !visited.IsBitSet(blockNo)) {
        visited.SetBit(blockNo);
        TVODChainBlockPin block(file);
        block.Reset(file.ReadBlock(blockNo, true, readAhead));
        int32_t link = block->GetNextBlock();
        bool stop = false;
        if (link < 0 || link > count) {
            finding(Finding("Invalid next free %s pointer (%s)", {number(link)}));
            stop = true;
        } else if (link != 0 && visited.IsBitSet(link)) {
            finding(Finding("Recursive next %s pointer (%s)", {number(link)}));
            stop = true;
        }
        // Cutting the link ends the list at this block. Blocks behind the cut stay unmarked and
        // are met again by the chain passes below.
        if (stop && repair)
            block->SetNextBlock(0);
        if (stop)
            break;
        blockNo = link;
    }

    // Follows one chain from its start block.
    auto walkChain = [&](int32_t start) {
        TVODChainBlockPin block(file);
        block.Reset(file.ReadBlock(start, true, readAhead));
        visited.SetBit(start);
        int64_t sum = 0;
        int32_t current = start;
        for (;;) {
            const bool isStart = current == start;
            int32_t link = block->GetNextBlock();
            // A bad link does not end the loop at once: the type and size of this block are still
            // checked, and its bytes still counted.
            bool linkValid = true;
            if (link < 0 || link > count) {
                finding(Finding("Invalid next %s pointer (%s)", {number(link)}));
                linkValid = false;
                if (repair)
                    block->SetNextBlock(link = 0);
            }
            uint8_t wanted = isStart ? kChainStartBlock : kChainContinuationBlock;
            if (block->GetBlockType() != wanted) {
                finding(Finding("Invalid %s %s type (%s) for start %s %s",
                                {number(current), number(block->GetBlockType()),
                                 file.GetBlockKindName(), number(start)}));
                if (repair)
                    block->SetBlockType(wanted);
            }
            // With 512-byte blocks and a 24-byte header the room is 488: a size of 600 counts as
            // 488 and one of -5 as 0, even without repair. The inner max keeps the bounds of clamp
            // in order should the header exceed the block.
            int32_t room = file.GetBlockSize() - block->GetHeaderSize();
            int32_t size = block->GetDataSize();
            if (size < 0 || size > room) {
                finding(Finding(
                    "Invalid %s %s size (%s) for start %s %s",
                    {number(current), number(size), file.GetBlockKindName(), number(start)}));
                size = std::clamp(size, 0, std::max(room, 0));
                if (repair)
                    block->SetDataSize(size);
            }
            sum += size;
            // The range test must come first, as linkValid shields the bitmap from numbers outside
            // the file. A marked block may lie in this chain, in an earlier one or in the free
            // list.
            if (linkValid && link != 0 && visited.IsBitSet(link)) {
                finding(Finding("Recursive next %s pointer (%s)", {number(link)}));
                linkValid = false;
                if (repair)
                    block->SetNextBlock(0);
            }
            if (!linkValid || link == 0)
                break;
            block.Reset(file.ReadBlock(link, true, readAhead));
            visited.SetBit(link);
            current = link;
        }
        if (!checkTotals_)
            return;
        // The pin has moved along to the chain's last block, so the start block is read again.
        // Only a shortfall is a finding: blocks of 100, 100 and 40 bytes give 240, so a stored
        // total of 300 is reported and one of 200 passes.
        block.Reset(file.ReadBlock(start, false, 1));
        if (sum < block->GetTotalSize()) {
            finding(ComposeMessage(
                "Invalid total size (%s) for start %s %s",
                {number(block->GetTotalSize()), file.GetBlockKindName(), number(start)}));
            if (repair)
                block->SetTotalSize(static_cast<int32_t>(sum));
        }
    };

    // Chains from their start blocks, then whatever no chain reached; the
    // second pass reports progress over the whole file.
    for (int pass = 0; pass < 2; ++pass) {
        // Starts must be walked before leftovers, or a continuation block with a lower number than
        // its start would be taken for a start itself. In the second pass walkChain does treat
        // each leftover as a start, and repair retypes it.
        for (int32_t b = 1; b <= count; ++b) {
            bool walk = !visited.IsBitSet(b);
            if (walk && pass == 0) {
                // This pin ends with the if block, before walkChain reads the same block again.
                TVODChainBlockPin block(file);
                block.Reset(file.ReadBlock(b, true, readAhead));
                walk = block->GetBlockType() == kChainStartBlock;
            }
            if (walk)
                walkChain(b);
            // Both passes share one scale: with 10 blocks, block 5 of the second pass is 15 of 20,
            // or 75 percent.
            int64_t done = static_cast<int64_t>(pass) * count + b;
            if (!Session().UpdateProgressPercent(ProgressPercent(done, 2LL * count)))
                return false;
        }
    }
    return true;
}
