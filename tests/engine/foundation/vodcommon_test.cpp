/*
 * Checks the foundation's helpers for rounding, byte arrays, hashing, an owning stack, releasing
 * an owned object and raising an abort. The tests share no state, so their order does not matter.
 * The two ownership tests use small types whose destructors write into variables of the test,
 * which therefore have to outlive the objects.
 */
#include "engine/foundation/vodcommon.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(RoundUpToMultiple, RoundsToTheNextMultiple) {
    for (auto [value, step, expected] : {std::tuple{0, 8, 0}, {1, 8, 8}, {16, 8, 16}, {17, 16, 32}})
        EXPECT_EQ(RoundUpToMultiple(value, step), expected) << value << " by " << step;
}

TEST(RoundUpToMultiple, RefusesABadStepOrValueInEveryBuild) {
    for (auto [value, step] : {std::pair{5, 0}, {5, -8}, {-1, 8}})
        EXPECT_THROW(RoundUpToMultiple(value, step), Exception) << value << " by " << step;
}

TEST(CompareByteBuffers, ComparesUnsignedBytesThenLength) {
    // The array c tells unsigned from signed comparison: 0xFF beats 0x02 only as 255, while as a
    // signed byte it would be -1. The array a is a prefix of b, so only its length makes it lower.
    const uint8_t a[] = {0x01, 0x02}, b[] = {0x01, 0x02, 0x03}, c[] = {0x01, 0xFF};
    EXPECT_EQ(CompareByteBuffers(a, 2, b, 3), -1);
    EXPECT_EQ(CompareByteBuffers(c, 2, b, 3), 1);
    EXPECT_EQ(CompareByteBuffers(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(CompareByteBuffers(b, 3, a, 2), 1);
    EXPECT_EQ(CompareByteArrays(TVODBytes{1, 2}, TVODBytes{1, 2}), 0);
}

TEST(ByteArrays, CopyAndZeroStayInsideTheArray) {
    TVODBytes target(4, 0xAA);
    const uint8_t src[] = {1, 2, 3};
    // The arguments run source, source index, target, target index, count: bytes 2 and 3 land at
    // indexes 2 and 3, the last that fit.
    CopyIntoByteArray(src, 1, target, 2, 2);
    EXPECT_EQ(target, (TVODBytes{0xAA, 0xAA, 2, 3}));
    // Index 3 plus 2 bytes ends at 5, past the four bytes of the target.
    EXPECT_THROW(CopyIntoByteArray(src, 0, target, 3, 2), Exception);
    EXPECT_THROW(CopyIntoByteArray(src, 0, target, -1, 1), Exception);
    TVODBytes empty;
    CopyIntoByteArray(src, 0, empty, 0, 3);  // nothing for an empty target
    EXPECT_TRUE(empty.empty());

    ZeroByteArray(target, 1, 2);
    EXPECT_EQ(target, (TVODBytes{0xAA, 0, 0, 3}));
    EXPECT_THROW(ZeroByteArray(target, 3, 2), Exception);
    std::vector<uint32_t> words{1, 2, 3};
    // A count of zero changes nothing, so the word at the start index keeps its 2.
    ZeroLongWordArray(words, 1, 0);
    EXPECT_EQ(words[1], 2u);
    EXPECT_THROW(ZeroLongWordArray(words, 2, 5), Exception);
}

TEST(HashLongWord, IsMurmurHash2OfTheFourBytes) {
    // Reference values of the published 32-bit algorithm with this seed.
    auto reference = [](uint32_t value) {
        // Four bytes are one block, so the mixing step runs once and no tail bytes follow before
        // the final shifts.
        const uint32_t m = 0x5BD1E995;
        uint32_t h = 0xC58F1A7F;  // seed xor length 4
        uint32_t k = value * m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        h ^= h >> 13;
        h *= m;
        h ^= h >> 15;
        return h;
    };
    for (uint32_t v : {0u, 1u, 12345u, 0xFFFFFFFFu})
        EXPECT_EQ(HashLongWord(v), reference(v));
    EXPECT_NE(HashLongWord(1), HashLongWord(2));
}

struct Tracked {
    explicit Tracked(int id, std::vector<int>* freed) : id(id), freed(freed) {}
    ~Tracked() { freed->push_back(id); }
    int id;
    std::vector<int>* freed;
};

TEST(TVODObjectStack, PopsInReverseAndFreesWhatIsLeftFromTheTop) {
    std::vector<int> freed;
    {
        TVODObjectStack<Tracked> stack;
        stack.Push(std::make_unique<Tracked>(1, &freed));
        stack.Push(std::make_unique<Tracked>(2, &freed));
        auto b = stack.Pop();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->id, 2);
        auto a = stack.Pop();
        EXPECT_EQ(a->id, 1);
        EXPECT_EQ(stack.Pop(), nullptr);
        for (int i = 3; i <= 12; ++i)
            stack.Push(std::make_unique<Tracked>(i, &freed));
        EXPECT_EQ(stack.Count(), 10);
        // The popped objects must die before the log is cleared. Otherwise they would add 1 and 2
        // at the end of the block, ahead of the stack, which was declared first and so is
        // destroyed last.
        a.reset();
        b.reset();
        freed.clear();
    }
    EXPECT_EQ(freed, (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
}

struct Holder;
struct HeldChild {
    Holder* holder = nullptr;
    bool* sawEmptyField = nullptr;
    ~HeldChild();
};
struct Holder {
    std::unique_ptr<HeldChild> child;
};
// Defined after Holder because it reads a member of the complete type.
HeldChild::~HeldChild() {
    *sawEmptyField = holder->child == nullptr;
}

TEST(ReleaseObject, ClearsTheFieldBeforeFreeing) {
    bool sawEmptyField = false;
    Holder holder;
    holder.child = std::make_unique<HeldChild>();
    holder.child->holder = &holder;
    holder.child->sawEmptyField = &sawEmptyField;
    ReleaseObject(holder.child);
    EXPECT_TRUE(sawEmptyField);
    EXPECT_EQ(holder.child, nullptr);
    ReleaseObject(holder.child);  // nothing for none
    EXPECT_EQ(holder.child, nullptr);
}

TEST(RaiseAbort, RaisesTheAbortExceptionWithTheMessage) {
    try {
        RaiseAbort("stop");
        FAIL();
    } catch (const EVODAbortException& e) {
        EXPECT_EQ(e.Message(), "stop");
    }
}

}  // namespace
