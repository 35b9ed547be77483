#pragma once
// The rows a query manager builds in memory before they reach the result
// table: one owned value per select item, then one per aggregate slot.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/catalog/vodconfig_indexes.h"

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
    bool operator()(const std::unique_ptr<TResultRow>& a,
                    const std::unique_ptr<TResultRow>& b) const {
        return (*this)(a.get(), b.get());
    }
    bool operator()(const TResultRow* a, const TResultRow* b) const {
        for (const TKey& key : Keys) {
            const TVODValue& x = a->Values[key.Position];
            const TVODValue& y = b->Values[key.Position];
            const int result = x.Compare(y, 0, false, x.IsTextType() ? key.Collation : 0);
            if (result != 0)
                return key.Descending ? result > 0 : result < 0;
        }
        return false;
    }
};
