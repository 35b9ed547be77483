#pragma once
// TVODLockableConfigObject: the base of every object that sessions and
// processes lock through the engine's lock files (the configuration and
// catalog roots, users and roles, databases, stores, jobs, the log,
// modules). It keeps the ATTRIBUTES text of some kinds, which lock kinds
// this process holds on the object and how many users it has, and answers
// the lock manager's questions: the byte range, retry count and wait of
// each lock kind. Lock state lives only in memory.
//
// Stream form: the base fields, then (kinds with attributes, full form
// only, version 2.04 and later) Attributes as a text.
//
// Also here: TVODDataType and TVODCollation with their collections, the
// data types and collations the engine offers. The configuration root
// fills them at every session start and never writes them to its file.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_collection.h"
#include "engine/storage/vodlockmgr.h"

// The first version whose streams hold the attributes text.
inline constexpr int64_t kVODAttributesVersion = 20400;

// The name of a lock kind in messages: "none", "shared", "exclusive",
// "read", "write", "transaction"; empty outside 0..5.
std::string LockKindName(int32_t kind);

class TVODLockableConfigObject : public TVODConfigObject, public TVODLockableObject {
public:
    explicit TVODLockableConfigObject(TVODConfigRoot* root) : TVODConfigObject(root) {}

    // ---- overrides of TVODConfigObject ----------------------------------
    std::string GetName() const override { return TVODConfigObject::GetName(); }
    std::string GetTypeName() const override { return TVODConfigObject::GetTypeName(); }
    void SetReadOnly(bool value) override { TVODConfigObject::SetReadOnly(value); }
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    int64_t GetMemorySize() const override;

    // ---- what the lock manager asks -------------------------------------
    bool IsReadOnly() const override { return TVODConfigObject::IsReadOnly(); }
    bool IsTransient() const override { return TVODConfigObject::IsTransient(); }
    bool IsTemporary() const override { return TVODConfigObject::IsTemporary(); }
    uint8_t GetHeldLocks() const override { return heldLocks_; }

    // ---- new virtual operations -----------------------------------------
    virtual bool HasAttributes() const { return false; }
    // The object's byte range of a lock kind in its lock file; none in the
    // base.
    int64_t GetLockOffset(int32_t kind) const override { return 0; }
    int64_t GetLockLength(int32_t kind) const override { return 0; }
    // 256 tries for shared and exclusive, 32,768 for read, write and
    // transaction locks, 3 ms apart.
    uint32_t GetLockRetryCount(int32_t kind) const final;
    uint32_t GetLockRetryWait(int32_t kind) const final;
    void AddHeldLock(int32_t kind) override;
    void RemoveHeldLock(int32_t kind) override;
    // Errors 300 and 301 naming the object and the lock kind.
    [[noreturn]] void RaiseLockError(int32_t kind) override;
    [[noreturn]] void RaiseUnlockError(int32_t kind) override;
    int32_t GetUseCount() const override { return useCount_; }
    void IncUseCount() override { ++useCount_; }
    void DecUseCount() override {
        if (useCount_ > 0)
            --useCount_;
    }

    // Marks the object modified when the text changes (case-sensitive).
    void SetAttributes(const std::string& text);
    const std::string& Attributes() const { return attributes_; }

private:
    std::string attributes_;
    uint8_t heldLocks_ = 0;
    int32_t useCount_ = 0;
};

// One data type the engine offers under an SQL name. Data types keep ID 0.
class TVODDataType : public TVODConfigObject {
public:
    using TVODConfigObject::TVODConfigObject;

    std::string GetTypeName() const override { return "data type"; }
    void AllocateID() override {}

    // The fixed storage size of the type; 0 for the variable kinds.
    int32_t GetBinarySize() const;

    int32_t DataType = 0;  // the engine's data type code
    int32_t SubType = 0;   // 0 variable, 130 fixed, 140 GUID, 150 CLOB, interval units
};

class TVODDataTypes : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "data type"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODDataType>(Root());
    }
    std::string GetSystemTableName() const override { return "DataTypes"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODDataType* GetItem(int32_t index) const {
        return static_cast<TVODDataType*>(TVODConfigObjects::GetItem(index));
    }
};

// A collation of the environment: its ID is the locale identifier, its name
// the collation name and its description the locale's description.
class TVODCollation : public TVODConfigObject {
public:
    using TVODConfigObject::TVODConfigObject;

    std::string GetTypeName() const override { return "collation"; }
    // The ID set from the locale stays.
    void AllocateID() override {}
};

class TVODCollations : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "collation"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODCollation>(Root());
    }
    // Names are not checked on Add; the session start-up looks them up
    // first.
    void CheckDuplicate(const TVODConfigObject& item) const override {}
    std::string GetSystemTableName() const override { return "Collations"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODCollation* GetItem(int32_t index) const {
        return static_cast<TVODCollation*>(TVODConfigObjects::GetItem(index));
    }
};
