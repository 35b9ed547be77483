#pragma once
// What statement execution offers the schema object managers below it: the
// cursors on tables and views. The session hands an instance to its
// managers through its evaluation services.

#include "engine/eval/vodevalservices.h"

class TVODLocalExecutionServices : public TVODEvalExecutionServices {
public:
    // A TVODLocalCursor, or with indexed a TVODIndexedLocalCursor whose
    // active index is the table's primary key (its first index when it has
    // none), with its cursor columns built. The cursor takes over the open
    // reference to the manager that its caller holds.
    std::unique_ptr<TVODCursor> CreateCursor(TVODVirtualTableManager& manager,
                                             const std::string& name, bool readOnly, bool exclusive,
                                             bool indexed) override;
    // Query results are not available yet: error 900.
    std::unique_ptr<TVODSchemaObjectManager> CreateQueryResultTableManager(
        TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table) override;
};
