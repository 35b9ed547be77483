/*
 * Ownership moves in two steps: InsertItem takes an item into the list, and RemoveItem lets it go
 * without freeing it. An item's destructor calls RemoveItem itself, so Delete, Clear and the
 * collection's destructor just delete the pointer. Changes end in Update, which is not called
 * while updateCount_ is above zero.
 */
#include "platform/rtl/collection.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TCollectionItem)
VOD_IMPLEMENT_CLASS(TCollection)

namespace {

[[noreturn]] void ListIndexError(int32_t index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* collection) {
    SetCollection(collection);
}

// The descendant's part of the item is already gone here, so a Notify override reached from this
// call may use only what TCollectionItem holds.
TCollectionItem::~TCollectionItem() {
    if (collection_ != nullptr)
        collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection == collection_)
        return;
    if (collection_ != nullptr) {
        collection_->RemoveItem(this);
    }
    // An item that the collection's own Add is still constructing joins
    // only once its constructors have all run (Add does that), so the
    // collection's change reports never see a half-built item.
    if (collection != nullptr && !collection->constructingItem_)
        collection->InsertItem(this);
}

int32_t TCollectionItem::Index() const {
    if (collection_ == nullptr)
        return -1;
    const auto& items = collection_->items_;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == this)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void TCollectionItem::SetIndex(int32_t value) {
    const int32_t current = Index();
    if (current < 0 || current == value)
        return;
    auto& items = collection_->items_;
    if (value < 0 || value >= static_cast<int32_t>(items.size()))
        ListIndexError(value);
    auto first = items.begin();
    // Only the items between the two positions shift. With A B C D, moving index 1 to 3 gives A C
    // D B, and moving 3 to 1 gives A D B C.
    if (current < value) {
        std::rotate(first + current, first + current + 1, first + value + 1);
    } else {
        std::rotate(first + value, first + current, first + current + 1);
    }
    Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const {
    return collection_;
}

void TCollectionItem::Changed(bool allItems) {
    if (collection_ != nullptr && collection_->updateCount_ == 0) {
        collection_->Update(allItems ? nullptr : this);
    }
}

// ---- TCollection ----

TCollection::TCollection(TItemFactory itemFactory, TPersistent* owner)
    : itemFactory_(std::move(itemFactory)), owner_(owner) {}

TCollection::~TCollection() {
    updateCount_ = 1;  // no change reports while the items go
    // Each delete shortens the list through RemoveItem, which ends the loop. A descendant's Notify
    // override is not reached from here, as its part of the collection is already destroyed.
    while (!items_.empty())
        delete items_.back().get();
}

TCollectionItem* TCollection::Items(int32_t index) const {
    if (index < 0 || index >= Count())
        ListIndexError(index);
    return items_[static_cast<size_t>(index)].get();
}

void TCollection::SetItems(int32_t index, const TPersistent* source) {
    Items(index)->Assign(source);
}

TCollectionItem* TCollection::Add() {
    if (!itemFactory_)
        throw EInvalidOperation("Collection has no item class");
    TCollectionItem* item = nullptr;
    constructingItem_ = true;
    try {
        item = itemFactory_(this);
    } catch (...) {
        // The flag must drop on failure too, or items later constructed directly with this
        // collection would not join it.
        constructingItem_ = false;
        throw;
    }
    constructingItem_ = false;
    if (item->collection_ != this)
        item->SetCollection(this);
    return item;
}

TCollectionItem* TCollection::Insert(int32_t index) {
    if (index < 0 || index > Count())
        ListIndexError(index);
    TCollectionItem* item = Add();
    // Add put the item last, so this moves it into place. Outside a bracket, Insert(0) on a filled
    // list reports twice, once for each step; inserting at the old Count moves nothing and reports
    // once.
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int32_t index) {
    TCollectionItem* item = Items(index);
    Notify(item, cnDeleting);
    delete item;  // its destructor takes it out of the list
}

void TCollection::Clear() {
    if (items_.empty())
        return;
    BeginUpdate();
    try {
        while (!items_.empty())
            delete items_.back().get();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int32_t id) const {
    for (const auto& item : items_) {
        if (item->id_ == id)
            return item.get();
    }
    return nullptr;
}

void TCollection::BeginUpdate() {
    ++updateCount_;
}

void TCollection::EndUpdate() {
    // An unmatched call is ignored, which keeps the count from going negative. With nested
    // brackets only the outermost end reaches zero and reports, even if nothing changed.
    if (updateCount_ == 0)
        return;
    --updateCount_;
    Changed();
}

void TCollection::Changed() {
    if (updateCount_ == 0)
        Update(nullptr);
}

void TCollection::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TCollection*>(source);
    if (other == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    if (other == this)
        return;
    BeginUpdate();
    try {
        // Clear's own bracket nests in this one, taking the count from 1 to 2 and back, so nothing
        // is reported before the final EndUpdate. IDs do not restart: after items 0 to 2 the first
        // copy gets 3.
        Clear();
        for (int32_t i = 0; i < other->Count(); ++i)
            Add()->Assign(other->Items(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::InsertItem(TCollectionItem* item) {
    items_.emplace_back(item);
    item->collection_ = this;
    item->id_ = nextId_++;
    Notify(item, cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
    Notify(item, cnExtracting);
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
    if (it != items_.end()) {
        // Without the release, erase would delete an item whose destructor may already be running.
        it->release();  // whoever removes the item now holds it
        items_.erase(it);
    }
    item->collection_ = nullptr;
    Changed();
}
