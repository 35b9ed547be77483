#include "engine/storage/vodmemfilemgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "storage_test_util.h"

namespace vodmemfilemgr_test {

class MemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override { stream = manager.CreateFile("m", false, false, false); }
    TVODMemoryFile& File() { return static_cast<TVODMemoryFile&>(*stream->File()); }

    TVODMemoryFileManager manager{nullptr};
    std::unique_ptr<TVODFileStream> stream;
};

TEST_F(MemoryFileTest, WriteFarOutGrowsWithZeros) {
    stream->Seek(40000, 0);
    uint8_t one = 0x5A;
    EXPECT_EQ(stream->WriteData(&one, 1), 1);
    EXPECT_EQ(stream->GetSize(), 40001);
    EXPECT_EQ(File().GetCapacity(), 49152);
    std::vector<uint8_t> back(40001, 0xFF);
    stream->Seek(0, 0);
    ASSERT_EQ(stream->ReadData(back.data(), 40001), 40001);
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ(back[i], 0) << i;
    EXPECT_EQ(back[40000], 0x5A);
}

TEST_F(MemoryFileTest, ReadPastTheEndAnswersWhatIsLeft) {
    std::vector<uint8_t> data(20000, 7);
    stream->WriteData(data.data(), 20000);
    stream->Seek(-10, 2);
    std::vector<uint8_t> back(100);
    EXPECT_EQ(stream->ReadData(back.data(), 100), 10);
    EXPECT_EQ(stream->GetPosition(), 20000);
    EXPECT_EQ(stream->ReadData(back.data(), 100), 0);
}

TEST_F(MemoryFileTest, PositionedReads) {
    CheckPositionedReads(manager, "p");
}

TEST_F(MemoryFileTest, SizesAndCapacity) {
    stream->SetSize(20000);
    EXPECT_EQ(File().GetCapacity(), 32768);
    stream->SetSize(0);
    EXPECT_EQ(File().GetCapacity(), 0);
}

TEST_F(MemoryFileTest, BytesBroughtBackBySizeReadZero) {
    std::vector<uint8_t> data(100, 9);
    stream->WriteData(data.data(), 100);
    stream->SetSize(10);
    stream->SetSize(100);
    std::vector<uint8_t> back(100);
    stream->Seek(0, 0);
    ASSERT_EQ(stream->ReadData(back.data(), 100), 100);
    EXPECT_EQ(back[9], 9);
    EXPECT_EQ(back[10], 0);
    EXPECT_EQ(back[99], 0);
    stream->Seek(50, 0);
    stream->SetSize(30);
    stream->Seek(60, 0);  // a gap written over reads zero too
    stream->WriteData("x", 1);
    stream->Seek(30, 0);
    ASSERT_EQ(stream->ReadData(back.data(), 30), 30);
    EXPECT_EQ(back[0], 0);
}

TEST_F(MemoryFileTest, NegativePositionAndOversizeFail) {
    EXPECT_EQ(File().Seek(-1, 0), -1);
    TVODFile& file = File();
    file.Seek(5, 0);
    file.Seek(-10, 1);  // refused: the file keeps position 5
    EXPECT_EQ(file.Seek(0, 1), 5);
    stream->Seek(manager.GetMaxFileSize() - 1, 0);
    EXPECT_EQ(stream->WriteData("ab", 2), -1);
    EXPECT_EQ(stream->GetSize(), 0);
    EXPECT_VOD_ERROR(stream->SetSize(manager.GetMaxFileSize() + 1), 600, "");
}

TEST_F(MemoryFileTest, ContentsOutliveCloseAndTimesReadZero) {
    stream->WriteData("keep", 4);
    stream.reset();
    auto again = manager.OpenFile("m", false, false, false);
    char back[4];
    EXPECT_EQ(again->ReadData(back, 4), 4);
    EXPECT_EQ(std::string(back, 4), "keep");
    EXPECT_EQ(again->GetFileCreated(), 0);
    EXPECT_EQ(again->GetFileModified(), 0);
}

// A block of a short head and a zero tail, and zeros written over a chunk
// never written: the zeros take no memory of their own, and read back as
// zero as the head reads back as written, also once zeros overwrite it.
TEST_F(MemoryFileTest, WrittenZerosHoldNoMemory) {
    std::vector<uint8_t> block(4096, 0);
    std::fill_n(block.begin(), 100, uint8_t{3});
    stream->Seek(16384 + 8192, 0);
    ASSERT_EQ(stream->WriteData(block.data(), 4096), 4096);
    std::vector<uint8_t> zeros(16384, 0);
    stream->Seek(0, 0);
    ASSERT_EQ(stream->WriteData(zeros.data(), 16384), 16384);
    EXPECT_EQ(File().GetCapacity(), 32768);
    EXPECT_EQ(File().GetHeldBytes(), 16384);
    std::vector<uint8_t> back(28672, 0xEE);
    stream->Seek(0, 0);
    ASSERT_EQ(stream->ReadData(back.data(), 28672), 28672);
    for (int i = 0; i < 28672; ++i)
        ASSERT_EQ(back[i], i >= 24576 && i < 24676 ? 3 : 0) << i;
    stream->Seek(16384 + 8192, 0);
    ASSERT_EQ(stream->WriteData(zeros.data(), 1024), 1024);
    stream->Seek(16384 + 8192, 0);
    ASSERT_EQ(stream->ReadData(back.data(), 100), 100);
    EXPECT_EQ(std::count(back.begin(), back.begin() + 100, 0), 100);
}

// Writes at odd offsets past the end, shrinks and growths, each checked
// against a plain byte vector: whatever was never written, or was cut off,
// reads as zero, also inside a granule written only in part and across
// chunk edges; zeros written over bytes, and blocks of a head and a zero
// tail, read back as written.
TEST_F(MemoryFileTest, ContentsMatchAPlainCopyAfterGapsAndShrinks) {
    struct Step {
        // 'w' write Count bytes at At, 'z' write Count zeros at At, 'h' write
        // Count bytes at At whose first 600 only are not zero, 's' set the
        // size to At
        char Kind;
        int64_t At;
        int32_t Count;
    };
    const Step steps[] = {
        {'w', 700, 10},    {'w', 16380, 9},    {'w', 40000, 1},    {'s', 705, 0},
        {'w', 1020, 8},    {'s', 16390, 0},    {'w', 100, 2000},   {'z', 300, 1500},
        {'s', 300, 0},     {'s', 33000, 0},    {'w', 32760, 20},   {'w', 512, 512},
        {'z', 0, 16384},   {'w', 18900, 400},  {'h', 16200, 3000}, {'w', 17000, 100},
        {'z', 16384, 512}, {'h', 40960, 4096}, {'s', 0, 0},        {'z', 20000, 700},
        {'w', 16384, 1},   {'w', 0, 1},
    };
    std::vector<uint8_t> copy;
    uint8_t fill = 1;
    for (const Step& step : steps) {
        if (step.Kind == 's') {
            stream->SetSize(step.At);
            copy.resize(static_cast<size_t>(step.At), 0);
        } else {
            std::vector<uint8_t> data(static_cast<size_t>(step.Count),
                                      step.Kind == 'z' ? uint8_t{0} : fill++);
            if (step.Kind == 'h')
                std::fill(data.begin() + std::min(600, step.Count), data.end(), uint8_t{0});
            stream->Seek(step.At, 0);
            ASSERT_EQ(stream->WriteData(data.data(), step.Count), step.Count);
            if (copy.size() < static_cast<size_t>(step.At + step.Count))
                copy.resize(static_cast<size_t>(step.At + step.Count), 0);
            std::copy(data.begin(), data.end(), copy.begin() + step.At);
        }
        std::vector<uint8_t> back(copy.size(), 0xEE);
        stream->Seek(0, 0);
        ASSERT_EQ(stream->ReadData(back.data(), static_cast<int32_t>(back.size())),
                  static_cast<int32_t>(copy.size()));
        ASSERT_EQ(back, copy) << "after " << step.Kind << " " << step.At;
    }
}

}  // namespace vodmemfilemgr_test
