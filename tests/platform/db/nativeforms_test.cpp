/*
 * Checks the sizes and the date and time counts of the native value forms. A floating date whose
 * day 0 is 1899-12-30 is turned into a day number, a millisecond of the day, or one millisecond
 * count joining both, and then back again.
 */
#include "platform/db/nativeforms.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    // Text takes one byte beyond its size and variable bytes take two, so 10 gives 11 and 5 gives
    // 7. A memo has no fixed data and gives 0; a negative text size counts as 0 and leaves 1.
    for (const Case& c : std::vector<Case>{{ftString, 10, 11},
                                           {ftGuid, 38, 39},
                                           {ftSmallint, 0, 2},
                                           {ftWord, 0, 2},
                                           {ftBoolean, 0, 2},
                                           {ftInteger, 0, 4},
                                           {ftDate, 0, 4},
                                           {ftTime, 0, 4},
                                           {ftDateTime, 0, 8},
                                           {ftBCD, 4, 34},
                                           {ftLargeint, 0, 8},
                                           {ftBytes, 5, 5},
                                           {ftVarBytes, 5, 7},
                                           {ftMemo, 0, 0},
                                           {ftString, -3, 1}}) {
        EXPECT_EQ(nativeform::DataSize(c.type, c.size), c.bytes) << static_cast<int>(c.type);
    }
}

TEST(NativeForms, DatesAndTimes) {
    const double noonNewYear2020 = EncodeDate(2020, 1, 1) + 0.5;
    EXPECT_EQ(nativeform::DateTimeToDate(0.0), 693594);
    EXPECT_EQ(nativeform::DateTimeToTime(noonNewYear2020), 43200000);
    const int64_t ms = nativeform::DateTimeToMSecs(noonNewYear2020);
    // 43831 days separate 1899-12-30 from 2020-01-01, and 693594 is the day number of the former.
    // Noon adds 43200000 ms.
    EXPECT_EQ(ms, (43831 + 693594) * int64_t{86400000} + 43200000);
    EXPECT_DOUBLE_EQ(nativeform::MSecsToDateTime(ms), noonNewYear2020);
    // Before 1899-12-30 the fraction is still the time of day.
    EXPECT_DOUBLE_EQ(nativeform::MSecsToDateTime(nativeform::DateTimeToMSecs(-1.25)), -1.25);
    EXPECT_EQ(nativeform::DateTimeToDate(-1.25), 693593);
    // -1.25 means day -1 at 06:00, so the quarter counts forward within the day and gives 21600000
    // ms.
    EXPECT_EQ(nativeform::DateTimeToTime(-1.25), 21600000);
    EXPECT_DOUBLE_EQ(nativeform::DateToDateTime(693594 + 43831), 43831.0);
    // A time a hair before midnight rounds into the next day, not to 24:00.
    EXPECT_EQ(nativeform::DateTimeToTime(1.0 - 1e-10), 0);
    // The missing 1e-10 day is about 9 microseconds, less than half a millisecond. Date and time
    // must round together, or the time would wrap to 0 while the day stayed behind.
    EXPECT_EQ(nativeform::DateTimeToDate(1.0 - 1e-10), 693595);
    EXPECT_THROW(nativeform::DateTimeToMSecs(1.0 / 0.0), ERangeError);
    // A count before day 0 still splits into a day and a positive time.
    EXPECT_DOUBLE_EQ(nativeform::MSecsToDateTime(-43200000), -693595.5);
}

}  // namespace
