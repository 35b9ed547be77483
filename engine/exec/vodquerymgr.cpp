// The query manager: preparation, the result table and its reuse, result
// cursors, and the execution values that execution hands to the session.

#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodfreedblocks.h"

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodindexedlocalcursor.h"
#include "engine/exec/vodquerymgr_rows.h"
#include "engine/exec/vodqueryvalues.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/storage/vodspillfilemgr.h"
#include "platform/rtl/numbertext.h"

namespace {

// The aggregates the evaluator accumulates into a result slot.
bool IsAggregateCode(uint8_t code) {
    return IsAggregateFunctionCode(code) && code != efnRunSum;
}

// Whether WHERE conditions are left to test per generated row after the
// others went to the FROM tables.
bool HasRemainingWhere(const TVODExprToken& query) {
    const TVODExprToken* where = query.Item(eqiWhere);
    return where &&
           !(where->Kind == etkClause && where->Code == eclList && where->ItemCount() == 0);
}

// Whether the query has a sub-query of its own (not a derived table).
bool IsSubquery(const TVODExprToken& query) {
    return query.Code == eclCorrelatedQuery || query.Code == 142;
}

}  // namespace

// ---- the result table manager -----------------------------------------------------------

int32_t TVODQueryResultTableManager::GetChangeCounter() {
    if (!QueryManager || QueryManager->Executing)
        return TVODTableManager::GetChangeCounter();
    return static_cast<int32_t>(QueryManager->SumChangeCounters());
}

std::unique_ptr<TVODCursor> TVODQueryResultTableManager::CreateQueryCursor(const std::string& name,
                                                                           bool readOnly,
                                                                           bool indexed,
                                                                           bool withColumns) {
    lendingDefinitions_ = true;
    lendingBare_ = !withColumns;
    try {
        std::unique_ptr<TVODCursor> cursor = CreateCursor(name, readOnly, false, indexed);
        lendingDefinitions_ = lendingBare_ = false;
        return cursor;
    } catch (...) {
        lendingDefinitions_ = lendingBare_ = false;
        throw;
    }
}

void TVODQueryResultTableManager::CheckPrivilege(int32_t privilege, const std::string& operation) {
    if (QueryManager && QueryManager->Executing)
        return;
    TVODTableManager::CheckPrivilege(privilege, operation);
}

bool TVODQueryResultTableManager::AppendInBulk(TVODRowValues& newRow, int32_t& rowNo,
                                               int32_t& version, int32_t& updateCount) {
    if (!QueryManager || !QueryManager->Executing || !InBulkUpdate() || !BuildRowsArePlain())
        return false;
    // Named once: the check is made for every row.
    static const std::string kOperation = "INSERT";
    CheckNotReadOnly(kOperation);
    AppendPlainRow(newRow, rowNo, version, updateCount);
    return true;
}

void TVODQueryResultTableManager::AssignDefaults(TVODRowValues& row) {
    if (QueryManager && QueryManager->Executing && BuildRowsArePlain())
        return;
    TVODTableManager::AssignDefaults(row);
}

bool TVODQueryResultTableManager::MayBeKept() const {
    if (!Opened || OpenCount != 1 || LockHoldCount != 0 || InTransaction() || InBulkUpdate() ||
        blobs_.Spilling())
        return false;
    int64_t held = 0;
    for (TVODTableFileManager* file : FileSet()) {
        // A file never opened (a BLOB file no row needed) holds nothing.
        const TVODFileStream* stream = file->Stream();
        if (!stream)
            continue;
        const auto* spill = ExactOrDynamicCast<const TVODSpillFile>(stream->File());
        if (!spill || !spill->InMemory())
            return false;
        held += spill->MemoryCharged();
    }
    return held <= kMaxKeptResultBytes;
}

bool TVODQueryResultTableManager::BuildRowsArePlain() {
    if (!plainRowsKnown_) {
        plainRows_ = TakesPlainRows();
        plainRowsKnown_ = true;
    }
    return plainRows_;
}

// ---- construction ------------------------------------------------------------------------

TVODQueryManager::TVODQueryManager(TVODLocalExprEvaluator& evaluator, TVODExprToken& queryToken)
    : TVODExecutionManager(evaluator, queryToken) {
    slotContext_ = &Context();
    Context().QueryState = this;
    SetRebuildClass();
}

TVODQueryManager::~TVODQueryManager() {
    DetachResultCursor();
    try {
        ReleaseResult();
    } catch (const std::exception& error) {
        Session().LogError(error, 252);
    }
}

void TVODQueryManager::SetRebuildClass() {
    TVODExprToken& query = Token();
    const bool derived = query.Parent && query.Parent->Kind == etkTableRef;
    const bool setOperand = QueryHasSetOperation(query);
    if (query.ContainsInputParameter()) {
        if (setOperand || derived)
            RebuildFirstRun = true;
        else if (query.Code == eclCorrelatedQuery)
            RebuildAlways = true;
        else if (query.Code == 142)
            RebuildFirstRun = true;
        else
            RebuildWhenOpened = true;
        return;
    }
    RebuildAlways = QueryHasNoFrom(query) || query.Code == eclCorrelatedQuery;
}

// ---- preparation -------------------------------------------------------------------------

int32_t TVODQueryManager::SourceCount() const {
    const TVODExprToken* from = Token().Item(eqiFrom);
    return from ? from->ItemCount() : 0;
}

TVODCursorValue& TVODQueryManager::Source(int32_t index) const {
    TVODCursorValue* value = TVODCursorValue::Of(Token().Item(eqiFrom)->Item(index));
    if (!value)
        throw Exception("The FROM table " + IntToText(index + 1) + " has no row source");
    return *value;
}

void TVODQueryManager::BindAggregateSlots() {
    TVODExprToken& query = Token();
    const TVODExprToken* list = query.Item(eqiSelectList);
    const int32_t selectCount = list ? list->ItemCount() : 0;
    auto bind = [&](TVODExprToken& token) {
        if (token.Value)
            return;
        // An aggregate that is a select item's whole expression accumulates
        // in that item's value: a group then holds one value for it, not a
        // slot and a copy. Any other aggregate gets a slot behind the items.
        int32_t slot = -1;
        for (int32_t i = 0; slot < 0 && i < selectCount; ++i)
            if (list->Item(i)->Item(0) == &token)
                slot = i;
        if (slot < 0)
            slot = selectCount + extraAggregateSlots_++;
        auto value = std::make_unique<TVODAggregateFunctionReferenceValue>(slotContext_, slot);
        value->SetDataType(token.DataType);
        value->SetSubType(token.SubType);
        value->SetScale(token.Scale);
        value->SetCollation(token.Collation);
        token.Value = std::move(value);
        aggregates_.push_back(&token);
        aggregateSlots_.push_back(slot);
    };
    // Sub-queries keep their own aggregates, also those inside an argument
    // of this query's aggregate: the walk stops at them. The same walk
    // notes them, in every part, for Prepare.
    subQueries_.clear();
    for (int32_t part :
         {eqiSelectList, eqiFrom, eqiWhere, eqiGroupBy, eqiHaving, eqiSetOperand, eqiOrderBy}) {
        const bool aggregates = part == eqiSelectList || part == eqiHaving || part == eqiOrderBy;
        FindExprToken(
            query.Item(part),
            [&](const TVODExprToken& node) {
                if (node.Kind == etkQuery && &node != &query)
                    subQueries_.push_back(const_cast<TVODExprToken*>(&node));
                else if (aggregates && node.Kind == etkFunction && IsAggregateCode(node.Code))
                    bind(const_cast<TVODExprToken&>(node));
                return false;
            },
            [&](const TVODExprToken& node) { return node.Kind != etkQuery || &node == &query; });
    }
}

void TVODQueryManager::Prepare() {
    TVODExprToken& query = Token();
    TVODContextSwap swap(Evaluator(), &Context());
    if (!prepared_) {
        BindAggregateSlots();
        for (int32_t part :
             {eqiSelectList, eqiFrom, eqiWhere, eqiGroupBy, eqiHaving, eqiSetOperand, eqiOrderBy})
            Evaluator().PrepareExpression(query.Item(part));
        prepared_ = true;
    }
    PrepareSources();
    OnTableReferenced = [this](TVODQueryManager* sender, TVODVirtualTableManager* table) {
        AddReferencedTable(sender, table);
    };
    for (int32_t i = 0; i < SourceCount(); ++i) {
        TVODCursorValue& source = Source(i);
        if (TVODLocalCursor* cursor = source.Cursor())
            OnTableReferenced(this, cursor->TableManager);
        // A derived table's or a view's result is private to this session:
        // it tells no commit of another session or process to the tables
        // under it. Those tables count as this query's, so the change test
        // looks at them and a commit there rebuilds both results.
        if (TVODQueryManager* derived = source.DerivedQuery())
            for (TVODVirtualTableManager* table : derived->ReferencedTables())
                AddReferencedTable(derived, table);
    }
    // The tables of sub-queries and of the query after a set operator
    // count as this query's: a change there rebuilds this result too.
    for (TVODExprToken* node : subQueries_)
        if (auto* value = dynamic_cast<TVODQueryManagerValue*>(node->Value.get()))
            for (TVODVirtualTableManager* table : value->QueryManager().ReferencedTables())
                AddReferencedTable(&value->QueryManager(), table);
    ChangeSum = SumChangeCounters();
}

void TVODQueryManager::PrepareSources() {
    TVODExprToken* from = Token().Item(eqiFrom);
    TVODCheckedDatabase checked;
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        TVODExprToken* table = from->Item(i);
        Evaluator().BindTokenValue(*table);
        TVODCursorValue* value = TVODCursorValue::Of(table);
        if (!value)
            throw Exception("The table " + table->Name + " has no row source");
        // The query only reads its sources.
        value->OpenCursor(TVODDependencyUse::LockOnly, &checked);
    }
}

void TVODQueryManager::BindParameters() {
    BindParameterList(Token().Item(eqiTypes));
}

// ---- referenced tables and the change test ---------------------------------------------

void TVODQueryManager::AddReferencedTable(TVODQueryManager* sender,
                                          TVODVirtualTableManager* table) {
    if (!table)
        return;
    for (TVODVirtualTableManager* known : referencedTables_)
        if (known == table)
            return;
    if (referencedTables_.size() == referencedTables_.capacity())
        referencedTables_.reserve(referencedTables_.size() + 16);
    referencedTables_.push_back(table);
    if (sender != this && OnTableReferenced)
        OnTableReferenced(this, table);
}

uint32_t TVODQueryManager::SumChangeCounters() {
    uint32_t sum = 0;
    for (TVODVirtualTableManager* table : referencedTables_)
        sum += static_cast<uint32_t>(table->GetChangeCounter());
    return sum;
}

bool TVODQueryManager::ChangeTest() {
    bool detected = false;
    uint32_t sum = 0;
    for (TVODVirtualTableManager* table : referencedTables_) {
        try {
            if (table->DetectChanges(true))
                detected = true;
        } catch (...) {
            if (table->CatalogObject().HoldsLock(vodlock::Read))
                table->UnlockObject(vodlock::Read);
            throw;
        }
        if (table->CatalogObject().HoldsLock(vodlock::Read))
            table->UnlockObject(vodlock::Read);
        sum += static_cast<uint32_t>(table->GetChangeCounter());
    }
    if (detected)
        return true;
    if (sum != ChangeSum) {
        ChangeSum = sum;
        return true;
    }
    return false;
}

// ---- the result table ---------------------------------------------------------------------

bool TVODQueryManager::PrepareResult(bool openResult) {
    TVODExprToken& query = Token();
    // The first call makes the result: a result table, or the base table
    // of a sensitive result.
    if (!resultManager_ && !sensitiveManager_) {
        Sensitive = false;
        HasInto = QueryHasInto(query);
        NoFrom = QueryHasNoFrom(query);
        HasNextQuery = QueryHasNextSetQuery(query);
        IsSetOperand = QueryHasSetOperation(query);
        HasRange = QueryHasRangeOption(query);
        if (HasRange)
            EvaluateRange();
        if (!NoFrom) {
            SingleRowAggregate = QueryIsAggregateOnly(query);
            // COUNT(*), MIN or MAX alone come from the driver's row count or
            // its index only when no condition is left to test per row.
            AggregateShortcut = SingleRowAggregate && !HasRemainingWhere(query) &&
                                QueryCanAnswerFromIndex(Database().Catalog(), query);
            if (!SingleRowAggregate)
                NeedsDistinct = QueryNeedsDistinct(query);
            HasGroupBy = QueryHasGroupBy(query);
            HasOrderBy = QueryHasOrderBy(query);
        }
        Sensitive = !HasRemainingWhere(query) && CanRunSensitive();
        if (Sensitive) {
            SingleRowAggregate = false;
            AggregateShortcut = false;
            PrepareSensitiveResult();
            return true;
        }
        TVODLocalSessionManager& session = Session();
        if (!database_ && DatabaseChecked) {
            session.OpenDatabaseAgain(Database(), vodlock::Shared);
            database_ = &Database();
        } else if (!database_) {
            database_ = static_cast<TVODLocalDatabaseManager*>(
                session.OpenDatabase(Database().GetName(), vodlock::Shared));
        }
        TVODBaseTable* table = nullptr;
        try {
            EncryptResult = false;
            for (int32_t i = 0; i < SourceCount(); ++i)
                if (TVODLocalCursor* cursor = Source(i).Cursor())
                    EncryptResult = EncryptResult || cursor->Table().IsEncrypted();
            const bool oneRow = HoldsOneRowAtMost();
            const bool shared = oneRow && SharesResultTables && !EncryptResult;
            // Any other result goes without the kept table: it would hold its
            // memory against the budget this result builds in.
            if (shared && TakeKeptResult())
                return true;
            if (!shared)
                database_->DiscardParkedResultTable();
            table = database_->BeginCreateTemporaryTable("", false);
            try {
                table->SetMaxRowBufferSize(kResultRowBufferSize);
                table->SetMaxIndexBufferSize(kResultIndexBufferSize);
                table->SetMaxBlobBufferSize(kResultBlobBufferSize);
                table->QueryResult = true;
                table->SetEncrypted(EncryptResult);
                // Adding the table to the temporary tables validates it.
                DefineResultTable(database_->Catalog(), query, *table, true, false, false, !oneRow);
                database_->EndCreateTemporaryTable(table);
            } catch (...) {
                database_->CancelCreateTemporaryTable(table);
                table = nullptr;
                throw;
            }
            resultTable_ = table;
            auto& manager = database_->GetTableManagers().OpenManager(*table, vodlock::Shared);
            resultManager_ = &dynamic_cast<TVODQueryResultTableManager&>(manager);
            resultManager_->QueryManager = this;
            if (shared) {
                resultManager_->Layout.Take(query);
                resultManager_->SourceKeysTaken = SourceKeysStamp();
            }
        } catch (...) {
            if (resultTable_) {
                TVODBaseTable* discard = resultTable_;
                resultTable_ = nullptr;
                try {
                    database_->DiscardTemporaryTable(discard);
                } catch (...) {
                }
            }
            resultManager_ = nullptr;
            TVODLocalDatabaseManager* database = database_;
            database_ = nullptr;
            try {
                database->Close();
            } catch (...) {
            }
            throw;
        }
        return true;
    }
    if (HasRange)
        EvaluateRange();
    PlanFromCache = true;
    if (RebuildAlways || (RebuildFirstRun && ExecutionCount == 0) ||
        (openResult && RebuildWhenOpened)) {
        // A live result has nothing to empty: its cursor evaluates its
        // conditions again.
        if (Sensitive) {
            ChangeTest();
            return true;
        }
        EmptyResult();
        return true;
    }
    if (Sensitive)
        return ChangeTest();
    if ((openResult && !Executed) || (Executed && ChangeTest())) {
        EmptyResult();
        return true;
    }
    // Only a plain query's result grows row by row in the order it is
    // built, so only it can continue where RANGE stopped it.
    if (HasGroupBy || HasOrderBy || NeedsDistinct || HasNextQuery || IsSetOperand ||
        SingleRowAggregate || NoFrom || !Executed)
        return false;
    // Nothing is left to build when the last build was not stopped by its
    // range, or when its range covers this one.
    if (!rangeStopped_ || LastRangeEnd == -1 || (RangeEnd != -1 && LastRangeEnd >= RangeEnd))
        return false;
    ResumeRange = true;
    PlanFromCache = false;
    return true;
}

bool TVODQueryManager::HoldsOneRowAtMost() {
    // Only a result read by its own cursor, in no plan: a sub-query's or a
    // derived table's is searched by the query around it, and a plan shows
    // the work of the index file.
    const TVODExprToken& query = Token();
    if (RequestPlan || HasOrderBy || HasGroupBy || NeedsDistinct || HasNextQuery || IsSetOperand ||
        HasRange || SingleRowAggregate || !aggregates_.empty() || NoFrom || IsSubquery(query) ||
        (query.Parent && query.Parent->Kind == etkTableRef))
        return false;
    return QueryReadsOneRowByKey(Database().Catalog(), query);
}

bool TVODQueryManager::TakeKeptResult() {
    TVODBaseTable* table = database_->TakeParkedResultTable();
    if (!table)
        return false;
    auto* manager = ExactOrDynamicCast<TVODQueryResultTableManager>(
        database_->GetTableManagers().FindManager(*table));
    if (!manager || manager->QueryManager || !manager->Layout.Matches(Token())) {
        database_->DiscardTemporaryTable(table);
        return false;
    }
    // From here on the table is this query's: a failure discards it.
    resultTable_ = table;
    resultManager_ = manager;
    manager->QueryManager = this;
    // The key flags follow the source tables' constraints; while nothing of
    // the catalog moved since they were taken, the same names lead to the
    // same tables as they stood.
    const uint64_t stamp = SourceKeysStamp();
    if (stamp == 0 || stamp != manager->SourceKeysTaken) {
        RefreshResultColumnSources(*table);
        manager->SourceKeysTaken = stamp;
    }
    Executed = false;
    rangeStopped_ = false;
    return true;
}

uint64_t TVODQueryManager::SourceKeysStamp() const {
    if (!database_ || !resultTable_ || SourceCount() == 0)
        return 0;
    for (int32_t i = 0; i < SourceCount(); ++i) {
        const TVODLocalCursor* cursor = Source(i).Cursor();
        const TVODTableManager* stored = cursor ? cursor->Table().AsStoredTable() : nullptr;
        if (!stored)
            return 0;
        const TVODBaseTable& table = stored->Table();
        if (table.IsTransientOrTemporary() || table.Root() != resultTable_->Root())
            return 0;
    }
    return database_->CatalogChanges();
}

bool TVODQueryManager::KeepResult() {
    TVODQueryResultTableManager* manager = resultManager_;
    if (!manager || !SharesResultTables || !manager->Layout.Taken() || !manager->MayBeKept())
        return false;
    manager->EmptyTable(true);
    // Emptying leaves the files' memory with them: a table that grew large
    // gives it back with the table.
    if (!manager->MayBeKept() || !manager->KeepsNoBlobs())
        return false;
    manager->QueryManager = nullptr;
    resultManager_ = nullptr;
    database_->ParkResultTable(resultTable_);
    resultTable_ = nullptr;
    return true;
}

void TVODQueryManager::EvaluateRange() {
    TVODExprToken& query = Token();
    TVODExprToken* range = nullptr;
    for (int32_t i = eqiOptions; i < query.ItemCount() && !range; ++i)
        if (query.Item(i) && query.Item(i)->Code == eclRange)
            range = query.Item(i);
    if (!range)
        return;
    TVODContextSwap swap(Evaluator(), &Context());
    auto bound = [&](int32_t index, int32_t absent) {
        TVODExprToken* item = range->Item(index);
        if (!item)
            return absent;
        Evaluator().Evaluate(item);
        return item->Value->IsNull() ? absent : item->Value->GetAsInteger();
    };
    RangeStart = std::max(1, bound(0, 1));
    RangeEnd = bound(1, -1);
}

void TVODQueryManager::EmptyResult() {
    Executed = false;
    rangeStopped_ = false;
    resultManager_->EmptyTable(true);
}

void TVODQueryManager::ReleaseResult() {
    std::exception_ptr failure;
    // A sensitive result's table belongs to its database: only forgotten.
    sensitiveManager_ = nullptr;
    sensitiveFilters_.clear();
    expressionColumns_.clear();
    if (resultTable_) {
        try {
            KeepResult();
        } catch (...) {
            // A table that could not be emptied is discarded below.
        }
    }
    if (resultManager_) {
        resultManager_->QueryManager = nullptr;
        resultManager_ = nullptr;
    }
    if (resultTable_) {
        try {
            database_->DiscardTemporaryTable(resultTable_);
        } catch (...) {
            failure = std::current_exception();
        }
        resultTable_ = nullptr;
    }
    if (database_) {
        TVODLocalDatabaseManager* database = database_;
        database_ = nullptr;
        try {
            database->Close();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    Executed = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TVODQueryManager::CloseResultTable() {
    if (resultManager_ && resultManager_->OpenCount > 0)
        resultManager_->Close(false, true);
}

void TVODQueryManager::DetachResultCursor() {
    TVODCursor* cursor = resultCursor_;
    resultCursor_ = nullptr;
    if (!cursor || !database_)
        return;
    const bool registered =
        resultCursorHandle_ > 0 && database_->Cursors->FindObject(resultCursorHandle_) == cursor;
    resultCursorHandle_ = 0;
    if (registered)
        delete cursor;
    else if (Sensitive)
        // A live cursor tells its manager when it goes, so it still exists;
        // it must not call back into a manager that is gone.
        static_cast<TVODLocalCursor*>(cursor)->AttachQueryManager(nullptr);
}

TVODCursor* TVODQueryManager::OpenResultCursor(const std::string& name, bool readOnly,
                                               bool indexed) {
    if (Sensitive)
        return sensitiveManager_ ? OpenSensitiveCursor(name, readOnly, indexed) : nullptr;
    if (!resultManager_)
        return nullptr;
    resultManager_->Open(true);
    std::unique_ptr<TVODCursor> cursor;
    try {
        cursor = resultManager_->CreateQueryCursor(name, true, indexed || HasRange);
    } catch (...) {
        resultManager_->Close(false, true);
        throw;
    }
    if ((indexed || HasRange) && !workIndexName_.empty())
        cursor->SetActiveIndexByName(workIndexName_);
    // The result is read in the order its rows lie (a sorted result's index
    // gives them in that order): its runs wait in the read buffer and each
    // row is copied from there once, instead of filling the row cache.
    if (TVODRowsetManager* rows = resultManager_->GetRowsetManager())
        rows->SetOnePassReads(true);
    resultCursor_ = cursor.get();
    resultCursorHandle_ = cursor->Handle;
    return cursor.release();
}

// ---- execution ------------------------------------------------------------------------------

void TVODQueryManager::CheckScalar(TVODCursor& cursor) {
    const TVODExprToken& query = Token();
    const TVODExprToken* parent = query.Parent;
    if (!IsSubquery(query) || !parent || parent->Kind == etkQuery)
        return;
    if ((parent->Kind == etkTableRef) ||
        (parent->Kind == etkFunction && parent->Code == efnExists) ||
        (parent->Kind == etkExtendedOp && (parent->Code == 113 || parent->Code == 120)))
        return;
    if (cursor.GetRowCount() < 2)
        return;
    TVODExprBuilder builder;
    builder.BuildQuery(query, true);
    RaiseVODError(voderr::Value, "An error occurred with the %s %s (%s)",
                  {"query", builder.Text(), "A scalar query can only return a single value"});
}

void TVODQueryManager::AssignInto(TVODCursor& cursor) {
    TVODExprToken* targets = Token().Item(eqiInto);
    if (!targets)
        return;
    std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
    cursor.GetCurrentRow(*row, false);
    const std::vector<int32_t> positions = VisibleColumnPositions(cursor);
    TVODContextSwap swap(Evaluator(), &Context());
    for (int32_t i = 0; i < targets->ItemCount(); ++i) {
        TVODExprToken* target = targets->Item(i);
        if (!target)
            continue;
        Evaluator().Evaluate(target);
        if (i < static_cast<int32_t>(positions.size()))
            target->Value->Assign(*row->RowValues->GetValue(positions[i]));
    }
}

bool TVODQueryManager::ExecuteQuery(bool openResult, const std::string& name, bool readOnly,
                                    bool indexed, TVODCursor*& cursor, bool& changed,
                                    bool withProgress) {
    TVODLocalSessionManager& session = Session();
    if (openResult) {
        TVODExecutionManager::Execute();
        cursor = nullptr;
        // The new result cursor replaces the linked one, which stays open
        // for its owner but no longer follows this query.
        if (Sensitive && resultCursor_)
            static_cast<TVODLocalCursor*>(resultCursor_)->AttachQueryManager(nullptr);
        resultCursor_ = nullptr;
        resultCursorHandle_ = 0;
    }
    changed = false;
    if (withProgress)
        session.StartProgress();
    bool result = true;
    bool built = false;
    std::unique_ptr<TVODCursor> opened;
    try {
        // The build's reads of a table share one read lock from one block
        // to the next while no handler outside the engine can run.
        TVODLingeringReads lingering(Database().GetTableManagers(), !session.OnProgress &&
                                                                        !session.OnStatusMessage &&
                                                                        !session.OnLogMessage);
        if (PrepareResult(openResult)) {
            PlanWanted = RequestPlan && (openResult || IsSetOperand);
            if (PlanWanted)
                AddPlanHeader();
            changed = true;
            built = true;
            if (resultManager_)
                resultManager_->StartBuild(database_ ? ExactOrDynamicCast<TVODSpillFileManager>(
                                                           database_->GetTemporaryFileManager())
                                                     : nullptr);
            Executing = true;
            try {
                // A live result has no build: a cursor kept by the caller
                // (a sub-query's) evaluates the conditions again, a new one
                // is opened below.
                if (!Sensitive)
                    result = BuildResult(openResult);
                else if (!openResult && cursor)
                    ReactivateSensitiveFilters(*cursor);
            } catch (...) {
                Executing = false;
                ResumeRange = false;
                throw;
            }
            Executing = false;
            ResumeRange = false;
        } else {
            PlanWanted = false;
        }
        lingering.Finish();
        if (openResult)
            opened.reset(OpenResultCursor(name, readOnly, indexed));
        ChangeSum = SumChangeCounters();
        if (opened && HasRange)
            opened->SetSequenceRange(RangeStart, RangeEnd == -1 ? INT32_MAX : RangeEnd);
        if (opened) {
            opened->First();
            RowsAffected = opened->GetRowCount();
            CheckScalar(*opened);
            if (HasInto) {
                AssignInto(*opened);
                opened.reset();
                resultCursor_ = nullptr;
            }
        } else if (!openResult && cursor) {
            // A cursor kept by the caller (a sub-query's value) reads the
            // result again from its first row.
            cursor->First();
            RowsAffected = cursor->GetRowCount();
            CheckScalar(*cursor);
        }
    } catch (...) {
        if (opened) {
            resultCursor_ = nullptr;
            opened.reset();
        }
        if (withProgress) {
            session.FinishProgress();
            ExecutionTime = static_cast<int32_t>(session.GetLastElapsedTime());
        }
        throw;
    }
    ++ExecutionCount;
    if (withProgress) {
        session.FinishProgress();
        ExecutionTime = static_cast<int32_t>(session.GetLastElapsedTime());
    }
    if (openResult && built && PlanWanted)
        AddPlanClosing(result);
    cursor = opened ? opened.release() : cursor;
    return result;
}

// ---- the query state ----------------------------------------------------------------------

TVODValue* TVODQueryManager::GetResultValue(int32_t position) {
    return currentRow_ ? currentRow_->Value(position - 1) : nullptr;
}

int32_t TVODQueryManager::GetResultRowCount() const {
    return groupCount_;
}

// ---- freed blocks kept for the next object ----------------------------------------------

void* TVODQueryResultTableManager::operator new(size_t size) {
    return TVODFreedBlocks<TVODQueryResultTableManager, 2>::Take(size);
}

void TVODQueryResultTableManager::operator delete(void* block, size_t size) noexcept {
    TVODFreedBlocks<TVODQueryResultTableManager, 2>::Give(block, size);
}
