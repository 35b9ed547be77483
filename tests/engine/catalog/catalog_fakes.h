/*
 * Provides a small configuration in memory for tests of the catalog's base classes. FakeRoot owns
 * one TestItems collection, whose items are made for that root and may name each other through
 * Ref. To find its dependents, an item asks its parent collection, and items whose Ref matches add
 * themselves to its list. Saving runs from the root to the collection, and loading has to read the
 * fields in the order they were written. FakeRoot and RecordingTable also keep what they are told,
 * for tests to compare.
 */
#pragma once
// Fakes of what lives above the catalog's object base: a configuration root
// with one collection of simple named items that may reference each other
// by name, a recorder of information-table layouts, and the check of
// engine errors.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/vodconfig.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstream.h"
#include "tests/engine/foundation/voderror_expect.h"

// A named item that may reference another item of its collection by name
// (Ref), with its own stream field and script texts.
class TestItem : public TVODConfigObject {
public:
    using TVODConfigObject::TVODConfigObject;

    std::string GetTypeName() const override { return "module"; }
    void FindDependents() override;
    // An empty Ref refers to nothing; without that check it would match an object without a name.
    // Names are compared without regard to case.
    void RegisterIfReferencing(TVODConfigObject& object) override {
        if (!Ref.empty() && TextEqualCI(Ref, object.GetName()))
            object.GetDependents().Add(this);
    }
    // Has to be called while the item still has its old ID, because that is read here. Both fields
    // stay -1 until the first call.
    void NotifyIDChange(int32_t newID) override {
        NotifiedOldID = ID();
        NotifiedNewID = newID;
    }
    // A source of another type still passes on its base fields, and Ref then keeps its value.
    void Assign(const TVODConfigObject& source, bool copyCompiled) override {
        TVODConfigObject::Assign(source, copyCompiled);
        if (auto* item = dynamic_cast<const TestItem*>(&source))
            Ref = item->Ref;
    }
    // An object of another type is never equal. Ref is compared exactly here, so two references
    // that differ only in case make the items different.
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override {
        auto* item = dynamic_cast<const TestItem*>(&other);
        return TVODConfigObject::IsEqual(other, compareIDs) && item && item->Ref == Ref;
    }
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override {
        TVODConfigObject::SaveToStream(stream, brief);
        stream.WriteString(Ref);
    }
    void LoadFromStream(TVODMemoryStream& stream) override {
        TVODConfigObject::LoadFromStream(stream);
        stream.ReadString(Ref, false);
    }
    // Keeps the text for GetAlterSQL. An alteration gives empty text when other equals this item
    // apart from IDs, and an ALTER when it differs or is null.
    void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) override {
        if (kind == vodsql::Create)
            sql_ = "CREATE " + Name() + separator;
        else if (kind == vodsql::Drop)
            sql_ = "DROP " + Name() + separator;
        else
            sql_ = other && IsEqual(*other, false) ? "" : "ALTER " + Name() + separator;
    }
    // Answers what the last PrepareSQL left, which may also be a CREATE or DROP text.
    std::string GetAlterSQL() const override { return sql_; }
    // Built directly from the name, without PrepareSQL and without a separator at the end.
    std::string GetCreateSQL(bool, bool) const override { return "CREATE " + Name(); }

    std::string Ref;
    int32_t NotifiedOldID = -1;
    int32_t NotifiedNewID = -1;

private:
    std::string sql_;
};

class TestItems : public TVODConfigObjects {
public:
    // A test of the limit passes a small maxCount; the default is the largest int32_t.
    explicit TestItems(TVODConfigRoot* root, int32_t maxCount = 2147483647)
        : TVODConfigObjects(root), maxCount_(maxCount) {}
    std::string GetTypeName() const override { return "module"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TestItem>(Root());
    }
    int32_t GetMaxCount() const override { return maxCount_; }
    // The cast relies on CreateItem making nothing but TestItem objects.
    TestItem* Item(int32_t i) const { return static_cast<TestItem*>(GetItem(i)); }

    // Makes, names and adds an item; answers it.
    TestItem* AddNamed(const std::string& name, const std::string& ref = {}) {
        // The item gets its name and reference before it is added. The unique_ptr lets go only
        // after Add has returned, so an exception from Add still frees the item, and afterwards
        // the collection is the one to hold it.
        std::unique_ptr<TVODConfigObject> made = NewItem();
        auto* item = static_cast<TestItem*>(made.get());
        item->SetName(name);
        item->Ref = ref;
        Add(item);
        made.release();
        return item;
    }

private:
    int32_t maxCount_;
};

// A configuration root: version, next ID, one item collection, the
// configuration's lock ranges.
class FakeRoot : public TVODLockableConfigObject, public TVODConfigRoot {
public:
    explicit FakeRoot(int32_t maxItems = 2147483647)
        : TVODLockableConfigObject(nullptr), Items(this, maxItems) {
        SetName("VODConfig");
        Items.SetParent(this);
        // Comes last, so that a new root counts as unmodified whatever the calls above did to the
        // flag.
        modified_ = false;
    }

    // The root as the object under it see it.
    TVODConfigObject& GetRootObject() override { return *this; }
    // The next ID is part of what SaveToStream writes, so handing one out marks the root as
    // modified.
    int32_t NextObjectID() override {
        modified_ = true;
        return StepCounter(NextID, 1);
    }
    // Names are kept instead of pointers, so the list stays usable once the objects are gone.
    void ObjectRemoved(TVODConfigObject& object) override { Removed.push_back(object.GetName()); }

    std::string GetTypeName() const override { return "configuration"; }
    bool IsNamed() const override { return false; }
    int64_t GetVersion() const override { return Version; }
    bool IsModified() const override { return modified_; }
    void SetModified(bool value) override { modified_ = value; }
    // Together with GetLockLength this gives the transaction lock the single byte 4096, and read
    // and write locks the same range 4097 to 8192. The two ranges don't overlap. Other kinds get
    // offset 0 and length 0.
    int64_t GetLockOffset(int32_t kind) const override {
        return kind == vodlock::Transaction                      ? 4096
               : kind == vodlock::Read || kind == vodlock::Write ? 4097
                                                                 : 0;
    }
    int64_t GetLockLength(int32_t kind) const override {
        return kind == vodlock::Transaction                      ? 1
               : kind == vodlock::Read || kind == vodlock::Write ? 4096
                                                                 : 0;
    }
    void ResetAllReferences() override {
        TVODLockableConfigObject::ResetAllReferences();
        Items.ResetAllReferences();
    }
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override {
        TVODLockableConfigObject::SaveToStream(stream, brief);
        stream.WriteCurrency(Version);
        stream.WriteInteger(NextID);
        Items.SaveToStream(stream, brief);
    }
    void LoadFromStream(TVODMemoryStream& stream) override {
        TVODLockableConfigObject::LoadFromStream(stream);
        // The version is checked in a local variable first. If CheckVersion throws, Version,
        // NextID and the items keep their values, though the base part has been read already.
        int64_t version = stream.ReadCurrency();
        CheckVersion(version);
        Version = version;
        NextID = stream.ReadInteger();
        Items.LoadFromStream(stream);
    }
    void Validate() override {
        TVODLockableConfigObject::Validate();
        Items.Validate();
    }

    int64_t Version = kVODMaxObjectVersion;
    int32_t NextID = 0;
    TestItems Items;
    std::vector<std::string> Removed;

private:
    bool modified_ = false;
};

// An item whose parent is not a collection, or that has none, simply finds no dependents.
inline void TestItem::FindDependents() {
    if (auto* collection = dynamic_cast<TVODConfigObjects*>(Parent()))
        collection->RegisterIfReferencing(*this);
}

// Records what a collection lays out on an information table.
class RecordingTable : public TVODSystemTableDefinition {
public:
    // Collation comes before Scale here, while AddColumn receives them the other way round; its
    // initializer has to follow the order of these fields.
    struct Column {
        std::string Name;
        int32_t DataType;
        int32_t SubType;
        int32_t Length;
        uint32_t Collation;
        int32_t Scale = 0;
    };
    void AddColumn(const std::string& name, int32_t dataType, int32_t subType, int32_t length,
                   int32_t scale, uint32_t collation) override {
        Columns.push_back({name, dataType, subType, length, collation, scale});
    }
    void AddColumnIndex(const std::string& column) override { Indexes.push_back(column); }
    // Each call replaces the sizes, kept in the order of the parameters, whereas columns and
    // indexes add up.
    void SetStorageSizes(int32_t blobBlockSize, int32_t maxRowBuffer, int32_t maxIndexBuffer,
                         int32_t maxBlobBuffer) override {
        Sizes = {blobBlockSize, maxRowBuffer, maxIndexBuffer, maxBlobBuffer};
    }

    std::vector<Column> Columns;
    std::vector<std::string> Indexes;
    std::vector<int32_t> Sizes;
};

// The bytes of a memory stream.
inline std::string StreamBytes(const TVODMemoryStream& stream) {
    // The length is given explicitly, so zero bytes within the stream are kept.
    return std::string(reinterpret_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}
