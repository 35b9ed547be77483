#pragma once
// TVODConfigObjects: the ordered collection of configuration or catalog
// objects (the users of a configuration, the columns of a table, the
// dependents of an object, ...). It is an unnamed TVODConfigObject, so
// collections nest inside objects and their streams inside their owner's.
// An owning collection frees its items, gives them IDs, validates them,
// refuses duplicates and more than its maximum count, and marks the root
// modified; a listing collection (selections, dependents lists) only holds
// pointers to objects that belong to other collections.
//
// Stream form of an owning collection (a listing one writes nothing):
//   count   int32     items that are not System
//   items   variable  each such item's own stream form, in order
// System items are never written: the code that builds them makes them
// again at every start. Loading into a non-empty collection merges by ID,
// keeping the identity of the items still in the stream.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_object.h"
#include "engine/foundation/vodfreedblocks.h"

class TVODSystemTableDefinition;

// The item arrays of the short lists every cursor copies and frees (its
// columns, its indexes and their columns, a result table's definitions):
// arrays of eight and sixteen slots come from blocks kept per thread, other
// sizes from the heap. Enough blocks are kept for the definitions of a few
// cursors (16 KB at most), so that freeing a large catalog gives its arrays
// back to the heap.
struct TVODConfigSlotPool;
using TVODConfigSlotArrays = TVODSlotArrays<TVODConfigSlotPool, 192, 32>;
template <class T>
using TVODConfigItemsAllocator =
    TVODSlotAllocator<T, &TVODConfigSlotArrays::Take, &TVODConfigSlotArrays::Give>;

// The smallest positive lock slot that none of count items uses, slotAt(i)
// answering item i's slot. It is at most count + 1, so one pass marks which
// of 1..count are taken (in a stack bitmap up to 512 items).
template <class SlotAt>
int32_t LowestFreeSlot(int32_t count, SlotAt slotAt) {
    constexpr int32_t kStackWords = 8;
    uint64_t stackWords[kStackWords] = {};
    std::vector<uint64_t> heapWords;
    const int32_t words = count / 64 + 1;
    uint64_t* taken = stackWords;
    if (words > kStackWords) {
        heapWords.assign(static_cast<size_t>(words), 0);
        taken = heapWords.data();
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = slotAt(i);
        if (slot >= 1 && slot <= count)
            taken[(slot - 1) / 64] |= uint64_t{1} << ((slot - 1) % 64);
    }
    // Bit count (slot count + 1) is never set, so some word has a free bit.
    int32_t word = 0;
    while (taken[word] == ~uint64_t{0})
        ++word;
    return word * 64 + std::countr_one(taken[word]) + 1;
}

class TVODConfigObjects : public TVODConfigObject {
public:
    // ownsItems stands for the virtual OwnsItems of the class being made,
    // which a constructor cannot ask.
    TVODConfigObjects(TVODConfigRoot* root, bool ownsItems = true);
    ~TVODConfigObjects() override;

    // ---- overrides of TVODConfigObject ----------------------------------
    bool IsNamed() const override { return false; }
    const TVODConfigObjects* AsConfigObjects() const override { return this; }
    std::string GetParentName() const override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    void SelectInto(TVODConfigObjects& list) override;
    void AllocateID() override {}
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void AssignNewID() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    void Compile() override;
    void Uncompile() override;
    bool IsReferencedBy(TVODConfigObject& object) override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // ---- new virtual operations -----------------------------------------
    // A new object of the item class, made with the collection's root.
    virtual std::unique_ptr<TVODConfigObject> CreateItem() { return nullptr; }
    // Error 400 naming the first item that IsDuplicate of item.
    virtual void CheckDuplicate(const TVODConfigObject& item) const;
    virtual bool IsDuplicate(const TVODConfigObject& item, const TVODConfigObject& other) const;
    [[noreturn]] virtual void RaiseAlreadyExists(const TVODConfigObject& item) const;
    [[noreturn]] virtual void RaiseIDNotFound(int32_t id) const;
    [[noreturn]] virtual void RaiseNameNotFound(const std::string& name) const;
    [[noreturn]] virtual void RaiseMaximumReached() const;
    virtual int32_t GetMaxCount() const { return 2147483647; }
    // Called at the end of Add, Insert, Delete, Clear, Assign and loading.
    virtual void Changed() {}
    virtual TVODConfigObject* FindByID(int32_t id, bool mustExist) const;
    virtual TVODConfigObject* FindByName(const std::string& name, bool mustExist) const;
    virtual TVODConfigObject* FindByStoredName(const std::string& name, bool mustExist) const;
    // Owning: frees every item (last first) and marks the root modified.
    virtual void Clear();
    // A new item with this collection as parent and its System, Transient
    // and Temporary flags; not yet in the collection.
    virtual std::unique_ptr<TVODConfigObject> NewItem();
    // Appends item after the checks of an owning collection, which then owns
    // it. When a check fails the item stays with the caller.
    virtual void Add(TVODConfigObject* item);
    virtual void Insert(int32_t index, TVODConfigObject* item);
    // Raises 406 or 400 when item may not take newName.
    virtual void CheckRename(const TVODConfigObject& item, const std::string& newName) const;
    // Takes the item at index out without freeing it; an owning collection
    // hands it to the caller, a listing one answers null.
    virtual std::unique_ptr<TVODConfigObject> Delete(int32_t index);
    // "," followed by CR LF.
    virtual std::string GetSQLSeparator() const { return ",\r\n"; }
    virtual std::string GetSystemTableName() const { return {}; }
    // Lays out the system information table of this kind.
    virtual void DefineSystemTable(TVODSystemTableDefinition& table) const {}
    // Raises 405 when one more item would pass a limit; checked by Add
    // before the list or anything derived from it changes.
    virtual void CheckRoomForAdd() const { CheckMaxCount(); }

    // ---- plain operations -----------------------------------------------
    bool OwnsItems() const { return owning_; }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t Capacity() const { return capacity_; }
    // No range check, as in the engine's other lists.
    TVODConfigObject* GetItem(int32_t index) const { return items_[index]; }
    void SetCount(int32_t count);
    void ResizeTo(int32_t count);
    void RenumberFrom(int32_t index);
    void AppendItem(TVODConfigObject* item);
    // Add without the duplicate search and the item's own checks, for an
    // item named after one of a list that checked it (a cursor's columns
    // after its table's); every other check and step of Add holds.
    void AddUnique(TVODConfigObject* item);
    void InsertItem(int32_t index, TVODConfigObject* item);
    TVODConfigObject* RemoveItem(int32_t index);
    // Frees every item, last first (owning), and empties the list.
    void FreeAll();
    void Grow(int32_t count);
    void CheckMaxCount() const;
    // Error 400 naming the first pair of items, in order, that IsDuplicate.
    virtual void CheckAllDuplicates() const;
    // False when no two items have equal names (as TextCompareCI compares
    // them), which one hash per name proves; True when two hashes meet.
    bool MayHoldEqualNames() const;
    void AssignItemID(TVODConfigObject& item);
    // Delete at the item's position and mark it removed; the caller owns
    // what is answered.
    std::unique_ptr<TVODConfigObject> RemoveObject(TVODConfigObject& item);
    using TCompare = std::function<int(const TVODConfigObject&, const TVODConfigObject&)>;
    void Sort(const TCompare& compare);
    void QuickSort(int32_t low, int32_t high, const TCompare& compare);
    static int CompareByID(const TVODConfigObject& a, const TVODConfigObject& b);
    static int CompareByOrder(const TVODConfigObject& a, const TVODConfigObject& b);
    // baseName followed by the first number 1, 2, ... no item is named.
    std::string MakeUniqueName(const std::string& baseName) const;
    // baseName followed by an engine-wide unique number, made an identifier
    // and different from every item's stored name.
    std::string MakeUniqueStorageName(std::string baseName) const;
    // The engine-wide counter behind storage names (safe across threads).
    static int32_t NextUniqueNumber();

    int32_t TransientCounter() const { return transientCounter_; }

protected:
    // Gives a newly created item this collection as parent and its System,
    // Transient and Temporary flags; a null item stays null.
    std::unique_ptr<TVODConfigObject> PrepareNewItem(std::unique_ptr<TVODConfigObject> item);
    // The items of an owning collection.
    void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) override {
        if (owning_)
            ForEachItem(fn);
    }

private:
    // The statements sqlOf answers for the items that are not internal,
    // the empty ones left out, joined by GetSQLSeparator.
    std::string JoinItemSQL(const std::function<std::string(const TVODConfigObject&)>& sqlOf) const;
    // Frees an item of an owning collection.
    void FreeItem(TVODConfigObject* item);
    // Checks, parents and numbers an item for Add or Insert (steps 1 to 5);
    // checkItem False leaves out the duplicate search and the item's
    // Validate, for an item copied from a list that checked it.
    void PrepareForAdd(TVODConfigObject& item, bool checkItem);
    void AddChecked(TVODConfigObject* item, bool checkItem);
    // Loads into an empty collection, or merges into the present items.
    void LoadIntoEmpty(TVODMemoryStream& stream, int32_t count);
    void MergeFromStream(TVODMemoryStream& stream, int32_t count);
    // Error 100 from the owner of this collection (or the collection).
    [[noreturn]] void RaiseCorruptStream(int32_t count) const;
    template <class Fn>
    void ForEachItem(Fn fn) const {
        for (TVODConfigObject* item : items_)
            fn(*item);
    }

    std::vector<TVODConfigObject*, TVODConfigItemsAllocator<TVODConfigObject*>>
        items_;  // owned when owning_
    int32_t capacity_ = 0;
    bool owning_;
    int32_t transientCounter_ = 0;
};
