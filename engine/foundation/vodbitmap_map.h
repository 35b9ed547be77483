#pragma once

// The map of a sparse bitmap node: kFanOut bits in kMapWords words, bit b
// (1-based) at b - 1, and the searches over it that the node and the set
// run once per tree level for every position a walk visits.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodbits.h"

namespace vodbitmap_map {

inline constexpr int32_t kFanOut = 256;
inline constexpr int32_t kMapWords = TVODSparseBitmapNode::kMapWords;
inline constexpr uint32_t kMapAllOnes = 0xFFFFFFFFu;
using TMap = uint32_t[kMapWords];

inline bool MapHas(const TMap& map, int32_t bit) {
    return (map[(bit - 1) >> 5] >> ((bit - 1) & 31)) & 1u;
}

inline void MapSet(TMap& map, int32_t bit) {
    map[(bit - 1) >> 5] |= 1u << ((bit - 1) & 31);
}

inline void MapClear(TMap& map, int32_t bit) {
    map[(bit - 1) >> 5] &= ~(1u << ((bit - 1) & 31));
}

inline bool MapEmpty(const TMap& map) {
    uint32_t any = 0;
    for (uint32_t word : map)
        any |= word;
    return any == 0;
}

inline void MapFill(TMap& map, uint32_t word) {
    std::fill(std::begin(map), std::end(map), word);
}

// The first bit after bit (0 searches from the first) whose value xor flip
// is 1 (flip 0 finds set bits, all ones clear ones); bit receives it.
inline bool MapNextEqual(const TMap& map, int32_t& bit, uint32_t flip) {
    if (bit >= kFanOut)
        return false;
    const int32_t start = std::max(bit, 0);
    int32_t w = start >> 5;
    uint32_t word = (map[w] ^ flip) & (kMapAllOnes << (start & 31));
    while (word == 0) {
        if (++w >= kMapWords)
            return false;
        word = map[w] ^ flip;
    }
    bit = w * 32 + std::countr_zero(word) + 1;
    return true;
}

inline bool MapNextSet(const TMap& map, int32_t& bit) {
    return MapNextEqual(map, bit, 0);
}

// The last set bit before bit (a bit above kFanOut starts after the end).
inline bool MapPriorSet(const TMap& map, int32_t& bit) {
    const int32_t end = std::min(bit - 1, kFanOut);
    if (end <= 0)
        return false;
    const int32_t last = end - 1;
    int32_t w = last >> 5;
    const int32_t shift = 31 - (last & 31);
    uint32_t word = (map[w] << shift) >> shift;
    while (word == 0) {
        if (--w < 0)
            return false;
        word = map[w];
    }
    bit = w * 32 + (31 - std::countl_zero(word)) + 1;
    return true;
}

// Walks the consecutive set bits after bit, a word at a time, moving bit
// onto each and counting them, until a clear bit, the end or count
// reaching limit.
inline void MapCountRunAfter(const TMap& map, int32_t& bit, int32_t& count, int32_t limit) {
    if (bit < 0)
        return;
    while (count < limit && bit < kFanOut) {
        const int32_t shift = bit & 31;
        const int32_t ones = std::countr_one(map[bit >> 5] >> shift);
        const int32_t run = std::min({ones, kFanOut - bit, limit - count});
        bit += run;
        count += run;
        if (ones < 32 - shift)
            break;  // a clear position ends the run
    }
}

inline int32_t MapCount(const TMap& map) {
    int32_t count = 0;
    for (uint32_t word : map)
        if (word != 0)
            count += CountSetBits(word);
    return count;
}

}  // namespace vodbitmap_map
