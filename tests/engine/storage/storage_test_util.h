#pragma once
// Helpers shared by the storage tests: a scratch folder on disk and checks
// of the engine's error code and message.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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
