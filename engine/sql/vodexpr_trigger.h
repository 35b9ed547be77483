#pragma once
// The stored SQL of a trigger. TVODTriggerRoutine is the body, kept as
// "TRIGGER "Name"" CR LF and the BEGIN ... END block and parsed with the
// trigger grammar; TVODTriggerExpr the WHEN condition, a whole expression.
// Both bind columns qualified by OldRow and NewRow to the two row
// variables of the compiled body (the condition has none of its own), and
// record what they read in the trigger for dependencies and renames.
//
// Which rows a trigger may name follows its action: an insert has only a
// new row, a delete only an old one; update, all and load update have
// both. A qualifier the action has no row for is refused (700).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_triggers.h"
#include "engine/sql/vodexpr_routine.h"

// The trigger action code of the parser (the trigger name node's code) for
// an action time and type; 0 for codes outside them.
uint8_t TriggerActionCode(int32_t time, int32_t type);
// The action time and type of a parser action code.
int32_t TriggerActionTimeOf(uint8_t code);
int32_t TriggerActionTypeOf(uint8_t code);

// Binds column (qualified OldRow or NewRow) to row variable 0 (old) or 1
// (new) of trigger, the trigger name node of a body. A qualifier the
// action has no row for leaves the column a row column without a row,
// which the validater refuses; any other qualifier changes nothing.
void ResolveTriggerRowColumn(TVODExprToken& column, TVODExprToken* trigger);

class TVODTriggerRoutine : public TVODCatalogRoutine, public TVODCompiledTriggerSQL {
public:
    explicit TVODTriggerRoutine(TVODTrigger& trigger);

    TVODTrigger& Trigger() const { return trigger_; }
    void GetDescription(std::string& text) const override { text = trigger_.Name() + " trigger"; }
    void GetDefaultTableName(const TVODExprToken& token, std::string& name) override;
    TVODVirtualTable* GetContextTable() override { return trigger_.OwnerTable(); }
    void ResolveRowIdentifier(TVODExprToken& column) override;
    void AddColumnDependency(const TVODExprToken& token) override;
    void AddFunctionDependency(const TVODExprToken& token) override;
    void AddProcedureDependency(const TVODExprToken& token) override;
    void AfterCompile() override { trigger_.PrepareReferenceLists(); }
    void AfterUncompile() override { trigger_.ClearReferenceLists(); }

    // ---- TVODCompiledTriggerSQL -----------------------------------------
    int64_t GetMemorySize() const override { return TVODCompiledExpr::GetMemorySize(); }
    std::string TextWithRenamedRowColumns(const std::string& oldName,
                                          const std::string& newName) override;
    std::string TextWithRenamedCalls(bool function, const std::string& oldName,
                                     const std::string& newName) override;

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;

private:
    TVODTrigger& trigger_;
};

class TVODTriggerExpr : public TVODCatalogExpr, public TVODCompiledTriggerSQL {
public:
    explicit TVODTriggerExpr(TVODTrigger& trigger);

    void GetDescription(std::string& text) const override;
    void Validate() override { RunValidater(true); }
    void GetDefaultTableName(const TVODExprToken& token, std::string& name) override;
    TVODVirtualTable* GetContextTable() override { return trigger_.OwnerTable(); }
    void ResolveRowIdentifier(TVODExprToken& column) override;
    void AddColumnDependency(const TVODExprToken& token) override;
    void AddFunctionDependency(const TVODExprToken& token) override;
    void AfterCompile() override { trigger_.PrepareReferenceLists(); }

    // ---- TVODCompiledTriggerSQL -----------------------------------------
    int64_t GetMemorySize() const override { return TVODCompiledExpr::GetMemorySize(); }
    std::string TextWithRenamedRowColumns(const std::string& oldName,
                                          const std::string& newName) override;
    std::string TextWithRenamedCalls(bool function, const std::string& oldName,
                                     const std::string& newName) override;

private:
    TVODTrigger& trigger_;
};

// The compiled body or condition of trigger from text (error 700 on bad
// SQL); the body must be compiled before the condition.
std::unique_ptr<TVODCompiledSQL> CompileTriggerSQL(TVODTrigger& trigger, TVODStoredSQLKind kind,
                                                   const std::string& text);
// The body text of a trigger renamed newName (its first line names it).
std::string TriggerBodyWithName(const std::string& text, const std::string& newName);
