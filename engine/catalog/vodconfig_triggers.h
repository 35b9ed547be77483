#pragma once
// The triggers of a table or view. A trigger names its action time (before,
// after, or on error of the row operation), its action type (insert,
// update, delete, all of these, or loading published updates), the columns
// of an UPDATE OF clause, an optional WHEN condition and a procedural body.
// Condition and body are stored SQL compiled through the SQL language;
// compiling records the columns read through the old and the new row and
// the user functions and procedures called, for dependencies and renames.
// The list keeps twelve derived lists, one per action time and operation,
// which the table managers walk when they change rows.
//
// The body is stored as a first line "TRIGGER "<name>"", CR LF, and the
// source text of its BEGIN ... END block.
//
// Stream form of a trigger (after the base object form; brief the same):
//   ActionTime          int32   1 Before, 2 After, 3 Error
//   ActionType          int32   1 Insert, 2 Update, 3 Delete, 4 All,
//                               5 Load Update
//   Columns             collection, only for ActionType 2 (UPDATE OF);
//                       each item: base form, ColumnID int32
//   Condition           text    empty: no WHEN condition
//   Body                text
//   DefinitionVersion   Currency  always written; read from catalog
//                       version 2.04 on
// Enabled is never streamed: every trigger loads enabled.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_schemaobj.h"
#include "engine/catalog/vodconfig_selection.h"

class TVODColumn;
class TVODTrigger;

namespace vodtrigger {
// Action times.
inline constexpr int32_t Before = 1;
inline constexpr int32_t After = 2;
inline constexpr int32_t Error = 3;
// Action types.
inline constexpr int32_t Insert = 1;
inline constexpr int32_t Update = 2;
inline constexpr int32_t Delete = 3;
inline constexpr int32_t All = 4;
inline constexpr int32_t LoadUpdate = 5;
}  // namespace vodtrigger

// Triggers written before this catalog version parse their bodies in
// compatibility mode.
inline constexpr int64_t kVODTriggerDefinitionVersion = 20400;

// The compiled condition or body of a trigger, as the SQL language makes
// it: it can answer its text with references renamed.
class TVODCompiledTriggerSQL : public TVODCompiledSQL {
public:
    // The text with every reference to a column through OldRow or NewRow
    // named oldName naming newName instead.
    virtual std::string TextWithRenamedRowColumns(const std::string& oldName,
                                                  const std::string& newName) = 0;
    // The text with every call of the function (or procedure) oldName
    // naming newName.
    virtual std::string TextWithRenamedCalls(bool function, const std::string& oldName,
                                             const std::string& newName) = 0;
};

// One column of an UPDATE OF list, resolved lazily in the table's columns.
class TVODTriggerColumn : public TVODCatalogObject {
public:
    using TVODCatalogObject::TVODCatalogObject;

    std::string GetName() const override;
    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "trigger column"; }
    void ResetReferences() override;
    TVODConfigObject* GetOwningObject() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;

    TVODColumn* GetColumn() const;
    void SetColumn(TVODColumn* column);
    int32_t ColumnID() const { return columnID_; }

private:
    mutable TVODColumn* column_ = nullptr;
    int32_t columnID_ = 0;
};

class TVODTriggerColumns : public TVODCatalogObjects {
public:
    using TVODCatalogObjects::TVODCatalogObjects;
    std::string GetTypeName() const override { return "trigger column"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODTriggerColumn>(Root(), Catalog());
    }
    bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override {
        return false;
    }
    std::string GetSQLSeparator() const override { return ","; }
    std::string GetSystemTableName() const override { return "TriggerColumns"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;

    TVODTriggerColumn* GetTriggerColumn(int32_t index) const {
        return static_cast<TVODTriggerColumn*>(GetItem(index));
    }
    TVODTriggerColumn* AddColumn(TVODColumn& column);
    // The double-quoted column names joined by ",".
    std::string ColumnNames() const;
    // Whether the list names the column with this ID.
    bool HasColumnID(int32_t id) const;
};

class TVODTrigger : public TVODCatalogObject {
public:
    TVODTrigger(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODTrigger() override;

    // ---- overrides ------------------------------------------------------
    // Also raises the definition version to the catalog's.
    void SetModified(bool value) override;
    void SetSystem(bool value) override;
    void SetTransient(bool value) override;
    void SetTemporary(bool value) override;
    std::string GetTypeName() const override { return "trigger"; }
    void FindDependents() override { RegisterTableDependents(*this); }
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceID(TVODConfigObject& object, int32_t newID) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) override;
    std::string GetAlterSQL() const override { return preparedSQL_; }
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
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // ---- definition -----------------------------------------------------
    void SetActionTime(int32_t time);
    void SetActionType(int32_t type);
    void SetConditionText(const std::string& text);
    void SetBodyText(const std::string& text);
    // In memory only: never streamed, never marks the catalog modified.
    void SetEnabled(bool value) { enabled_ = value; }
    // The text after CREATE or ALTER.
    std::string BuildDefinition(bool includeDescription) const;
    static std::string GetActionTimeName(int32_t time);
    static std::string GetActionTypeName(int32_t type);

    // ---- what compiling reports ----------------------------------------
    // row 0: the old row, 1: the new row.
    void AddRowColumn(int32_t row, TVODColumn& column);
    void AddReferencedFunction(const std::string& name);
    void AddReferencedProcedure(const std::string& name);
    void PrepareReferenceLists();
    void ClearReferenceLists();

    // ---- lookups --------------------------------------------------------
    TVODVirtualTable* OwnerTable() const { return OwningTable(*this); }
    std::string TableName() const;
    bool Enabled() const { return enabled_; }
    int32_t ActionTime() const { return actionTime_; }
    int32_t ActionType() const { return actionType_; }
    TVODTriggerColumns& Columns() { return *columns_; }
    const TVODTriggerColumns& Columns() const { return *columns_; }
    TVODStoredSQL& Condition() { return condition_; }
    const TVODStoredSQL& Condition() const { return condition_; }
    TVODStoredSQL& Body() { return body_; }
    const TVODStoredSQL& Body() const { return body_; }
    TVODSelectedConfigObjects& OldRowColumns() { return *oldRowColumns_; }
    TVODSelectedConfigObjects& NewRowColumns() { return *newRowColumns_; }
    TVODSelectedConfigObjects& ReferencedFunctions() { return *referencedFunctions_; }
    TVODSelectedConfigObjects& ReferencedProcedures() { return *referencedProcedures_; }
    int64_t DefinitionVersion() const { return definitionVersion_; }

    // An explicit position (AT n, 0-based) of a CREATE or ALTER TRIGGER,
    // and the position the trigger had before.
    bool PositionGiven = false;
    // Bodies of this trigger running now (a trigger may fire itself
    // again): while any runs, Uncompile keeps the compiled forms, which
    // the running code walks; closing the table must not free them.
    int32_t Running = 0;
    int32_t RequestedPosition = 0;
    int32_t OldPosition = 0;

private:
    [[noreturn]] void RaiseInvalidActionTime() const;
    [[noreturn]] void RaiseInvalidActionType() const;
    std::unique_ptr<TVODSelectedConfigObjects> NewSelection();
    void RenameInText(TVODStoredSQL& sql, bool column, bool function, const std::string& oldName,
                      const std::string& newName);

    bool enabled_ = true;
    int32_t actionTime_ = 0;
    int32_t actionType_ = 0;
    std::unique_ptr<TVODTriggerColumns> columns_;
    TVODStoredSQL condition_{TVODStoredSQLKind::TriggerCondition};
    TVODStoredSQL body_{TVODStoredSQLKind::TriggerBody};
    std::unique_ptr<TVODSelectedConfigObjects> oldRowColumns_;
    std::unique_ptr<TVODSelectedConfigObjects> newRowColumns_;
    std::unique_ptr<TVODSelectedConfigObjects> referencedFunctions_;
    std::unique_ptr<TVODSelectedConfigObjects> referencedProcedures_;
    int64_t definitionVersion_ = 0;
    std::string preparedSQL_;
};

// A list of triggers of another list, in firing order; filling it never
// marks the catalog modified.
class TVODReferencedTriggers : public TVODCatalogObjects {
public:
    TVODReferencedTriggers(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODCatalogObjects(config, catalog, false) {}
    std::string GetTypeName() const override { return "trigger"; }
    void SetModified(bool) override {}
    void Changed() override {}
    TVODTrigger* GetTrigger(int32_t index) const {
        return static_cast<TVODTrigger*>(GetItem(index));
    }
};

// The triggers of a table or view, with the derived list of each action
// time and operation (built on first use and again after every change).
class TVODTriggers : public TVODCatalogObjects {
public:
    TVODTriggers(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODTriggers() override;

    std::string GetTypeName() const override { return "trigger"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODTrigger>(Root(), Catalog());
    }
    std::string GetSystemTableName() const override { return "Triggers"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    int64_t GetMemorySize() const override;
    // Rebuilds the derived lists.
    void Changed() override { RebuildLists(); }

    TVODTrigger* GetTrigger(int32_t index) const {
        return static_cast<TVODTrigger*>(GetItem(index));
    }
    // Empties every derived list that exists, then appends each trigger in
    // list order to the lists of its time and type (an ALL trigger to the
    // Insert, Update, Delete and Load Update lists of its time).
    void RebuildLists();
    // The list of time (1-3) and operation (0 insert, 1 update, 2 delete,
    // 3 load update), made on first request.
    TVODReferencedTriggers& GetTriggers(int32_t time, int32_t operation);
    TVODReferencedTriggers& GetBeforeInsertTriggers() { return GetTriggers(1, 0); }
    TVODReferencedTriggers& GetBeforeUpdateTriggers() { return GetTriggers(1, 1); }
    TVODReferencedTriggers& GetBeforeDeleteTriggers() { return GetTriggers(1, 2); }
    TVODReferencedTriggers& GetBeforeLoadUpdateTriggers() { return GetTriggers(1, 3); }
    TVODReferencedTriggers& GetAfterInsertTriggers() { return GetTriggers(2, 0); }
    TVODReferencedTriggers& GetAfterUpdateTriggers() { return GetTriggers(2, 1); }
    TVODReferencedTriggers& GetAfterDeleteTriggers() { return GetTriggers(2, 2); }
    TVODReferencedTriggers& GetAfterLoadUpdateTriggers() { return GetTriggers(2, 3); }
    TVODReferencedTriggers& GetErrorInsertTriggers() { return GetTriggers(3, 0); }
    TVODReferencedTriggers& GetErrorUpdateTriggers() { return GetTriggers(3, 1); }
    TVODReferencedTriggers& GetErrorDeleteTriggers() { return GetTriggers(3, 2); }
    TVODReferencedTriggers& GetErrorLoadUpdateTriggers() { return GetTriggers(3, 3); }

    // Places trigger (not yet in the list) at position: raised to 0 when
    // negative, appended when not below the count.
    void InsertAt(int32_t position, TVODTrigger* trigger);
    // The CREATE TRIGGER texts of every trigger, each followed by CR LF and
    // separator and CR LF; empty without triggers.
    std::string GetCreateSQLText(char separator) const;

private:
    std::unique_ptr<TVODReferencedTriggers> lists_[12];
};
