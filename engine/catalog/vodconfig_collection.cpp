#include "engine/catalog/vodconfig_collection.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "platform/rtl/win1252.h"

namespace {

// Capacity grows in steps of this many slots.
constexpr int32_t kCollectionGrowthStep = 8;
// The smallest full stream form of an item: ID, Internal and ReadOnly.
constexpr int32_t kMinItemStreamSize = 4 + 1 + 1;
// Engine-wide source of unique storage-name numbers.
int32_t uniqueNumber = 0;

}  // namespace

TVODConfigObjects::TVODConfigObjects(TVODConfigRoot* root, bool ownsItems)
    : TVODConfigObject(root), owning_(ownsItems) {}

TVODConfigObjects::~TVODConfigObjects() {
    FreeAll();
}

// ---- overrides of TVODConfigObject --------------------------------------

std::string TVODConfigObjects::GetParentName() const {
    return Parent() ? Parent()->GetName() : TVODConfigObject::GetParentName();
}

void TVODConfigObjects::RegisterIfReferencing(TVODConfigObject& object) {
    ForEachItem([&object](TVODConfigObject& item) { item.RegisterIfReferencing(object); });
}

void TVODConfigObjects::UpdateReferenceID(TVODConfigObject& object, int32_t newID) {
    ForEachItem([&](TVODConfigObject& item) { item.UpdateReferenceID(object, newID); });
}

void TVODConfigObjects::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    ForEachItem([&](TVODConfigObject& item) { item.UpdateReferenceName(object, newName); });
}

void TVODConfigObjects::RemoveReference(TVODConfigObject& object) {
    ForEachItem([&object](TVODConfigObject& item) { item.RemoveReference(object); });
}

void TVODConfigObjects::SelectInto(TVODConfigObjects& list) {
    ForEachItem([&list](TVODConfigObject& item) { item.SelectInto(list); });
}

int64_t TVODConfigObjects::GetMemorySize() const {
    int64_t size = TVODConfigObject::GetMemorySize() +
                   static_cast<int64_t>(sizeof(TVODConfigObjects) - sizeof(TVODConfigObject)) +
                   4 * static_cast<int64_t>(capacity_);
    if (owning_)
        ForEachItem([&size](TVODConfigObject& item) { size += item.GetMemorySize(); });
    return size;
}

int32_t TVODConfigObjects::GetObjectCount() const {
    int32_t count = 1;
    if (owning_) {
        count += Count();
        ForEachItem([&count](TVODConfigObject& item) { count += item.GetObjectCount(); });
    }
    return count;
}

void TVODConfigObjects::ResetAllReferences() {
    TVODConfigObject::ResetAllReferences();
    if (owning_)
        ForEachItem([](TVODConfigObject& item) { item.ResetAllReferences(); });
}

void TVODConfigObjects::AssignNewID() {
    if (owning_)
        ForEachItem([](TVODConfigObject& item) { item.AssignNewID(); });
}

void TVODConfigObjects::Assign(const TVODConfigObject& source, bool copyCompiled) {
    const TVODConfigObjects* other = source.AsConfigObjects();
    if (!other)
        return;
    SetCount(other->Count());
    for (int32_t i = 0; i < Count(); ++i) {
        if (owning_)
            items_[i]->Assign(*other->items_[i], copyCompiled);
        else
            items_[i] = other->items_[i];
    }
    Changed();
}

bool TVODConfigObjects::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    const TVODConfigObjects* list = other.AsConfigObjects();
    if (!list || list->Count() != Count())
        return false;
    for (int32_t i = 0; i < Count(); ++i) {
        bool same = owning_ ? items_[i]->IsEqual(*list->items_[i], compareIDs)
                            : items_[i] == list->items_[i];
        if (!same)
            return false;
    }
    return true;
}

void TVODConfigObjects::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    if (!owning_)
        return;
    int32_t stored = 0;
    ForEachItem([&stored](TVODConfigObject& item) { stored += item.IsSystem() ? 0 : 1; });
    stream.WriteInteger(stored);
    ForEachItem([&](TVODConfigObject& item) {
        if (!item.IsSystem())
            item.SaveToStream(stream, brief);
    });
}

void TVODConfigObjects::LoadFromStream(TVODMemoryStream& stream) {
    if (owning_) {
        int32_t count = stream.ReadInteger();
        // Every item takes at least a few bytes, so a count that the rest of
        // the stream cannot hold is damage, refused before anything is made.
        if (count < 0 || count > stream.GetRemaining() / kMinItemStreamSize)
            RaiseCorruptStream(count);
        if (count > 0 && Count() == 0)
            LoadIntoEmpty(stream, count);
        else
            MergeFromStream(stream, count);
    }
    Changed();
}

void TVODConfigObjects::RaiseCorruptStream(int32_t count) const {
    std::string detail = "The stream does not hold the " + std::to_string(count) + " " +
                         GetTypeName() + " definitions it counts";
    if (Parent())
        Parent()->RaiseMetadataError(detail);
    RaiseMetadataError(detail);
}

void TVODConfigObjects::LoadIntoEmpty(TVODMemoryStream& stream, int32_t count) {
    ResizeTo(count);
    for (int32_t i = 0; i < count; ++i) {
        items_[i]->LoadFromStream(stream);
        items_[i]->SetPosition(i);
    }
}

void TVODConfigObjects::MergeFromStream(TVODMemoryStream& stream, int32_t count) {
    int32_t start = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        items_[i]->SetLoaded(false);
        if (items_[i]->IsSystem())
            start = i + 1;
    }
    for (int32_t j = 0; j < count; ++j) {
        int32_t id = PeekStreamID(stream);
        int32_t place = start + j;
        std::unique_ptr<TVODConfigObject> fresh;
        TVODConfigObject* item = nullptr;
        // Items without IDs (modules, data types, collations) are matched by
        // the name they were stored under: matching by position would hand
        // one item's state (a module's loaded library) to another.
        bool byName = id == 0 && place < Count() && items_[place]->IsNamed();
        std::string name = byName ? PeekStreamName(stream) : std::string();
        for (int32_t k = place; k < Count(); ++k) {
            TVODConfigObject* candidate = items_[k];
            if (candidate->ID() != id)
                continue;
            if (byName && !TextEqualCI(candidate->StoredName().empty() ? candidate->Name()
                                                                       : candidate->StoredName(),
                                       name))
                continue;
            item = RemoveItem(k);
            break;
        }
        if (!item) {
            fresh = NewItem();
            if (!fresh)
                RaiseCorruptStream(count);
            item = fresh.release();
        }
        item->SetPosition(place);
        InsertItem(place, item);
        item->LoadFromStream(stream);
    }
    for (int32_t i = Count() - 1; i >= 0; --i) {
        TVODConfigObject* item = items_[i];
        if (item->IsLoaded() || item->IsSystem())
            continue;
        if (Root())
            Root()->ObjectRemoved(*item);
        RemoveItem(i);
        FreeItem(item);
    }
    RenumberFrom(0);
}

void TVODConfigObjects::Validate() {
    TVODConfigObject::Validate();
    if (!owning_)
        return;
    CheckMaxCount();
    CheckAllDuplicates();
    ForEachItem([](TVODConfigObject& item) { item.Validate(); });
}

void TVODConfigObjects::Compile() {
    ForEachItem([](TVODConfigObject& item) { item.Compile(); });
}

void TVODConfigObjects::Uncompile() {
    ForEachItem([](TVODConfigObject& item) { item.Uncompile(); });
}

bool TVODConfigObjects::IsReferencedBy(TVODConfigObject& object) {
    for (TVODConfigObject* item : items_) {
        if (item->IsReferencedBy(object))
            return true;
    }
    return false;
}

std::string TVODConfigObjects::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    return JoinItemSQL([&](const TVODConfigObject& item) {
        return item.GetCreateSQL(includeReferences, referencesOnly);
    });
}

std::string TVODConfigObjects::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return JoinItemSQL([&](const TVODConfigObject& item) {
        return item.GetDropSQL(includeReferences, referencesOnly);
    });
}

std::string TVODConfigObjects::JoinItemSQL(
    const std::function<std::string(const TVODConfigObject&)>& sqlOf) const {
    std::string result;
    std::string separator = GetSQLSeparator();
    ForEachItem([&](TVODConfigObject& item) {
        if (item.IsInternal())
            return;
        std::string text = sqlOf(item);
        if (text.empty())
            return;
        if (!result.empty())
            result += separator;
        result += text;
    });
    return result;
}

// ---- new virtual operations ---------------------------------------------

void TVODConfigObjects::CheckDuplicate(const TVODConfigObject& item) const {
    for (TVODConfigObject* other : items_) {
        if (IsDuplicate(item, *other))
            RaiseAlreadyExists(*other);
    }
}

namespace vodconfig_collection {

// A named kind's lookup name is its stored name, compared without the copy
// GetName makes; other kinds answer another object's name through GetName.
bool LookupNameEquals(const TVODConfigObject& item, std::string_view name) {
    return item.IsNamed() ? TextEqualCI(item.Name(), name) : TextEqualCI(item.GetName(), name);
}

}  // namespace vodconfig_collection

bool TVODConfigObjects::IsDuplicate(const TVODConfigObject& item,
                                    const TVODConfigObject& other) const {
    if (item.IsNamed())
        return vodconfig_collection::LookupNameEquals(other, item.Name());
    return vodconfig_collection::LookupNameEquals(other, item.GetName());
}

void TVODConfigObjects::RaiseAlreadyExists(const TVODConfigObject& item) const {
    RaiseWithParent(voderr::AlreadyExists, voderr::AlreadyExistsMsg, voderr::AlreadyExistsInMsg,
                    {item.GetTypeName(), item.GetName()}, {});
}

void TVODConfigObjects::RaiseIDNotFound(int32_t id) const {
    RaiseWithParent(voderr::NotFound, voderr::NotFoundMsg, voderr::NotFoundInMsg,
                    {GetTypeName(), std::to_string(id)}, {});
}

void TVODConfigObjects::RaiseNameNotFound(const std::string& name) const {
    RaiseWithParent(voderr::NotFound, voderr::NotFoundMsg, voderr::NotFoundInMsg,
                    {GetTypeName(), name}, {});
}

void TVODConfigObjects::RaiseMaximumReached() const {
    RaiseWithParent(voderr::MaximumReached, voderr::MaximumReachedMsg, voderr::MaximumReachedInMsg,
                    {GetTypeName()}, {std::to_string(GetMaxCount())});
}

TVODConfigObject* TVODConfigObjects::FindByID(int32_t id, bool mustExist) const {
    for (TVODConfigObject* item : items_) {
        if (item->ID() == id)
            return item;
    }
    if (mustExist)
        RaiseIDNotFound(id);
    return nullptr;
}

TVODConfigObject* TVODConfigObjects::FindByName(const std::string& name, bool mustExist) const {
    for (TVODConfigObject* item : items_) {
        if (vodconfig_collection::LookupNameEquals(*item, name))
            return item;
    }
    if (mustExist)
        RaiseNameNotFound(name);
    return nullptr;
}

TVODConfigObject* TVODConfigObjects::FindByStoredName(const std::string& name,
                                                      bool mustExist) const {
    for (TVODConfigObject* item : items_) {
        if (TextEqualCI(item->StoredName(), name))
            return item;
    }
    if (mustExist)
        RaiseNameNotFound(name);
    return nullptr;
}

void TVODConfigObjects::Clear() {
    FreeAll();
    if (owning_)
        SetModified(true);
    Changed();
}

std::unique_ptr<TVODConfigObject> TVODConfigObjects::NewItem() {
    return PrepareNewItem(CreateItem());
}

std::unique_ptr<TVODConfigObject> TVODConfigObjects::PrepareNewItem(
    std::unique_ptr<TVODConfigObject> item) {
    if (!item)
        return nullptr;
    item->SetParent(this);
    // A fresh item and the children it owns carry none of the three flags:
    // only the flags set on the list have anything to pass on (each setter
    // walks the item's children).
    PassFlagsTo(*item);
    return item;
}

void TVODConfigObjects::PrepareForAdd(TVODConfigObject& item, bool checkItem) {
    CheckRoomForAdd();
    if (checkItem)
        CheckDuplicate(item);
    item.SetParent(this);
    if (IsSystem() && !item.IsSystem())
        item.SetSystem(true);
    if (IsTransient() && !item.IsTransient())
        item.SetTransient(true);
    AssignItemID(item);
    if (checkItem)
        item.Validate();
}

void TVODConfigObjects::Add(TVODConfigObject* item) {
    AddChecked(item, true);
}

void TVODConfigObjects::AddUnique(TVODConfigObject* item) {
    AddChecked(item, false);
}

void TVODConfigObjects::AddChecked(TVODConfigObject* item, bool checkItem) {
    if (owning_) {
        PrepareForAdd(*item, checkItem);
        item->SetPosition(Count());
        AppendItem(item);
        if (!item->IsSystem() && !item->IsTransient())
            SetModified(true);
    } else {
        AppendItem(item);
    }
    Changed();
}

void TVODConfigObjects::Insert(int32_t index, TVODConfigObject* item) {
    if (index < 0 || index > Count())
        index = Count();
    if (owning_) {
        PrepareForAdd(*item, true);
        item->SetPosition(index);
        InsertItem(index, item);
        RenumberFrom(index + 1);
        if (!item->IsSystem() && !item->IsTransient())
            SetModified(true);
    } else {
        InsertItem(index, item);
    }
    Changed();
}

void TVODConfigObjects::CheckRename(const TVODConfigObject& item,
                                    const std::string& newName) const {
    CheckIdentifier(newName);
    if (!owning_)
        return;
    for (TVODConfigObject* other : items_) {
        if (other != &item && vodconfig_collection::LookupNameEquals(*other, newName))
            RaiseAlreadyExists(*other);
    }
}

std::unique_ptr<TVODConfigObject> TVODConfigObjects::Delete(int32_t index) {
    TVODConfigObject* item = RemoveItem(index);
    std::unique_ptr<TVODConfigObject> taken;
    if (owning_) {
        taken.reset(item);
        RenumberFrom(index);
        SetModified(true);
    }
    Changed();
    return taken;
}

// ---- plain operations ---------------------------------------------------

void TVODConfigObjects::SetCount(int32_t count) {
    if (count == Count())
        return;
    ResizeTo(count);
    if (owning_)
        SetModified(true);
}

void TVODConfigObjects::ResizeTo(int32_t count) {
    if (count < 0)
        count = 0;
    while (Count() > count) {
        TVODConfigObject* item = items_.back();
        items_.pop_back();
        FreeItem(item);
    }
    if (count > Count()) {
        Grow(count);
        while (Count() < count) {
            if (!owning_) {
                items_.push_back(nullptr);
                continue;
            }
            std::unique_ptr<TVODConfigObject> item = NewItem();
            if (!item)
                RaiseMetadataError("The collection cannot make its items");
            item->SetPosition(Count());
            items_.push_back(item.release());
        }
    }
}

void TVODConfigObjects::RenumberFrom(int32_t index) {
    if (!owning_)
        return;
    for (int32_t i = index < 0 ? 0 : index; i < Count(); ++i)
        items_[i]->SetPosition(i);
}

void TVODConfigObjects::AppendItem(TVODConfigObject* item) {
    Grow(Count() + 1);
    items_.push_back(item);
}

void TVODConfigObjects::InsertItem(int32_t index, TVODConfigObject* item) {
    Grow(Count() + 1);
    items_.insert(items_.begin() + index, item);
}

TVODConfigObject* TVODConfigObjects::RemoveItem(int32_t index) {
    TVODConfigObject* item = items_[index];
    items_.erase(items_.begin() + index);
    return item;
}

void TVODConfigObjects::FreeAll() {
    while (!items_.empty()) {
        TVODConfigObject* item = items_.back();
        items_.pop_back();
        FreeItem(item);
    }
}

void TVODConfigObjects::FreeItem(TVODConfigObject* item) {
    // The only place an owning collection gives an item up for good.
    if (owning_)
        std::unique_ptr<TVODConfigObject> release(item);
}

void TVODConfigObjects::Grow(int32_t count) {
    if (count <= capacity_)
        return;
    capacity_ = RoundUpToMultiple(count, kCollectionGrowthStep);
    items_.reserve(static_cast<size_t>(capacity_));
}

void TVODConfigObjects::CheckMaxCount() const {
    if (Count() >= GetMaxCount())
        RaiseMaximumReached();
}

void TVODConfigObjects::CheckAllDuplicates() const {
    // Every kind's duplicate rule implies equal names, so only items whose
    // names are equal are compared: a long list (a damaged file may hold
    // tens of thousands of items) costs a sort, not every pair. The first
    // pair reported is the one a scan of all pairs in order would find.
    int32_t count = Count();
    if (count <= 1)
        return;
    // A short list (a table's columns, indexes, constraints: every table
    // of a catalog is checked when it loads) compares its names pair by
    // pair, in the order of the scan, without the sort's allocations.
    constexpr int32_t kPairwiseLimit = 8;
    if (count <= kPairwiseLimit) {
        // A named kind's name is looked at in place; only the others make
        // their name through GetName.
        std::string madeNames[kPairwiseLimit];
        std::string_view shortNames[kPairwiseLimit];
        for (int32_t i = 0; i < count; ++i) {
            const TVODConfigObject& item = *items_[i];
            if (item.IsNamed()) {
                shortNames[i] = item.Name();
            } else {
                madeNames[i] = item.GetName();
                shortNames[i] = madeNames[i];
            }
        }
        // Names equal as TextEqualCI compares them have the same length
        // without trailing blanks and the same upper-cased first byte: a
        // pair whose keys differ is told apart without the comparison.
        uint32_t keys[kPairwiseLimit];
        for (int32_t i = 0; i < count; ++i) {
            const std::string_view name = shortNames[i];
            const int32_t length = ByteSortKeySize(name.data(), static_cast<int32_t>(name.size()));
            keys[i] =
                static_cast<uint32_t>(length) |
                (length > 0 ? uint32_t{win1252::ToUpper(static_cast<unsigned char>(name[0]))} << 24
                            : 0);
        }
        // A list whose keys all differ (as a loaded catalog's mostly do)
        // holds no two equal names and has nothing more to check.
        bool anyKeyTwice = false;
        for (int32_t i = 0; i < count && !anyKeyTwice; ++i)
            for (int32_t j = i + 1; j < count; ++j)
                anyKeyTwice = anyKeyTwice || keys[i] == keys[j];
        if (!anyKeyTwice)
            return;
        // Equal names are equal either way round: each pair's names are
        // compared once, and the kinds' own rule then runs in scan order.
        bool sameName[kPairwiseLimit][kPairwiseLimit] = {};
        for (int32_t i = 0; i < count; ++i)
            for (int32_t j = i + 1; j < count; ++j)
                sameName[i][j] = sameName[j][i] =
                    keys[i] == keys[j] && TextEqualCI(shortNames[i], shortNames[j]);
        for (int32_t i = 0; i < count; ++i)
            for (int32_t j = 0; j < count; ++j)
                if (sameName[i][j] && IsDuplicate(*items_[i], *items_[j]))
                    RaiseAlreadyExists(*items_[j]);
        return;
    }
    // Equal names hash alike: a list whose hashes all differ (a catalog's
    // tables, as a rule) holds no two equal names, which one pass over the
    // names and a sort of numbers tell. Only a list where two hashes meet
    // sorts its names.
    if (!MayHoldEqualNames())
        return;
    std::vector<std::string> names(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        names[i] = items_[i]->GetName();
    std::vector<int32_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&names](int32_t a, int32_t b) {
        return TextCompareCI(names[a], names[b]) < 0;
    });
    // runStart[i]: where the run of item i's name begins in order; runEnd
    // likewise. Inside a run the positions ascend (the sort is stable).
    std::vector<int32_t> runStart(static_cast<size_t>(count));
    std::vector<int32_t> runEnd(static_cast<size_t>(count));
    for (int32_t first = 0; first < count;) {
        int32_t last = first + 1;
        while (last < count && TextCompareCI(names[order[first]], names[order[last]]) == 0)
            ++last;
        for (int32_t k = first; k < last; ++k) {
            runStart[order[k]] = first;
            runEnd[order[k]] = last;
        }
        first = last;
    }
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t k = runStart[i]; k < runEnd[i]; ++k) {
            int32_t j = order[k];
            if (j != i && IsDuplicate(*items_[i], *items_[j]))
                RaiseAlreadyExists(*items_[j]);
        }
    }
}

bool TVODConfigObjects::MayHoldEqualNames() const {
    std::vector<uint64_t> hashes(static_cast<size_t>(Count()));
    std::string made;
    for (int32_t i = 0; i < Count(); ++i) {
        // A named kind's name is hashed in place; only the others make it.
        const TVODConfigObject& item = *items_[i];
        std::string_view name = item.Name();
        if (!item.IsNamed()) {
            made = item.GetName();
            name = made;
        }
        hashes[i] = HashCharsANSI(name.data(), static_cast<int32_t>(name.size()), true);
    }
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
}

void TVODConfigObjects::AssignItemID(TVODConfigObject& item) {
    if (!item.IsTransient())
        item.AllocateID();
    else if (item.ID() == 0)
        item.SetID(StepCounter(transientCounter_, 1));
}

std::unique_ptr<TVODConfigObject> TVODConfigObjects::RemoveObject(TVODConfigObject& item) {
    int32_t index = item.Position();
    if (index < 0 || index >= Count() || items_[index] != &item)
        return nullptr;
    std::unique_ptr<TVODConfigObject> taken = Delete(index);
    item.SetRemoved(true);
    return taken;
}

int TVODConfigObjects::CompareByID(const TVODConfigObject& a, const TVODConfigObject& b) {
    return a.ID() < b.ID() ? -1 : a.ID() > b.ID() ? 1 : 0;
}

int TVODConfigObjects::CompareByOrder(const TVODConfigObject& a, const TVODConfigObject& b) {
    return a.OrderNumber() < b.OrderNumber() ? -1 : a.OrderNumber() > b.OrderNumber() ? 1 : 0;
}

void TVODConfigObjects::Sort(const TCompare& compare) {
    if (Count() > 1)
        QuickSort(0, Count() - 1, compare);
    RenumberFrom(0);
}

void TVODConfigObjects::QuickSort(int32_t low, int32_t high, const TCompare& compare) {
    while (low < high) {
        int32_t i = low;
        int32_t j = high;
        TVODConfigObject* pivot = items_[low + (high - low) / 2];
        while (i <= j) {
            while (compare(*items_[i], *pivot) < 0)
                ++i;
            while (compare(*items_[j], *pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(items_[i], items_[j]);
                ++i;
                --j;
            }
        }
        // Recurse into the smaller part, loop over the larger one.
        if (j - low < high - i) {
            if (low < j)
                QuickSort(low, j, compare);
            low = i;
        } else {
            if (i < high)
                QuickSort(i, high, compare);
            high = j;
        }
    }
}

std::string TVODConfigObjects::MakeUniqueName(const std::string& baseName) const {
    for (int32_t i = 1; i < 2147483647; ++i) {
        std::string name = baseName + std::to_string(i);
        if (!FindByName(name, false))
            return name;
    }
    return baseName;
}

std::string TVODConfigObjects::MakeUniqueStorageName(std::string baseName) const {
    // The base is made an identifier once; each try puts its number after it
    // in the same string.
    const size_t baseLength = baseName.size();
    MakeIdentifierFrom(baseName, 0);
    for (;;) {
        baseName.resize(baseLength);
        AppendIntText(baseName, NextUniqueNumber());
        MakeIdentifierFrom(baseName, baseLength);
        if (!FindByStoredName(baseName, false))
            return baseName;
    }
}

int32_t TVODConfigObjects::NextUniqueNumber() {
    return StepCounterLocked(uniqueNumber, 1);
}
