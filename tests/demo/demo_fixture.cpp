/*
 * Builds one demo database on first use and shares it among the tests of the program. DemoFolder,
 * DemoCatalog and RunSQL go through BuiltState, which prepares the engine, builds the demo in a
 * scratch folder and connects a session, a database and a catalog to it. Column runs on top of
 * RunSQL. As the state is shared, a change made through SQL is seen by the tests that run later. A
 * global test environment frees it at the end.
 */
#include "tests/demo/demo_fixture.h"

#include <gtest/gtest.h>

#include <memory>

#include "demo/demobuilder.h"
#include "engine/components/vodcomps.h"
#include "querygen/brixenginecatalog.h"
#include "tests/engine/storage/storage_test_util.h"

namespace demotest {

namespace {

struct TDemoState {
    ScratchFolder Folder;
    std::string ProgramFolder;
    std::unique_ptr<TVODSession> Session;
    std::unique_ptr<TVODDatabase> Database;
    std::unique_ptr<TbrixEngineCatalog> Catalog;
};

// Returns a reference to the pointer, so BuiltState can fill it and TearDown can reset it to null.
TDemoState*& State() {
    static TDemoState* state = nullptr;
    return state;
}

// Frees the session and the scratch folder when the program's tests end.
class TDemoEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        TDemoState*& state = State();
        // No test asked for the demo, so there is nothing to free.
        if (state == nullptr)
            return;
        // Freed from the user down to the used: catalog, database, session, and only then the
        // scratch folder they worked in.
        state->Catalog.reset();
        state->Database.reset();
        state->Session.reset();
        delete state;
        state = nullptr;
    }
};

// Registers before main runs. GoogleTest owns the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TDemoEnvironment);

TDemoState& BuiltState() {
    TDemoState*& state = State();
    if (state != nullptr)
        return *state;
    PrepareEngine();
    state = new TDemoState;
    // A quote and a letter beyond ASCII in the folder's name.
    state->ProgramFolder = state->Folder.Path() + "/q'd\xE9mo/";
    BuildDemo(state->ProgramFolder);
    state->Session = NewSession("S1", state->ProgramFolder);
    state->Database = std::make_unique<TVODDatabase>(nullptr);
    // The objects find each other by name: "S1" and "DB" must match the session above and the
    // catalog's connection below.
    state->Database->SetSessionName("S1");
    state->Database->SetDatabaseName("DB");
    state->Database->SetDatabase("Demo");
    state->Catalog = std::make_unique<TbrixEngineCatalog>();
    state->Catalog->SetConnection("S1", "DB");
    return *state;
}

}  // namespace

void PrepareEngine() {
    TVODEngineInstance& instance = TVODEngine::Instance();
    // An engine already running with local settings is left alone, so repeated calls do not stop
    // it under open sessions.
    if (instance.Active() && instance.UseLocalSessionEngineSettings())
        return;
    instance.SetActive(false);
    instance.SetUseLocalSessionEngineSettings(true);
    TVODEngineManagerSettings& settings = instance.EngineManager().Settings();
    // The lowest limits keep password hashing quick in tests.
    settings.SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
    settings.SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
}

std::unique_ptr<TVODSession> NewSession(const std::string& name, const std::string& folder) {
    auto session = std::make_unique<TVODSession>(nullptr);
    session->SetSessionName(name);
    session->SetLoginUser("Administrator");
    session->SetLoginPassword(
        TVODEngine::Instance().EngineManager().Settings().GetAdministratorPassword());
    // Configuration and temporary tables both go into the given folder.
    session->SetLocalConfigPath(folder);
    session->SetLocalTempTablesPath(folder);
    return session;
}

const std::string& DemoFolder() {
    return BuiltState().ProgramFolder;
}

TbrixCatalog& DemoCatalog() {
    return *BuiltState().Catalog;
}

TbrixQueryResult RunSQL(const std::string& sql) {
    TStringList lines;
    lines.SetText(sql);
    return BuiltState().Catalog->Execute(lines);
}

std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> values;
    // The loop keeps the temporary result alive while it walks its Rows. A row without columns
    // adds an empty string, so the count still matches the rows.
    for (const std::vector<std::string>& row : RunSQL(sql).Rows)
        values.push_back(row.empty() ? std::string() : row[0]);
    return values;
}

}  // namespace demotest
