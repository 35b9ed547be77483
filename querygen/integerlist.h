#pragma once
// TIntegerList: a growable array of 32-bit integers with a hard upper bound
// on its capacity. The string table keeps its row index in one (entry v is
// the physical row shown at view position v), so filtering and sorting
// rearrange only this list. Growth is in steps of 1024 items, clamped to
// MaxCapacity. Every error leaves the list as it was.

#include <cstdint>
#include <vector>

class TIntegerList {
public:
    TIntegerList();
    virtual ~TIntegerList();
    TIntegerList(const TIntegerList&) = delete;
    TIntegerList& operator=(const TIntegerList&) = delete;

    // Count 0, then capacity 0.
    virtual void Clear();
    // Appends Value and answers its index; "Maximum capacity reached" when
    // the list is full at MaxCapacity.
    int32_t Add(int32_t Value);
    // "Unable to delete item from list" outside 0 .. Count - 1.
    void Delete(int32_t Index);

    // "Invalid index for list" outside 0 .. Count - 1.
    int32_t Items(int32_t Index) const;
    void SetItems(int32_t Index, int32_t Value);
    int32_t operator[](int32_t Index) const { return Items(Index); }

    int32_t Count() const { return count_; }
    // "Unable to alter integer list count" below 0 or at or above
    // MaxCapacity; growing raises the capacity first, shrinking deletes
    // the items past the new end.
    void SetCount(int32_t Value);
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    // "Unable to alter integer list capacity" above MaxCapacity or below
    // Count (the items in use must keep their storage). New slots hold -1.
    void SetCapacity(int32_t Value);
    int32_t MaxCapacity() const { return maxCapacity_; }
    void SetMaxCapacity(int32_t Value) { maxCapacity_ = Value; }

private:
    std::vector<int32_t> items_;  // length is the capacity
    int32_t count_ = 0;
    int32_t maxCapacity_ = 2147483647;
};
