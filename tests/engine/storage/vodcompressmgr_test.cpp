/*
 * Drives the compression manager through memory streams and checks both the bytes it writes and
 * the errors it raises. Roundtrip packs and unpacks one buffer and can hand back the packed form,
 * which the tests compare with a separately computed checksum, damage on purpose, or match against
 * another manager's output. Samples supplies the inputs, from empty to one megabyte. Each test
 * makes its own managers, because a manager keeps its level from one call to the next.
 */
#include "engine/storage/vodcompressmgr.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/vodstream.h"
#include "storage_test_util.h"

namespace {

std::vector<uint8_t> Roundtrip(TVODCompressionManager& manager, const std::vector<uint8_t>& data,
                               std::vector<uint8_t>* packed = nullptr) {
    TVODMemoryStream source, compressed, back;
    if (!data.empty())
        source.WriteData(data.data(), static_cast<int32_t>(data.size()));
    // Rewound so that Compress starts at the first byte; the position check after the call shows
    // that it read the source to its end.
    source.SetPosition(0);
    manager.Compress(source, compressed);
    EXPECT_EQ(source.GetPosition(), source.GetSize());
    if (packed)
        packed->assign(compressed.Memory(), compressed.Memory() + compressed.GetSize());
    compressed.SetPosition(0);
    manager.Uncompress(compressed, back);
    EXPECT_EQ(compressed.GetPosition(), compressed.GetSize());
    return std::vector<uint8_t>(back.Memory(), back.Memory() + back.GetSize());
}

// Computes the zlib trailer checksum independently of the library. For the single byte 0x41, a
// becomes 66 and b becomes 66, giving 0x00420042; empty input gives 1.
uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The generator is seeded afresh on each call, so the same number gives the same bytes and tests
// may call this twice and compare. Any number other than 0, 1 or 2 gives the text.
std::vector<uint8_t> Samples(int which) {
    std::mt19937 random(42);
    std::vector<uint8_t> data;
    switch (which) {
        case 0:
            break;
        case 1:
            data = {0x41};
            break;
        case 2:
            data.resize(65536);
            for (uint8_t& byte : data)
                byte = static_cast<uint8_t>(random());
            break;
        default: {
            std::string text;
            while (text.size() < 1048576)
                text += "The quick brown fox jumps over the lazy dog " +
                        std::to_string(random() % 1000) + ".\r\n";
            // The loop stops only after passing the limit, so the last sentence is cut to make
            // exactly 1048576 bytes.
            text.resize(1048576);
            data.assign(text.begin(), text.end());
        }
    }
    return data;
}

}  // namespace

TEST(CompressionManager, RoundtripsAtEveryLevel) {
    TVODCompressionManager manager;
    EXPECT_EQ(manager.GetLevel(), 6);
    for (int which = 0; which < 4; ++which) {
        std::vector<uint8_t> data = Samples(which);
        for (int32_t level = 0; level <= 9; ++level) {
            manager.SetLevel(level);
            std::vector<uint8_t> packed;
            ASSERT_EQ(Roundtrip(manager, data, &packed), data) << which << " level " << level;
            // Two header bytes and four checksum bytes are the least a zlib stream holds;
            // asserting this first keeps the indexing below in range.
            ASSERT_GE(packed.size(), 6u);
            uint32_t check = Adler32(data);
            // The checksum is stored with its high byte first, so its top byte is fourth from the
            // end and its low byte is last.
            EXPECT_EQ(packed[packed.size() - 4], check >> 24);
            EXPECT_EQ(packed[packed.size() - 1], check & 0xFF);
        }
    }
}

TEST(CompressionManager, Failures) {
    TVODCompressionManager manager;
    manager.SetLevel(3);
    EXPECT_VOD_ERROR(manager.SetLevel(10), 1200,
                     "An error occurred while compressing data (Invalid compression level)");
    // A refused level must leave the earlier one in force, here 3.
    EXPECT_EQ(manager.GetLevel(), 3);

    std::vector<uint8_t> packed;
    Roundtrip(manager, Samples(3), &packed);
    auto uncompress = [&](std::vector<uint8_t> bytes) {
        TVODMemoryStream source, back;
        source.WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
        source.SetPosition(0);
        manager.Uncompress(source, back);
    };
    std::vector<uint8_t> flipped = packed;
    ASSERT_GT(packed.size(), 6u);
    // Only the checksum changes while the deflated data stays whole, so the failure comes from the
    // final comparison and not from decoding.
    flipped[flipped.size() - 1] ^= 0xFF;
    EXPECT_VOD_ERROR(uncompress(flipped), 1201,
                     "An error occurred while uncompressing data (Incorrect data check)");
    std::vector<uint8_t> header = packed;
    // The first two bytes, read as one big-endian number, must be a multiple of 31; flipping the
    // lowest bit moves it by one and breaks that.
    header[1] ^= 0x01;
    EXPECT_VOD_ERROR(uncompress(header), 1201,
                     "An error occurred while uncompressing data (Incorrect header check)");
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_VOD_ERROR(uncompress(cut), 1201, "");
    EXPECT_VOD_ERROR(uncompress({}), 1201, "");
    // 0x78BB is 30907, which is 31 times 997, so the header check passes and the dictionary flag
    // in the second byte is what stops the call.
    EXPECT_VOD_ERROR(uncompress({0x78, 0xBB, 0, 0, 0, 1}), 1201,  // preset dictionary
                     "An error occurred while uncompressing data (Missing dictionary)");
    // The manager is still usable after every failure.
    EXPECT_EQ(Roundtrip(manager, Samples(1)), Samples(1));
}

// The states are made on first use: a manager that first uncompresses, or
// whose level changes before or after its first compression, gives the
// same bytes as one that compressed at that level from the start.
TEST(CompressionManager, FirstUseInEitherDirectionAndAtTheLevelSetLast) {
    const std::vector<uint8_t> data = Samples(3);
    TVODCompressionManager reference;
    reference.SetLevel(9);
    std::vector<uint8_t> expected;
    Roundtrip(reference, data, &expected);

    TVODCompressionManager reader;
    TVODMemoryStream packed, back;
    packed.WriteData(expected.data(), static_cast<int32_t>(expected.size()));
    packed.SetPosition(0);
    reader.Uncompress(packed, back);
    EXPECT_EQ(std::vector<uint8_t>(back.Memory(), back.Memory() + back.GetSize()), data);

    TVODCompressionManager changed;
    Roundtrip(changed, data);
    changed.SetLevel(9);
    std::vector<uint8_t> again;
    EXPECT_EQ(Roundtrip(changed, data, &again), data);
    EXPECT_EQ(again, expected);
    // This manager has only uncompressed so far. Its first compression runs at the default level,
    // and the packed bytes kept here are overwritten by the level 9 run that is compared.
    EXPECT_EQ(Roundtrip(reader, data, &again), data);
    reader.SetLevel(9);
    Roundtrip(reader, data, &again);
    EXPECT_EQ(again, expected);
}
