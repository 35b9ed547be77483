#pragma once
// The stored bodies of routines. TVODCatalogRoutine is the text of a
// procedure or function ("PROCEDURE "Name" (...) BEGIN ... END"), parsed
// with the routine-definition grammar; TVODConfigRoutine the body of a job
// or script ("JOB "Name" BEGIN ... END", "SCRIPT (...) BEGIN ... END"),
// parsed with the job grammar, which also allows database statements.
// Texts written before version 2.04 parse in compatibility mode.

#include <cstdint>
#include <string>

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
