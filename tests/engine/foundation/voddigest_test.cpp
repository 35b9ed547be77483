/*
 * Checks the digest class against known MD5 values and the Blowfish class against known cipher
 * blocks. The digest tests feed the same bytes whole, in pieces and through copies, and expect one
 * result, then send a digest through a memory stream. The cipher tests encrypt and decrypt single
 * blocks, then switch between keys on one thread, where the key expansion is shared state. Bytes
 * are compared as lower-case hex text so that a failure prints readably.
 */
#include "engine/foundation/voddigest.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "engine/foundation/vodstream.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

// Takes two characters for each byte, high half first, so the text needs an even length.
// std::stoul throws when a pair does not start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string MD5(const std::string& text) {
    TVODDigest d;
    d.DigestText(text);
    return Hex(d.Digest().data(), 16);
}

// MD5 appends one marker byte and an eight-byte length, and works on blocks of 64. 55 characters
// are the most that fit in one block (55 + 1 + 8 = 64), 56 push the length into a second block,
// and 64 leave a block of padding alone.
TEST(TVODDigest, MatchesTheReferenceDigestsAcrossPaddingBoundaries) {
    EXPECT_EQ(MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(MD5(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(MD5(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    EXPECT_EQ(
        MD5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(TVODDigest, UpdateInPiecesEqualsOneUpdate) {
    std::string text(200, 'q');
    TVODDigest whole, pieces;
    whole.DigestText(text);
    // 200 bytes in steps of 37 make five full pieces and a last one of 15, so pieces cross the
    // 64-byte block boundaries at uneven places.
    for (size_t i = 0; i < text.size(); i += 37)
        pieces.Update(text.data() + i, static_cast<int32_t>(std::min<size_t>(37, text.size() - i)));
    pieces.Finish();
    EXPECT_TRUE(whole.SameDigest(pieces));

    // A copy taken half-way carries the state computed so far; one taken
    // after Finish starts anew at its next Update.
    TVODDigest half;
    // 100 bytes are one full block and 36 waiting bytes, so a copy is right only if it carries
    // both the running state and the unfinished block.
    half.Update(text.data(), 100);
    TVODDigest copy(half);
    TVODDigest assigned;
    assigned = half;
    for (TVODDigest* d : {&half, &copy, &assigned}) {
        d->Update(text.data() + 100, 100);
        d->Finish();
        EXPECT_TRUE(whole.SameDigest(*d));
    }
    TVODDigest again(half);
    again.Update(text.data(), 200);
    again.Finish();
    EXPECT_TRUE(whole.SameDigest(again));
}

TEST(TVODDigest, AssignCompareAndStreamRoundTrip) {
    TVODDigest a, b, c;
    a.DigestText("password");
    b.DigestText("password");
    EXPECT_TRUE(a.SameDigest(b));
    c.DigestText("Password");
    EXPECT_FALSE(a.SameDigest(c));
    c.Assign(a);
    EXPECT_TRUE(c.SameDigest(a));

    TVODMemoryStream s;
    a.WriteToStream(s);
    EXPECT_EQ(s.GetSize(), 16);
    s.SetPosition(0);
    TVODDigest read;
    read.ReadFromStream(s);
    EXPECT_TRUE(read.SameDigest(a));

    // A short read keeps the bytes it did not get.
    TVODDigest partial;
    partial.Assign(c);
    // Gives the digest bytes that differ from a's, so that bytes kept and bytes read can be told
    // apart below.
    partial.DigestText("other");
    auto before = partial.Digest();
    // Only four of the 16 bytes are left from here. They land at the front of the digest, and its
    // bytes 4 to 15 stay as they were.
    s.SetPosition(12);
    partial.ReadFromStream(s);
    EXPECT_EQ(Hex(partial.Digest().data(), 4), Hex(a.Digest().data() + 12, 4));
    EXPECT_EQ(Hex(partial.Digest().data() + 4, 12), Hex(before.data() + 4, 12));
}

TEST(TVODBlowfish, ReproducesThePublishedSingleBlockVectors) {
    for (auto [key, plain, cipher] : {
             std::tuple{"0000000000000000", "0000000000000000", "4ef997456198dd78"},
             {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
             {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
             {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
         }) {
        TVODBlowfish bf;
        auto k = FromHex(key);
        bf.SetKey(k.data(), 8, nullptr);
        auto block = FromHex(plain);
        bf.EncryptCBC(block.data(), 0);  // a zero chain: the plain block cipher
        EXPECT_EQ(Hex(block.data(), 8), cipher) << key;
        // After encrypting, the CBC chain holds the cipher block. Without the reset, decrypting
        // would mix that block into the result instead of zeros.
        bf.ResetChain();
        bf.DecryptCBC(block.data(), 0);
        EXPECT_EQ(Hex(block.data(), 8), plain);
    }
}

// Ciphers of one thread share the expansion of the key set last: a key set
// again, or another key that begins with the same bytes, must still give
// the cipher of its own key.
TEST(TVODBlowfish, KeysSetAgainOrSharingAPrefixEncipherByTheirOwnKey) {
    // Builds a new cipher object on each call, so only state shared by the thread can carry over
    // from one call to the next.
    auto encrypt = [](const std::vector<uint8_t>& key, int32_t length) {
        TVODBlowfish bf;
        bf.SetKey(key.data(), length, nullptr);
        auto block = FromHex("1000000000000001");
        bf.EncryptCBC(block.data(), 0);
        return Hex(block.data(), 8);
    };
    const auto key = FromHex("3000000000000000");
    std::string fresh;  // the one-byte key expanded on a thread of its own
    // A new thread has set no key before, so this result cannot depend on an earlier expansion.
    // The join comes before fresh is read.
    std::thread([&] { fresh = encrypt(key, 1); }).join();
    // The order matters: the second call sets the same key again, the third sets a shorter key
    // with the same first byte, and the second round goes back from the short key to the long one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(encrypt(key, 8), "7d856f9a613063f2");
        EXPECT_EQ(encrypt(key, 8), "7d856f9a613063f2");
        EXPECT_EQ(encrypt(key, 1), fresh);
    }
    // If both keys gave the same block, the checks above could not tell a wrongly reused expansion
    // from a right one.
    EXPECT_NE(fresh, "7d856f9a613063f2");
}

// 57 bytes is one more than the 448 bits Blowfish allows. A null key is refused even when the
// length given with it is valid.
TEST(TVODBlowfish, RefusesKeysOfUnsupportedLength) {
    TVODBlowfish bf;
    uint8_t key[57] = {};
    EXPECT_THROW(bf.SetKey(key, 0, nullptr), Exception);
    EXPECT_THROW(bf.SetKey(key, 57, nullptr), Exception);
    EXPECT_THROW(bf.SetKey(nullptr, 8, nullptr), Exception);
}

}  // namespace
