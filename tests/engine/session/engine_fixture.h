#pragma once
// The shared engine fixture: local sessions over a scratch folder (the
// configuration and the temporary tables live there), logged in as
// Administrator, that run SQL statements through the session's evaluator
// in a database: the statements of the configuration on "Configuration",
// the catalog statements on the database they name.
//
// DemoFixture adds the database Demo at "<folder>/Demo/" with the tables
//   Companies (ID INTEGER NOT NULL, Name VARCHAR(40) COLLATE ANSI_CI,
//              Status SMALLINT, Amount DECIMAL(19,2), Founded DATE,
//              Town VARCHAR(30), Notes CLOB, PRIMARY KEY (ID))
//     with indexes on Name and Status and a TEXT INDEX on Notes, and
//   Sites (ID INTEGER NOT NULL, CompanyID INTEGER, Town VARCHAR(30),
//          Size INTEGER, PRIMARY KEY (ID),
//          FOREIGN KEY (CompanyID) REFERENCES Companies (ID)).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/vodeval_local.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_catalog.h"
#include "tests/engine/session/session_fixture.h"

namespace enginetest {

using sessiontest::ErrorOf;
using sessiontest::kAdminPassword;
using sessiontest::LogEvents;
using sessiontest::ReadBytes;

inline const char kDemoTables[] =
    "CREATE TABLE Companies (ID INTEGER NOT NULL, Name VARCHAR(40) COLLATE ANSI_CI, "
    "Status SMALLINT, Amount DECIMAL(19,2), Founded DATE, Town VARCHAR(30), Notes CLOB, "
    "PRIMARY KEY (ID))\n"
    "CREATE INDEX Name ON Companies (Name)\n"
    "CREATE INDEX Status ON Companies (Status)\n"
    "CREATE TEXT INDEX Notes ON Companies (Notes)\n"
    "CREATE TABLE Sites (ID INTEGER NOT NULL, CompanyID INTEGER, Town VARCHAR(30), "
    "Size INTEGER, PRIMARY KEY (ID), FOREIGN KEY (CompanyID) REFERENCES Companies (ID))";

// Runs one statement in a database of the session: compiled against the
// database's catalog, executed by the session evaluator's handlers under a
// context whose database it is.
inline void RunSQL(TVODLocalDatabaseManager& database, const std::string& sql) {
    TVODLocalSessionManager& session = database.Session();
    TVODCatalogStatement statement(nullptr);
    statement.SetCatalog(&database.Catalog());
    statement.User = session.CurrentUser();
    statement.SetText(sql);
    database.BeginCatalogRead();
    try {
        statement.Compile();
    } catch (...) {
        statement.ReleaseReferences();
        database.EndCatalogRead();
        throw;
    }
    statement.ReleaseReferences();
    database.EndCatalogRead();
    TVODEvaluatorContext context;
    context.SetDatabase(&database);
    TVODLocalExprEvaluator& evaluator = session.GetEvaluator();
    TVODContextSwap swap(evaluator, &context);
    try {
        evaluator.ExecuteStatement(*statement.Tree());
    } catch (...) {
        evaluator.ReleaseExpression(statement.Tree());
        throw;
    }
    evaluator.ReleaseExpression(statement.Tree());
}

class EngineFixture : public sessiontest::SessionTest {
protected:
    // A session on the scratch folder, logged in as Administrator.
    TVODLocalSessionManager& DiskSession(const std::string& name = "S1") {
        sessions.push_back(std::make_unique<TVODLocalSessionManager>(&engine, true, services));
        TVODLocalSessionManager& session = *sessions.back();
        session.Settings->SetConfigMemory(false);
        session.Settings->SetConfigPath(folder.Path());
        session.Settings->SetTempTablesPath(folder.Path());
        session.OpenSession("HOST:42", name, "Session " + name);
        session.Login("Administrator", kAdminPassword);
        return session;
    }

    // A configuration statement, run on "Configuration".
    static void RunConfigSQL(TVODLocalSessionManager& session, const std::string& sql) {
        RunSQL(*session.ConfigurationDatabaseManager(), sql);
    }

    // Opens the database shared in the session; the fixture closes it.
    TVODLocalDatabaseManager& OpenDatabase(TVODLocalSessionManager& session,
                                           const std::string& name) {
        return *static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase(name, 1));
    }

    // Each line of script is a statement.
    static void RunScript(TVODLocalDatabaseManager& database, const std::string& script) {
        size_t start = 0;
        while (start < script.size()) {
            size_t end = script.find('\n', start);
            if (end == std::string::npos)
                end = script.size();
            if (end > start)
                RunSQL(database, script.substr(start, end - start));
            start = end + 1;
        }
    }

    std::string DemoPath() const { return folder.Path() + "/Demo/"; }

    ScratchFolder folder;
    // What execution hands to the sessions DiskSession makes (none here).
    TVODSessionServices* services = nullptr;
};

}  // namespace enginetest
