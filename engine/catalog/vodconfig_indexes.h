#pragma once
// Index definitions of a table: which columns an index file orders the rows
// by, with a collation and a direction per column. Five kinds: plain
// indexes (0) and text indexes (4), made by CREATE INDEX and CREATE TEXT
// INDEX, and the indexes that enforce primary-key (1), foreign-key (2) and
// unique (3) constraints, which belong to their constraint. A text index
// indexes the words of one character or CLOB column, cut to its word
// length, split by a word generator and optionally passed through the text
// filter a filter type column names per row. Storage sees the definitions
// through TVODIndexDef, TVODIndexDefs and TVODIndexColumnDefs.
//
// Key sizes: a text index's key is WordLength + 3 bytes; any other index's
// the sum of DataSize + 1 over its columns. The smallest index page that
// holds a key is (KeySize + 10) x 4 + 11 bytes, rounded up to 8.
//
// Stream form of an index column (after the unnamed base form):
//   full:  ColumnID int32, Collation int32, InheritedCollation byte,
//          Descending byte
//   brief: the column's name text, Collation int32
// Stream form of an index (after the base form):
//   IndexType            int32
//   Columns              collection
//   OwnerConstraintID    int32  types 1 to 3
//   WordLength           int32  type 4
//   FilterTypeColumnID   int32  type 4
//   WordGeneratorName    text   type 4, version 2.03 and later
//   WordGeneratorID      int32  type 4, before 2.03
// The brief form: IndexType, the columns in brief form, and WordLength of
// a text index.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/foundation/vodfreedblocks.h"

class TVODConstraint;
class TVODIndex;
class TVODWordGenerator;
class TVODWordList;

inline constexpr int32_t kVODMaxIndexes = 512;
inline constexpr int32_t kVODDefaultWordLength = 30;
inline constexpr int32_t kVODMaxWordLength = 1024;

// One item a condition names, as FindIndex and FindTextIndex compare it: a
// column name and the collation the condition compares with.
struct TVODIndexMatchItem {
    std::string Name;
    uint32_t Collation = 0;
};

// Every cursor copies its table's indexes: the blocks of their columns and
// of the indexes are kept for reuse (about 17 KB and 16 KB per thread at most).
class TVODIndexColumn : public TVODCatalogObject,
                        public TVODKeepsFreedBlocks<TVODIndexColumn, 128> {
public:
    using TVODCatalogObject::TVODCatalogObject;

    std::string GetName() const override;
    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "index column"; }
    void ResetReferences() override;
    TVODConfigObject* GetOwningObject() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;

    // The column with ColumnID in the table's columns (401 when none).
    TVODColumn* GetColumn() const;
    // Takes the column's ID and, for a Char or CLOB column, its collation
    // (with the case-insensitive bit in a text index) as inherited.
    void SetColumn(TVODColumn* column);
    // An explicit collation, for Char and CLOB columns only.
    void SetCollation(uint32_t collation);
    void SetDescending(bool flag);
    void ResetCollationForType(const TVODColumn& column);

    int32_t ColumnID() const { return columnID_; }
    uint32_t Collation() const { return collation_; }
    bool InheritedCollation() const { return inheritedCollation_; }
    bool Descending() const { return descending_; }
    // The index whose column list holds this column; null when in none.
    TVODIndex* OwnerIndex() const;

private:
    mutable TVODColumn* column_ = nullptr;
    int32_t columnID_ = 0;
    uint32_t collation_ = 0;
    bool inheritedCollation_ = false;
    bool descending_ = false;
};

class TVODIndexColumns : public TVODCatalogObjects, public TVODIndexColumnDefs {
public:
    using TVODCatalogObjects::TVODCatalogObjects;

    std::string GetTypeName() const override { return "index column"; }
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override {
        return false;
    }
    // A copy takes the key size of its source instead; the load of an
    // index works it out once, when the index's own fields are read too.
    void Changed() override {
        if (!copying_ && !loadingIndex_)
            UpdateKeySize();
    }
    std::string GetSQLSeparator() const override { return ","; }
    std::string GetSystemTableName() const override { return "IndexColumns"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    // ---- TVODIndexColumnDefs --------------------------------------------
    int32_t Count() const override { return TVODConfigObjects::Count(); }
    int32_t ColumnIndex(int32_t i) const override;
    uint32_t GetCollation(int32_t i) const override { return GetIndexColumn(i)->Collation(); }
    bool IsDescending(int32_t i) const override { return GetIndexColumn(i)->Descending(); }

    TVODIndexColumn* GetIndexColumn(int32_t index) const {
        return static_cast<TVODIndexColumn*>(GetItem(index));
    }
    // Appends an index column over column.
    TVODIndexColumn* AddColumn(TVODColumn& column, bool descending = false);
    // KeySize from the index type and the columns, then MinPageSize. A
    // column that cannot be found counts nothing (Validate reports it).
    void UpdateKeySize();
    void SetKeySize(int32_t size);
    int32_t KeySize() const { return keySize_; }
    int32_t MinPageSize() const { return minPageSize_; }

private:
    friend class TVODIndex;

    int32_t keySize_ = 0;
    int32_t minPageSize_ = 0;
    bool copying_ = false;
    // Set while the owning index loads: it works the key size out at the end.
    bool loadingIndex_ = false;
};

class TVODIndex : public TVODCatalogObject,
                  public TVODIndexDef,
                  public TVODKeepsFreedBlocks<TVODIndex, 64> {
public:
    TVODIndex(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODIndex() override;

    // ---- overrides ------------------------------------------------------
    std::string GetName() const override { return TVODConfigObject::GetName(); }
    void SetInternal(bool value) override;
    std::string GetTypeName() const override { return "index"; }
    void ResetReferences() override;
    void FindDependents() override { RegisterTableDependents(*this); }
    TVODConfigObject* GetOwningObject() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    void SelectInto(TVODConfigObjects& list) override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    void CheckNotSystem() const override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;
    void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) override;
    std::string GetAlterSQL() const override { return preparedSQL_; }

    // ---- TVODIndexDef ---------------------------------------------------
    int32_t GetIndexType() const override { return indexType_; }
    int32_t GetWordLength() const override { return wordLength_; }
    const TVODIndexColumnDefs& GetIndexColumns() const override { return columns_; }

    // ---- operations -----------------------------------------------------
    void SetIndexType(int32_t type);
    void SetWordLength(int32_t length);
    void SetOwnerConstraint(TVODConstraint* constraint);
    // The constraint the index enforces; null for a work copy that lacks it.
    TVODConstraint* GetOwnerConstraint() const;
    TVODColumn* GetFilterTypeColumn() const;
    void SetFilterTypeColumn(TVODColumn* column);
    // The named generator, else the configuration's default one.
    TVODWordGenerator* GetWordGenerator() const;
    void SetWordGenerator(TVODWordGenerator* generator);
    // Text through the configuration's first text filter of filterType;
    // unchanged when there is none.
    void FilterText(const std::string& filterType, const std::string& text,
                    std::string& result) const;
    // The words of text in the collation of the first column, cut to the
    // word length; the caller owns the list.
    std::unique_ptr<TVODWordList> BuildWordList(const std::string& text, bool allowWildcards) const;
    // An internal "__OrderBy", "__Distinct" or "__GroupBy" work index.
    bool IsTemporaryIndex() const;
    void ResetCollationsForType(const TVODColumn& column);
    // "INDEX"/"TEXT INDEX", name, table and columns, and with settings the
    // description and the text index settings.
    std::string BuildDefinition(bool includeSettings) const;
    void SetRebuildRequired(bool value) { rebuildRequired_ = value; }
    // The ALTER INDEX statement that turns this index into target; empty
    // when they are equal.
    std::string BuildAlterText(const TVODIndex& target) const;

    TVODIndexColumns& Columns() { return columns_; }
    const TVODIndexColumns& Columns() const { return columns_; }
    int32_t IndexType() const { return indexType_; }
    bool IsPrimaryKeyIndex() const { return isPrimaryKey_; }
    int32_t OwnerConstraintID() const { return ownerConstraintID_; }
    int32_t FilterTypeColumnID() const { return filterTypeColumnID_; }
    int32_t WordGeneratorID() const { return wordGeneratorID_; }
    const std::string& WordGeneratorName() const { return wordGeneratorName_; }
    bool RebuildRequired() const { return rebuildRequired_; }
    // The table columns the index columns name.
    TVODColumns* TableColumns() const;

protected:
    void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) override {
        fn(columns_);
    }

private:
    int32_t indexType_ = 0;
    bool isPrimaryKey_ = false;
    // Held in place: every index has its list of columns.
    TVODIndexColumns columns_;
    mutable TVODConstraint* ownerConstraint_ = nullptr;
    int32_t ownerConstraintID_ = 0;
    int32_t wordLength_ = kVODDefaultWordLength;
    int32_t filterTypeColumnID_ = 0;
    mutable TVODColumn* filterTypeColumn_ = nullptr;
    int32_t wordGeneratorID_ = 0;
    std::string wordGeneratorName_;
    mutable TVODWordGenerator* wordGenerator_ = nullptr;
    bool rebuildRequired_ = false;
    TVODSparseText preparedSQL_;
};

class TVODIndexes : public TVODCatalogObjects, public TVODIndexDefs {
public:
    using TVODCatalogObjects::TVODCatalogObjects;

    std::string GetTypeName() const override { return "index"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    int32_t GetMaxCount() const override { return kVODMaxIndexes; }
    // Refuses a count above 512 before anything is made.
    void LoadFromStream(TVODMemoryStream& stream) override;
    std::string GetSystemTableName() const override { return "Indexes"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    // ---- TVODIndexDefs --------------------------------------------------
    int32_t Count() const override { return TVODConfigObjects::Count(); }
    const TVODIndexDef& Index(int32_t i) const override { return *GetIndex(i); }

    TVODIndex* GetIndex(int32_t index) const { return static_cast<TVODIndex*>(GetItem(index)); }
    // The column list of the owning table or view; null without one.
    virtual TVODColumns* GetTableColumns() const;
    int32_t FindIndexByType(int32_t type) const;
    // The best non-text index for one column (rowValue False, one item) or
    // a row value of columns: the smallest key wins, the first on a tie;
    // -1 when none qualifies.
    int32_t FindIndex(const std::vector<TVODIndexMatchItem>& items, bool rowValue) const;
    // The first text index whose leading columns match the items; -1 none.
    int32_t FindTextIndex(const std::vector<TVODIndexMatchItem>& items, bool rowValue) const;
};
