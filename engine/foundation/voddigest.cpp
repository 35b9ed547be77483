/*
 * Computes MD5 digests and runs Blowfish with cipher block chaining over 8-byte blocks. A digest
 * is fed in pieces through Update; its working state is created on first use, and Finish turns it
 * into the 16 digest bytes and drops it, so a later Update starts a new message. DigestText does
 * the whole run for one string. For the cipher, SetKey has to come first: it fills the tables both
 * block routines read and sets the chain value that EncryptCBC and DecryptCBC carry from block to
 * block. Blocks must therefore be decrypted in the order they were encrypted, starting from the
 * same initial vector.
 */
#include "engine/foundation/voddigest.h"

#include <cstring>
#include <memory>

#include "engine/foundation/vodstream.h"

// ---- MD5 ------------------------------------------------------------------

namespace voddigest {

// n must be 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: 01 02 03
// 04 gives 0x04030201.
inline uint32_t LoadLE(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// One MD5 step. The calls rotate the register names instead of moving values, so four steps update
// a, d, c and b once each. The macro brings its own semicolons, which is why the calls have none.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
    a += f(b, c, d) + (x) + (t);         \
    a = Rotl(a, s) + b;
// Takes the bit of y where x is set and the bit of z where it is not; MD5_G chooses in the same
// way with z as the selector.
#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Mixes one 64-byte block into the state in four rounds of 16 steps. Each round reads all sixteen
// words, but in its own order: the second advances the index by 5 modulo 16, the third by 3, the
// fourth by 7.
void DigestTransform(TVODDigest::TWork& work, const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);
    // The rounds run on copies because the old state is needed again at the end, where the results
    // are added to it.
    uint32_t a = work.State[0], b = work.State[1], c = work.State[2], d = work.State[3];

    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xD76AA478)
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xE8C7B756)
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070DB)
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xC1BDCEEE)
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xF57C0FAF)
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787C62A)
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xA8304613)
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xFD469501)
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098D8)
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8B44F7AF)
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xFFFF5BB1)
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895CD7BE)
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6B901122)
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xFD987193)
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xA679438E)
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49B40821)

    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xF61E2562)
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xC040B340)
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265E5A51)
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xE9B6C7AA)
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xD62F105D)
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453)
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xD8A1E681)
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xE7D3FBC8)
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21E1CDE6)
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xC33707D6)
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xF4D50D87)
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455A14ED)
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xA9E3E905)
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xFCEFA3F8)
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676F02D9)
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8D2A4C8A)

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xFFFA3942)
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771F681)
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6D9D6122)
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xFDE5380C)
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xA4BEEA44)
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4BDECFA9)
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xF6BB4B60)
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xBEBFBC70)
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289B7EC6)
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xEAA127FA)
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xD4EF3085)
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881D05)
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xD9D4D039)
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xE6DB99E5)
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1FA27CF8)
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xC4AC5665)

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xF4292244)
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432AFF97)
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xAB9423A7)
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xFC93A039)
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655B59C3)
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8F0CCC92)
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xFFEFF47D)
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845DD1)
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6FA87E4F)
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xFE2CE6E0)
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xA3014314)
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4E0811A1)
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xF7537E82)
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xBD3AF235)
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2AD7D2BB)
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xEB86D391)

    work.State[0] += a;
    work.State[1] += b;
    work.State[2] += c;
    work.State[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void DigestStart(TVODDigest::TWork& work) {
    work.State[0] = 0x67452301;
    work.State[1] = 0xEFCDAB89;
    work.State[2] = 0x98BADCFE;
    work.State[3] = 0x10325476;
    work.BitCount[0] = work.BitCount[1] = 0;
    std::memset(work.Buffer, 0, sizeof work.Buffer);
}

// Between calls Buffer holds the bytes that do not yet fill a block, and BitCount the length of
// the whole message as a 64-bit number, low word first. Whole blocks after the first are
// transformed straight from the input.
void DigestUpdate(TVODDigest::TWork& work, const void* data, int32_t count) {
    if (count <= 0 || data == nullptr)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(data);
    // Bytes already waiting in Buffer: after 70 bytes BitCount[0] is 560, and 560 / 8 modulo 64 is
    // 6.
    uint32_t index = (work.BitCount[0] >> 3) & 0x3F;
    uint32_t bits = static_cast<uint32_t>(count) << 3;
    work.BitCount[0] += bits;
    // An unsigned sum smaller than what was added has wrapped, so a carry goes into the high word.
    if (work.BitCount[0] < bits)
        ++work.BitCount[1];
    // These are the top bits of count that the shift by 3 pushed out of the low word.
    work.BitCount[1] += static_cast<uint32_t>(count) >> 29;

    uint32_t n = static_cast<uint32_t>(count);
    uint32_t i = 0;
    uint32_t partLen = 64 - index;
    if (n >= partLen) {
        std::memcpy(work.Buffer + index, input, partLen);
        DigestTransform(work, work.Buffer);
        // Goes on while a whole block is left. With 10 bytes waiting and 200 new ones, 54 complete
        // the buffer, the blocks at 54 and 118 follow, and the last 18 bytes are kept.
        for (i = partLen; i + 63 < n; i += 64)
            DigestTransform(work, input + i);
        index = 0;
    }
    // If no block was completed, i is still 0 and the input is appended at index; otherwise the
    // rest, at most 63 bytes, goes to the front.
    std::memcpy(work.Buffer + index, input + i, n - i);
}

void DigestFinish(TVODDigest::TWork& work, uint8_t digest[16]) {
    static const uint8_t padding[64] = {0x80};
    uint8_t lengthBytes[8];
    // The length has to be taken before the padding is added, because DigestUpdate counts the
    // padding too.
    StoreLE(lengthBytes, work.BitCount[0]);
    StoreLE(lengthBytes + 4, work.BitCount[1]);
    uint32_t index = (work.BitCount[0] >> 3) & 0x3F;
    // Pads with at least one byte up to 56 modulo 64, leaving room for the length: an index of 3
    // takes 53 bytes, an index of 60 takes 60 and runs into another block.
    uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    DigestUpdate(work, padding, static_cast<int32_t>(padLen));
    // These 8 bytes complete the last block, so it is transformed here and State is final.
    DigestUpdate(work, lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        StoreLE(digest + 4 * i, work.State[i]);
    // The initial values are gone after this; work needs DigestStart before it can take another
    // message.
    std::memset(&work, 0, sizeof work);
}

}  // namespace voddigest

// The working state is duplicated, not shared, so a digest copied halfway can be continued
// separately from the original.
TVODDigest::TVODDigest(const TVODDigest& other)
    : digest_(other.digest_),
      work_(other.work_ ? std::make_unique<TWork>(*other.work_) : nullptr) {}

TVODDigest& TVODDigest::operator=(const TVODDigest& other) {
    if (this != &other) {
        digest_ = other.digest_;
        work_ = other.work_ ? std::make_unique<TWork>(*other.work_) : nullptr;
    }
    return *this;
}

TVODDigest::~TVODDigest() = default;

// Creates and starts the state on demand; Finish without any Update thus gives the digest of the
// empty message.
TVODDigest::TWork& TVODDigest::Work() {
    if (!work_) {
        work_ = std::make_unique<TWork>();
        voddigest::DigestStart(*work_);
    }
    return *work_;
}

void TVODDigest::Reset() {
    digest_.fill(0);
    work_.reset();
}

void TVODDigest::Update(const void* data, int32_t count) {
    voddigest::DigestUpdate(Work(), data, count);
}

void TVODDigest::Finish() {
    voddigest::DigestFinish(Work(), digest_.data());
    work_.reset();
}

// Also discards a message begun with Update, so the next Update starts afresh.
void TVODDigest::DigestText(const std::string& text) {
    // Computed in place: no working state is kept.
    TWork work;
    voddigest::DigestStart(work);
    voddigest::DigestUpdate(work, text.data(), static_cast<int32_t>(text.size()));
    voddigest::DigestFinish(work, digest_.data());
    work_.reset();
}

// Straight from and into the digest's own bytes: a table's header carries
// digests, and every opening reads them.
void TVODDigest::WriteToStream(TVODStream& stream) const {
    stream.WriteData(digest_.data(), 16);
}

void TVODDigest::ReadFromStream(TVODStream& stream) {
    stream.ReadData(digest_.data(), 16);
}

// ---- Blowfish ---------------------------------------------------------------

namespace {

// The published initial P-array and S-boxes: the hexadecimal digits of the
// fractional part of pi.
#include "engine/foundation/voddigest_pi.inc"

// Blowfish reads its words high byte first, unlike MD5 above: 01 02 03 04 gives 0x01020304.
inline uint32_t LoadBE(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void StoreBE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// Each byte of x, from the highest down, indexes its own S-box; the additions wrap modulo 2^32.
uint32_t TVODBlowfish::F(uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

// A key outside 1 to 56 bytes throws before anything is changed. A given iv must hold 8 bytes.
void TVODBlowfish::SetKey(const uint8_t* key, int32_t keyLength, const uint8_t* iv) {
    if (key == nullptr || keyLength < 1 || keyLength > 56)
        throw Exception("Blowfish key length must be 1 to 56 bytes");
    if (iv)
        std::memcpy(iv_.data(), iv, 8);
    else
        iv_.fill(0);
    // Set before the lookup below, so the chain restarts even when the expansion is only copied.
    chain_ = iv_;
    // Expanding a key runs 521 block encryptions; files that are opened
    // often (the configuration's header on every database open) set the
    // same key again and again, so the last expansion of each thread is
    // kept and copied when its key comes back.
    struct TExpandedKey {
        int32_t length = 0;
        uint8_t key[56] = {};
        uint32_t p[18] = {};
        uint32_t s[4][256] = {};
    };
    // One per thread, so no lock is needed.
    thread_local std::unique_ptr<TExpandedKey> last;
    // The length is compared first, so a key that is merely the beginning of the kept one does not
    // match.
    if (last && last->length == keyLength && std::memcmp(last->key, key, keyLength) == 0) {
        std::memcpy(p_, last->p, sizeof p_);
        std::memcpy(s_, last->s, sizeof s_);
        return;
    }
    std::memcpy(p_, kInitialP, sizeof p_);
    std::memcpy(s_, kInitialS, sizeof s_);
    int32_t k = 0;
    // The key repeats over the 72 bytes of the P-array: with 5 bytes, the first word takes bytes 0
    // to 3 and the second 4, 0, 1, 2.
    for (uint32_t& p : p_) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | key[k];
            k = (k + 1) % keyLength;
        }
        p ^= word;
    }
    // Each output is the next input and at once replaces two table words, which the following
    // encryptions already use. The order, P-array first and then the boxes, is therefore part of
    // the result.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptBlock(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (auto& box : s_)
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    if (!last)
        last = std::make_unique<TExpandedKey>();
    last->length = keyLength;
    std::memcpy(last->key, key, keyLength);
    std::memcpy(last->p, p_, sizeof p_);
    std::memcpy(last->s, s_, sizeof s_);
}

// Changes one half from the other; the calls alternate the names instead of swapping the halves.
#define BF_ROUND(a, b, n) a ^= F(b) ^ p_[n];

// Sixteen rounds between two whitening words. The halves leave crossed over, which lets
// DecryptBlock undo this with the same steps and p_ taken from 17 down to 0.
void TVODBlowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left ^ p_[0], r = right;
    BF_ROUND(r, l, 1)
    BF_ROUND(l, r, 2)
    BF_ROUND(r, l, 3)
    BF_ROUND(l, r, 4)
    BF_ROUND(r, l, 5)
    BF_ROUND(l, r, 6)
    BF_ROUND(r, l, 7)
    BF_ROUND(l, r, 8)
    BF_ROUND(r, l, 9)
    BF_ROUND(l, r, 10)
    BF_ROUND(r, l, 11)
    BF_ROUND(l, r, 12)
    BF_ROUND(r, l, 13)
    BF_ROUND(l, r, 14)
    BF_ROUND(r, l, 15)
    BF_ROUND(l, r, 16)
    left = r ^ p_[17];
    right = l;
}

void TVODBlowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left ^ p_[17], r = right;
    BF_ROUND(r, l, 16)
    BF_ROUND(l, r, 15)
    BF_ROUND(r, l, 14)
    BF_ROUND(l, r, 13)
    BF_ROUND(r, l, 12)
    BF_ROUND(l, r, 11)
    BF_ROUND(r, l, 10)
    BF_ROUND(l, r, 9)
    BF_ROUND(r, l, 8)
    BF_ROUND(l, r, 7)
    BF_ROUND(r, l, 6)
    BF_ROUND(l, r, 5)
    BF_ROUND(r, l, 4)
    BF_ROUND(l, r, 3)
    BF_ROUND(r, l, 2)
    BF_ROUND(l, r, 1)
    left = r ^ p_[0];
    right = l;
}

#undef BF_ROUND

void TVODBlowfish::XorChain(uint8_t* buffer, int32_t offset, const std::array<uint8_t, 8>& chain) {
    for (int i = 0; i < 8; ++i)
        buffer[offset + i] ^= chain[i];
}

// Works in place on the 8 bytes at offset. The chain goes in before encryption, and the resulting
// ciphertext becomes the chain for the next block.
void TVODBlowfish::EncryptCBC(uint8_t* buffer, int32_t offset) {
    XorChain(buffer, offset, chain_);
    uint32_t l = LoadBE(buffer + offset), r = LoadBE(buffer + offset + 4);
    EncryptBlock(l, r);
    StoreBE(buffer + offset, l);
    StoreBE(buffer + offset + 4, r);
    std::memcpy(chain_.data(), buffer + offset, 8);
}

void TVODBlowfish::DecryptCBC(uint8_t* buffer, int32_t offset) {
    // Decryption overwrites the buffer, but its ciphertext is the next block's chain value, so it
    // is saved first.
    std::array<uint8_t, 8> cipherText;
    std::memcpy(cipherText.data(), buffer + offset, 8);
    uint32_t l = LoadBE(buffer + offset), r = LoadBE(buffer + offset + 4);
    DecryptBlock(l, r);
    StoreBE(buffer + offset, l);
    StoreBE(buffer + offset + 4, r);
    XorChain(buffer, offset, chain_);
    // Only now may the chain move on; the XOR above still needed the previous block's value.
    chain_ = cipherText;
}
