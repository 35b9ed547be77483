#pragma once
// Helpers shared by the storage tests: a scratch folder on disk and checks
// of the engine's error code and message.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "tests/engine/foundation/voderror_expect.h"

class ScratchFolder {
public:
    // base: the folder to make it in; a memory file system (/dev/shm) makes
    // syncs cheap for tests that sync a lot.
    explicit ScratchFolder(const std::string& base = "/tmp") {
        std::string pattern =
            (std::filesystem::is_directory(base) ? base : "/tmp") + "/vodstorage_testXXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A positioned read answers the bytes at its offset whatever the
// stream's position was, short at the end, none past it and -1 before the
// start; a transfer that follows goes on after the bytes it read, as after
// Seek and ReadData. Another stream over the same file keeps its own place.
template <class Manager>
void CheckPositionedReads(Manager& manager, const std::string& name) {
    auto stream = manager.CreateFile(name, false, false, false);
    ASSERT_EQ(stream->WriteData("0123456789", 10), 10);
    auto other = manager.OpenFile(name, false, false, false);
    other->Seek(1, 0);
    struct Case {
        int64_t offset;
        int32_t count;
        int32_t answer;
        std::string bytes;
        std::string next;  // what ReadData reads after it
    };
    for (const Case& c : std::vector<Case>{{3, 4, 4, "3456", "78"},
                                           {0, 2, 2, "01", "23"},
                                           {8, 5, 2, "89", ""},
                                           {10, 3, 0, "", ""},
                                           {-1, 3, -1, "", ""}}) {
        SCOPED_TRACE(c.offset);
        stream->Seek(5, 0);
        char back[16] = {};
        EXPECT_EQ(stream->ReadDataAt(back, c.count, c.offset), c.answer);
        EXPECT_EQ(std::string(back, std::max(c.answer, 0)), c.bytes);
        if (c.answer < 0)
            continue;
        EXPECT_EQ(stream->GetPosition(), c.offset + c.answer);
        char after[2] = {};
        const int32_t got = stream->ReadData(after, 2);
        EXPECT_EQ(std::string(after, std::max(got, 0)), c.next);
    }
    char own[2] = {};
    ASSERT_EQ(other->ReadData(own, 2), 2);
    EXPECT_EQ(std::string(own, 2), "12");
}

// Names are exact bytes: two spellings are two files, each with its own
// contents, and a name present only in another case is not found.
template <class Manager>
void CheckCaseTwins(Manager& manager, const std::string& folder) {
    EXPECT_FALSE(manager.IsCaseInsensitive());
    auto lower = manager.CreateFile(folder + "t.VODTbl", false, false, false);
    lower->WriteData("lower", 5);
    EXPECT_FALSE(manager.FileExists(folder + "T.VODTbl", false));
    EXPECT_VOD_ERROR(manager.OpenFile(folder + "T.VODTbl", false, false, false), 600, "");
    auto upper = manager.CreateFile(folder + "T.VODTbl", false, false, false);
    EXPECT_NE(upper->File(), lower->File());
    upper->WriteData("UP", 2);
    auto again = manager.OpenFile(folder + "t.VODTbl", false, false, false);
    char text[5] = {};
    ASSERT_EQ(again->ReadData(text, 5), 5);
    EXPECT_EQ(std::string(text, 5), "lower");
    EXPECT_EQ(upper->GetSize(), 2);
    TVODStringsList list;
    manager.ListFiles(folder + "*.vodtbl", true, list);
    ASSERT_EQ(list.Count(), 2);
}
