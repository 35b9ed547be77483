/*
 * Stores the items in a vector whose length is the capacity, with a separate count of those in
 * use. Storage changes go through SetCapacity, and slots past the count hold -1, so raising the
 * count exposes -1 and no old values.
 */
#include "querygen/integerlist.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

namespace {
constexpr int32_t kGrowthStep = 1024;
}

TIntegerList::TIntegerList() {
    Clear();
}

TIntegerList::~TIntegerList() = default;

void TIntegerList::Clear() {
    // The count drops first, since SetCapacity refuses a value below it.
    count_ = 0;
    SetCapacity(0);
}

int32_t TIntegerList::Add(int32_t Value) {
    if (count_ == Capacity()) {
        if (Capacity() >= maxCapacity_) {
            throw Exception("Maximum capacity reached");
        }
        // The sum is taken in 64 bits: a capacity of 2147483000 plus 1024 would overflow 32 bits,
        // and is clamped to the maximum instead.
        const int64_t grown = static_cast<int64_t>(Capacity()) + kGrowthStep;
        SetCapacity(static_cast<int32_t>(std::min<int64_t>(grown, maxCapacity_)));
    }
    items_[count_] = Value;
    return count_++;
}

void TIntegerList::Delete(int32_t Index) {
    if (Index < 0 || Index >= count_) {
        throw Exception("Unable to delete item from list");
    }
    // The ranges overlap, which a forward copy allows because the destination starts before the
    // source.
    std::copy(items_.begin() + Index + 1, items_.begin() + count_, items_.begin() + Index);
    --count_;
    items_[count_] = -1;
}

int32_t TIntegerList::Items(int32_t Index) const {
    if (Index < 0 || Index >= count_) {
        throw Exception("Invalid index for list");
    }
    return items_[Index];
}

void TIntegerList::SetItems(int32_t Index, int32_t Value) {
    if (Index < 0 || Index >= count_) {
        throw Exception("Invalid index for list");
    }
    items_[Index] = Value;
}

void TIntegerList::SetCount(int32_t Value) {
    if (Value < 0 || Value >= maxCapacity_) {
        throw Exception("Unable to alter integer list count");
    }
    if (Value > Capacity()) {
        SetCapacity(Value);
    }
    // Deleting from the end moves no items and resets each freed slot to -1.
    while (count_ > Value) {
        Delete(count_ - 1);
    }
    count_ = Value;
}

void TIntegerList::SetCapacity(int32_t Value) {
    // A capacity below the items in use would cut them off: refused, as is
    // one beyond the maximum.
    if (Value > maxCapacity_ || Value < count_) {
        throw Exception("Unable to alter integer list capacity");
    }
    if (Value == Capacity()) {
        return;
    }
    items_.resize(static_cast<size_t>(Value), -1);
    items_.shrink_to_fit();
}
