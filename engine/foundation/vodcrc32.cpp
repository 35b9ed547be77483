// UpdateCRC32: the reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320),
// folded into a register that is neither inverted on the way in nor on the
// way out (see vodstream.h).
//
// Where the processor multiplies without carries (PCLMULQDQ), runs of 64
// bytes and more are folded 16 bytes at a time: four 128-bit lanes are each
// multiplied by x^(512+64) and x^512 mod P and added to the next 64 bytes,
// then folded into one lane, reduced to 64 and by Barrett to 32 bits. The
// register is the same as the byte-wise definition's; the bytes left over
// (fewer than 16) and short buffers go to zlib's table-driven routine.

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "engine/foundation/vodstream.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VOD_CRC32_FOLD 1
#endif

namespace {

// The register through zlib, whose crc32_z inverts it on the way in and out.
uint32_t VodCrc32ByTable(uint32_t crc, const uint8_t* data, size_t count) {
    if (count == 0)
        return crc;
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, data, count));
}

#ifdef VOD_CRC32_FOLD

// Buffers shorter than this are not worth the set-up of the fold.
constexpr size_t kCrc32FoldMinimum = 64;

bool VodCrc32CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i VodCrc32Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One 128-bit lane carried 128 bits on and added to the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i VodCrc32FoldLane(__m128i lane, __m128i next,
                                                                         __m128i k) {
    __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, next), low);
}

// Folds count bytes (a multiple of 16, at least 64) into the register.
__attribute__((target("pclmul,sse4.1"))) uint32_t VodCrc32Fold(uint32_t crc, const uint8_t* p,
                                                               size_t count) {
    // x^(4*128+32) and x^(4*128-32) mod P, bit-reflected and shifted: the
    // constants of the four-lane fold; then those of the one-lane fold,
    // the 64-bit reduction, and Barrett's P and mu.
    alignas(16) static const uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t kFold64[2] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

    __m128i x1 = _mm_xor_si128(VodCrc32Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = VodCrc32Load(p + 16);
    __m128i x3 = VodCrc32Load(p + 32);
    __m128i x4 = VodCrc32Load(p + 48);
    p += 64;
    count -= 64;

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    while (count >= 64) {
        __m128i l1 = _mm_clmulepi64_si128(x1, k, 0x00);
        __m128i l2 = _mm_clmulepi64_si128(x2, k, 0x00);
        __m128i l3 = _mm_clmulepi64_si128(x3, k, 0x00);
        __m128i l4 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, l1), VodCrc32Load(p));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, l2), VodCrc32Load(p + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, l3), VodCrc32Load(p + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, l4), VodCrc32Load(p + 48));
        p += 64;
        count -= 64;
    }

    // The four lanes into one, then any further 16-byte blocks.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    x1 = VodCrc32FoldLane(x1, x2, k);
    x1 = VodCrc32FoldLane(x1, x3, k);
    x1 = VodCrc32FoldLane(x1, x4, k);
    while (count >= 16) {
        x1 = VodCrc32FoldLane(x1, VodCrc32Load(p), k);
        p += 16;
        count -= 16;
    }

    // 128 bits to 64.
    __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#endif

}  // namespace

uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
#ifdef VOD_CRC32_FOLD
    if (count >= kCrc32FoldMinimum && VodCrc32CanFold()) {
        size_t folded = count & ~static_cast<size_t>(15);
        crc = VodCrc32Fold(crc, p, folded);
        p += folded;
        count -= folded;
    }
#endif
    return VodCrc32ByTable(crc, p, count);
}
