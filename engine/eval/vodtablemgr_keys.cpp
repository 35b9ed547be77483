// Keys and constraints of a table: the key buffers of its indexes, and
// the checks of a row against NOT NULL columns, primary keys, unique keys,
// foreign keys (both ways) and check constraints.

#include <algorithm>
#include <exception>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodcatalogmgr.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/storage/vodlockmgr.h"

namespace {

inline constexpr char kNullPrimaryKeyDetail[] = "NULL values are not allowed in a primary key";
inline constexpr char kDuplicateKeyDetail[] = "Duplicate key %s found";
inline constexpr char kReferencedKeyDetail[] =
    "Foreign keys exist which refer to the primary or unique key %s in the %s %s";
inline constexpr char kNoParentKeyDetail[] =
    "The foreign key %s does not match any existing primary or unique key in the %s %s";
inline constexpr char kParentNotLockedDetail[] =
    "Cannot lock the matching primary or unique key %s in the %s %s";
inline constexpr char kParentNotUnlockedDetail[] =
    "Cannot unlock a primary or unique key %s in the %s %s";
inline constexpr char kCheckFalseDetail[] = "Check expression evaluated to False";
inline constexpr char kCheckConstraintOperation[] = "CHECK CONSTRAINT";

// The position of an index in its table's list; -1 when it is not there.
int32_t IndexNumber(const TVODBaseTable& table, const TVODIndex* index) {
    for (int32_t i = 0; index && i < table.Indexes().Count(); ++i) {
        if (table.Indexes().GetIndex(i) == index)
            return i;
    }
    return -1;
}

bool AnyNull(const TVODValues& values) {
    for (int32_t i = 0; i < values.Count(); ++i) {
        if (values.GetValue(i)->IsNull())
            return true;
    }
    return false;
}

bool AllNull(const TVODValues& values) {
    for (int32_t i = 0; i < values.Count(); ++i) {
        if (!values.GetValue(i)->IsNull())
            return false;
    }
    return true;
}

// The manager of a related table for one key check. One not open here
// (the relationship appeared after this table was opened with its related
// tables, as when another session added a foreign key) is opened for the
// check alone, shared and as the System user, and closed again after it.
class TRelatedForCheck {
public:
    TRelatedForCheck(TVODTableManager& self, TVODBaseTable& related) {
        manager_ = &related == &self.Table() ? &self : self.GetTableManager(related);
        // A table opened without its related tables (maintenance, a work
        // copy) opens none for a check either.
        const TVODBaseTable& table = self.Table();
        if ((manager_ && manager_->Opened) || table.HasWorkCopy || table.MaintenanceOpen)
            return;
        TVODSystemUserScope system(self.Session());
        manager_ = dynamic_cast<TVODTableManager*>(
            &self.DatabaseManager().GetTableManagers().GetManager(related));
        if (!manager_)
            return;
        const bool locked = manager_->LockObject(vodlock::Shared);
        try {
            manager_->Open(false);
        } catch (...) {
            if (locked)
                manager_->UnlockObject(vodlock::Shared);
            throw;
        }
        opened_ = true;
    }
    ~TRelatedForCheck() {
        if (!opened_)
            return;
        try {
            manager_->Close(false, false);
        } catch (...) {
            // The check's own outcome is what the caller must see.
        }
    }
    TRelatedForCheck(const TRelatedForCheck&) = delete;
    TRelatedForCheck& operator=(const TRelatedForCheck&) = delete;

    // Null only when the table has no manager at all.
    TVODTableManager* Manager() const { return manager_; }
    // Whether the table was opened for this check alone (and closes after).
    bool OpenedForCheck() const { return opened_; }

private:
    TVODTableManager* manager_ = nullptr;
    bool opened_ = false;
};

}  // namespace

// ---- key buffers ---------------------------------------------------------------------

TVODContainedIndexKeyValues& TVODTableManager::GetKeyBuffer(int32_t indexNo) {
    if (indexNo < 0 || indexNo >= static_cast<int32_t>(keyBuffers_.size()))
        RaiseMetadataError("The index number " + std::to_string(indexNo) + " is not valid");
    std::unique_ptr<TVODContainedIndexKeyValues>& key = keyBuffers_[indexNo];
    if (!key)
        key = std::make_unique<TVODContainedIndexKeyValues>(&indexManager_->Layout(indexNo));
    return *key;
}

TVODContainedIndexKeyValues& TVODTableManager::BuildKey(const TVODRowValues& row, int32_t indexNo,
                                                        bool withRowID) {
    TVODContainedIndexKeyValues& key = GetKeyBuffer(indexNo);
    const TVODIndexColumnDefs& columns = table_->GetIndexes().Index(indexNo).GetIndexColumns();
    key.UseColumns(columns.Count());
    for (int32_t i = 0; i < columns.Count(); ++i)
        key.GetValue(i)->Assign(*row.GetValue(columns.ColumnIndex(i)));
    key.SetRowID(withRowID ? row.GetValue(0)->GetAsInteger() : 0);
    return key;
}

const TVODKeyValues& TVODTableManager::KeyForInsert(const TVODRowValues& row, int32_t indexNo,
                                                    bool withRowID) {
    const TVODIndexColumnDefs& columns = table_->GetIndexes().Index(indexNo).GetIndexColumns();
    const TVODIndexLayout* layout = &indexManager_->Layout(indexNo);
    if (!insertKey_)
        insertKey_ = std::make_unique<TVODRowKeyValues>(layout);
    TVODRowKeyValues& key = *insertKey_;
    key.SetLayout(layout);
    key.Clear();
    for (int32_t i = 0; i < columns.Count(); ++i)
        key.Add(row.GetValue(columns.ColumnIndex(i)));
    if (!key.HoldKeyValuesAsIs())
        return BuildKey(row, indexNo, withRowID);
    key.SetRowID(withRowID ? row.GetValue(0)->GetAsInteger() : 0);
    return key;
}

TVODContainedIndexKeyValues* TVODTableManager::BuildPrimaryKey(const TVODRowValues& row) {
    int32_t indexNo = table_->Indexes().FindIndexByType(kIndexTypePrimaryKey);
    return indexNo < 0 ? nullptr : &BuildKey(row, indexNo, false);
}

std::string TVODTableManager::GetKeyText(const TVODRowValues& row) {
    if (TVODContainedIndexKeyValues* key = BuildPrimaryKey(row))
        return KeyValuesToText(*key);
    return row.GetValue(0)->GetAsString();
}

bool TVODTableManager::KeyExists(int32_t indexNo, const TVODValues& key, int32_t exceptRowNo) {
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    // Keys inserted in ascending order (new IDs) follow the index's last
    // key: that answers without a search and a copy of the leaf.
    bool retry = false;
    if (nav.FollowsLastKey(key, retry))
        return false;
    for (int32_t attempt = 0;; ++attempt) {
        retry = false;
        int answer = nav.Find(key, 0, retry, false);
        while (!retry && answer == 0 && nav.HasCurrentKey()) {
            if (nav.GetCurrentRowNo() != exceptRowNo)
                return true;
            if (!nav.Next(retry) || retry || nav.AtEOF)
                break;
            answer = nav.CurrentKey().Compare(key, 0, false) == 0 ? 0 : 1;
        }
        if (!retry)
            return false;
        if (attempt >= 1000)
            indexManager_->RaiseCorrupt("The table keeps changing while it is read");
    }
}

// ---- errors ------------------------------------------------------------------------

void TVODTableManager::RaiseMetadataError(const std::string& detail) {
    RaiseVODError(voderr::Metadata, voderr::MetadataMsg,
                  {table_->GetTypeName(), table_->GetName(), detail});
}

void TVODTableManager::RaiseRepairRequired() {
    RaiseVODError(voderr::Metadata, voderr::MetadataMsg,
                  {table_->GetTypeName(), table_->GetName(), voderr::RepairRequiredDetail});
}

void TVODTableManager::RaiseNotNullViolation(const TVODColumn& column) {
    if (!column.ErrorMessage().empty())
        throw EVODException(column.ErrorCode() != 0 ? column.ErrorCode() : voderr::Constraint,
                            column.ErrorMessage());
    RaiseVODError(
        voderr::Constraint, voderr::NotNullMsg,
        {column.GetTypeName(), column.GetName(), table_->GetTypeName(), table_->GetName()});
}

void TVODTableManager::RaiseCheckNotOpen(const TVODBaseTable& table) {
    RaiseVODError(voderr::NotOpen, voderr::NotOpenMsg,
                  {table.GetTypeName(), table.GetName(), kCheckConstraintOperation});
}

void TVODTableManager::RaiseConstraintViolation(const TVODConstraint& constraint,
                                                const std::string& detail, int32_t code) {
    int32_t errorCode = code != 0                     ? code
                        : constraint.ErrorCode() != 0 ? constraint.ErrorCode()
                                                      : voderr::Constraint;
    if (!constraint.ErrorMessage().empty())
        throw EVODException(errorCode, constraint.ErrorMessage());
    throw EVODException(
        errorCode,
        ComposeMessage(voderr::ConstraintMsg, {constraint.GetTypeDescription(), constraint.Name(),
                                               table_->GetTypeName(), table_->GetName(), detail}));
}

// ---- rows against the constraints -----------------------------------------------------

void TVODTableManager::CheckRow(TVODRowValues& row, int32_t rowNo, int32_t operation,
                                bool foreignKeysOnly) {
    try {
        // Updates and deletes compare with the stored row under the row
        // navigator.
        if ((operation == vodcheck::Update || operation == vodcheck::Delete) && rowNo > 0 &&
            RowNavigator()->GetCurrentRowNo() != rowNo)
            GotoRow(rowNo);
        TVODColumns& columns = table_->Columns();
        for (int32_t i = 0; i < columns.Count(); ++i) {
            TVODColumn* column = columns.GetColumn(i);
            if (column->NotNull() && row.GetValue(i)->IsNull())
                RaiseNotNullViolation(*column);
        }
        TVODConstraints& constraints = table_->Constraints();
        for (int32_t i = 0; i < constraints.Count(); ++i)
            CheckConstraint(*constraints.GetConstraint(i), row, rowNo, operation, foreignKeysOnly);
    } catch (...) {
        if (!HoldsParentKeysToTransactionEnd())
            ReleaseReferencedParentKeyLocks(false);
        throw;
    }
}

void TVODTableManager::CheckConstraint(TVODConstraint& constraint, TVODRowValues& row,
                                       int32_t rowNo, int32_t operation, bool foreignKeysOnly) {
    if (constraint.IsInternal())
        return;
    switch (constraint.ConstraintType()) {
        case vodconstraint::PrimaryKey:
        case vodconstraint::Unique:
            if (!foreignKeysOnly)
                CheckKeyConstraint(constraint, row, rowNo, operation);
            break;
        case vodconstraint::ForeignKey:
            CheckForeignKey(constraint, row, operation, foreignKeysOnly);
            break;
        case vodconstraint::Check:
            if (!foreignKeysOnly)
                CheckCheckConstraint(constraint, row);
            break;
        default:
            break;
    }
}

bool TVODTableManager::ConstraintColumnsChanged(const TVODRowValues& row,
                                                const TVODConstraint& constraint) {
    int32_t indexNo = IndexNumber(*table_, constraint.GetIndex());
    if (indexNo >= 0)
        return KeyColumnsChanged(row, indexNo);
    const TVODRowValues& stored = RowNavigator()->CurrentValues();
    TVODConstraintColumns* columns = constraint.Columns();
    for (int32_t i = 0; columns && i < columns->Count(); ++i) {
        TVODColumn* column = columns->GetConstraintColumn(i)->GetColumn();
        int32_t position = column->Position();
        if (row.GetValue(position)->Compare(*stored.GetValue(position), 0, false,
                                            column->GetCollation()) != 0)
            return true;
    }
    return false;
}

void TVODTableManager::CheckKeyConstraint(TVODConstraint& constraint, TVODRowValues& row,
                                          int32_t rowNo, int32_t operation) {
    int32_t indexNo = IndexNumber(*table_, constraint.GetIndex());
    if (indexNo < 0)
        RaiseMetadataError("The " + constraint.GetTypeDescription() + " " + constraint.Name() +
                           " has no index");
    bool keyChanged = operation == vodcheck::Update && ConstraintColumnsChanged(row, constraint);
    if (operation == vodcheck::Insert || operation == vodcheck::Verify || keyChanged) {
        TVODContainedIndexKeyValues& key = BuildKey(row, indexNo, false);
        bool primary = constraint.ConstraintType() == vodconstraint::PrimaryKey;
        if (primary && AnyNull(key))
            RaiseConstraintViolation(constraint, kNullPrimaryKeyDetail);
        if (primary || !AllNull(key)) {
            if (KeyExists(indexNo, key, operation == vodcheck::Insert ? 0 : rowNo))
                RaiseConstraintViolation(
                    constraint, ComposeMessage(kDuplicateKeyDetail, {KeyValuesToText(key)}));
        }
    }
    if (operation == vodcheck::Delete || keyChanged)
        CheckReferringForeignKeys(constraint, row, operation);
}

void TVODTableManager::CheckReferringForeignKeys(TVODConstraint& constraint, TVODRowValues& row,
                                                 int32_t operation) {
    TVODSourceConstraints* sources = constraint.SourceConstraints();
    if (!sources || sources->Count() == 0)
        return;
    int32_t indexNo = IndexNumber(*table_, constraint.GetIndex());
    // The old key: the stored row under the row navigator.
    TVODContainedIndexKeyValues oldKey(&indexManager_->Layout(indexNo));
    const TVODRowValues& stored = RowNavigator()->CurrentValues();
    const TVODIndexColumnDefs& keyColumns = table_->GetIndexes().Index(indexNo).GetIndexColumns();
    for (int32_t i = 0; i < keyColumns.Count(); ++i)
        oldKey.GetValue(i)->Assign(*stored.GetValue(keyColumns.ColumnIndex(i)));
    if (AnyNull(oldKey))
        return;
    int32_t rowNo = static_cast<int32_t>(RowNavigator()->GetCurrentRowNo());
    for (int32_t s = 0; s < sources->Count(); ++s) {
        TVODSourceConstraint* source = sources->GetSource(s);
        TVODBaseTable* referring = source->GetTable();
        TVODConstraint* foreignKey = source->GetConstraint();
        if (!referring || !foreignKey)
            continue;
        TRelatedForCheck related(*this, *referring);
        TVODTableManager* manager = related.Manager();
        if (!manager || !manager->Opened)
            RaiseCheckNotOpen(*referring);
        int32_t fkIndexNo = IndexNumber(*referring, foreignKey->GetIndex());
        if (fkIndexNo < 0)
            manager->RaiseMetadataError("The " + foreignKey->GetTypeDescription() + " " +
                                        foreignKey->Name() + " has no index");
        bool referenced = false;
        if (manager == this) {
            if (operation == vodcheck::Update) {
                // The row itself may refer to its own old key.
                const TVODIndexColumnDefs& fkColumns =
                    table_->GetIndexes().Index(fkIndexNo).GetIndexColumns();
                bool same = fkColumns.Count() == oldKey.Count();
                for (int32_t i = 0; same && i < fkColumns.Count(); ++i)
                    same = row.GetValue(fkColumns.ColumnIndex(i))
                               ->Compare(*oldKey.GetValue(i), 0, false,
                                         fkColumns.GetCollation(i)) == 0;
                referenced = same;
            }
            if (!referenced) {
                TVODContainedIndexKeyValues& key = GetKeyBuffer(fkIndexNo);
                key.UseColumns(oldKey.Count());
                for (int32_t i = 0; i < oldKey.Count(); ++i)
                    key.GetValue(i)->Assign(*oldKey.GetValue(i));
                key.SetRowID(0);
                referenced = KeyExists(fkIndexNo, key, rowNo);
            }
        } else {
            TVODReadScope read(*manager);
            TVODContainedIndexKeyValues& key = manager->GetKeyBuffer(fkIndexNo);
            key.UseColumns(oldKey.Count());
            for (int32_t i = 0; i < oldKey.Count(); ++i)
                key.GetValue(i)->Assign(*oldKey.GetValue(i));
            key.SetRowID(0);
            referenced = manager->KeyExists(fkIndexNo, key, 0);
        }
        if (referenced)
            manager->RaiseConstraintViolation(
                *foreignKey,
                ComposeMessage(kReferencedKeyDetail, {KeyValuesToText(oldKey),
                                                      table_->GetTypeName(), table_->GetName()}));
    }
}

void TVODTableManager::CheckForeignKey(TVODConstraint& constraint, TVODRowValues& row,
                                       int32_t operation, bool foreignKeysOnly) {
    if (operation != vodcheck::Insert && operation != vodcheck::Verify &&
        !(operation == vodcheck::Update && ConstraintColumnsChanged(row, constraint)))
        return;
    TVODBaseTable* target = constraint.GetTargetTable();
    TVODConstraint* targetKey = constraint.GetTargetConstraint();
    if (!target || !targetKey)
        RaiseMetadataError("The " + constraint.GetTypeDescription() + " " + constraint.Name() +
                           " has no referenced key");
    if (target->IsWorkCopy() && !foreignKeysOnly) {
        table_->ForeignKeyCheckDeferred = true;
        return;
    }
    int32_t indexNo = IndexNumber(*table_, constraint.GetIndex());
    if (indexNo < 0)
        RaiseMetadataError("The " + constraint.GetTypeDescription() + " " + constraint.Name() +
                           " has no index");
    // The foreign key's own index buffer holds the key: nothing below uses
    // that buffer (a parent key in this table is another index, since a
    // key on the very same columns is the row's own).
    const TVODContainedIndexKeyValues& values = BuildKey(row, indexNo, false);
    if (AnyNull(values))
        return;
    TRelatedForCheck related(*this, *target);
    TVODTableManager* manager = related.Manager();
    if (!manager || !manager->Opened)
        RaiseCheckNotOpen(*target);
    int32_t targetIndexNo = IndexNumber(*target, targetKey->GetIndex());
    if (targetIndexNo < 0)
        manager->RaiseMetadataError("The " + targetKey->GetTypeDescription() + " " +
                                    targetKey->Name() + " has no index");
    if (manager == this) {
        // A row may refer to its own key.
        const TVODIndexColumnDefs& keyColumns =
            table_->GetIndexes().Index(targetIndexNo).GetIndexColumns();
        bool own = keyColumns.Count() == values.Count();
        for (int32_t i = 0; own && i < keyColumns.Count(); ++i)
            own = row.GetValue(keyColumns.ColumnIndex(i))
                      ->Compare(*values.GetValue(i), 0, false, keyColumns.GetCollation(i)) == 0;
        if (own)
            return;
    }
    if (manager != this && !related.OpenedForCheck() &&
        ParentKeyStillLocked(constraint, *manager, values))
        return;
    bool exists = false;
    bool locked = false;
    {
        // The parents of one statement's rows are looked up under one read
        // lock taken in the lock file, its byte lingering from one check to
        // the next (the statement's end gives it back): no other session
        // commits to the parent table between two of the checks, so each
        // finds what the same check under a lock of its own would find.
        std::unique_ptr<TVODReadScope> read;
        if (manager != this)
            read = std::make_unique<TVODReadScope>(*manager, statementParentKeys_);
        TVODContainedIndexKeyValues& key = manager->GetKeyBuffer(targetIndexNo);
        key.UseColumns(values.Count());
        for (int32_t i = 0; i < values.Count(); ++i)
            key.GetValue(i)->Assign(*values.GetValue(i));
        key.SetRowID(0);
        exists = manager->KeyExists(targetIndexNo, key, 0);
        if (exists) {
            locked = manager->LockParentKeyRow(targetIndexNo);
            if (locked && std::find(lockedParents_.begin(), lockedParents_.end(), manager) ==
                              lockedParents_.end())
                lockedParents_.push_back(manager);
            if (locked && manager != this && !related.OpenedForCheck())
                RememberParentKey(constraint, *manager, targetIndexNo, values);
            if (locked && manager != this && HoldsParentKeysToTransactionEnd())
                KeepParentOpen(*manager);
        }
    }
    if (!exists)
        RaiseConstraintViolation(
            constraint,
            ComposeMessage(kNoParentKeyDetail,
                           {KeyValuesToText(values), target->GetTypeName(), target->GetName()}));
    if (!locked)
        RaiseConstraintViolation(
            constraint,
            ComposeMessage(kParentNotLockedDetail,
                           {KeyValuesToText(values), target->GetTypeName(), target->GetName()}),
            voderr::RowLock);
}

void TVODTableManager::CheckCheckConstraint(TVODConstraint& constraint, TVODRowValues& row) {
    TVODExprToken* tree = CompiledTree(constraint.CheckExpr());
    if (!tree)
        RaiseMetadataError("The check constraint " + constraint.Name() + " is not compiled");
    bool failed = false;
    WithRow(&row, [&] {
        Evaluator().EvaluateExpression(tree);
        const TVODValue& result = *tree->Value;
        failed = !result.IsNull() && !result.GetAsBoolean();
    });
    if (failed)
        RaiseConstraintViolation(constraint, kCheckFalseDetail);
}

// ---- parent keys remembered through a statement ------------------------------------------

bool TVODTableManager::ParentKeyStillLocked(const TVODConstraint& constraint,
                                            TVODTableManager& parent, const TVODValues& key) {
    if (!statementParentKeys_)
        return false;
    for (const TParentKeyHit& hit : parentKeyHits_) {
        if (hit.constraint != &constraint)
            continue;
        // The parent table must be unchanged, and the row still locked as a
        // parent key (another release, a failed row or a close drops it)
        // unless the parent table is this session's transaction's whole.
        if (hit.parent != &parent || !parent.Opened ||
            parent.GetChangeCounter() != hit.parentChangeCounter || hit.key->Count() != key.Count())
            return false;
        if (!parent.HeldByDatabaseTransaction() &&
            (!parent.parentKeyLocks_ || !parent.parentKeyLocks_->IsLocked(hit.parentRowNo) ||
             !parent.rowLocks_->IsLocked(hit.parentRowNo)))
            return false;
        // Equal in binary comparison: the very key found, not one that only
        // collates alike.
        for (int32_t i = 0; i < key.Count(); ++i)
            if (hit.key->GetValue(i)->Compare(*key.GetValue(i), 0, false, 0) != 0)
                return false;
        return true;
    }
    return false;
}

void TVODTableManager::RememberParentKey(const TVODConstraint& constraint, TVODTableManager& parent,
                                         int32_t targetIndexNo, const TVODValues& key) {
    if (!statementParentKeys_)
        return;
    const int32_t rowNo =
        static_cast<int32_t>(parent.IndexNavigator(targetIndexNo).GetCurrentRowNo());
    // Only a row this check locked itself, or a row of a parent table that
    // this session's database transaction holds: a cursor's row lock, or a
    // table lock of another kind, ends on its own terms.
    if (!parent.parentKeyLocks_->IsLocked(rowNo) && !parent.HeldByDatabaseTransaction())
        return;
    auto hit = std::find_if(parentKeyHits_.begin(), parentKeyHits_.end(),
                            [&](const TParentKeyHit& h) { return h.constraint == &constraint; });
    if (hit == parentKeyHits_.end()) {
        parentKeyHits_.emplace_back();
        hit = parentKeyHits_.end() - 1;
        hit->constraint = &constraint;
    }
    if (!hit->key || hit->parent != &parent)
        hit->key = std::make_unique<TVODContainedIndexKeyValues>(
            &indexManager_->Layout(IndexNumber(*table_, constraint.GetIndex())));
    hit->parent = &parent;
    hit->parentRowNo = rowNo;
    hit->parentChangeCounter = parent.GetChangeCounter();
    hit->key->Assign(key);
}

void TVODTableManager::EndStatementParentKeys(bool raiseOnFailure) {
    statementParentKeys_ = false;
    parentKeyHits_.clear();
    // The read byte of the statement's last parent check goes back first.
    std::exception_ptr lingering;
    try {
        DatabaseManager().GetLockManager().ReleaseLingeringRead();
    } catch (...) {
        lingering = std::current_exception();
    }
    auto reportLingering = [&] {
        if (lingering && raiseOnFailure)
            std::rethrow_exception(lingering);
    };
    // A statement inside a database transaction leaves its parents locked
    // for the transaction's end: the rows naming them are not committed.
    if (InTransaction() && !InBulkUpdate()) {
        reportLingering();
        return;
    }
    try {
        ReleaseReferencedParentKeyLocks(raiseOnFailure);
    } catch (...) {
        CloseKeptParents();
        throw;
    }
    CloseKeptParents();
    reportLingering();
}

void TVODTableManager::ReleaseHeldParentKeys() noexcept {
    try {
        DatabaseManager().GetLockManager().ReleaseLingeringRead();
    } catch (...) {
        // Closing the lock file gives the byte back at the latest.
    }
    try {
        ReleaseReferencedParentKeyLocks(false);
    } catch (...) {
        // A lock that cannot be released goes with the close below.
    }
    CloseKeptParents();
}

void TVODTableManager::KeepParentOpen(TVODTableManager& parent) {
    if (std::find(keptParents_.begin(), keptParents_.end(), &parent) != keptParents_.end())
        return;
    // A parent's row locks go with its close, so a parent the statement
    // would otherwise close stays open, shared, as long as they are held.
    TVODSystemUserScope system(Session());
    const bool locked = parent.LockObject(vodlock::Shared);
    try {
        parent.Open(false);
    } catch (...) {
        if (locked)
            parent.UnlockObject(vodlock::Shared);
        throw;
    }
    keptParents_.push_back(&parent);
}

void TVODTableManager::CloseKeptParents() noexcept {
    std::vector<TVODTableManager*> parents;
    parents.swap(keptParents_);
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
        try {
            (*it)->Close(false, false);
        } catch (...) {
            // The transaction's own outcome is what the caller must see.
        }
    }
}

bool TVODTableManager::HeldByDatabaseTransaction() const {
    // A table enlisted in a database transaction holds its transaction lock
    // until the transaction ends: no other session changes it before then.
    return InTransaction() && !InBulkUpdate() && table_->HoldsLock(vodlock::Transaction);
}

bool TVODTableManager::HoldsParentKeysToTransactionEnd() const {
    // Until the rows that name a parent row are committed, another session
    // must not delete it or change its key: the check that found it would
    // no longer hold once they are.
    return InTransaction();
}

void TVODTableManager::ReleaseReferencedParentKeyLocks(bool raiseOnFailure,
                                                       bool keepStatementKeys) {
    if (!keepStatementKeys)
        parentKeyHits_.clear();
    std::vector<TVODTableManager*> parents;
    parents.swap(lockedParents_);
    TVODTableManager* failedParent = nullptr;
    for (TVODTableManager* parent : parents) {
        std::vector<int32_t> keep;
        for (const TParentKeyHit& hit : parentKeyHits_)
            if (hit.parent == parent)
                keep.push_back(hit.parentRowNo);
        if (!parent->ReleaseParentKeyLocks(keep) && !failedParent)
            failedParent = parent;
        if (!keep.empty())
            lockedParents_.push_back(parent);
    }
    if (!failedParent || !raiseOnFailure)
        return;
    // The locks of all keys go together, so no single key value names the
    // row: the detail names the referenced key constraint and its table.
    TVODConstraints& constraints = table_->Constraints();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
        TVODConstraint* constraint = constraints.GetConstraint(i);
        if (constraint->ConstraintType() == vodconstraint::ForeignKey &&
            constraint->GetTargetTable() == &failedParent->Table())
            RaiseConstraintViolation(
                *constraint,
                ComposeMessage(
                    kParentNotUnlockedDetail,
                    {constraint->GetTargetConstraint() ? constraint->GetTargetConstraint()->Name()
                                                       : std::string(),
                     failedParent->Table().GetTypeName(), failedParent->Table().GetName()}),
                voderr::RowUnlock);
    }
    failedParent->RaiseCannotUnlockRow();
}
