/*
 * Checks how error messages are filled in and how the engine's exception presents them. A message
 * is composed first, then stored bare, while what() adds a prefix for codes in a fixed range. The
 * last test runs the whole path, from raising with arguments to the text that a handler of the
 * base class sees.
 */
#include "engine/foundation/voderror.h"

#include <gtest/gtest.h>

TEST(ComposeMessage, FillsPlaceholdersLeftToRight) {
    EXPECT_EQ(ComposeMessage("The %s %s does not exist", {"table", "Companies"}),
              "The table Companies does not exist");
    EXPECT_EQ(ComposeMessage("%S-%s", {"a", "b"}), "a-b");
    EXPECT_EQ(ComposeMessage("100%", {"x"}), "100%");
    // Only %s and %S take an argument. %d stays as text and uses none up, so x goes to the
    // placeholder after it.
    EXPECT_EQ(ComposeMessage("%d %s", {"x"}), "%d x");
    // A placeholder without an argument left stays in the message as written.
    EXPECT_EQ(ComposeMessage("%s and %S", {"only"}), "only and %S");
    EXPECT_EQ(ComposeMessage("100%s%", {"ok"}), "100ok%");
    EXPECT_EQ(ComposeMessage("%s%", {"%"}), "%%");
    EXPECT_EQ(ComposeMessage("%s", {"%s"}), "%s");  // arguments are not rescanned
}

TEST(EVODException, PrefixesCodesFrom1To9999Only) {
    struct Case {
        int32_t code;
        const char* shown;
    } cases[] = {
        {1011, "VadorirOR Error #1011 bad"},
        {1, "VadorirOR Error #1 bad"},
        {9999, "VadorirOR Error #9999 bad"},
        {10000, "bad"},
        {0, "bad"},
        {-1, "bad"},
    };
    for (const auto& c : cases) {
        EVODException e(c.code, "bad");
        EXPECT_STREQ(e.what(), c.shown) << c.code;
        // The stored message stays without the prefix whatever the code, so callers can compare it
        // directly.
        EXPECT_EQ(e.ErrorMsg(), "bad");
        EXPECT_EQ(e.ErrorCode(), c.code);
    }
}

TEST(EVODException, KeepsPositionOnlyWhenGiven) {
    EVODException plain(700, "x");
    EXPECT_EQ(plain.Line(), 0);
    EXPECT_EQ(plain.Column(), 0);
    auto at = EVODException::CreateAtPosition(700, "x", 3, 14);
    EXPECT_EQ(at.Line(), 3);
    EXPECT_EQ(at.Column(), 14);
    try {
        RaiseVODError(voderr::NotFound, voderr::NotFoundMsg, {"table", "T"});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "VadorirOR Error #401 The table T does not exist");
    }
}
