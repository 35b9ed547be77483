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

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/storage/vodrowfile.h"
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

// The statements of a script that holds one on each line (empty lines
// skipped).
inline std::vector<std::string> ScriptStatements(const std::string& script) {
    std::vector<std::string> statements;
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        if (end > start)
            statements.push_back(script.substr(start, end - start));
        start = end + 1;
    }
    return statements;
}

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
    TVODLocalSessionManager& DiskSession(const std::string& name = "S1",
                                         const std::string& user = "Administrator",
                                         const std::string& password = kAdminPassword) {
        sessions.push_back(std::make_unique<TVODLocalSessionManager>(&engine, true, services));
        TVODLocalSessionManager& session = *sessions.back();
        session.Settings->SetConfigMemory(false);
        session.Settings->SetConfigPath(folder.Path());
        session.Settings->SetTempTablesPath(folder.Path());
        session.OpenSession("HOST:42", name, "Session " + name);
        session.Login(user, password);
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
        for (const std::string& statement : ScriptStatements(script))
            RunSQL(database, statement);
    }

    std::string DemoPath() const { return folder.Path() + "/Demo/"; }
    std::string CatalogFile() const { return DemoPath() + "VODDatabase.VODCat"; }

    // The table of the database's default schema.
    static TVODBaseTable& Table(TVODLocalDatabaseManager& database, const std::string& name) {
        return *static_cast<TVODBaseTable*>(
            database.Catalog().DefaultSchema().BaseTables().FindByName(name, true));
    }

    static int32_t RowCount(TVODLocalDatabaseManager& database, const std::string& name) {
        TVODSchemaObjectManager& manager =
            database.GetTableManagers().OpenManager(Table(database, name), 1);
        const int32_t count = dynamic_cast<TVODTableManager&>(manager).GetRowCount();
        manager.Close(false, true);
        return count;
    }

    // A user with SELECT on the database and (unless asked otherwise) the
    // role "Public", not an administrator.
    void AddReader(TVODLocalSessionManager& admin, const std::string& database,
                   const std::string& user, const std::string& password, bool publicRole = true) {
        TVODUser& added = AddUser(admin, user, password);
        TVODConfig& config = *admin.Config();
        admin.ConfigManager()->BeginUpdate();
        // Every user holds "Public", as CREATE USER grants it.
        if (publicRole)
            added.GrantRole(config.SystemUser(), config.PublicRole());
        static_cast<TVODDatabaseContainer*>(config.Databases().FindByName(database, true))
            ->GrantPrivilege(config.SystemUser(), &added, 0);
        admin.ConfigManager()->EndUpdate();
    }

    ScratchFolder folder;
    // What execution hands to the sessions DiskSession makes (none here).
    TVODSessionServices* services = nullptr;
};

// The database Demo with its tables, open in a logged-in session; a
// second session of the same process for concurrency checks.
class DemoFixture : public EngineFixture {
protected:
    void SetUp() override {
        session = &DiskSession();
        RunConfigSQL(*session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
        demo = &OpenDatabase(*session, "Demo");
        RunScript(*demo, kDemoTables);
    }

    // Rows 1..count of Companies (Name "Company <i>", Status i mod 3, Town
    // "Town <i mod 5>", Notes "note <i> alpha") and, for every company, one
    // site of the same ID; inserted through the table managers.
    void Seed(int count) {
        auto insert = [&](const char* tableName, auto fill) {
            TVODBaseTable& table = *static_cast<TVODBaseTable*>(
                demo->Catalog().DefaultSchema().BaseTables().FindByName(tableName, true));
            auto& manager =
                dynamic_cast<TVODTableManager&>(demo->GetTableManagers().OpenManager(table, 1));
            std::unique_ptr<TVODRowsetRow> buffer = manager.NewRowBuffer();
            TVODRowsetRowValues values(table.GetColumns(), &manager);
            values.SetRow(buffer.get());
            for (int i = 1; i <= count; ++i) {
                values.SetAllNull();
                auto value = [&](const char* column) -> TVODValue& {
                    return *values.GetValue(table.Columns().FindByName(column, true)->Position());
                };
                fill(value, i);
                int32_t rowNo = 0, version = 0, updateCount = 0;
                manager.InsertRow(values, rowNo, version, updateCount, false);
            }
            manager.Close(false, true);
        };
        insert("Companies", [](auto& value, int i) {
            value("ID").SetAsInteger(i);
            value("Name").SetAsString("Company " + std::to_string(i));
            value("Status").SetAsInteger(i % 3);
            value("Town").SetAsString("Town " + std::to_string(i % 5));
            value("Notes").SetAsString("note " + std::to_string(i) + " alpha");
        });
        insert("Sites", [](auto& value, int i) {
            value("ID").SetAsInteger(i);
            value("CompanyID").SetAsInteger(i);
            value("Size").SetAsInteger(10 * i);
        });
    }

    TVODLocalSessionManager& SecondSession() {
        if (!second)
            second = &DiskSession("S2");
        return *second;
    }

    TVODLocalSessionManager* session = nullptr;
    TVODLocalDatabaseManager* demo = nullptr;
    TVODLocalSessionManager* second = nullptr;
};

}  // namespace enginetest

#include <map>

#include "engine/storage/vodindexnav.h"

namespace enginetest {

using TSystemTableRow = std::map<std::string, std::string>;

// The rows of a system table of a database (schema "" for its own tables,
// "Information" for its Information tables) in row order, each as column
// name to text with the NULL columns left out; opening the table fills it
// when it is not filled.
inline std::vector<TSystemTableRow> SystemTableRows(TVODLocalDatabaseManager& database,
                                                    const std::string& schema,
                                                    const std::string& name) {
    TVODSchemaObjectManager& opened = database.OpenSchemaObjectManager(schema, name, false);
    auto& manager = dynamic_cast<TVODTableManager&>(opened);
    TVODBaseTable& table = manager.Table();
    std::vector<TSystemTableRow> rows;
    TVODIndexNavigator nav(manager.GetIndexManager(), 0);
    bool retry = false;
    for (bool more = nav.First(retry); more; more = nav.Next(retry)) {
        TVODRowsetRow* row = manager.ReadRow(static_cast<int32_t>(nav.GetCurrentRowNo()), false);
        TVODRowsetRowValues values(table.GetColumns(), &manager);
        values.SetRow(row);
        TSystemTableRow read;
        for (int32_t c = 1; c < table.Columns().Count(); ++c)
            if (!values.GetValue(c)->IsNull())
                read[table.Columns().GetItem(c)->GetName()] = values.GetValue(c)->GetAsString();
        manager.ReleaseRow(row);
        rows.push_back(read);
    }
    opened.Close(false, true);
    return rows;
}

}  // namespace enginetest
