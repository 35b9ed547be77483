#pragma once
// The system's clocks, behind small interfaces so that code which stamps or
// waits on time can be driven by a test: the wall clock (local or UTC
// calendar time with milliseconds), the millisecond tick counter, and the
// sleeper that suspends the calling thread. Each is a process-wide instance
// that a test may replace and later restore.

#include <atomic>
#include <cstdint>

// A calendar time as the operating system reports it.
struct TSystemTime {
    int32_t Year = 0;
    int32_t Month = 0;  // 1..12
    int32_t Day = 0;    // 1..31
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
    int32_t Millisecond = 0;
};

class TClock {
public:
    virtual ~TClock() = default;
    // The current calendar time, in UTC when utc is set, else local time.
    virtual TSystemTime Now(bool utc) const = 0;
    // A millisecond counter that only moves forward and wraps at 2^32.
    virtual uint32_t TickCount() const = 0;
};

class TSleeper {
public:
    virtual ~TSleeper() = default;
    // Suspends the calling thread for about ms milliseconds; 0 yields the
    // rest of its time slice.
    virtual void Sleep(uint32_t ms) = 0;
};

// The clock and sleeper of the process. SetClock/SetSleeper install a
// replacement (nullptr restores the system's) and return the one replaced;
// the caller keeps ownership of what it installs.
TClock& CurrentClock();
TClock* SetClock(TClock* clock);
TSleeper& CurrentSleeper();
TSleeper* SetSleeper(TSleeper* sleeper);

// Shorthands for the current clock and sleeper.
TSystemTime SystemTimeNow(bool utc);
uint32_t TickCountNow();
void SleepMilliseconds(uint32_t ms);

// A clock that shows what it is told; for tests of code that reads the time.
class TManualClock : public TClock {
public:
    TSystemTime Time;
    std::atomic<uint32_t> Ticks{0};
    TSystemTime Now(bool utc) const override { return Time; }
    uint32_t TickCount() const override { return Ticks.load(); }
};
