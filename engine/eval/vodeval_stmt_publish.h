#pragma once
// The statements on published tables and update files: PUBLISH and
// UNPUBLISH DATABASE, SAVE and LOAD UPDATES. The session runs them through
// TVODStatementPublishSession; CREATE TABLE ... FROM UPDATES fills its new
// table through the database's TVODPublishStatementDatabase.

#include <cstdint>
#include <string>
#include <vector>

class TVODLocalExprEvaluator;
class TVODStatementSession;

// Operation codes under which the handlers log their failures and events.
namespace vodstmtop {
inline constexpr int32_t PublishDatabase = 55;
inline constexpr int32_t UnpublishDatabase = 56;
inline constexpr int32_t SaveDatabaseUpdates = 57;
inline constexpr int32_t LoadDatabaseUpdates = 59;
}  // namespace vodstmtop

class TVODStatementPublishSession {
public:
    virtual ~TVODStatementPublishSession() = default;

    // Each answers True when finished, False when stopped from the
    // progress event. publishMode: 0 changed columns, 1 every column.
    virtual bool PublishDatabase(const std::string& name, const std::vector<std::string>& tables,
                                 int32_t publishMode) = 0;
    virtual bool UnpublishDatabase(const std::string& name,
                                   const std::vector<std::string>& tables) = 0;
    virtual bool SaveDatabaseUpdates(const std::string& name, const std::string& updatesName,
                                     const std::string& storeName,
                                     const std::vector<std::string>& tables,
                                     const std::string& description, int32_t compression,
                                     bool ifNotEmpty) = 0;
    virtual bool LoadDatabaseUpdates(const std::string& name, const std::string& updatesName,
                                     const std::string& storeName,
                                     const std::vector<std::string>& tables,
                                     bool ignoreMissingUpdates) = 0;
    // An information event of the log.
    virtual void LogInformation(int32_t operationCode, const std::string& text) = 0;
};

class TVODPublishStatementDatabase {
public:
    virtual ~TVODPublishStatementDatabase() = default;
    // Rows describing the update file's records go into the new table.
    virtual void LoadTableFromUpdates(const std::string& updatesName, const std::string& storeName,
                                      const std::vector<std::string>& tables,
                                      const std::string& tableName) = 0;
};

namespace vodstmthandler {
// Installed by InstallStatementHandlers when the session runs these
// statements.
void InstallPublishHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
}  // namespace vodstmthandler
