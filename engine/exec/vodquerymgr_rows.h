#pragma once
// The rows a query manager builds in memory before they reach the result
// table: one owned value per select item, then one per aggregate slot.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodvalue.h"

struct TVODQueryManager::TResultRow {
    // One allocation holds every value of the row: a query of many groups
    // keeps many rows.
    explicit TResultRow(int32_t count)
        : Values(std::make_unique<TVODContainedValue[]>(static_cast<size_t>(count))),
          Count(count) {}
    std::unique_ptr<TVODContainedValue[]> Values;
    int32_t Count;
    TVODValue* Value(int32_t index) const {
        return index >= 0 && index < Count ? &Values[index] : nullptr;
    }
};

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
