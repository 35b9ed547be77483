#pragma once
// Counting the set bits of a word.

#include <cstdint>

// The number of set bits of a word. Written out, because the processor's
// own instruction is not part of the baseline instruction set the engine
// is built for: std::popcount there becomes a call into the compiler's
// run-time library, slower than this and loaded on first use.
inline int32_t CountSetBits(uint32_t word) {
    word -= (word >> 1) & 0x55555555u;
    word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
    return static_cast<int32_t>((((word + (word >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}
