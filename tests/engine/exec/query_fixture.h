#pragma once
// Sessions with statement execution over the shared engine fixture: the
// database Demo with its Companies and Sites tables, statements prepared
// through the database manager and run through the statement manager,
// and result cursors read into rows of text.

#include <memory>
#include <string>
#include <vector>

#include "engine/exec/vodexecservices.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodstatementmgr.h"
#include "tests/engine/session/engine_fixture.h"

namespace querytest {

using enginetest::ErrorOf;
using enginetest::RunSQL;

using TRows = std::vector<std::vector<std::string>>;

// The rows a cursor shows from its current order, each value as text
// ("NULL" for NULL), without the row identifier.
inline TRows ReadRows(TVODCursor& cursor) {
    TRows rows;
    std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
    cursor.First();
    while (!cursor.IsEOF()) {
        cursor.ReadCurrentRow(*row);
        std::vector<std::string> values;
        for (int32_t i = 1; i < row->RowValues->Count(); ++i) {
            TVODValue* value = row->RowValues->GetValue(i);
            values.push_back(value->IsNull() ? "NULL" : value->GetAsString());
        }
        rows.push_back(values);
        cursor.Next();
    }
    return rows;
}

class QueryFixture : public enginetest::EngineFixture {
protected:
    QueryFixture() { services = &queryServices; }

    // A session with Demo created and open, its tables made.
    TVODLocalDatabaseManager& DemoSession(const std::string& name = "S1",
                                          bool createTables = true) {
        TVODLocalSessionManager& session = DiskSession(name);
        if (createTables)
            RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
        TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
        if (createTables)
            RunScript(demo, enginetest::kDemoTables);
        return demo;
    }

    static TVODLocalStatementManager& Prepare(TVODLocalDatabaseManager& database,
                                              const std::string& sql) {
        return *static_cast<TVODLocalStatementManager*>(database.PrepareStatement(sql));
    }

    // Prepares, executes and frees a statement; answers the rows affected.
    static int32_t Run(TVODLocalDatabaseManager& database, const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(database, sql));
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        return statement->GetRowsAffected();
    }

    // The rows of a query.
    static TRows Query(TVODLocalDatabaseManager& database, const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(database, sql));
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        if (!cursor)
            return {};
        return ReadRows(*cursor);
    }

    TVODLocalExecutionServices queryServices;
};

}  // namespace querytest
