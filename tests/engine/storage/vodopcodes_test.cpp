/*
 * Checks the names GetOperationName gives for listed codes, and the "None" it gives for codes in
 * gaps or beyond either end, such as -1 and 10001.
 */
#include "engine/storage/vodopcodes.h"

#include <gtest/gtest.h>

TEST(OperationCodes, NamesOfKnownAndUnknownCodes) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "None"},
        {1, "Open Session"},
        {33, "Open Database"},
        {123, "Open Table"},
        {244, "Cancel Cached Updates"},
        {303, "Get Server Date/Time"},
        {414, "Save Stream to File in Store"},
        {9998, "Login Callback Response"},
        {10000, "User-Defined Request"},
        {8, "None"},
        {36, "None"},
        {302, "None"},
        {9997, "None"},
        {-1, "None"},
        {10001, "None"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(GetOperationName(code), name) << code;
    // Adding or removing an operation changes this total, so update it together with the names.
    EXPECT_EQ(OperationNameCount(), 191);
}
