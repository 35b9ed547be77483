/*
 * Shared helpers for byte buffers, array clearing, hashing and aborts. The byte-array comparison
 * hands a vector's data and length to the raw-buffer routine, and the three clearing calls share
 * one template. Writes into an array check their range first and raise Exception before anything
 * changes. No state is kept between calls.
 */
#include "engine/foundation/vodcommon.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kByteRangeMsg[] = "Array range out of bounds";

// True when [index, index + count) lies inside an array of size elements.
bool RangeInside(int32_t index, int32_t count, size_t size) {
    // The sum is taken in 64 bits, because index + count near the int32 limit would overflow. A
    // negative count is not caught here; both callers return on count <= 0 first.
    return index >= 0 && static_cast<int64_t>(index) + count <= static_cast<int64_t>(size);
}

template <class T>
void ZeroElements(std::vector<T>& items, int32_t index, int32_t count) {
    if (count <= 0 || items.empty())
        return;
    if (!RangeInside(index, count, items.size()))
        throw Exception(kByteRangeMsg);
    std::fill_n(items.begin() + index, count, T(0));
}

}  // namespace

void RaiseAbort(const std::string& msg) {
    throw EVODAbortException(msg);
}

int32_t ByteArrayLength(const TVODBytes& bytes) {
    return static_cast<int32_t>(bytes.size());
}

int CompareByteBuffers(const void* buf1, int32_t len1, const void* buf2, int32_t len2) {
    len1 = std::max(len1, 0);
    len2 = std::max(len2, 0);
    int32_t common = std::min(len1, len2);
    if (common > 0) {
        int r = std::memcmp(buf1, buf2, static_cast<size_t>(common));
        // memcmp promises only the sign of its result, so the value is brought to exactly -1 or 1.
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    if (len1 == len2)
        return 0;
    return len1 < len2 ? -1 : 1;
}

int CompareByteArrays(const TVODBytes& a, const TVODBytes& b) {
    return CompareByteBuffers(a.data(), ByteArrayLength(a), b.data(), ByteArrayLength(b));
}

void CopyIntoByteArray(const void* source, int32_t sourceOffset, TVODBytes& target,
                       int32_t targetOffset, int32_t count) {
    if (count <= 0 || target.empty())
        return;
    if (!RangeInside(targetOffset, count, target.size()) || sourceOffset < 0 || source == nullptr)
        throw Exception(kByteRangeMsg);
    // memmove rather than memcpy, so source may point into target itself.
    std::memmove(target.data() + targetOffset, static_cast<const uint8_t*>(source) + sourceOffset,
                 static_cast<size_t>(count));
}

void ZeroByteArray(TVODBytes& bytes, int32_t offset, int32_t count) {
    ZeroElements(bytes, offset, count);
}

void ZeroWordArray(std::vector<uint16_t>& words, int32_t index, int32_t count) {
    ZeroElements(words, index, count);
}

void ZeroLongWordArray(std::vector<uint32_t>& longWords, int32_t index, int32_t count) {
    ZeroElements(longWords, index, count);
}

uint32_t HashLongWord(uint32_t value) {
    constexpr uint32_t m = 0x5BD1E995;
    // The seed already xored with the input length of 4 bytes, the value MurmurHash2 starts from.
    constexpr uint32_t seedXorLength = 0xC58F1A7F;
    uint32_t k = value * m;
    k ^= k >> 24;
    k *= m;
    uint32_t h = (seedXorLength * m) ^ k;
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}
