#pragma once
// Slows the guessing of login passwords. The engine counts consecutive
// failed logins per user name (without regard to case; names that belong
// to no user are counted too, so that timing tells nothing about which
// names exist). After FreeFailures failures in a row, each further attempt
// for that name waits before its check: the base delay, doubled per further
// failure, at most the cap. A success clears the count. The counts live in
// the process only: kept in the configuration, they would let a guesser
// force configuration writes. At most MaxNames names are kept; the one
// that failed longest ago is dropped first. Nobody is ever locked out.

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

class TVODLoginThrottle {
public:
    static constexpr uint32_t FreeFailures = 3;
    static constexpr size_t MaxNames = 4096;

    // The wait in milliseconds before the next check of a login for name:
    // 0 for the first FreeFailures attempts, then baseMs, 2 x baseMs, ...
    // never more than maxMs.
    uint32_t GetDelay(const std::string& name, uint32_t baseMs, uint32_t maxMs);
    void RecordFailure(const std::string& name);
    void RecordSuccess(const std::string& name);
    // The consecutive failures counted for name.
    uint32_t FailureCount(const std::string& name);

private:
    struct TEntry {
        std::string Key;
        uint32_t Failures = 0;
    };

    // Most recent failure first.
    std::list<TEntry> order_;
    std::unordered_map<std::string, std::list<TEntry>::iterator> entries_;
    std::mutex mutex_;
};
