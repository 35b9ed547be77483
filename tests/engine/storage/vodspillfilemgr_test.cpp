#include "engine/storage/vodspillfilemgr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/foundation/vodenv.h"
#include "storage_test_util.h"

namespace {

constexpr int64_t kBudget = 2 * kMemoryFileChunkSize;

class SpillFileTest : public ::testing::Test {
protected:
    std::string Name(const std::string& file) const { return folder.File(file); }
    static std::string Text(TVODFileStream& stream, int64_t at, int32_t count) {
        std::string text(static_cast<size_t>(count), '\0');
        stream.Seek(at, 0);
        text.resize(static_cast<size_t>(std::max(0, stream.ReadData(text.data(), count))));
        return text;
    }
    static bool InMemory(TVODFileStream& stream) {
        return static_cast<TVODSpillFile*>(stream.File())->InMemory();
    }

    ScratchFolder folder;
    TVODEnvironment environment;
    TVODSpillFileManager files{&environment, nullptr, kBudget, 2'000'000'000LL, 2'000'000'000LL};
};

// Bytes, size and position survive the move to disk; the budget is shared
// by every file of the manager; a closed file keeps its contents.
TEST_F(SpillFileTest, AFileMovesToDiskWithItsBytesWhenTheBudgetIsExceeded) {
    auto small = files.CreateFile(Name("a.tmp"), true, false, false);
    ASSERT_EQ(small->WriteData("head", 4), 4);
    EXPECT_TRUE(InMemory(*small));
    EXPECT_FALSE(std::filesystem::exists(Name("a.tmp")));
    EXPECT_EQ(files.MemoryHeld(), kMemoryFileChunkSize);

    auto large = files.CreateFile(Name("b.tmp"), true, false, false);
    const std::string block(kMemoryFileChunkSize - 10, 'x');
    ASSERT_EQ(large->WriteData(block.data(), static_cast<int32_t>(block.size())),
              static_cast<int32_t>(block.size()));
    EXPECT_TRUE(InMemory(*large));
    EXPECT_EQ(files.MemoryHeld(), kBudget);
    // Twenty more bytes need a third chunk: this file goes to disk.
    ASSERT_EQ(large->WriteData("0123456789abcdefghij", 20), 20);
    EXPECT_FALSE(InMemory(*large));
    EXPECT_TRUE(std::filesystem::exists(Name("b.tmp")));
    EXPECT_EQ(files.MemoryHeld(), kMemoryFileChunkSize);
    EXPECT_EQ(large->GetSize(), kMemoryFileChunkSize + 10);
    EXPECT_EQ(large->GetPosition(), kMemoryFileChunkSize + 10);
    EXPECT_EQ(Text(*large, 0, 3), "xxx");
    EXPECT_EQ(Text(*large, kMemoryFileChunkSize - 12, 6), "xx0123");

    // A closed memory file keeps its bytes for the next open.
    small.reset();
    auto again = files.OpenFile(Name("a.tmp"), true, false, false);
    EXPECT_EQ(Text(*again, 0, 4), "head");
    again.reset();
    // Made anew while in memory, it is empty, writes from its start and
    // gives its memory back.
    auto emptied = files.CreateFile(Name("a.tmp"), true, false, false);
    EXPECT_TRUE(InMemory(*emptied));
    EXPECT_EQ(emptied->GetSize(), 0);
    EXPECT_EQ(files.MemoryHeld(), 0);
    ASSERT_EQ(emptied->WriteData("ab", 2), 2);
    EXPECT_EQ(emptied->GetSize(), 2);
    EXPECT_EQ(Text(*emptied, 0, 4), "ab");
    emptied.reset();
    files.DeleteFile(Name("a.tmp"));
    EXPECT_EQ(files.MemoryHeld(), 0);
    EXPECT_FALSE(files.FileExists(Name("a.tmp"), false));

    // Made anew, the spilled file starts in memory and its disk copy goes.
    large.reset();
    auto remade = files.CreateFile(Name("b.tmp"), true, false, false);
    EXPECT_TRUE(InMemory(*remade));
    EXPECT_EQ(remade->GetSize(), 0);
    EXPECT_FALSE(std::filesystem::exists(Name("b.tmp")));
}

// While files grow on disk, a file that grows goes there with its bytes
// though the budget would hold it, and a file that does not grow stays in
// memory; cleared, files fill memory again.
// A positioned read (a table block's) finds the bytes in memory and, once
// the file moved, on disk.
TEST_F(SpillFileTest, PositionedReadsFindTheBytesBeforeAndAfterTheMove) {
    auto file = files.CreateFile(Name("p.tmp"), true, false, false);
    ASSERT_EQ(file->WriteData("0123456789", 10), 10);
    char back[4] = {};
    ASSERT_TRUE(InMemory(*file));
    ASSERT_EQ(file->ReadDataAt(back, 4, 3), 4);
    EXPECT_EQ(std::string(back, 4), "3456");
    const std::string block(kBudget, 'x');
    file->Seek(0, 2);
    ASSERT_EQ(file->WriteData(block.data(), static_cast<int32_t>(block.size())),
              static_cast<int32_t>(block.size()));
    ASSERT_FALSE(InMemory(*file));
    ASSERT_EQ(file->ReadDataAt(back, 4, 6), 4);
    EXPECT_EQ(std::string(back, 4), "6789");
    EXPECT_EQ(file->ReadDataAt(back, 4, 10 + kBudget - 2), 2);
    EXPECT_EQ(std::string(back, 2), "xx");
}

TEST_F(SpillFileTest, WhileFilesGrowOnDiskAGrowingFileMovesThereWithinTheBudget) {
    auto kept = files.CreateFile(Name("a.tmp"), true, false, false);
    ASSERT_EQ(kept->WriteData("head", 4), 4);
    files.SetGrowsOnDisk(true);
    ASSERT_EQ(kept->WriteData("tail", 4), 4);
    EXPECT_TRUE(InMemory(*kept));
    auto grown = files.CreateFile(Name("b.tmp"), true, false, false);
    ASSERT_EQ(grown->WriteData("body", 4), 4);
    EXPECT_FALSE(InMemory(*grown));
    EXPECT_EQ(Text(*grown, 0, 4), "body");
    EXPECT_EQ(files.MemoryHeld(), kMemoryFileChunkSize);
    files.SetGrowsOnDisk(false);
    auto later = files.CreateFile(Name("c.tmp"), true, false, false);
    ASSERT_EQ(later->WriteData("more", 4), 4);
    EXPECT_TRUE(InMemory(*later));
    EXPECT_EQ(Text(*kept, 0, 8), "headtail");
}

// A temporary file goes at its last close, from memory or from disk; a
// resize beyond the budget spills too.
TEST_F(SpillFileTest, TemporaryFilesGoAtTheirLastClose) {
    for (int64_t size : {int64_t{100}, int64_t{3 * kMemoryFileChunkSize}}) {
        auto stream = files.CreateFile(Name("t.tmp"), true, true, false);
        stream->SetSize(size);
        EXPECT_EQ(stream->GetSize(), size);
        EXPECT_EQ(InMemory(*stream), size <= kBudget);
        EXPECT_EQ(std::filesystem::exists(Name("t.tmp")), size > kBudget);
        stream.reset();
        EXPECT_FALSE(std::filesystem::exists(Name("t.tmp")));
        EXPECT_FALSE(files.FileExists(Name("t.tmp"), false));
        EXPECT_EQ(files.MemoryHeld(), 0);
    }
}

// When the disk refuses the move, the write fails cleanly: the file keeps
// its bytes in memory and nothing is left on disk.
TEST_F(SpillFileTest, AFailedSpillLeavesTheFileInMemory) {
    const std::string name = folder.File("missing/c.tmp");
    auto stream = files.CreateFile(name, true, false, false);
    ASSERT_EQ(stream->WriteData("kept", 4), 4);
    const std::string block(kBudget, 'y');
    EXPECT_EQ(stream->WriteData(block.data(), static_cast<int32_t>(block.size())), -1);
    EXPECT_NE(stream->File()->LastError, 0);
    EXPECT_TRUE(InMemory(*stream));
    EXPECT_EQ(stream->GetSize(), 4);
    EXPECT_EQ(Text(*stream, 0, 4), "kept");
    EXPECT_THROW(stream->SetSize(3 * kBudget), std::exception);
    EXPECT_EQ(stream->GetSize(), 4);
    EXPECT_FALSE(std::filesystem::exists(name));
}

// A size beyond the largest file is refused with error 600 naming the
// file, also after a rename, and the file keeps its size and bytes.
TEST_F(SpillFileTest, ASizeBeyondTheLargestFileIsRefusedUnderTheFilesName) {
    auto stream = files.CreateFile(Name("big.tmp"), true, false, false);
    ASSERT_EQ(stream->WriteData("kept", 4), 4);
    const int64_t tooLarge = files.GetMaxFileSize() + 1;
    for (const std::string& name : {Name("big.tmp"), Name("renamed.tmp")}) {
        if (name != Name("big.tmp")) {
            stream.reset();
            files.RenameFile(Name("big.tmp"), name);
            stream = files.OpenFile(name, true, false, false);
        }
        EXPECT_VOD_ERROR(stream->SetSize(tooLarge), 600,
                         "File manager error (Cannot set the size of the file " + name +
                             " (OS Error: " + files.OSErrorText(EFBIG) + "))");
        EXPECT_TRUE(InMemory(*stream));
        EXPECT_EQ(stream->GetSize(), 4);
        EXPECT_EQ(Text(*stream, 0, 4), "kept");
    }
}

}  // namespace
