/*
 * Tests an owning, ordered collection through small item classes that carry a caption. A
 * collection creates its items from the class it was given and reports changes through Update,
 * which the test collections override to log what they are told. Items can also be moved to
 * another collection or deleted directly, and both sides must then agree on who holds them.
 * Setting Caption directly reports nothing, while SetCaption does.
 */
#include "platform/rtl/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"

namespace {

class TStore : public TCollectionItem {
    VOD_CLASS(TStore, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    std::string Caption;
    std::string DisplayName() const override {
        return Caption.empty() ? TCollectionItem::DisplayName() : Caption;
    }
    void SetCaption(const std::string& c) {
        Caption = c;
        Changed(false);
    }
    void Assign(const TPersistent* source) override {
        // Another store is copied here; anything else goes to the base, which raises EConvertError
        // for a source it cannot take.
        if (const auto* other = dynamic_cast<const TStore*>(source)) {
            Caption = other->Caption;
            return;
        }
        TCollectionItem::Assign(source);
    }
};
VOD_IMPLEMENT_CLASS(TStore)

// Records every change report.
class TStores : public TCollection {
public:
    TStores() : TCollection(ItemsOf<TStore>()) {}
    // The cast holds because this collection creates its items as TStore; an item of another class
    // must not be moved in.
    TStore* Store(int32_t i) const { return static_cast<TStore*>(Items(i)); }
    std::vector<std::string> updates;

protected:
    void Update(TCollectionItem* item) override {
        // A null item means the collection as a whole changed, logged as "*".
        updates.push_back(item ? static_cast<TStore*>(item)->Caption : "*");
    }
};

std::vector<std::string> Captions(const TStores& c) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < c.Count(); ++i)
        out.push_back(c.Store(i)->Caption);
    return out;
}

// An item class whose own constructor sets a field: the collection's change
// report must see the finished item, of its own class.
class TNamedStore : public TStore {
    VOD_CLASS(TNamedStore, TStore)
public:
    explicit TNamedStore(TCollection* c) : TStore(c) { Caption = "named"; }
};
VOD_IMPLEMENT_CLASS(TNamedStore)

class TNamedStores : public TCollection {
public:
    TNamedStores() : TCollection(ItemsOf<TNamedStore>()) {}
    std::vector<std::string> seen;

protected:
    void Update(TCollectionItem*) override {
        for (int32_t i = 0; i < Count(); ++i) {
            // While a base constructor runs, an object does not yet have its derived type, so the
            // cast gives null. A report sent from there would be logged as "half-built".
            auto* named = dynamic_cast<TNamedStore*>(Items(i));
            seen.push_back(named ? named->Caption : "half-built");
        }
    }
};

TEST(Collection, AddReportsTheItemOnlyOnceItIsFullyConstructed) {
    TNamedStores stores;
    stores.Add();
    EXPECT_EQ(stores.seen, (std::vector<std::string>{"named"}));
    EXPECT_EQ(stores.Count(), 1);
    EXPECT_EQ(stores.Items(0)->Collection(), &stores);
}

TEST(Collection, AddInsertDeleteIndexAndIds) {
    TStores stores;
    for (const char* c : {"a", "b", "c"})
        static_cast<TStore*>(stores.Add())->Caption = c;
    auto* x = static_cast<TStore*>(stores.Insert(1));
    x->Caption = "x";
    EXPECT_EQ(Captions(stores), (std::vector<std::string>{"a", "x", "b", "c"}));
    EXPECT_EQ(x->Index(), 1);
    // Ids are handed out in order of creation from 0: a, b and c took 0 to 2, so x gets 3 although
    // it stands at index 1.
    EXPECT_EQ(x->ID(), 3);
    EXPECT_EQ(stores.FindItemID(3), x);
    x->SetIndex(3);
    EXPECT_EQ(Captions(stores), (std::vector<std::string>{"a", "b", "c", "x"}));
    // With four items the last valid index is 3; SetIndex moves an item and cannot append.
    EXPECT_THROW(x->SetIndex(4), EListError);
    stores.Delete(0);
    EXPECT_EQ(stores.Store(0)->ID(), 1);  // IDs do not move
    EXPECT_THROW(stores.Items(3), EListError);
    // Three items are left after the deletion, so 5 lies beyond even the place after the last.
    EXPECT_THROW(stores.Insert(5), EListError);
    EXPECT_EQ(x->GetOwner(), &stores);
    EXPECT_EQ(x->DisplayName(), "x");
    EXPECT_EQ(stores.Store(0)->DisplayName(), "b");
    x->Caption.clear();
    EXPECT_EQ(x->DisplayName(), "TStore");
}

TEST(Collection, ItemFreedOnItsOwnOrMovedLeavesTheCollection) {
    TStores a, b;
    auto* item = static_cast<TStore*>(a.Add());
    a.Add();
    item->SetCollection(&b);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(item->Collection(), &b);
    // Deleting the item takes it out of b, its current holder. If b kept the pointer, its
    // destructor would free the item again.
    delete item;
    EXPECT_EQ(b.Count(), 0);
}

TEST(Collection, ChangesReportOnceAroundABracket) {
    TStores stores;
    stores.Add();
    EXPECT_EQ(stores.updates, (std::vector<std::string>{"*"}));
    stores.Store(0)->SetCaption("one");
    EXPECT_EQ(stores.updates.back(), "one");  // an item's own change names it
    stores.updates.clear();
    // Inside the bracket an addition, a caption change and a deletion report nothing. EndUpdate
    // sends a single report for the whole collection, since no one item stands for all three.
    stores.BeginUpdate();
    stores.Add();
    stores.Store(1)->SetCaption("two");
    stores.Delete(0);
    EXPECT_TRUE(stores.updates.empty());
    stores.EndUpdate();
    EXPECT_EQ(stores.updates, (std::vector<std::string>{"*"}));
    stores.updates.clear();
    stores.Clear();
    EXPECT_EQ(stores.updates, (std::vector<std::string>{"*"}));
    EXPECT_EQ(stores.Count(), 0);
}

TEST(Collection, AssignCopiesItemByItem) {
    TStores source, target;
    for (const char* c : {"p", "q"})
        static_cast<TStore*>(source.Add())->Caption = c;
    target.Add();
    // The target starts with one item and ends with two, so Assign matches the count as well as
    // the captions.
    target.Assign(&source);
    EXPECT_EQ(Captions(target), (std::vector<std::string>{"p", "q"}));
    // Without an item class the collection can exist but has nothing to create.
    TCollection plain(nullptr);
    EXPECT_THROW(plain.Add(), EInvalidOperation);
    TCollection items(TCollection::ItemsOf<TCollectionItem>());
    EXPECT_THROW(items.Assign(&source), EConvertError);  // plain items cannot take a store
}

}  // namespace
