/*
 * Keeps an array of value pointers in which Count marks the used part and the slots behind it are
 * spare capacity. Whether the list owns its values is settled once, on first use, and then steers
 * freeing, assigning and loading. A spare slot may still hold a pointer after Count was lowered,
 * so code that reuses, drops or shifts slots has to keep each owned value in exactly one slot. Key
 * values build on the same storage, adding column collation and direction to comparison and a row
 * ID to assignment and streaming.
 */
#include "engine/foundation/vodvalues.h"

#include <algorithm>
#include <cassert>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"

namespace {

// The slot array grows and shrinks in steps of 8 so that building a row or
// key value by value does not reallocate each time.
constexpr int32_t kSlotStep = 8;

constexpr char kCannotLoadValue[] = "Cannot load value %s from stream";
constexpr char kBadValueCount[] = "Invalid value count %s in stream";

bool ComparesAsText(const TVODValue& value) {
    return value.IsTextType();
}

}  // namespace

TVODValues::~TVODValues() {
    // Values in slots beyond Count still belong to an owning list.
    if (ownsValues_ == 1)
        FreeSlots(0);
}

bool TVODValues::IsOwning() const {
    // Read on first use: a constructor cannot ask a subclass.
    if (ownsValues_ < 0)
        ownsValues_ = OwnsValues() ? 1 : 0;
    return ownsValues_ != 0;
}

void TVODValues::CheckIndex(int32_t index, int32_t limit) const {
    if (index < 0 || index >= limit)
        throw EListError(ComposeMessage("List index out of bounds (%s)", {IntToText(index)}));
}

void TVODValues::FreeSlots(int32_t from) {
    for (int32_t i = static_cast<int32_t>(items_.size()) - 1; i >= from; --i) {
        TVODValue* value = items_[i];
        // The slot is emptied before the delete, so it never holds a pointer to a destroyed value.
        items_[i] = nullptr;
        delete value;
    }
}

std::unique_ptr<TVODValue> TVODValues::CreateValue(int32_t index) {
    return nullptr;
}

void TVODValues::SetCapacity(int32_t capacity) {
    // The answer is dropped on purpose; the call settles ownsValues_ for the destructor while the
    // subclass can still be asked.
    IsOwning();
    int32_t rounded = RoundUpToMultiple(std::max(capacity, 0), kSlotStep);
    if (rounded == Capacity())
        return;
    if (rounded < Capacity()) {
        // Values must be freed before resize drops their pointers. With Count 12, a request for 5
        // rounds to 8: slots 8 and up are freed and Count becomes 8.
        if (IsOwning())
            FreeSlots(rounded);
        count_ = std::min(count_, rounded);
    }
    items_.resize(static_cast<size_t>(rounded), nullptr);
}

TVODValue** TVODValues::FillFresh(int32_t count) {
    assert(count_ == 0 && items_.empty() && !IsOwning());
    items_.assign(static_cast<size_t>(RoundUpToMultiple(std::max(count, 0), kSlotStep)), nullptr);
    count_ = std::max(count, 0);
    return items_.data();
}

void TVODValues::SetCount(int32_t count) {
    IsOwning();
    if (count < 0)
        throw EListError(ComposeMessage("List count out of bounds (%s)", {IntToText(count)}));
    if (count > Capacity())
        SetCapacity(count);
    // Lowering Count leaves the pointers behind it in place, and raising it again brings them back
    // into view.
    count_ = count;
}

void TVODValues::ReleaseSlotPastCount() {
    // An owning list may still hold a value in the slot past Count (after
    // SetCount lowered it); the slot is about to be reused, so it is freed.
    if (IsOwning() && items_[count_] != nullptr) {
        TVODValue* value = items_[count_];
        items_[count_] = nullptr;
        delete value;
    }
}

void TVODValues::Add(TVODValue* value) {
    if (count_ + 1 > Capacity())
        SetCapacity(count_ + 1);
    // Runs after the growth above, so that the slot at Count exists.
    ReleaseSlotPastCount();
    items_[count_] = value;
    ++count_;
}

TVODValue* TVODValues::AddOwned(std::unique_ptr<TVODValue> value) {
    if (!IsOwning())
        throw EListError("The list does not own its values");
    // Ownership is given up before Add, so the handler must delete the value if growing the array
    // throws.
    TVODValue* raw = value.release();
    try {
        Add(raw);
    } catch (...) {
        delete raw;
        throw;
    }
    return raw;
}

void TVODValues::Insert(int32_t index, TVODValue* value) {
    // The limit is Count + 1 so that an index equal to Count appends.
    CheckIndex(index, count_ + 1);
    if (count_ + 1 > Capacity())
        SetCapacity(count_ + 1);
    ReleaseSlotPastCount();
    // The ranges overlap, so the copy runs from the end: with Count 3 and index 1, slot 2 moves to
    // 3, then slot 1 to 2.
    std::copy_backward(items_.begin() + index, items_.begin() + count_,
                       items_.begin() + count_ + 1);
    items_[index] = value;
    ++count_;
}

void TVODValues::Delete(int32_t index) {
    // An empty list returns before the index check, whatever the index.
    if (count_ == 0)
        return;
    CheckIndex(index, count_);
    std::copy(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    --count_;
    // After the shift the last pointer stands in two slots; left there, an owning list would free
    // that value twice.
    items_[count_] = nullptr;
}

void TVODValues::Clear() {
    IsOwning();
    // An owning list forgets these values, so the caller must already hold them. Slots past Count
    // keep theirs.
    std::fill(items_.begin(), items_.begin() + count_, nullptr);
    count_ = 0;
}

void TVODValues::FreeValues() {
    // Starting at 0 also frees values left past Count. A list that does not own keeps its pointers
    // and only drops Count.
    if (IsOwning())
        FreeSlots(0);
    count_ = 0;
}

void TVODValues::SetAllNull() {
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] != nullptr)
            items_[i]->SetNull(true);
}

void TVODValues::Assign(const TVODValues& source) {
    if (&source == this)
        return;
    if (IsOwning()) {
        // Count stays as it is, and values past the shorter list, or facing an empty slot, keep
        // their old contents.
        int32_t n = std::min(count_, source.Count());
        for (int32_t i = 0; i < n; ++i)
            if (items_[i] != nullptr && source.items_[i] != nullptr)
                items_[i]->Assign(*source.items_[i]);
        return;
    }
    SetCapacity(source.Count());
    count_ = source.Count();
    std::copy(source.items_.begin(), source.items_.begin() + count_, items_.begin());
    // Clears references from earlier contents, which raising Count would otherwise expose.
    std::fill(items_.begin() + count_, items_.end(), nullptr);
}

int TVODValues::Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const {
    int32_t n = std::min(count_, other.Count());
    for (int32_t i = 0; i < n; ++i) {
        const TVODValue* mine = items_[i];
        const TVODValue* theirs = other.items_[i];
        // A pair with an empty slot counts as equal.
        if (mine == nullptr || theirs == nullptr)
            continue;
        int result;
        if (ComparesAsText(*mine)) {
            // If other has two values, length reaches the comparison at index 1 only; earlier
            // values compare in full with 0.
            int32_t partial = i == other.Count() - 1 ? length : 0;
            result = mine->Compare(*theirs, partial, caseInsensitive, mine->Collation());
        } else {
            result = mine->Compare(*theirs, 0, false, 0);
        }
        if (result != 0)
            return result;
    }
    // Lists that agree over the shorter count are equal, even when their counts differ.
    return 0;
}

void TVODValues::SaveToStream(TVODMemoryStream& stream) const {
    stream.WriteInteger(count_);
    for (int32_t i = 0; i < count_; ++i) {
        if (items_[i] == nullptr)
            throw Exception(ComposeMessage("Cannot save value %s to stream", {IntToText(i)}));
        items_[i]->SaveToStream(stream);
    }
}

void TVODValues::LoadFromStream(TVODMemoryStream& stream) {
    int32_t count = stream.ReadInteger();
    // Every value takes at least its null byte, so a count beyond what is
    // left cannot be right.
    if (count < 0 || count > stream.GetRemaining())
        throw Exception(ComposeMessage(kBadValueCount, {IntToText(count)}));
    // Values already in the slots are kept and loaded into; only empty slots need a new one.
    SetCapacity(count);
    SetCount(count);
    for (int32_t i = 0; i < count; ++i) {
        // A list that does not own its values never creates any, so its slots must be filled
        // before loading.
        if (items_[i] == nullptr && IsOwning()) {
            std::unique_ptr<TVODValue> created = CreateValue(i);
            items_[i] = created.release();
        }
        // An empty slot would leave the value's bytes unread and every later
        // value read at the wrong offset.
        if (items_[i] == nullptr)
            throw Exception(ComposeMessage(kCannotLoadValue, {IntToText(i)}));
        items_[i]->LoadFromStream(stream);
    }
}

void TVODKeyValues::Assign(const TVODValues& source) {
    TVODValues::Assign(source);
    // From a source that is not a key, the row ID stays unchanged.
    if (const TVODKeyValues* keys = source.AsKeyValues())
        SetRowID(keys->GetRowID());
}

int TVODKeyValues::Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const {
    int32_t n = std::min(Count(), other.Count());
    // Two empty keys also give -1, so swapping the sides does not flip this answer.
    if (n == 0)
        return -1;
    for (int32_t i = 0; i < n; ++i) {
        const TVODValue* mine = GetValue(i);
        const TVODValue* theirs = other.GetValue(i);
        if (mine == nullptr || theirs == nullptr)
            continue;
        int result;
        if (ComparesAsText(*mine)) {
            int32_t partial = i == other.Count() - 1 ? length : 0;
            // The collation comes from the key column, not from the value as in the base
            // comparison.
            result = mine->Compare(*theirs, partial, caseInsensitive, GetCollation(i));
        } else {
            result = mine->Compare(*theirs, 0, false, 0);
        }
        // In a descending column 3 against 5 gives -1, turned into 1, so the larger value sorts
        // first.
        if (result != 0)
            return IsDescending(i) ? -result : result;
    }
    return 0;
}

void TVODKeyValues::SaveToStream(TVODMemoryStream& stream) const {
    TVODValues::SaveToStream(stream);
    stream.WriteInteger(GetRowID());
}

void TVODKeyValues::LoadFromStream(TVODMemoryStream& stream) {
    TVODValues::LoadFromStream(stream);
    // The row ID follows the values in the stream, so it can be read only once they have all been
    // loaded.
    SetRowID(stream.ReadInteger());
}

void KeyValuesToCommaText(const TVODValues& keyValues, std::string& text) {
    text.clear();
    for (int32_t i = 0; i < keyValues.Count(); ++i) {
        if (i > 0)
            text += ',';
        const TVODValue* value = keyValues.GetValue(i);
        // An empty slot is treated like NULL, and its comma stays: 1, NULL, 7 gives "1,,7".
        if (value != nullptr && !value->IsNull())
            text += value->GetAsString();
    }
}
