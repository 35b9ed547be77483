#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodbits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::vector<int32_t> Positions(const TVODSparseBitmap& set) {
    std::vector<int32_t> result;
    for (int32_t p = 0; set.FindNextBit(p);)
        result.push_back(p);
    return result;
}

// Sets count positions that draw gives into set; answers them as drawn.
template <class Draw>
std::vector<int32_t> SetDrawnPositions(TVODSparseBitmap& set, uint32_t count, Draw& draw) {
    std::vector<int32_t> drawn;
    for (; count > 0; --count) {
        drawn.push_back(draw());
        set.SetBit(drawn.back());
    }
    return drawn;
}

// Numbers below a bound from a fixed seed: random steps that every run
// takes alike.
class RepeatableNumbers {
public:
    explicit RepeatableNumbers(uint32_t seed) : seed_(seed) {}
    uint32_t operator()(uint32_t below) {
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 8) % below;
    }

private:
    uint32_t seed_;
};

TEST(CountSetBits, EveryByteAndNibbleCounts) {
    for (auto [word, expected] : {std::pair{0x00000000u, 0},
                                  {0x00000001u, 1},
                                  {0x80000000u, 1},
                                  {0xFFFFFFFFu, 32},
                                  {0xAAAAAAAAu, 16},
                                  {0x0F0F0F0Fu, 16},
                                  {0x12345678u, 13},
                                  {0xFF000000u, 8},
                                  {0x7FFFFFFFu, 31}})
        EXPECT_EQ(CountSetBits(word), expected) << std::hex << word;
}

TEST(TVODBitmap, FortyBitsSetInvertAndSearch) {
    TVODBitmap map(40);
    map.SetAll();
    EXPECT_EQ(map.CountSet(), 40);
    int32_t bit = 0;
    EXPECT_FALSE(map.FindNextClear(bit));
    map.InvertAll();
    EXPECT_EQ(map.CountSet(), 0);

    map.SetBit(1);
    map.SetBit(33);
    map.SetBit(40);
    bit = 0;
    ASSERT_TRUE(map.FindNextSet(bit));
    EXPECT_EQ(bit, 1);
    ASSERT_TRUE(map.FindNextSet(bit));
    EXPECT_EQ(bit, 33);
    ASSERT_TRUE(map.FindNextSet(bit));
    EXPECT_EQ(bit, 40);
    EXPECT_FALSE(map.FindNextSet(bit));
    bit = 40;
    ASSERT_TRUE(map.FindPriorSet(bit));
    EXPECT_EQ(bit, 33);
    ASSERT_TRUE(map.FindPriorSet(bit));
    EXPECT_EQ(bit, 1);
    EXPECT_FALSE(map.FindPriorSet(bit));
    bit = 1;
    ASSERT_TRUE(map.FindNextClear(bit));
    EXPECT_EQ(bit, 2);
}

TEST(TVODBitmap, PositionsOutsideTheSizeAreNeverTouched) {
    TVODBitmap map(40);
    EXPECT_FALSE(map.IsBitSet(0));
    EXPECT_FALSE(map.IsBitSet(41));
    EXPECT_FALSE(map.IsBitSet(-7));
    EXPECT_THROW(map.SetBit(41), Exception);
    EXPECT_THROW(map.SetBit(0), Exception);
    EXPECT_THROW(map.ClearBit(1000000), Exception);
    EXPECT_EQ(map.CountSet(), 0);
}

TEST(TVODBitmap, CombiningDifferentSizesKeepsBitsAboveSizeClear) {
    TVODBitmap small(40), large(100);
    large.SetAll();
    small.OrWith(large);
    EXPECT_EQ(small.CountSet(), 40);
    EXPECT_EQ(small.GetWordCount(), 2);
    large.AndWith(small);  // only the two common words combine: 32 + 8 + 36
    EXPECT_EQ(large.CountSet(), 76);
    TVODBitmap other(10);
    other.SetBit(3);
    small.AndWith(other);
    EXPECT_TRUE(small.IsBitSet(3));
    EXPECT_FALSE(small.IsBitSet(4));
}

TEST(TVODBitmap, CountRunAfterStopsAtClearBitEndOrLimit) {
    TVODBitmap map(10);
    for (int b : {3, 4, 5, 9, 10})
        map.SetBit(b);
    int32_t bit = 2, count = 0;
    EXPECT_TRUE(map.CountRunAfter(bit, count, 100));
    EXPECT_EQ(bit, 5);
    EXPECT_EQ(count, 3);
    bit = 8, count = 0;
    EXPECT_TRUE(map.CountRunAfter(bit, count, 100));
    EXPECT_EQ(bit, 10);
    bit = 2, count = 0;
    EXPECT_TRUE(map.CountRunAfter(bit, count, 2));
    EXPECT_EQ(count, 2);
    bit = 5, count = 0;
    EXPECT_FALSE(map.CountRunAfter(bit, count, 100));
}

// Runs that start, cross and end at word boundaries, cut by a clear bit,
// the end of the map or the limit, against a count bit by bit.
TEST(TVODBitmap, CountRunAfterCountsRunsAcrossWords) {
    struct TRun {
        int32_t first, last;  // set positions
    };
    const TRun runs[] = {{1, 31}, {33, 64}, {66, 97}, {100, 200}, {230, 250}};
    TVODBitmap map(250);
    for (const TRun& run : runs)
        for (int32_t b = run.first; b <= run.last; ++b)
            map.SetBit(b);
    for (int32_t from : {0, 1, 30, 31, 32, 33, 63, 64, 65, 99, 131, 160, 229, 249, 250})
        for (int32_t limit : {1, 5, 32, 70, 1000}) {
            int32_t expected = 0;
            while (expected < limit && map.IsBitSet(from + expected + 1))
                ++expected;
            int32_t bit = from, count = 0;
            EXPECT_EQ(map.CountRunAfter(bit, count, limit), expected > 0) << from << " " << limit;
            EXPECT_EQ(count, expected) << from << " " << limit;
            EXPECT_EQ(bit, from + expected) << from << " " << limit;
        }
}

TEST(TVODBitmap, ShrinkingClearsTheBitsAboveTheNewSize) {
    TVODBitmap map(64);
    map.SetAll();
    map.SetSize(33);
    EXPECT_EQ(map.CountSet(), 33);
    map.SetSize(64);
    EXPECT_EQ(map.CountSet(), 33);
}

TEST(TVODSparseBitmap, FindsNothingUntilTheSizeAllows) {
    TVODSparseBitmap set(true, true);
    set.SetBit(5);
    int32_t p = 0;
    EXPECT_FALSE(set.FindNextBit(p));
    set.Size = 10;
    ASSERT_TRUE(set.FindNextBit(p));
    EXPECT_EQ(p, 5);
}

TEST(TVODSparseBitmap, FindsPositionsAcrossNodeBoundariesBothWays) {
    const std::vector<int32_t> positions{1, 256, 257, 65536, 65537, 16777217};
    TVODSparseBitmap set(true, true);
    set.Size = 20000000;
    for (int32_t p : positions)
        set.SetBit(p);
    EXPECT_EQ(Positions(set), positions);
    std::vector<int32_t> reverse;
    for (int32_t p = 20000000; set.FindPriorBit(p);)
        reverse.push_back(p);
    EXPECT_EQ(reverse, std::vector<int32_t>(positions.rbegin(), positions.rend()));
    EXPECT_EQ(set.CountBits(), 6);
    EXPECT_TRUE(set.IsBitSet(65537));
    EXPECT_FALSE(set.IsBitSet(65538));
}

TEST(TVODSparseBitmap, FindNextFromAnyStartMatchesAModel) {
    // Searches continue in the leaf of the position after the start, then
    // in later leaves of its parent, then from the root: starts inside and
    // at the ends of leaves and parents, leaves emptied but kept, and size
    // limits inside a leaf and a parent must all answer as a plain search.
    // The batch search (FindNextBits) steps from leaf to leaf the same way,
    // in a thin set too.
    std::vector<int32_t> kept{3, 4, 255, 256, 257, 600, 65535, 65536, 65537, 70000, 16777300};
    const std::vector<int32_t> cleared{1000, 1001, 66000, 131073};
    for (const int form : {0, 1, 2}) {
        const bool freeEmptyNodes = form != 1;
        TVODSparseBitmap set(freeEmptyNodes, false);
        if (form == 2)
            set.AllowThin();
        set.Size = 20000000;
        for (int32_t p : kept)
            set.SetBit(p);
        for (int32_t p : cleared) {
            set.SetBit(p);
            set.ClearBit(p);
        }
        std::vector<int32_t> starts{0, 1000, 65792, 131072, 16777215, 16777216};
        for (int32_t p : kept)
            for (int32_t d : {-1, 0, 1})
                starts.push_back(p + d);
        for (int32_t size : {256, 260, 599, 65536, 70000, 20000000}) {
            set.Size = size;
            for (int32_t start : starts) {
                SCOPED_TRACE("size " + std::to_string(size) + " start " + std::to_string(start) +
                             " form " + std::to_string(form));
                int32_t expected = 0;
                for (int32_t p : kept)
                    if (p > start && p <= size) {
                        expected = p;
                        break;
                    }
                int32_t p = start;
                EXPECT_EQ(set.FindNextBit(p), expected != 0);
                if (expected != 0) {
                    EXPECT_EQ(p, expected);
                }
                for (const int32_t limit : {1, 3, 64}) {
                    std::vector<int32_t> following;
                    for (int32_t q : kept)
                        if (q > start && q <= size && std::ssize(following) < limit)
                            following.push_back(q);
                    std::vector<int32_t> batch(static_cast<size_t>(limit));
                    batch.resize(static_cast<size_t>(set.FindNextBits(start, batch.data(), limit)));
                    EXPECT_EQ(batch, following) << "limit " << limit;
                }
            }
        }
        EXPECT_EQ(set.IsThin(), form == 2);
    }
}

TEST(TVODSparseBitmap, ClearingTheLastPositionFreesEmptyNodes) {
    TVODSparseBitmap set(true, true);
    set.SetBit(70000);
    EXPECT_EQ(set.Root().ChildCount(), 1);
    EXPECT_TRUE(set.ClearBit(70000, true));
    EXPECT_EQ(set.Root().ChildCount(), 0);

    TVODSparseBitmap keep(false, true);
    keep.SetBit(70000);
    keep.SetBit(3);
    EXPECT_FALSE(keep.ClearBit(70000, true));
    EXPECT_TRUE(keep.ClearBit(3, true));
    EXPECT_EQ(keep.Root().ChildCount(), 1);  // kept for reuse, but empty
    keep.Size = 100000;
    int32_t p = 0;
    EXPECT_FALSE(keep.FindNextBit(p));
    keep.SetBit(70001);
    EXPECT_EQ(Positions(keep), std::vector<int32_t>{70001});
}

TEST(TVODSparseBitmap, RunCounts) {
    TVODSparseBitmap set(true, true);
    set.Size = 1000;
    for (int32_t p = 250; p <= 260; ++p)
        set.SetBit(p);
    EXPECT_EQ(set.CountRunAfter(249, 100), 11);
    EXPECT_EQ(set.CountRunBefore(261, 100), 11);
    EXPECT_EQ(set.CountRunAfter(249, 5), 5);
    EXPECT_EQ(set.CountRunAfter(300, 10), 1);
    EXPECT_EQ(set.CountRunAfter(1000, 10), 1);
    EXPECT_EQ(set.CountRunBefore(0, 10), 1);
}

TEST(TVODSparseBitmap, FindNextClearSkipsFreedLeaves) {
    TVODSparseBitmap set(true, true);
    set.Size = 1000;
    for (int32_t p = 1; p <= 257; ++p)
        set.SetBit(p);
    for (int32_t p = 1; p <= 256; ++p)
        set.ClearBit(p, true);
    int32_t p = 256;
    ASSERT_TRUE(set.FindNextClearBit(p));
    EXPECT_EQ(p, 258);
    p = 0;
    ASSERT_TRUE(set.FindNextClearBit(p));
    EXPECT_EQ(p, 1);
}

TEST(TVODSparseBitmap, SetOperationsStopAtTheSize) {
    TVODSparseBitmap set(true, true);
    set.Size = 10;
    set.SetBit(2);
    set.SetBit(5);
    set.Invert();
    EXPECT_EQ(Positions(set), (std::vector<int32_t>{1, 3, 4, 6, 7, 8, 9, 10}));
    set.SetAll();
    EXPECT_EQ(set.CountBits(), 10);

    TVODSparseBitmap a(true, false), b(true, false);
    a.Size = b.Size = 300;
    for (int32_t p : {1, 200, 290, 299})
        a.SetBit(p);
    for (int32_t p : {200, 299, 5})
        b.SetBit(p);
    b.SetBit(70000);  // above a's size: Union must not bring it in
    EXPECT_TRUE(a.Intersect(b));
    EXPECT_EQ(Positions(a), (std::vector<int32_t>{200, 299}));
    a.SetBit(290);
    EXPECT_TRUE(a.Union(b));
    EXPECT_EQ(Positions(a), (std::vector<int32_t>{5, 200, 290, 299}));
    EXPECT_FALSE(a.IsBitSet(70000));
    a.Size = 250;
    a.Union(b);
    EXPECT_FALSE(a.IsBitSet(290));  // cut at the limit
    TVODSparseBitmap none(true, false);
    EXPECT_FALSE(a.Intersect(none));
    EXPECT_EQ(a.CountBits(), 0);
}

TEST(TVODSparseBitmap, AssignCopiesSizeAndPositions) {
    TVODSparseBitmap a(true, false), b(false, false);
    a.Size = 100000;
    for (int32_t p : {3, 300, 99999})
        a.SetBit(p);
    b.SetBit(7);
    b.Assign(a);
    EXPECT_EQ(b.Size, 100000);
    EXPECT_EQ(Positions(b), (std::vector<int32_t>{3, 300, 99999}));
}

TEST(TVODSparseBitmap, CopiesShareTheirNodesUntilEitherSideChanges) {
    // Every change, on either side of a copy, leaves the other side as it
    // was: positions, count, and the leaf a walk remembered.
    const std::vector<int32_t> start = {1, 2, 300, 70000, 70001, 99999};
    struct Change {
        const char* name;
        std::function<void(TVODSparseBitmap&)> apply;
        std::function<void(std::set<int32_t>&)> model;
    };
    TVODSparseBitmap other(true, false);
    other.Size = 100000;
    for (int32_t p : {2, 5, 70001})
        other.SetBit(p);
    const std::vector<Change> changes = {
        {"SetBit", [](auto& s) { s.SetBit(4); }, [](auto& m) { m.insert(4); }},
        {"SetBit near", [](auto& s) { s.SetBit(301); }, [](auto& m) { m.insert(301); }},
        {"SetBits",
         [](auto& s) {
             const int32_t rows[] = {3, 65536, 99998};
             s.SetBits(rows, 3);
         },
         [](auto& m) {
             m.insert({3, 65536, 99998});
         }},
        {"ClearBit", [](auto& s) { s.ClearBit(300); }, [](auto& m) { m.erase(300); }},
        {"ClearAll", [](auto& s) { s.ClearAll(); }, [](auto& m) { m.clear(); }},
        {"Intersect", [&](auto& s) { s.Intersect(other); },
         [](auto& m) {
             m = {2, 70001};
         }},
        {"Union", [&](auto& s) { s.Union(other); },
         [](auto& m) {
             m.insert({2, 5, 70001});
         }},
        {"Invert",
         [](auto& s) {
             s.Size = 300;
             s.Invert();
         },
         [](auto& m) {
             std::set<int32_t> inverted;
             for (int32_t p = 1; p <= 300; ++p)
                 if (!m.count(p))
                     inverted.insert(p);
             m = inverted;
         }},
        {"Assign", [&](auto& s) { s.Assign(other); },
         [](auto& m) {
             m = {2, 5, 70001};
         }},
        {"SetBitObject", [](auto& s) { s.SetBitObject(6, nullptr, false); },
         [](auto& m) { m.insert(6); }},
    };
    const auto expectHolds = [](TVODSparseBitmap& set, const std::set<int32_t>& model) {
        EXPECT_EQ(Positions(set), std::vector<int32_t>(model.begin(), model.end()));
        EXPECT_EQ(set.CountBits(), static_cast<int32_t>(model.size()));
        for (int32_t p : {1, 2, 3, 4, 5, 6, 299, 300, 301, 70000, 70001, 99999})
            EXPECT_EQ(set.IsBitSetNearLast(p), model.count(p) == 1) << p;
    };
    for (const Change& change : changes)
        for (bool changeSource : {true, false}) {
            SCOPED_TRACE(std::string(change.name) +
                         (changeSource ? " on the source" : " on the copy"));
            TVODSparseBitmap source(true, false), copy(true, false);
            source.Size = 100000;
            for (int32_t p : start)
                source.SetBit(p);
            // Counted and walked before the copy, so that what a set keeps
            // about its tree is there to go stale.
            EXPECT_EQ(source.CountBits(), 6);
            EXPECT_TRUE(source.IsBitSetNearLast(300));
            copy.Assign(source);
            EXPECT_TRUE(copy.SharesNodes());
            EXPECT_TRUE(copy.IsBitSetNearLast(70000));
            TVODSparseBitmap& changed = changeSource ? source : copy;
            TVODSparseBitmap& kept = changeSource ? copy : source;
            change.apply(changed);
            EXPECT_FALSE(kept.SharesNodes());
            std::set<int32_t> model(start.begin(), start.end());
            expectHolds(kept, model);
            change.model(model);
            expectHolds(changed, model);
        }
}

TEST(TVODSparseBitmap, ASetRebuiltAndCopiedInTurnShowsOnlyItsLatestPositions) {
    // A filter built again for each outer row of a join and the cursor's
    // set copied from it each time trade their trees back and forth: a tree
    // taken back never shows a position of an earlier round, and a third
    // copy, or a change of either set, keeps what it had.
    constexpr int32_t kSize = 20000000;
    RepeatableNumbers next(4242);
    const int32_t bases[] = {1, 257, 65537, 70001, 16777217};
    auto position = [&] { return bases[next(5)] + static_cast<int32_t>(next(300)); };
    TVODSparseBitmap filter(true, false), rows(true, false), held(true, false);
    filter.Size = kSize;
    // One row a round, each in a leaf of its own: the leaves of earlier
    // rounds go, so the nodes stay within the first slab.
    for (int32_t round = 0; round < 20; ++round) {
        filter.ClearAll();
        filter.SetBit(1 + round * 256);
        rows.Assign(filter);
        ASSERT_EQ(filter.Pool().SlabCount(), 1) << "round " << round;
        ASSERT_EQ(Positions(rows), std::vector<int32_t>{1 + round * 256});
    }
    std::vector<int32_t> heldModel;
    for (int32_t round = 0; round < 400; ++round) {
        filter.ClearAll();
        ASSERT_EQ(filter.CountBits(), 0) << "round " << round;
        ASSERT_LE(filter.Pool().NodeCount(), TVODSparseBitmapNodePool::kFirstSlabNodes);
        std::vector<int32_t> model =
            SetDrawnPositions(filter, 1 + next(4 + (round % 50 == 0 ? 30 : 0)), position);
        std::sort(model.begin(), model.end());
        model.erase(std::unique(model.begin(), model.end()), model.end());
        rows.Assign(filter);
        ASSERT_EQ(rows.CountBits(), static_cast<int32_t>(model.size()));
        const uint32_t op = next(5);
        if (op == 1) {
            // The cursor's set changes alone.
            rows.ClearBit(model.front());
            ASSERT_EQ(Positions(filter), model) << "round " << round;
            model.erase(model.begin());
        } else if (op == 2) {
            held.Assign(rows);
            heldModel = model;
        } else if (op == 3) {
            filter.SetBit(kSize);
            ASSERT_EQ(filter.CountBits(), static_cast<int32_t>(model.size()) + 1);
        }
        ASSERT_EQ(Positions(rows), model) << "round " << round << " op " << op;
        for (int32_t base : bases)
            for (int32_t p = base; p < base + 300; p += 7)
                ASSERT_EQ(rows.IsBitSetNearLast(p),
                          std::binary_search(model.begin(), model.end(), p))
                    << "round " << round << " position " << p;
        ASSERT_EQ(Positions(held), heldModel) << "round " << round;
    }
}

TEST(TVODSparseBitmap, ACopyOutlivesTheSetItShares) {
    auto source = std::make_unique<TVODSparseBitmap>(true, false);
    source->Size = 1000;
    source->SetBit(10);
    source->SetBit(900);
    TVODSparseBitmap copy(true, false);
    copy.Assign(*source);
    source.reset();
    EXPECT_FALSE(copy.SharesNodes());
    EXPECT_EQ(Positions(copy), (std::vector<int32_t>{10, 900}));
    copy.SetBit(11);
    EXPECT_EQ(copy.CountBits(), 3);

    // Sets that own their objects, or keep their empty nodes where the
    // other frees them, get copies of their own.
    TVODSparseBitmap owning(true, true), keeping(false, false);
    owning.Assign(copy);
    keeping.Assign(copy);
    EXPECT_FALSE(copy.SharesNodes());
    EXPECT_EQ(Positions(owning), Positions(copy));
    EXPECT_EQ(Positions(keeping), Positions(copy));
}

TEST(TVODSparseBitmap, ANewSetChangesNoOtherSet) {
    // New sets of one kind start out sharing one empty tree: whatever first
    // changes a set, a set made before or after it stays empty, at every
    // kind and level.
    struct Change {
        const char* name;
        std::function<void(TVODSparseBitmap&, const TVODSparseBitmap&)> apply;
        std::vector<int32_t> holds;
    };
    std::vector<int32_t> all(200);
    for (int32_t p = 1; p <= 200; ++p)
        all[static_cast<size_t>(p - 1)] = p;
    const int32_t rows[] = {3, 40, 199};
    const std::vector<Change> changes = {
        {"SetBit", [](auto& s, auto&) { s.SetBit(4); }, {4}},
        {"SetBits", [&](auto& s, auto&) { s.SetBits(rows, 3); }, {3, 40, 199}},
        {"SetStridedBits one",
         [&](auto& s, auto&) {
             s.SetStridedBits(reinterpret_cast<const uint8_t*>(rows + 1), sizeof(int32_t), 1);
         },
         {40}},
        {"SetStridedBits",
         [&](auto& s, auto&) {
             s.SetStridedBits(reinterpret_cast<const uint8_t*>(rows), sizeof(int32_t), 3);
         },
         {3, 40, 199}},
        {"SetAll", [](auto& s, auto&) { s.SetAll(); }, all},
        {"Invert", [](auto& s, auto&) { s.Invert(); }, all},
        {"Union", [](auto& s, auto& other) { s.Union(other); }, {2, 150}},
        {"Assign", [](auto& s, auto& other) { s.Assign(other); }, {2, 150}},
        {"SetBitObject", [](auto& s, auto&) { s.SetBitObject(6, nullptr, false); }, {6}},
        {"ClearAll then SetBit",
         [](auto& s, auto&) {
             s.ClearAll();
             s.SetBit(9);
         },
         {9}},
    };
    for (const Change& change : changes)
        for (bool freeEmpty : {true, false})
            for (bool owns : {false, true})
                for (int32_t level : {0, 3}) {
                    SCOPED_TRACE(std::string(change.name) + (freeEmpty ? " freeing" : " keeping") +
                                 (owns ? " owning" : "") + " level " + std::to_string(level));
                    TVODSparseBitmap other(!freeEmpty, false, level);
                    other.Size = 200;
                    other.SetBit(2);
                    other.SetBit(150);
                    TVODSparseBitmap before(freeEmpty, owns, level),
                        changed(freeEmpty, owns, level);
                    before.Size = changed.Size = 200;
                    change.apply(changed, other);
                    TVODSparseBitmap after(freeEmpty, owns, level);
                    after.Size = 200;
                    EXPECT_EQ(Positions(changed), change.holds);
                    EXPECT_EQ(changed.CountBits(), static_cast<int32_t>(change.holds.size()));
                    for (TVODSparseBitmap* fresh : {&before, &after}) {
                        EXPECT_EQ(Positions(*fresh), std::vector<int32_t>{});
                        EXPECT_EQ(fresh->CountBits(), 0);
                        EXPECT_FALSE(fresh->IsBitSet(change.holds.front()));
                        EXPECT_FALSE(fresh->SharesNodes());
                    }
                }

    // A set made on a thread that has ended outlives that thread's empty
    // trees: it changes and clears as any other.
    std::unique_ptr<TVODSparseBitmap> orphan;
    std::thread([&orphan] { orphan = std::make_unique<TVODSparseBitmap>(true, false); }).join();
    orphan->Size = 100;
    orphan->SetBit(5);
    EXPECT_EQ(Positions(*orphan), std::vector<int32_t>{5});
    orphan->ClearAll();
    EXPECT_EQ(orphan->CountBits(), 0);
    EXPECT_EQ(Positions(*orphan), std::vector<int32_t>{});
    orphan->SetBit(7);
    EXPECT_EQ(Positions(*orphan), std::vector<int32_t>{7});
}

struct Counted : TVODObject {
    explicit Counted(int* freed) : freed(freed) {}
    ~Counted() override { ++*freed; }
    int* freed;
};

TEST(TVODSparseBitmap, AttachedObjectsAreFreedOnlyWhenOwned) {
    int freedA = 0, freedB = 0;
    {
        TVODSparseBitmap set(true, true);
        set.Size = 10;
        auto* a = new Counted(&freedA);
        set.SetBitObject(7, a, true);
        set.SetBitObject(7, new Counted(&freedB), true);
        EXPECT_EQ(freedA, 1);
        TVODObject* obj = nullptr;
        int32_t p = 0;
        ASSERT_TRUE(set.FindNextBitObject(p, obj));
        EXPECT_EQ(p, 7);
        EXPECT_NE(obj, nullptr);
    }
    EXPECT_EQ(freedB, 1);  // freed with the set

    int freedC = 0;
    Counted c(&freedC);
    {
        TVODSparseBitmap set(true, true);
        set.SetBitObject(4, &c, true);
        set.SetBitObject(4, nullptr, false);  // detached, not freed
        TVODObject* obj = &c;
        ASSERT_TRUE(set.GetBitObject(4, obj));
        EXPECT_EQ(obj, nullptr);
        EXPECT_FALSE(set.GetBitObject(5, obj));
    }
    EXPECT_EQ(freedC, 0);
}

// A leaf keeps the objects of its positions in the slots an inner node
// keeps its children in: objects at the ends of leaves, past the first
// growth of the slots, go exactly when their positions go, in sets that
// free their empty nodes and in sets that keep them.
TEST(TVODSparseBitmap, OwnedObjectsGoWithTheirPositionsOnly) {
    const std::vector<int32_t> positions = {1, 33, 200, 256, 257, 70000, 70031};
    for (const bool freeEmpty : {true, false}) {
        SCOPED_TRACE(freeEmpty ? "freeing empty nodes" : "keeping empty nodes");
        std::vector<int> freed(positions.size(), 0);
        TVODSparseBitmap set(freeEmpty, true);
        set.Size = 100000;
        for (size_t i = 0; i < positions.size(); ++i)
            set.SetBitObject(positions[i], new Counted(&freed[i]), true);
        set.ClearBit(33);
        EXPECT_EQ(freed, (std::vector<int>{0, 1, 0, 0, 0, 0, 0}));
        TVODSparseBitmap keep(true, false);
        keep.Size = 100000;
        for (int32_t p : {1, 256, 70031})
            keep.SetBit(p);
        set.Intersect(keep);
        EXPECT_EQ(freed, (std::vector<int>{0, 1, 1, 0, 1, 1, 0}));
        for (int32_t p : {1, 256, 70031}) {
            TVODObject* obj = nullptr;
            ASSERT_TRUE(set.GetBitObject(p, obj)) << p;
            EXPECT_NE(obj, nullptr) << p;
        }
        set.ClearAll();
        EXPECT_EQ(freed, (std::vector<int>(positions.size(), 1)));
        EXPECT_EQ(set.CountBits(), 0);
        // Positions set again after the clear hold no stale objects.
        set.SetBit(256);
        int unused = 0;
        Counted sentinel(&unused);
        TVODObject* obj = &sentinel;
        ASSERT_TRUE(set.GetBitObject(256, obj));
        EXPECT_EQ(obj, nullptr);
    }
}

// An inner node's slots grow as children come: children added in any order
// (before, between and after those it holds), freed and kept for reuse,
// are each found under their own number, by every search.
TEST(TVODSparseBitmap, ChildrenAddedAndFreedInAnyOrderKeepTheirPlaces) {
    RepeatableNumbers next(31);
    for (const bool freeEmpty : {true, false}) {
        SCOPED_TRACE(freeEmpty ? "freeing empty nodes" : "keeping empty nodes");
        TVODSparseBitmap set(freeEmpty, false);
        set.Size = 3 * 65536;
        std::set<int32_t> model;
        for (int32_t round = 0; round < 2000; ++round) {
            // One leaf of the 768 under the first three level-2 nodes, a
            // position in it.
            const int32_t p = static_cast<int32_t>(next(768)) * 256 + 1 + next(256);
            if (next(3) == 0) {
                set.ClearBit(p);
                model.erase(p);
            } else {
                set.SetBit(p);
                model.insert(p);
            }
            if (round % 250 != 249)
                continue;
            ASSERT_EQ(Positions(set), std::vector<int32_t>(model.begin(), model.end()));
            ASSERT_EQ(set.CountBits(), static_cast<int32_t>(model.size()));
            for (int32_t probe = 1; probe <= set.Size; probe += 97) {
                ASSERT_EQ(set.IsBitSet(probe), model.count(probe) == 1) << probe;
                int32_t prior = probe;
                const auto below = model.lower_bound(probe);
                ASSERT_EQ(set.FindPriorBit(prior), below != model.begin()) << probe;
                if (below != model.begin()) {
                    ASSERT_EQ(prior, *std::prev(below)) << probe;
                }
            }
        }
        set.ClearAll();
        EXPECT_EQ(set.CountBits(), 0);
        EXPECT_TRUE(Positions(set).empty());
    }
}

TEST(TVODSparseBitmap, OutOfRangePositionsAreRefused) {
    TVODSparseBitmap set(true, true);
    EXPECT_FALSE(set.IsBitSet(0));
    EXPECT_FALSE(set.IsBitSet(-1));
    EXPECT_THROW(set.SetBit(0), Exception);
    EXPECT_THROW(set.ClearBit(-5, true), Exception);
    TVODSparseBitmap leafRoot(true, true, 3);  // covers 256 positions
    EXPECT_THROW(leafRoot.SetBit(257), Exception);
    leafRoot.SetBit(256);
    leafRoot.Size = 256;
    int32_t p = 0;
    ASSERT_TRUE(leafRoot.FindNextBit(p));
    EXPECT_EQ(p, 256);
    p = INT32_MAX;
    ASSERT_TRUE(leafRoot.FindPriorBit(p));
    EXPECT_EQ(p, 256);
    TVODSparseBitmap set0(true, true);
    set0.Size = INT32_MAX;
    set0.SetBit(INT32_MAX);
    p = INT32_MAX - 1;
    ASSERT_TRUE(set0.FindNextBit(p));
    EXPECT_EQ(p, INT32_MAX);
}

TEST(TVODSparseBitmap, SettingAgainNearALeafThatWasEmptiedIsFound) {
    // Each operation empties (or frees) the leaf of positions 1..256 after
    // position 5 was set; setting a position then, in the same leaf,
    // another leaf of the same parent or another parent, must show in
    // searches and counts.
    TVODSparseBitmap empty(true, false);
    empty.Size = 100000;
    const std::vector<std::pair<const char*, std::function<void(TVODSparseBitmap&)>>> emptying = {
        {"ClearBit", [](TVODSparseBitmap& s) { s.ClearBit(5); }},
        {"ClearAll", [](TVODSparseBitmap& s) { s.ClearAll(); }},
        {"Intersect", [&](TVODSparseBitmap& s) { s.Intersect(empty); }},
        {"Assign", [&](TVODSparseBitmap& s) { s.Assign(empty); }},
        {"Invert twice",
         [](TVODSparseBitmap& s) {
             s.Size = 4;  // 5 lies above: the first inversion clears it
             s.Invert();
             s.Invert();
         }},
        {"SetAll then ClearBit",
         [](TVODSparseBitmap& s) {
             s.Size = 256;
             s.SetAll();
             for (int32_t i = 1; i <= 256; ++i)
                 s.ClearBit(i);
         }},
    };
    for (bool freeEmptyNodes : {true, false}) {
        for (const auto& [name, emptyIt] : emptying) {
            for (int32_t again : {6, 300, 70000}) {
                SCOPED_TRACE(std::string(name) + (freeEmptyNodes ? " freeing " : " keeping ") +
                             std::to_string(again));
                TVODSparseBitmap set(freeEmptyNodes, false);
                set.Size = 100000;
                set.SetBit(5);
                EXPECT_TRUE(set.IsBitSetNearLast(5));
                emptyIt(set);
                set.Size = 100000;
                // A walk's test of the emptied leaf leaves nothing for SetBit
                // to take as a leaf its parents show.
                EXPECT_FALSE(set.IsBitSetNearLast(5));
                set.SetBit(again);
                int32_t p = 0;
                ASSERT_TRUE(set.FindNextBit(p));
                EXPECT_EQ(p, again);
                EXPECT_TRUE(set.IsBitSet(again));
                EXPECT_FALSE(set.IsBitSet(5));
                EXPECT_EQ(set.CountBits(), 1);
            }
        }
    }
}

// Positions set in the order an index walk sets a key value's rows, far
// apart and coming back to earlier leaves and parents, on sets whose root
// lies at each level: every one is found, in order, and counted.
TEST(TVODSparseBitmap, PositionsSetFarApartAndBackAreAllFound) {
    for (int32_t level : {0, 1, 2, 3}) {
        SCOPED_TRACE("root level " + std::to_string(level));
        TVODSparseBitmap set(true, false, level);
        const int32_t span = level == 0 ? 300000 : 1 << (8 * (4 - level));
        set.Size = std::min(span, 300000);
        std::vector<int32_t> model;
        for (int32_t start : {7, 3, 250, 1}) {
            for (int32_t p = start; p <= set.Size; p += 997) {
                set.SetBit(p);
                model.push_back(p);
            }
        }
        std::sort(model.begin(), model.end());
        model.erase(std::unique(model.begin(), model.end()), model.end());
        EXPECT_EQ(Positions(set), model);
        EXPECT_EQ(set.CountBits(), static_cast<int32_t>(model.size()));
        for (int32_t p : model)
            ASSERT_TRUE(set.IsBitSet(p)) << p;
    }
}

// SetBits takes what SetBit takes and leaves out, instead of refusing,
// positions below 1 and above the size (rows an index page names beyond
// the table's slots), on sets whose root lies at each level, in batches
// that jump between leaves, parents and 2^24 spans. Between batches the
// positions of a few leaves are cleared again, so later batches set
// positions in leaves that were emptied (and, in a set that keeps its
// empty nodes, kept for reuse).
TEST(TVODSparseBitmap, SetBitsSetsEveryPositionInsideTheSizeOnly) {
    for (bool freeEmptyNodes : {true, false})
        for (int32_t level : {0, 1, 2, 3}) {
            SCOPED_TRACE("root level " + std::to_string(level) +
                         (freeEmptyNodes ? "" : ", empty nodes kept"));
            const int64_t span = int64_t{1} << (8 * (4 - level));
            TVODSparseBitmap set(freeEmptyNodes, false, level);
            set.Size = static_cast<int32_t>(std::min<int64_t>(span, 40000000));
            std::set<int32_t> model;
            RepeatableNumbers next(level + 11);
            std::vector<int32_t> batch;
            for (int32_t round = 0; round < 40; ++round) {
                batch.clear();
                const int32_t start = static_cast<int32_t>(next(static_cast<uint32_t>(set.Size)));
                for (int32_t i = 0; i < 300; ++i) {
                    const int32_t step = i % 7 == 0 ? 70000 : static_cast<int32_t>(next(600));
                    batch.push_back(i % 2 ? start + i * step / 2 : start - i * step / 3);
                }
                for (int32_t p : {0, -5, set.Size + 1, set.Size, 1})
                    batch.push_back(p);
                set.SetBits(batch.data(), static_cast<int32_t>(batch.size()));
                for (int32_t p : batch)
                    if (p >= 1 && p <= set.Size)
                        model.insert(p);
                // Every position of the leaves of three positions set.
                for (int32_t k = 0; k < 3 && !model.empty(); ++k) {
                    auto at = model.begin();
                    std::advance(at, next(static_cast<uint32_t>(model.size())));
                    const int32_t first = (*at - 1) / 256 * 256 + 1;
                    for (auto it = model.lower_bound(first);
                         it != model.end() && *it < first + 256;) {
                        set.ClearBit(*it);
                        it = model.erase(it);
                    }
                }
            }
            EXPECT_EQ(Positions(set), std::vector<int32_t>(model.begin(), model.end()));
            EXPECT_EQ(set.CountBits(), static_cast<int32_t>(model.size()));
        }
}

// A walk that keeps the clear run its tests met answers every position as
// IsBitSet does: forward, backward and by strides, over missing leaves,
// parents and whole 2^24 spans, on sets whose root lies at each level.
TEST(TVODSparseBitmap, WalksKeepingTheirClearRunAnswerAsIsBitSet) {
    for (int32_t level : {0, 1, 2, 3}) {
        SCOPED_TRACE("root level " + std::to_string(level));
        TVODSparseBitmap set(true, false, level);
        const int64_t rootSpan = int64_t{1} << (8 * (4 - level));
        set.Size = static_cast<int32_t>(std::min<int64_t>(rootSpan, int64_t{1} << 25));
        for (int32_t p : {1, 255, 256, 257, 513, 65536, 65537, 70000, 16777216, 16777217, 20000000})
            if (p <= set.Size)
                set.SetBit(p);
        struct TWalk {
            int32_t from, to, stride;
        };
        for (const TWalk& walk : {TWalk{1, 140000, 1}, TWalk{16777000, 16777300, 1},
                                  TWalk{1, 20000100, 97}, TWalk{1, 20000100, 65535}}) {
            const int32_t to = std::min(walk.to, set.Size);
            for (int32_t direction : {1, -1}) {
                TVODSparseBitmap::TClearRun clear;
                for (int32_t i = 0; walk.from + i * walk.stride <= to; ++i) {
                    const int32_t p =
                        direction > 0 ? walk.from + i * walk.stride : to - i * walk.stride;
                    ASSERT_EQ(set.IsBitSetNearLast(p, clear), set.IsBitSet(p))
                        << "stride " << walk.stride << " direction " << direction << " position "
                        << p;
                }
            }
        }
    }
}

TEST(TVODSparseBitmap, NodePoolGrowsReusesAndGivesBackItsSlabs) {
    // One leaf per position: 300 leaves under 2 parents under 1 node.
    auto spread = [](int32_t k) { return 1 + k * 256; };
    TVODSparseBitmap set(true, false);
    set.Size = 100000;
    std::vector<int32_t> model;
    for (int32_t k = 0; k < 300; ++k) {
        set.SetBit(spread(k));
        model.push_back(spread(k));
    }
    EXPECT_EQ(set.Pool().NodeCount(), 303);
    const int32_t slabs = set.Pool().SlabCount();
    EXPECT_GT(slabs, 4);  // grown in steps, not one slab per node
    EXPECT_LT(slabs, 303 / TVODSparseBitmapNodePool::kFirstSlabNodes);

    // Freed leaves go back to the pool and the next leaves take their
    // places: the slabs stay as they are.
    model.clear();
    for (int32_t k = 0; k < 300; ++k)
        if (k % 2)
            set.ClearBit(spread(k));
        else
            model.push_back(spread(k));
    EXPECT_EQ(set.Pool().NodeCount(), 153);
    EXPECT_EQ(Positions(set), model);
    for (int32_t k = 1; k < 300; k += 2)
        set.SetBit(spread(k) + 7);
    EXPECT_EQ(set.Pool().NodeCount(), 303);
    EXPECT_EQ(set.Pool().SlabCount(), slabs);
    EXPECT_EQ(set.CountBits(), 300);
    EXPECT_TRUE(set.IsBitSet(spread(299) + 7));

    set.ClearAll();
    EXPECT_EQ(set.Pool().NodeCount(), 0);
    EXPECT_EQ(set.Pool().SlabCount(), 0);
    set.SetBit(5);
    EXPECT_EQ(Positions(set), std::vector<int32_t>{5});
    EXPECT_EQ(set.Pool().SlabCount(), 1);

    // A set that keeps its empty nodes keeps their places too.
    TVODSparseBitmap keep(false, false);
    keep.Size = 100000;
    for (int32_t k = 0; k < 300; ++k)
        keep.SetBit(spread(k));
    keep.ClearAll();
    EXPECT_EQ(keep.Pool().NodeCount(), 303);
    EXPECT_EQ(keep.CountBits(), 0);
    keep.SetBit(spread(5));
    EXPECT_EQ(Positions(keep), std::vector<int32_t>{spread(5)});
}

TEST(TVODSparseBitmap, ClearedSmallSetsReuseTheirNodesAndMatchAModel) {
    // Rounds of clearing and setting a few positions, as an inner join
    // filter does for each outer row: nodes kept by one clear are taken by
    // the next positions or freed, never showing a position of an earlier
    // round nor losing one, and the memory kept stays within a slab or two.
    constexpr int32_t kSize = 20000000;
    RepeatableNumbers next(777);
    // Near neighbours in a leaf, other leaves of the same parent, other
    // parents and far positions.
    const int32_t bases[] = {1, 257, 513, 65537, 70001, 16777217, 19999000};
    auto position = [&] { return bases[next(7)] + static_cast<int32_t>(next(300)); };
    for (bool freeEmptyNodes : {true, false}) {
        SCOPED_TRACE(freeEmptyNodes ? "freeing" : "keeping");
        TVODSparseBitmap a(freeEmptyNodes, false), copy(true, false), other(true, false);
        a.Size = other.Size = kSize;
        for (int32_t round = 0; round < 300; ++round) {
            a.ClearAll();
            if (freeEmptyNodes) {
                ASSERT_LE(a.Pool().NodeCount(), TVODSparseBitmapNodePool::kFirstSlabNodes);
            }
            std::vector<int32_t> model =
                SetDrawnPositions(a, 1 + next(3 + (round % 10 == 0 ? 20 : 0)), position);
            const uint32_t op = next(4);
            if (op == 1) {
                // One position cleared again, perhaps the last of its leaf.
                const int32_t p = model[next(static_cast<uint32_t>(model.size()))];
                a.ClearBit(p);
                std::erase(model, p);
            } else if (op == 2) {
                other.ClearAll();
                other.SetBit(model.front());
                other.SetBit(position());
                a.Intersect(other);
                model.erase(std::remove_if(model.begin(), model.end(),
                                           [&](int32_t p) { return !other.IsBitSet(p); }),
                            model.end());
            } else if (op == 3) {
                other.ClearAll();
                const int32_t p = position();
                other.SetBit(p);
                a.Union(other);
                model.push_back(p);
            }
            std::sort(model.begin(), model.end());
            model.erase(std::unique(model.begin(), model.end()), model.end());
            ASSERT_EQ(Positions(a), model) << "round " << round << " op " << op;
            ASSERT_EQ(a.CountBits(), static_cast<int32_t>(model.size()));
            copy.Assign(a);
            ASSERT_EQ(Positions(copy), model) << "round " << round;
            // The copy holds the nodes it needs and at most the first slab's
            // few kept from before.
            ASSERT_LE(copy.Pool().NodeCount(),
                      a.Pool().NodeCount() + TVODSparseBitmapNodePool::kFirstSlabNodes);
            for (int32_t base : bases)
                for (int32_t p = base; p < base + 300; ++p)
                    ASSERT_EQ(a.IsBitSetNearLast(p),
                              std::binary_search(model.begin(), model.end(), p))
                        << "round " << round << " position " << p;
            int32_t firstClear = 1;
            while (std::binary_search(model.begin(), model.end(), firstClear))
                ++firstClear;
            int32_t clear = 0;
            ASSERT_TRUE(a.FindNextClearBit(clear));
            EXPECT_EQ(clear, firstClear);
        }
        // A large set still gives everything back when cleared.
        for (int32_t k = 0; k < 100; ++k)
            a.SetBit(1 + k * 256);
        a.ClearAll();
        if (freeEmptyNodes) {
            EXPECT_EQ(a.Pool().NodeCount(), 0);
            EXPECT_EQ(a.Pool().SlabCount(), 0);
        }
        EXPECT_EQ(a.CountBits(), 0);
    }
}

// Every answer a set gives, at the positions given and their neighbours.
void ExpectSameAnswers(TVODSparseBitmap& thin, TVODSparseBitmap& tree,
                       const std::vector<int32_t>& probes, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(Positions(thin), Positions(tree));
    ASSERT_EQ(thin.CountBits(), tree.CountBits());
    TVODSparseBitmap::TClearRun thinClear, treeClear;
    for (const int32_t probe : probes)
        for (const int32_t p : {probe - 1, probe, probe + 1}) {
            ASSERT_EQ(thin.IsBitSet(p), tree.IsBitSet(p)) << p;
            ASSERT_EQ(thin.IsBitSetNearLast(p), tree.IsBitSetNearLast(p)) << p;
            ASSERT_EQ(thin.IsBitSetNearLast(p, thinClear), tree.IsBitSetNearLast(p, treeClear))
                << p;
            TVODObject* obj = nullptr;
            ASSERT_EQ(thin.GetBitObject(p, obj), tree.GetBitObject(p, obj)) << p;
            int32_t a = p, b = p;
            ASSERT_EQ(thin.FindNextBit(a), tree.FindNextBit(b)) << p;
            ASSERT_EQ(a, b) << p;
            a = b = p;
            ASSERT_EQ(thin.FindPriorBit(a), tree.FindPriorBit(b)) << p;
            ASSERT_EQ(a, b) << p;
            a = b = p;
            ASSERT_EQ(thin.FindNextClearBit(a), tree.FindNextClearBit(b)) << p;
            ASSERT_EQ(a, b) << p;
            for (const int32_t limit : {1, 3, 1000}) {
                ASSERT_EQ(thin.CountRunAfter(p, limit), tree.CountRunAfter(p, limit)) << p;
                ASSERT_EQ(thin.CountRunBefore(p, limit), tree.CountRunBefore(p, limit)) << p;
            }
        }
}

TEST(TVODSparseBitmap, AThinSetAnswersAsTheTreeThroughEveryOperation) {
    // A set allowed to keep its positions in an array and one that keeps
    // them in the tree take the same steps: rows far apart (one per leaf,
    // as an index picks them), runs of neighbours (which send the array
    // over to the tree), positions beyond the size, clears, copies both
    // ways and set operations; every answer must stay the same.
    constexpr int32_t kSize = 3000000;
    RepeatableNumbers next(4242);
    auto spread = [&] { return static_cast<int32_t>(1 + next(11000) * 256 + next(3)); };
    auto clustered = [&] { return static_cast<int32_t>(1 + next(4) * 256 + next(256)); };
    auto anywhere = [&] { return static_cast<int32_t>(1 + next(kSize + 5000)); };
    TVODSparseBitmap thin(true, false), tree(true, false);
    TVODSparseBitmap thinOther(true, false), treeOther(true, false);
    thin.AllowThin();
    thinOther.AllowThin();
    thin.Size = tree.Size = thinOther.Size = treeOther.Size = kSize;
    bool wasThinWithMany = false;
    bool wasWidened = false;
    for (int32_t step = 0; step < 160; ++step) {
        const uint32_t op = next(12);
        std::vector<int32_t> probes = {1, 256, 257, kSize, kSize + 1, 0, -1};
        if (op <= 3) {
            // Rows as an index leaf gives them: in bulk, perhaps unsorted.
            std::vector<int32_t> rows;
            const uint32_t count = 1 + next(op == 0 ? 400 : 60);
            for (uint32_t i = 0; i < count; ++i)
                rows.push_back(op == 2 ? clustered() : op == 3 ? anywhere() : spread());
            if (next(2))
                std::sort(rows.begin(), rows.end());
            thin.SetBits(rows.data(), static_cast<int32_t>(rows.size()));
            tree.SetBits(rows.data(), static_cast<int32_t>(rows.size()));
            probes.insert(probes.end(), rows.begin(), rows.end());
        } else if (op == 4) {
            for (int32_t i = 0; i < 30; ++i) {
                const int32_t p = next(2) ? spread() : clustered();
                thin.SetBit(p);
                tree.SetBit(p);
                probes.push_back(p);
            }
        } else if (op == 5) {
            // Positions set and others, down to the last.
            std::vector<int32_t> set = Positions(tree);
            for (int32_t i = 0; i < 40 && !set.empty(); ++i) {
                const int32_t p = next(3) ? set[next(static_cast<uint32_t>(set.size()))] : spread();
                ASSERT_EQ(thin.ClearBit(p), tree.ClearBit(p)) << "step " << step << " " << p;
                probes.push_back(p);
            }
        } else if (op == 6) {
            thin.ClearAll();
            tree.ClearAll();
        } else if (op == 7) {
            thinOther.ClearAll();
            treeOther.ClearAll();
            for (const int32_t p : Positions(tree))
                if (next(2)) {
                    thinOther.SetBit(p);
                    treeOther.SetBit(p);
                }
            const int32_t p = spread();
            thinOther.SetBit(p);
            treeOther.SetBit(p);
            if (next(2)) {
                thin.Intersect(thinOther);
                tree.Intersect(treeOther);
            } else {
                thin.Union(thinOther);
                tree.Union(treeOther);
            }
        } else if (op == 8) {
            // Copies share the array until either side changes.
            thinOther.Assign(thin);
            treeOther.Assign(tree);
            const int32_t p = spread();
            thinOther.SetBit(p);
            treeOther.SetBit(p);
            ExpectSameAnswers(thinOther, treeOther, {p}, "copy of step " + std::to_string(step));
        } else if (op == 9) {
            thin.Assign(thinOther);
            tree.Assign(treeOther);
        } else {
            const int32_t p = anywhere();
            if (p <= kSize) {
                thin.SetBit(p);
                tree.SetBit(p);
            }
            probes.push_back(p);
        }
        wasThinWithMany |= thin.IsThin() && thin.CountBits() > 100;
        wasWidened |= !thin.IsThin() && thin.CountBits() > 0;
        ExpectSameAnswers(thin, tree, probes, "step " + std::to_string(step));
        if (HasFatalFailure())
            return;
    }
    // The steps went through both forms.
    EXPECT_TRUE(wasThinWithMany);
    EXPECT_TRUE(wasWidened);
}

TEST(TVODSparseBitmap, RowsInBulkIntoAThinSetKeepOnlyNewPositionsInRange) {
    // An index hands over the rows of a key value in ascending runs; a run
    // may repeat a row, run past the set's size (a row pointer of a page
    // beyond the table) or follow rows already held. The set keeps each
    // position in range once, in order, as the tree does. Read in place
    // from records a stride apart (as from an index leaf's items), the
    // rows give the same set.
    constexpr int32_t kSize = 100000;
    struct TCase {
        const char* name;
        std::vector<int32_t> before;
        std::vector<int32_t> rows;
        // Whether the array holds them after (rows far apart) or the tree.
        bool staysThin;
    };
    std::vector<int32_t> spreadRun;
    for (int32_t i = 0; i < 120; ++i)
        spreadRun.push_back(7 + 700 * i);
    std::vector<int32_t> pastSize = spreadRun;
    pastSize.insert(pastSize.end(), {kSize + 1, kSize + 300});
    std::vector<int32_t> repeated = spreadRun;
    repeated.insert(repeated.begin() + 50, repeated[49]);
    std::vector<int32_t> dense;
    for (int32_t i = 1; i <= 300; ++i)
        dense.push_back(i);
    const TCase cases[] = {
        {"one ascending run", {}, spreadRun, true},
        {"a run past the size", {}, pastSize, true},
        {"a row repeated in the run", {}, repeated, true},
        {"a run after rows held", {3, 5}, spreadRun, true},
        {"a run overlapping rows held", {7007, 49007}, spreadRun, false},
        {"a run too dense for the array", {}, dense, false},
        {"no rows in range", {}, {0, -4, kSize + 1}, true},
        {"one row", {}, {kSize}, true},
        {"one row between rows held", {3, 5}, {4}, true},
        {"one row held already", {3, 5}, {5}, true},
        {"one row past the size", {7}, {kSize + 1}, true},
        {"one row below the first", {7}, {0}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVODSparseBitmap thin(true, false), tree(true, false);
        thin.AllowThin();
        thin.Size = tree.Size = kSize;
        for (const int32_t p : c.before) {
            thin.SetBit(p);
            tree.SetBit(p);
        }
        thin.SetBits(c.rows.data(), static_cast<int32_t>(c.rows.size()));
        tree.SetBits(c.rows.data(), static_cast<int32_t>(c.rows.size()));
        // Each row behind an 8-byte key of 0xFF bytes; the strided sets
        // start with the rows held before, one thin and one a tree.
        constexpr int32_t kStride = 12;
        std::vector<uint8_t> records(c.rows.size() * kStride + 1, 0xFF);
        for (size_t i = 0; i < c.rows.size(); ++i)
            std::memcpy(records.data() + 1 + i * kStride + 8, &c.rows[i], 4);
        TVODSparseBitmap stridedThin(true, false), stridedTree(true, false);
        stridedThin.AllowThin();
        stridedThin.Size = stridedTree.Size = kSize;
        for (const int32_t p : c.before) {
            stridedThin.SetBit(p);
            stridedTree.SetBit(p);
        }
        stridedThin.SetStridedBits(records.data() + 9, kStride,
                                   static_cast<int32_t>(c.rows.size()));
        stridedTree.SetStridedBits(records.data() + 9, kStride,
                                   static_cast<int32_t>(c.rows.size()));
        std::set<int32_t> expected(c.before.begin(), c.before.end());
        for (const int32_t p : c.rows)
            if (p >= 1 && p <= kSize)
                expected.insert(p);
        const std::vector<int32_t> want(expected.begin(), expected.end());
        EXPECT_EQ(Positions(thin), want);
        EXPECT_EQ(Positions(tree), want);
        EXPECT_EQ(Positions(stridedThin), want);
        EXPECT_EQ(Positions(stridedTree), want);
        EXPECT_EQ(stridedThin.IsThin(), c.staysThin);
        EXPECT_EQ(thin.CountBits(), static_cast<int64_t>(want.size()));
        EXPECT_FALSE(thin.IsBitSet(kSize + 1));
        EXPECT_EQ(thin.IsThin(), c.staysThin);
    }
}

TEST(TVODSparseBitmap, SetOperationsOverFreedAndReusedNodesMatchAModel) {
    // Random steps over a few hundred leaves: nodes are freed and their
    // places taken again by copies and combinations, which must never
    // leave a position of a freed node behind or lose one of a live node.
    constexpr int32_t kSize = 3000;
    RepeatableNumbers next(12345);
    // Positions clustered in a few runs per leaf.
    auto position = [&] { return static_cast<int32_t>(next(11) * 256 + next(40) + 1); };
    for (bool freeEmptyNodes : {true, false}) {
        SCOPED_TRACE(freeEmptyNodes ? "freeing" : "keeping");
        TVODSparseBitmap a(freeEmptyNodes, false), b(true, false);
        a.Size = b.Size = kSize;
        std::vector<bool> ma(kSize + 1), mb(kSize + 1);
        for (int32_t step = 0; step < 100; ++step) {
            const uint32_t op = next(10);
            if (op <= 3) {
                for (int32_t i = 0; i < 20; ++i) {
                    const int32_t p = position();
                    (op % 2 ? b : a).SetBit(p);
                    (op % 2 ? mb : ma)[p] = true;
                }
            } else if (op <= 5) {
                for (int32_t i = 0; i < 40; ++i) {
                    const int32_t p = position();
                    (op % 2 ? b : a).ClearBit(p);
                    (op % 2 ? mb : ma)[p] = false;
                }
            } else if (op == 6) {
                a.Intersect(b);
                for (int32_t p = 1; p <= kSize; ++p)
                    ma[p] = ma[p] && mb[p];
            } else if (op == 7) {
                a.Union(b);
                for (int32_t p = 1; p <= kSize; ++p)
                    ma[p] = ma[p] || mb[p];
            } else if (op == 8) {
                b.Assign(a);
                mb = ma;
            } else {
                a.Invert();
                for (int32_t p = 1; p <= kSize; ++p)
                    ma[p] = !ma[p];
            }
            std::vector<int32_t> expected;
            for (int32_t p = 1; p <= kSize; ++p)
                if (ma[p])
                    expected.push_back(p);
            ASSERT_EQ(Positions(a), expected) << "step " << step << " op " << op;
            ASSERT_EQ(a.CountBits(), static_cast<int32_t>(expected.size()));
            // A walk over every position, as a cursor's over index keys: the
            // leaf it leaves remembered serves the next step's SetBit.
            for (int32_t p = 1; p <= kSize; ++p)
                ASSERT_EQ(a.IsBitSetNearLast(p), ma[p]) << "step " << step << " position " << p;
        }
    }
}

TEST(TVODSparseBitmap, AThinSetIntersectedKeepsItsArrayAndOnlyCommonPositionsUpToTheSize) {
    // The rows an index picked (a thin set) intersected with another
    // filter's rows: with a thin or a tree set, with a copy sharing its
    // array, with itself, and with positions above the size on either side.
    // The set stays thin, holds the common positions up to its size, and a
    // copy made before keeps what it held; a tree set answers the same.
    constexpr int32_t kSize = 5000;
    struct TCase {
        const char* name;
        std::vector<int32_t> mine;
        std::vector<int32_t> other;
        bool otherThin;
        std::vector<int32_t> want;
    };
    const std::vector<TCase> cases = {
        {"thin with thin", {3, 700, 4000}, {700, 4000, 4001}, true, {700, 4000}},
        {"thin with tree", {3, 700, 4000}, {2, 3, 4, 4000}, false, {3, 4000}},
        {"nothing in common", {3, 700}, {4, 701}, false, {}},
        {"other empty", {3, 700}, {}, true, {}},
        {"above the size", {3, 6000, 70000}, {3, 6000, 70000}, false, {3}},
    };
    for (const auto& [c, thin] : [&] {
             std::vector<std::pair<TCase, bool>> all;
             for (const TCase& c : cases)
                 for (bool thin : {true, false})
                     all.push_back({c, thin});
             return all;
         }()) {
        SCOPED_TRACE(std::string(c.name) + (thin ? " (thin)" : " (tree)"));
        TVODSparseBitmap mine(true, false), other(true, false), copy(true, false);
        if (thin)
            mine.AllowThin();
        if (c.otherThin)
            other.AllowThin();
        mine.Size = kSize;
        other.Size = 100000;
        for (int32_t p : c.mine)
            mine.SetBit(p);
        for (int32_t p : c.other)
            other.SetBit(p);
        ASSERT_EQ(mine.IsThin(), thin);
        copy.Assign(mine);
        EXPECT_EQ(mine.Intersect(other), !c.want.empty());
        EXPECT_EQ(Positions(mine), c.want);
        EXPECT_EQ(mine.CountBits(), static_cast<int32_t>(c.want.size()));
        EXPECT_EQ(mine.IsThin(), thin);
        for (int32_t p : c.mine)
            EXPECT_EQ(mine.IsBitSet(p), std::count(c.want.begin(), c.want.end(), p) == 1) << p;
        std::vector<int32_t> held;
        for (int32_t p : c.mine)
            if (p <= kSize)
                held.push_back(p);
        EXPECT_EQ(Positions(copy), held);
        EXPECT_EQ(Positions(other), [&] {
            std::vector<int32_t> all;
            for (int32_t p : c.other)
                if (p <= other.Size)
                    all.push_back(p);
            return all;
        }());
        // With itself: only the positions above the size go.
        copy.Intersect(copy);
        EXPECT_EQ(Positions(copy), held);
        EXPECT_FALSE(copy.IsBitSet(6000));
    }
}

TEST(TVODSparseBitmap, ThinSetsUnitedHoldEveryPositionOfEitherUpToTheSize) {
    // Two thin sets united: a few positions stay in the array, many go to
    // the tree; either way the set holds the positions of both up to its
    // size, and a copy made before keeps what it held.
    constexpr int32_t kSize = 100000;
    for (const int32_t count : {3, 40}) {
        SCOPED_TRACE(count);
        TVODSparseBitmap mine(true, false), other(true, false), copy(true, false);
        mine.AllowThin();
        other.AllowThin();
        mine.Size = kSize;
        other.Size = 2 * kSize;
        std::vector<int32_t> want;
        for (int32_t i = 0; i < count; ++i) {
            mine.SetBit(1 + i * 1000);
            other.SetBit(1 + i * 1000 + (i % 2) * 500);
            want.push_back(1 + i * 1000);
            if (i % 2)
                want.push_back(1 + i * 1000 + 500);
        }
        other.SetBit(kSize + 7);  // above mine's size: never brought in
        copy.Assign(mine);
        const std::vector<int32_t> held = Positions(copy);
        EXPECT_TRUE(mine.Union(other));
        EXPECT_EQ(Positions(mine), want);
        EXPECT_EQ(mine.CountBits(), static_cast<int32_t>(want.size()));
        EXPECT_FALSE(mine.IsBitSet(kSize + 7));
        EXPECT_EQ(mine.IsThin(), count == 3);
        EXPECT_EQ(Positions(copy), held);
    }
}

}  // namespace
