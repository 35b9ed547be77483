// Verification, repair and optimization of a table.
//
// Verification runs in two passes. The file pass checks each file's block
// structure (engine/storage/vodverify*.cpp). The logical pass then reads
// every row: its BLOB references against the BLOB file (each chain owned
// by one row, sizes and row versions agreeing), its constraints, and its
// keys in every index. Findings are logged, never raised. Repair is the
// same walk with fixing switched on: a bad BLOB reference is cleared, a row
// whose own content breaks a constraint is deleted, and an index that lacks
// a key or holds keys no row accounts for is rebuilt from the rows. An
// index is never trusted over the rows.
//
// Optimization copies the rows in the order of one index into a work copy
// of the table (another manager), keeping row IDs.

#include <exception>
#include <memory>
#include <vector>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablefileset.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodverify.h"

namespace {

std::string NowText() {
    return TimestampToText(true, GetCurrentTimestampValue(false));
}

// Logs the start line at once and the end line however the run ends.
class TRunLines {
public:
    TRunLines(TVODTableManager& manager, const char* what) : manager_(manager), what_(what) {
        Log("started");
    }
    ~TRunLines() {
        try {
            Log("ended");
        } catch (...) {
            // The run's own outcome is what the caller must see.
        }
    }
    TRunLines(const TRunLines&) = delete;
    TRunLines& operator=(const TRunLines&) = delete;

private:
    void Log(const char* when) {
        TVODBaseTable& table = manager_.Table();
        manager_.LogMessage(
            ComposeMessage("%s of the %s %s %s at %s",
                           {what_, table.GetTypeName(), table.GetName(), when, NowText()}));
    }
    TVODTableManager& manager_;
    const char* what_;
};

}  // namespace

void DeleteRowSlot(TVODRowsetManager& rows, TVODRowsetRow* row) {
    row->SetStatus(kRowDeleted);
    row->IncUpdateCounter();
    rows.FreeBlock(row);
    rows.DecRowCount();
}

// ---- verification -------------------------------------------------------------------

void TVODTableManager::LogVerificationError(const std::string& detail, const TVODColumn* column,
                                            bool repair) {
    const std::string fixed = repair ? "Fixed" : "Not Fixed";
    if (column) {
        LogMessage(ComposeMessage("Verification error for the %s %s in the %s %s (%s) - %s",
                                  {column->GetTypeName(), column->GetName(), table_->GetName(),
                                   table_->GetTypeName(), detail, fixed}));
        return;
    }
    LogMessage(ComposeMessage("Verification error for the %s %s (%s) - %s",
                              {table_->GetName(), table_->GetTypeName(), detail, fixed}));
}

bool TVODTableManager::VerifyFiles(bool& errors, bool repair) {
    std::vector<TVODTableFileManager*> files{rowsetManager_.get(), indexManager_.get()};
    if (HasBlobFile())
        files.push_back(&BlobFile());
    if (HasPublishFile())
        files.push_back(&PublishedFile());
    for (TVODTableFileManager* file : files) {
        bool found = false;
        bool going =
            CreateTableFileVerifier(*file, *this, rowsetManager_.get())->Verify(found, repair);
        errors = errors || found;
        if (!going)
            return false;
    }
    return true;
}

bool TVODTableManager::CheckRowBlobs(TVODRowsetRowValues& values, TVODRowsetRow& row,
                                     TVODSparseBitmap& seen, bool& errors, bool repair) {
    TVODColumns& columns = table_->Columns();
    const int32_t blobCount = HasBlobFile() ? BlobFile().GetBlockCount() : 0;
    bool changed = false;
    for (int32_t c = 0; c < columns.Count(); ++c) {
        TVODColumn& column = *columns.GetColumn(c);
        if (!column.IsLargeObject() || column.IsComputed())
            continue;
        TVODRowValue& value = *values.RowValue(c);
        const int32_t block = value.GetBlobBlock();
        const int32_t size = value.GetBlobSize();
        auto report = [&](const char* pattern, int64_t shown) {
            LogVerificationError(
                ComposeMessage(pattern, {GetKeyText(values), std::to_string(shown)}), &column,
                repair);
            errors = true;
        };
        bool badBlock = false;
        if (block >= 1 && block <= blobCount) {
            if (seen.IsBitSet(block)) {
                report("Invalid BLOB block number in the row %s (%s)", block);
                badBlock = true;
            } else {
                seen.SetBit(block);
                TVODChainBlockPin pin(BlobFile());
                pin.Reset(BlobFile().ReadBlock(block, false, 1));
                auto& start = static_cast<TVODBlobBlock&>(*pin.Get());
                if (start.GetBlockType() != kChainStartBlock) {
                    report("Invalid BLOB block number in the row %s (%s)", start.GetBlockType());
                    badBlock = true;
                } else {
                    if (start.GetTotalSize() != size) {
                        report("Invalid BLOB size in the row %s (%s)", start.GetTotalSize());
                        if (repair) {
                            value.SetBlobSize(start.GetTotalSize());
                            changed = true;
                        }
                    }
                    if (start.GetRowVersion() != row.GetVersion()) {
                        report("Invalid BLOB row version in the row %s (%s)",
                               start.GetRowVersion());
                        if (repair)
                            start.SetRowVersion(row.GetVersion());
                    }
                }
            }
        } else if (block != 0) {
            report("Invalid BLOB block number in the row %s (%s)", block);
            badBlock = true;
        }
        if (badBlock && repair) {
            value.SetBlobBlock(0);
            value.SetBlobSize(0);
            changed = true;
        }
    }
    if (changed)
        row.SetModified(true);
    return changed;
}

bool TVODTableManager::HasRowKeys(const TVODRowValues& row, int32_t rowNo, int32_t indexNo,
                                  int64_t& keys) {
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    const TVODIndexDef& index = table_->GetIndexes().Index(indexNo);
    if (!index.IsTextIndex()) {
        ++keys;
        return nav.HasKeyForRow(BuildKey(row, indexNo, !index.IsPrimaryKey()), rowNo);
    }
    const int32_t rowID = row.GetValue(0)->GetAsInteger();
    TVODContainedIndexKeyValues& key = GetKeyBuffer(indexNo);
    bool all = true;
    for (const std::string& word : BuildWords(row, indexNo)) {
        ++keys;
        key.SetAllNull();
        key.GetValue(0)->SetAsString(word);
        key.SetRowID(rowID);
        all = all && nav.HasKeyForRow(key, rowNo);
    }
    return all;
}

bool TVODTableManager::VerifyRows(bool& errors, bool repair) {
    TVODIndexes& indexes = table_->Indexes();
    const int32_t indexCount = indexes.Count();
    auto markAll = [&] {
        for (int32_t i = 0; i < indexCount; ++i)
            indexes.GetIndex(i)->SetRebuild(true);
    };
    ReportVerifying("Verifying table contents (logical)", std::string(), std::string());
    TVODProgressRun progress(*this);
    TVODSparseBitmap seen(true, false);
    seen.Size = HasBlobFile() ? BlobFile().GetBlockCount() : 0;
    // Keys each index must hold for the rows that stay; more keys than
    // that in an index are keys without a row.
    std::vector<int64_t> keyCounts(indexCount, 0);
    TVODRowsetRowValues values(table_->GetColumns(), this);
    const int32_t slots = GetRowSlotCount();
    bool going = true;
    for (int32_t rowNo = 1; rowNo <= slots && going; ++rowNo) {
        {
            TVODStoredRowScope row(*this, values, rowNo);
            if (row->GetStatus() != kRowDeleted) {
                CheckRowBlobs(values, *row.Get(), seen, errors, repair);
                bool deleted = false;
                try {
                    GotoRow(rowNo);
                    CheckRow(values, rowNo, vodcheck::Verify, false);
                    ReleaseReferencedParentKeyLocks(false);
                } catch (const EVODException& error) {
                    ReleaseReferencedParentKeyLocks(false);
                    // Only a row that breaks a constraint by its own content
                    // goes; a check that cannot run (a related table not
                    // open, a lock) says nothing about the row.
                    if (error.ErrorCode() == voderr::Constraint) {
                        LogVerificationError(ComposeMessage("Row %s deleted (%s)",
                                                            {GetKeyText(values), error.ErrorMsg()}),
                                             nullptr, repair);
                        errors = true;
                        if (repair) {
                            DeleteRowSlot(*rowsetManager_, row.Get());
                            RowsDeleted = 1;
                            markAll();
                            deleted = true;
                        }
                    }
                } catch (const std::exception&) {
                    ReleaseReferencedParentKeyLocks(false);
                }
                for (int32_t i = 0; i < indexCount && !deleted; ++i) {
                    TVODIndex& index = *indexes.GetIndex(i);
                    if (index.GetRebuild())
                        continue;
                    bool present = false;
                    try {
                        present = HasRowKeys(values, rowNo, i, keyCounts[i]);
                    } catch (const EVODException&) {
                        // An index that cannot be searched is rebuilt.
                    }
                    if (!present) {
                        errors = true;
                        index.SetRebuild(true);
                    }
                }
            }
        }
        going = UpdateProgressPercent(ProgressPercent(rowNo, slots));
    }
    if (going) {
        for (int32_t i = 0; i < indexCount; ++i) {
            TVODIndex& index = *indexes.GetIndex(i);
            if (!index.GetRebuild() && indexManager_->Record(i).LeafKeyCount != keyCounts[i]) {
                errors = true;
                index.SetRebuild(true);
            }
        }
    }
    return going;
}

bool TVODTableManager::RebuildMarkedIndexes() {
    TVODIndexes& indexes = table_->Indexes();
    KeysInvalid = 0;
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        TVODIndex& index = *indexes.GetIndex(i);
        if (!index.GetRebuild())
            continue;
        Session().ReportVerifying(0, *table_,
                                  ComposeMessage("Rebuilding index %s", {index.GetName()}));
        RemoveIndexForAlter(i);
        if (!RebuildIndex(i, true))
            return false;
        index.SetRebuild(false);
    }
    return true;
}

bool TVODTableManager::VerifyTable(bool& errors, bool repair, bool structureOnly) {
    TRunLines lines(*this, "Verification");
    RowsDeleted = 0;
    KeysInvalid = 0;
    TVODIndexes& indexes = table_->Indexes();
    for (int32_t i = 0; i < indexes.Count(); ++i)
        indexes.GetIndex(i)->SetRebuild(false);
    bool going = VerifyFiles(errors, repair);
    if (!going || structureOnly) {
        if (going && repair && errors) {
            MarkHeadersDirty();
            FlushChanges(false);
        }
        return going;
    }
    if (!repair && errors) {
        // Without repair the files keep what the file pass found, and a
        // row file shorter than its count, or a broken chain, may stop the
        // row walk: the table is reported damaged either way, so such a
        // stop ends the verification instead of failing it.
        try {
            return VerifyRows(errors, repair);
        } catch (const EVODException& error) {
            if (error.ErrorCode() != voderr::Corrupt)
                throw;
            LogVerificationError(error.ErrorMsg(), nullptr, repair);
            return true;
        }
    }
    going = VerifyRows(errors, repair);
    if (!going || !repair)
        return going;
    if (errors) {
        MarkHeadersDirty();
        FlushChanges(false);
    }
    try {
        going = RebuildMarkedIndexes();
    } catch (const std::exception&) {
        // A rebuild that fails starts over once from an empty index file
        // with every index marked; a second failure propagates.
        indexManager_->Reset();
        for (int32_t i = 0; i < indexes.Count(); ++i)
            indexes.GetIndex(i)->SetRebuild(true);
        going = RebuildMarkedIndexes();
    }
    if (RowsDeleted || KeysInvalid) {
        bool found = false;
        CreateTableFileVerifier(*rowsetManager_, *this, rowsetManager_.get())
            ->Verify(found, repair);
        errors = errors || found;
    }
    if (errors) {
        MarkHeadersDirty();
        FlushChanges(false);
    }
    // Rebuilt indexes keep the index file's backup until they are whole on
    // disk; no catalog change follows a repair, so the change ends here.
    if (indexManager_->IsWriteFlagHeld()) {
        SaveIndexChange();
        FinishIndexChange();
    }
    return going;
}

// ---- optimization -------------------------------------------------------------------

bool TVODTableManager::OptimizeInto(TVODTableManager& target, int32_t indexNo) {
    TRunLines lines(*this, "Optimization");
    TVODProgressRun progress(*this);
    TVODBaseTable& copy = target.Table();
    std::unique_ptr<TVODRowsetRow> buffer = target.NewRowBuffer();
    TVODRowsetRowValues values(copy.GetColumns(), &target);
    values.SetRow(buffer.get());
    TVODRowsetRowValues source(table_->GetColumns(), this);
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    const int32_t slots = std::max(GetRowSlotCount(), 1);
    int64_t copied = 0;
    bool going = true;
    bool retry = false;
    for (bool more = nav.First(retry); more && going; more = nav.Next(retry)) {
        if (retry)
            RaiseMetadataError("The table changed while it was optimized");
        const int32_t rowNo = static_cast<int32_t>(nav.GetCurrentRowNo());
        {
            TVODStoredRowScope row(*this, source, rowNo);
            buffer->Initialize();
            values.SetRow(buffer.get());
            values.SetAllNull();
            for (int32_t c = 0; c < source.Count() && c < values.Count(); ++c)
                values.GetValue(c)->Assign(*source.GetValue(c));
            int32_t newRowNo = 0, version = 0, updateCount = 0;
            target.PerformInsert(values, newRowNo, version, updateCount, true);
        }
        ++copied;
        going = UpdateProgressPercent(ProgressPercent(copied, slots));
    }
    if (!going)
        return false;
    if (copy.ForeignKeyCheckDeferred &&
        !target.CheckAllRows(vodcheck::Insert, "Checking constraints",
                             "The optimization could not complete due to an error with the row "
                             "%s (%s)"))
        return false;
    target.CopyHeaderCounters(*this);
    target.MarkHeadersDirty();
    return true;
}
