#pragma once
// TVODLocalProcedureManager is a stored procedure prepared through the
// database manager: its parameters as a parameter list the caller fills,
// and Execute, which runs the procedure's body as System in the database,
// copies its OUT and INOUT parameters back into the list, hands back the
// result cursor the body left open, and logs a failure once. A run that is
// not nested in another reports its start and end (with the time taken)
// as the session's status messages and runs the session's progress.

#include <memory>
#include <string>

#include "engine/storage/vodsessionmgr.h"

class TVODLocalDatabaseManager;
class TVODRoutine;

inline constexpr int32_t kVODExecuteProcedureLogCode = 261;
inline constexpr int32_t kVODFreeProcedureLogCode = 262;

class TVODSchemaObjectManager;

class TVODLocalProcedureManager : public TVODProcedureManager {
public:
    // Takes over the procedure's opened routine manager, which keeps the
    // procedure from changing in other sessions while it is prepared, and
    // registers itself in the database's procedure table, which frees it
    // when the database closes.
    TVODLocalProcedureManager(TVODLocalDatabaseManager& database, TVODRoutine& procedure,
                              TVODSchemaObjectManager& routineManager);
    // Closes the routine manager; a failure is logged.
    ~TVODLocalProcedureManager() override;

    std::unique_ptr<TVODParamValues> CreateParams() override;
    std::string GetProcedureName() override;
    uint32_t GetExecutionTime() override { return executionTime_; }
    TVODCursor* Execute() override;

    // A call from other procedural code: no status and no progress.
    bool Nested = false;
    // A result cursor the procedure leaves open is freed, not returned.
    bool DiscardResult = false;

private:
    void RunBody(TVODCursor*& cursor);

    uint32_t executionTime_ = 0;
    TVODLocalDatabaseManager& database_;
    TVODRoutine& procedure_;
    TVODSchemaObjectManager& routineManager_;
};
