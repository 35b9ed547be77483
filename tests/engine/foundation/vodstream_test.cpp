#include "engine/foundation/vodstream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/voddigest.h"

namespace {

TVODBytes Contents(const TVODMemoryStream& s) {
    return TVODBytes(s.Memory(), s.Memory() + s.GetSize());
}

// A stream that is not a memory stream, so the general implementations of
// TVODStream (CRC-32, copying, 4-byte get and put) run.
class PlainStream : public TVODStream {
public:
    TVODMemoryStream inner;
    int64_t GetPosition() const override { return inner.GetPosition(); }
    void SetPosition(int64_t p) override { inner.SetPosition(p); }
    int64_t GetSize() const override { return inner.GetSize(); }
    void SetSize(int64_t s) override { inner.SetSize(s); }
    int64_t Seek(int64_t o, int32_t origin) override { return inner.Seek(o, origin); }
    int32_t ReadDataToBytes(TVODBytes& b, int32_t off, int32_t n) override {
        return inner.ReadDataToBytes(b, off, n);
    }
    int32_t ReadData(void* buf, int32_t n) override { return inner.ReadData(buf, n); }
    int32_t WriteDataFromBytes(const TVODBytes& b, int32_t off, int32_t n) override {
        return inner.WriteDataFromBytes(b, off, n);
    }
    int32_t WriteData(const void* buf, int32_t n) override { return inner.WriteData(buf, n); }
};

TEST(TVODMemoryStream, LengthPrefixedAndFixedWidthTexts) {
    TVODMemoryStream s;
    s.WriteString("ab", 0, true);
    EXPECT_EQ(Contents(s), (TVODBytes{2, 0, 'a', 'b'}));
    s.Clear();
    s.WriteString("ab", 0, false);
    EXPECT_EQ(Contents(s), (TVODBytes{2, 0, 0, 0, 'a', 'b'}));
    s.Clear();
    s.WriteString("abcdef", 3, false);
    s.WriteFixedString("abc", 5);
    s.WriteFixedString("abcdef", 4);
    s.WriteFixedBytes(TVODBytes{7}, 3);
    EXPECT_EQ(Contents(s), (TVODBytes{3, 0, 0, 0, 'a', 'b', 'c', 'a', 'b', 'c', ' ', ' ', 'a', 'b',
                                      'c', 'd', 7, 0, 0}));
    s.SetPosition(0);
    std::string text;
    s.ReadString(text, false);
    EXPECT_EQ(text, "abc");
    s.ReadFixedString(text, 5);
    EXPECT_EQ(text, "abc  ");
    EXPECT_THROW(s.WriteString(std::string(70000, 'x'), 0, true), Exception);
}

// Writes that take space without bytes of their own show zeros where the
// stream grows, never what an emptied stream held before; bytes already in
// the size stay. Cleared and rewritten as records are, in small writes.
TEST(TVODMemoryStream, SpaceTakenWithoutBytesIsZeroedNeverOldContents) {
    TVODMemoryStream s;
    s.GrowthStep = 64;
    for (int32_t round = 0; round < 3; ++round) {
        s.Clear();
        s.WriteFixedString("QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ", 40);
        s.Clear();
        s.WriteInteger(0x01020304);
        s.WriteData(nullptr, 3);
        s.WriteBytes(TVODBytes{}, 5, false);
        s.WriteByte(9);
        EXPECT_EQ(Contents(s), (TVODBytes{4, 3, 2, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
        // Inside the size a write of no bytes moves past what is there.
        s.SetPosition(1);
        s.WriteData(nullptr, 2);
        EXPECT_EQ(s.Memory()[1], 3);
        EXPECT_EQ(s.GetPosition(), 3);
    }
}

TEST(TVODMemoryStream, TypedValuesRoundTripLittleEndian) {
    TVODMemoryStream s;
    s.WriteByte(0xAB);
    s.WriteBoolean(true);
    s.WriteSmallInt(-2);
    s.WriteWord(0xBEEF);
    s.WriteInteger(-123456);
    s.WriteLongWord(0xDEADBEEF);
    s.WriteInt64(-(int64_t{1} << 40));
    s.WriteDouble(1.5);
    s.WriteCurrency(123450000);
    s.WriteBytes(TVODBytes{1, 2, 3}, 0, true);
    EXPECT_EQ(s.GetSize(), 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 8 + 5);
    EXPECT_EQ(s.Memory()[6], 0xC0);  // -123456 = 0xFFFE1DC0, low byte first
    s.SetPosition(0);
    EXPECT_EQ(s.ReadByte(), 0xAB);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_EQ(s.ReadSmallInt(), -2);
    EXPECT_EQ(s.ReadWord(), 0xBEEF);
    EXPECT_EQ(s.ReadInteger(), -123456);
    EXPECT_EQ(s.ReadLongWord(), 0xDEADBEEFu);
    EXPECT_EQ(s.ReadInt64(), -(int64_t{1} << 40));
    EXPECT_EQ(s.ReadDouble(), 1.5);
    EXPECT_EQ(s.ReadCurrency(), 123450000);
    TVODBytes b;
    s.ReadBytes(b, true);
    EXPECT_EQ(b, (TVODBytes{1, 2, 3}));
    EXPECT_EQ(s.ReadByte(), 0);  // at the end
}

TEST(TVODMemoryStream, ShortAndCorruptReadsYieldZeroValues) {
    TVODMemoryStream s;
    s.WriteFixedBytes(TVODBytes{1, 2, 3}, 3);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), 0);

    // A prefix that promises more than remains yields what remains.
    s.Clear();
    s.WriteInteger(16);
    s.WriteFixedString("xyz", 3);
    s.SetPosition(0);
    std::string text;
    s.ReadString(text, false);
    EXPECT_EQ(text, "xyz");
    EXPECT_EQ(s.GetPosition(), s.GetSize());

    // A negative prefix reads as an empty text.
    s.Clear();
    s.WriteInteger(-5);
    s.WriteFixedString("xyz", 3);
    s.SetPosition(0);
    s.ReadString(text, false);
    EXPECT_EQ(text, "");
    TVODBytes b{9};
    s.SetPosition(0);
    s.ReadBytes(b, false);
    EXPECT_TRUE(b.empty());

    // A position moved outside the contents transfers nothing.
    s.Seek(-10, 0);
    EXPECT_EQ(s.ReadInteger(), 0);
    char buf[4];
    EXPECT_EQ(s.ReadData(buf, 4), 0);
    s.Seek(100, 2);
    EXPECT_EQ(s.GetPosition(), s.GetSize() + 100);
    EXPECT_EQ(s.ReadData(buf, 4), 0);
    s.ReadFixedString(text, 10);
    EXPECT_EQ(text, "");
}

TEST(TVODMemoryStream, PositionClampsButSeekDoesNot) {
    TVODMemoryStream s;
    s.WriteFixedString("abcdefgh", 8);
    s.SetPosition(-5);
    EXPECT_EQ(s.GetPosition(), 0);
    s.SetPosition(18);
    EXPECT_EQ(s.GetPosition(), 8);
    EXPECT_EQ(s.Seek(10, 2), 18);
    EXPECT_EQ(s.Seek(-3, 1), 15);
    // A write beyond the end grows the stream with zeros in between.
    s.WriteByte(1);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.Memory()[8], 0);
    s.Seek(-1, 0);
    EXPECT_THROW(s.WriteByte(1), Exception);
}

TEST(TVODMemoryStream, GrowthIsZeroFilledAndShrinkingKeepsTheCapacity) {
    TVODMemoryStream s;
    s.GrowthStep = 16;
    s.WriteFixedString("abcdefghij", 10);
    EXPECT_EQ(s.GetCapacity(), 16);
    s.SetSize(2);
    EXPECT_EQ(s.GetCapacity(), 16);
    s.SetSize(10);
    EXPECT_EQ(Contents(s), (TVODBytes{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}));
    s.ShrinkOnResize = true;
    s.SetSize(0);
    EXPECT_EQ(s.GetCapacity(), 0);
    EXPECT_EQ(s.Memory(), nullptr);
}

// Contents survive every move between the stream's own small buffer and a
// heap allocation: growing out of it, shrinking back into it, and growing
// within it; only a heap allocation counts as memory apart from the stream.
TEST(TVODMemoryStream, ContentsSurviveMovesBetweenSmallAndLargeBuffers) {
    TVODMemoryStream s;
    s.ShrinkOnResize = true;
    s.WriteFixedString("abcdef", 6);
    EXPECT_EQ(s.GetHeapCapacity(), 0);
    s.SetSize(12);
    EXPECT_EQ(Contents(s), (TVODBytes{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 0, 0, 0}));
    s.SetPosition(12);
    const std::string tail(300, 'x');
    s.WriteFixedString(tail, 300);
    ASSERT_EQ(s.GetSize(), 312);
    EXPECT_GE(s.GetHeapCapacity(), 312);
    EXPECT_EQ(std::memcmp(s.Memory(), "abcdef\0\0\0\0\0\0xxx", 15), 0);
    EXPECT_EQ(s.Memory()[311], 'x');
    s.SetSize(7);
    EXPECT_EQ(s.GetHeapCapacity(), 0);
    EXPECT_EQ(Contents(s), (TVODBytes{'a', 'b', 'c', 'd', 'e', 'f', 0}));
    s.SetSize(40);
    EXPECT_EQ(Contents(s),
              (TVODBytes{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Memory of the caller's is never counted nor freed by the stream.
    uint8_t memory[4] = {1, 2, 3, 4};
    s.SetMemory(memory, 4);
    EXPECT_EQ(s.GetHeapCapacity(), 0);
    EXPECT_EQ(Contents(s), (TVODBytes{1, 2, 3, 4}));
}

// A read buffer's growth: all of it is the stream's to write, a shrink
// keeps the bytes as SetSize does, and the caller's memory is refused.
TEST(TVODMemoryStream, SizeForOverwriteGrowsTheAllocationAndShrinksLikeSetSize) {
    TVODMemoryStream s;
    s.WriteFixedString("abcdef", 6);
    s.SetSizeForOverwrite(4);
    EXPECT_EQ(Contents(s), (TVODBytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(s.GetPosition(), 4);
    s.SetSizeForOverwrite(5000);
    EXPECT_EQ(s.GetSize(), 5000);
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_GE(s.GetHeapCapacity(), 5000);
    std::memset(s.Memory(), 'x', 5000);
    s.SetSize(5002);
    EXPECT_EQ(s.Memory()[4999], 'x');
    EXPECT_EQ(s.Memory()[5001], 0);

    uint8_t memory[8] = {};
    TVODMemoryStream foreign;
    foreign.SetMemory(memory, 8);
    EXPECT_THROW(foreign.SetSizeForOverwrite(16), Exception);
    EXPECT_EQ(foreign.GetSize(), 8);
}

TEST(TVODMemoryStream, ForeignMemoryCannotBeResized) {
    uint8_t memory[8] = {};
    TVODMemoryStream s;
    s.SetMemory(memory, 8);
    s.WriteInteger(0x01020304);
    EXPECT_EQ(memory[0], 4);
    s.SetPosition(6);
    try {
        s.WriteInteger(1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot reallocate memory stream when stream does not own memory");
    }
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_THROW(s.SetSize(4), Exception);
}

TEST(TVODMemoryStream, GapsAndCopiesCheckTheirRanges) {
    TVODMemoryStream s;
    s.WriteFixedString("abcdef", 6);
    s.WriteFixedBytes({}, 2);
    s.SetPosition(1);
    s.OpenGap(2, 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 8), "abcbcdef");
    s.CloseGap(2, 8);
    EXPECT_EQ(Contents(s), (TVODBytes{'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));
    EXPECT_THROW(s.OpenGap(4, 6), Exception);
    EXPECT_THROW(s.CloseGap(8, 8), Exception);
    s.SetPosition(0);
    s.ZeroFill(2);
    EXPECT_EQ(s.Memory()[1], 0);
    EXPECT_EQ(s.GetPosition(), 2);

    TVODMemoryStream target;
    target.WriteFixedBytes({}, 4);
    target.SetPosition(1);
    s.CopyBytesTo(target, 3);
    EXPECT_EQ(Contents(target), (TVODBytes{0, 'c', 'd', 'e'}));
    EXPECT_EQ(s.GetPosition(), 2);
    EXPECT_THROW(s.CopyBytesTo(target, 4), Exception);
    TVODBytes small(2);
    EXPECT_THROW(s.ReadDataToBytes(small, 1, 2), Exception);
}

TEST(TVODMemoryStream, StreamToStreamTransfers) {
    TVODMemoryStream source, target;
    source.WriteFixedString("0123456789", 10);
    target.WriteFixedString(std::string(20, '.'), 20);
    EXPECT_EQ(target.LoadFromStream(source, 0), 10);
    EXPECT_EQ(target.GetSize(), 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()), 12), "0123456789..");

    // An explicit count never reads past this stream's size.
    target.SetPosition(15);
    source.SetPosition(0);
    EXPECT_EQ(target.ReadFromStream(source, 100), 5);
    EXPECT_EQ(target.GetSize(), 20);

    TVODMemoryStream out;
    source.SetPosition(4);
    EXPECT_EQ(source.WriteToStream(out, 0), 6);
    EXPECT_EQ(source.GetPosition(), 10);
    EXPECT_EQ(source.SaveToStream(out, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), 8), "45678901");
    EXPECT_EQ(source.WriteToStream(source, 0), 0);  // nothing left
}

TEST(CalcCRC32, KeepsTheRegisterUninverted) {
    TVODMemoryStream s;
    EXPECT_EQ(s.CalcCRC32(0), 0xFFFFFFFFu);
    s.WriteFixedString("abc", 3);
    EXPECT_EQ(s.CalcCRC32(0), 0xCADBBE3Du);
    EXPECT_EQ(s.CalcCRC32(1000), 0xCADBBE3Du);  // clamped to the size
    PlainStream plain;
    plain.inner.WriteFixedString("abc", 3);
    EXPECT_EQ(plain.CalcCRC32(0), 0xCADBBE3Du);
}

TEST(CalcCRC32, UpdatesChainAndMatchTheBitwiseDefinition) {
    // The check value of "123456789", uninverted; split at any point the
    // two updates give the same register.
    const std::string check = "123456789";
    EXPECT_EQ(UpdateCRC32(kCRC32Start, check.data(), check.size()), 0x340BC6D9u);
    EXPECT_EQ(UpdateCRC32(0x1234u, nullptr, 0), 0x1234u);
    for (size_t split = 0; split <= check.size(); ++split)
        EXPECT_EQ(UpdateCRC32(UpdateCRC32(kCRC32Start, check.data(), split), check.data() + split,
                              check.size() - split),
                  0x340BC6D9u);
    // A long buffer (catalog-sized, unaligned start) against the register
    // folded one bit at a time.
    std::vector<uint8_t> data(20001);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + i / 97);
    uint32_t bitwise = 0x12345678u;
    for (size_t i = 1; i < data.size(); ++i) {
        bitwise ^= data[i];
        for (int k = 0; k < 8; ++k)
            bitwise = (bitwise & 1) ? (bitwise >> 1) ^ 0xEDB88320u : bitwise >> 1;
    }
    EXPECT_EQ(UpdateCRC32(0x12345678u, data.data() + 1, data.size() - 1), bitwise);
}

TEST(CalcCRC32, EveryLengthAndStartMatchesTheBitwiseDefinition) {
    // Long runs are folded in 64- and 16-byte blocks and the rest byte-wise:
    // each length around those block edges, from each start within a
    // block, gives the register of the one-bit-at-a-time definition.
    std::vector<uint8_t> data(1100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 151 + (i >> 3) * 7 + 1);
    auto bitwise = [&data](uint32_t crc, size_t start, size_t count) {
        for (size_t i = start; i < start + count; ++i) {
            crc ^= data[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        return crc;
    };
    for (size_t start : {0u, 1u, 7u, 15u})
        for (size_t count = 0; count + start <= data.size(); count += count < 300 ? 1 : 97)
            for (uint32_t seed : {kCRC32Start, 0u, 0x9E3779B9u})
                ASSERT_EQ(UpdateCRC32(seed, data.data() + start, count),
                          bitwise(seed, start, count))
                    << "start " << start << " count " << count << " seed " << seed;
}

TEST(CalcCRC32, GeneralStreamCoversExactlyTheCountAndKeepsPosition) {
    PlainStream plain;
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    plain.WriteData(data.data(), 100000);
    plain.SetPosition(1234);
    uint32_t expected = UpdateCRC32(kCRC32Start, data.data(), 70000);
    EXPECT_EQ(plain.CalcCRC32(70000), expected);
    EXPECT_EQ(plain.GetPosition(), 1234);
    EXPECT_NE(expected, UpdateCRC32(kCRC32Start, data.data(), 70001));
}

TEST(TVODStream, GeneralIntegerGetAndPutAndCopy) {
    PlainStream plain;
    plain.PutInteger(-2);
    plain.PutLongWord(7);
    plain.SetPosition(0);
    int32_t v;
    EXPECT_EQ(plain.GetInteger(v), 4);
    EXPECT_EQ(v, -2);
    plain.SetPosition(6);
    uint32_t w = 99;
    EXPECT_EQ(plain.GetLongWord(w), 2);
    EXPECT_EQ(w, 0u);

    TVODMemoryStream copy;
    EXPECT_EQ(copy.CopyFromStream(plain, 0), 8);
    EXPECT_EQ(copy.GetSize(), 8);
    plain.SetPosition(4);
    copy.Clear();
    EXPECT_EQ(copy.CopyFromStream(plain, 100), 4);
}

TEST(EncryptData, WholeBlocksOnlyAndEachCallIsAFreshChain) {
    TVODDigest key;
    key.DigestText("secret");
    TVODMemoryStream s;
    s.SetCipherKey(key);
    std::string plain = "ABCDEFGHABCDEFGHtail";
    s.WriteFixedString(plain, 20);
    s.SetPosition(0);
    s.EncryptData(20);
    EXPECT_EQ(s.GetPosition(), 16);
    TVODBytes first = Contents(s);
    EXPECT_NE(std::memcmp(first.data(), plain.data(), 8), 0);
    EXPECT_NE(std::memcmp(first.data(), first.data() + 8, 8), 0);  // chained blocks differ
    EXPECT_EQ(std::memcmp(first.data() + 16, "tail", 4), 0);

    TVODMemoryStream again;
    again.SetCipherKey(key);
    again.WriteFixedString(plain, 20);
    again.SetPosition(0);
    again.EncryptData(0);
    EXPECT_EQ(Contents(again), first);
    s.SetPosition(0);
    s.WriteFixedString(plain, 20);
    s.SetPosition(0);
    s.EncryptData(20);  // the same content from the same position
    EXPECT_EQ(Contents(s), first);

    s.SetPosition(0);
    s.DecryptData(20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 20), plain);
    s.Seek(-3, 0);
    s.EncryptData(8);  // outside the contents: nothing happens
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 20), plain);
}

}  // namespace
