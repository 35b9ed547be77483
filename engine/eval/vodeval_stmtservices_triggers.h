#pragma once
// What the handlers of the trigger statements (CREATE, ALTER, DROP, RENAME,
// ENABLE and DISABLE TRIGGER) ask of the database they run in: the Begin,
// fill, End-or-Cancel split of the definitions, and single operations for
// the rest. ENABLE and DISABLE change the loaded catalog only.

#include <string>

class TVODBaseTable;
class TVODTrigger;

class TVODTriggerStatementDatabase {
public:
    virtual ~TVODTriggerStatementDatabase() = default;

    virtual TVODTrigger* BeginCreateTrigger(const std::string& tableName, TVODBaseTable*& table,
                                            const std::string& triggerName) = 0;
    virtual void EndCreateTrigger(TVODBaseTable* table, TVODTrigger* trigger) = 0;
    virtual void CancelCreateTrigger(TVODBaseTable* table, TVODTrigger* trigger) = 0;
    virtual TVODTrigger* BeginAlterTrigger(const std::string& tableName, TVODBaseTable*& table,
                                           const std::string& triggerName) = 0;
    virtual void EndAlterTrigger(TVODBaseTable* table, TVODTrigger* trigger) = 0;
    virtual void CancelAlterTrigger(TVODBaseTable* table, TVODTrigger* trigger) = 0;
    virtual void DropTrigger(const std::string& tableName, const std::string& triggerName) = 0;
    virtual void RenameTrigger(const std::string& tableName, const std::string& triggerName,
                               const std::string& newName) = 0;
    // An empty trigger name: every trigger of the table.
    virtual void EnableTrigger(const std::string& tableName, const std::string& triggerName,
                               bool enable) = 0;
};
