// The insensitive build of a query manager: sources and their filters, the
// nested-loop row loop, and what each generated row becomes (a plain row,
// a group, a distinct row or the one row of an aggregate-only select list).

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodindexedlocalcursor.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodquerymgr_plan.h"
#include "engine/exec/vodquerymgr_rows.h"
#include "engine/exec/vodquerymgr_sort.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

namespace {

// How many rows a result build reads between two progress updates.
constexpr int32_t kRowsPerProgressUpdate = 64;

// Gives value the token's type, NULL.
void SetTyped(TVODContainedValue& value, const TVODExprToken& token) {
    value.SetDataType(token.DataType);
    value.SetSubType(token.SubType);
    if (token.Length > 0)
        value.SetLength(token.Length);
    value.SetScale(token.Scale);
    value.SetCollation(token.Collation);
    value.SetNull(true);
}

// Whether values of this type have one stream form, written and read
// without a conversion: every type but those a result row keeps otherwise.
bool HasPlainStreamForm(int32_t dataType) {
    switch (dataType) {
        case kDataTypeChar:
        case kDataTypeByte:
        case kDataTypeBoolean:
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeFloat:
        case kDataTypeDecimal:
        case kDataTypeBlob:
            return true;
        default:
            return false;
    }
}

// Whether a value of held's type read from its stream form into target
// sets target as assigning held would: the same type and no conversion
// between them. A large object is read into the row value's own stream,
// which the row's BLOB file then takes, without a held copy between.
bool LoadsAsStored(const TVODValue& held, const TVODValue& target) {
    return held.DataType() == target.DataType() && held.SubType() == target.SubType() &&
           held.Scale() == target.Scale() && HasPlainStreamForm(held.DataType());
}

// Whether a value of this type writes the stream form a result row's value
// of its type would: fixed-length strings are left to the result row, which
// pads them to the item's length.
bool StreamsAsStored(const TVODValue& value) {
    if (value.DataType() == kDataTypeChar || value.DataType() == kDataTypeByte)
        return value.SubType() == kSubTypeVariable;
    return HasPlainStreamForm(value.DataType());
}

// Whether a value of the item's own type goes into a result table's row as
// it would through a result row typed as the item: its raw form is copied
// both ways, with no conversion, padding or large object between. Fixed
// strings are padded to the item's length by the result row, and large
// objects are copied by the result row: both stay with it.
bool AssignsAsResultRow(const TVODValue& value, const TVODExprToken& item) {
    return value.DataType() == item.DataType && value.SubType() == item.SubType &&
           value.Scale() == item.Scale && value.DataType() != kDataTypeBlob &&
           StreamsAsStored(value);
}

// Gives a group's key value the value of the row's key unless it holds it
// already byte for byte, as it does for most rows of a group: the key
// differs only where its comparison ignores case or trailing blanks, and
// the group then shows the key as its latest row spells it.
void RefreshGroupKeyValue(TVODContainedValue& target, const TVODValue& source) {
    if (SameTextBytes(target, source) ||
        (target.DataType() == kDataTypeChar && source.DataType() == kDataTypeChar &&
         target.IsNull() && source.IsNull()))
        return;
    target.Assign(source);
}

// The position of the select item an ORDER BY or GROUP BY entry refers to;
// -1 when it refers to none.
int32_t EntryPosition(const TVODExprToken& selectList, const TVODExprToken& entry) {
    const TVODExprToken* expr = entry.Kind == etkSelectItem ? &entry : entry.Item(0);
    const TVODExprToken* reference = expr && expr->Kind == etkOrderItem ? expr->Reference : expr;
    for (int32_t i = 0; reference && i < selectList.ItemCount(); ++i) {
        const TVODExprToken* item = selectList.Item(i);
        if (item == reference || (item && item->Item(0) == reference))
            return i;
    }
    return -1;
}

// The select items that refer to other select items, ordered so that each
// comes after the referring items it reads: an expression over an aggregate
// reads the hidden item of that aggregate, which may itself read the hidden
// parts of an AVG.
std::vector<int32_t> DeferredItemOrder(const TVODExprToken& list,
                                       const std::vector<char>& refersToItems) {
    const int32_t count = list.ItemCount();
    // Most lists have no item that reads another: nothing to order.
    if (std::none_of(refersToItems.begin(), refersToItems.end(), [](char r) { return r != 0; }))
        return {};
    std::vector<std::vector<int32_t>> reads(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!refersToItems[i])
            continue;
        FindExprToken(
            list.Item(i)->Item(0),
            [&](const TVODExprToken& node) {
                if (node.Kind == etkOrderItem && node.Reference)
                    for (int32_t k = 0; k < count; ++k)
                        if (list.Item(k) == node.Reference && refersToItems[k] && k != i)
                            reads[i].push_back(k);
                return false;
            },
            [](const TVODExprToken& node) { return node.Kind != etkQuery; });
    }
    // Passes that place every item whose read items are placed; items on a
    // cycle (none are made) keep their list order at the end.
    std::vector<int32_t> order;
    std::vector<char> placed(static_cast<size_t>(count), 0);
    for (bool progress = true; progress;) {
        progress = false;
        for (int32_t i = 0; i < count; ++i) {
            if (!refersToItems[i] || placed[i])
                continue;
            bool ready = true;
            for (int32_t k : reads[i])
                ready = ready && placed[k];
            if (ready) {
                placed[i] = 1;
                order.push_back(i);
                progress = true;
            }
        }
    }
    for (int32_t i = 0; i < count; ++i)
        if (refersToItems[i] && !placed[i])
            order.push_back(i);
    return order;
}

// The values of many rows of one width, taken a row at a time from chunks:
// a grouping of many groups allocates once per chunk, not once per group,
// and gives the memory back at once when its groups move to the result
// table.
class TRowValueChunks {
public:
    explicit TRowValueChunks(int32_t width) : width_(std::max(width, 1)) {}

    TVODContainedValue* Take() {
        if (chunks_.empty() || used_ == kRowsPerChunk) {
            chunks_.push_back(std::make_unique<TVODContainedValue[]>(
                static_cast<size_t>(kRowsPerChunk) * static_cast<size_t>(width_)));
            used_ = 0;
        }
        return &chunks_.back()[static_cast<size_t>(used_++) * static_cast<size_t>(width_)];
    }
    // Frees every value taken: no row over them may be used afterwards.
    void Clear() {
        chunks_.clear();
        used_ = 0;
    }

private:
    static constexpr int32_t kRowsPerChunk = 64;
    int32_t width_;
    int32_t used_ = 0;
    std::vector<std::unique_ptr<TVODContainedValue[]>> chunks_;
};

// Puts a source table's row reads in a mode until End or the end of its
// life, then gives back the mode it found. SetOnePassReads reads the rows
// once each in the order they lie, the blocks going out in passing buffers
// instead of filling the row cache, which the read would never ask again.
// SetSparseReads reads the filtered rows of a join's driver, which lie apart
// in the file, in runs that span the gaps between near ones: one system call
// and one lock round trip instead of one per row, the blocks between them
// waiting in the read buffer and never cached.
class TSourceReadMode {
public:
    using TSetter = bool (TVODRowsetManager::*)(bool);
    // A null rowset leaves the reads as they are.
    TSourceReadMode(TVODRowsetManager* rowset, TSetter set) : rowset_(rowset), set_(set) {
        if (rowset_)
            was_ = (rowset_->*set_)(true);
    }
    ~TSourceReadMode() { End(); }
    void End() {
        if (rowset_)
            (rowset_->*set_)(was_);
        rowset_ = nullptr;
    }
    TSourceReadMode(const TSourceReadMode&) = delete;
    TSourceReadMode& operator=(const TSourceReadMode&) = delete;

private:
    TVODRowsetManager* rowset_;
    TSetter set_;
    bool was_ = false;
};

// Read modes of several tables, given back in the reverse order they were
// set: two sources of one table share its rowset.
class TSourceReadModes {
public:
    TSourceReadModes() = default;
    ~TSourceReadModes() { End(); }
    void Add(TVODRowsetManager* rowset, TSourceReadMode::TSetter set) {
        modes_.push_back(std::make_unique<TSourceReadMode>(rowset, set));
    }
    void End() {
        while (!modes_.empty())
            modes_.pop_back();
    }
    TSourceReadModes(const TSourceReadModes&) = delete;
    TSourceReadModes& operator=(const TSourceReadModes&) = delete;

private:
    std::vector<std::unique_ptr<TSourceReadMode>> modes_;
};

}  // namespace

// The groups of a grouping once they outgrew their memory budget: each is
// a row of the result table, found through the "__GroupBy" index, read
// into a result row, changed and written back in place. A group's number is
// its row number: groups are written in the order they start and no row
// goes before the row loop ends.
class TVODQueryManager::TStoredGroups {
public:
    // Every aggregate of the stored groups accumulates in a select item,
    // so a group's items are all of it.
    TStoredGroups(std::unique_ptr<TVODCursor> cursor, int32_t itemCount)
        : owned_(std::move(cursor)),
          cursor_(dynamic_cast<TVODIndexedLocalCursor&>(*owned_)),
          row_(cursor_.CreateRow()),
          itemCount_(itemCount) {
        cursor_.SetActiveIndexByName("__GroupBy");
        indexNo_ = cursor_.GetActiveIndex();
    }

    int32_t Count() const { return count_; }

    // Writes row as the next group; answers its number.
    int32_t Insert(const TResultRow& row) {
        cursor_.InitializeRow(*row_);
        CopyItems(row);
        cursor_.InsertRow(*row_);
        // Group numbers are row numbers: an emptied result numbers its rows
        // from 1 again.
        if (row_->RowNo != count_ + 1)
            throw Exception("The result table numbered group " + IntToText(count_ + 1) +
                            " as row " + IntToText(row_->RowNo));
        return ++count_;
    }

    // The number of the group whose key (the values at positions) equals
    // probe's, read into row; 0 when there is none.
    int32_t Find(const TResultRow& probe, const std::vector<int32_t>& positions, TResultRow& row) {
        cursor_.InitializeRow(*row_);
        for (int32_t position : positions)
            row_->RowValues->GetValue(position + 1)->Assign(probe.Values[position]);
        TVODIndexKeyValues& key = cursor_.BuildRowKey(*row_->RowValues, indexNo_);
        key.SetRowID(0);
        if (!cursor_.FindKey(key, false, false))
            return 0;
        const int32_t group = cursor_.GetCurrentRowID();
        Read(group, row);
        return group;
    }

    // Reads the group into row.
    void Read(int32_t group, TResultRow& row) {
        cursor_.SetToRowID(group);
        cursor_.ReadCurrentRow(*row_);
        for (int32_t i = 0; i < itemCount_; ++i)
            row.Values[i].Assign(*row_->RowValues->GetValue(i + 1));
    }

    // Writes row over the group last read.
    void Update(const TResultRow& row) {
        CopyItems(row);
        cursor_.UpdateRow(*row_);
    }

    // Removes the group last read.
    void Delete() { cursor_.DeleteRow(*row_); }

private:
    void CopyItems(const TResultRow& row) {
        for (int32_t i = 0; i < itemCount_; ++i)
            row_->RowValues->GetValue(i + 1)->Assign(row.Values[i]);
    }

    std::unique_ptr<TVODCursor> owned_;
    TVODIndexedLocalCursor& cursor_;
    std::unique_ptr<TVODCursorRow> row_;
    int32_t itemCount_;
    int32_t indexNo_ = -1;
    int32_t count_ = 0;
};

std::unique_ptr<TVODQueryManager::TResultRow> TVODQueryManager::NewResultRow(
    TVODContainedValue* values) const {
    const TVODExprToken* list = Token().Item(eqiSelectList);
    const int32_t items = list ? list->ItemCount() : 0;
    const int32_t count = items + extraAggregateSlots_;
    auto row =
        values ? std::make_unique<TResultRow>(values, count) : std::make_unique<TResultRow>(count);
    for (int32_t i = 0; i < items; ++i)
        SetTyped(row->Values[i], *list->Item(i));
    for (size_t k = 0; k < aggregates_.size(); ++k)
        if (aggregateSlots_[k] >= items)
            SetTyped(row->Values[aggregateSlots_[k]], *aggregates_[k]);
    return row;
}

bool TVODQueryManager::BuildResult(bool openResult) {
    TVODExprToken& query = Token();
    TVODLocalExprEvaluator& evaluator = Evaluator();
    TVODLocalSessionManager& session = Session();
    TVODExprToken* list = query.Item(eqiSelectList);
    const int32_t itemCount = list ? list->ItemCount() : 0;

    // The writer appends rows by position and is never read by name.
    TVODQueryResultTableManager::TLentWriter lent(*resultManager_);
    TVODLocalCursor& writer = lent.Cursor();
    TVODCursorRow* buffer = &lent.Row();
    workIndexName_.clear();
    visitedRows_ = 0;
    groupCount_ = 0;
    currentGroup_ = 0;
    bool go = true;

    // The bulk update is flushed once each time the visited rows pass a
    // multiple of the interval: the groups written after the row loop
    // share one count of visited rows, which must not flush per group.
    int64_t flushedAt = 0;
    auto flushEvery = [&] {
        if (visitedRows_ / kResultFlushInterval != flushedAt / kResultFlushInterval) {
            flushedAt = visitedRows_;
            writer.FlushBulkUpdate();
        }
    };
    // The result is the build's own until it ends: its rows are appended
    // without the protocol of an insert into a shared table.
    auto writeRow = [&](const TResultRow& row) {
        writer.InitializeRow(*buffer);
        for (int32_t i = 0; i < itemCount; ++i)
            buffer->RowValues->GetValue(i + 1)->Assign(row.Values[i]);
        writer.AppendRow(*buffer);
    };
    auto insertRow = [&](const TResultRow& row) {
        writeRow(row);
        flushEvery();
    };
    // Groups reach the result table in the order of the index the result
    // is read through: the index then grows at its end and a reader meets
    // the rows in the order they lie.
    const auto* orderIndex =
        static_cast<const TVODIndex*>(resultTable_->Indexes().FindByName("__OrderBy", false));
    if (!orderIndex)
        orderIndex =
            static_cast<const TVODIndex*>(resultTable_->Indexes().FindByName("__GroupBy", false));
    std::unique_ptr<TIndexOrder> order;
    if (HasGroupBy && orderIndex) {
        order = std::make_unique<TIndexOrder>(*orderIndex);
        if (!order->Covers(itemCount))
            order.reset();
    }
    // The rows of a plain ordered result are sorted before they reach the
    // result table, which then lies in the order it is read.
    std::unique_ptr<TIndexOrder> rowOrder;
    if (HasOrderBy && !HasGroupBy && !NeedsDistinct && !SingleRowAggregate && !HasNextQuery &&
        !IsSetOperand && !ResumeRange && database_ && database_->GetTemporaryFileManager())
        if (const auto* index = static_cast<const TVODIndex*>(
                resultTable_->Indexes().FindByName("__OrderBy", false))) {
            rowOrder = std::make_unique<TIndexOrder>(*index);
            if (!rowOrder->Covers(itemCount))
                rowOrder.reset();
        }
    std::unique_ptr<TRowSorter> sorter;
    if (rowOrder)
        sorter = std::make_unique<TRowSorter>(
            *rowOrder, itemCount, [this] { return NewResultRow(); },
            [list](TVODContainedValue& value, int32_t position) {
                SetTyped(value, *list->Item(position));
            },
            session.Settings->GetTempTablesMemoryBudget(), *database_->GetTemporaryFileManager(),
            EnsureTrailingBackslash(session.Settings->GetTempTablesPath()) +
                resultTable_->StoredName() + ".Sort");
    // Which select items refer to other select items, found once: the row
    // loop asks for every row.
    std::vector<char> refersToItems(static_cast<size_t>(itemCount), 0);
    for (int32_t i = 0; i < itemCount; ++i)
        if (const TVODExprToken* expr = list->Item(i)->Item(0))
            refersToItems[i] = expr->ContainsSelectItemReference() ? 1 : 0;
    const std::vector<int32_t> deferredOrder = DeferredItemOrder(*list, refersToItems);
    // Evaluates the select items into row; with deferred, only those that
    // refer to other select items (each after the items it reads), else
    // only those that do not.
    // An item that is an aggregate accumulates in its own value: it is
    // evaluated, not copied onto itself.
    std::vector<char> accumulates(static_cast<size_t>(itemCount), 0);
    for (size_t k = 0; k < aggregates_.size(); ++k)
        if (aggregateSlots_[k] < itemCount)
            accumulates[aggregateSlots_[k]] = 1;
    auto evaluateItem = [&](TResultRow& row, int32_t i) {
        TVODExprToken* expr = list->Item(i)->Item(0);
        if (!expr)
            return;
        evaluator.Evaluate(expr);
        if (!accumulates[i])
            row.Values[i].Assign(*expr->Value);
    };
    auto evaluateItems = [&](TResultRow& row, bool deferred) {
        if (deferred) {
            for (int32_t i : deferredOrder)
                evaluateItem(row, i);
            return;
        }
        for (int32_t i = 0; i < itemCount; ++i)
            if (refersToItems[i] == 0)
                evaluateItem(row, i);
    };
    // A sorted result whose every item is a source column of the item's own
    // type hands the columns' values to the sorter as they stand: it keeps
    // their stream form, which a copy into a result row would only repeat.
    // Whether the values have that type is seen at the first row.
    bool streamsColumns = sorter && aggregates_.empty() && itemCount > 0;
    for (int32_t i = 0; streamsColumns && i < itemCount; ++i) {
        const TVODExprToken* item = list->Item(i);
        const TVODExprToken* expr = item->Item(0);
        streamsColumns = !refersToItems[i] && expr && expr->Kind == etkColumnRef &&
                         expr->DataType == item->DataType && expr->SubType == item->SubType &&
                         expr->Scale == item->Scale && expr->Length == item->Length;
    }
    bool columnTypesSeen = false;
    // The lists below serve only a result that streams its columns to the
    // sorter; any other is spared making them.
    const auto streamedCount = static_cast<size_t>(streamsColumns ? itemCount : 0);
    std::vector<const TVODValue*> columnValues(streamedCount, nullptr);
    // The values whose stream form the sorter keeps: a column's value where
    // it lies in its row, past the reference that passes each read on, when
    // it has the reference's data type (the stream form depends on nothing
    // else); otherwise the item's value itself.
    std::vector<const TVODReferenceValue*> columnReferences(streamedCount, nullptr);
    std::vector<const TVODValue*> streamedValues(streamedCount, nullptr);
    // Which references read a source that keeps its row values: their
    // streamed value, looked up at the first row, stays.
    std::vector<char> keptReferences(streamedCount, 0);
    // Evaluates the items into columnValues and streamedValues; False when
    // a value's type is not its item's, and the items are then copied into
    // result rows.
    auto streamColumns = [&] {
        // Every item is a column reference: evaluating one only binds its
        // value, which then forwards each read to the source's current
        // row. Bound at the first row, the values stay as they are.
        const bool firstRow = !columnTypesSeen;
        if (firstRow) {
            columnTypesSeen = true;
            for (int32_t i = 0; i < itemCount; ++i) {
                TVODExprToken* expr = list->Item(i)->Item(0);
                evaluator.Evaluate(expr);
                columnValues[i] = expr->Value.get();
            }
            for (int32_t i = 0; streamsColumns && i < itemCount; ++i) {
                const TVODValue* value = columnValues[i];
                const TVODExprToken* item = list->Item(i);
                streamsColumns = value && value->DataType() == item->DataType &&
                                 value->SubType() == item->SubType &&
                                 value->Scale() == item->Scale && StreamsAsStored(*value);
                columnReferences[i] = dynamic_cast<const TVODReferenceValue*>(value);
                const auto* column = dynamic_cast<const TVODColumnReferenceValue*>(value);
                keptReferences[i] = column && column->ReferencesKeptValue() ? 1 : 0;
            }
            if (!streamsColumns)
                return false;
        }
        // The row a reference names moves with the source: looked up anew,
        // unless the source reads each row into the values it had. The
        // reference has its item's data type, as the first row showed.
        for (int32_t i = 0; i < itemCount; ++i) {
            if (!firstRow && keptReferences[i])
                continue;
            const TVODValue* target =
                columnReferences[i] ? columnReferences[i]->GetReferencedValue() : nullptr;
            streamedValues[i] =
                target && target->DataType() == list->Item(i)->DataType ? target : columnValues[i];
        }
        return true;
    };
    writer.BeginBulkUpdate();
    TVODContextSwap swap(evaluator, &Context());
    try {
        // Sources, their filters and the join filters.
        // A resumed build goes on with the sources where it left them.
        for (int32_t i = 0; !ResumeRange && i < SourceCount(); ++i)
            Source(i).OpenCursor(TVODDependencyUse::LockOnly);
        if (!ResumeRange)
            TVODQueryPlan(*this).Sources();
        TVODExprToken* from = query.Item(eqiFrom);
        std::vector<std::pair<TVODLocalCursor*, TVODQueryFilter*>> tableFilters;
        if (!ResumeRange)
            TVODCursorValue::DropWhereJoinFilters(query);
        // The table-condition and join filters of the run before, dropped
        // with the lock-free look for other writers' commits as the WHERE
        // join filters are: the filters added next look again anyway.
        for (int32_t i = 0; !ResumeRange && from && i < from->ItemCount(); ++i) {
            TVODExprToken* table = from->Item(i);
            TVODLocalCursor* cursor = Source(i).Cursor();
            DropConditionFilters(table->Item(etiConditions), [&](const std::vector<int32_t>& ids) {
                cursor->DropStatementFilters(ids);
            });
            TVODExprToken* joins = table->Item(etiJoins);
            for (int32_t k = 0; joins && k < joins->ItemCount(); ++k)
                if (TVODExprToken* join = joins->Item(k); join && join->ExecValue > 0) {
                    if (TVODCursorValue* joined = TVODCursorValue::Of(join->SecondReference))
                        joined->Cursor()->DropStatementFilter(join->ExecValue);
                    join->ExecValue = 0;
                }
        }
        if (!ResumeRange && HasWhereConditions(query)) {
            for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
                TVODExprToken* table = from->Item(i);
                TVODExprToken* conditions = table->Item(etiConditions);
                for (int32_t k = 0; conditions && k < conditions->ItemCount(); ++k) {
                    TVODExprToken* condition = conditions->Item(k);
                    if (!condition)
                        continue;
                    TVODQueryFilter* filter = Source(i).Cursor()->AddQueryFilter(
                        &Context(), condition, false, false, true, table, true, PlanWanted);
                    condition->ExecValue = filter->ID();
                    tableFilters.emplace_back(Source(i).Cursor(), filter);
                }
            }
        }
        if (!ResumeRange)
            TVODQueryPlan(*this).Filtering();
        // Each table's filters are activated together: a long chain of
        // conditions on one table is then evaluated and combined once.
        auto activate = [&](int32_t lowest, int32_t highest) {
            std::vector<std::pair<TVODLocalCursor*, std::vector<int32_t>>> byCursor;
            for (auto& [cursor, filter] : tableFilters) {
                if (filter->OptimizationLevel() < lowest || filter->OptimizationLevel() > highest)
                    continue;
                auto own =
                    std::find_if(byCursor.begin(), byCursor.end(),
                                 [cursor](const auto& entry) { return entry.first == cursor; });
                if (own == byCursor.end())
                    own = byCursor.insert(byCursor.end(), {cursor, {}});
                own->second.push_back(filter->ID());
            }
            for (auto& [cursor, ids] : byCursor)
                cursor->ActivateQueryFilters(ids);
        };
        if (ResumeRange) {
        } else if (SourceCount() > 1) {
            activate(1, 2);
            const bool reordered = !query.HasNoJoinOptimize() && ReorderJoins();
            activate(0, 0);
            const bool costs = query.HasJoinOptimizeCosts();
            for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
                TVODExprToken* joins = from->Item(i)->Item(etiJoins);
                for (int32_t k = 0; joins && k < joins->ItemCount(); ++k) {
                    TVODExprToken* join = joins->Item(k);
                    if (!join || join->Code == eclCommaJoin || !join->Item(0))
                        continue;
                    TVODCursorValue* joined = TVODCursorValue::Of(join->SecondReference);
                    TVODQueryFilter* filter =
                        joined->Cursor()->AddQueryFilter(&Context(), join->Item(0), false, false,
                                                         costs, join->SecondReference, false);
                    join->ExecValue = filter->ID();
                }
            }
            TVODCursorValue::AddWhereJoinFilters(query, Context(), costs);
            TVODQueryPlan(*this).Joins(reordered);
        } else {
            activate(0, 2);
        }

        TVODExprToken* where = query.Item(eqiWhere);
        TVODExprToken* having = query.Item(eqiHaving);
        std::unique_ptr<TResultRow> single;
        // The values of the groups held in memory (declared before every
        // row over them, so that it outlives them).
        TRowValueChunks groupValues(itemCount + extraAggregateSlots_);
        std::vector<std::unique_ptr<TResultRow>> groups;
        TRowLess groupLess;
        if (HasGroupBy)
            for (int32_t i = 0; i < query.Item(eqiGroupBy)->ItemCount(); ++i)
                if (const int32_t position = EntryPosition(*list, *query.Item(eqiGroupBy)->Item(i));
                    position >= 0)
                    groupLess.Positions.push_back(position);
        // Groups are found through a hash table when every group key can be
        // hashed, else through an ordered map.
        bool hashGroups = HasGroupBy;
        for (int32_t position : groupLess.Positions) {
            const TVODExprToken& item = *list->Item(position);
            hashGroups = hashGroups && TRowHash::CanHash(item.DataType, item.Collation);
        }
        // A row's group key items are evaluated once, for the lookup of its
        // group; the group's row takes them from there. Key k (the item at
        // Positions[k]) is keyValues[k]: the probe's value, or where the
        // groups are hashed and the item is a column of its own type, the
        // column's value as it lies in the source row, which a group that
        // exists already never copies.
        const size_t keyCount = groupLess.Positions.size();
        // Only a grouping reads it.
        std::vector<int32_t> keyOfItem(static_cast<size_t>(HasGroupBy ? itemCount : 0), -1);
        for (size_t k = 0; k < keyCount; ++k)
            keyOfItem[groupLess.Positions[k]] = static_cast<int32_t>(k);
        std::vector<const TVODValue*> keyValues(keyCount, nullptr);
        std::vector<char> keyAsStored(keyCount, 0);
        for (size_t k = 0; hashGroups && k < keyCount; ++k) {
            const TVODExprToken& item = *list->Item(groupLess.Positions[k]);
            const TVODExprToken* expr = item.Item(0);
            keyAsStored[k] =
                expr && expr->Kind == etkColumnRef && expr->DataType == item.DataType &&
                        expr->SubType == item.SubType && expr->Scale == item.Scale &&
                        expr->Length == item.Length && expr->Collation == item.Collation &&
                        (item.DataType != kDataTypeChar || item.SubType == kSubTypeVariable)
                    ? 1
                    : 0;
        }
        // The value a key column's reference passes on, found on the
        // first row: the reference looks it up anew for every question.
        std::vector<const TVODReferenceValue*> keyReferences(keyCount, nullptr);
        bool keyReferencesSeen = false;
        // Evaluates the key items of the row into keyValues and the probe.
        auto evaluateKeys = [&](TResultRow& probe) {
            for (size_t k = 0; k < keyCount; ++k) {
                const int32_t position = groupLess.Positions[k];
                const TVODExprToken& item = *list->Item(position);
                TVODExprToken* expr = item.Item(0);
                evaluator.Evaluate(expr);
                const TVODValue* value = expr->Value.get();
                if (keyAsStored[k]) {
                    if (!keyReferencesSeen)
                        keyReferences[k] = dynamic_cast<const TVODReferenceValue*>(value);
                    if (const TVODValue* target =
                            keyReferences[k] ? keyReferences[k]->GetReferencedValue() : nullptr)
                        value = target;
                    if (value->DataType() == item.DataType && value->SubType() == item.SubType &&
                        value->Scale() == item.Scale && value->Collation() == item.Collation) {
                        keyValues[k] = value;
                        continue;
                    }
                }
                probe.Values[position].Assign(*value);
                keyValues[k] = &probe.Values[position];
            }
            keyReferencesSeen = true;
        };
        // Gives the probe the key values it does not hold: it starts a group
        // or looks one up in the result table.
        auto keysToProbe = [&](TResultRow& probe) {
            for (size_t k = 0; k < keyCount; ++k) {
                TVODContainedValue& held = probe.Values[groupLess.Positions[k]];
                if (keyValues[k] != &held)
                    held.Assign(*keyValues[k]);
            }
        };
        auto evaluateGroupItems = [&](TResultRow& row, const TResultRow& probe) {
            for (int32_t i = 0; i < itemCount; ++i) {
                if (refersToItems[i] != 0)
                    continue;
                if (keyOfItem[i] < 0)
                    evaluateItem(row, i);
                else if (&row != &probe)
                    RefreshGroupKeyValue(row.Values[i], *keyValues[keyOfItem[i]]);
            }
        };
        std::map<const TResultRow*, int32_t, TRowLess> groupIndex(groupLess);
        const TRowHash groupHash{groupLess.Positions};
        TGroupTable groupTable;
        groupTable.Positions = &groupLess.Positions;
        // The hash of the last key looked up, kept for its insert.
        uint64_t probeHash = 0;
        auto findGroup = [&](const TResultRow* probe) -> int32_t {
            if (hashGroups) {
                probeHash = groupHash(keyValues.data());
                return groupTable.Find(keyValues.data(), probeHash);
            }
            auto found = groupIndex.find(probe);
            return found == groupIndex.end() ? 0 : found->second;
        };
        // The groups held in memory are charged to a budget; past it they
        // move to the result table, when every aggregate accumulates in a
        // select item of its own (the result table then keeps it).
        const int64_t groupBudget = session.Settings->GetQueryGroupsMemoryBudget();
        int64_t groupBytes = 0;
        bool canStoreGroups = HasGroupBy && !NeedsDistinct && !groupLess.Positions.empty() &&
                              extraAggregateSlots_ == 0;
        if (canStoreGroups) {
            // The index must hold the whole group key, in the key's order.
            const auto* index = static_cast<const TVODIndex*>(
                resultTable_->Indexes().FindByName("__GroupBy", false));
            const int32_t keys = static_cast<int32_t>(groupLess.Positions.size());
            canStoreGroups = index && index->Columns().Count() == keys;
            for (int32_t i = 0; canStoreGroups && i < keys; ++i)
                canStoreGroups = index->Columns().ColumnIndex(i) - 1 == groupLess.Positions[i];
        }
        std::unique_ptr<TStoredGroups> stored;
        auto groupSize = [](const TResultRow& row) {
            int64_t bytes = static_cast<int64_t>(sizeof(TResultRow)) + 64;  // with its table entry
            for (int32_t i = 0; i < row.Count; ++i)
                bytes += row.Values[i].GetMemorySize();
            return bytes;
        };
        // Moves the groups held in memory to the result table, in the order
        // they started, so that their numbers stay.
        auto storeGroups = [&] {
            stored = std::make_unique<TStoredGroups>(CreateWorkCursor(false, true), itemCount);
            for (const auto& group : groups) {
                stored->Insert(*group);
                flushEvery();
            }
            groupTable.Clear();
            groupIndex.clear();
            groups.clear();
            groups.shrink_to_fit();
            groupValues.Clear();
            groupBytes = 0;
            currentRow_ = nullptr;
        };
        TRowLess distinctLess;
        for (int32_t i = 0; i < itemCount; ++i)
            distinctLess.Positions.push_back(i);
        std::set<const TResultRow*, TRowLess> distinctRows(distinctLess);
        std::vector<std::unique_ptr<TResultRow>> keptRows;

        // Grouped rows made distinct compare their visible items only: the
        // hidden ones (GROUP BY columns not selected, parts of aggregates)
        // differ between groups.
        TRowLess groupDistinctLess;
        for (int32_t i = 0; i < itemCount; ++i)
            if (!list->Item(i)->Hidden)
                groupDistinctLess.Positions.push_back(i);
        std::set<const TResultRow*, TRowLess> distinctGroups(groupDistinctLess);
        // Groups that passed, written in the result's index order at the end.
        std::vector<const TResultRow*> finishedGroups;
        // The one row of HAVING-filtered groups: deferred items, HAVING, and
        // the insert unless DISTINCT finds the row inserted already.
        auto finishRow = [&](TResultRow& row, int32_t group) {
            currentRow_ = &row;
            currentGroup_ = group;
            evaluateItems(row, true);
            if (having && !ConditionsHold(evaluator, having))
                return;
            if (NeedsDistinct && HasGroupBy && !distinctGroups.insert(&row).second)
                return;
            if (order && group > 0)
                finishedGroups.push_back(&row);
            else
                insertRow(row);
        };

        if (NoFrom) {
            single = NewResultRow();
            currentRow_ = single.get();
            evaluateItems(*single, false);
            evaluateItems(*single, true);
            insertRow(*single);
        } else if (SingleRowAggregate && AggregateShortcut) {
            single = NewResultRow();
            currentRow_ = single.get();
            TVODCursorValue& driver = Source(0);
            TVODExprToken* call = list->Item(0)->Item(0);
            if (call->Code == efnCount) {
                single->Values[0].SetAsInteger(driver.Cursor()->GetRowCount());
            } else {
                TVODQueryFilter* filter = driver.Cursor()->AddQueryFilter(
                    &Context(), call, false, false, true, from->Item(0), true);
                const int32_t id = filter->ID();
                try {
                    driver.Cursor()->ActivateQueryFilter(id);
                    bool scan = true;
                    if (driver.FirstJoinedRow(false, scan)) {
                        TVODExprToken* argument = call->Item(0);
                        evaluator.Evaluate(argument);
                        single->Values[0].Assign(*argument->Value);
                    }
                } catch (...) {
                    driver.Cursor()->DropQueryFilter(id);
                    throw;
                }
                driver.Cursor()->DropQueryFilter(id);
            }
            visitedRows_ = 1;
            insertRow(*single);
        } else {
            if (SingleRowAggregate) {
                single = NewResultRow();
                currentRow_ = single.get();
                groupCount_ = 0;
            }
            TVODCursorValue& driver = Source(0);
            int32_t driverRows = driver.Cursor()->GetRowCount();
            // A sorted result of one table holds about as many rows as the
            // table has.
            if (sorter && SourceCount() == 1)
                sorter->Expect(driverRows);
            int64_t driverVisited = 0;
            int32_t lastDriverRow = -1;
            // Rows since the progress was last updated. The update reads the
            // clock, so it runs every kRowsPerProgressUpdate rows, which
            // delays a due report by a few rows' time; a session that asks
            // for reports without an interval still has one per row.
            const int32_t rowsPerProgress =
                session.GetProgressInterval() == 0 ? 1 : kRowsPerProgressUpdate;
            int32_t rowsSinceProgress = 0;
            bool anyRow = false;
            // The row being built; moved into the kept groups or distinct
            // rows when it starts one, else used again for the next row.
            std::unique_ptr<TResultRow> scratch;
            // A stored group read back.
            std::unique_ptr<TResultRow> storedRow;
            // Only plain rows stop at RANGE's end; the row not taken is
            // the first of a resumed build.
            const bool rangeLimited = !SingleRowAggregate && !HasGroupBy && !NeedsDistinct &&
                                      !HasOrderBy && RangeEnd != -1;
            int64_t rowsInResult = ResumeRange ? resultManager_->GetRowCount() : 0;
            bool hasRow = ResumeRange ? rangeStopped_ : driver.FirstJoinedRow(openResult, go);
            rangeStopped_ = false;
            // An ordered or grouped result of one table read in the order
            // its rows lie takes every row once: none of its blocks need
            // stay cached.
            const bool onePass = SourceCount() == 1 && (sorter || HasGroupBy) &&
                                 driver.Cursor()->GetActiveIndex() < 0;
            TSourceReadMode onePassReads(onePass ? &driver.Cursor()->GetRowsetManager() : nullptr,
                                         &TVODRowsetManager::SetOnePassReads);
            const bool sparseDriver = SourceCount() > 1 && driver.Cursor()->IsFiltered() &&
                                      driver.Cursor()->GetActiveIndex() < 0;
            TSourceReadMode sparseReads(
                sparseDriver ? &driver.Cursor()->GetRowsetManager() : nullptr,
                &TVODRowsetManager::SetSparseReads);
            // A joined table's filter shows the rows of one row of the
            // tables before it at a time; where its keys follow the order
            // the rows before come in, its reads walk on through its file
            // from one activation to the next.
            TSourceReadModes joinedReads;
            for (TVODCursorValue* source : TVODCursorValue::PositionedSources(Token()))
                if (TVODLocalCursor* joined = source->Cursor();
                    source != &driver && joined && joined->GetActiveIndex() < 0)
                    joinedReads.Add(&joined->GetRowsetManager(),
                                    &TVODRowsetManager::SetSparseReads);
            // A plain row goes from its items' values into the writer's row,
            // without the result row between them where a value has its
            // column's type (directItems): the row's columns are the items'.
            // Nothing reads the result row's values meanwhile: no item, no
            // WHERE reads a select item, and nothing aggregates.
            const bool directRows = !sorter && !NeedsDistinct && !HasGroupBy &&
                                    !SingleRowAggregate && aggregates_.empty() &&
                                    extraAggregateSlots_ == 0 &&
                                    std::none_of(refersToItems.begin(), refersToItems.end(),
                                                 [](char refers) { return refers != 0; }) &&
                                    !(where && where->ContainsSelectItemReference());
            std::vector<char> directItems(static_cast<size_t>(itemCount), 0);
            for (int32_t i = 0; directRows && i < itemCount; ++i) {
                const TVODExprToken& item = *list->Item(i);
                const TVODValue& column = *buffer->RowValues->GetValue(i + 1);
                directItems[i] = column.DataType() == item.DataType &&
                                         column.SubType() == item.SubType &&
                                         column.Scale() == item.Scale
                                     ? 1
                                     : 0;
            }
            // WHERE held whole by the join filters needs no test per row.
            TVODExprToken* rowTest =
                TVODCursorValue::WhereHeldByJoinFilters(query) ? nullptr : where;
            while (hasRow && go) {
                if (rangeLimited && rowsInResult >= RangeEnd) {
                    rangeStopped_ = true;
                    break;
                }
                ++visitedRows_;
                if (driver.Row()->RowNo != lastDriverRow) {
                    lastDriverRow = driver.Row()->RowNo;
                    ++driverVisited;
                }
                if (ConditionsHold(evaluator, rowTest)) {
                    anyRow = true;
                    if (HasGroupBy) {
                        // The probe row is reused until it starts a group;
                        // one held in memory takes its values from the
                        // chunks.
                        if (!scratch)
                            scratch = NewResultRow(stored ? nullptr : groupValues.Take());
                        TResultRow* probe = scratch.get();
                        currentRow_ = probe;
                        evaluateKeys(*probe);
                        if (stored) {
                            keysToProbe(*probe);
                            // The row read back replaces the probe's other
                            // values; a new group starts from NULLs.
                            if (!storedRow)
                                storedRow = NewResultRow();
                            int32_t group = stored->Find(*probe, groupLess.Positions, *storedRow);
                            TResultRow& row = group != 0 ? *storedRow : *probe;
                            const bool found = group != 0;
                            if (!found)
                                group = stored->Count() + 1;
                            groupCount_ = std::max(groupCount_, group);
                            currentRow_ = &row;
                            currentGroup_ = group;
                            evaluateGroupItems(row, *probe);
                            if (found) {
                                stored->Update(row);
                            } else {
                                stored->Insert(row);
                                scratch.reset();
                            }
                            flushEvery();
                        } else {
                            int32_t group = findGroup(probe);
                            const bool started = group == 0;
                            if (started) {
                                keysToProbe(*probe);
                                groups.push_back(std::move(scratch));
                                group = static_cast<int32_t>(groups.size());
                                if (hashGroups)
                                    groupTable.Insert(*groups.back(), probeHash, group);
                                else
                                    groupIndex.emplace(groups.back().get(), group);
                            }
                            groupCount_ = static_cast<int32_t>(groups.size());
                            currentRow_ = groups[group - 1].get();
                            currentGroup_ = group;
                            evaluateGroupItems(*currentRow_, *probe);
                            if (started) {
                                groupBytes += groupSize(*currentRow_);
                                if (canStoreGroups && groupBytes > groupBudget)
                                    storeGroups();
                            }
                        }
                    } else if (SingleRowAggregate) {
                        currentGroup_ = 0;
                        evaluateItems(*single, false);
                    } else if (streamsColumns && streamColumns()) {
                        // The key too is read from the column's value where
                        // it lies, not through the reference, which would
                        // look the value up again for each read.
                        sorter->Add(streamedValues.data(), streamedValues.data());
                    } else if (directRows) {
                        if (!scratch)
                            scratch = NewResultRow();
                        TResultRow& row = *scratch;
                        currentRow_ = &row;
                        writer.InitializeRow(*buffer);
                        for (int32_t i = 0; i < itemCount; ++i) {
                            TVODValue& target = *buffer->RowValues->GetValue(i + 1);
                            const TVODExprToken& item = *list->Item(i);
                            TVODExprToken* expr = item.Item(0);
                            if (!expr) {
                                target.Assign(row.Values[i]);
                                continue;
                            }
                            evaluator.Evaluate(expr);
                            const TVODValue& value = *expr->Value;
                            if (directItems[i] && AssignsAsResultRow(value, item)) {
                                target.Assign(value);
                            } else {
                                row.Values[i].Assign(value);
                                target.Assign(row.Values[i]);
                            }
                        }
                        writer.AppendRow(*buffer);
                        flushEvery();
                        ++rowsInResult;
                    } else {
                        // Every select item is evaluated anew for each row, so
                        // one row serves until a distinct row keeps it.
                        if (!scratch)
                            scratch = NewResultRow();
                        TResultRow& row = *scratch;
                        currentRow_ = &row;
                        evaluateItems(row, false);
                        evaluateItems(row, true);
                        if (sorter) {
                            sorter->Add(row);
                        } else if (!NeedsDistinct) {
                            insertRow(row);
                            ++rowsInResult;
                        } else if (distinctRows.insert(&row).second) {
                            insertRow(row);
                            keptRows.push_back(std::move(scratch));
                        }
                    }
                }
                if (openResult && ++rowsSinceProgress >= rowsPerProgress) {
                    rowsSinceProgress = 0;
                    const int32_t percent =
                        driverRows > 0 ? static_cast<int32_t>(driverVisited * 100 / driverRows)
                                       : 100;
                    go = session.UpdateProgressPercent(percent);
                    if (!go)
                        break;
                }
                hasRow = driver.NextJoinedRow(openResult, go);
            }
            onePassReads.End();
            joinedReads.End();
            sparseReads.End();
            if (HasGroupBy && stored) {
                // Each stored group in turn: its deferred items, then HAVING,
                // which removes the group or keeps it as rewritten. The
                // result's index orders the rows; equal keys keep the order
                // the groups started in, as the in-memory groups do.
                std::unique_ptr<TResultRow> row = NewResultRow();
                for (int32_t group = 1; group <= stored->Count(); ++group) {
                    stored->Read(group, *row);
                    currentRow_ = row.get();
                    currentGroup_ = group;
                    evaluateItems(*row, true);
                    if (having && !ConditionsHold(evaluator, having))
                        stored->Delete();
                    else if (!deferredOrder.empty())
                        stored->Update(*row);
                }
            } else if (HasGroupBy) {
                for (size_t g = 0; g < groups.size(); ++g)
                    finishRow(*groups[g], static_cast<int32_t>(g + 1));
                if (order) {
                    // Sorted by packed keys, as the ordered rows are: equal
                    // keys keep the order their groups started in.
                    TRowSorter::TPackedKeys keys(
                        *order, [list](TVODContainedValue& value, int32_t position) {
                            SetTyped(value, *list->Item(position));
                        });
                    for (const TResultRow* row : finishedGroups)
                        keys.Add(*row);
                    std::vector<uint32_t> sorted;
                    keys.Sorted(sorted);
                    for (uint32_t i : sorted)
                        insertRow(*finishedGroups[i]);
                }
            } else if (SingleRowAggregate) {
                currentRow_ = single.get();
                if (!anyRow) {
                    for (int32_t i = 0; i < itemCount; ++i) {
                        TVODExprToken* expr = list->Item(i)->Item(0);
                        if (!expr)
                            continue;
                        if (expr->Kind == etkFunction && expr->Code == efnCount) {
                            single->Values[i].SetAsInteger(0);
                        } else if (!expr->ContainsSelectItemReference() &&
                                   !expr->ContainsColumnReference() && !expr->ContainsAggregate()) {
                            // Over no rows an aggregate other than COUNT is
                            // NULL, whatever its argument.
                            evaluator.Evaluate(expr);
                            single->Values[i].Assign(*expr->Value);
                        }
                    }
                }
                finishRow(*single, 0);
            }
            if (sorter) {
                // The bulk update is flushed as often as the row loop does.
                int64_t sortedRows = 0;
                auto sorted = [&] {
                    if (++sortedRows % kResultFlushInterval == 0)
                        writer.FlushBulkUpdate();
                };
                // A held row's values are read straight into the result
                // row where the column has the value's own type; any other
                // goes through a value of the row's type and is assigned,
                // which converts it.
                std::unique_ptr<TResultRow> held = NewResultRow();
                std::vector<char> direct(static_cast<size_t>(itemCount), 0);
                std::vector<TRowSorter::TLoadStep> steps(static_cast<size_t>(itemCount));
                writer.InitializeRow(*buffer);
                for (int32_t i = 0; i < itemCount; ++i)
                    direct[i] =
                        LoadsAsStored(held->Values[i], *buffer->RowValues->GetValue(i + 1)) ? 1 : 0;
                // The result's caches fill while the rows go to it.
                const int64_t resultCaches =
                    static_cast<int64_t>(resultTable_->GetMaxRowBufferSize()) +
                    resultTable_->GetMaxIndexBufferSize() + resultTable_->GetMaxBlobBufferSize();
                sorter->Finish(
                    [&](const TResultRow& row) {
                        writeRow(row);
                        sorted();
                    },
                    [&](TVODMemoryStream& values) {
                        writer.InitializeRow(*buffer);
                        for (int32_t i = 0; i < itemCount; ++i) {
                            TVODValue& target = *buffer->RowValues->GetValue(i + 1);
                            if (direct[i]) {
                                sorter->LoadValue(target, steps[i], values);
                            } else {
                                sorter->LoadValue(held->Values[i], steps[i], values);
                                target.Assign(held->Values[i]);
                            }
                        }
                        writer.AppendRow(*buffer);
                        sorted();
                    },
                    resultCaches, resultTable_->RowSize());
            }
        }
        if (HasGroupBy)
            workIndexName_ = "__GroupBy";
        else if (NeedsDistinct)
            workIndexName_ = "__Distinct";
        if (resultTable_->Indexes().FindByName("__OrderBy", false))
            workIndexName_ = "__OrderBy";
        currentRow_ = nullptr;
        currentGroup_ = 0;
        if (!rangeStopped_)
            TVODCursorValue::DropWhereJoinFilters(query);
        writer.CommitBulkUpdate();
    } catch (...) {
        currentRow_ = nullptr;
        currentGroup_ = 0;
        try {
            TVODCursorValue::DropWhereJoinFilters(query);
        } catch (...) {
            // As below: the build's own failure is what the caller needs.
        }
        try {
            writer.CommitBulkUpdate();
        } catch (...) {
            // The build's own failure is what the caller needs.
        }
        throw;
    }
    if (go) {
        Executed = true;
        LastRangeEnd = RangeEnd;
        if (HasNextQuery)
            go = RunNextQuery();
    }
    TVODQueryPlan(*this).Statistics();
    return go;
}

TVODQueryManager::TJoinEstimate TVODQueryManager::EstimateJoins(TVODExprToken& table, bool costs) {
    // Equal levels stay, different ones give 1 (partly answered).
    auto combine = [](int32_t a, int32_t b) { return a == b ? a : 1; };
    TJoinEstimate estimate;
    TVODCursorValue* root = TVODCursorValue::Of(&table);
    const int32_t rootRows = root && root->Cursor() ? root->Cursor()->GetRowCount() : 0;
    TVODExprToken* joins = table.Item(etiJoins);
    for (int32_t k = 0; joins && k < joins->ItemCount(); ++k) {
        TVODExprToken* join = joins->Item(k);
        TVODCursorValue* joined = join ? TVODCursorValue::Of(join->SecondReference) : nullptr;
        if (!joined || join->Code == eclCommaJoin || !join->Item(0))
            continue;
        TVODLocalCursor& cursor = *joined->Cursor();
        TVODQueryFilter* filter = cursor.AddQueryFilter(&Context(), join->Item(0), false, false,
                                                        costs, join->SecondReference, false);
        const int32_t id = filter->ID();
        const int32_t level = filter->OptimizationLevel();
        const int64_t keys = join->Item(0)->ScanRows;
        TVODExprToken* nested = join->SecondReference->Item(etiJoins);
        if (!nested || nested->ItemCount() == 0) {
            estimate.Level = combine(estimate.Level, level);
            if (rootRows > 0 && costs)
                estimate.Rows += keys;
        } else {
            const TJoinEstimate inner = EstimateJoins(*join->SecondReference, costs);
            estimate.Level = combine(estimate.Level, inner.Level);
            if (rootRows > 0 && costs)
                estimate.Rows += inner.Rows * keys;
        }
        cursor.DropQueryFilter(id);
    }
    return estimate;
}

bool TVODQueryManager::ReorderJoins() {
    TVODExprToken& query = Token();
    TVODExprToken* from = query.Item(eqiFrom);
    if (!from || from->ItemCount() < 2)
        return false;
    const bool costs = query.HasJoinOptimizeCosts();
    bool kept = false;
    bool restart = true;
    while (restart) {
        restart = false;
        TVODExprToken* driver = from->Item(0);
        int32_t bound = Source(0).Cursor()->GetRowCount();
        for (int32_t i = 1; i < from->ItemCount(); ++i) {
            TVODExprToken* candidate = from->Item(i);
            if (!IsInnerJoinedTable(query, candidate))
                continue;
            // The row count before the outer-join test: a candidate no
            // smaller than the bound is passed over either way, and the
            // count costs less than the test's walks over the joins.
            const int32_t rows = Source(i).Cursor()->GetRowCount();
            if (rows >= bound || IsJoinedThroughInnerJoins(query, eclLeftOuterJoin, candidate))
                continue;
            bound = rows;
            const TJoinEstimate before = EstimateJoins(*driver, costs);
            if (!ReverseJoin(query, eclInnerJoin, candidate, false))
                continue;
            NumberFromItems(query, true);
            const TJoinEstimate after = EstimateJoins(*from->Item(0), costs);
            if (from->Item(0) == candidate && before.Rows >= after.Rows &&
                after.Level >= before.Level && JoinsFitFromOrder(query)) {
                kept = true;
                restart = true;
                break;
            }
            // The inversion is undone; the old driver leads again.
            ReverseJoin(query, eclInnerJoin, driver, true);
            NumberFromItems(query, true);
        }
    }
    return kept;
}

void DropConditionFilters(TVODExprToken* conditions,
                          const std::function<void(const std::vector<int32_t>&)>& drop) {
    std::vector<int32_t> previous;
    for (int32_t k = 0; conditions && k < conditions->ItemCount(); ++k)
        if (TVODExprToken* condition = conditions->Item(k); condition && condition->ExecValue > 0)
            previous.push_back(condition->ExecValue);
    if (previous.empty())
        return;
    drop(previous);
    for (int32_t k = 0; k < conditions->ItemCount(); ++k)
        if (TVODExprToken* condition = conditions->Item(k))
            condition->ExecValue = 0;
}
