#pragma once
// The engine's byte streams. TVODStream is the abstract stream (the file
// managers' file stream is the other implementation); TVODMemoryStream is
// the serialization medium of the whole engine: values, rows, keys, catalog
// objects, file headers and blocks are written into and read from one.
//
// Byte forms written by the typed operations (all numbers little-endian):
//   byte, Boolean (0 or 1)      1 byte
//   SmallInt, Word              2 bytes
//   Integer, LongWord           4 bytes
//   Int64, Currency             8 bytes (currency: the integer scaled by 10,000)
//   Double                      8 bytes, IEEE 754 binary64
//   text / bytes, prefixed      length (2 bytes unsigned with the short prefix,
//                               else 4 bytes signed), then the characters;
//                               no terminator
//   text / bytes, fixed width   exactly Width characters (text padded with
//                               blanks, bytes with zeros)
//
// Reads never fail: a value that does not fit in what remains reads as zero
// (or empty) and leaves the position; a length prefix that promises more
// than remains yields what remains.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/foundation/vodcommon.h"

class TVODBlowfish;
class TVODDigest;

// The reflected CRC-32 of IEEE 802.3 without the closing inversion: the
// register starts at all ones and is returned as it stands ("abc" gives
// 0xCADBBE3D, no bytes 0xFFFFFFFF). UpdateCRC32 folds bytes into a register.
inline constexpr uint32_t kCRC32Start = 0xFFFFFFFFu;
uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t count);

class TVODStream {
public:
    virtual ~TVODStream() = default;

    virtual int64_t GetPosition() const = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t GetSize() const = 0;
    virtual void SetSize(int64_t size) = 0;
    // The CRC-32 of the first count bytes (0 = the whole stream); the
    // position is kept.
    virtual uint32_t CalcCRC32(int64_t count);
    // Origin 0 from the start, 1 from the position, 2 from the end.
    virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
    // Reads up to count bytes into bytes at offset; returns the bytes read.
    virtual int32_t ReadDataToBytes(TVODBytes& bytes, int32_t offset, int32_t count) = 0;
    virtual int32_t ReadData(void* buffer, int32_t count) = 0;
    // A 4-byte little-endian number; value is 0 unless all 4 bytes arrived.
    virtual int32_t GetInteger(int32_t& value);
    virtual int32_t GetLongWord(uint32_t& value);
    virtual int32_t WriteDataFromBytes(const TVODBytes& bytes, int32_t offset, int32_t count) = 0;
    virtual int32_t WriteData(const void* buffer, int32_t count) = 0;
    virtual int32_t PutInteger(int32_t value);
    virtual int32_t PutLongWord(uint32_t value);
    // Copies count bytes from the source's position (0 = the whole source,
    // from its start); returns the bytes written.
    virtual int64_t CopyFromStream(TVODStream& source, int64_t count);
};

class TVODMemoryStream : public TVODStream {
public:
    TVODMemoryStream();
    ~TVODMemoryStream() override;
    TVODMemoryStream(const TVODMemoryStream&) = delete;
    TVODMemoryStream& operator=(const TVODMemoryStream&) = delete;

    // Capacity granularity in bytes (8 by default).
    int32_t GrowthStep = 8;
    // When set, a smaller size also shrinks the allocation.
    bool ShrinkOnResize = false;

    // Works on memory that belongs to the caller: the stream reads and
    // writes inside size bytes of it but may not change its size.
    void SetMemory(uint8_t* buffer, int32_t size);
    bool OwnsMemory() const { return ownsMemory_; }
    const uint8_t* Memory() const { return buffer_; }
    uint8_t* Memory() { return buffer_; }

    void SetCapacity(int32_t count);
    int32_t GetCapacity() const { return capacity_; }
    // The bytes allocated apart from the stream object itself.
    int32_t GetHeapCapacity() const { return owned_ ? capacity_ : 0; }
    int64_t GetPosition() const override { return position_; }
    void SetPosition(int64_t position) override;
    int64_t GetSize() const override { return size_; }
    void SetSize(int64_t size) override;
    // SetSize for a buffer that is about to be overwritten whole (a read
    // from a file): growth is neither cleared nor keeps the earlier bytes.
    void SetSizeForOverwrite(int64_t size);
    void Clear() { SetSize(0); }
    int32_t GetRemaining() const { return size_ - position_; }
    uint32_t CalcCRC32(int64_t count) override;
    int64_t Seek(int64_t offset, int32_t origin) override;

    int32_t ReadDataToBytes(TVODBytes& bytes, int32_t offset, int32_t count) override;
    int32_t ReadData(void* buffer, int32_t count) override;
    int32_t WriteDataFromBytes(const TVODBytes& bytes, int32_t offset, int32_t count) override;
    int32_t WriteData(const void* buffer, int32_t count) override;

    // Zeroes count bytes from the position (0 = the rest) and moves past
    // them; the size does not change.
    void ZeroFill(int32_t count);
    // Moves the bytes from the position up to endOffset up by count, making
    // room for an insertion (endOffset + count must lie within the size).
    void OpenGap(int32_t count, int32_t endOffset);
    // Moves the bytes from position + count up to endOffset down to the
    // position and zeroes the count bytes before endOffset.
    void CloseGap(int32_t count, int32_t endOffset);
    // Copies count bytes (0 = the rest) from the position into target's
    // memory at its position; neither position nor size moves.
    void CopyBytesTo(TVODMemoryStream& target, int32_t count);

    // count bytes from the position into target (0 = the rest); advances.
    int32_t WriteToStream(TVODStream& target, int32_t count);
    // The first count bytes (0 = all) into target; the position stays.
    int32_t SaveToStream(TVODStream& target, int32_t count);
    // Reads count bytes from source into this stream at the position and
    // advances (0 = as many as both have left); never past this size.
    int32_t ReadFromStream(TVODStream& source, int32_t count);
    // Reads count bytes (0 = the whole source) into the start of the
    // buffer, growing the size when smaller; the position stays.
    int32_t LoadFromStream(TVODStream& source, int32_t count);

    // The fixed-width reads are inline and direct: a catalog load and every
    // file header read make thousands of them.
    uint8_t ReadByte() { return ReadFixed<uint8_t>(); }
    bool ReadBoolean() { return ReadFixed<uint8_t>() != 0; }
    int16_t ReadSmallInt() { return ReadFixed<int16_t>(); }
    uint16_t ReadWord() { return ReadFixed<uint16_t>(); }
    int32_t ReadInteger() { return ReadFixed<int32_t>(); }
    uint32_t ReadLongWord() { return ReadFixed<uint32_t>(); }
    int64_t ReadInt64() { return ReadFixed<int64_t>(); }
    double ReadDouble();
    int64_t ReadCurrency();
    void ReadString(std::string& s, bool shortPrefix);
    void ReadBytes(TVODBytes& b, bool shortPrefix);
    void ReadFixedString(std::string& s, int32_t width);
    void ReadFixedBytes(TVODBytes& b, int32_t width);

    void WriteByte(uint8_t value);
    void WriteBoolean(bool value);
    void WriteSmallInt(int16_t value);
    void WriteWord(uint16_t value);
    void WriteInteger(int32_t value);
    void WriteLongWord(uint32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    void WriteCurrency(int64_t value);
    // length 0 (or less) writes the whole text, otherwise at most length
    // characters. The short prefix holds at most 65,535.
    void WriteString(const std::string& s, int32_t length = 0, bool shortPrefix = false);
    void WriteBytes(const TVODBytes& b, int32_t length = 0, bool shortPrefix = false);
    void WriteFixedString(const std::string& s, int32_t width);
    void WriteFixedBytes(const TVODBytes& b, int32_t width);

    // Keys the cipher with a password digest and an all-zero vector. The
    // cipher exists only once a key is set (or a stream enciphers without
    // one, with the unkeyed tables).
    void SetCipherKey(const TVODDigest& digest);
    // Enciphers (deciphers) the whole 8-byte blocks of count bytes from the
    // position (0 = the rest) in place, Blowfish in CBC mode, and moves past
    // them; a tail under 8 bytes stays plain. Each call is a message of its
    // own: the chain restarts from the zero vector. This is obfuscation of
    // file contents, not authenticated encryption.
    void EncryptData(int32_t count);
    void DecryptData(int32_t count);

private:
    void CheckOwnership() const;
    // Makes room for a write of count bytes at the position.
    void PrepareWrite(int32_t count);
    bool CanRead(int32_t count) const { return Available() >= count; }
    int32_t Available() const {
        return position_ >= 0 && position_ <= size_ ? size_ - position_ : 0;
    }
    template <class T>
    T ReadFixed() {
        T value{};
        if (!CanRead(sizeof(T)))
            return value;
        std::memcpy(&value, buffer_ + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }
    template <class T>
    void WriteFixed(T value);
    int32_t ReadLength(bool shortPrefix);
    TVODBlowfish& Cipher();
    void WriteLengthPrefixed(const void* data, int32_t available, int32_t length, bool shortPrefix);

    // Capacities up to this many bytes live in the stream itself: most
    // values (numbers, short texts) then cost no allocation of their own.
    static constexpr int32_t kInlineBytes = 24;

    bool ownsMemory_ = true;            // first: packs beside the public flags
    std::unique_ptr<uint8_t[]> owned_;  // the allocation when the stream owns a large one
    uint8_t* buffer_ = nullptr;         // the memory; null when the capacity is 0
    int32_t size_ = 0;                  // bytes of valid content
    int32_t position_ = 0;              // next read or write
    int32_t writeEnd_ = 0;              // end of the write in progress
    int32_t capacity_ = 0;              // bytes allocated, a multiple of GrowthStep
    std::unique_ptr<TVODBlowfish> cipher_;
    alignas(8) uint8_t inline_[kInlineBytes];  // the memory of a small capacity
};
