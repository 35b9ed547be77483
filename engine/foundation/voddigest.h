#pragma once
// MD5 message digests and the Blowfish block cipher in CBC mode. The engine
// never stores a password: headers hold the MD5 digest of the password, and
// the 16 digest bytes of the encryption password key Blowfish for enciphered
// contents (see TVODMemoryStream::EncryptData).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TVODStream;

class TVODDigest {
public:
    TVODDigest() = default;
    TVODDigest(const TVODDigest& other);
    TVODDigest& operator=(const TVODDigest& other);
    TVODDigest(TVODDigest&&) noexcept = default;
    TVODDigest& operator=(TVODDigest&&) noexcept = default;
    ~TVODDigest();

    void Reset();
    void Update(const void* data, int32_t count);
    // Pads, stores the digest and drops the working state (the digest stays;
    // a next Update starts a new message).
    void Finish();
    // The digest of a text's bytes: Reset, Update, Finish.
    void DigestText(const std::string& text);

    void Assign(const TVODDigest& other) { digest_ = other.digest_; }
    bool SameDigest(const TVODDigest& other) const { return digest_ == other.digest_; }
    // The 16 digest bytes at the stream's position. A read with fewer than
    // 16 bytes left keeps the bytes it did not get.
    void WriteToStream(TVODStream& stream) const;
    void ReadFromStream(TVODStream& stream);

    const std::array<uint8_t, 16>& Digest() const { return digest_; }

    // The state of a digest being computed.
    struct TWork {
        uint32_t State[4];
        uint32_t BitCount[2];  // message length in bits, low word first
        uint8_t Buffer[64];    // partial input block
    };

private:
    // Most digests are kept results (file headers hold three): the working
    // state exists only from the first Update to Finish.
    TWork& Work();

    std::array<uint8_t, 16> digest_{};
    std::unique_ptr<TWork> work_;
};

class TVODBlowfish {
public:
    // Loads the initial tables and folds in a key of 1 to 56 bytes; iv is 8
    // bytes or null for zeros. The chain starts at iv.
    void SetKey(const uint8_t* key, int32_t keyLength, const uint8_t* iv);

    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // One 8-byte block at buffer + offset, halves read and written
    // big-endian, chained with the previous ciphertext.
    void EncryptCBC(uint8_t* buffer, int32_t offset);
    void DecryptCBC(uint8_t* buffer, int32_t offset);
    void ResetChain() { chain_ = iv_; }
    static void XorChain(uint8_t* buffer, int32_t offset, const std::array<uint8_t, 8>& chain);

private:
    uint32_t F(uint32_t x) const;

    std::array<uint8_t, 8> iv_{};
    std::array<uint8_t, 8> chain_{};
    uint32_t p_[18] = {};
    uint32_t s_[4][256] = {};
};
