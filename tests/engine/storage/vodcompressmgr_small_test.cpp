// Small sources (update records mostly) are deflated by a state of their
// own: what it writes must be what the full state writes for such sources,
// at the level set last, and read back whole on either side of the size
// where the two states meet.

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/foundation/vodstream.h"
#include "engine/storage/vodcompressmgr.h"

namespace vodcompressmgr_small_test {
namespace {

std::vector<uint8_t> Packed(TVODCompressionManager& manager, const std::vector<uint8_t>& data) {
    TVODMemoryStream source, packed;
    if (!data.empty())
        source.WriteData(data.data(), static_cast<int32_t>(data.size()));
    source.SetPosition(0);
    manager.Compress(source, packed);
    return std::vector<uint8_t>(packed.Memory(), packed.Memory() + packed.GetSize());
}

std::vector<uint8_t> Unpacked(TVODCompressionManager& manager, const std::vector<uint8_t>& bytes) {
    TVODMemoryStream source, back;
    source.WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
    source.SetPosition(0);
    manager.Uncompress(source, back);
    return std::vector<uint8_t>(back.Memory(), back.Memory() + back.GetSize());
}

// zlib's own one-call form: a 32 KB window and memory level 8.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

// Record-like bytes: short strings, small integers and some noise.
std::vector<uint8_t> RecordLike(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    const char words[] = "ID\0Name\0Amount\0{6F1C0A52-93B4-4E8A-A1D2-3C5E7F901B24}";
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = random() % 4 == 0 ? static_cast<uint8_t>(random())
                                    : static_cast<uint8_t>(words[random() % (sizeof words - 1)]);
    return data;
}

TEST(CompressionManagerSmallSources, SameBytesAsTheFullStateAtTheLevelSetLast) {
    TVODCompressionManager manager;
    const int levels[] = {6, 9, 1, 0, 6};
    const size_t sizes[] = {0, 1, 60, 200, 511, 512, 513, 900, 5000};
    uint32_t seed = 1;
    for (int level : levels) {
        manager.SetLevel(level);
        for (size_t size : sizes) {
            const std::vector<uint8_t> data = RecordLike(size, ++seed);
            const std::vector<uint8_t> packed = Packed(manager, data);
            EXPECT_EQ(packed, Reference(data, level)) << "level " << level << " size " << size;
            EXPECT_EQ(Unpacked(manager, packed), data) << "level " << level << " size " << size;
        }
    }
}

}  // namespace
}  // namespace vodcompressmgr_small_test
