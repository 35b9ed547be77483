// Scripts prepared in a database.

#include <memory>

#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalscriptmgr.h"
#include "engine/session/vodlocalsessionmgr.h"

// Prepares a script and passes ownership of its manager to the caller. If Prepare throws, the
// unique_ptr deletes the manager, and a standard exception is logged and rethrown unchanged.
TVODScriptManager* TVODLocalDatabaseManager::PrepareScript(const std::string& script) {
    const std::string operation = OperationText("PREPARE SCRIPT %s", script);
    try {
        RequireOpen(operation);
        auto prepared = std::make_unique<TVODLocalScriptManager>(*this);
        prepared->Prepare(script);
        return prepared.release();
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::PrepareScript);
        throw;
    }
}
