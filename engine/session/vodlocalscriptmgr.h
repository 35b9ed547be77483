#pragma once
// TVODLocalScriptManager is an SQL/PSM script ("SCRIPT (...) BEGIN ... END")
// prepared through a database manager: its parameters as a list the caller
// fills, Execute, which runs the script on the caller's thread, and a line
// debugger, which runs it on a thread of its own (TVODScriptDebugThread)
// that pauses at breakpoints and between steps.
//
// The debugger's controls and variable readers are called from the
// caller's thread while the script thread runs or waits. They never take
// the session lock: they meet the script thread only through the thread's
// event and flags and the manager's own small lock, which also keeps the
// variables from being read while the script runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/vodthread.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/storage/vodsessionmgr.h"

class TVODCursor;
class TVODEvaluatorContext;
class TVODExprToken;
class TVODLocalDatabaseManager;
class TVODScriptDebugThread;

inline constexpr int32_t kVODExecuteScriptLogCode = 361;
inline constexpr int32_t kVODFreeScriptLogCode = 362;

// The text of a script prepared in a database.
class TVODDatabaseScript : public TVODCatalogStatement {
public:
    TVODDatabaseScript() : TVODCatalogStatement(nullptr) {}
    void GetDescription(std::string& text) const override { text = "script"; }

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;
};

class TVODLocalScriptManager : public TVODScriptManager {
public:
    // Registers itself in the database's script table, which frees it when
    // the database closes.
    explicit TVODLocalScriptManager(TVODLocalDatabaseManager& database);
    // Stops a debugging run first; a failure is logged and swallowed.
    ~TVODLocalScriptManager() override;

    // Compiles the script in the database and collects its parameters.
    void Prepare(const std::string& sql);

    std::unique_ptr<TVODParamValues> CreateParams() override;
    std::string GetScriptText() override;
    uint32_t GetExecutionTime() override { return executionTime_; }
    TVODCursor* Execute() override;
    bool SetBreakpoint(int32_t line) override;
    bool IsBreakpoint(int32_t line) override;
    bool RemoveBreakpoint(int32_t line) override;
    void Debug() override;
    TVODCursor* GetCursor() override { return resultCursor_; }
    void Pause() override;
    void StepOver() override;
    // Steps like StepOver: the debugger does not enter called routines.
    void StepInto() override;
    void Resume() override;
    void Stop() override;
    void GetVariableNames(std::vector<std::string>& names) override;
    void GetVariableData(const std::string& name, TVODScriptVariableData& data) override;

    // Error 701 "Debugger error (%s)".
    [[noreturn]] static void RaiseDebuggerError(const std::string& text);

    TVODLocalDatabaseManager& DatabaseManager() const { return database_; }
    bool Debugging() const { return debugging_.load(); }

private:
    friend class TVODScriptDebugThread;

    // Runs the script once; answers False when a stop request aborted it.
    // With a debug thread the context reports each statement to it.
    bool RunScript(TVODScriptDebugThread* debugger);
    // The first statement or condition of the script that starts on line.
    TVODExprToken* FindStatementAt(int32_t line) const;
    void RequireDebugging() const;
    void StopDebugger();
    bool IsBreakpointToken(const TVODExprToken* token);
    // Called by the debug thread around a pause.
    void EnterPause();
    void LeavePause();

    TVODLocalDatabaseManager& database_;
    std::unique_ptr<TVODDatabaseScript> script_;
    uint32_t executionTime_ = 0;
    TVODCursor* resultCursor_ = nullptr;
    std::unique_ptr<TVODEvaluatorContext> context_;
    TVODThreadHandle<TVODScriptDebugThread> debugThread_;
    std::atomic<bool> debugging_{false};
    // Guards the breakpoint marks and the paused flag; held while the
    // variables are read, so that the script never runs meanwhile.
    std::mutex debugLock_;
    std::set<const TVODExprToken*> breakpoints_;
    bool paused_ = false;
};
