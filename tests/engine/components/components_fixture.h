#pragma once
// Components over the process-wide engine instance: each test starts from
// a stopped engine with default settings, the session components it makes
// work on a scratch folder and log in with the administrator password
// setting, and everything it made is freed before the next test.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/vodcomps.h"
#include "engine/exec/vodexecservices.h"
#include "engine/foundation/vodhandles.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "platform/os/osfile.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/child_process.h"

namespace comptest {

// Replaces every "{T}" of text by table: one statement text for tables of
// several names.
inline std::string ForTable(std::string text, const std::string& table) {
    for (size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at))
        text.replace(at, 3, table);
    return text;
}

// "<class> <code> <message>" of what action raises, "no error" when
// nothing: the code is that of an EVODError, 0 for other database errors.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EVODError& e) {
        return "EVODError " + std::to_string(e.ErrorCode()) + " " + e.ErrorMsg();
    } catch (const EDatabaseError& e) {
        return "EDatabaseError " + e.Message();
    } catch (const std::exception& e) {
        return std::string("other ") + e.what();
    }
    return "no error";
}

class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TVODEngineInstance& instance = Instance();
        instance.SetActive(false);
        instance.ResetDefaults();
        instance.SetUseLocalSessionEngineSettings(true);
        TVODEngineManagerSettings& settings = instance.EngineManager().Settings();
        settings.SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
        settings.SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
    }

    void TearDown() override {
        dataSets.clear();
        databases.clear();
        sessions.clear();
        Instance().SetActive(false);
        Instance().ResetDefaults();
    }

    static TVODEngineInstance& Instance() { return TVODEngine::Instance(); }
    static std::string AdminPassword() {
        return Instance().EngineManager().Settings().GetAdministratorPassword();
    }

    // A session on the scratch folder that logs in as Administrator; not
    // connected yet.
    TVODSession& NewSession(const std::string& name = "S1") {
        sessions.push_back(std::make_unique<TVODSession>(nullptr));
        TVODSession& session = *sessions.back();
        session.SetSessionName(name);
        session.SetLoginUser("Administrator");
        session.SetLoginPassword(AdminPassword());
        session.SetLocalConfigPath(folder.Path());
        session.SetLocalTempTablesPath(folder.Path());
        return session;
    }

    TVODDatabase& NewDatabase(const std::string& name, const std::string& database,
                              const std::string& sessionName = "S1") {
        databases.push_back(std::make_unique<TVODDatabase>(nullptr));
        TVODDatabase& made = *databases.back();
        made.SetSessionName(sessionName);
        made.SetDatabaseName(name);
        made.SetDatabase(database);
        return made;
    }

    static TVODLocalSessionManager& Manager(TVODSession& session) {
        return *dynamic_cast<TVODLocalSessionManager*>(session.GetSessionManager());
    }

    static std::string Quoted(const std::string& text) { return QuoteText(text, '\''); }

    std::string DemoPath() const { return folder.Path() + "/Demo/"; }

    // S1 connected with Demo created on the scratch folder.
    TVODSession& DemoSession() {
        TVODSession& session = NewSession();
        session.Execute("CREATE DATABASE Demo PATH " + Quoted(DemoPath()));
        return session;
    }

    // What a forked process makes to use the files as another user would:
    // an engine of its own and a session on the scratch folder, logged in
    // as the administrator. fileSystem (not owned; null: the real one) may
    // record or fail the engine's calls of the operating system.
    struct TChildEngine {
        TVODEngineManager Engine;
        TVODLocalExecutionServices Services;
        std::unique_ptr<TVODLocalSessionManager> Session;

        explicit TChildEngine(const std::string& folder, TOSFileSystem* fileSystem = nullptr)
            : Engine(fileSystem) {
            Engine.Settings().SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
            Engine.Settings().SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
            Session = std::make_unique<TVODLocalSessionManager>(&Engine, true, &Services);
            Session->Settings->SetConfigMemory(false);
            Session->Settings->SetConfigPath(folder);
            Session->Settings->SetTempTablesPath(folder);
            Session->OpenSession("HOST:43", "P", "");
            Session->Login("Administrator", AdminPassword());
        }
    };

    // Runs sql in a forked process with an engine of its own on the scratch
    // folder, as another user of the files would: in its Configuration
    // database, or else in Demo.
    void RunInChildProcess(bool configuration, const std::string& sql) {
        int32_t reported = -1;
        int status = RunReportingChild(
            [&](int fd) {
                int32_t answer = 1;
                try {
                    TChildEngine child(folder.Path());
                    TVODLocalSessionManager& session = *child.Session;
                    TVODLocalDatabaseManager* target = configuration
                                                           ? session.ConfigurationDatabaseManager()
                                                           : static_cast<TVODLocalDatabaseManager*>(
                                                                 session.OpenDatabase("Demo", 1));
                    target->ExecuteSQL(sql);
                    answer = 0;
                } catch (...) {
                    // Reported as the answer 1.
                }
                if (write(fd, &answer, sizeof answer) != sizeof answer)
                    _exit(4);
                _exit(0);
            },
            [&](pid_t, int32_t value) { reported = value; });
        ASSERT_EQ(reported, 0) << "the child process could not run " << sql;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Keeps DataSet to the end of the test.
    template <class T>
    T& Keep(std::unique_ptr<T> DataSet) {
        T& kept = *DataSet;
        dataSets.push_back(std::move(DataSet));
        return kept;
    }

    ScratchFolder folder;
    // Datasets are freed before the databases they use, databases before the
    // sessions they are bound to.
    std::vector<std::unique_ptr<TDataSet>> dataSets;
    std::vector<std::unique_ptr<TVODSession>> sessions;
    std::vector<std::unique_ptr<TVODDatabase>> databases;
};

}  // namespace comptest

#include "tests/engine/session/engine_fixture.h"

namespace comptest {

// Database component "DB" of session S1 on Demo, with the shared demo
// tables and rows 1..count of Companies (Name "Company <i>", Status i mod 3,
// Amount i.25, Town "Town <i mod 5>", Notes "note <i> alpha").
class DemoComponentsTest : public ComponentsTest {
protected:
    TVODDatabase& DemoDatabase(int count) {
        DemoSession();
        TVODDatabase& db = NewDatabase("DB", "Demo");
        for (const std::string& statement : enginetest::ScriptStatements(enginetest::kDemoTables))
            db.Execute(statement);
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            db.Execute("INSERT INTO Companies (ID, Name, Status, Amount, Town, Notes) VALUES (" +
                       n + ", 'Company " + n + "', " + std::to_string(i % 3) + ", " + n +
                       ".25, 'Town " + std::to_string(i % 5) + "', 'note " + n + " alpha')");
        }
        return db;
    }

    // Runs sql on Demo as another writer would: a second session of this
    // process (S2, database component "DB2"), or a forked process with an
    // engine of its own.
    void RunAsOtherWriter(bool forkedProcess, const std::string& sql) {
        if (forkedProcess) {
            RunInChildProcess(false, sql);
            return;
        }
        if (!otherWriter_) {
            NewSession("S2");
            otherWriter_ = &NewDatabase("DB2", "Demo", "S2");
        }
        otherWriter_->Execute(sql);
    }

private:
    TVODDatabase* otherWriter_ = nullptr;
};

}  // namespace comptest

namespace comptest {

// The table component of table Name on database component "DB" of session
// S1, closed.
inline std::unique_ptr<TVODTable> DemoTable(const std::string& Name) {
    auto table = std::make_unique<TVODTable>(nullptr);
    table->SetSessionName("S1");
    table->SetDatabaseName("DB");
    table->SetTableName(Name);
    return table;
}

// DemoTable(Name), opened.
inline std::unique_ptr<TVODTable> OpenDemoTable(const std::string& Name) {
    auto table = DemoTable(Name);
    table->Open();
    return table;
}

// A query component with the statement Sql on database component "DB" of
// session S1, closed.
inline std::unique_ptr<TVODQuery> DemoQuery(const std::string& Sql) {
    auto query = std::make_unique<TVODQuery>(nullptr);
    query->SetSessionName("S1");
    query->SetDatabaseName("DB");
    query->SQL().SetText(Sql);
    return query;
}

// Whether the handle table still holds an object (a statement or cursor
// left unfreed).
inline bool HoldsObjects(TVODHandleObjects& Objects) {
    int32_t handle = 0;
    TVODHandleObject* object = nullptr;
    return Objects.FindNextObject(handle, object);
}

// The values of field Name of every row of DataSet, from its first row.
inline std::vector<std::string> Column(TDataSet& DataSet, const std::string& Name) {
    std::vector<std::string> values;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
        values.push_back(DataSet.FieldByName(Name)->AsString());
    return values;
}

// Expects DataSet to count and show exactly the values Expected of field
// Name, from its first row on and from its last row back.
inline void ExpectShownBothWays(TDataSet& DataSet, const std::string& Name,
                                const std::vector<std::string>& Expected) {
    EXPECT_EQ(DataSet.RecordCount(), static_cast<int32_t>(Expected.size()));
    EXPECT_EQ(Column(DataSet, Name), Expected);
    std::vector<std::string> backward;
    for (DataSet.Last(); !DataSet.Bof(); DataSet.Prior())
        backward.push_back(DataSet.FieldByName(Name)->AsString());
    EXPECT_EQ(backward, std::vector<std::string>(Expected.rbegin(), Expected.rend()));
}

// The rows of the query Sql on "DB" of S1 in the order it gives them; each
// row's fields joined by "|", a NULL as "NULL".
inline std::vector<std::string> QueryRows(const std::string& Sql) {
    auto query = DemoQuery(Sql);
    query->Open();
    std::vector<std::string> rows;
    for (query->First(); !query->Eof(); query->Next()) {
        std::string row;
        for (int32_t i = 0; i < query->FieldCount(); ++i) {
            TField* field = query->Fields()->Fields(i);
            if (i > 0)
                row += "|";
            row += field->IsNull() ? "NULL" : field->AsString();
        }
        rows.push_back(row);
    }
    return rows;
}

// QueryRows(Sql) sorted.
inline std::vector<std::string> SortedQueryRows(const std::string& Sql) {
    std::vector<std::string> rows = QueryRows(Sql);
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace comptest
