#pragma once
// The constraints of a base table: at most one primary key (type 1), any
// number of foreign keys (2), unique constraints (3) and check constraints
// (4). Key constraints name columns of the table and are enforced by one of
// its indexes; a foreign key also names the referenced table, its primary
// key or unique constraint and the referenced columns, and the referenced
// constraint keeps a source entry for every foreign key that points at it.
// A check constraint keeps its condition as stored SQL. Foreign keys
// support the actions No Action (0) and Restrict (4) only.
//
// Stream form of a constraint (after the base object form; brief the same):
//   ConstraintType          int32
//   type 1, 3:  Columns (collection), EnforcingIndexID int32,
//               SourceConstraints (collection)
//   type 2:     Columns, EnforcingIndexID, TargetTableID int32,
//               TargetColumns (collection), TargetConstraintID int32,
//               UpdateAction int32, DeleteAction int32
//   type 4:     the condition text
//   ErrorCode int32, ErrorMessage text      read from version 2.04
// A constraint or target column is its base form and ColumnID int32; a
// source entry its base form, the table ID and the constraint ID.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_indexes.h"

class TVODBaseTable;
class TVODConstraint;

namespace vodconstraint {
inline constexpr int32_t PrimaryKey = 1;
inline constexpr int32_t ForeignKey = 2;
inline constexpr int32_t Unique = 3;
inline constexpr int32_t Check = 4;
}  // namespace vodconstraint

namespace vodaction {
inline constexpr int32_t NoAction = 0;
inline constexpr int32_t Cascade = 1;
inline constexpr int32_t SetNull = 2;
inline constexpr int32_t SetDefault = 3;
inline constexpr int32_t Restrict = 4;
}  // namespace vodaction

// The constraint whose list holds object (directly or through its lists).
TVODConstraint* OwningConstraint(const TVODConfigObject& object);

// A column of a key constraint (resolved in the table's columns) or of the
// referenced table of a foreign key (target: resolved in that table's).
class TVODConstraintColumn : public TVODCatalogObject {
public:
    TVODConstraintColumn(TVODConfigRoot* config, TVODConfigRoot* catalog, bool target)
        : TVODCatalogObject(config, catalog), target_(target) {}

    std::string GetName() const override;
    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "constraint column"; }
    void ResetReferences() override;
    TVODConfigObject* GetOwningObject() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    // A key column of type 3 (BLOB or CLOB) is refused.
    void Validate() override;

    TVODColumn* GetColumn() const;
    void SetColumn(TVODColumn* column);
    int32_t ColumnID() const { return columnID_; }

private:
    bool target_;
    mutable TVODColumn* column_ = nullptr;
    int32_t columnID_ = 0;
};

class TVODConstraintColumns : public TVODCatalogObjects {
public:
    TVODConstraintColumns(TVODConfigRoot* config, TVODConfigRoot* catalog, bool target)
        : TVODCatalogObjects(config, catalog), target_(target) {}

    std::string GetTypeName() const override { return "constraint column"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODConstraintColumn>(Root(), Catalog(), target_);
    }
    bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override {
        return false;
    }
    std::string GetSQLSeparator() const override { return ","; }
    std::string GetSystemTableName() const override {
        return target_ ? std::string() : "ConstraintColumns";
    }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    TVODConstraintColumn* GetConstraintColumn(int32_t index) const {
        return static_cast<TVODConstraintColumn*>(GetItem(index));
    }
    TVODConstraintColumn* AddColumn(TVODColumn& column);
    // The double-quoted column names joined by "," (no blanks).
    std::string ColumnNames() const;

private:
    bool target_;
};

// The referenced columns of a foreign key, resolved in the target table.
class TVODTargetTableColumn : public TVODConstraintColumn {
public:
    TVODTargetTableColumn(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODConstraintColumn(config, catalog, true) {}
};

class TVODTargetTableColumns : public TVODConstraintColumns {
public:
    TVODTargetTableColumns(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODConstraintColumns(config, catalog, true) {}
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODTargetTableColumn>(Root(), Catalog());
    }
};

// One foreign key that references a primary-key or unique constraint.
class TVODSourceConstraint : public TVODCatalogObject {
public:
    using TVODCatalogObject::TVODCatalogObject;

    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "source constraint"; }
    void ResetReferences() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;

    // The referencing table among the tables of the owning table's list.
    TVODBaseTable* GetTable() const;
    TVODConstraint* GetConstraint() const;
    void SetTable(TVODBaseTable* table);
    void SetConstraint(TVODConstraint* constraint);
    void SetTableIDIfUnset(int32_t id);
    int32_t TableID() const { return tableID_; }
    int32_t ConstraintID() const { return constraintID_; }

private:
    mutable TVODBaseTable* table_ = nullptr;
    mutable TVODConstraint* constraint_ = nullptr;
    int32_t tableID_ = 0;
    int32_t constraintID_ = 0;
};

class TVODSourceConstraints : public TVODCatalogObjects {
public:
    using TVODCatalogObjects::TVODCatalogObjects;
    std::string GetTypeName() const override { return "source constraint"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODSourceConstraint>(Root(), Catalog());
    }
    bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override {
        return false;
    }
    TVODSourceConstraint* GetSource(int32_t index) const {
        return static_cast<TVODSourceConstraint*>(GetItem(index));
    }
};

class TVODConstraint : public TVODCatalogObject {
public:
    TVODConstraint(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODConstraint() override;

    // ---- overrides ------------------------------------------------------
    void SetInternal(bool value) override;
    std::string GetTypeName() const override { return "constraint"; }
    TVODConstraint* AsConstraint() override { return this; }
    void ResetReferences() override;
    void FindDependents() override { RegisterTableDependents(*this); }
    TVODConfigObject* GetOwningObject() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    // Two primary keys always pair; other types pair by name.
    bool IsSameObject(const TVODConfigObject& other) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    void Compile() override;
    void Uncompile() override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;
    // Create: "ADD " and the constraint clause; drop: "DROP CONSTRAINT ".
    void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) override;
    std::string GetAlterSQL() const override { return preparedSQL_; }

    // ---- setters --------------------------------------------------------
    // Creates the parts of the new type.
    void SetConstraintType(int32_t type);
    void SetIndex(TVODIndex* index);
    // Refuses a link between a temporary and a stored table.
    void SetTargetTable(TVODBaseTable* table);
    void SetTargetConstraint(TVODConstraint* constraint);
    void SetUpdateAction(int32_t action);
    void SetDeleteAction(int32_t action);
    void SetErrorCode(int32_t code);
    void SetErrorMessage(const std::string& message);
    void SetCheckText(const std::string& text);
    void SetTargetTableIDIfUnset(int32_t id);
    // Removes the source entry of foreignKey (401 when there is none).
    void RemoveSourceConstraint(const TVODConstraint& foreignKey);
    // Appends a source entry naming foreignKey of table.
    void AddSourceConstraint(TVODBaseTable& table, TVODConstraint& foreignKey);

    // ---- what compiling the check condition reports ---------------------
    void AddReferencedColumn(TVODColumn& column);
    void AddReferencedFunction(TVODConfigObject& function);
    void PrepareReferenceLists();
    void ClearReferenceLists();
    // The columns the check condition uses; null for other types.
    TVODSelectedConfigObjects* ReferencedColumns() const {
        return checkReferences_ ? &checkReferences_->Columns() : nullptr;
    }

    // ---- alteration -----------------------------------------------------
    // Refuses a new definition of another constraint type.
    void CheckSameType(int32_t type) const;
    // Asked on the new definition against the stored one: the alteration
    // flags the change needs.
    uint32_t CompareForAlter(const TVODConstraint& current) const;
    // "ALTER CONSTRAINT" clause (a renamed primary key renamed first) that
    // turns this constraint into target; empty when they are equal.
    std::string BuildAlterText(const TVODConstraint& target) const;
    std::string BuildDescriptionChange(const TVODConstraint& target) const;

    // ---- lookups --------------------------------------------------------
    TVODBaseTable* OwnerTable() const;
    TVODIndex* GetIndex() const;
    bool HasIndex() const { return enforcingIndexID_ != 0; }
    TVODBaseTable* GetTargetTable() const;
    TVODConstraint* GetTargetConstraint() const;

    // ---- texts ----------------------------------------------------------
    std::string BuildDefinition(bool includeDescription) const;
    static std::string GetActionName(int32_t action);
    std::string GetConstraintTypeName() const;
    std::string GetTypeDescription() const;

    int32_t ConstraintType() const { return constraintType_; }
    bool IsKey() const { return constraintType_ >= 1 && constraintType_ <= 3; }
    // Null for a type without key columns.
    TVODConstraintColumns* Columns() const { return columns_.get(); }
    TVODTargetTableColumns* TargetColumns() const { return targetColumns_.get(); }
    TVODSourceConstraints* SourceConstraints() const { return sources_.get(); }
    const TVODStoredSQL* CheckExpr() const { return check_.get(); }
    int32_t EnforcingIndexID() const { return enforcingIndexID_; }
    int32_t TargetTableID() const { return targetTableID_; }
    int32_t TargetConstraintID() const { return targetConstraintID_; }
    int32_t UpdateAction() const { return updateAction_; }
    int32_t DeleteAction() const { return deleteAction_; }
    int32_t ErrorCode() const { return errorCode_; }
    const std::string& ErrorMessage() const { return errorMessage_; }

protected:
    void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) override;

private:
    void CreateParts(int32_t type);
    void FreeParts();
    void LoadParts(TVODMemoryStream& stream);

    int32_t constraintType_ = 0;
    std::unique_ptr<TVODConstraintColumns> columns_;
    int32_t enforcingIndexID_ = 0;
    mutable TVODIndex* index_ = nullptr;
    int32_t targetTableID_ = 0;
    mutable TVODBaseTable* targetTable_ = nullptr;
    std::unique_ptr<TVODTargetTableColumns> targetColumns_;
    int32_t targetConstraintID_ = 0;
    mutable TVODConstraint* targetConstraint_ = nullptr;
    std::unique_ptr<TVODSourceConstraints> sources_;
    int32_t updateAction_ = 0;
    int32_t deleteAction_ = 0;
    std::unique_ptr<TVODStoredSQL> check_;
    std::unique_ptr<TVODReferenceLists> checkReferences_;
    int32_t errorCode_ = 0;
    TVODSparseText errorMessage_;
    TVODSparseText preparedSQL_;
};

class TVODConstraints : public TVODCatalogObjects {
public:
    using TVODCatalogObjects::TVODCatalogObjects;

    std::string GetTypeName() const override { return "constraint"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODConstraint>(Root(), Catalog());
    }
    // Same name, or two primary keys.
    bool IsDuplicate(const TVODConfigObject& item, const TVODConfigObject& other) const override;
    // Also refuses a second primary key under another name (streams).
    void Validate() override;
    std::string GetSystemTableName() const override { return "Constraints"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODConstraint* GetConstraint(int32_t index) const {
        return static_cast<TVODConstraint*>(GetItem(index));
    }
};
