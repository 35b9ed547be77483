// DROP DATABASE: the session's statement and the database manager's part;
// the database manager's hold on the database while RENAME DATABASE runs.
//
// The configuration write is the commit point. Before it, with the
// database held exclusively, a drop marker is synced in the database's
// folder; it names the database and lists the files the drop deletes (the
// catalog and its previous version, the lock file, every table's files and
// their backups). After the configuration no longer names the database,
// the listed files go, then the marker, then the folder when nothing else
// is left in it (never recursively: a foreign file keeps the folder).
//
// Opening a database whose folder holds a marker decides what it means: a
// marker of this very database (same name and ID) is a drop that never
// committed, and goes; any other is a drop that committed and did not
// finish, and is finished first.
//
// Marker file "<CatalogName>.VODDrop": lines separated by LF: the
// database's name, its ID in decimal, then one listed file name per line
// (names within the folder, never paths).

#include <sstream>

#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodfilemgr.h"

namespace {

constexpr int32_t kExclusiveMode = 2;
constexpr char kDropMarkerExtension[] = ".VODDrop";

// The part of a full name after the folder; empty for a name elsewhere.
std::string WithinFolder(const std::string& name, const std::string& folder) {
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0 ||
        name.find('/', folder.size()) != std::string::npos)
        return std::string();
    return name.substr(folder.size());
}

}  // namespace

// ---- the database manager's part ---------------------------------------------------

void TVODLocalDatabaseManager::ResolveDropMarker(const std::string& path) {
    if (fileManager_->IsMemoryBased())
        return;
    const std::string folder = EnsureTrailingBackslash(path);
    const std::string marker = folder + session_->Settings->GetCatalogName() + kDropMarkerExtension;
    if (!fileManager_->FileExists(marker, false))
        return;
    std::string text;
    {
        std::unique_ptr<TVODFileStream> stream = fileManager_->OpenFile(marker, true, true, false);
        const int64_t size = stream->GetSize();
        if (size < 0 || size > (1 << 24))
            fileManager_->RaiseError("The file " + marker + " is not valid");
        text.resize(static_cast<size_t>(size));
        if (size > 0 && stream->ReadData(text.data(), static_cast<int32_t>(size)) != size)
            fileManager_->RaiseError("Error reading the file " + marker);
    }
    std::istringstream lines(text);
    std::string name, id;
    std::getline(lines, name);
    std::getline(lines, id);
    if (name == database_->GetName() && id == std::to_string(database_->ID())) {
        // The configuration still names this database: its drop never
        // committed.
        fileManager_->DeleteFile(marker);
        fileManager_->SyncFolder(folder);
        return;
    }
    for (std::string file; std::getline(lines, file);) {
        if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
            continue;
        if (fileManager_->FileExists(folder + file, false))
            fileManager_->DeleteFile(folder + file);
    }
    fileManager_->SyncFolder(folder);
    fileManager_->DeleteFile(marker);
    fileManager_->SyncFolder(folder);
    session_->LogMessage(
        ComposeMessage("The files of a dropped database were removed from the folder %s", {path}));
}

void TVODLocalDatabaseManager::DropDatabase(bool keepContents,
                                            const std::function<void()>& removeDefinition) {
    const std::string path = GetDatabasePath();
    if (keepContents || fileManager_->IsMemoryBased() || !FolderExists(path)) {
        if (!keepContents && !FolderExists(path)) {
            removeDefinition();
            return;
        }
        // Held exclusively while the definition goes: nobody else has it open.
        Open(kExclusiveMode);
        try {
            removeDefinition();
        } catch (...) {
            Quietly([&] { Close(true); });
            throw;
        }
        if (keepContents) {
            Close(true);
            return;
        }
        DeleteDatabaseFiles();
        return;
    }
    const std::string folder = EnsureTrailingBackslash(path);
    const TVODEngineManagerSettings& settings = *session_->Settings;
    const std::string marker = folder + settings.GetCatalogName() + kDropMarkerExtension;
    Open(kExclusiveMode);
    std::vector<std::string> files;
    try {
        TVODBaseTables& tables = catalog_->DefaultSchema().BaseTables();
        for (int32_t i = tables.Count() - 1; i >= 0; --i) {
            auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
            for (const std::string& name :
                 dynamic_cast<TVODTableManager&>(tableManagers_->GetManager(table)).AllFileNames())
                files.push_back(name);
        }
        const std::string catalog =
            folder + settings.GetCatalogName() + settings.GetCatalogExtension();
        files.push_back(catalog);
        files.push_back(catalog + ".Old");
        files.push_back(catalog + ".New");
        files.push_back(folder + settings.GetCatalogName() + settings.GetLockExtension());
        std::string text = database_->GetName() + "\n" + std::to_string(database_->ID()) + "\n";
        for (const std::string& name : files) {
            const std::string within = WithinFolder(name, folder);
            if (!within.empty())
                text += within + "\n";
        }
        const std::string written = marker + ".New";
        {
            std::unique_ptr<TVODFileStream> stream =
                fileManager_->CreateFile(written, true, false, false);
            if (stream->WriteData(text.data(), static_cast<int32_t>(text.size())) !=
                static_cast<int32_t>(text.size()))
                fileManager_->RaiseError("Error writing the file " + written);
            stream->Flush();
        }
        if (fileManager_->FileExists(marker, false))
            fileManager_->DeleteFile(marker);
        fileManager_->RenameFile(written, marker);
        fileManager_->SyncFolder(folder);
    } catch (...) {
        Quietly([&] {
            if (fileManager_->FileExists(marker, false))
                fileManager_->DeleteFile(marker);
        });
        Quietly([&] { Close(true); });
        throw;
    }
    try {
        removeDefinition();
    } catch (...) {
        // Not committed: the database stays whole.
        Quietly([&] { fileManager_->DeleteFile(marker); });
        Quietly([&] { Close(true); });
        throw;
    }
    // Committed: what is left here is finished by the next database made in
    // this folder.
    Close(true);
    for (const std::string& name : files)
        if (fileManager_->FileExists(name, false))
            fileManager_->DeleteFile(name);
    fileManager_->SyncFolder(folder);
    fileManager_->DeleteFile(marker);
    fileManager_->SyncFolder(folder);
    TVODStringsList left;
    fileManager_->ListFiles(folder + "*", true, left);
    if (left.Count() == 0)
        fileManager_->RemoveDirectory(path);
}

void TVODLocalDatabaseManager::RenameDatabase(const std::function<void()>& rename) {
    if (fileManager_->IsMemoryBased() || !FolderExists(GetDatabasePath())) {
        rename();
        return;
    }
    Open(kExclusiveMode);
    try {
        rename();
    } catch (...) {
        Quietly([&] { Close(true); });
        throw;
    }
    Close(true);
}

// ---- DROP DATABASE -----------------------------------------------------------------

void TVODLocalSessionManager::DropDatabase(const std::string& name, bool keepContents) {
    const std::string operation = ComposeMessage("DROP DATABASE %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    TVODDatabaseContainer* database = nullptr;
    bool started = false;
    bool committed = false;
    // A manager the session held before the statement stays unless the
    // database goes.
    bool made = false;
    std::unique_ptr<TVODConfigObject> removed;
    try {
        database = static_cast<TVODDatabaseContainer*>(config_->Databases().FindByName(name, true));
        ReportDropping(vodphase::Started, *database);
        started = true;
        if (!IsSystemUser())
            database->CheckNotSystem();
        made = FindDatabaseManager(*database) == nullptr;
        TVODLocalDatabaseManager* manager = GetDatabaseManager(*database);
        manager->DropDatabase(keepContents, [&] {
            removed = config_->Databases().RemoveObject(*database);
            configManager_->EndUpdate();
            committed = true;
        });
        ReleaseDatabaseManager(*database);
    } catch (...) {
        if (committed) {
            // The definition is gone; what is left on disk goes with the
            // next database made in the folder.
            Quietly([&] { ReleaseDatabaseManager(*database); });
            throw;
        }
        if (started && database)
            ReportDropping(vodphase::Failed, *database);
        if (made)
            Quietly([&] { ReleaseDatabaseManager(*database); });
        configManager_->CancelUpdate();
        throw;
    }
    ReportDropping(vodphase::Completed, *database);
}
