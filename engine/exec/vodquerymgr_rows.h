#pragma once
// The rows a query manager builds in memory before they reach the result
// table: one owned value per select item, then one per aggregate that is not
// a select item's whole expression.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodtype.h"

#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodvalue.h"

struct TVODQueryManager::TResultRow {
    // Frees the values the row owns; values lent by their owner stay.
    struct TRelease {
        bool Owned = true;
        void operator()(TVODContainedValue* values) const {
            if (Owned)
                delete[] values;
        }
    };
    // One allocation holds every value of the row: a query of many groups
    // keeps many rows.
    explicit TResultRow(int32_t count)
        : Values(std::make_unique<TVODContainedValue[]>(static_cast<size_t>(count)).release(),
                 TRelease{true}),
          Count(count) {}
    // A row over count values that their owner keeps and frees.
    TResultRow(TVODContainedValue* values, int32_t count)
        : Values(values, TRelease{false}), Count(count) {}
    std::unique_ptr<TVODContainedValue[], TRelease> Values;
    int32_t Count;
    TVODValue* Value(int32_t index) const {
        return index >= 0 && index < Count ? &Values[index] : nullptr;
    }
};

// Whether a and b are both non-NULL texts spelt alike byte for byte: then
// they are equal under every collation, and either stands for the other.
inline bool SameTextBytes(const TVODValue& a, const TVODValue& b) {
    if (a.DataType() != kDataTypeChar || b.DataType() != kDataTypeChar || a.IsNull() ||
        b.IsNull())
        return false;
    int32_t aLength = 0;
    int32_t bLength = 0;
    const char* aChars = a.GetRawStringBuffer(aLength);
    const char* bChars = b.GetRawStringBuffer(bLength);
    return aLength == bLength &&
           (aLength == 0 || std::memcmp(aChars, bChars, static_cast<size_t>(aLength)) == 0);
}

// Orders rows by the values at the given positions: NULL first, then by
// each value's own comparison under its collation.
struct TVODQueryManager::TRowLess {
    std::vector<int32_t> Positions;
    static int CompareValues(const TVODValue& a, const TVODValue& b) {
        if (a.IsNull() || b.IsNull())
            return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
        return a.Compare(b, 0, false, a.Collation());
    }
    bool operator()(const TResultRow* a, const TResultRow* b) const {
        for (int32_t position : Positions) {
            const int result = CompareValues(a->Values[position], b->Values[position]);
            if (result != 0)
                return result < 0;
        }
        return false;
    }
};

// Orders rows as an index of the result table orders its keys: NULL first,
// text under the key column's collation, every column reversed when it
// descends. Rows it calls equal are equal keys of the index, so a stable
// sort keeps such rows in the order they came.
struct TVODQueryManager::TIndexOrder {
    struct TKey {
        int32_t Position;  // of the value in a result row
        uint32_t Collation;
        bool Descending;
    };
    std::vector<TKey> Keys;

    // The key columns of index; a result row's value i is column i + 1.
    explicit TIndexOrder(const TVODIndex& index) {
        const TVODIndexColumns& columns = index.Columns();
        for (int32_t i = 0; i < columns.Count(); ++i)
            Keys.push_back(
                {columns.ColumnIndex(i) - 1, columns.GetCollation(i), columns.IsDescending(i)});
    }
    // Whether every key column is a value of a result row.
    bool Covers(int32_t count) const {
        for (const TKey& key : Keys)
            if (key.Position < 0 || key.Position >= count)
                return false;
        return !Keys.empty();
    }
    // Negative when x goes before y under key, 0 when they are equal keys.
    static int CompareKey(const TKey& key, const TVODValue& x, const TVODValue& y) {
        const int result = x.Compare(y, 0, false, x.IsTextType() ? key.Collation : 0);
        return key.Descending ? (result > 0 ? -1 : (result < 0 ? 1 : 0)) : result;
    }
    // Negative when a goes before b, 0 when their keys are equal.
    int Compare(const TResultRow* a, const TResultRow* b) const {
        for (const TKey& key : Keys)
            if (const int result =
                    CompareKey(key, a->Values[key.Position], b->Values[key.Position]);
                result != 0)
                return result;
        return 0;
    }
    bool operator()(const TResultRow* a, const TResultRow* b) const { return Compare(a, b) < 0; }
};

// Hashes rows by the values at the given positions so that rows TRowLess
// calls equal hash alike. Only types whose equality is plain are hashed:
// whole numbers, Booleans and text under the ANSI collation (blank-padded,
// case folded when the collation ignores case); a group key of another
// type is looked up in an ordered map instead.
struct TVODQueryManager::TRowHash {
    std::vector<int32_t> Positions;

    static bool CanHash(int32_t dataType, uint32_t collation) {
        switch (dataType) {
            case kDataTypeBoolean:
            case kDataTypeSmallInt:
            case kDataTypeInteger:
            case kDataTypeBigInt:
                return true;
            case kDataTypeChar:
                return (collation & kCollationLocaleMask) == 0;
            default:
                return false;
        }
    }
    static uint64_t HashValue(const TVODValue& value) {
        if (value.IsNull())
            return 0x9E3779B97F4A7C15ull;
        switch (value.DataType()) {
            case kDataTypeBoolean:
                return value.GetRawBoolean() ? 1 : 2;
            case kDataTypeSmallInt:
                return static_cast<uint64_t>(value.GetRawSmallInt());
            case kDataTypeInteger:
                return static_cast<uint64_t>(value.GetRawInteger());
            case kDataTypeBigInt:
                return static_cast<uint64_t>(value.GetRawBigInt());
            default: {
                int32_t length = 0;
                const char* chars = value.GetRawStringBuffer(length);
                const uint32_t collation = value.Collation();
                return HashCharsANSI(
                    chars, length,
                    collation != 0 && CollationHasFlag(collation, kCollationCaseInsensitiveBit));
            }
        }
    }
    // The hash of a key whose value k is keys[k], for the key at Positions[k].
    uint64_t operator()(const TVODValue* const* keys) const {
        uint64_t hash = 0;
        for (size_t k = 0; k < Positions.size(); ++k)
            hash = (hash ^ HashValue(*keys[k])) * 0x100000001B3ull + 0x9E37ull;
        return hash ^ (hash >> 29);
    }
};

// The groups held in memory, found by the hash of their key in one flat
// array of slots (open addressing, linear probing). A lookup touches a slot
// or two that sit together and then the values of the group a slot names;
// a table of chained nodes would touch the bucket, a node and the row
// before the values, each a cache miss once the groups outgrow the
// processor's caches. A slot is 16 bytes and the table at most three
// quarters full.
struct TVODQueryManager::TGroupTable {
    struct TSlot {
        const TVODContainedValue* Values = nullptr;  // of the group's row
        uint32_t Tag = 0;                            // the key's mixed hash
        int32_t Group = 0;                           // 0 while the slot is free
    };
    const std::vector<int32_t>* Positions = nullptr;  // of the group key in a row
    std::vector<TSlot> Slots;                         // a power of two of them
    int32_t Used = 0;
    int32_t Shift = 32;  // a tag's top bits are its slot

    // The hash is mixed (Fibonacci hashing) so that keys whose hashes
    // share their low or high bits still spread over the table; the tag
    // alone then places a slot, also when the table grows.
    static uint32_t TagOf(uint64_t hash) {
        return static_cast<uint32_t>(((hash ^ (hash >> 32)) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    // The group whose key equals keys (value k for the key at Positions[k]),
    // or 0; hash is TRowHash's.
    int32_t Find(const TVODValue* const* keys, uint64_t hash) const {
        if (Slots.empty())
            return 0;
        const size_t mask = Slots.size() - 1;
        const uint32_t tag = TagOf(hash);
        for (size_t i = tag >> Shift;; i = (i + 1) & mask) {
            const TSlot& slot = Slots[i];
            if (slot.Group == 0)
                return 0;
            if (slot.Tag == tag && SameKey(keys, slot.Values))
                return slot.Group;
        }
    }
    // Adds row as group, whose key Find did not find.
    void Insert(const TResultRow& row, uint64_t hash, int32_t group) {
        if ((static_cast<size_t>(Used) + 1) * 4 > Slots.size() * 3) {
            std::vector<TSlot> old(Slots.empty() ? 16 : Slots.size() * 2);
            old.swap(Slots);
            Shift = 32 - std::countr_zero(Slots.size());
            for (const TSlot& slot : old)
                if (slot.Group != 0)
                    Place(slot);
        }
        Place({row.Values.get(), TagOf(hash), group});
        ++Used;
    }
    void Clear() {
        Slots.clear();
        Slots.shrink_to_fit();
        Used = 0;
        Shift = 32;
    }

private:
    // Most rows of a group spell its key as the group does.
    static bool SameKeyValue(const TVODValue& key, const TVODValue& held) {
        return SameTextBytes(key, held) || TRowLess::CompareValues(key, held) == 0;
    }
    bool SameKey(const TVODValue* const* keys, const TVODContainedValue* values) const {
        for (size_t k = 0; k < Positions->size(); ++k)
            if (!SameKeyValue(*keys[k], values[(*Positions)[k]]))
                return false;
        return true;
    }
    void Place(const TSlot& entry) {
        const size_t mask = Slots.size() - 1;
        size_t i = entry.Tag >> Shift;
        while (Slots[i].Group != 0)
            i = (i + 1) & mask;
        Slots[i] = entry;
    }
};
