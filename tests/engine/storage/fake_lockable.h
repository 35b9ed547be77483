/*
 * Keeps lock state in plain members so that a lock manager can be run without a real catalog. The
 * static factories of FakeLockable fill a map from lock kind to byte range through Range, and the
 * code under test reads offsets, lengths and retry settings back by kind. It records what it holds
 * in Held and UseCount, which a test can read or preset directly. SlotLockManager gives the base
 * manager a place for its slot, and CountingSleeper stands in for the installed sleeper, so retry
 * waits add to counters and take no time.
 */
#pragma once
// Fakes of what storage asks of the catalog's lockable objects: the
// configuration, its log, a database and its catalog, with the byte ranges,
// retry counts and waits of the real objects.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodlockmgr.h"
#include "platform/os/clock.h"

class FakeLockable : public TVODLockableObject {
public:
    FakeLockable(std::string type, std::string name)
        : type_(std::move(type)), name_(std::move(name)) {}

    static FakeLockable Configuration() {
        // The transaction byte 4096 sits just before the read and write range, 4097 to 8192, so a
        // transaction lock and a read or write lock on the configuration do not overlap.
        FakeLockable o("configuration", "VODConfig");
        o.Range(vodlock::Read, 4097, 4096).Range(vodlock::Write, 4097, 4096);
        o.Range(vodlock::Transaction, 4096, 1);
        return o;
    }
    static FakeLockable Log() {
        FakeLockable o("log", "Log");
        o.Range(vodlock::Read, 8194, 4096).Range(vodlock::Write, 8194, 4096);
        o.Range(vodlock::Transaction, 8193, 1);
        return o;
    }
    static FakeLockable Catalog() {
        FakeLockable o("catalog", "DB");
        o.Range(vodlock::Read, 8193, 4096).Range(vodlock::Write, 8193, 4096);
        o.Range(vodlock::Transaction, 8192, 1);
        return o;
    }
    static FakeLockable Database() {
        // Shares the name "DB" with Catalog but no bytes: shared and exclusive cover 4096 to 8191,
        // and Catalog covers 8192 to 12288. The transaction range, 16789505 to 16793600, ends
        // right before the read and write range begins.
        FakeLockable o("database", "DB");
        o.Range(vodlock::Shared, 4096, 4096).Range(vodlock::Exclusive, 4096, 4096);
        o.Range(vodlock::Read, 16793601, 16777216).Range(vodlock::Write, 16793601, 16777216);
        o.Range(vodlock::Transaction, 16789505, 4096);
        return o;
    }

    // Returns the object so that calls can be chained. A second call for the same kind replaces
    // the earlier range.
    FakeLockable& Range(int32_t kind, int64_t offset, int64_t length) {
        ranges_[kind] = {offset, length};
        return *this;
    }

    std::string GetName() const override { return name_; }
    std::string GetTypeName() const override { return type_; }
    bool IsReadOnly() const override { return ReadOnly; }
    void SetReadOnly(bool value) override { ReadOnly = value; }
    bool IsTransient() const override { return Transient; }
    bool IsTemporary() const override { return Temporary; }
    uint8_t GetHeldLocks() const override { return Held; }
    // Held is a bit mask and not a count: adding a kind twice and removing it once leaves its bit
    // clear.
    void AddHeldLock(int32_t kind) override { Held |= vodlock::HeldBit(kind); }
    void RemoveHeldLock(int32_t kind) override { Held &= ~vodlock::HeldBit(kind); }
    int32_t GetUseCount() const override { return UseCount; }
    void IncUseCount() override { ++UseCount; }
    // Stops at 0, so an unmatched decrement does not make the count negative.
    void DecUseCount() override {
        if (UseCount > 0)
            --UseCount;
    }
    // A kind without a range answers 0, as does GetLockLength; Configuration, for example, has
    // none for shared. Using find keeps the lookup from adding an entry.
    int64_t GetLockOffset(int32_t kind) const override {
        auto it = ranges_.find(kind);
        return it == ranges_.end() ? 0 : it->second.first;
    }
    int64_t GetLockLength(int32_t kind) const override {
        auto it = ranges_.find(kind);
        return it == ranges_.end() ? 0 : it->second.second;
    }
    // Kinds 1 and 2, shared and exclusive, get far fewer retries than kinds 3 to 5, read, write
    // and transaction. Other kinds get 0.
    uint32_t GetLockRetryCount(int32_t kind) const override {
        return kind == 1 || kind == 2 ? 256 : kind >= 3 && kind <= 5 ? 32768 : 0;
    }
    uint32_t GetLockRetryWait(int32_t kind) const override {
        return kind >= 1 && kind <= 5 ? 3 : 0;
    }
    void RaiseLockError(int32_t kind) override {
        RaiseVODError(voderr::Lock, voderr::LockMsg, {type_, name_, AccessName(kind)});
    }
    void RaiseUnlockError(int32_t kind) override {
        RaiseVODError(voderr::Unlock, voderr::UnlockMsg, {type_, name_, AccessName(kind)});
    }

    bool ReadOnly = false;
    bool Transient = false;
    bool Temporary = false;
    uint8_t Held = 0;
    int32_t UseCount = 0;

private:
    static const char* AccessName(int32_t kind) {
        // Indexed by the lock kind, so the order must follow the kind numbers. The range check
        // below sends a kind such as 6 or -1 to "none" before it can index outside the array.
        static const char* const names[] = {"none", "shared", "exclusive",
                                            "read", "write",  "transaction"};
        return kind >= 0 && kind <= 5 ? names[kind] : "none";
    }

    std::string type_;
    std::string name_;
    std::map<int32_t, std::pair<int64_t, int64_t>> ranges_;
};

// A lock manager that keeps its session's slot itself, as the configuration
// and database lock managers do.
class SlotLockManager : public TVODLockManager {
public:
    using TVODLockManager::TVODLockManager;
    int32_t GetSessionSlot() const override { return Slot; }
    void SetSessionSlot(int32_t slot) override { Slot = slot; }
    int32_t Slot = 0;
};

// Counts the sleeps of the code under test instead of sleeping; installed
// for the life of the object.
class CountingSleeper : public TSleeper {
public:
    // Remembers the sleeper it replaces, and the destructor puts that one back. Nested objects
    // must therefore end in reverse order of creation, as local variables do.
    CountingSleeper() { previous_ = SetSleeper(this); }
    ~CountingSleeper() override { SetSleeper(previous_); }
    void Sleep(uint32_t ms) override {
        ++Count;
        Total += ms;
    }
    int64_t Count = 0;
    int64_t Total = 0;

private:
    TSleeper* previous_;
};
