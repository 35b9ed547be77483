#include "platform/db/nativeforms.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

namespace {

TEST(NativeForms, DataSizesFollowTheTypes) {
    struct Case {
        TFieldType type;
        int32_t size;
        size_t bytes;
    };
    for (const Case& c : std::vector<Case>{{ftString, 10, 11},
                                           {ftGuid, 38, 39},
                                           {ftSmallint, 0, 2},
                                           {ftWord, 0, 2},
                                           {ftBoolean, 0, 2},
                                           {ftInteger, 0, 4},
                                           {ftDate, 0, 4},
                                           {ftTime, 0, 4},
                                           {ftDateTime, 0, 8},
                                           {ftBCD, 4, 8},
                                           {ftLargeint, 0, 8},
                                           {ftBytes, 5, 5},
                                           {ftVarBytes, 5, 7},
                                           {ftMemo, 0, 0},
                                           {ftString, -3, 1}}) {
        EXPECT_EQ(nativeform::DataSize(c.type, c.size), c.bytes) << static_cast<int>(c.type);
    }
}

TEST(NativeForms, BooleanIsAWordBool) {
    uint8_t b[2];
    nativeform::WriteBoolean(b, true);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_TRUE(nativeform::ReadBoolean(b));
    b[0] = 0;
    b[1] = 1;  // any non-zero word is true
    EXPECT_TRUE(nativeform::ReadBoolean(b));
    nativeform::WriteBoolean(b, false);
    EXPECT_FALSE(nativeform::ReadBoolean(b));
}

TEST(NativeForms, DatesAndTimes) {
    const double noonNewYear2020 = EncodeDate(2020, 1, 1) + 0.5;
    EXPECT_EQ(nativeform::DateTimeToDate(0.0), 693594);
    EXPECT_EQ(nativeform::DateTimeToTime(noonNewYear2020), 43200000);
    const double ms = nativeform::DateTimeToMSecs(noonNewYear2020);
    EXPECT_DOUBLE_EQ(ms, (43831.0 + 693594.0) * 86400000.0 + 43200000.0);
    EXPECT_DOUBLE_EQ(nativeform::MSecsToDateTime(ms), noonNewYear2020);
    // Before 1899-12-30 the fraction is still the time of day.
    EXPECT_DOUBLE_EQ(nativeform::MSecsToDateTime(nativeform::DateTimeToMSecs(-1.25)), -1.25);
    EXPECT_EQ(nativeform::DateTimeToDate(-1.25), 693593);
    EXPECT_EQ(nativeform::DateTimeToTime(-1.25), 21600000);
    EXPECT_DOUBLE_EQ(nativeform::DateToDateTime(693594 + 43831), 43831.0);
    // A time a hair before midnight rounds into the next day, not to 24:00.
    EXPECT_EQ(nativeform::DateTimeToTime(1.0 - 1e-10), 0);
    EXPECT_EQ(nativeform::DateTimeToDate(1.0 - 1e-10), 693595);
    EXPECT_THROW(nativeform::DateTimeToMSecs(1.0 / 0.0), ERangeError);
}

TEST(NativeForms, TextIsCutAndTerminated) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    nativeform::WriteText(buffer, "abcdefgh", 5);
    EXPECT_EQ(buffer[5], '\0');
    EXPECT_EQ(nativeform::ReadText(buffer, 5), "abcde");
    nativeform::WriteText(buffer, "", 5);
    EXPECT_EQ(nativeform::ReadText(buffer, 5), "");
    // Reading never runs past the size even without a terminator.
    char full[3] = {'a', 'b', 'c'};
    EXPECT_EQ(nativeform::ReadText(full, 3), "abc");
}

TEST(NativeForms, VarBytesCarryTheirLength) {
    uint8_t buffer[2 + 4] = {};
    const uint8_t data[] = {1, 0, 2, 0, 3, 9};
    nativeform::WriteVarBytes(buffer, data, sizeof data, 4);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(nativeform::ReadVarBytes(buffer, 4), (std::vector<uint8_t>{1, 0, 2, 0}));
    // A stored length beyond the size is not trusted.
    buffer[0] = 200;
    EXPECT_EQ(nativeform::ReadVarBytes(buffer, 4).size(), 4u);
}

}  // namespace
