/*
 * Counts failures in a list ordered by recency, with a map from the upper-cased name to its list
 * node. GetDelay turns a count into a wait. The map holds iterators into the list, so both must
 * gain and lose a name together, under mutex_.
 */
#include "engine/storage/vodloginthrottle.h"

#include <algorithm>

#include "platform/rtl/textcase.h"

uint32_t TVODLoginThrottle::FailureCount(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(AnsiUpperCase(name));
    return found == entries_.end() ? 0 : found->second->Failures;
}

uint32_t TVODLoginThrottle::GetDelay(const std::string& name, uint32_t baseMs, uint32_t maxMs) {
    const uint32_t failures = FailureCount(name);
    if (failures < FreeFailures || baseMs == 0)
        return 0;
    // With baseMs 500 and maxMs 3000, 3 failures give 500, 4 give 1000, 5 give 2000, and 6 reach
    // 4000, cut to 3000.
    uint64_t delay = baseMs;
    for (uint32_t i = FreeFailures; i < failures && delay < maxMs; ++i)
        delay *= 2;
    return static_cast<uint32_t>(std::min<uint64_t>(delay, maxMs));
}

void TVODLoginThrottle::RecordFailure(const std::string& name) {
    const std::string key = AnsiUpperCase(name);
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        ++found->second->Failures;
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    if (entries_.size() >= MaxNames) {
        // The map entry goes first, because its key is read from the node that pop_back destroys.
        entries_.erase(order_.back().Key);
        order_.pop_back();
    }
    order_.push_front(TEntry{key, 1});
    entries_.emplace(key, order_.begin());
}

void TVODLoginThrottle::RecordSuccess(const std::string& name) {
    const std::string key = AnsiUpperCase(name);
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end())
        return;
    order_.erase(found->second);
    entries_.erase(found);
}
