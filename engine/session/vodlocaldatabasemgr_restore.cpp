// RESTORE DATABASE ... INCLUDE CATALOG: the catalog and every table's files
// change through one commit point, the catalog write.
//
// The backed-up catalog takes the place of the catalog in memory. A table
// new to the database gets empty files under its stored name, after a
// first restore record (its stored name with an empty copy name) that lets
// a recovery delete them again. Each table's section is restored into a
// work copy, complete and synced under a stored name nothing uses. Then a
// second restore record is synced in the session's rollback
// journal: the catalog file's change counter before the restore and, for
// each copy, the table's stored name and the copy's. Then the catalog is
// written (the commit point), the copies' files take the tables' places,
// and the journal goes. A process that dies on the way leaves the journal,
// and the next open of the database resolves it before any table is read:
// a catalog whose change counter moved is the restored one, and the copies
// left are swapped in; otherwise the copies' files and the files made new
// are deleted and the old catalog keeps the old files. Swapping a copy in that is already in place
// does nothing, so a resolution cut short is finished by the next.
//
// Restore record: the 8 bytes "VODRstr" 0x01; the change counter before,
// int32; the number of copies, int32; per copy two strings (an int32 length
// and its bytes): the table's stored name and the copy's stored name (empty
// for files made new).
// Integers are little-endian.

#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodstorework.h"

using namespace vodstorework;

namespace {

constexpr char kRestoreRecordMark[8] = {'V', 'O', 'D', 'R', 's', 't', 'r', 1};

struct TRestoreRecord {
    int32_t ChangeCounter = 0;
    std::vector<std::pair<std::string, std::string>> Swaps;

    std::string Encode() const {
        std::string out(kRestoreRecordMark, sizeof kRestoreRecordMark);
        auto putInteger = [&out](uint32_t value) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        };
        auto putString = [&](const std::string& text) {
            putInteger(static_cast<uint32_t>(text.size()));
            out += text;
        };
        putInteger(static_cast<uint32_t>(ChangeCounter));
        putInteger(static_cast<uint32_t>(Swaps.size()));
        for (const auto& [stored, copy] : Swaps) {
            putString(stored);
            putString(copy);
        }
        return out;
    }

    // False for a payload that is not a whole restore record.
    bool Decode(const std::string& in) {
        if (in.size() < sizeof kRestoreRecordMark ||
            std::memcmp(in.data(), kRestoreRecordMark, sizeof kRestoreRecordMark) != 0)
            return false;
        size_t at = sizeof kRestoreRecordMark;
        auto getInteger = [&](uint32_t& value) {
            if (in.size() - at < 4)
                return false;
            value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
            at += 4;
            return true;
        };
        // Stored names are names in the database's folder, never paths.
        auto getName = [&](std::string& name, bool mayBeEmpty) {
            uint32_t size = 0;
            if (!getInteger(size) || (size == 0 && !mayBeEmpty) || size > in.size() - at)
                return false;
            name = in.substr(at, size);
            at += size;
            return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
                   name != "." && name != "..";
        };
        uint32_t counter = 0, count = 0;
        if (!getInteger(counter) || !getInteger(count) || count > (in.size() - at) / 9)
            return false;
        ChangeCounter = static_cast<int32_t>(counter);
        Swaps.assign(count, {});
        for (auto& [stored, copy] : Swaps)
            if (!getName(stored, false) || !getName(copy, true))
                return false;
        return at == in.size();
    }
};

}  // namespace

bool TVODLocalDatabaseManager::RestoreWithCatalog(
    TVODCatalog& loaded, bool resetPublished, const std::function<TRestoreSections()>& sections) {
    BeginCatalogUpdate();
    TRestoreRecord record;
    record.ChangeCounter = catalogManager_->ChangeCounter();
    TRestoreRecord created;
    // The work copies made, by table.
    std::vector<std::pair<TVODBaseTable*, TVODBaseTable*>> copies;
    bool committed = false;
    auto discardCopies = [&] {
        for (auto& [table, copy] : copies) {
            table->HasWorkCopy = false;
            TVODBaseTable* discarded = copy;
            Quietly([&] { DiscardTemporaryTable(discarded); });
        }
        copies.clear();
    };
    bool done = false;
    try {
        // The managers of the objects the catalog replaces go with them.
        for (int32_t s = 0; s < catalog_->Schemas().Count(); ++s) {
            TVODSchema& schema = *static_cast<TVODSchema*>(catalog_->Schemas().GetItem(s));
            for (int32_t i = 0; i < schema.BaseTables().Count(); ++i)
                ReleaseSchemaObjectManager(*schema.BaseTables().GetItem(i));
            for (int32_t i = 0; i < schema.Views().Count(); ++i)
                ReleaseSchemaObjectManager(*schema.Views().GetItem(i));
        }
        CopyCatalogFrom(loaded);
        // The files restored carry the structure and the lock slot the
        // backed-up catalog names, which a copy of the catalog does not take
        // over by itself.
        for (int32_t s = 0; s < catalog_->Schemas().Count(); ++s) {
            TVODSchema& schema = *static_cast<TVODSchema*>(catalog_->Schemas().GetItem(s));
            auto* from =
                static_cast<TVODSchema*>(loaded.Schemas().FindByName(schema.GetName(), false));
            for (int32_t i = 0; from && i < schema.BaseTables().Count(); ++i) {
                TVODBaseTable& table = *schema.BaseTables().GetTable(i);
                if (auto* source = static_cast<TVODBaseTable*>(
                        from->BaseTables().FindByName(table.GetName(), false))) {
                    table.SetStructureChecksum(source->GetStructureChecksum());
                    table.SetLockSlot(source->LockSlot());
                }
            }
        }
        // A copy that is to receive the original's updates must not take
        // them for its own.
        if (resetPublished)
            for (int32_t s = 0; s < catalog_->Schemas().Count(); ++s)
                static_cast<TVODSchema*>(catalog_->Schemas().GetItem(s))
                    ->BaseTables()
                    .RenewPublishIDs();
        catalog_->Validate();
        catalog_->SetModified(true);

        // Tables new to this database get empty files first: restoring a
        // section opens the tables that refer to its table. Their names are
        // unused until the catalog is written, and a record written before
        // them lets the recovery from a kill delete them again.
        created.ChangeCounter = record.ChangeCounter;
        TVODBaseTables& tables = catalog_->DefaultSchema().BaseTables();
        std::vector<TVODTableManager*> fresh;
        for (int32_t i = 0; i < tables.Count(); ++i) {
            TVODBaseTable& table = *tables.GetTable(i);
            auto& manager = dynamic_cast<TVODTableManager&>(tableManagers_->GetManager(table));
            if (manager.GetFilesSize(false) == 0) {
                created.Swaps.emplace_back(table.GetStoredName(), std::string());
                fresh.push_back(&manager);
            }
        }
        if (!fresh.empty()) {
            RecordAlteration(created.Encode());
            for (TVODTableManager* manager : fresh)
                manager->CreateFiles();
        }

        const TRestoreSections restored = sections();
        int64_t bytesDone = 0;
        done = WithProgress(*session_, [&] {
            for (const auto& [table, offset] : restored.Tables) {
                TVODBaseTable* copy = nullptr;
                const bool going =
                    RestoreTableSection(*table, *restored.File, offset, restored.Compression,
                                        bytesDone, restored.Total, &copy);
                if (copy) {
                    copies.emplace_back(table, copy);
                    table->HasWorkCopy = true;
                }
                if (!going)
                    return false;
            }
            return true;
        });
        if (done) {
            for (const auto& [table, copy] : copies)
                record.Swaps.emplace_back(table->GetStoredName(), copy->StoredName());
            RecordAlteration(record.Encode());
            EndCatalogUpdate();
            committed = true;
            FinishCatalogRestore(record.Swaps);
            discardCopies();
            EndAlterationRecord();
        } else {
            discardCopies();
            DeleteRestoredLeftovers(created.Swaps);
            EndAlterationRecord();
            CancelCatalogUpdate();
        }
    } catch (...) {
        discardCopies();
        // Past the commit point the journal stays: the next open of the
        // database finishes what is left.
        if (!committed) {
            Quietly([&] { DeleteRestoredLeftovers(created.Swaps); });
            EndAlterationRecord();
            Quietly([&] { CancelCatalogUpdate(); });
        }
        throw;
    }
    return done;
}

void TVODLocalDatabaseManager::FinishCatalogRestore(
    const std::vector<std::pair<std::string, std::string>>& swaps) {
    TVODBaseTables& tables = catalog_->DefaultSchema().BaseTables();
    for (const auto& [stored, copy] : swaps) {
        TVODBaseTable* table = nullptr;
        for (int32_t i = 0; i < tables.Count() && !table; ++i)
            if (tables.GetTable(i)->GetStoredName() == stored)
                table = tables.GetTable(i);
        if (!table || copy.empty())
            continue;
        TVODSchemaObjectManager& registered = tableManagers_->GetManager(*table);
        // An idle manager kept open lets go of the files it replaces.
        if (registered.Opened && registered.OpenCount == 0)
            registered.ForceClose();
        auto& manager = dynamic_cast<TVODTableManager&>(registered);
        manager.MoveCopyFiles(copy, true);
        manager.DeleteCopyFiles(copy);
    }
}

void TVODLocalDatabaseManager::DeleteRestoredLeftovers(
    const std::vector<std::pair<std::string, std::string>>& swaps) {
    const TVODEngineManagerSettings& settings = *session_->Settings;
    const std::string folder = EnsureTrailingBackslash(GetDatabasePath());
    for (const auto& [stored, copy] : swaps)
        for (const std::string* extension :
             {&settings.GetTableExtension(), &settings.GetTableIndexExtension(),
              &settings.GetTableBlobExtension(), &settings.GetTablePublishExtension()}) {
            const std::string name = folder + (copy.empty() ? stored : copy) + *extension;
            if (fileManager_->FileExists(name, false))
                fileManager_->DeleteFile(name);
        }
}

bool TVODLocalDatabaseManager::ResolveCatalogRestore(const std::string& payload) {
    TRestoreRecord record;
    if (!record.Decode(payload))
        return payload.compare(0, sizeof kRestoreRecordMark,
                               std::string(kRestoreRecordMark, sizeof kRestoreRecordMark)) == 0;
    if (catalogManager_->ChangeCounter() != record.ChangeCounter) {
        FinishCatalogRestore(record.Swaps);
    } else {
        DeleteRestoredLeftovers(record.Swaps);
    }
    session_->LogMessage(ComposeMessage(
        "The database %s was returned to its state before or after a restore that did not "
        "complete",
        {database_->GetName()}));
    return true;
}
