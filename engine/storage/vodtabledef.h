#pragma once
// What storage needs to know of the layers above it, as small abstract
// classes that those layers implement: the catalog's facts of a table and
// its columns (TVODColumnDef, TVODColumnDefs, TVODTableDef), its indexes
// (TVODIndexDef, TVODIndexDefs) with the columns a row is compared by
// (TVODIndexColumnDefs), a column's computed
// expression (TVODColumnExpression) and the table manager's services with
// the engine and session facts a table file needs (TVODTableServices).
// Storage calls down only; these are how it asks upwards.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/voddigest.h"
#include "engine/foundation/vodtype.h"

class TVODFileManager;
class TVODMemoryStream;
class TVODRowValues;
class TVODValue;

// A column's computed expression. The row values keep a copy per row list;
// the evaluator leaves the result of each evaluation in ResultValue.
class TVODColumnExpression {
public:
    virtual ~TVODColumnExpression() = default;
    virtual std::unique_ptr<TVODColumnExpression> Copy() const = 0;
    virtual const TVODValue* ResultValue() const = 0;
    virtual std::string GetDescription() const = 0;
};

// One column of a table, a cursor or a result.
class TVODColumnDef {
public:
    virtual ~TVODColumnDef() = default;
    // Above 0 for stored columns.
    virtual int32_t GetID() const = 0;
    virtual std::string GetName() const = 0;
    virtual bool IsInternal() const = 0;
    virtual int32_t GetDataType() const = 0;
    virtual int32_t GetSubType() const = 0;
    // The declared length of strings (characters or bytes).
    virtual int32_t GetLength() const = 0;
    virtual int32_t GetScale() const = 0;
    virtual uint32_t GetCollation() const = 0;
    // Where the column's slot (its null flag) lies in the row image.
    virtual int32_t GetRowOffset() const = 0;
    // Whether the column is computed: it takes no slot in the row image and
    // is evaluated from the row. A fact of the definition, true before the
    // expression is compiled as after.
    virtual bool IsComputed() const = 0;
    // The compiled expression of a computed column; null for a stored one
    // and for a computed one not compiled yet.
    virtual const TVODColumnExpression* GetComputedExpression() const = 0;
    virtual bool IsGenerated() const = 0;
    // 0 = the column's large-object contents are not compressed.
    virtual int32_t GetCompressionLevel() const = 0;
    virtual bool IsIdentity() const = 0;
    virtual int32_t GetIdentitySeed() const = 0;
    virtual int32_t GetIdentityIncrement() const = 0;
    virtual bool RestartsIdentity() const = 0;
    // In an alteration work copy, the column's index in the old table; -1
    // for a new column.
    virtual int32_t GetOldPosition() const = 0;
    // The columns (by index in the owning list) whose computed values
    // depend on this one.
    virtual int32_t GetDependentCount() const = 0;
    virtual int32_t GetDependentIndex(int32_t i) const = 0;

    // False only while the column surely has no dependents: spares the row
    // values' setters the virtual GetDependentCount for every value they
    // set. True where unsure; an implementation that knows when its
    // dependents can first appear clears it until then.
    bool MayHaveDependents() const { return mayHaveDependents_; }

    bool IsLargeObject() const { return GetDataType() == kDataTypeBlob; }
    bool IsString() const {
        return GetDataType() == kDataTypeChar || GetDataType() == kDataTypeByte;
    }
    bool IsVariableString() const { return IsString() && GetSubType() == kSubTypeVariable; }

protected:
    void SetMayHaveDependents(bool flag) { mayHaveDependents_ = flag; }

private:
    bool mayHaveDependents_ = true;
};

class TVODColumnDefs {
public:
    virtual ~TVODColumnDefs() = default;
    virtual int32_t Count() const = 0;
    virtual const TVODColumnDef& Column(int32_t index) const = 0;
    // Bytes of one row image: the 17-byte row header and every stored
    // column's slot, rounded up to a multiple of 8.
    virtual int32_t GetRowSize() const = 0;
};

// The columns of one index, in key order.
class TVODIndexColumnDefs {
public:
    virtual ~TVODIndexColumnDefs() = default;
    virtual int32_t Count() const = 0;
    // The index of the key column's table column in the table's column list.
    virtual int32_t ColumnIndex(int32_t i) const = 0;
    // Bit 20 marks case-insensitive comparison.
    virtual uint32_t GetCollation(int32_t i) const = 0;
    virtual bool IsDescending(int32_t i) const = 0;
};

// Index types.
inline constexpr int32_t kIndexTypeIndex = 0;
inline constexpr int32_t kIndexTypePrimaryKey = 1;
inline constexpr int32_t kIndexTypeForeignKey = 2;
inline constexpr int32_t kIndexTypeUnique = 3;
inline constexpr int32_t kIndexTypeText = 4;

// One index of a table as the index file needs it: type, name, word length
// of text indexes and the key columns.
class TVODIndexDef {
public:
    virtual ~TVODIndexDef() = default;
    virtual std::string GetName() const = 0;
    virtual std::string GetTypeName() const = 0;
    virtual int32_t GetIndexType() const = 0;
    // Characters of an indexed word (text indexes only).
    virtual int32_t GetWordLength() const = 0;
    virtual const TVODIndexColumnDefs& GetIndexColumns() const = 0;

    bool IsPrimaryKey() const { return GetIndexType() == kIndexTypePrimaryKey; }
    bool IsTextIndex() const { return GetIndexType() == kIndexTypeText; }

    // Set by index verification for an index whose tree it found damaged
    // (and cleared at its start), so that the table manager rebuilds it.
    // Bookkeeping beside the definition, hence settable through a const
    // reference.
    virtual bool GetRebuild() const { return rebuild_; }
    virtual void SetRebuild(bool flag) const { rebuild_ = flag; }

private:
    mutable bool rebuild_ = false;
};

// The indexes of a table in the catalog's order.
class TVODIndexDefs {
public:
    virtual ~TVODIndexDefs() = default;
    virtual int32_t Count() const = 0;
    virtual const TVODIndexDef& Index(int32_t i) const = 0;
};

// Held-lock bits of a catalog object.
inline constexpr uint8_t kHeldLockShared = 1;
inline constexpr uint8_t kHeldLockExclusive = 2;
inline constexpr uint8_t kHeldLockRead = 4;
inline constexpr uint8_t kHeldLockWrite = 8;
inline constexpr uint8_t kHeldLockTransaction = 16;

// State bits of a catalog table.
inline constexpr uint32_t kTableStateTransaction = 2;
inline constexpr uint32_t kTableStateRepairing = 4;
inline constexpr uint32_t kTableStateAltering = 8;

// The catalog's facts of a stored table.
class TVODTableDef {
public:
    virtual ~TVODTableDef() = default;
    virtual std::string GetName() const = 0;
    // The unique name a temporary or engine-made table is stored under:
    // its files take it, so that two sessions' tables of one name never
    // share files.
    virtual std::string GetStoredName() const { return GetName(); }
    virtual std::string GetTypeName() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual void SetReadOnly(bool flag) = 0;
    virtual bool IsSystem() const = 0;
    virtual bool IsTransient() const = 0;
    virtual bool IsTemporary() const = 0;
    virtual uint8_t GetHeldLocks() const = 0;
    virtual uint32_t GetState() const = 0;
    virtual const TVODColumnDefs& GetColumns() const = 0;
    // The table's indexes, in the catalog's order.
    virtual const TVODIndexDefs& GetIndexes() const = 0;
    virtual uint32_t GetStructureChecksum() const = 0;
    virtual bool IsEncrypted() const = 0;
    virtual int32_t GetMaxRowBufferSize() const = 0;
    virtual int32_t GetMaxIndexBufferSize() const = 0;
    virtual int32_t GetIndexPageSize() const = 0;
    virtual int32_t GetBlobBlockSize() const = 0;
    virtual int32_t GetMaxBlobBufferSize() const = 0;
    virtual int32_t GetPublishBlockSize() const = 0;
    virtual int32_t GetMaxPublishBufferSize() const = 0;
    // Set on tables that a database restore brings back.
    virtual bool IsRestored() const = 0;
    // An alteration work copy, and whether it copies a temporary table.
    virtual bool IsAlterationWorkCopy() const = 0;
    virtual bool IsWorkCopyOfTemporary() const = 0;

    bool IsTransientOrTemporary() const { return IsTransient() || IsTemporary(); }
    int32_t GetIndexCount() const { return GetIndexes().Count(); }
};

// The kinds of block file a table has.
enum class TVODTableFileKind { Rows, Index, Blob, PublishedUpdates };

// Where a table's files live, as the session and database describe it.
struct TVODTableFileLocation {
    bool InformationSchema = false;   // a table of the database's information schema
    bool PerSessionDatabase = false;  // the configuration database or the cursor cache
    std::string ProcessText;          // computer name, ":" and the process ID
    std::string SessionID;
    std::string SessionName;
    std::string DatabaseName;
    std::string DatabaseFolder;  // with a trailing delimiter
    std::string TempTablesPath;  // with a trailing delimiter
};

// The table manager of one table as its block files see it, together with
// the engine settings and session services they use.
class TVODJournal;

class TVODTableServices {
public:
    virtual ~TVODTableServices() = default;

    virtual TVODTableDef& GetTable() = 0;
    virtual TVODFileManager& GetFileManager() = 0;
    virtual TVODTableFileLocation GetFileLocation() = 0;
    // What GetFileLocation answers in InformationSchema, TempTablesPath and
    // DatabaseFolder, asked alone where the folder of a temporary or stored
    // table's files on disk is all that is wanted, so the other paths and
    // names are not built for it.
    virtual bool IsInInformationSchema() { return GetFileLocation().InformationSchema; }
    virtual std::string GetTempTablesFolder() { return GetFileLocation().TempTablesPath; }
    virtual std::string GetDatabaseFolder() { return GetFileLocation().DatabaseFolder; }

    // Engine settings.
    virtual std::string GetFileExtension(TVODTableFileKind kind) = 0;
    virtual std::string GetOldFileSuffix() { return ".Old"; }
    virtual const TVODDigest& GetSignatureDigest() = 0;
    // Accepts the digest of the configured or of the default signature.
    virtual bool SignatureMatches(const TVODDigest& digest) = 0;
    virtual const TVODDigest& GetPasswordDigest() = 0;
    // A unique, increasing engine timestamp (milliseconds).
    virtual int64_t NewTimestamp() = 0;
    // Logs a warning of the session with an operation code.
    virtual void LogWarning(int32_t operationCode, const std::string& message) = 0;
    // The rollback journal of the session's writing transaction, which
    // keeps what the table's saves overwrite; null when the files need none
    // (temporary tables, memory files).
    virtual TVODJournal* GetJournal() { return nullptr; }
    // Rolls back what writers that died left in their journals beside the
    // table's database; answers whether any was rolled back.
    virtual bool RecoverInterruptedWrites() { return false; }
    // The same in one look at the folder, leaving the journals of writers
    // that live; answers whether any was rolled back.
    virtual bool RecoverDeadWriters() { return false; }

    // Error 100 for this table with a detail text.
    [[noreturn]] virtual void RaiseMetadataError(const std::string& detail);
    [[noreturn]] virtual void RaiseRepairRequired();
    // The session's progress report of a long table operation (emptying
    // or dropping an index): the percentage done; False asks to stop.
    virtual bool UpdateProgressPercent(int32_t percent) = 0;
    // True when another session changed the table since this one last
    // looked; the caches have then been refreshed.
    virtual bool DetectChanges() = 0;
    // DetectChanges before a read from the files on a cache miss, with the
    // read lock it takes (unless the session holds it already) kept until
    // EndFileRead: another session or process commits only under the write
    // lock, so no commit falls between the look and the read, and no block
    // is written while it is read. Locked tells EndFileRead whether there is
    // a lock to give back; a detected change keeps none.
    virtual bool BeginFileRead(bool& locked) {
        locked = false;
        return DetectChanges();
    }
    virtual void EndFileRead(bool locked) {}

    // The BLOB contents of a row version: read from the chain starting at
    // block into stream, or write stream and answer the chain's new first
    // block and size.
    virtual void ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                          bool compressed) = 0;
    virtual void WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size,
                           int32_t compressionLevel, TVODMemoryStream& stream) = 0;
    // Evaluates a computed column's expression with the session's
    // evaluator, the given row installed as its current row; the result is
    // left in the expression.
    virtual void EvaluateExpression(TVODRowValues& row, TVODColumnExpression& expression) = 0;
};
