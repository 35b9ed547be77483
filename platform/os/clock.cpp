/*
 * Supplies wall-clock time, a millisecond tick count and sleeping through two replaceable objects,
 * a clock and a sleeper. The free functions load the current object from an atomic pointer on each
 * call, so a replacement takes effect at the next call. The runtime's own Now() is routed through
 * the same clock during static initialisation.
 */
#include "platform/os/clock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

#include "platform/rtl/datetime.h"

namespace {

class TSystemClock : public TClock {
public:
    TSystemTime Now(bool utc) const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm parts{};
        if (utc) {
            gmtime_r(&ts.tv_sec, &parts);
        } else {
            localtime_r(&ts.tv_sec, &parts);
        }
        TSystemTime t;
        // tm counts years from 1900 and months from 0, so 125 and 0 mean January 2025.
        t.Year = parts.tm_year + 1900;
        t.Month = parts.tm_mon + 1;
        t.Day = parts.tm_mday;
        t.Hour = parts.tm_hour;
        t.Minute = parts.tm_min;
        // A leap second shows as the last second of its minute.
        t.Second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
        t.Millisecond = static_cast<int32_t>(ts.tv_nsec / 1000000);
        return t;
    }

    uint32_t TickCount() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t ms =
            static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
        // The count wraps to 0 after 2^32 milliseconds, about 49.7 days; the unsigned difference
        // of two ticks stays right across one wrap.
        return static_cast<uint32_t>(ms);
    }
};

class TSystemSleeper : public TSleeper {
public:
    void Sleep(uint32_t ms) override {
        if (ms == 0) {
            // A zero sleep gives up the processor without waiting.
            sched_yield();
            return;
        }
        // nanosleep needs the nanoseconds below one second: 1500 ms becomes 1 s and 500000000 ns.
        timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        timespec left{};
        // A signal can end the sleep early; it then resumes with the time left, not the full time.
        while (nanosleep(&want, &left) != 0 && errno == EINTR)
            want = left;
    }
};

TSystemClock systemClock;
TSystemSleeper systemSleeper;
std::atomic<TClock*> currentClock{&systemClock};
std::atomic<TSleeper*> currentSleeper{&systemSleeper};

// The runtime's Now() reads the process clock, so that one test clock
// fixes the runtime's and the engine's idea of now alike.
[[maybe_unused]] const bool nowSourceInstalled = [] {
    InstallSystemNowSource([] {
        // The clock is looked up inside the callback, so Now() follows a later SetClock as well.
        TSystemTime t = CurrentClock().Now(false);
        TDateTime date = 0;
        TDateTime time = 0;
        TryEncodeDate(t.Year, t.Month, t.Day, date);
        TryEncodeTime(t.Hour, t.Minute, t.Second, t.Millisecond, time);
        return date + time;
    });
    return true;
}();

}  // namespace

TClock& CurrentClock() {
    return *currentClock.load();
}

TClock* SetClock(TClock* clock) {
    // Returns the clock in use before, so the caller can put it back; nullptr selects the system
    // clock. The pointer is not owned and must outlive its use here.
    return currentClock.exchange(clock ? clock : &systemClock);
}

TSleeper& CurrentSleeper() {
    return *currentSleeper.load();
}

TSleeper* SetSleeper(TSleeper* sleeper) {
    return currentSleeper.exchange(sleeper ? sleeper : &systemSleeper);
}

TSystemTime SystemTimeNow(bool utc) {
    return CurrentClock().Now(utc);
}

uint32_t TickCountNow() {
    return CurrentClock().TickCount();
}

void SleepMilliseconds(uint32_t ms) {
    CurrentSleeper().Sleep(ms);
}
