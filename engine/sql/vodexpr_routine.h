#pragma once
// The stored bodies of routines. TVODCatalogRoutine is the text of a
// procedure or function ("PROCEDURE "Name" (...) BEGIN ... END"), parsed
// with the routine-definition grammar; TVODConfigRoutine the body of a job
// or script ("JOB "Name" BEGIN ... END", "SCRIPT (...) BEGIN ... END"),
// parsed with the job grammar, which also allows database statements.
// Texts written before version 2.04 parse in compatibility mode.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/sql/vodexpr_catalog.h"

// Routine texts stored by versions before this one parse in compatibility
// mode.
inline constexpr int64_t kVODRoutineCurrentTextVersion = 20400;

class TVODCatalogRoutine : public TVODCatalogStatement {
public:
    using TVODCatalogStatement::TVODCatalogStatement;
    void GetDescription(std::string& text) const override { text = "routine"; }

    // Puts newName in place of the text's second word (the routine's
    // name), through SetText so that the owner is marked modified. The new
    // name is quoted when the old one was, and whenever it could not stand
    // unquoted (a blank, "-", "." or a reserved word would leave a text
    // that no longer parses).
    virtual void ReplaceRoutineName(const std::string& newName);

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;
    // Whether the text is a function's (else a procedure's).
    virtual bool FunctionText() const { return false; }
    // Whether the text predates the current routine syntax.
    virtual bool OldText() const { return false; }
};

// The body of a job or a script.
class TVODConfigRoutine : public TVODCatalogRoutine {
public:
    using TVODCatalogRoutine::TVODCatalogRoutine;

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;
    // A job whose stored engine version predates the current syntax.
    bool OldText() const override;
};

// The body of a stored procedure or function: compiling it records which
// functions and procedures it calls in the routine.
class TVODUserRoutine : public TVODCatalogRoutine, public TVODCompiledRoutineBody {
public:
    explicit TVODUserRoutine(TVODRoutine& routine);

    TVODRoutine& Routine() const { return routine_; }
    void AddFunctionDependency(const TVODExprToken& token) override;
    void AddProcedureDependency(const TVODExprToken& token) override;
    void AfterCompile() override { routine_.PrepareReferenceLists(); }
    void AfterUncompile() override { routine_.ClearReferenceLists(); }

    // ---- TVODCompiledRoutineBody ------------------------------------------
    int64_t GetMemorySize() const override { return TVODCompiledExpr::GetMemorySize(); }
    std::string TextWithRenamedCalls(bool function, const std::string& oldName,
                                     const std::string& newName) override;
    std::string TextWithRoutineName(const std::string& text,
                                    const std::string& newName) const override;

protected:
    bool FunctionText() const override { return routine_.IsFunction(); }
    bool OldText() const override {
        return routine_.DefinitionVersion() < kVODRoutineCurrentTextVersion;
    }

private:
    TVODRoutine& routine_;
};

class TVODProcedureRoutine : public TVODUserRoutine {
public:
    using TVODUserRoutine::TVODUserRoutine;
    void GetDescription(std::string& text) const override {
        text = Routine().Name() + " procedure";
    }
};

class TVODFunctionRoutine : public TVODUserRoutine {
public:
    using TVODUserRoutine::TVODUserRoutine;
    void GetDescription(std::string& text) const override { text = Routine().Name() + " function"; }
};

// The body of a job, compiled against the catalog of the "Configuration"
// database; the job keeps it as its compiled definition.
class TVODJobRoutine : public TVODConfigRoutine, public TVODCompiledRoutine {
public:
    explicit TVODJobRoutine(TVODJob& job) : TVODConfigRoutine(&job), job_(job) {}
    void GetDescription(std::string& text) const override { text = job_.GetName() + " job"; }
    int64_t GetMemorySize() const override { return TVODCompiledExpr::GetMemorySize(); }

private:
    TVODJob& job_;
};

// The body of a script run through the database manager.
class TVODScriptRoutine : public TVODConfigRoutine {
public:
    using TVODConfigRoutine::TVODConfigRoutine;
    void GetDescription(std::string& text) const override { text = "script"; }
};

// The text of a routine with its name (its second word) replaced by
// newName, quoted as ReplaceRoutineName quotes it.
std::string RoutineTextWithName(const std::string& text, const std::string& newName);

// The compiled body of routine from text (error 700 on bad SQL).
std::unique_ptr<TVODCompiledSQL> CompileRoutineBody(TVODRoutine& routine, const std::string& text);
