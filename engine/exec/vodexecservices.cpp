#include "engine/exec/vodexecservices.h"

#include "engine/exec/vodindexedlocalcursor.h"
#include "engine/foundation/voderror.h"

std::unique_ptr<TVODCursor> TVODLocalExecutionServices::CreateCursor(
    TVODVirtualTableManager& manager, const std::string& name, bool readOnly, bool exclusive,
    bool indexed) {
    std::unique_ptr<TVODLocalCursor> cursor;
    if (indexed)
        cursor = std::make_unique<TVODIndexedLocalCursor>(&manager, exclusive, readOnly, name);
    else
        cursor = std::make_unique<TVODLocalCursor>(&manager, exclusive, readOnly, name);
    try {
        if (indexed) {
            int32_t key = cursor->Indexes().FindIndexByType(kIndexTypePrimaryKey);
            if (key < 0 && cursor->Indexes().Count() > 0)
                key = 0;
            if (key >= 0)
                cursor->SetActiveIndex(key);
        }
        cursor->BuildCursorColumns();
    } catch (...) {
        // The half-made cursor goes, but the reference to the manager stays
        // with the caller, whose open failed.
        cursor->TableManager = nullptr;
        throw;
    }
    return cursor;
}

std::unique_ptr<TVODSchemaObjectManager> TVODLocalExecutionServices::CreateQueryResultTableManager(
    TVODEvalDatabaseManager&, TVODBaseTable&) {
    RaiseVODError(voderr::Statement, voderr::StatementMsg,
                  {"0", "0", "Query result tables are not available"});
}
