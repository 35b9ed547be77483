#pragma once
// TVODBaseTable is the catalog definition of a stored table: the columns,
// indexes and triggers it shares with views, its constraints, and the
// storage settings its files are built with (encryption, index page size,
// BLOB and published-updates block sizes, publish compression, the four
// maximum buffer sizes). It carries the publishing state and a CRC-32
// structure checksum of its brief stream form that the table files carry
// too. Storage sees it as its TVODTableDef; the collection classes lay out
// information tables on it as a TVODSystemTableDefinition. Also here: the
// schema's table lists, the temporary tables, the non-owning list of tables
// linked by foreign keys, and the table privileges.
//
// Stream form (after the virtual table's form); fields read only from the
// versions given:
//   StructureChecksum     uint32
//   (Version              Currency   read only from catalogs before 2.04)
//   Encrypted             byte
//   RowSize               int32
//   IndexPageSize         int32
//   BlobBlockSize         int32
//   PublishBlockSize      int32      2.00 and later
//   Constraints           collection
//   (Triggers             collection read only from catalogs before 1.03)
//   MaxRowBufferSize      int32      above 1.04
//   MaxIndexBufferSize    int32      above 1.04
//   MaxBlobBufferSize     int32      above 1.04
//   MaxPublishBufferSize  int32      2.00 and later
//   PublishCompression    int32      2.00 and later
//   Published             byte       2.00 and later
//   PublishedOn           int64      2.00 and later
//   PublishID             text       2.00 and later
//   PublishMode           int32      2.04 and later
// Brief form (for the structure checksum): the virtual table's brief form,
// then Encrypted byte, RowSize, IndexPageSize, BlobBlockSize,
// PublishBlockSize, PublishCompression int32 each (whether the table is
// published is no part of its structure).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/storage/vodtabledef.h"

// The alteration flags of an ALTER TABLE work copy: what the statement
// changed, and so which steps its end runs.
namespace vodalter {
inline constexpr uint32_t Bit(int32_t n) {
    return 1u << n;
}
inline constexpr uint32_t RebuildFiles = Bit(0);
inline constexpr uint32_t CopyRows = Bit(1);
inline constexpr uint32_t RewriteRows = Bit(2);
inline constexpr uint32_t UpdateIndexes = Bit(3);
inline constexpr uint32_t RebuildAllIndexes = Bit(4);
inline constexpr uint32_t CopyPublished = Bit(5);
inline constexpr uint32_t RestartIdentities = Bit(6);
inline constexpr uint32_t Exclusive = Bit(7);
inline constexpr uint32_t ColumnAdded = Bit(8);
inline constexpr uint32_t ColumnRenamed = Bit(9);
inline constexpr uint32_t ColumnDropped = Bit(10);
inline constexpr uint32_t RebuildChangedIndexes = Bit(11);
inline constexpr uint32_t DropWorkIndexes = Bit(12);
inline constexpr uint32_t ConstraintsChanged = Bit(13);
inline constexpr uint32_t ConstraintsAdded = Bit(14);
inline constexpr uint32_t ConstraintsAltered = Bit(15);
inline constexpr uint32_t ConstraintsDropped = Bit(16);
inline constexpr uint32_t ChecksAdded = Bit(17);
inline constexpr uint32_t ChecksAltered = Bit(18);
inline constexpr uint32_t ChecksDropped = Bit(19);
}  // namespace vodalter

class TVODReferencedTables;
class TVODStringList;

inline constexpr int32_t kVODMinIndexPageSize = 1024;
inline constexpr int32_t kVODMaxIndexPageSize = 65536;
inline constexpr int32_t kVODMinBlockSize = 64;
inline constexpr int32_t kVODMaxBlockSize = 65536;
inline constexpr int32_t kVODMinBufferSize = 4096;
inline constexpr int32_t kVODMinIndexBufferSize = 8192;

class TVODBaseTable : public TVODVirtualTable,
                      public TVODTableDef,
                      public TVODSystemTableDefinition {
public:
    TVODBaseTable(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner);
    TVODBaseTable(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODBaseTable() override;

    // ---- overrides of the object base -----------------------------------
    std::string GetName() const override { return TVODConfigObject::GetName(); }
    std::string GetStoredName() const override { return StoredOrOwnName(); }
    // The same, read in place.
    const std::string& StoredOrOwnName() const {
        return StoredName().empty() ? Name() : StoredName();
    }
    // "temporary table" for a transient or temporary table that is no work
    // copy, else "table".
    std::string GetTypeName() const override;
    void SetReadOnly(bool value) override { TVODConfigObject::SetReadOnly(value); }
    bool IsReadOnly() const override { return TVODConfigObject::IsReadOnly(); }
    bool IsTransient() const override { return TVODConfigObject::IsTransient(); }
    bool IsTemporary() const override { return TVODConfigObject::IsTemporary(); }
    uint8_t GetHeldLocks() const override { return TVODLockableConfigObject::GetHeldLocks(); }
    void ResetReferences() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    void Compile() override;
    void Uncompile() override;
    bool IsReferencedBy(TVODConfigObject& object) override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetPostCreateSQL() const override;
    std::string GetPreDropSQL() const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;
    // Create: the CREATE TABLE text, then each index's CREATE text after
    // separator and an empty line; drop: "DROP TABLE ".
    void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) override;
    std::string GetAlterSQL() const override { return preparedSQL_; }
    // Information tables: the row ID column and key, the grants, the
    // layout of LayoutClass, validation.
    void Initialize() override;
    void GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;
    void GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;

    // ---- TVODTableDef ---------------------------------------------------
    bool IsSystem() const override { return TVODConfigObject::IsSystem(); }
    uint32_t GetState() const override { return StateBits(); }
    const TVODColumnDefs& GetColumns() const override;
    const TVODIndexDefs& GetIndexes() const override;
    uint32_t GetStructureChecksum() const override { return structureChecksum_; }
    bool IsEncrypted() const override { return encrypted_; }
    int32_t GetMaxRowBufferSize() const override { return maxRowBufferSize_; }
    int32_t GetMaxIndexBufferSize() const override { return maxIndexBufferSize_; }
    int32_t GetIndexPageSize() const override { return indexPageSize_; }
    int32_t GetBlobBlockSize() const override { return blobBlockSize_; }
    int32_t GetMaxBlobBufferSize() const override { return maxBlobBufferSize_; }
    int32_t GetPublishBlockSize() const override { return publishBlockSize_; }
    int32_t GetMaxPublishBufferSize() const override { return maxPublishBufferSize_; }
    bool IsRestored() const override { return restored_; }
    bool IsAlterationWorkCopy() const override { return IsWorkCopy(); }
    bool IsWorkCopyOfTemporary() const override { return WorkCopyOfTemporary(); }

    // ---- TVODSystemTableDefinition --------------------------------------
    void AddColumn(const std::string& name, int32_t dataType, int32_t subType, int32_t length,
                   int32_t scale, uint32_t collation) override;
    void AddColumnIndex(const std::string& column) override;
    void SetStorageSizes(int32_t blobBlockSize, int32_t maxRowBuffer, int32_t maxIndexBuffer,
                         int32_t maxBlobBuffer) override;

    // ---- setters --------------------------------------------------------
    void SetEncrypted(bool flag);
    void SetPublishCompression(int32_t level);
    // Sizes are rounded up to a multiple of 8.
    void SetIndexPageSize(int32_t size);
    void SetBlobBlockSize(int32_t size);
    void SetPublishBlockSize(int32_t size);
    // Buffer sizes are raised to their minimum (8192 for the index buffer,
    // 4096 for the others).
    void SetMaxRowBufferSize(int32_t size);
    void SetMaxIndexBufferSize(int32_t size);
    void SetMaxBlobBufferSize(int32_t size);
    void SetMaxPublishBufferSize(int32_t size);
    // True stamps the current local time and a new GUID text; False clears
    // both.
    void SetPublished(bool flag);
    void SetPublishMode(int32_t mode);
    void RenewPublishID();
    // Stores and marks modified even when unchanged.
    void SetStructureChecksum(uint32_t value);
    void UpdateStructureChecksum();
    void SetRestored(bool value) { restored_ = value; }
    // The collection kind whose DefineSystemTable lays out an information
    // table; Initialize uses it.
    void SetLayoutClass(std::function<void(TVODSystemTableDefinition&)> layout) {
        layoutClass_ = std::move(layout);
    }

    // ---- keys -----------------------------------------------------------
    // The internal constraint "__PrimaryKey" over "__RowID" and, unless
    // constraintOnly, its internal index.
    void AddRowIDPrimaryKey(bool constraintOnly);
    void EnsurePrimaryKey();
    bool RemoveRowIDPrimaryKey(bool constraintOnly);
    // The first primary key or unique constraint over exactly these columns
    // in this order (IDs and data types); error 100 when none.
    TVODConstraint* FindCandidateKey(const std::vector<TVODColumn*>& targetColumns);
    void FitIndexPageSize(const TVODIndex& index);
    void LinkForeignKeys();
    void DetachForeignKeys();
    // Releases the compiled form of every compiled view that reads the
    // table (and of the views that read those), so that each is compiled
    // again against the table's new definition when next used.
    void UncompileDependentViews();
    bool HasReferencedTables() const;
    TVODReferencedTables& GetReferencedTables();
    // Each table linked by foreign keys once, in lock-slot order.
    void BuildReferencedTables();
    void ResetConstraintReferences();
    // True when a foreign key leads to other, directly or through a chain.
    bool DependsOn(const TVODBaseTable& other) const;
    [[noreturn]] void RaiseNoCandidateKey(const std::vector<TVODColumn*>& targetColumns) const;

    TVODConstraints& Constraints() { return *constraints_; }
    const TVODConstraints& Constraints() const { return *constraints_; }
    int32_t RowSize() const { return rowSize_; }
    bool Encrypted() const { return encrypted_; }
    int32_t PublishCompression() const { return publishCompression_; }
    bool Published() const { return published_; }
    int64_t PublishedOn() const { return publishedOn_; }
    const std::string& PublishID() const { return publishID_; }
    int32_t PublishMode() const { return publishMode_; }
    bool ReferencedByForeignKeys() const { return referencedByForeignKeys_; }
    bool ReferencesChanged() const { return referencesChanged_; }
    void SetReferencesChanged(bool value) { referencesChanged_ = value; }
    // The flags of the settings that differ in this work copy from old.
    uint32_t GetStorageChanges(const TVODBaseTable& old) const;
    // The script that turns this table into target: its column and
    // constraint clauses after "ALTER TABLE", index statements of their
    // own, then the settings that differ; each statement ends with
    // separator.
    std::string BuildAlterScript(TVODBaseTable& target, char separator);
    // One CR LF clause per setting whose value differs in target.
    std::string BuildAlterChanges(const TVODBaseTable& target) const;
    uint32_t AlterFlags() const { return alterFlags_; }
    void SetAlterFlags(uint32_t flags) { alterFlags_ = flags; }
    int64_t NextUpdatePosition() const { return nextUpdatePosition_; }
    void SetNextUpdatePosition(int64_t position) { nextUpdatePosition_ = position; }
    // What fills an information table's rows (the session's business).
    std::function<void()> RowFiller;

    // ---- run-time marks of an open table; never streamed ----------------
    // The table is being copied into a work copy (alteration).
    bool HasWorkCopy = false;
    // Opened by BACKUP, RESTORE or SAVE UPDATES without its related tables.
    bool MaintenanceOpen = false;
    // A foreign-key check against a work copy was put off.
    bool ForeignKeyCheckDeferred = false;
    // A definition statement in progress adds or drops a foreign key that
    // refers to the table.
    bool RelationshipChanging = false;
    // LOAD UPDATES is changing the table.
    bool LoadingUpdates = false;
    // A cursor's cache table: its rows take no default values; while its
    // copy of the cursor's rows loads, no identity values either.
    bool CachedUpdates = false;
    bool LoadingCache = false;
    // A temporary result table of a query.
    bool QueryResult = false;
    // A system table whose rows have been filled, and one that is filled
    // again at every refresh.
    bool Filled = false;
    bool RefillOnRefresh = false;

protected:
    void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) override;

private:
    void SetDefaults();
    void StoreSize(int32_t& field, int32_t value);
    std::string SettingsText() const;
    [[noreturn]] void RaiseSizeError(const char* pattern, int32_t argument) const;
    bool DependsOnWalk(const TVODBaseTable& other, std::vector<const TVODBaseTable*>& walk) const;

    uint32_t structureChecksum_ = 0;
    bool encrypted_ = false;
    int32_t rowSize_ = 0;
    int32_t indexPageSize_ = 4096;
    int32_t blobBlockSize_ = 512;
    int32_t publishBlockSize_ = 512;
    std::unique_ptr<TVODConstraints> constraints_;
    bool walking_ = false;
    std::unique_ptr<TVODReferencedTables> referencedTables_;
    bool referencedByForeignKeys_ = false;
    int32_t maxRowBufferSize_ = 32768;
    int32_t maxIndexBufferSize_ = 65536;
    int32_t maxBlobBufferSize_ = 32768;
    int32_t maxPublishBufferSize_ = 32768;
    int32_t publishCompression_ = 0;
    bool published_ = false;
    int64_t publishedOn_ = 0;
    std::string publishID_;
    int32_t publishMode_ = 0;
    std::function<void(TVODSystemTableDefinition&)> layoutClass_;
    int64_t nextUpdatePosition_ = 0;
    bool referencesChanged_ = false;
    uint32_t alterFlags_ = 0;
    bool restored_ = false;
    TVODSparseText preparedSQL_;
};

// The table's columns, constraints, indexes and triggers that the
// difference of two definitions of it is made from; internal objects and
// the indexes of constraints stay out. New objects are made in the table's
// list of their kind.
class TVODBaseTableObjects : public TVODSelectedConfigObjects {
public:
    explicit TVODBaseTableObjects(TVODBaseTable& table);
    void SelectObjects() override;
    std::unique_ptr<TVODConfigObject> NewObjectLike(const TVODConfigObject& object) override;

private:
    TVODBaseTable& table_;
};

// What turns one definition of a table into another.
class TVODBaseTableDifference : public TVODConfigObjectsDifference {
public:
    using TVODConfigObjectsDifference::TVODConfigObjectsDifference;
};

// A schema's tables.
class TVODBaseTables : public TVODPrivilegedCatalogObjects {
public:
    TVODBaseTables(TVODConfigRoot* config, TVODConfigRoot* catalog, bool ownsItems = true)
        : TVODPrivilegedCatalogObjects(config, catalog, ownsItems) {}

    std::string GetTypeName() const override { return "table"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override;
    // In a schema, a table's name is unique among all its table lists, and
    // a change of the base tables rebuilds the schema's list of all tables
    // and views.
    void CheckDuplicate(const TVODConfigObject& item) const override;
    void CheckRoomForAdd() const override;
    void Changed() override;
    std::string GetSystemTableName() const override { return "Tables"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODBaseTable* GetTable(int32_t index) const {
        return static_cast<TVODBaseTable*>(GetItem(index));
    }
    void RenewPublishIDs();
};

// A schema's temporary tables; they never mark the catalog modified.
class TVODTemporaryTables : public TVODBaseTables {
public:
    using TVODBaseTables::TVODBaseTables;
    void SetModified(bool value) override {}
    std::string GetTypeName() const override { return "temporary table"; }
    std::string GetSystemTableName() const override { return "TemporaryTables"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

// The tables linked to one table by foreign keys; owns nothing.
class TVODReferencedTables : public TVODBaseTables {
public:
    TVODReferencedTables(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODBaseTables(config, catalog, false) {}
    void SetModified(bool value) override {}
    std::string GetTypeName() const override { return "referenced table"; }
    void SortByLockSlot();
    void SortByID() { Sort(CompareByID); }
    // By NextUpdatePosition; on a tie a table that depends on another goes
    // after it, and independent tables keep their order.
    void SortByLoadPosition();
    void RemoveDuplicateIDs();
};

// The grants of a table.
class TVODTablePrivileges : public TVODPrivileges {
public:
    using TVODPrivileges::TVODPrivileges;
    std::string GetSystemTableName() const override { return "TablePrivileges"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override {
        DefinePrivilegeTable(table);
    }
};
