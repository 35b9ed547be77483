#pragma once
// TCollection, an owned list of TCollectionItem objects of one kind, and
// TCollectionItem. An item is created into its collection (Add, Insert or
// its own constructor) and belongs to it: the collection frees it on
// Delete, Clear and its own freeing; an item freed on its own first leaves
// the collection. Every item gets an ID unique in its collection for the
// collection's life.
//
// Changes are reported through the virtual Update(Item) — the item that
// changed, or nullptr when the whole collection did — unless an update
// bracket (BeginUpdate/EndUpdate) is open, whose end reports once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/persistent.h"

class TCollection;

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };
using enum TCollectionNotification;

class TCollectionItem : public TPersistent {
    VOD_CLASS(TCollectionItem, TPersistent)

public:
    // Joins collection when one is given; the collection then frees it.
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;

    TCollection* Collection() const { return collection_; }
    // Moves the item to another collection (or out of any with nullptr).
    void SetCollection(TCollection* collection);
    int32_t ID() const { return id_; }
    // Position in the collection, -1 without one.
    int32_t Index() const;
    // Moves the item within its collection; raises EListError out of range.
    void SetIndex(int32_t value);
    // The name shown for the item; the class name unless a descendant says more.
    virtual std::string DisplayName() const { return ClassName(); }
    TPersistent* GetOwner() const override;

protected:
    // Reports a change of this item, or of all items when allItems is set.
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    int32_t id_ = 0;
};

class TCollection : public TPersistent {
    VOD_CLASS(TCollection, TPersistent)

public:
    using TItemFactory = std::function<TCollectionItem*(TCollection*)>;

    // A factory for items of class Item, constructed as Item(collection).
    template <class Item>
    static TItemFactory ItemsOf() {
        return [](TCollection* c) -> TCollectionItem* { return new Item(c); };
    }

    // itemFactory creates an item into the collection it is given; owner
    // is what GetOwner answers (the component or object that holds it).
    explicit TCollection(TItemFactory itemFactory, TPersistent* owner = nullptr);
    ~TCollection() override;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // The item at index (0-based); raises EListError outside.
    TCollectionItem* Items(int32_t index) const;
    // Assigns source to the item at index.
    void SetItems(int32_t index, const TPersistent* source);
    TCollectionItem* Add();
    TCollectionItem* Insert(int32_t index);
    void Delete(int32_t index);
    void Clear();
    TCollectionItem* FindItemID(int32_t id) const;

    void BeginUpdate();
    void EndUpdate();
    int32_t UpdateCount() const { return updateCount_; }

    // From another collection: the same number of new items, each assigned
    // from its counterpart.
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override { return owner_; }

protected:
    // Reports a change (of item, or of the whole collection for nullptr).
    virtual void Update(TCollectionItem* item) {}
    virtual void Notify(TCollectionItem* item, TCollectionNotification action) {}
    // Reports a change of the whole collection unless a bracket is open.
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    TItemFactory itemFactory_;
    // True while Add runs the item factory: the new item joins afterwards.
    bool constructingItem_ = false;
    TPersistent* owner_;
    std::vector<std::unique_ptr<TCollectionItem>> items_;
    int32_t nextId_ = 0;
    int32_t updateCount_ = 0;
};
