#pragma once
// The check that a statement raises the engine's error, shared by the test
// support of every engine layer.

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/voderror.h"

// Runs the statement and checks that it raises EVODException with the code
// and, when not empty, the exact message.
#define EXPECT_VOD_ERROR(statement, code, message)             \
    do {                                                       \
        try {                                                  \
            statement;                                         \
            ADD_FAILURE() << "no EVODException " << (code);    \
        } catch (const EVODException& e) {                     \
            EXPECT_EQ(e.ErrorCode(), (code)) << e.ErrorMsg();  \
            if (std::string(message).size()) {                 \
                EXPECT_EQ(e.ErrorMsg(), std::string(message)); \
            }                                                  \
        }                                                      \
    } while (0)
