#pragma once
// The engine's session, database, statement, procedure and script objects
// as abstract managers; the local implementations fill them in. The bases
// fix what every implementation shares: the registration tables of what a
// session or database owns (the tables free what they hold), the session's
// events, its progress reporting and status and log messages, the store
// errors, and the copying of store files to and from streams.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodhandles.h"
#include "engine/storage/vodprogress.h"

class TVODCursor;
class TVODDatabaseManager;
class TVODMemoryStream;
class TVODParamValues;
class TVODProcedureManager;
class TVODScriptManager;
class TVODSessionManager;
class TVODStatementManager;
class TVODStoreManager;
class TVODStream;

// The session's progress object: every call goes to the session manager.
class TVODSessionProgress : public TVODProgress {
public:
    explicit TVODSessionProgress(TVODSessionManager* session) : session_(session) {}
    uint32_t GetTickCount() override;
    uint32_t GetElapsedTicks(uint32_t start, uint32_t now) override;
    bool DoProgress() override;
    void DoStatusMessage(const std::string& text) override;
    void DoLogMessage(const std::string& text) override;

private:
    TVODSessionManager* session_;
};

class TVODSessionManager : public TVODHandleObject {
public:
    // OnLogin(User, Password, Continue, Result): Result starts False.
    using TLoginEvent = std::function<void(std::string& user, std::string& password,
                                           bool& continueLogin, bool& result)>;
    using TProgressEvent = std::function<void(int32_t percent, bool& continueWork)>;
    using TMessageEvent = std::function<void(const std::string& text)>;
    using TScriptPauseEvent =
        std::function<void(int32_t line, const std::string& error, bool& paused)>;
    using TScriptFinishEvent = std::function<void(bool stopped)>;

    TVODSessionManager();
    ~TVODSessionManager() override;
    TVODSessionManager(const TVODSessionManager&) = delete;
    TVODSessionManager& operator=(const TVODSessionManager&) = delete;

    // Answers the event's result flag; False when no event is assigned.
    virtual bool DoLogin(std::string& user, std::string& password, bool& continueLogin);
    // The event's Continue, True beforehand.
    virtual bool DoProgress(int32_t percent);
    virtual void DoStatusMessage(const std::string& text);
    virtual void DoLogMessage(const std::string& text);
    virtual std::string GetCurrentUserName() = 0;
    virtual uint32_t GetTickCount() = 0;
    virtual uint32_t GetElapsedTicks(uint32_t start, uint32_t stop) = 0;
    // Error 1306 "Error with the %s %s (%s)" for the store.
    [[noreturn]] void RaiseStoreError(const std::string& storeName, const std::string& text);
    [[noreturn]] void RaiseFileReadError(const std::string& storeName, const std::string& fileName);
    [[noreturn]] void RaiseFileWriteError(const std::string& storeName,
                                          const std::string& fileName);
    [[noreturn]] void RaiseInputStreamError(const std::string& storeName,
                                            const std::string& fileName);
    [[noreturn]] void RaiseOutputStreamError(const std::string& storeName,
                                             const std::string& fileName);
    virtual void LockSession(uint32_t tries, uint32_t sleepMs) = 0;
    virtual bool TryLockSession(uint32_t tries, uint32_t sleepMs) = 0;
    virtual void UnlockSession() = 0;
    virtual void OpenSession(const std::string& processText, const std::string& sessionName,
                             const std::string& sessionDescription);
    virtual void CloseSession() { IsOpen = false; }
    virtual void Login(const std::string& user, const std::string& password) = 0;
    virtual void Logout() = 0;
    virtual std::string GetCollationName(uint32_t collation) = 0;
    // Mode 1 shared, 2 exclusive.
    virtual TVODDatabaseManager* OpenDatabase(const std::string& name, int32_t mode) = 0;
    // Closes the manager and clears the variable.
    virtual void CloseDatabase(TVODDatabaseManager*& manager);
    virtual TVODStoreManager* OpenStore(const std::string& name) = 0;
    virtual void CloseStore(TVODStoreManager*& manager);
    virtual void StartProgress();
    // Sets the percentage, then UpdateProgress; answers Continue.
    virtual bool UpdateProgressPercent(int32_t percent);
    virtual bool UpdateProgress();
    // Sets the percentage and reports at once (outermost level only).
    virtual bool ReportProgress(int32_t percent);
    // Long operations call it between steps.
    virtual void CheckAborted() {}
    virtual void FinishProgress();
    virtual void StatusMessage(const std::string& text, bool force);
    virtual void LogMessage(const std::string& text);
    // Reports a script pause with every other event suspended meanwhile.
    virtual void DoScriptPause(int32_t line, const std::string& error, bool& paused);
    virtual void DoScriptFinish(bool stopped);
    // Copies a store file into the stream, or the stream (from its position)
    // into a store file, in chunks of up to 64 KB with progress and status
    // messages; a failure cancels the transfer and closes the store.
    virtual void SaveStoreFileToStream(const std::string& storeName, const std::string& fileName,
                                       TVODStream& stream);
    virtual void SaveStreamToStoreFile(const std::string& storeName, const std::string& fileName,
                                       TVODStream& stream);

    uint32_t GetLastElapsedTime() { return Progress->GetLastElapsedTime(); }
    uint32_t GetProgressInterval() const { return Progress->Interval; }
    void SetProgressInterval(uint32_t ms) { Progress->Interval = ms; }
    void SuspendEvents();
    void ResumeEvents();
    // Kind 0 copying, 1 did not complete, 2 copied.
    void ReportStoreCopy(int32_t kind, const std::string& storeName, const std::string& fileName);

    bool IsOpen = false;
    std::string ProcessText;
    std::string SessionName;
    std::string SessionDescription;
    // Registration tables; each frees what it still holds.
    std::unique_ptr<TVODHandleObjects> Databases;
    std::unique_ptr<TVODHandleObjects> Stores;
    std::unique_ptr<TVODHandleObjects> Cursors;
    std::unique_ptr<TVODHandleObjects> Statements;
    std::unique_ptr<TVODHandleObjects> Procedures;
    std::unique_ptr<TVODHandleObjects> Scripts;
    // Record access settings of the session component.
    bool KeepTablesOpen = false;
    uint8_t RecordLockProtocol = 0;  // 0 pessimistic, 1 optimistic
    uint32_t RecordLockRetryCount = 15;
    uint32_t RecordLockWaitTime = 100;  // milliseconds
    bool RecordChangeDetection = false;
    bool ForceBufferFlush = false;
    std::unique_ptr<TVODSessionProgress> Progress;

    TLoginEvent OnLogin;
    TProgressEvent OnProgress;
    TMessageEvent OnStatusMessage;
    TMessageEvent OnLogMessage;
    TScriptPauseEvent OnScriptPause;
    TScriptFinishEvent OnScriptFinish;

private:
    struct TSavedEvents {
        TLoginEvent OnLogin;
        TProgressEvent OnProgress;
        TMessageEvent OnStatusMessage;
        TMessageEvent OnLogMessage;
        TScriptPauseEvent OnScriptPause;
        TScriptFinishEvent OnScriptFinish;
    };
    TSavedEvents saved_;
};

class TVODDatabaseManager : public TVODHandleObject {
public:
    TVODDatabaseManager();
    ~TVODDatabaseManager() override;
    TVODDatabaseManager(const TVODDatabaseManager&) = delete;
    TVODDatabaseManager& operator=(const TVODDatabaseManager&) = delete;

    // Opens the database and takes its lock: 0 none, 1 shared, 2 exclusive.
    // The base only sets the open flag.
    virtual void Open(int32_t /*lockType*/) { IsOpen = true; }
    // Clears the open flag and frees every script, procedure, statement and
    // cursor still registered, in that order of tables.
    virtual void Close();
    virtual TVODCursor* OpenTable(const std::string& schema, const std::string& tableName,
                                  bool readOnly, bool exclusive) = 0;
    virtual TVODStatementManager* PrepareStatement(const std::string& sql) = 0;
    virtual TVODProcedureManager* PrepareProcedure(const std::string& name) = 0;
    virtual TVODScriptManager* PrepareScript(const std::string& script) = 0;
    virtual void StartTransaction(const std::vector<std::string>& tables, int32_t timeout) = 0;
    virtual void Commit(bool forceFlush, bool keepTransaction) = 0;
    virtual void Rollback() = 0;
    // Brackets a statement prepared and executed in one call by a caller
    // that no handler of its own can interrupt (no progress, message or
    // dataset event would run code from outside the engine): a table read
    // in the preparation may leave its read byte taken for the execution's
    // first read of the same table. EndCarriedReads gives the byte back and
    // must follow before the caller runs anything else. Brackets nest. The
    // base carries nothing.
    virtual void BeginCarriedReads() {}
    virtual void EndCarriedReads() {}

    bool IsOpen = false;
    std::unique_ptr<TVODHandleObjects> Cursors;
    std::unique_ptr<TVODHandleObjects> Statements;
    std::unique_ptr<TVODHandleObjects> Procedures;
    std::unique_ptr<TVODHandleObjects> Scripts;
};

// Statement, procedure and script managers hold parameter values made by
// their own CreateParams on first use and freed with them.
class TVODStatementManager : public TVODHandleObject {
public:
    TVODStatementManager();
    ~TVODStatementManager() override;

    virtual std::unique_ptr<TVODParamValues> CreateParams() = 0;
    virtual bool IsSensitive() = 0;
    virtual void GetPlan(std::string& text) = 0;
    virtual int32_t GetRowsAffected() = 0;
    virtual uint32_t GetExecutionTime() = 0;  // milliseconds
    virtual bool GetExecutionResult() = 0;
    // A cursor on the result, or none.
    virtual TVODCursor* Execute() = 0;

    TVODParamValues& Params();
    bool RequestSensitive = true;
    bool Constrained = false;
    bool RequestPlan = false;
    bool WantProgress = false;
    bool WantStatusMessages = false;
    bool WantLogMessages = false;
    // Set by a caller that executes in the same call that prepared: the
    // database checks the preparation made answer for the execution's.
    // Each Execute clears it.
    bool PreparedInSameCall = false;

private:
    std::unique_ptr<TVODParamValues> params_;
};

class TVODProcedureManager : public TVODHandleObject {
public:
    TVODProcedureManager();
    ~TVODProcedureManager() override;

    virtual std::unique_ptr<TVODParamValues> CreateParams() = 0;
    virtual std::string GetProcedureName() = 0;
    virtual uint32_t GetExecutionTime() = 0;  // milliseconds of the last run
    // The result cursor the procedure left open for its caller (the caller
    // owns it), or none.
    virtual TVODCursor* Execute() = 0;

    TVODParamValues& Params();

private:
    std::unique_ptr<TVODParamValues> params_;
};

// What the debugger shows of one declared name of a script.
struct TVODScriptVariableData {
    std::string Name;
    // -1 unknown, 0 variable, 1 array, 2 row variable, 3 cursor, 4 statement.
    int32_t Kind = -1;
    int32_t Line = 0;  // of the declaration
    int32_t Column = 0;
    std::string TypeText;
    int32_t Count = 0;
    std::string ValueText;
};

class TVODScriptManager : public TVODHandleObject {
public:
    TVODScriptManager();
    ~TVODScriptManager() override;

    virtual std::unique_ptr<TVODParamValues> CreateParams() = 0;
    virtual std::string GetScriptText() = 0;
    virtual uint32_t GetExecutionTime() = 0;  // milliseconds
    // Runs the script; answers the result cursor it opened for its caller,
    // or none (GetCursor answers it too).
    virtual TVODCursor* Execute() = 0;
    // Each answers whether a statement or condition starts on line.
    virtual bool SetBreakpoint(int32_t line) = 0;
    virtual bool IsBreakpoint(int32_t line) = 0;
    virtual bool RemoveBreakpoint(int32_t line) = 0;
    virtual void Debug() = 0;
    virtual TVODCursor* GetCursor() = 0;
    virtual void Pause() = 0;
    virtual void StepOver() = 0;
    virtual void StepInto() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual void GetVariableNames(std::vector<std::string>& names) = 0;
    virtual void GetVariableData(const std::string& name, TVODScriptVariableData& data) = 0;

    TVODParamValues& Params();
    bool PauseOnError = false;

private:
    std::unique_ptr<TVODParamValues> params_;
};
