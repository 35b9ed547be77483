// A folder's stamp moves with every entry created, renamed or removed in
// it, and tells two looks apart by each of its fields.

#include "platform/os/folderstamp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/osfile.h"

namespace folderstamp_test {

class FolderStampTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/folderstamp_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    TOSFolderStamp Stamp() {
        TOSFolderStamp stamp;
        EXPECT_EQ(PosixFileSystem().FolderStamp(dir_, stamp), 0);
        return stamp;
    }

    // Past the file system's clock tick, so that the next change gets a
    // time of its own.
    static void NextTick() { usleep(30'000); }

    std::string dir_;
};

TEST_F(FolderStampTest, EveryEntryChangeMovesTheStampAndWritesInPlaceDoNot) {
    std::ofstream(Path("a")) << "x";
    NextTick();
    TOSFolderStamp before = Stamp();
    EXPECT_TRUE(before.SameAs(Stamp()));
    EXPECT_GE(before.LookedAt, before.ChangeTime);
    // A write to a file of the folder leaves its entries as they were.
    std::ofstream(Path("a"), std::ios::app) << "more";
    EXPECT_TRUE(before.SameAs(Stamp()));
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"create", [&] { std::ofstream(Path("b")) << "y"; }},
        {"rename", [&] { std::filesystem::rename(Path("b"), Path("c")); }},
        {"rename over", [&] { std::filesystem::rename(Path("c"), Path("a")); }},
        {"remove", [&] { std::filesystem::remove(Path("a")); }},
        {"folder", [&] { std::filesystem::create_directory(Path("d")); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        NextTick();
        change();
        TOSFolderStamp after = Stamp();
        EXPECT_FALSE(before.SameAs(after));
        EXPECT_NE(before.ChangeTime, after.ChangeTime);
        before = after;
    }
}

TEST_F(FolderStampTest, OnlyAFolderHasAStampAndOnlyThePosixFileSystemTells) {
    std::ofstream(Path("a")) << "x";
    TOSFolderStamp stamp;
    EXPECT_EQ(PosixFileSystem().FolderStamp(Path("a"), stamp), ENOTDIR);
    EXPECT_EQ(PosixFileSystem().FolderStamp(Path("none"), stamp), ENOENT);
    TRecordingFileSystem recording(PosixFileSystem());
    EXPECT_EQ(recording.FolderStamp(dir_, stamp), 0);
    EXPECT_EQ(recording.CountRecords("folderstamp " + dir_), 1);
    // A file system of its own answers none: its users look at each name.
    struct TBare : TRecordingFileSystem {
        TBare() : TRecordingFileSystem(PosixFileSystem()) {}
        int FolderStamp(const std::string& path, TOSFolderStamp& s) override {
            return TOSFileSystem::FolderStamp(path, s);
        }
    } bare;
    EXPECT_EQ(bare.FolderStamp(dir_, stamp), ENOSYS);
}

TEST(FolderStampFields, EachFieldTellsTwoLooksApartAndTheLookTimeDoesNot) {
    const TOSFolderStamp base{1, 2, 3'000'000'000, 4'000'000'000, 9'000'000'000};
    const std::vector<std::pair<const char*, void (*)(TOSFolderStamp&)>> fields = {
        {"device", [](TOSFolderStamp& s) { ++s.Device; }},
        {"inode", [](TOSFolderStamp& s) { ++s.Inode; }},
        {"modify time", [](TOSFolderStamp& s) { ++s.ModifyTime; }},
        {"change time", [](TOSFolderStamp& s) { ++s.ChangeTime; }},
    };
    for (const auto& [name, change] : fields) {
        SCOPED_TRACE(name);
        TOSFolderStamp other = base;
        change(other);
        EXPECT_FALSE(base.SameAs(other));
        EXPECT_FALSE(other.SameAs(base));
    }
    TOSFolderStamp later = base;
    later.LookedAt += 1;
    EXPECT_TRUE(base.SameAs(later));
}

// Times in whole 10 ms may come from a clock of 2 s ticks: a look is settled
// 2 s after both. Times finer than that come from the kernel's coarse clock
// (ticks of at most 10 ms): 0.1 s after both.
TEST(FolderStampFields, ALookIsSettledTwoSecondsAfterCoarseTimesAndATenthAfterFineOnes) {
    constexpr int64_t kCoarse = 2'000'000'000;
    constexpr int64_t kFine = 100'000'000;
    constexpr int64_t kOdd = 1'234'567;  // no whole number of 10 ms
    struct TCase {
        int64_t Modify, Change, LookedAt;
        bool Settled;
    };
    const TCase cases[] = {
        {0, 0, kCoarse, true},
        {0, 0, kCoarse - 1, false},
        {0, 10'000'000, kCoarse, false},
        {10'000'000, 0, kCoarse, false},
        {-kCoarse, 0, kCoarse, true},
        {0, 0, 0, false},
        {kOdd, kOdd, kOdd + kFine, true},
        {kOdd, kOdd, kOdd + kFine - 1, false},
        {kOdd, kOdd + 1, kOdd + kFine, false},
        // One time in whole 10 ms leaves the granularity unknown.
        {kOdd, 0, kOdd + kFine, false},
        {0, kOdd, kOdd + kFine, false},
        {0, kOdd, kCoarse + kOdd, true},
    };
    for (const TCase& c : cases) {
        TOSFolderStamp stamp{1, 1, c.Modify, c.Change, c.LookedAt};
        EXPECT_EQ(stamp.Settled(), c.Settled) << c.Modify << " " << c.Change << " " << c.LookedAt;
        EXPECT_EQ(stamp.MaySettleBy(c.LookedAt), c.Settled);
    }
}

}  // namespace folderstamp_test
