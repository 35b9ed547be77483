/*
 * Builds table definitions and the services around them from short column lists. FakeColumns turns
 * the specs into columns and lays out the row as it adds them, FakeTable exposes that layout with
 * settings a test can change, and FakeTableManager joins a table to a file manager. BLOB contents
 * pass through a map in memory, and computed columns run a function that the test supplies.
 * Counters and optional callbacks in the manager let a test observe or steer the code that calls
 * it.
 */
#pragma once
// Small fakes of what storage asks of the layers above it: a table built
// from a list of (type, length, flags) columns, and a table manager over a
// memory or disk file manager whose BLOBs live in a map and whose computed
// columns are evaluated by a counting function.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodcommon.h"
#include "engine/foundation/vodvalue.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodtabledef.h"

enum FakeColumnFlags : uint32_t {
    kFakeInternal = 1,
    // Acts during construction, where it gives the column an expression. IsComputed looks at that
    // expression, so setting this bit on a finished column changes nothing.
    kFakeComputed = 2,
    kFakeGenerated = 4,
    kFakeIdentity = 8,
};

// A computed expression whose evaluation the fake table manager performs.
class FakeExpression : public TVODColumnExpression {
public:
    explicit FakeExpression(int32_t dataType) { result.SetDataType(dataType); }
    // The copy gets the same function but a fresh result of the same type; a value already
    // computed is not carried over. Whatever the function captured by reference is shared by both.
    std::unique_ptr<TVODColumnExpression> Copy() const override {
        auto copy = std::make_unique<FakeExpression>(result.DataType());
        copy->evaluate = evaluate;
        return copy;
    }
    const TVODValue* ResultValue() const override { return &result; }
    std::string GetDescription() const override { return "fake"; }

    // Computes the result from the row.
    std::function<void(TVODRowValues&, TVODContainedValue&)> evaluate;
    TVODContainedValue result;
};

class FakeColumn : public TVODColumnDef {
public:
    // Stays 0 for a computed column, as does rowOffset, because such a column has no slot in the
    // stored row.
    int32_t id = 0;
    std::string name;
    int32_t dataType = kDataTypeInteger;
    int32_t subType = 0;
    int32_t length = 0;
    uint32_t flags = 0;
    int32_t rowOffset = 0;
    int32_t identitySeed = 0;
    int32_t identityIncrement = 1;
    std::unique_ptr<FakeExpression> expression;
    std::vector<int32_t> dependents;

    int32_t GetID() const override { return id; }
    std::string GetName() const override { return name; }
    bool IsInternal() const override { return flags & kFakeInternal; }
    int32_t GetDataType() const override { return dataType; }
    int32_t GetSubType() const override { return subType; }
    int32_t GetLength() const override { return length; }
    int32_t GetScale() const override { return 0; }
    uint32_t GetCollation() const override { return 0; }
    int32_t GetRowOffset() const override { return rowOffset; }
    bool IsComputed() const override { return expression != nullptr; }
    const TVODColumnExpression* GetComputedExpression() const override { return expression.get(); }
    bool IsGenerated() const override { return flags & kFakeGenerated; }
    int32_t GetCompressionLevel() const override { return 0; }
    bool IsIdentity() const override { return flags & kFakeIdentity; }
    int32_t GetIdentitySeed() const override { return identitySeed; }
    int32_t GetIdentityIncrement() const override { return identityIncrement; }
    bool RestartsIdentity() const override { return false; }
    int32_t GetOldPosition() const override { return -1; }
    int32_t GetDependentCount() const override { return static_cast<int32_t>(dependents.size()); }
    // Unchecked, so i must lie between 0 and GetDependentCount() - 1.
    int32_t GetDependentIndex(int32_t i) const override { return dependents[i]; }
};

struct FakeColumnSpec {
    int32_t dataType;
    int32_t length;
    uint32_t flags;
    int32_t subType = 0;
};

class FakeColumns : public TVODColumnDefs {
public:
    // The first column is always "__RowID" Integer; specs follow as C1, C2...
    explicit FakeColumns(const std::vector<FakeColumnSpec>& specs) {
        // Added first so that the row ID takes position 0, ID 1 and the first slot. The specs then
        // begin at position 1.
        Add({kDataTypeInteger, 0, kFakeInternal}, "__RowID");
        int n = 1;
        // The number in the name counts computed columns too, so a name matches its position: the
        // second spec is C2 at position 2, whatever the first one is.
        for (const FakeColumnSpec& spec : specs)
            Add(spec, "C" + std::to_string(n++));
        // Done after the last Add, when offset_ is the end of the last slot. The row is padded to
        // a multiple of 8, so an end at 33 gives a row size of 40.
        rowSize_ = RoundUpToMultiple(offset_, 8);
    }
    int32_t Count() const override { return static_cast<int32_t>(columns_.size()); }
    const TVODColumnDef& Column(int32_t index) const override { return *columns_.at(index); }
    int32_t GetRowSize() const override { return rowSize_; }
    // Lets a test adjust a finished column, for example its identity seed, its dependents or the
    // function of its expression. Offsets and the row size are not computed again, so a changed
    // type or length does not move the slots.
    FakeColumn& At(int32_t index) { return *columns_.at(index); }

private:
    void Add(const FakeColumnSpec& spec, const std::string& name) {
        auto column = std::make_unique<FakeColumn>();
        column->name = name;
        column->dataType = spec.dataType;
        column->subType = spec.subType;
        column->length = spec.length;
        column->flags = spec.flags;
        if (spec.flags & kFakeComputed) {
            column->expression = std::make_unique<FakeExpression>(spec.dataType);
        } else {
            // Taken before the push, so it is the column's position plus one. Computed columns
            // leave gaps: with C1 computed, "__RowID" has ID 1 and C2 has ID 3.
            column->id = static_cast<int32_t>(columns_.size()) + 1;
            column->rowOffset = offset_;
            // A slot is one byte followed by the column's data. A fixed Char of length 10 moves
            // the offset by 11, a variable one by 13 and a BLOB by 9.
            offset_ += 1 + SlotData(spec);
        }
        columns_.push_back(std::move(column));
    }
    static int32_t SlotData(const FakeColumnSpec& spec) {
        switch (spec.dataType) {
            case kDataTypeChar:
            case kDataTypeByte:
                // A variable column needs two bytes beyond its full length; the slot has room for
                // the longest value whatever is stored in it.
                return spec.length + (spec.subType == kSubTypeVariable ? 2 : 0);
            case kDataTypeBlob:
                return 8;
            default:
                return GetDataTypeStorageSize(spec.dataType, 0);
        }
    }

    std::vector<std::unique_ptr<FakeColumn>> columns_;
    // Offset of the first slot: bytes 0 to 16 of a row lie before any column. Add moves it on to
    // the end of the last slot.
    int32_t offset_ = 17;
    int32_t rowSize_ = 0;
};

// The index list of a table without indexes.
class FakeNoIndexes : public TVODIndexDefs {
public:
    int32_t Count() const override { return 0; }
    // The count is 0, so no position is valid and any call is an error of the caller.
    const TVODIndexDef& Index(int32_t i) const override {
        throw Exception("Index number " + std::to_string(i) + " out of range");
    }
};

class FakeTable : public TVODTableDef {
public:
    explicit FakeTable(const std::vector<FakeColumnSpec>& specs) : columns(specs) {}

    FakeColumns columns;
    std::string name = "Customers";
    bool readOnly = false, system = false, transient = false, temporary = false;
    uint8_t heldLocks = 0;
    uint32_t state = 0;
    uint32_t checksum = 0x12345678;
    bool encrypted = false;
    int32_t maxRowBufferSize = 4096;

    std::string GetName() const override { return name; }
    std::string GetTypeName() const override { return "table"; }
    bool IsReadOnly() const override { return readOnly; }
    void SetReadOnly(bool flag) override { readOnly = flag; }
    bool IsSystem() const override { return system; }
    bool IsTransient() const override { return transient; }
    bool IsTemporary() const override { return temporary; }
    uint8_t GetHeldLocks() const override { return heldLocks; }
    uint32_t GetState() const override { return state; }
    const TVODColumnDefs& GetColumns() const override { return columns; }
    const TVODIndexDefs& GetIndexes() const override {
        // One shared list serves every table that does not override this method. It has no state,
        // and the reference stays valid after the table is gone.
        static const FakeNoIndexes none;
        return none;
    }
    uint32_t GetStructureChecksum() const override { return checksum; }
    bool IsEncrypted() const override { return encrypted; }
    int32_t GetMaxRowBufferSize() const override { return maxRowBufferSize; }
    int32_t GetMaxIndexBufferSize() const override { return 65536; }
    int32_t GetIndexPageSize() const override { return 4096; }
    int32_t GetBlobBlockSize() const override { return 512; }
    int32_t GetMaxBlobBufferSize() const override { return 32768; }
    int32_t GetPublishBlockSize() const override { return 512; }
    int32_t GetMaxPublishBufferSize() const override { return 32768; }
    bool IsRestored() const override { return false; }
    bool IsAlterationWorkCopy() const override { return false; }
    bool IsWorkCopyOfTemporary() const override { return false; }
};

// Refers to the table and the file manager without owning them; both must outlive it.
class FakeTableManager : public TVODTableServices {
public:
    FakeTableManager(TVODTableDef& table, TVODFileManager& files, std::string folder = "")
        : table_(table), files_(files), folder_(std::move(folder)) {
        // Fixed texts give every manager the same digests, so a file written through one manager
        // matches the signature of another. A test can digest another text to get a mismatch.
        signature.DigestText("fake signature");
        password.DigestText("fake password");
    }

    TVODTableDef& GetTable() override { return table_; }
    TVODFileManager& GetFileManager() override { return files_; }
    // Ignores its argument: database files and temporary tables share one folder.
    TVODTableFileLocation GetFileLocation(bool) override {
        TVODTableFileLocation where;
        where.DatabaseName = "DB";
        where.DatabaseFolder = folder_;
        where.TempTablesPath = folder_;
        where.ProcessText = "host:1";
        return where;
    }
    std::string GetFileExtension(TVODTableFileKind kind) override {
        // Kinds other than Rows share one extension, so it does not tell them apart.
        return kind == TVODTableFileKind::Rows ? ".VODTbl" : ".VODOther";
    }
    const TVODDigest& GetSignatureDigest() override { return signature; }
    bool SignatureMatches(const TVODDigest& digest) override {
        return digest.SameDigest(signature);
    }
    const TVODDigest& GetPasswordDigest() override { return password; }
    // Counts up by one from 1000, so the first answer is 1001 and results do not depend on the
    // clock.
    int64_t NewTimestamp() override { return ++timestamp; }
    void LogWarning(int32_t operationCode, const std::string& message) override {
        warnings.push_back(std::to_string(operationCode) + " " + message);
    }
    bool UpdateProgressPercent(int32_t percent) override {
        // Without a callback the answer is true, and DetectChanges likewise falls back to false.
        return updateProgressPercent ? updateProgressPercent(percent) : true;
    }
    bool DetectChanges() override { return detectChanges ? detectChanges() : false; }
    void ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                  bool compressed) override {
        ++blobReads;
        // A block that was not written or preset makes at() throw. The read has been counted by
        // then.
        const std::string& data = blobs.at(block);
        stream.SetSize(static_cast<int64_t>(data.size()));
        stream.SetPosition(0);
        stream.WriteData(data.data(), static_cast<int32_t>(data.size()));
        // Rewinds so that the caller reads the value from its start. The stored bytes are handed
        // over as they are, whatever compressed says.
        stream.SetPosition(0);
    }
    void WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size, int32_t compressionLevel,
                   TVODMemoryStream& stream) override {
        ++blobWrites;
        // Block 0 asks for a new BLOB, and its number goes back through the reference. Any other
        // number is kept and its contents replaced. Numbering starts at 1 because 0 has this
        // meaning; a test that presets blobs should move nextBlob past its own keys, or a new BLOB
        // takes over one of them.
        if (block == 0)
            block = nextBlob++;
        // Copies the whole stream from its first byte, wherever its position stands.
        blobs[block] = std::string(reinterpret_cast<const char*>(stream.Memory()),
                                   static_cast<size_t>(stream.GetSize()));
        size = static_cast<int32_t>(stream.GetSize());
    }
    void EvaluateExpression(TVODRowValues& row, TVODColumnExpression& expression) override {
        ++evaluations;
        // The cast is unchecked, so the expression must be a FakeExpression; FakeColumns makes no
        // other kind.
        auto& fake = static_cast<FakeExpression&>(expression);
        // Without a function the result keeps its earlier value, though the call has been counted.
        if (fake.evaluate)
            fake.evaluate(row, fake.result);
    }

    TVODDigest signature;
    TVODDigest password;
    int64_t timestamp = 1000;
    std::vector<std::string> warnings;
    std::function<bool()> detectChanges;
    std::function<bool(int32_t)> updateProgressPercent;
    std::map<int32_t, std::string> blobs;
    int32_t nextBlob = 1;
    int32_t blobReads = 0;
    int32_t blobWrites = 0;
    int32_t evaluations = 0;

private:
    TVODTableDef& table_;
    TVODFileManager& files_;
    std::string folder_;
};
