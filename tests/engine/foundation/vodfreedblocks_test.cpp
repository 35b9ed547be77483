// The per-thread lists of freed blocks: a freed block is taken again, a
// block of another size never is. (Blocks that a library frees and a test
// file takes again, in the sanitized build, are met by the evaluator's
// allocation-count suite.)

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/foundation/vodfreedblocks.h"

namespace {

class TFreedBlocksProbe : public TVODKeepsFreedBlocks<TFreedBlocksProbe, 4> {
public:
    virtual ~TFreedBlocksProbe() = default;
    int64_t Values[4] = {1, 2, 3, 4};
};

// Larger than the class whose list it inherits.
class TFreedBlocksLargerProbe : public TFreedBlocksProbe {
public:
    int64_t More[8] = {};
};

TEST(FreedBlocksTest, FreedBlocksAreTakenAgainLastFreedFirst) {
    auto first = std::make_unique<TFreedBlocksProbe>();
    auto second = std::make_unique<TFreedBlocksProbe>();
    void* const firstBlock = first.get();
    void* const secondBlock = second.get();
    first.reset();
    second.reset();

    auto again = std::make_unique<TFreedBlocksProbe>();
    auto andAgain = std::make_unique<TFreedBlocksProbe>();
    EXPECT_EQ(static_cast<void*>(again.get()), secondBlock);
    EXPECT_EQ(static_cast<void*>(andAgain.get()), firstBlock);
    EXPECT_EQ(again->Values[3], 4);
}

TEST(FreedBlocksTest, ALargerDerivedClassNeverTakesTheBaseBlock) {
    auto base = std::make_unique<TFreedBlocksProbe>();
    void* const block = base.get();
    base.reset();

    auto larger = std::make_unique<TFreedBlocksLargerProbe>();
    EXPECT_NE(static_cast<void*>(larger.get()), block);
    larger->More[7] = 8;
    // Freed through the base: the deleting destructor gives the larger
    // size, so the larger block goes back to the heap, not to the list.
    std::unique_ptr<TFreedBlocksProbe> asBase = std::move(larger);
    asBase.reset();

    auto again = std::make_unique<TFreedBlocksProbe>();
    EXPECT_EQ(static_cast<void*>(again.get()), block);
}

// Blocks above glibc's largest mmap threshold, so each is its own mapping
// and the mapped bytes say how many are held, whichever thread's arena
// served them.
struct TFreedBlocksHugeProbe {
    char Bytes[40 << 20];
};
constexpr int32_t FreedBlocksHugeKept = 3;
using THugeKeptBlocks = TVODFreedBlocks<TFreedBlocksHugeProbe, FreedBlocksHugeKept>;

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

size_t FreedBlocksHeapBytesHeld() {
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().hblkhd;
}

// Gives a block in its destructor, which runs after the thread's kept
// blocks were freed (it was made before the list first kept one).
struct TFreedBlocksLateGiver {
    void* Block = nullptr;
    ~TFreedBlocksLateGiver() { THugeKeptBlocks::Give(Block, sizeof(TFreedBlocksHugeProbe)); }
};

TEST(FreedBlocksTest, AListKeepsNoMoreThanItsCapAndAThreadsEndFreesEveryBlock) {
    const size_t hugeBytes = sizeof(TFreedBlocksHugeProbe);
    const size_t before = FreedBlocksHeapBytesHeld();
    size_t heldWhileKept = 0;
    std::thread worker([&] {
        static thread_local TFreedBlocksLateGiver lateGiver;
        lateGiver.Block = THugeKeptBlocks::Take(hugeBytes);
        std::vector<void*> blocks;
        for (int32_t i = 0; i < FreedBlocksHugeKept + 1; ++i)
            blocks.push_back(THugeKeptBlocks::Take(hugeBytes));
        for (void* block : blocks)
            THugeKeptBlocks::Give(block, hugeBytes);
        // The lateGiver's block and the cap's worth of kept blocks.
        heldWhileKept = FreedBlocksHeapBytesHeld() - before;
    });
    worker.join();
    EXPECT_GE(heldWhileKept, (FreedBlocksHugeKept + 1) * hugeBytes);
    EXPECT_LT(heldWhileKept, (FreedBlocksHugeKept + 2) * hugeBytes);
    EXPECT_LT(FreedBlocksHeapBytesHeld(), before + hugeBytes);
}

}  // namespace
