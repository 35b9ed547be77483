#pragma once
// TVODValues is the ordered list of values the engine uses for rows, keys,
// parameter lists and value arrays. It either owns its values (and frees
// them) or only points at values owned elsewhere; OwnsValues says which.
// TVODKeyValues is an index key: it never owns its values, compares column
// by column with each key column's collation and direction, and carries the
// row ID of the key's row.
//
// Stream form, little-endian:
//   offset  size  field
//   0       4     Count
//   4       ...   each value's stream form (vodvalue.h), in order
//   ...     4     key values only: the row ID

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodvalue.h"

class TVODKeyValues;

// The slot arrays of value lists: a list's slots grow in steps of eight, so
// the rows, keys and bookmarks every cursor, navigator and filter makes and
// frees hold eight or sixteen slots, which come from blocks kept per thread
// (24 KB at most); longer arrays come from the heap.
struct TVODValueSlotPool;
using TVODValueSlotArrays = TVODSlotArrays<TVODValueSlotPool, 256, 64>;
using TVODValueSlotAllocator =
    TVODSlotAllocator<TVODValue*, &TVODValueSlotArrays::Take, &TVODValueSlotArrays::Give>;

class TVODValues {
public:
    TVODValues() = default;
    virtual ~TVODValues();
    TVODValues(const TVODValues&) = delete;
    TVODValues& operator=(const TVODValues&) = delete;

    // Makes the value for an empty slot met while loading; none by default.
    virtual std::unique_ptr<TVODValue> CreateValue(int32_t index);
    // Whether the list frees its values; read once, on first use.
    virtual bool OwnsValues() const { return true; }
    // Sets Count without touching the slots (the capacity grows to hold it).
    virtual void SetCount(int32_t count);
    // Appends; an owning list takes ownership of the value.
    virtual void Add(TVODValue* value);
    // Inserts at 0 <= index <= Count.
    virtual void Insert(int32_t index, TVODValue* value);
    // Removes the slot without freeing its value.
    virtual void Delete(int32_t index);
    // Empties the used slots and sets Count 0 without freeing anything.
    virtual void Clear();
    virtual void SetAllNull();
    // An owning list assigns value by value over the smaller count; a list
    // that does not own takes the source's references.
    virtual void Assign(const TVODValues& source);
    // -1, 0 or 1, value by value over the smaller count; text compares with
    // each value's collation, length applying only to other's last value.
    virtual int Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const;
    // The list as key values, or null: asked where a dynamic_cast would
    // cost too much.
    virtual const TVODKeyValues* AsKeyValues() const { return nullptr; }
    virtual void SaveToStream(TVODMemoryStream& stream) const;
    virtual void LoadFromStream(TVODMemoryStream& stream);

    // Adds a value to an owning list.
    TVODValue* AddOwned(std::unique_ptr<TVODValue> value);
    // Rounds up to a multiple of 8. Shrinking below Count frees the values
    // beyond the new capacity in an owning list and lowers Count.
    void SetCapacity(int32_t capacity);
    // Frees every value (owning lists only) and sets Count 0.
    void FreeValues();

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    // The value in a slot below Count (may be none); raises EListError
    // for an index outside 0..Count-1.
    // Inline: rows read their values through it for every column.
    TVODValue* GetValue(int32_t index) const {
        if (index < 0 || index >= count_) [[unlikely]]
            CheckIndex(index, count_);
        return items_[static_cast<size_t>(index)];
    }
    TVODValue* operator[](int32_t index) const { return GetValue(index); }
    bool IsOwning() const;

protected:
    // Raises EListError when index is outside 0..limit-1.
    void CheckIndex(int32_t index, int32_t limit) const;
    // For a list that holds no slots yet and owns no values (a row's list,
    // made with the values it then puts in): sizes the slots once, sets
    // Count to count and answers the slots, all empty, for the caller to
    // fill 0..count-1 without an Add per value.
    TVODValue** FillFresh(int32_t count);

private:
    void FreeSlots(int32_t from);
    void ReleaseSlotPastCount();

    mutable int8_t ownsValues_ = -1;                         // -1 until OwnsValues was read
    std::vector<TVODValue*, TVODValueSlotAllocator> items_;  // owned when the list owns them
    int32_t count_ = 0;
};

class TVODKeyValues : public TVODValues {
public:
    virtual uint32_t GetCollation(int32_t index) const = 0;
    virtual bool IsDescending(int32_t index) const = 0;
    virtual int32_t GetRowID() const = 0;
    virtual void SetRowID(int32_t rowID) = 0;

    bool OwnsValues() const override { return false; }
    void Assign(const TVODValues& source) override;
    // With either list empty the answer is -1; the row ID takes no part.
    int Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const override;
    const TVODKeyValues* AsKeyValues() const override { return this; }
    // Keys that live encoded (an index key in its page) answer their bytes
    // when layout is the encoding they were written with, so that a copy
    // into a key of the same encoding is one move; others answer null.
    virtual const uint8_t* EncodedKey(const void* layout) const { return nullptr; }
    void SaveToStream(TVODMemoryStream& stream) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
};

// The texts of the values joined with "," (a NULL value gives the empty
// text).
void KeyValuesToCommaText(const TVODValues& keyValues, std::string& text);
