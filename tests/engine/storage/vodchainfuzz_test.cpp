// Seeded random mutation of valid BLOB files, published-updates files and
// backup streams, and of row and index files under verification: every damaged input must end in an
// engine error or be handled, never crash, hang or raise anything else. The seed is fixed, so a
// failure repeats; VOD_FUZZ_ROUNDS runs more rounds (as under the sanitizers for a longer search).

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "chain_fuzz.h"

namespace {

int32_t Rounds(int32_t standard) {
    const char* text = std::getenv("VOD_FUZZ_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : standard;
}

// Damages a copy of the input: overwrites bytes and whole integers with
// values that matter to the readers (block numbers around the block count,
// sizes around the payload, extremes), or cuts or extends the end.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& input, std::mt19937& random) {
    std::vector<uint8_t> bytes = input;
    const int32_t interesting[] = {0,          1,
                                   2,          3,
                                   5,          7,
                                   8,          -1,
                                   -2,         47,
                                   48,         51,
                                   52,         55,
                                   56,         63,
                                   64,         65,
                                   100,        65535,
                                   65536,      65537,
                                   65569,      65570,
                                   0x7FFFFFFF, static_cast<int32_t>(0x80000000u)};
    int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        if (bytes.empty())
            bytes.push_back(0);
        size_t at = random() % bytes.size();
        switch (random() % 6) {
            case 0:
                bytes[at] = static_cast<uint8_t>(random());
                break;
            case 1:
            case 2: {
                int32_t value = interesting[random() % std::size(interesting)];
                for (int k = 0; k < 4 && at + k < bytes.size(); ++k)
                    bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
                break;
            }
            case 3:
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 4:
                bytes.resize(at);
                break;
            default:
                bytes.resize(bytes.size() + random() % 200, static_cast<uint8_t>(random()));
                break;
        }
    }
    return bytes;
}

TEST(ChainFuzz, DamagedBlobFiles) {
    std::vector<uint8_t> seed = chainfuzz::SampleBlobFile();
    chainfuzz::RunFile(seed.data(), seed.size(), false);
    std::mt19937 random(20261212);
    for (int32_t i = 0, n = Rounds(150); i < n; ++i) {
        std::vector<uint8_t> bytes = Mutate(seed, random);
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(chainfuzz::RunFile(bytes.data(), bytes.size(), false));
    }
}

TEST(ChainFuzz, DamagedPublishedUpdatesFiles) {
    std::vector<uint8_t> seed = chainfuzz::SamplePublishFile();
    chainfuzz::RunFile(seed.data(), seed.size(), true);
    std::mt19937 random(7);
    for (int32_t i = 0, n = Rounds(150); i < n; ++i) {
        std::vector<uint8_t> bytes = Mutate(seed, random);
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(chainfuzz::RunFile(bytes.data(), bytes.size(), true));
    }
}

TEST(ChainFuzz, DamagedRowAndIndexFilesUnderVerification) {
    std::mt19937 random(31);
    for (bool index : {false, true}) {
        std::vector<uint8_t> seed =
            index ? chainfuzz::SampleIndexFile() : chainfuzz::SampleRowFile();
        ASSERT_EQ(chainfuzz::RunVerifiedFile(seed.data(), seed.size(), index), 0u);
        for (int32_t i = 0, n = Rounds(150); i < n; ++i) {
            std::vector<uint8_t> bytes = Mutate(seed, random);
            SCOPED_TRACE(i);
            EXPECT_NO_THROW(chainfuzz::RunVerifiedFile(bytes.data(), bytes.size(), index));
        }
    }
}

TEST(ChainFuzz, DamagedBackupStreams) {
    std::mt19937 random(99);
    for (int32_t level : {0, 6}) {
        std::vector<uint8_t> seed = chainfuzz::SampleBackupStream(level);
        for (int32_t i = 0, n = Rounds(100); i < n; ++i) {
            std::vector<uint8_t> bytes = Mutate(seed, random);
            SCOPED_TRACE(i);
            EXPECT_NO_THROW(chainfuzz::RunBackupStream(bytes.data(), bytes.size()));
        }
    }
}

}  // namespace
