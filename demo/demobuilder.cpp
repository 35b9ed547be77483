#include "demo/demobuilder.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "demo/demodata.h"
#include "engine/components/vodcomps.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/win1252.h"

namespace fs = std::filesystem;

namespace {

constexpr char kBuilderSession[] = "DemoBuilder";
constexpr char kBuilderDatabase[] = "DemoBuilderDB";
// Rows per INSERT statement: large enough that compiling statements costs
// little next to writing the rows.
constexpr size_t kRowsPerInsert = 200;

std::string WithDelimiter(const std::string& folder) {
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + "/";
}

std::string Literal(const std::string& text) {
    return QuoteText(text, '\'');
}

// The operating system's name of a folder or file given in system text
// (Windows-1252), as the engine's own file layer forms it.
fs::path OSPath(const std::string& name) {
    return fs::path(win1252::ToUtf8(name));
}

// The builder's session on the configuration in configFolder; connected.
std::unique_ptr<TVODSession> OpenSession(const std::string& configFolder) {
    TVODEngineInstance& instance = TVODEngine::Instance();
    if (!instance.UseLocalSessionEngineSettings())
        instance.SetUseLocalSessionEngineSettings(true);
    auto session = std::make_unique<TVODSession>(nullptr);
    session->SetSessionName(kBuilderSession);
    session->SetLoginUser("Administrator");
    session->SetLoginPassword(instance.EngineManager().Settings().GetAdministratorPassword());
    session->SetLocalConfigPath(configFolder);
    session->SetLocalTempTablesPath(configFolder);
    session->Open();
    return session;
}

std::string ConfigFileName() {
    const TVODEngineSettingValues& values = TVODEngine::Instance().Values();
    return values.ConfigName + values.ConfigExtension;
}

// Creates the tables of the script and fills them in one transaction.
void CreateAndFill(TVODSession& session) {
    auto database = std::make_unique<TVODDatabase>(nullptr);
    database->SetSessionName(session.SessionName());
    database->SetDatabaseName(kBuilderDatabase);
    database->SetDatabase("Demo");
    database->Open();
    for (const std::string& statement : DemoSchemaStatements())
        database->Execute(statement);
    database->StartTransaction(std::vector<std::string>{});
    try {
        for (const TDemoTableRows& table : GenerateDemoRows()) {
            std::string head = "INSERT INTO " + table.Table + " (";
            for (size_t c = 0; c < table.Columns.size(); ++c)
                head += (c > 0 ? ", " : "") + table.Columns[c];
            head += ") VALUES\n";
            for (size_t first = 0; first < table.Rows.size(); first += kRowsPerInsert) {
                std::string sql = head;
                const size_t last = std::min(table.Rows.size(), first + kRowsPerInsert);
                for (size_t r = first; r < last; ++r)
                    sql += (r > first ? ",\n" : "") + table.Rows[r];
                database->Execute(sql);
            }
        }
        database->Commit(true);
    } catch (...) {
        try {
            database->Rollback();
        } catch (...) {
            // The failure that stopped the fill is the one to report.
        }
        throw;
    }
    database->Close();
}

// Moves the database's files from staging into folder, replacing older
// ones; the staging configuration, its lock and the logs stay behind.
void MoveDatabaseFiles(const std::string& staging, const std::string& folder) {
    const TVODEngineSettingValues& values = TVODEngine::Instance().Values();
    const std::string config = ConfigFileName();
    for (const fs::directory_entry& entry : fs::directory_iterator(OSPath(staging))) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = win1252::FromUtf8(entry.path().filename().string());
        const std::string extension = win1252::FromUtf8(entry.path().extension().string());
        if (name.rfind(config, 0) == 0 || TextEqualCI(extension, values.LockExtension) ||
            TextEqualCI(extension, values.LogExtension))
            continue;
        fs::rename(entry.path(), OSPath(folder) / entry.path().filename());
    }
}

// Runs "ALTER DATABASE Demo PATH '<folder>'"; False when the configuration
// has no Demo.
bool PointDemoAt(TVODSession& session, const std::string& folder) {
    try {
        session.Execute("ALTER DATABASE Demo PATH " + Literal(folder));
    } catch (const EVODError& e) {
        if (e.ErrorCode() == voderr::NotFound)
            return false;
        throw;
    }
    return true;
}

}  // namespace

std::vector<std::string> DemoSchemaStatements() {
    std::vector<std::string> statements;
    std::string current;
    const std::string script = DemoSchemaScript();
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(at, end - at);
        at = end + 1;
        const std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed.rfind("--", 0) == 0)
            continue;
        if (trimmed.back() == ';') {
            current += trimmed.substr(0, trimmed.size() - 1);
            statements.push_back(current);
            current.clear();
        } else {
            current += trimmed + "\n";
        }
    }
    if (!TrimBlanks(current).empty())
        statements.push_back(current);
    return statements;
}

bool DemoPresent(const std::string& folder) {
    const std::string programFolder = WithDelimiter(folder);
    if (!fs::exists(OSPath(programFolder + ConfigFileName())))
        return false;
    std::unique_ptr<TVODSession> session = OpenSession(programFolder);
    return PointDemoAt(*session, programFolder);
}

void BuildDemo(const std::string& folder) {
    const std::string programFolder = WithDelimiter(folder);
    if (programFolder.empty())
        throw Exception("The folder for the demonstration database is missing");
    // Files of a Demo in use are never overwritten: a build whose moves
    // were cut short would leave a registered Demo of mixed files.
    if (DemoPresent(programFolder))
        throw Exception("The configuration in " + programFolder +
                        " already holds the database Demo");
    const std::string staging = programFolder + kDemoStagingFolder;
    fs::create_directories(OSPath(programFolder));
    fs::remove_all(OSPath(staging));
    fs::create_directories(OSPath(staging));
    {
        std::unique_ptr<TVODSession> session = OpenSession(staging);
        session->Execute("CREATE DATABASE Demo PATH " + Literal(staging));
        CreateAndFill(*session);
    }
    MoveDatabaseFiles(staging, programFolder);
    {
        // The step that makes Demo complete: the program folder's
        // configuration learns of it only now.
        std::unique_ptr<TVODSession> session = OpenSession(programFolder);
        session->Execute("CREATE DATABASE Demo PATH " + Literal(programFolder));
    }
    std::error_code ignored;
    fs::remove_all(OSPath(staging), ignored);
}

bool EnsureDemo(const std::string& folder) {
    if (DemoPresent(folder))
        return false;
    BuildDemo(folder);
    return true;
}
