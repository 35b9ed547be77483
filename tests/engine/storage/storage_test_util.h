#pragma once
// Helpers shared by the storage tests: a scratch folder on disk and checks
// of the engine's error code and message.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/foundation/voderror.h"

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/vodstorage_testXXXXXX";
        if (mkdtemp(pattern))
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

// Runs the statement and checks that it raises EVODException with the code
// and, when given, the exact message.
#define EXPECT_VOD_ERROR(statement, code, message)             \
    do {                                                       \
        try {                                                  \
            statement;                                         \
            ADD_FAILURE() << "no EVODException " << (code);    \
        } catch (const EVODException& e) {                     \
            EXPECT_EQ(e.ErrorCode(), (code));                  \
            if (std::string(message).size()) {                 \
                EXPECT_EQ(e.ErrorMsg(), std::string(message)); \
            }                                                  \
        }                                                      \
    } while (0)
