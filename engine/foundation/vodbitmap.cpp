/*
 * Stores bits numbered from 1 in 32-bit words: bit b is bit (b - 1) % 32 of word (b - 1) / 32, so
 * bit 33 is the lowest bit of word 1. The vector may hold more words than wordCount_ says are in
 * use. Bits of the last word above size_ are kept clear, which lets counting and the backward
 * search work on whole words without masking; operations that could set them end with ClearTail.
 */
#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodbits.h"

#include <algorithm>
#include <bit>

namespace {

constexpr char kBitRangeMsg[] = "Bit index out of range";
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

}  // namespace

void TVODBitmap::SetCapacity(int32_t words) {
    if (words < 0)
        words = 0;
    int32_t capacity = RoundUpToMultiple(words, 8);
    // Words in use can never outnumber those allocated, so a smaller capacity lowers the count
    // too.
    if (capacity < wordCount_)
        wordCount_ = capacity;
    words_.resize(static_cast<size_t>(capacity), 0);
}

void TVODBitmap::SetWordCount(int32_t count) {
    if (count < 0)
        count = 0;
    if (count > static_cast<int32_t>(words_.size()))
        SetCapacity(count);
    // Shrinking leaves old words in the vector untouched, so they are zeroed here when they come
    // back into use.
    if (count > wordCount_)
        std::fill(words_.begin() + wordCount_, words_.begin() + count, 0u);
    wordCount_ = count;
}

void TVODBitmap::SetSize(int32_t bits) {
    if (bits < 0)
        bits = 0;
    size_ = bits;
    // For 70 bits this gives 6 bits in the last word, a rounded size of 96 and 3 words in use,
    // with 8 allocated on first sizing.
    lastWordBits_ = bits % 32;
    roundedSize_ = RoundUpToMultiple(bits, 32);
    const int32_t count = roundedSize_ / 32;
    if (words_.empty()) {
        // A map sized for the first time (every node of a sparse bitmap):
        // one zeroed allocation, nothing to keep or clear.
        words_.assign(static_cast<size_t>(RoundUpToMultiple(count, 8)), 0u);
        wordCount_ = count;
        return;
    }
    SetWordCount(count);
    ClearTail();
}

// Keeps the low lastWordBits_ bits of the last word: 6 gives the mask 63. Zero means the last word
// is full, so nothing is cut.
void TVODBitmap::ClearTail() {
    if (lastWordBits_ != 0 && wordCount_ > 0)
        words_[wordCount_ - 1] &= (1u << lastWordBits_) - 1u;
}

bool TVODBitmap::IsBitSet(int32_t bit) const {
    if (bit < 1 || bit > size_)
        return false;
    return (words_[(bit - 1) / 32] >> ((bit - 1) % 32)) & 1u;
}

void TVODBitmap::SetBit(int32_t bit) {
    if (bit < 1 || bit > size_)
        throw Exception(kBitRangeMsg);
    words_[(bit - 1) / 32] |= 1u << ((bit - 1) % 32);
}

void TVODBitmap::ClearBit(int32_t bit) {
    if (bit < 1 || bit > size_)
        throw Exception(kBitRangeMsg);
    words_[(bit - 1) / 32] &= ~(1u << ((bit - 1) % 32));
}

int32_t TVODBitmap::CountSet() const {
    int32_t count = 0;
    for (int32_t i = 0; i < wordCount_; ++i) {
        uint32_t w = words_[i];
        if (w == 0)
            continue;
        count += (w == kAllOnes) ? 32 : CountSetBits(w);
    }
    return count;
}

bool TVODBitmap::IsEmpty() const {
    for (int32_t i = 0; i < wordCount_; ++i)
        if (words_[i] != 0)
            return false;
    return true;
}

bool TVODBitmap::FindNextSet(int32_t& bit) const {
    return FindNextEqual(bit, 0);
}

bool TVODBitmap::FindNextClear(int32_t& bit) const {
    return FindNextEqual(bit, kAllOnes);
}

// Searches the words with flip applied (0 for set bits, all ones for clear
// ones), so that the bit sought is always a one.
bool TVODBitmap::FindNextEqual(int32_t& bit, uint32_t flip) const {
    int32_t start = std::max(bit, 0);  // 0-based index of the first candidate
    if (start >= size_)
        return false;
    int32_t w = start / 32;
    // The 1-based bit passed in equals the 0-based index of the next candidate, so the mask drops
    // that bit and those before it. Later words need no mask.
    uint32_t word = (words_[w] ^ flip) & (kAllOnes << (start % 32));
    while (true) {
        if (word != 0) {
            int32_t found = w * 32 + std::countr_zero(word) + 1;
            // When clear bits are sought, the unused tail reads as ones. With 70 bits all set, the
            // first hit is 64 + 6 + 1 = 71, which means there is no clear bit.
            if (found > size_)
                return false;
            bit = found;
            return true;
        }
        if (++w >= wordCount_)
            return false;
        word = words_[w] ^ flip;
    }
}

bool TVODBitmap::FindPriorSet(int32_t& bit) const {
    // Candidates are the 0-based indexes below bit - 1.
    int32_t end = std::min(bit - 1, size_);
    if (end <= 0)
        return false;
    int32_t last = end - 1;
    int32_t w = last / 32;
    int32_t shift = 31 - last % 32;
    // The two shifts drop the bits above last. From bit 36, last is 34 and shift is 29, which
    // leaves positions 33 to 35 of word 1.
    uint32_t word = (words_[w] << shift) >> shift;
    while (true) {
        if (word != 0) {
            bit = w * 32 + (31 - std::countl_zero(word)) + 1;
            return true;
        }
        if (--w < 0)
            return false;
        word = words_[w];
    }
}

bool TVODBitmap::CountRunAfter(int32_t& bit, int32_t& count, int32_t limit) const {
    // A word at a time: position bit + 1 is bit (bit % 32) of word bit / 32,
    // and the ones from there up are counted together.
    if (bit < 0)
        return false;
    const int32_t start = bit;
    while (count < limit && bit < size_) {
        const int32_t shift = bit % 32;
        // The right shift brings in zeros at the top, so ones is at most 32 - shift. Reaching that
        // value means the run touches the word's end and may go on: from bit 30 with bits 31 to 35
        // set, the first pass counts 2 and the second 3.
        const int32_t ones = std::countr_one(words_[bit / 32] >> shift);
        const int32_t run = std::min({ones, size_ - bit, limit - count});
        bit += run;
        count += run;
        if (ones < 32 - shift)
            break;  // a clear position ends the run
    }
    return bit != start;
}

// Words this map has beyond the other's keep their bits. An and cannot set a bit, so the tail
// needs no clearing.
void TVODBitmap::AndWith(const TVODBitmap& other) {
    int32_t common = std::min(wordCount_, other.wordCount_);
    for (int32_t i = 0; i < common; ++i)
        words_[i] &= other.words_[i];
}

void TVODBitmap::OrWith(const TVODBitmap& other) {
    int32_t common = std::min(wordCount_, other.wordCount_);
    for (int32_t i = 0; i < common; ++i)
        words_[i] |= other.words_[i];
    // A larger map can bring in bits above this one's size: with 40 bits here and 64 there, bits
    // 41 to 64 are cut again.
    ClearTail();
}

void TVODBitmap::InvertAll() {
    for (int32_t i = 0; i < wordCount_; ++i)
        words_[i] = ~words_[i];
    // Inverting turns the clear tail into ones, which CountSet would otherwise count.
    ClearTail();
}

void TVODBitmap::SetAll() {
    std::fill(words_.begin(), words_.begin() + wordCount_, kAllOnes);
    ClearTail();
}

void TVODBitmap::ClearAll() {
    // Covers the whole allocation, not just the words in use as SetAll does.
    std::fill(words_.begin(), words_.end(), 0u);
}

void TVODBitmap::Assign(const TVODBitmap& other) {
    // Sizing comes first so that words_ has room for the copy.
    SetSize(other.size_);
    std::copy(other.words_.begin(), other.words_.begin() + other.wordCount_, words_.begin());
}
