/*
 * Checks the Base64 functions on known pairs, on every byte value and on malformed text, which the
 * Try form answers with false and the plain form with EConvertError.
 */
#include "platform/rtl/base64.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

TEST(Base64, EncodesTheRfcExamples) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                 {"Man", "TWFu"}, {"Ma", "TWE="},       {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, FortyFiveBytesMakeSixtyCharactersAndEveryByteRoundTrips) {
    // 45 bytes are 15 groups of 3, each giving 4 characters; a line break would raise the count
    // above 60.
    EXPECT_EQ(Base64Encode(std::string(45, 'x')).size(), 60u);
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The lengths 256 to 259 also cover endings with two, one and no padding signs.
    for (size_t length = 0; length <= 3; ++length) {
        // Every byte value at every position of a group.
        const std::string bytes = std::string(length, '\0') + all;
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    }
    // The bits regroup as 111110 111111 111100, that is 62, 63 and 60.
    EXPECT_EQ(Base64Encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, RefusesMalformedText) {
    for (const char* bad : {"TWF", "TWFu=", "TW=u", "T===", "====", "TWE=TWFu", "TW\nFu", "TWF*",
                            "TWF=" /* unused bits set */, "TR=="}) {
        // A refusal must leave the caller's string untouched, even when the leading groups were
        // valid.
        std::string bytes = "unchanged";
        EXPECT_FALSE(TryBase64Decode(bad, bytes)) << bad;
        EXPECT_EQ(bytes, "unchanged");
        EXPECT_THROW(Base64Decode(bad), EConvertError) << bad;
    }
}
