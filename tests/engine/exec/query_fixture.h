#pragma once
// Sessions with statement execution over the shared engine fixture: the
// database Demo with its Companies and Sites tables, statements prepared
// through the database manager and run through the statement manager,
// and result cursors read into rows of text.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/exec/vodexecservices.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodstatementmgr.h"
#include "tests/engine/session/engine_fixture.h"
#include "tests/support/child_process.h"

namespace querytest {

using enginetest::ErrorOf;
using enginetest::RunSQL;

using TRows = std::vector<std::vector<std::string>>;

// The rows a cursor shows from its current order: the values of its
// visible columns (a result's select items), each as text ("NULL" for
// NULL).
inline TRows ReadRows(TVODCursor& cursor) {
    const std::vector<int32_t> positions = VisibleColumnPositions(cursor);
    TRows rows;
    std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
    cursor.First();
    while (!cursor.IsEOF()) {
        cursor.ReadCurrentRow(*row);
        std::vector<std::string> values;
        for (int32_t i : positions) {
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

    // Demo in a session of a forked child process, on its own engine.
    TVODLocalDatabaseManager& ChildDemo(TVODLocalSessionManager& session) {
        session.Settings->SetConfigMemory(false);
        session.Settings->SetConfigPath(folder.Path());
        session.Settings->SetTempTablesPath(folder.Path());
        session.OpenSession("HOST:43", "C", "");
        session.Login("Administrator", enginetest::kAdminPassword);
        return *static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase("Demo", 1));
    }

    // Runs work on Demo in a forked child process with a session and an
    // engine of its own; the child must finish it without an error.
    void InChildProcess(const std::function<void(TVODLocalDatabaseManager&)>& work) {
        const int status = RunReportingChild(
            [&](int) {
                try {
                    TVODEngineManager engine;
                    TVODLocalExecutionServices execution;
                    TVODLocalSessionManager session(&engine, true, &execution);
                    work(ChildDemo(session));
                    session.CloseSession();
                    _exit(0);
                } catch (...) {
                    _exit(3);
                }
            },
            [](pid_t, int32_t) {});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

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

    // The rows of a query built as an insensitive result, a copy in a
    // result table.
    static TRows CopiedQuery(TVODLocalDatabaseManager& database, const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(database, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        return ReadRows(*cursor);
    }

    TVODLocalExecutionServices queryServices;

    // The names of the files directly in the scratch folder, which is also
    // the temporary-tables folder.
    std::set<std::string> ScratchFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file())
                names.insert(entry.path().filename().string());
        return names;
    }

    // Companies 1..count: Name "Company <id>", Status id mod 4, Amount
    // id * 10 (NULL for every id divisible by 5).
    static void AddCompanies(TVODLocalDatabaseManager& demo, int32_t count, int32_t first = 1) {
        for (int32_t start = first; start < first + count; start += 200) {
            std::string sql = "INSERT INTO Companies (ID, Name, Status, Amount) VALUES ";
            for (int32_t id = start; id < std::min(first + count, start + 200); ++id) {
                if (id != start)
                    sql += ", ";
                sql += "(" + std::to_string(id) + ", 'Company " + std::to_string(id) + "', " +
                       std::to_string(id % 4) + ", " +
                       (id % 5 == 0 ? std::string("NULL") : std::to_string(id * 10)) + ")";
            }
            Run(demo, sql);
        }
    }
    // perCompany sites for each company id in 1..companies: Town "T<k>".
    static void AddSites(TVODLocalDatabaseManager& demo, int32_t companies, int32_t perCompany) {
        int32_t id = 1;
        for (int32_t company = 1; company <= companies; company += 100) {
            std::string sql = "INSERT INTO Sites (ID, CompanyID, Town, Size) VALUES ";
            bool first = true;
            for (int32_t c = company; c < std::min(companies + 1, company + 100); ++c)
                for (int32_t k = 1; k <= perCompany; ++k, ++id) {
                    sql += first ? "" : ", ";
                    first = false;
                    sql += "(" + std::to_string(id) + ", " + std::to_string(c) + ", 'T" +
                           std::to_string(k) + "', " + std::to_string(id % 7) + ")";
                }
            Run(demo, sql);
        }
    }
    // A demo session with companies 1..6, Sites indexed on CompanyID and
    // five sites: two for company 1, one with no company, one each for
    // companies 3 and 6.
    TVODLocalDatabaseManager& CompaniesWithFiveSites() {
        TVODLocalDatabaseManager& demo = DemoSession();
        AddCompanies(demo, 6);
        Run(demo, "CREATE INDEX CompanyID ON Sites (CompanyID)");
        Run(demo,
            "INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 1, 'a'), (2, 1, 'b'), "
            "(3, NULL, 'n'), (4, 3, 'c'), (5, 6, 'd')");
        return demo;
    }
};

}  // namespace querytest
