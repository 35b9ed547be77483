// The per-thread lists of freed blocks: a freed block is taken again, a
// block of another size never is. (Blocks that a library frees and a test
// file takes again, in the sanitized build, are met by the evaluator's
// allocation-count suite.)

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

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

}  // namespace
