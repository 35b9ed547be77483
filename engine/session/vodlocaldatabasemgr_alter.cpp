// The database manager's ALTER TABLE, RENAME TABLE and RENAME INDEX.
//
// A stored table's definition and files change together through one commit
// point, the catalog write. Before any of the table's files changes (and
// before a work copy's files exist) an alteration record is synced in the
// session's rollback journal: it names the table's stored name before and
// after, the work copy's stored name, if any, and the structure checksum
// before. Then the catalog is written; then the work copy's files take the
// table's place (or the files take the new name) and every header takes the
// new structure checksum; then the journal goes. A process that dies on the
// way leaves the journal, and the next open of the database resolves it
// before any table is read: a catalog that names the new state (the new
// stored name, or a structure checksum other than the one before) has the
// change finished; any other has it undone (the work copy's files deleted,
// the files under their old name).
//
// Alteration record: four or five fields, each a 4-byte little-endian
// length and its bytes: the stored name before, the stored name after, the
// work copy's stored name (empty when no file is rebuilt), the structure
// checksum before as decimal text, and, when identity sequences restart
// without a rebuilt file, the counters they restart at: "<column>=<value>"
// pairs in decimal, separated by ",".

#include <charconv>
#include <exception>
#include <utility>
#include <vector>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodjournal.h"

using namespace vodalter;

namespace {

constexpr int32_t kAlterPrivilege = 5;

TVODTableManager& AsTableManager(TVODSchemaObjectManager& manager) {
    return dynamic_cast<TVODTableManager&>(manager);
}

struct TAlterationRecord {
    std::string OldStoredName;
    std::string NewStoredName;
    std::string WorkStoredName;
    uint32_t OldChecksum = 0;
    std::vector<std::pair<int32_t, int32_t>> Restarts;

    std::string Encode() const {
        std::string out;
        auto put = [&out](const std::string& field) {
            const auto size = static_cast<uint32_t>(field.size());
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
            out += field;
        };
        put(OldStoredName);
        put(NewStoredName);
        put(WorkStoredName);
        put(std::to_string(OldChecksum));
        if (!Restarts.empty()) {
            std::string restarts;
            for (const auto& [column, value] : Restarts)
                restarts += (restarts.empty() ? "" : ",") + std::to_string(column) + "=" +
                            std::to_string(value);
            put(restarts);
        }
        return out;
    }

    // False for a record that is not one (nothing is done for it then).
    bool Decode(const std::string& in) {
        size_t at = 0;
        std::string fields[5];
        for (int f = 0; f < 5; ++f) {
            if (f == 4 && at == in.size())
                break;  // no restarts
            if (in.size() - at < 4)
                return false;
            uint32_t size = 0;
            for (int i = 3; i >= 0; --i)
                size = (size << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
            at += 4;
            if (size > in.size() - at)
                return false;
            fields[f] = in.substr(at, size);
            at += size;
        }
        // Stored names are names in the database's folder, never paths.
        for (int i = 0; i < 3; ++i)
            if (fields[i].find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
                fields[i] == "." || fields[i] == "..")
                return false;
        if (fields[0].empty() || fields[1].empty() || fields[3].empty())
            return false;
        OldStoredName = fields[0];
        NewStoredName = fields[1];
        WorkStoredName = fields[2];
        OldChecksum = static_cast<uint32_t>(std::stoul(fields[3]));
        Restarts.clear();
        return DecodeRestarts(fields[4]);
    }

    // The restart pairs of the fifth field (none when it is empty).
    bool DecodeRestarts(const std::string& text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(',', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string pair = text.substr(start, end - start);
            const size_t equals = pair.find('=');
            int32_t column = 0, value = 0;
            if (equals == std::string::npos || !ParseInteger(pair.substr(0, equals), column) ||
                !ParseInteger(pair.substr(equals + 1), value))
                return false;
            Restarts.emplace_back(column, value);
            start = end + 1;
        }
        return true;
    }

    static bool ParseInteger(const std::string& text, int32_t& value) {
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        return error == std::errc() && stop == end && !text.empty();
    }
};

// The identity counters that the marked columns of a work copy restart at,
// by column position.
std::vector<std::pair<int32_t, int32_t>> IdentityRestarts(TVODBaseTable& copy) {
    std::vector<std::pair<int32_t, int32_t>> restarts;
    for (int32_t i = 0; i < copy.Columns().Count(); ++i) {
        TVODColumn* column = copy.Columns().GetColumn(i);
        if (column->IsIdentity() && column->RestartsIdentity())
            restarts.emplace_back(i, column->GetIdentitySeed());
    }
    return restarts;
}

// Enters each foreign key of the table that references another table in
// the source list of the key it references, where it is not listed yet: the
// keys a work copy added or redefined are listed once the table carries
// them.
void LinkForeignKeyTargets(TVODBaseTable& table) {
    TVODConstraints& constraints = table.Constraints();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
        TVODConstraint* key = constraints.GetConstraint(i);
        if (key->ConstraintType() != vodconstraint::ForeignKey || key->GetTargetTable() == &table)
            continue;
        TVODConstraint* target = key->GetTargetConstraint();
        if (!target || !target->SourceConstraints())
            continue;
        bool listed = false;
        TVODSourceConstraints& sources = *target->SourceConstraints();
        for (int32_t s = 0; s < sources.Count() && !listed; ++s)
            listed = sources.GetSource(s)->TableID() == table.ID() &&
                     sources.GetSource(s)->ConstraintID() == key->ID();
        if (!listed)
            target->AddSourceConstraint(table, *key);
    }
}

}  // namespace

// ---- the alteration record ------------------------------------------------------------

void TVODLocalDatabaseManager::RecordAlteration(const std::string& record) {
    if (TVODJournal* journal = GetJournal())
        journal->RecordAlteration(record);
}

void TVODLocalDatabaseManager::EndAlterationRecord() noexcept {
    if (journal_ && journal_->IsActive())
        Quietly([&] { journal_->Commit(true); });
}

void TVODLocalDatabaseManager::ResolveAlteration(const std::string& payload) {
    if (ResolveCatalogRestore(payload))
        return;
    TAlterationRecord record;
    if (!record.Decode(payload))
        return;
    TVODBaseTables& tables = catalog_->DefaultSchema().BaseTables();
    auto* renamed =
        static_cast<TVODBaseTable*>(tables.FindByStoredName(record.NewStoredName, false));
    const bool renaming = record.OldStoredName != record.NewStoredName;
    const bool forward =
        renamed && (renaming || renamed->GetStructureChecksum() != record.OldChecksum);
    TVODBaseTable* table =
        forward ? renamed
                : static_cast<TVODBaseTable*>(tables.FindByStoredName(record.OldStoredName, false));
    if (!table)
        return;
    TVODTableManager& files = AsTableManager(tableManagers_->GetManager(*table));
    if (forward) {
        if (renaming)
            files.MoveCopyFiles(record.OldStoredName, true);
        files.TakeOverAlteredFiles(record.WorkStoredName);
        files.RestartIdentities(record.Restarts);
    } else {
        if (renaming)
            files.MoveCopyFiles(record.NewStoredName, true);
        if (!record.WorkStoredName.empty())
            files.DeleteCopyFiles(record.WorkStoredName);
    }
    session_->LogMessage(ComposeMessage(
        "The table %s was returned to its state before or after a change that did not complete",
        {table->GetName()}));
}

// ---- ALTER TABLE -------------------------------------------------------------------

TVODBaseTable* TVODLocalDatabaseManager::BeginAlterTable(const std::string& name) {
    const std::string operation = OperationText("ALTER TABLE %s", name);
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogUpdate();
    alterUpdating_ = true;
    TVODBaseTable* table = nullptr;
    try {
        TVODBaseTable& found = FindTable(name, true);
        if (found.IsTransientOrTemporary()) {
            // Nothing of a temporary table is in the catalog file.
            alterUpdating_ = false;
            CancelCatalogUpdate();
        } else {
            RequireNoTransaction(operation);
        }
        table = &found;
        session_->ReportAltering(vodphase::Started, *table, std::string());
        if (!table->IsTransientOrTemporary())
            session_->RequirePrivilege(*database_, kAlterPrivilege,
                                       OperationText("ALTER TABLE %s", table->GetName()));
        table->CheckNotSystem();
    } catch (...) {
        TVODBaseTable* none = nullptr;
        CancelAlterTable(table, none);
        throw;
    }
    return table;
}

void TVODLocalDatabaseManager::CancelAlterTable(TVODBaseTable* table, TVODBaseTable*& workCopy) {
    if (table)
        session_->ReportAltering(vodphase::Failed, *table, std::string());
    if (workCopy) {
        if (table)
            table->HasWorkCopy = false;
        TVODBaseTable* copy = workCopy;
        Quietly([&] { AsTableManager(tableManagers_->GetManager(*copy)).DeleteFiles(); });
        DiscardTemporaryTable(workCopy);
    }
    EndAlterationRecord();
    if (alterUpdating_) {
        alterUpdating_ = false;
        CancelCatalogUpdate();
    }
}

void TVODLocalDatabaseManager::EndAlterTable(TVODBaseTable* table, TVODBaseTable*& workCopy) {
    TVODBaseTable& copy = *workCopy;
    uint32_t flags = copy.AlterFlags();
    // Every row passes the new check and NOT NULL rules as it is copied.
    if (flags & (ChecksAdded | ChecksAltered))
        flags |= RebuildFiles;
    const bool stored = !table->IsTransientOrTemporary();
    const bool rebuild = (flags & RebuildFiles) != 0;
    copy.Validate();
    const std::string now = TimestampToText(true, GetCurrentTimestampValue(false));
    session_->LogMessage(ComposeMessage("Alteration of the %s %s started at %s",
                                        {table->GetTypeName(), table->GetName(), now}));
    TVODTableManager* manager = nullptr;
    TVODTableManager* copyManager = nullptr;
    bool locked = false;
    auto closeManagers = [&] {
        if (copyManager)
            Quietly([&] { copyManager->ForceClose(); });
        copyManager = nullptr;
        if (manager)
            Quietly([&] { manager->ForceClose(); });
        manager = nullptr;
    };
    auto unlock = [&] {
        if (locked)
            Quietly([&] { tableManagers_->GetManager(*table).UnlockObject(vodlock::Exclusive); });
        locked = false;
    };
    TAlterationRecord record;
    record.OldStoredName = record.NewStoredName = table->GetStoredName();
    record.OldChecksum = table->GetStructureChecksum();
    // A rebuilt row file starts the marked sequences again as it is made.
    if (!rebuild)
        record.Restarts = IdentityRestarts(copy);
    try {
        // The table is held exclusively from here to the end.
        manager = &AsTableManager(OpenTableManager(*table, vodlock::Exclusive));
        if (stored) {
            if (rebuild)
                record.WorkStoredName = copy.StoredName();
            RecordAlteration(record.Encode());
        }
        if (rebuild) {
            // New columns take their identity, generated and default values.
            copy.SetAlterFlags(flags | RewriteRows);
            table->HasWorkCopy = true;
            copyManager = &AsTableManager(OpenTableManager(copy, vodlock::Exclusive));
            if (!manager->CopyRowsForAlter(*copyManager)) {
                closeManagers();
                TVODBaseTable* cancelled = table;
                CancelAlterTable(cancelled, workCopy);
                return;
            }
            copyManager->FlushChanges(true);
        }
        closeManagers();
        locked = tableManagers_->GetManager(*table).LockObject(vodlock::Exclusive);
    } catch (...) {
        closeManagers();
        unlock();
        throw;
    }
    session_->LogMessage(ComposeMessage("Alteration of the %s %s ended at %s",
                                        {table->GetTypeName(), table->GetName(),
                                         TimestampToText(true, GetCurrentTimestampValue(false))}));
    // The table takes the new definition under its own ID, name and place.
    const int32_t id = table->ID();
    const std::string name = table->GetName();
    const int32_t position = table->Position();
    try {
        table->ResetConstraintReferences();
        copy.Uncompile();
        table->Uncompile();
        table->Assign(copy, false);
        table->SetID(id);
        table->SetName(name);
        table->SetPosition(position);
        table->SetAlterFlags(0);
        for (int32_t i = 0; i < table->Columns().Count(); ++i)
            table->Columns().GetColumn(i)->SetOldPosition(i);
        table->ResetConstraintReferences();
        LinkForeignKeyTargets(*table);
        table->Compile();
        table->Validate();
        table->UpdateStructureChecksum();
        // Views that read the table lay out their columns again when next
        // used.
        table->UncompileDependentViews();
        if (alterUpdating_)
            EndCatalogUpdate();
    } catch (...) {
        unlock();
        throw;
    }
    // Committed: what fails from here on is finished by the next open.
    alterUpdating_ = false;
    const std::string copyName = rebuild ? copy.StoredName() : std::string();
    std::exception_ptr failure;
    try {
        TVODTableManager& files = AsTableManager(tableManagers_->GetManager(*table));
        if (rebuild) {
            files.MoveCopyFiles(copyName);
        }
        files.StampStructures();
        files.RestartIdentities(record.Restarts);
    } catch (...) {
        failure = std::current_exception();
    }
    table->HasWorkCopy = false;
    DiscardTemporaryTable(workCopy);
    if (!failure) {
        EndAlterationRecord();
        if (!copyName.empty())
            Quietly([&] {
                AsTableManager(tableManagers_->GetManager(*table)).DeleteCopyFiles(copyName);
            });
    }
    unlock();
    if (failure)
        std::rethrow_exception(failure);
    session_->ReportAltering(vodphase::Completed, *table, std::string());
}

// ---- RENAME TABLE ------------------------------------------------------------------

void TVODLocalDatabaseManager::RenameTable(const std::string& name, const std::string& newName) {
    const std::string operation = ComposeMessage("RENAME TABLE %s TO %s", {name, newName});
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogUpdate();
    bool updating = true;
    TVODBaseTable* table = nullptr;
    TVODSchemaObjectManager* manager = nullptr;
    bool locked = false;
    bool started = false;
    try {
        table = &FindTable(name, true);
        const bool temporary = table->IsTransientOrTemporary();
        if (temporary) {
            updating = false;
            CancelCatalogUpdate();
        }
        session_->ReportRenaming(vodphase::Started, *table);
        started = true;
        if (!temporary) {
            RequireNoTransaction(operation);
            session_->RequirePrivilege(*database_, kAlterPrivilege, operation);
        }
        CheckNotSystemUnlessSystemUser(*table);
        TVODBaseTables& list = temporary ? catalog_->DefaultSchema().TemporaryTables()
                                         : catalog_->DefaultSchema().BaseTables();
        list.CheckRename(*table, newName);
        table->CheckIdentifier(newName);
        // Another session holding the table open refuses the rename.
        manager = &OpenTableManager(*table, vodlock::Exclusive);
        CloseTableManager(*manager);
        manager = &tableManagers_->GetManager(*table);
        if (manager->Opened && manager->OpenCount == 0)
            manager->ForceClose();
        locked = manager->LockObject(vodlock::Exclusive);
        if (temporary) {
            table->PropagateRename(newName);
            table->SetName(newName);
        } else {
            TAlterationRecord record;
            record.OldStoredName = table->GetStoredName();
            record.NewStoredName = newName;
            record.OldChecksum = table->GetStructureChecksum();
            RecordAlteration(record.Encode());
            table->PropagateRename(newName);
            table->SetName(newName);
            table->SetStoredName(newName);
            table->UpdateStructureChecksum();
            // The manager knows the table by its files: a fresh one serves
            // the new name.
            if (locked)
                manager->UnlockObject(vodlock::Exclusive);
            locked = false;
            tableManagers_->RemoveManager(*table);
            EndCatalogUpdate();
            updating = false;
            TVODTableManager& files = AsTableManager(tableManagers_->GetManager(*table));
            locked = files.LockObject(vodlock::Exclusive);
            files.MoveCopyFiles(record.OldStoredName, true);
            files.StampStructures();
            EndAlterationRecord();
        }
        if (locked)
            tableManagers_->GetManager(*table).UnlockObject(vodlock::Exclusive);
        locked = false;
        session_->ReportRenaming(vodphase::Completed, *table);
    } catch (...) {
        if (locked && table)
            Quietly([&] { tableManagers_->GetManager(*table).UnlockObject(vodlock::Exclusive); });
        if (started && table)
            session_->ReportRenaming(vodphase::Failed, *table);
        if (updating) {
            EndAlterationRecord();
            if (table)
                tableManagers_->RemoveManager(*table);
            CancelCatalogUpdate();
        }
        throw;
    }
}

// ---- RENAME INDEX ------------------------------------------------------------------

void TVODLocalDatabaseManager::RenameIndex(const std::string& tableName,
                                           const std::string& indexName,
                                           const std::string& newName) {
    const std::string operation =
        ComposeMessage("RENAME INDEX %s ON %s TO %s", {indexName, tableName, newName});
    RequireOpen(operation);
    RequireWritable(operation);
    BeginCatalogUpdate();
    indexUpdating_ = true;
    TVODIndex* index = nullptr;
    bool started = false;
    bool locked = false;
    TVODBaseTable* table = nullptr;
    try {
        table = &FindTableForIndexChange(tableName, kAlterPrivilege, operation, true);
        index = static_cast<TVODIndex*>(table->Indexes().FindByName(indexName, true));
        session_->ReportRenaming(vodphase::Started, *index);
        started = true;
        CheckNotSystemUnlessSystemUser(*index);
        // The index of a key belongs to its constraint.
        if (index->GetOwnerConstraint())
            index->RaiseSystemObjectError();
        table->Indexes().CheckRename(*index, newName);
        index->CheckIdentifier(newName);
        TVODSchemaObjectManager& manager = OpenTableManager(*table, vodlock::Exclusive);
        CloseTableManager(manager);
        TVODSchemaObjectManager& held = tableManagers_->GetManager(*table);
        if (held.Opened && held.OpenCount == 0)
            held.ForceClose();
        locked = held.LockObject(vodlock::Exclusive);
        index->PropagateRename(newName);
        index->SetName(newName);
        if (indexUpdating_) {
            TAlterationRecord record;
            record.OldStoredName = record.NewStoredName = table->GetStoredName();
            record.OldChecksum = table->GetStructureChecksum();
            RecordAlteration(record.Encode());
            table->UpdateStructureChecksum();
            EndCatalogUpdate();
            indexUpdating_ = false;
            AsTableManager(held).StampStructures();
            EndAlterationRecord();
        } else {
            table->UpdateStructureChecksum();
        }
        if (locked)
            held.UnlockObject(vodlock::Exclusive);
        locked = false;
        session_->ReportRenaming(vodphase::Completed, *index);
    } catch (...) {
        if (locked && table)
            Quietly([&] { tableManagers_->GetManager(*table).UnlockObject(vodlock::Exclusive); });
        if (started && index)
            session_->ReportRenaming(vodphase::Failed, *index);
        if (indexUpdating_) {
            indexUpdating_ = false;
            EndAlterationRecord();
            CancelCatalogUpdate();
        }
        throw;
    }
}
