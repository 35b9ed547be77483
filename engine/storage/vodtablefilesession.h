#pragma once
// What verification, backup and the published-updates file ask of the
// session, the database and the engine manager, beyond what the table
// manager's TVODTableServices already answers: status and log messages,
// progress runs, the session's compression manager, the database's backup
// and restore errors, and the engine's timestamp floor. The session layer
// implements it; storage calls it and never reaches upwards otherwise.

#include <cstdint>
#include <string>

class TVODCompressionManager;

class TVODTableFileSession {
public:
    virtual ~TVODTableFileSession() = default;

    // A status message of a verification step, e.g. phase "Verifying",
    // object "BLOBs", detail "structure-only".
    virtual void ReportVerifying(const std::string& phase, const std::string& object,
                                 const std::string& detail) = 0;
    // One line of the session's log (verification findings).
    virtual void LogMessage(const std::string& text) = 0;
    // A progress run: percentages 0 to 100; False asks the caller to stop.
    virtual void StartProgress() = 0;
    virtual bool UpdateProgressPercent(int32_t percent) = 0;
    virtual void FinishProgress() = 0;
    virtual TVODCompressionManager& GetCompressionManager() = 0;
    // Error 1300 "Error backing up the %s %s (%s)" and 1301 "Error restoring
    // the %s %s (%s)" for the database, with the detail text.
    [[noreturn]] virtual void RaiseBackupError(const std::string& detail) = 0;
    [[noreturn]] virtual void RaiseRestoreError(const std::string& detail) = 0;
    // Timestamps the engine issues from now on are greater than value.
    virtual void RaiseTimestampFloor(int64_t value) = 0;
};

// Holds a progress run of the session for a scope: started when made,
// finished however the scope ends.
class TVODProgressRun {
public:
    explicit TVODProgressRun(TVODTableFileSession& session) : session_(session) {
        session_.StartProgress();
    }
    ~TVODProgressRun() { session_.FinishProgress(); }
    TVODProgressRun(const TVODProgressRun&) = delete;
    TVODProgressRun& operator=(const TVODProgressRun&) = delete;

private:
    TVODTableFileSession& session_;
};

// The share of done in total as a whole percentage, rounded and kept within
// 0 to 100; a total of 0 (nothing to do) counts as complete.
int32_t ProgressPercent(int64_t done, int64_t total);
