/*
 * Checks the system clock's ranges, the swapping of clock and sleeper for test doubles, and basic
 * process and thread calls. The swaps are global: each setter returns the object it displaced,
 * which has to be put back before the local double goes out of scope.
 */
#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/os/process.h"

TEST(Clock, LocalAndUtcTimesAreCalendarTimes) {
    for (bool utc : {false, true}) {
        TSystemTime t = SystemTimeNow(utc);
        EXPECT_GE(t.Year, 2020);
        EXPECT_TRUE(t.Month >= 1 && t.Month <= 12);
        EXPECT_TRUE(t.Day >= 1 && t.Day <= 31);
        EXPECT_TRUE(t.Hour >= 0 && t.Hour <= 23);
        EXPECT_TRUE(t.Second >= 0 && t.Second <= 59);
        EXPECT_TRUE(t.Millisecond >= 0 && t.Millisecond <= 999);
    }
}

TEST(Clock, ReplacementIsUsedAndRestored) {
    TManualClock manual;
    manual.Time.Year = 2030;
    // Just 296 below 2^32, so a tick count passed through a signed 32-bit value would not compare
    // equal.
    manual.Ticks = 4294967000u;
    TClock* previous = SetClock(&manual);
    EXPECT_EQ(SystemTimeNow(false).Year, 2030);
    EXPECT_EQ(TickCountNow(), 4294967000u);
    // Restoring also answers which clock was active, proving that the manual one was in use.
    EXPECT_EQ(SetClock(previous), &manual);
    EXPECT_NE(&CurrentClock(), &manual);
}

TEST(Clock, SleeperReplacementSeesRequests) {
    struct TRecorder : TSleeper {
        uint32_t total = 0;
        void Sleep(uint32_t ms) override { total += ms; }
    } recorder;
    TSleeper* previous = SetSleeper(&recorder);
    SleepMilliseconds(3);
    SleepMilliseconds(0);
    SleepMilliseconds(7);
    SetSleeper(previous);
    EXPECT_EQ(recorder.total, 10u);
}

TEST(Process, IdsAndErrorTexts) {
    EXPECT_NE(CurrentProcessId(), 0u);
    uint32_t mine = CurrentThreadId();
    uint32_t other = 0;
    // The join ends the thread before other is read, so the two never touch it at once.
    std::thread([&] { other = CurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(SystemErrorText(2), "No such file or directory");
    EXPECT_NE(OwnModuleFileName().find("platform_os_tests"), std::string::npos);
    // Lowering one's own priority is always allowed; raising it is best effort.
    std::thread([] {
        // Runs on a short-lived thread so that the test's own thread keeps its priority.
        EXPECT_EQ(SetThreadPriorityLevel(CurrentThreadId(), TThreadPriorityLevel::BelowNormal), 0);
        EXPECT_EQ(SetThreadPriorityLevel(CurrentThreadId(), TThreadPriorityLevel::TimeCritical), 0);
    }).join();
}
