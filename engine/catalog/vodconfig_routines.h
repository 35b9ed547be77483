#pragma once
// Stored procedures and functions: schema objects with an owner and
// privileges, a parameter list, a result (functions) and a body of SQL or
// the name of an external module that implements them. The body is kept as
// the text "PROCEDURE "Name" <parameters ...> BEGIN ... END" (functions
// "FUNCTION ..." with their RETURNS clause) and compiled through the SQL
// language (TVODStoredSQL of kind ProcedureBody or FunctionBody); compiling
// records the user functions and procedures the body calls.
//
// Stream form of a routine parameter (after the named object's form):
//   Mode, DataType, SubType, Length, DataSize, Scale, Collation  int32 each
//   (Mode: 0 none, 1 In, 2 Out, 3 InOut, 4 Result)
//
// Stream form of a routine (after the privileged schema object's form,
// which ends with the object version):
//   Implementation     int32   0 SQL body, 1 external module
//   Reserved           int32   stored and compared, never set
//   Definition         text    int32 length + characters
//   ModuleName         text
//   Params             collection of parameters
//   Result             one parameter
//   DefinitionVersion  Currency  only from catalog version 2.04 on
//   LockSlot           int32

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_schemaobj.h"

inline constexpr int64_t kVODRoutineDefinitionVersion = 20400;
inline constexpr int32_t kVODMaxRoutines = 4096;
// Lock ranges of routines in the catalog lock file: 4,096 bytes at
// (LockSlot - 1) x 4096 + this base.
inline constexpr int64_t kVODRoutineLockBase = 0x2004001;

namespace vodparammode {
inline constexpr int32_t None = 0;
inline constexpr int32_t In = 1;
inline constexpr int32_t Out = 2;
inline constexpr int32_t InOut = 3;
inline constexpr int32_t Result = 4;
}  // namespace vodparammode

// The compiled body of a routine, as the SQL language makes it.
class TVODCompiledRoutineBody : public TVODCompiledSQL {
public:
    // The body text with every call of the function (or procedure) oldName
    // naming newName instead.
    virtual std::string TextWithRenamedCalls(bool function, const std::string& oldName,
                                             const std::string& newName) = 0;
    // text (a routine's) with the routine's name replaced by newName.
    virtual std::string TextWithRoutineName(const std::string& text,
                                            const std::string& newName) const = 0;
};

class TVODRoutineParam : public TVODCatalogObject {
public:
    using TVODCatalogObject::TVODCatalogObject;

    std::string GetTypeName() const override { return "routine parameter"; }
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;

    // Each acts only on a change, marks modified and keeps the type's
    // attributes consistent (a new type resets what it cannot carry).
    void SetMode(int32_t mode);
    void SetDataType(int32_t type);
    void SetSubType(int32_t subType);
    void SetLength(int32_t length);
    void SetScale(int32_t scale);
    void SetCollation(uint32_t collation);
    // Mode 0, no name, type 0 and every attribute 0.
    void Reset();

    int32_t Mode() const { return mode_; }
    int32_t DataType() const { return dataType_; }
    int32_t SubType() const { return subType_; }
    int32_t Length() const { return length_; }
    int32_t DataSize() const { return dataSize_; }
    int32_t Scale() const { return scale_; }
    uint32_t Collation() const { return collation_; }

private:
    int32_t mode_ = vodparammode::None;
    int32_t dataType_ = 0;
    int32_t subType_ = 0;
    int32_t length_ = 0;
    int32_t dataSize_ = 0;
    int32_t scale_ = 0;
    uint32_t collation_ = 0;
};

class TVODRoutineParams : public TVODCatalogObjects {
public:
    using TVODCatalogObjects::TVODCatalogObjects;
    std::string GetTypeName() const override { return "routine parameter"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODRoutineParam>(Root(), Catalog());
    }
    TVODRoutineParam* GetParam(int32_t index) const {
        return static_cast<TVODRoutineParam*>(GetItem(index));
    }
};

class TVODRoutine : public TVODPrivilegedSchemaObject {
public:
    TVODRoutine(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner);
    TVODRoutine(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODRoutine() override;

    // ---- overrides ------------------------------------------------------
    void SetModified(bool value) override;
    void SetSystem(bool value) override;
    void SetTransient(bool value) override;
    void SetTemporary(bool value) override;
    std::string GetTypeName() const override { return "routine"; }
    void FindDependents() override;
    void NotifyRename(const std::string& newName) override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Compile() override;
    void Uncompile() override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    // ALTER text that turns this routine into other; empty when equal.
    std::string GetAlterSQLFor(const TVODRoutine& other) const;
    void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) override;
    std::string GetAlterSQL() const override { return preparedSQL_; }
    void GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;
    void GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;

    // Whether this is a function (else a procedure).
    virtual bool IsFunction() const = 0;

    // ---- definition -----------------------------------------------------
    // The stored text; a new one uncompiles the body.
    void SetDefinitionText(const std::string& text);
    const std::string& DefinitionText() const { return definition_->Text(); }
    TVODStoredSQL& Definition() { return *definition_; }
    const TVODStoredSQL& Definition() const { return *definition_; }
    // The definition without trailing blanks and, with extras, the
    // DESCRIPTION, VERSION and ATTRIBUTES lines.
    std::string BuildDefinition(bool includeExtras) const;

    // ---- attributes -----------------------------------------------------
    void SetImplementation(int32_t implementation);
    void SetModuleName(const std::string& name);
    void SetLockSlot(int32_t slot);
    int32_t Implementation() const { return implementation_; }
    int32_t Reserved() const { return reserved_; }
    const std::string& ModuleName() const { return moduleName_; }
    int32_t LockSlot() const { return lockSlot_; }
    int64_t DefinitionVersion() const { return definitionVersion_; }
    TVODRoutineParams& Params() { return *params_; }
    const TVODRoutineParams& Params() const { return *params_; }
    TVODRoutineParam& Result() { return *result_; }
    const TVODRoutineParam& Result() const { return *result_; }
    int64_t GetLockOffset(int32_t kind) const;
    int64_t GetLockLength(int32_t kind) const;

    // ---- references of the body -------------------------------------------
    // Called while the body compiles: the function or procedure a call names
    // (looked up in the catalog's default schema; it must exist) unless it
    // is this routine.
    void AddReferencedFunction(const std::string& name);
    void AddReferencedProcedure(const std::string& name);
    void PrepareReferenceLists();
    void ClearReferenceLists();
    TVODSelectedConfigObjects& ReferencedFunctions() { return *referencedFunctions_; }
    TVODSelectedConfigObjects& ReferencedProcedures() { return *referencedProcedures_; }

private:
    void CreateParts();
    std::string BuildAlterClauses(const TVODRoutine& other) const;

    int32_t implementation_ = 0;
    int32_t reserved_ = 0;
    std::unique_ptr<TVODStoredSQL> definition_;
    std::string moduleName_;
    std::unique_ptr<TVODRoutineParams> params_;
    std::unique_ptr<TVODRoutineParam> result_;
    int64_t definitionVersion_ = 0;
    int32_t lockSlot_ = 0;
    std::unique_ptr<TVODSelectedConfigObjects> referencedFunctions_;
    std::unique_ptr<TVODSelectedConfigObjects> referencedProcedures_;
    std::string preparedSQL_;
};

class TVODProcedure : public TVODRoutine {
public:
    using TVODRoutine::TVODRoutine;
    std::string GetTypeName() const override { return "procedure"; }
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;
    bool IsFunction() const override { return false; }
};

class TVODFunction : public TVODRoutine {
public:
    using TVODRoutine::TVODRoutine;
    std::string GetTypeName() const override { return "function"; }
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;
    bool IsFunction() const override { return true; }
};
