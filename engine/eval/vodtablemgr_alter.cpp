// The table manager's part of ALTER TABLE: the rows copied into the work
// copy (each value from its column's old position), and the work copy's
// files taking the table's place once the catalog names the new
// definition.

#include <exception>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablefileset.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodtablefilesession.h"

namespace {

constexpr char kAlterRowError[] =
    "The alteration could not complete due to an error with the row %s (%s)";

// Engine errors answer with their own ErrorMsg, and anything else falls back to what(), so the log
// lines below can take either kind.
std::string MessageOf(const std::exception& error) {
    if (const auto* engine = dynamic_cast<const EVODException*>(&error))
        return engine->ErrorMsg();
    return error.what();
}

}  // namespace

// Answers false when the progress answer stops the copy or the deferred check does not finish. A
// row that cannot be inserted is logged and its exception propagates. In both cases the header
// counters have not been carried over yet.
bool TVODTableManager::CopyRowsForAlter(TVODTableManager& target) {
    TVODBaseTable& copy = target.Table();
    Session().ReportAltering(0, *table_, "Altering rows");
    TVODProgressRun progress(*this);
    std::unique_ptr<TVODRowsetRow> buffer = target.NewRowBuffer();
    TVODRowsetRowValues values(copy.GetColumns(), &target);
    TVODRowsetRowValues source(table_->GetColumns(), this);
    TVODColumns& columns = copy.Columns();
    const int32_t slots = GetRowSlotCount();
    bool going = true;
    for (int32_t rowNo = 1; rowNo <= slots && going; ++rowNo) {
        {
            TVODStoredRowScope row(*this, source, rowNo);
            if (row.IsLive()) {
                // One buffer serves every row, so it is reset and set to null first. Otherwise a
                // column skipped below would keep the previous row's value.
                buffer->Initialize();
                values.SetRow(buffer.get());
                values.SetAllNull();
                for (int32_t c = 0; c < values.Count(); ++c) {
                    // The old position is a zero-based index into the source columns. With three
                    // source columns, 2 copies the third, while -1 or 3 leaves the new column
                    // null.
                    const int32_t from = columns.GetColumn(c)->GetOldPosition();
                    if (from < 0 || from >= source.Count())
                        continue;
                    try {
                        values.GetValue(c)->Assign(*source.GetValue(from));
                    } catch (const std::exception& error) {
                        // A value the new type cannot hold is lost, not the row.
                        values.GetValue(c)->SetNull(true);
                        LogMessage(ComposeMessage(
                            "The value for the %s column has been set to NULL for the row %s "
                            "due to an error (%s)",
                            {columns.GetColumn(c)->GetName(), GetKeyText(source),
                             MessageOf(error)}));
                    }
                }
                try {
                    int32_t newRowNo = 0, version = 0, updateCount = 0;
                    target.PerformInsert(values, newRowNo, version, updateCount, true);
                } catch (const std::exception& error) {
                    LogMessage(
                        ComposeMessage(kAlterRowError, {GetKeyText(source), MessageOf(error)}));
                    // Unlike a single value that fails, a row that fails ends the whole copy.
                    throw;
                }
            }
        }
        // The stored row's scope has closed by now, so no row is held while progress is reported.
        // A stop on the last row still makes the result false.
        going = UpdateProgressPercent(ProgressPercent(rowNo, slots));
    }
    if (!going)
        return false;
    // This pass runs over the filled copy and checks foreign keys only, since CheckAllRows asks
    // CheckEveryRow for nothing else.
    if (copy.ForeignKeyCheckDeferred &&
        !target.CheckAllRows(vodcheck::Insert, "Checking constraints", kAlterRowError))
        return false;
    target.CopyHeaderCounters(*this);
    target.MarkHeadersDirty();
    return true;
}

// Can be run again after a stop at any point, because each file is handled by what is on disk.
// CompleteFileSwap relies on this when it finishes a swap begun earlier.
void TVODTableManager::MoveCopyFiles(const std::string& copyStoredName, bool published) {
    TVODOwnedTableFileSet files(*this, *this, HasBlobFile(), HasPublishFile());
    TVODFileManager& disk = GetFileManager();
    for (TVODTableFileManager* file : files.Select(true, true, true, published)) {
        file->InitHeader();
        const std::string copy = file->GetFolder() + copyStoredName + file->GetFileExtension();
        if (!disk.FileExists(copy, false))
            continue;  // taken over before the writer stopped
        const std::string target = file->GetFileName();
        // If the work stops between the delete and the rename, only the copy exists. The next run
        // then skips the delete and renames it.
        if (disk.FileExists(target, false))
            disk.DeleteFile(target);
        disk.RenameFile(copy, target);
    }
    disk.SyncFolder(files.Rows()->GetFolder());
}

// An empty name means there is no copy to move, and only the structure stamps are brought up to
// date. Leftovers are deleted last, once the wanted copies have been moved away.
void TVODTableManager::TakeOverAlteredFiles(const std::string& copyStoredName) {
    if (!copyStoredName.empty())
        MoveCopyFiles(copyStoredName);
    StampStructures();
    if (!copyStoredName.empty())
        DeleteCopyFiles(copyStoredName);
}

void TVODTableManager::DeleteCopyFiles(const std::string& copyStoredName) {
    // Asks for the BLOB and published updates files even if the table has none, so copies that
    // MoveCopyFiles did not select are removed too.
    TVODOwnedTableFileSet files(*this, *this, true, true);
    TVODFileManager& disk = GetFileManager();
    bool deleted = false;
    for (TVODTableFileManager* file : files.All()) {
        file->InitHeader();
        const std::string copy = file->GetFolder() + copyStoredName + file->GetFileExtension();
        if (disk.FileExists(copy, false)) {
            disk.DeleteFile(copy);
            deleted = true;
        }
    }
    if (deleted)
        disk.SyncFolder(files.Rows()->GetFolder());
}

void TVODTableManager::StampStructures() {
    using THeaderState = TVODTableFileManager::THeaderState;
    TVODOwnedTableFileSet files(*this, *this, HasBlobFile(), HasPublishFile());
    for (TVODTableFileManager* file : files.All())
        if (file->ProbeHeader() == THeaderState::OtherStructure)
            file->StampStructure();
}

// Only the row file is stamped, and an empty list touches no file.
void TVODTableManager::RestartIdentities(const std::vector<std::pair<int32_t, int32_t>>& counters) {
    if (counters.empty())
        return;
    TVODOwnedTableFileSet files(*this, *this, HasBlobFile(), HasPublishFile());
    files.Rows()->StampIdentityCounters(counters);
}

// Lists each file's name followed by its backup name without looking at the disk, so a listed file
// need not exist.
std::vector<std::string> TVODTableManager::AllFileNames() {
    TVODOwnedTableFileSet files(*this, *this, true, true);
    std::vector<std::string> names;
    for (TVODTableFileManager* file : files.All()) {
        file->InitHeader();
        names.push_back(file->GetFileName());
        names.push_back(file->GetBackupFileName());
    }
    return names;
}
