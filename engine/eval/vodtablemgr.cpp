// The table manager's life: creating its structures, opening and closing
// the files under the right locks, the related tables, preparing the
// table's expressions, and what the files and the session ask of it.

#include "engine/eval/vodtablemgr.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodfilemgr.h"
#include "engine/storage/vodjournal.h"
#include "engine/storage/vodlockmgr.h"

namespace {

inline constexpr char kInformationSchemaName[] = "Information";

// The related table at i that opens and locks take part in: null where the
// slot is empty or holds a work copy.
TVODBaseTable* RelatedTableAt(TVODReferencedTables& related, int32_t i) {
    TVODBaseTable* other = related.GetTable(i);
    return other && !other->IsWorkCopy() ? other : nullptr;
}

// Strictly increasing timestamps (milliseconds) for the files' headers,
// also within one millisecond or when the clock steps back.
std::mutex& TimestampMutex() {
    static std::mutex mutex;
    return mutex;
}

int64_t& LastTimestamp() {
    static int64_t last = 0;
    return last;
}

int64_t IssueTimestamp() {
    std::lock_guard<std::mutex> guard(TimestampMutex());
    int64_t now = GetCurrentTimestampValue(false);
    LastTimestamp() = now > LastTimestamp() ? now : LastTimestamp() + 1;
    return LastTimestamp();
}

}  // namespace

TVODTableManager::TVODTableManager(TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table)
    : TVODVirtualTableManager(databaseManager, table), table_(&table) {}

TVODTableManager::~TVODTableManager() {
    // A manager being freed keeps nothing for a next open (its registry
    // may be going too).
    destroying_ = true;
    try {
        if (Opened)
            ForceClose();
    } catch (...) {
        // A destructor cannot report: closing failures of a manager being
        // freed are dropped, as the files are released by the close anyway.
    }
    FreeStructures();
    DropParkedStructures();
    if ((table_->IsTemporary() || table_->IsTransient()) && !filesDeleted_) {
        try {
            DeleteFiles();
        } catch (...) {
            // Deleting the files of a temporary table never fails the caller.
        }
    }
}

TVODExprToken* TVODTableManager::CompiledTree(const TVODStoredSQL* sql) {
    if (!sql || !sql->Compiled())
        return nullptr;
    auto* expression = dynamic_cast<const TVODCompiledExpr*>(sql->Compiled());
    return expression ? expression->Tree() : nullptr;
}

// ---- structures --------------------------------------------------------------------

bool TVODTableManager::HasBlobFile() const {
    return table_->Columns().HasBlobColumns();
}

bool TVODTableManager::HasPublishFile() const {
    return table_->Published();
}

// The BLOB file comes first: saves go in set order, so the chains rows point
// at are on disk before the rows are.
TVODTableFileList TVODTableManager::FileSet() const {
    TVODTableFileList files;
    if (HasBlobFile())
        files.Add(&BlobFileManager());
    files.Add(rowsetManager_.get());
    files.Add(indexManager_.get());
    if (HasPublishFile())
        files.Add(&PublishedFile());
    return files;
}

TVODBlobManager& TVODTableManager::BlobFile() const {
    const_cast<TVODTableManager*>(this)->SettleBlobFile();
    return BlobFileManager();
}

TVODBlobManager& TVODTableManager::BlobFileManager() const {
    if (!blobManager_) {
        auto* self = const_cast<TVODTableManager*>(this);
        blobManager_ = std::make_unique<TVODBlobManager>(self, self);
        blobManager_->BorrowReadBuffer(rowsetManager_.get());
    }
    return *blobManager_;
}

TVODPublishedUpdatesManager& TVODTableManager::PublishedFile() const {
    if (!publishedUpdatesManager_) {
        auto* self = const_cast<TVODTableManager*>(this);
        publishedUpdatesManager_ = std::make_unique<TVODPublishedUpdatesManager>(self, self);
    }
    return *publishedUpdatesManager_;
}

void TVODTableManager::CreateIndexStructures(int32_t indexNo) {
    // The navigator and the key buffer are made when first used.
    indexNavigators_.insert(indexNavigators_.begin() + indexNo, nullptr);
    keyBuffers_.insert(keyBuffers_.begin() + indexNo, nullptr);
}

TVODRowsetNavigator* TVODTableManager::RowNavigator() const {
    if (!rowNavigator_)
        rowNavigator_ = std::make_unique<TVODRowsetNavigator>(rowsetManager_.get(),
                                                              const_cast<TVODTableManager*>(this));
    return rowNavigator_.get();
}

TVODIndexNavigator& TVODTableManager::IndexNavigator(int32_t indexNo) const {
    std::unique_ptr<TVODIndexNavigator>& navigator = indexNavigators_.at(indexNo);
    if (!navigator)
        navigator =
            MakeIndexNavigator<TVODIndexNavigator>(*indexManager_, indexManager_.get(), indexNo);
    return *navigator;
}

void TVODTableManager::CreateStructures(bool initHeaders) {
    fileManager_ = &TableFileManager();
    if (!TakeParkedStructures()) {
        rowsetManager_ = std::make_unique<TVODRowsetManager>(this);
        indexManager_ = std::make_unique<TVODIndexManager>(this);
        // One read buffer serves the files of the table: the rows' one.
        indexManager_->BorrowReadBuffer(rowsetManager_.get());
    }
    rowNavigator_.reset();
    indexNavigators_.clear();
    keyBuffers_.clear();
    for (int32_t i = 0; i < table_->GetIndexCount(); ++i)
        CreateIndexStructures(i);
    // The last index is the current one, as when every navigator was made
    // here.
    if (table_->GetIndexCount() > 0)
        indexManager_->SetCurrentIndexNo(table_->GetIndexCount() - 1);
    rowLocks_.emplace();
    transactionRowLocks_.emplace();
    parentKeyLocks_.emplace();
    // The first trigger that fires makes the stack (PushTriggerState).
    TriggerStateStack.reset();
    RenewStaging();
    if (initHeaders)
        for (TVODTableFileManager* file : FileSet())
            file->InitHeader();
}

void TVODTableManager::FreeStructures() {
    updateLoad_.reset();
    TriggerStateStack.reset();
    keyBuffers_.clear();
    indexNavigators_.clear();
    rowNavigator_.reset();
    publishedUpdatesManager_.reset();
    blobManager_.reset();
    indexManager_.reset();
    rowsetManager_.reset();
    rowLocks_.reset();
    transactionRowLocks_.reset();
    parentKeyLocks_.reset();
    ClearStaging();
}

void TVODTableManager::MakeStaging() const {
    staging_ = std::make_unique<TStagingStreams>();
    StepStaging();
}

void TVODTableManager::ClearStaging() {
    if (!staging_)
        return;
    std::destroy_at(staging_.get());
    std::construct_at(staging_.get());
}

void TVODTableManager::RenewStaging() {
    if (!staging_)
        return;
    ClearStaging();
    StepStaging();
}

void TVODTableManager::StepStaging() const {
    const int32_t publishStep = std::max(table_->GetPublishBlockSize(), 8);
    staging_->publish.GrowthStep = publishStep;
    staging_->publish2.GrowthStep = publishStep;
    staging_->record.GrowthStep = publishStep;
    staging_->blob.GrowthStep = std::max(table_->GetBlobBlockSize(), 8);
}

// ---- opening and closing ------------------------------------------------------------

bool TVODTableManager::IsKeepOpen() {
    return KeepTablesOpenSetting() && !table_->IsTransient() && !HoldsExclusiveLock();
}

bool TVODTableManager::HoldsExclusiveLock() const {
    return table_->HoldsLock(vodlock::Exclusive);
}

bool TVODTableManager::InTransaction() const {
    return (table_->StateBits() & vodstate::InTransaction) != 0;
}

bool TVODTableManager::InBulkUpdate() const {
    return (table_->StateBits() & vodstate::TransactionStarted) != 0;
}

void TVODTableManager::OpenObject() {
    table_->Compile();
    // A table made after this session's transaction over every table began
    // joins it at its first open, as the tables listed at its start did:
    // the database's transaction range holds its transaction byte already.
    DatabaseManager().GetLockManager().EnlistIfCovered(*table_, vodlock::Transaction);
    // A temporary table's files never count as existing: they are made anew.
    const bool madeAnew = table_->IsTemporary() || table_->IsTransient();
    // The headers are set up where each file is read (ReadOpenedHeader) or
    // at the start of the careful way below; until then the files only need
    // their names, for the looks at the marks.
    CreateStructures(false);
    if (!madeAnew)
        for (TVODTableFileManager* file : FileSet())
            file->SetFileExtension(file->GetFileExtension());
    // The folder's stamp may answer for every mark at once. Where that is
    // likely, it is taken under the read lock the headers are then read
    // under: no writer saves the table's files while the lock is held, so a
    // dead writer whose journal matters here made it before the stamp, and
    // the look for such journals after the headers takes the same stamp.
    // Elsewhere (a folder changed just now, as by a table made) the lock
    // comes after the look, as the careful way below takes none.
    std::optional<TVODLockScope> read;
    if (!madeAnew && MarksMayBeAnsweredByStamp())
        read.emplace(*this, vodlock::Read);
    TMarkLook marks = madeAnew ? TMarkLook{} : LookAtMarksFolder();
    // Only a lock taken by this open is known to be held from the stamp on.
    const bool stampedUnderRead = marks.Stamped && read && read->Taken();
    // A swap of files cut short is finished first, under locks of its own;
    // it works on a file set of its own, so the structures are made again
    // after it.
    if (!marks.Absent && HasFileSwapMarker()) {
        read.reset();
        marks.Stamped = false;
        FreeStructures();
        CompleteFileSwap();
        CreateStructures(!madeAnew);
    }
    if (indexChangeSuspended_)
        indexManager_->HoldWriteFlag(true);
    std::vector<TVODTableFileManager*> files = FileSet();
    auto allExist = [&] {
        if (madeAnew)
            return false;
        return std::all_of(files.begin(), files.end(), [](TVODTableFileManager* file) {
            file->SetFileExtension(file->GetFileExtension());
            return file->FileExists();
        });
    };
    auto openExisting = [&] {
        for (TVODTableFileManager* file : files)
            file->OpenExisting();
    };
    // Every file there, and no mark of a change cut short: the common open,
    // where opening each file is the one look at its name. A file missing
    // leaves nothing open and takes the careful way below.
    bool opened = false;
    if (!madeAnew && (marks.Absent || !HasChangeMarks())) {
        if (!marks.Absent)
            RememberNoMarks(marks);
        if (!read)
            read.emplace(*this, vodlock::Read);
        opened = OpenStreamsIfAllPresent(files);
        if (opened) {
            for (TVODTableFileManager* file : files)
                file->ReadOpenedHeader();
            LookForDeadWritersOfOpenedFiles(files, stampedUnderRead ? &marks.Stamp : nullptr);
        }
        // Inside a stretch of lingering reads (a statement prepared and run
        // in one call) the byte may stay taken for the statement's next
        // read of this table.
        if (read->Taken()) {
            read->Keep();
            ReleaseReadLock();
        }
    }
    read.reset();
    if (!opened) {
        // Another session may be creating them, or finishing what a crash
        // left: decide again under the transaction lock, and change files
        // under the write lock.
        if (!madeAnew)
            for (TVODTableFileManager* file : files)
                file->InitHeader();
        TVODLockScope transaction(*this, vodlock::Transaction);
        if (HasInterruptedChange()) {
            TVODChangeWriteScope write(*this);
            FinishInterruptedChange();
        }
        if (allExist()) {
            openExisting();
            LookForDeadWritersOfOpenedFiles(files, nullptr);
        } else {
            for (TVODTableFileManager* file : files)
                if (!file->FileExists() && !MayCreateFiles())
                    RaiseMetadataError(ComposeMessage("The table file %s is not present on disk",
                                                      {file->GetFileName()}));
            TVODChangeWriteScope write(*this);
            for (TVODTableFileManager* file : files)
                file->Open();
        }
    }
    for (TVODTableFileManager* file : files)
        file->BeginAccess();
    StartTransaction(false);
}

void TVODTableManager::LookForDeadWritersOfOpenedFiles(
    const std::vector<TVODTableFileManager*>& files, const TOSFolderStamp* stamp) {
    // One look serves every file of the table, taken under the lock the
    // headers were read under, so no live writer saves them meanwhile.
    if (std::none_of(files.begin(), files.end(), [](const TVODTableFileManager* file) {
            return file->HeaderAwaitsDeadWriterLook();
        }))
        return;
    const bool rolledBack = RecoverDeadWritersAt(stamp);
    for (TVODTableFileManager* file : files)
        file->DeadWriterLookDone(rolledBack);
}

bool TVODTableManager::OpenStreamsIfAllPresent(const std::vector<TVODTableFileManager*>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i]->OpenStreamIfPresent())
            continue;
        for (size_t j = 0; j < i; ++j)
            files[j]->Close();
        return false;
    }
    return true;
}

void TVODTableManager::RefreshObject() {
    TVODLockScope read(*this, vodlock::Read);
    if (!InTransaction())
        ReloadChangedHeaders();
}

void TVODTableManager::CloseObject() {
    // Parent rows a check locked cannot outlive the table whose rows name
    // them.
    ReleaseHeldParentKeys();
    // An information table is filled again when it is next opened.
    if (IsInformationTable())
        table_->Filled = false;
    table_->Uncompile();
    std::exception_ptr failure;
    try {
        if (rowLocks_)
            UnlockCursorRows(nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    // An index change nobody saved or undone (a repair's rebuild) ends with
    // the files: the close writes the clean header. A suspended one keeps
    // its flag on disk.
    if (indexManager_ && indexManager_->IsWriteFlagHeld() && !indexChangeSuspended_) {
        try {
            indexManager_->HoldWriteFlag(false);
            indexManager_->SaveHeader(false);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Managers about to be kept for the next open keep their blocks for it
    // too.
    const bool mayPark = !failure && !destroying_ && MayParkStructures();
    // The files of a temporary or transient table that goes are deleted
    // below (or by the destructor): the headers its saves kept are not
    // written first.
    if (Removing && table_->IsTransientOrTemporary())
        for (TVODTableFileManager* file : FileSet())
            file->DropUnwrittenHeader();
    for (TVODTableFileManager* file : FileSet()) {
        try {
            if (mayPark)
                file->CloseKeepingBlocks();
            else
                file->Close();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // The files of a temporary table go with its manager: the managers just
    // closed delete them, rather than a set the destructor would make for
    // that alone. A transient table's files (a query's result, a work copy)
    // are made temporary and never looked for by name: the close that was
    // their last deleted them, and one another handle still holds goes at
    // that handle's close.
    if (!failure && Removing && table_->IsTransientOrTemporary()) {
        if (!table_->IsTransient())
            DeleteOwnFiles();
        filesDeleted_ = true;
    }
    if (!failure && !destroying_ && MayParkStructures())
        ParkStructures();
    else
        FreeStructures();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- related tables ------------------------------------------------------------------

bool TVODTableManager::TakesRelatedTables() const {
    return !table_->HasWorkCopy && !table_->MaintenanceOpen && table_->HasReferencedTables();
}

template <class Take, class GiveBack>
void TVODTableManager::TakeEachRelatedTable(Take take, GiveBack giveBack) {
    TVODReferencedTables& related = table_->GetReferencedTables();
    std::vector<TVODTableManager*> taken;
    try {
        for (int32_t i = 0; i < related.Count(); ++i) {
            TVODBaseTable* other = RelatedTableAt(related, i);
            if (!other)
                continue;
            TVODTableManager& manager = RegisteredTableManager(*other);
            take(*other, manager);
            taken.push_back(&manager);
        }
    } catch (...) {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            try {
                giveBack(**it);
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        throw;
    }
}

void TVODTableManager::OpenDependencies() {
    if (!TakesRelatedTables())
        return;
    TVODSystemUserScope system(Session());
    TakeEachRelatedTable(
        [](TVODBaseTable& other, TVODTableManager& manager) {
            int32_t lockType = other.RelationshipChanging ? vodlock::Exclusive : vodlock::Shared;
            if (manager.Opening ||
                (lockType == vodlock::Exclusive && manager.Opened && manager.HoldsExclusiveLock()))
                lockType = 0;
            bool locked = lockType != 0 && manager.LockObject(lockType);
            try {
                manager.Open(false);
            } catch (...) {
                if (locked)
                    manager.UnlockObject(lockType);
                throw;
            }
        },
        [](TVODTableManager& manager) { manager.Close(false, false); });
}

void TVODTableManager::CloseDependencies() {
    if (!TakesRelatedTables())
        return;
    TVODReferencedTables& related = table_->GetReferencedTables();
    for (int32_t i = related.Count() - 1; i >= 0; --i) {
        TVODBaseTable* other = RelatedTableAt(related, i);
        if (!other)
            continue;
        if (TVODTableManager* manager = GetTableManager(*other))
            manager->Close(false, false);
    }
}

bool TVODTableManager::MayHoldRelatedByLock(TVODBaseTable& other, TVODTableManager& manager) {
    return !other.RelationshipChanging && !manager.Opening &&
           (other.StateBits() & vodstate::InTransaction) == 0 && !manager.IsKeepOpen() &&
           DatabaseManager().GetLockManager().LocksInFile(other, vodlock::Shared);
}

void TVODTableManager::LockDependencies() {
    if (!TakesRelatedTables())
        return;
    TVODReferencedTables& related = table_->GetReferencedTables();
    for (int32_t i = 0; i < related.Count(); ++i) {
        TVODBaseTable* other = RelatedTableAt(related, i);
        if (other && !MayHoldRelatedByLock(*other, RegisteredTableManager(*other))) {
            OpenDependencies();
            ++readingOpensOpened_;
            return;
        }
    }
    TakeEachRelatedTable(
        [](TVODBaseTable&, TVODTableManager& manager) { manager.HoldLock(vodlock::Shared); },
        [](TVODTableManager& manager) { manager.ReleaseHold(); });
}

void TVODTableManager::UnlockDependencies() {
    if (!TakesRelatedTables())
        return;
    // Which reading open opened its related tables whole does not matter:
    // each holds every related table's lock until the last of them goes.
    if (readingOpensOpened_ > 0) {
        --readingOpensOpened_;
        CloseDependencies();
        return;
    }
    TVODReferencedTables& related = table_->GetReferencedTables();
    std::exception_ptr failure;
    for (int32_t i = related.Count() - 1; i >= 0; --i) {
        TVODBaseTable* other = RelatedTableAt(related, i);
        if (!other)
            continue;
        try {
            if (TVODTableManager* manager = GetTableManager(*other))
                manager->ReleaseHold();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---- expressions -------------------------------------------------------------------

void TVODTableManager::PrepareObject() {
    TVODContextSwap swap(Evaluator(), &Context());
    Context().RowSource = nullptr;
    TVODColumns& columns = table_->Columns();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        TVODColumn* column = columns.GetColumn(i);
        if (TVODExprToken* tree = CompiledTree(column->DefaultExpr()))
            Evaluator().PrepareExpression(tree);
    }
    for (int32_t i = 0; i < columns.Count(); ++i) {
        TVODColumn* column = columns.GetColumn(i);
        if (TVODExprToken* tree = CompiledTree(column->GenerateExpr()))
            Evaluator().PrepareExpression(tree);
    }
    if (!table_->HasWorkCopy && !table_->MaintenanceOpen) {
        table_->BuildReferencedTables();
        TVODConstraints& constraints = table_->Constraints();
        for (int32_t i = 0; i < constraints.Count(); ++i) {
            TVODConstraint* constraint = constraints.GetConstraint(i);
            if (constraint->ConstraintType() != vodconstraint::Check)
                continue;
            if (TVODExprToken* tree = CompiledTree(constraint->CheckExpr()))
                Evaluator().PrepareExpression(tree);
        }
    }
    PrepareTriggers();
}

void TVODTableManager::UnprepareObject() {
    UnprepareTriggers();
    TVODContextSwap swap(Evaluator(), &Context());
    TVODConstraints& constraints = table_->Constraints();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
        TVODConstraint* constraint = constraints.GetConstraint(i);
        if (constraint->ConstraintType() != vodconstraint::Check)
            continue;
        if (TVODExprToken* tree = CompiledTree(constraint->CheckExpr()))
            Evaluator().ReleaseExpression(tree);
    }
    TVODColumns& columns = table_->Columns();
    for (int32_t i = columns.Count() - 1; i >= 0; --i) {
        TVODColumn* column = columns.GetColumn(i);
        if (TVODExprToken* tree = CompiledTree(column->GenerateExpr()))
            Evaluator().ReleaseExpression(tree);
    }
    for (int32_t i = columns.Count() - 1; i >= 0; --i) {
        TVODColumn* column = columns.GetColumn(i);
        if (TVODExprToken* tree = CompiledTree(column->DefaultExpr()))
            Evaluator().ReleaseExpression(tree);
    }
}

// ---- sizes and lists ----------------------------------------------------------------

int32_t TVODTableManager::GetRowCount() {
    return rowsetManager_->GetRowCount();
}

int32_t TVODTableManager::GetRowSlotCount() {
    return rowsetManager_->GetBlockCount();
}

int32_t TVODTableManager::GetRowSize() {
    return rowsetManager_->GetBlockSize();
}

int32_t TVODTableManager::GetChangeCounter() {
    // Counters wrap: the sum is taken modulo 2^32, as only its change counts.
    uint32_t sum = static_cast<uint32_t>(rowsetManager_->GetChangeCounter()) +
                   static_cast<uint32_t>(indexManager_->GetChangeCounter());
    if (HasBlobFile())
        sum += static_cast<uint32_t>(BlobFileManager().GetChangeCounter());
    return static_cast<int32_t>(sum);
}

int32_t TVODTableManager::GetRowCacheCapacity() {
    return rowsetManager_->GetCacheCapacity();
}

bool TVODTableManager::IsEncrypted() {
    return table_->Encrypted();
}

TVODColumns& TVODTableManager::GetColumns() {
    return table_->Columns();
}

TVODIndexes& TVODTableManager::GetIndexes() {
    return table_->Indexes();
}

// ---- what the table asks of its database and session -------------------------------------

TVODFileManager& TVODTableManager::TableFileManager() {
    // The tables whose files live in the temporary-tables folder: all but
    // the work copies of a persistent table, which take its place.
    const bool copyOfPersistent =
        table_->IsAlterationWorkCopy() && !table_->IsWorkCopyOfTemporary();
    if ((table_->IsTransient() || (table_->IsTemporary() && !copyOfPersistent)) &&
        !IsInformationTable())
        if (TVODFileManager* files = DatabaseManager().GetTemporaryFileManager())
            return *files;
    TVODSchema* schema = OwningSchema(*table_);
    TVODFileManager* files =
        DatabaseManager().GetSchemaFileManager(schema ? schema->Name() : std::string());
    if (!files)
        RaiseMetadataError("The table belongs to no schema with files");
    return *files;
}

TVODTableManager* TVODTableManager::GetTableManager(TVODBaseTable& table) {
    return dynamic_cast<TVODTableManager*>(DatabaseManager().GetTableManagers().FindManager(table));
}

TVODTableManager& TVODTableManager::RegisteredTableManager(TVODBaseTable& table) {
    auto* manager =
        dynamic_cast<TVODTableManager*>(&DatabaseManager().GetTableManagers().GetManager(table));
    if (!manager)
        RaiseMetadataError("The related table " + table.GetName() + " has no table manager");
    return *manager;
}

TVODTableManager::TSystemKind TVODTableManager::FindSystemKind() const {
    TVODSchema* schema = OwningSchema(*table_);
    TSystemKind kind = TSystemKind::Ordinary;
    if (schema && TextEqualCI(schema->Name(), kInformationSchemaName))
        kind = TSystemKind::Information;
    else if (table_->IsSystem() && !table_->IsTransient() &&
             TextEqualCI(DatabaseManager().GetDatabaseName(), kVODConfigurationDatabaseName))
        kind = TSystemKind::Configuration;
    // A table not yet placed in a schema is asked again later.
    if (schema || table_->IsTransient())
        systemKind_ = kind;
    return kind;
}

bool TVODTableManager::IsInformationTable() const {
    return SystemKind() == TSystemKind::Information;
}

bool TVODTableManager::IsSystemTableOfConfiguration() const {
    return SystemKind() == TSystemKind::Configuration;
}

void TVODTableManager::RefillSystemTable(bool configuration) {
    if (configuration)
        Session().RefreshConfigurationTable(*table_);
    else
        DatabaseManager().FillInformationTable(*table_);
    table_->Filled = true;
}

void TVODTableManager::ReloadSystemTableSource(bool configuration) {
    if (configuration)
        Session().RefreshConfigurationIfChanged(*table_);
    else
        DatabaseManager().RefreshCatalogIfChanged();
}

// ---- TVODTableServices -------------------------------------------------------------

TVODTableDef& TVODTableManager::GetTable() {
    return *table_;
}

TVODFileManager& TVODTableManager::GetFileManager() {
    if (!fileManager_)
        fileManager_ = &TableFileManager();
    return *fileManager_;
}

TVODTableFileLocation TVODTableManager::GetFileLocation() {
    TVODEvalSessionServices& session = Session();
    TVODTableFileLocation where;
    where.InformationSchema = IsInformationTable();
    std::string database = DatabaseManager().GetDatabaseName();
    where.PerSessionDatabase = TextEqualCI(database, kVODConfigurationDatabaseName) ||
                               TextEqualCI(database, kVODCursorCacheDatabaseName);
    where.ProcessText = session.GetProcessText();
    where.SessionID = std::to_string(session.GetSessionID());
    where.SessionName = session.GetSessionName();
    where.DatabaseName = std::move(database);
    where.DatabaseFolder = GetDatabaseFolder();
    where.TempTablesPath = GetTempTablesFolder();
    return where;
}

std::string TVODTableManager::GetDatabaseFolder() {
    return EnsureTrailingBackslash(DatabaseManager().GetDatabasePath());
}

std::string TVODTableManager::GetTempTablesFolder() {
    return EnsureTrailingBackslash(Session().GetEngineSettings().GetTempTablesPath());
}

std::string TVODTableManager::GetFileExtension(TVODTableFileKind kind) {
    const TVODEngineManagerSettings& settings = Session().GetEngineSettings();
    switch (kind) {
        case TVODTableFileKind::Rows:
            return settings.GetTableExtension();
        case TVODTableFileKind::Index:
            return settings.GetTableIndexExtension();
        case TVODTableFileKind::Blob:
            return settings.GetTableBlobExtension();
        case TVODTableFileKind::PublishedUpdates:
            return settings.GetTablePublishExtension();
    }
    return std::string();
}

std::string TVODTableManager::GetOldFileSuffix() {
    return Session().GetEngineSettings().GetOldFileSuffix();
}

const TVODDigest& TVODTableManager::GetSignatureDigest() {
    return Session().GetEngineSettings().GetSignatureDigest();
}

bool TVODTableManager::SignatureMatches(const TVODDigest& digest) {
    return Session().GetEngineSettings().SignatureMatches(digest);
}

const TVODDigest& TVODTableManager::GetPasswordDigest() {
    return Session().GetEngineSettings().GetEncryptionPasswordDigest();
}

int64_t TVODTableManager::NewTimestamp() {
    return IssueTimestamp();
}

void TVODTableManager::LogWarning(int32_t operationCode, const std::string& message) {
    Session().LogMessage(message);
}

TVODJournal* TVODTableManager::GetJournal() {
    if (table_->IsTransientOrTemporary() || !fileManager_ || fileManager_->IsMemoryBased())
        return nullptr;
    return DatabaseManager().GetJournal();
}

bool TVODTableManager::RecoverInterruptedWrites() {
    if (table_->IsTransientOrTemporary())
        return false;
    return DatabaseManager().RecoverInterruptedWrites();
}

bool TVODTableManager::RecoverDeadWriters() {
    return RecoverDeadWritersAt(nullptr);
}

bool TVODTableManager::RecoverDeadWritersAt(const TOSFolderStamp* stamp) {
    if (table_->IsTransientOrTemporary())
        return false;
    if (!stamp)
        return DatabaseManager().RecoverDeadWriters();
    const TJournalFolderStamp taken{rowsetManager_->GetFolder(), *stamp};
    return DatabaseManager().RecoverDeadWriters(&taken);
}

bool TVODTableManager::UpdateProgressPercent(int32_t percent) {
    return Session().UpdateProgressPercent(percent);
}

// ---- TVODTableFileSession -----------------------------------------------------------

void TVODTableManager::ReportVerifying(const std::string& phase, const std::string& object,
                                       const std::string& detail) {
    Session().ReportVerifying(0, *table_, detail.empty() ? phase : phase + " " + detail);
}

void TVODTableManager::LogMessage(const std::string& text) {
    Session().LogMessage(text);
}

void TVODTableManager::StartProgress() {
    Session().StartProgress();
}

void TVODTableManager::FinishProgress() {
    Session().FinishProgress();
}

TVODCompressionManager& TVODTableManager::GetCompressionManager() {
    return Session().GetCompressionManager();
}

void TVODTableManager::RaiseBackupError(const std::string& detail) {
    RaiseVODError(voderr::Backup, voderr::BackupMsg,
                  {"database", DatabaseManager().GetDatabaseName(), detail});
}

void TVODTableManager::RaiseRestoreError(const std::string& detail) {
    RaiseVODError(voderr::Restore, voderr::RestoreMsg,
                  {"database", DatabaseManager().GetDatabaseName(), detail});
}

void TVODTableManager::RaiseTimestampFloor(int64_t value) {
    std::lock_guard<std::mutex> guard(TimestampMutex());
    LastTimestamp() = std::max(LastTimestamp(), value);
}
