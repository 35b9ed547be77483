#pragma once
// The objects of one database catalog: the bases that bind an object or a
// collection to its catalog (its version, modified flag and new IDs come
// from the catalog, not from the configuration), the stored SQL that
// columns and constraints keep (DEFAULT, GENERATED and COMPUTED rules,
// CHECK conditions), the privileged schema objects with their VERSION, and
// TVODVirtualTable, the part that tables and views share: columns, indexes,
// triggers and the lock slot from which the object's byte ranges in the
// database's lock file follow.
//
// Every catalog object is made with two roots: the configuration (Root(),
// through which users, collations and word generators are found) and the
// catalog (Catalog(), any TVODConfigRoot; the catalog root implements it).
// Objects without a catalog have version 0 and never mark anything.
//
// Stream form of a privileged schema object (after the privileged form):
//   Version   int64 Currency   written always (also brief); read from 2.04
// Stream form of a virtual table (after the schema object's form):
//   Columns   collection (brief items in the brief form)
//   Indexes   collection (the brief form of a work copy: every index of
//             type 0 or 4 and every key index whose constraint exists,
//             without a count)
//   Triggers  collection      full form only; read from versions above 1.02
//   LockSlot  int32           full form only
//
// Lock ranges in the database's lock file, for lock slot s:
//   shared, exclusive   (s - 1) x 4096 + 12289      length 4096
//   read, write         (s - 1) x 4096 + 16793601   length 4096
//   transaction         (s - 1) + 16789505          length 1

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/catalog/vodconfig_privileges.h"
#include "engine/foundation/vodstream.h"

class TVODColumnExpression;
class TVODColumns;
class TVODIndexes;
class TVODTriggers;
class TVODVirtualTable;
class TVODMemoryStream;
class TVODSelectedConfigObjects;

// Engine-made names of catalog objects.
inline constexpr char kVODRowIDColumnName[] = "__RowID";
inline constexpr char kVODPrimaryKeyName[] = "__PrimaryKey";

// Stream version gates of catalog objects (Currency, x 10,000).
inline constexpr int64_t kVODSchemaVersionVersion = 20400;  // Version, ErrorCode
inline constexpr int64_t kVODTableTriggersVersion = 10200;  // triggers in the table part up to
inline constexpr int64_t kVODWordGeneratorNameVersion = 20300;
inline constexpr int64_t kVODPublishVersion = 20000;
inline constexpr int64_t kVODBufferSizesVersion = 10400;  // read above it
inline constexpr int64_t kVODGeneratedVersion = 10000;    // read above it
inline constexpr int64_t kVODSourceKeyVersion = 10700;
inline constexpr int64_t kVODDefaultObjectVersion = 10000;  // 1.0000

// ---- checked reads of catalog streams ----------------------------------
// Catalog streams come from files and are untrusted: each read below
// raises error 100 naming owner when the stream ends before the value does,
// so a truncated definition is refused instead of read as zeros.
// The fixed-width reads are inline, their error out of line: a table's
// load makes a few hundred of them.
[[noreturn]] void RaiseCatalogStreamEnds(const TVODConfigObject& owner);
// Raises error 100 naming owner unless size bytes are left in stream.
inline void NeedCatalogBytes(TVODMemoryStream& stream, const TVODConfigObject& owner,
                             int32_t size) {
    if (stream.GetRemaining() < size)
        RaiseCatalogStreamEnds(owner);
}
inline int32_t ReadCatalogInteger(TVODMemoryStream& stream, const TVODConfigObject& owner) {
    NeedCatalogBytes(stream, owner, 4);
    return stream.ReadInteger();
}
inline uint32_t ReadCatalogLongWord(TVODMemoryStream& stream, const TVODConfigObject& owner) {
    NeedCatalogBytes(stream, owner, 4);
    return stream.ReadLongWord();
}
inline int64_t ReadCatalogInt64(TVODMemoryStream& stream, const TVODConfigObject& owner) {
    NeedCatalogBytes(stream, owner, 8);
    return stream.ReadInt64();
}
inline bool ReadCatalogBoolean(TVODMemoryStream& stream, const TVODConfigObject& owner) {
    NeedCatalogBytes(stream, owner, 1);
    return stream.ReadBoolean();
}
std::string ReadCatalogString(TVODMemoryStream& stream, const TVODConfigObject& owner);
// The item count of a collection that follows; refuses a negative count or
// one above maxCount (error 100). The position stays.
int32_t PeekCatalogCount(TVODMemoryStream& stream, const TVODConfigObject& owner, int32_t maxCount);

// ---- dependencies ------------------------------------------------------
// The table or view that holds object (through its lists); null when none.
TVODVirtualTable* OwningTable(const TVODConfigObject& object);
// Asks the tables and views that may reference object (those of the list
// that holds object's table) to register as its dependents.
void RegisterTableDependents(TVODConfigObject& object);

// ---- script text -------------------------------------------------------
// The ADD or CREATE and the DROP texts of a catalog object as PrepareSQL
// keeps them for scripts. The ALTER texts of catalog objects are not built
// yet: asking for one raises error 100 naming object.
std::string PrepareCatalogSQL(const TVODConfigObject& object, int32_t kind,
                              const std::string& createText, const std::string& dropText);

// ---- what stored SQL uses --------------------------------------------

// The columns and user functions a piece of stored SQL uses, as compiling
// it reports them (the SQL language calls the Add operations). Owner
// becomes a dependent of each of them.
class TVODReferenceLists {
public:
    explicit TVODReferenceLists(TVODConfigObject& owner);
    ~TVODReferenceLists();

    void AddColumn(TVODConfigObject& column);
    void AddFunction(TVODConfigObject& function);
    // Each list sorted by ID without duplicates.
    void Prepare();
    void Clear();
    bool IsEmpty() const;
    void RegisterIfReferencing(TVODConfigObject& object);
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID);
    int64_t GetMemorySize() const;

    TVODSelectedConfigObjects& Columns() { return *columns_; }
    TVODSelectedConfigObjects& Functions() { return *functions_; }

private:
    std::unique_ptr<TVODSelectedConfigObjects> columns_;
    std::unique_ptr<TVODSelectedConfigObjects> functions_;
};

// ---- stored SQL ---------------------------------------------------------

// The compiled form of one piece of stored SQL. The SQL language sits above
// the catalog: it implements this holder; the catalog keeps it and hands
// it to storage (a computed column's holder is its TVODColumnExpression).
class TVODCompiledSQL {
public:
    virtual ~TVODCompiledSQL() = default;
    virtual int64_t GetMemorySize() const = 0;
    // The expression storage evaluates for a computed column; null else.
    virtual const TVODColumnExpression* GetColumnExpression() const { return nullptr; }
    // The text with every reference to the table or view oldName naming
    // newName instead; empty where the compiled form reads no tables.
    virtual std::string TextWithRenamedTables(const std::string& /*oldName*/,
                                              const std::string& /*newName*/) {
        return {};
    }
};

// The kinds of stored SQL a catalog object keeps.
enum class TVODStoredSQLKind {
    GeneratedColumn,
    ComputedColumn,
    ColumnDefault,
    CheckCondition,
    ViewQuery,
    RoutineBody,
    TriggerCondition,
    TriggerBody
};

// What the catalog asks of the SQL language to compile its stored SQL. The
// session installs one on the configuration (TVODConfig::StoredSQLCompiler).
class TVODStoredSQLCompiler {
public:
    virtual ~TVODStoredSQLCompiler() = default;
    // Compiles text for owner (a column or a constraint); raises error 700
    // on bad SQL.
    virtual std::unique_ptr<TVODCompiledSQL> Compile(TVODConfigObject& owner,
                                                     TVODStoredSQLKind kind,
                                                     const std::string& text) = 0;
};

// One piece of stored SQL: its text and, once compiled, its compiled form.
class TVODStoredSQL {
public:
    explicit TVODStoredSQL(TVODStoredSQLKind kind) : kind_(kind) {}

    // A new text (compared exactly) drops the compiled form.
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    TVODStoredSQLKind Kind() const { return kind_; }
    bool IsCompiled() const { return compiled_ != nullptr; }
    const TVODCompiledSQL* Compiled() const { return compiled_.get(); }
    // Through the configuration's compiler; error 100 naming owner when
    // none is installed.
    void Compile(TVODConfigObject& owner);
    void Uncompile() { compiled_.reset(); }
    // Texts equal when CR and LF are left out.
    bool Equal(const TVODStoredSQL& other) const;
    // Copies the text; the compiled form is not shared.
    void Assign(const TVODStoredSQL& source);
    int64_t GetMemorySize() const;
    // The text without trailing characters 0 to 32.
    std::string TrimmedText() const;

private:
    TVODStoredSQLKind kind_;
    std::string text_;
    std::unique_ptr<TVODCompiledSQL> compiled_;
};

// ---- the catalog-bound bases -------------------------------------------

// Binds Base (an object or a collection) to a catalog: version, modified
// flag and new IDs come from the catalog.
template <class Base>
class TVODCatalogBound : public Base {
public:
    template <class... Args>
    TVODCatalogBound(TVODConfigRoot* config, TVODConfigRoot* catalog, Args&&... args)
        : Base(config, std::forward<Args>(args)...), catalog_(catalog) {}

    int64_t GetVersion() const override {
        return catalog_ ? catalog_->GetRootObject().GetVersion() : 0;
    }
    bool IsModified() const override {
        return catalog_ ? catalog_->GetRootObject().IsModified() : false;
    }
    void SetModified(bool value) override {
        if (catalog_ && this->Parent() && !this->IsSystem() && !this->IsTransient() &&
            !this->IsTemporary())
            catalog_->GetRootObject().SetModified(value);
    }
    void AllocateID() override {
        if constexpr (!std::is_base_of_v<TVODConfigObjects, Base>) {
            if (this->ID() == 0 && catalog_)
                this->StoreID(catalog_->NextObjectID());
        }
    }

    TVODConfigRoot* Catalog() const { return catalog_; }
    // The version the items of a list compare their stream gates with.
    int64_t GetStreamVersion() const { return GetVersion(); }

private:
    TVODConfigRoot* catalog_;
};

class TVODCatalogObject : public TVODCatalogBound<TVODConfigObject> {
public:
    using TVODCatalogBound::TVODCatalogBound;
};

class TVODCatalogObjects : public TVODCatalogBound<TVODConfigObjects> {
public:
    TVODCatalogObjects(TVODConfigRoot* config, TVODConfigRoot* catalog, bool ownsItems = true)
        : TVODCatalogBound(config, catalog, ownsItems) {}
};

class TVODPrivilegedCatalogObject : public TVODCatalogBound<TVODPrivilegedConfigObject> {
public:
    // Owned by owner (System when null).
    TVODPrivilegedCatalogObject(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner)
        : TVODCatalogBound(config, catalog, owner) {}
    // Without owner: the owner comes from the stream.
    TVODPrivilegedCatalogObject(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODCatalogBound(config, catalog) {}
};

class TVODPrivilegedCatalogObjects : public TVODCatalogBound<TVODPrivilegedConfigObjects> {
public:
    TVODPrivilegedCatalogObjects(TVODConfigRoot* config, TVODConfigRoot* catalog,
                                 bool ownsItems = true)
        : TVODCatalogBound(config, catalog, ownsItems) {}
};

// A table, view or routine of a schema: privileged, with the version users
// set with the VERSION clause (1.0000 on creation).
class TVODPrivilegedSchemaObject : public TVODPrivilegedCatalogObject {
public:
    using TVODPrivilegedCatalogObject::TVODPrivilegedCatalogObject;

    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    bool HasAttributes() const override { return true; }

    void SetObjectVersion(int64_t version);
    int64_t ObjectVersion() const { return objectVersion_; }

protected:
    // Loaders of older layouts that keep the version elsewhere.
    void StoreObjectVersion(int64_t version) { objectVersion_ = version; }

private:
    int64_t objectVersion_ = kVODDefaultObjectVersion;
};

// What tables and views share.
class TVODVirtualTable : public TVODPrivilegedSchemaObject {
public:
    TVODVirtualTable(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner);
    TVODVirtualTable(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODVirtualTable() override;

    // ---- overrides ------------------------------------------------------
    bool RequiresIdentifier() const override { return !isWorkCopy_; }
    std::string GetTypeName() const override { return "table or view"; }
    TVODVirtualTable* AsVirtualTable() override { return this; }
    void FindDependents() override { RegisterTableDependents(*this); }
    // Every table and view of the schema is told the new name.
    void NotifyRename(const std::string& newName) override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    void Compile() override;
    void Uncompile() override;
    bool IsReferencedBy(TVODConfigObject& object) override;
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;

    // ---- operations -----------------------------------------------------
    // Appends the internal Integer column "__RowID".
    void AddRowIDColumn();
    void SetLockSlot(int32_t slot);
    void SetWorkCopy(bool value, bool ofTemporary) {
        isWorkCopy_ = value;
        workCopyOfTemporary_ = ofTemporary;
    }

    TVODColumns& Columns() { return *columns_; }
    const TVODColumns& Columns() const { return *columns_; }
    TVODIndexes& Indexes() { return *indexes_; }
    const TVODIndexes& Indexes() const { return *indexes_; }
    // Made on first use: most tables and views have no triggers, and a
    // missing list stands for an empty one.
    TVODTriggers& Triggers() { return triggers_ ? *triggers_ : MakeTriggers(); }
    const TVODTriggers& Triggers() const {
        return triggers_ ? *triggers_ : const_cast<TVODVirtualTable*>(this)->MakeTriggers();
    }
    // Whether the object has a trigger, asked at every open of a table:
    // the list is not made to answer it.
    bool HasTriggers() const;
    // The CREATE TRIGGER texts of the object's triggers, each followed by
    // CR LF, separator and CR LF (vodconfig_triggers.cpp).
    std::string GetTriggersCreateSQL(char separator) const;
    int32_t LockSlot() const { return lockSlot_; }
    bool IsWorkCopy() const { return isWorkCopy_; }
    bool WorkCopyOfTemporary() const { return workCopyOfTemporary_; }

protected:
    void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) override;
    // The brief form of the indexes (a work copy lists only the ones that
    // stand alone or whose constraint exists).
    virtual void SaveIndexesBrief(TVODMemoryStream& stream) const;
    // Reads the trigger list.
    void LoadTriggers(TVODMemoryStream& stream);

private:
    void CreateLists();
    // The empty trigger list, with the flags the object passes to its lists.
    TVODTriggers& MakeTriggers();

    std::unique_ptr<TVODColumns> columns_;
    std::unique_ptr<TVODIndexes> indexes_;
    std::unique_ptr<TVODTriggers> triggers_;  // null: none yet
    int32_t lockSlot_ = 0;
    bool isWorkCopy_ = false;
    bool workCopyOfTemporary_ = false;
};

// A listing of the tables and views of a schema.
class TVODVirtualTables : public TVODPrivilegedCatalogObjects {
public:
    TVODVirtualTables(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODPrivilegedCatalogObjects(config, catalog, false) {}
    std::string GetTypeName() const override { return "table or view"; }
    int32_t GetMaxCount() const override { return 4096; }
    TVODVirtualTable* GetTable(int32_t index) const {
        return static_cast<TVODVirtualTable*>(GetItem(index));
    }
};
