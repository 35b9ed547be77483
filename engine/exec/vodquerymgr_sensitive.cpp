// Sensitive results: a query over one base table that needs no result
// table of its own answers a live cursor on that table. The conditions
// pushed to the table become query filters of the cursor, the select items
// become its columns (an expression becomes a "__Column" column the cursor
// computes per row), and a change made through the cursor is a change of
// the table at once.
//
// A query inside INSERT, UPDATE or DELETE never answers a live cursor on
// the table the statement writes: the statement would read its own changes
// (INSERT INTO T SELECT * FROM T would go on reading the rows it inserts).
// Such a query builds a result table, a stable copy, instead.

#include <algorithm>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodquerymgr_plan.h"
#include "engine/exec/vodrowstmtmgr.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodsqltext.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"
#include "platform/rtl/numbertext.h"

namespace {

bool IsRowStatement(const TVODExprToken& token) {
    return token.Kind == etkStatement &&
           (token.Code == estInsert || token.Code == estUpdate || token.Code == estDelete);
}

TVODLocalCursor* StatementTarget(const TVODExprToken& statement) {
    TVODCursorValue* value = RowStatementTarget(statement);
    return value ? value->Cursor() : nullptr;
}

}  // namespace

// ---- the decision ------------------------------------------------------------------------

bool TVODQueryManager::CanRunSensitive() {
    TVODExprToken& query = Token();
    if (!RequestSensitive || NoFrom || SourceCount() != 1)
        return false;
    TVODCursorValue* source = TVODCursorValue::Of(query.Item(eqiFrom)->Item(0));
    TVODLocalCursor* cursor = source ? source->Cursor() : nullptr;
    if (!cursor || !dynamic_cast<TVODBaseTable*>(&cursor->Table().CatalogObject()))
        return false;
    if (ReadsTableItsStatementWrites())
        return false;
    int32_t indexNo = -1;
    if (!CanQueryTableDirectly(Database().Catalog(), query, indexNo))
        return false;
    ResultIndexNo = std::max(indexNo, 0);
    SensitiveOrdered = QueryHasOrderBy(query);
    return true;
}

bool TVODQueryManager::ReadsTableItsStatementWrites() {
    for (const TVODExprToken* node = Token().Parent; node; node = node->Parent) {
        if (!IsRowStatement(*node))
            continue;
        TVODLocalCursor* target = StatementTarget(*node);
        // A target not known yet might be any table.
        if (!target)
            return true;
        for (TVODVirtualTableManager* table : ReferencedTables())
            if (table == target->TableManager ||
                &table->CatalogObject() == &target->Table().CatalogObject())
                return true;
    }
    return false;
}

void TVODQueryManager::PrepareSensitiveResult() {
    const TVODExprToken& table = *Token().Item(eqiFrom)->Item(0);
    const std::string name = table.DatabaseName.empty() ? Database().GetName() : table.DatabaseName;
    if (!database_)
        database_ =
            static_cast<TVODLocalDatabaseManager*>(Session().OpenDatabase(name, vodlock::Shared));
    sensitiveManager_ = TVODCursorValue::Of(&table)->Cursor()->TableManager;
}

// ---- the result cursor ---------------------------------------------------------------------

TVODCursor* TVODQueryManager::OpenSensitiveCursor(const std::string& name, bool readOnly,
                                                  bool indexed) {
    TVODExprToken& query = Token();
    TVODExprToken& table = *query.Item(eqiFrom)->Item(0);
    // An order comes only from an index: an ordered result needs an
    // indexed cursor whatever the caller asked.
    const bool keyed = indexed || HasRange || SensitiveOrdered;
    std::unique_ptr<TVODCursor> made(
        keyed ? database_->OpenTable(table.SchemaName, table.Name, readOnly, false)
              : database_->OpenTableCursor(table.SchemaName, table.Name, readOnly));
    auto& cursor = static_cast<TVODLocalCursor&>(*made);
    cursor.Name = name;
    cursor.AttachQueryManager(this);
    if (keyed && (cursor.GetActiveIndex() < 0 || SensitiveOrdered))
        cursor.SetActiveIndex(ResultIndexNo);
    cursor.Constrained = Constrained;
    BuildSensitiveColumns(cursor);

    TVODQueryPlan plan(*this);
    plan.Sensitive(cursor);
    // The conditions pushed to the table restrict the cursor instead.
    sensitiveFilters_.clear();
    TVODContextSwap swap(Evaluator(), &Context());
    TVODExprToken* conditions = table.Item(etiConditions);
    for (int32_t k = 0; conditions && HasWhereConditions(query) && k < conditions->ItemCount();
         ++k) {
        TVODExprToken* condition = conditions->Item(k);
        if (!condition)
            continue;
        TVODQueryFilter* filter =
            cursor.AddQueryFilter(&Context(), condition, false, false, true, &table, true);
        condition->ExecValue = filter->ID();
        sensitiveFilters_.push_back(filter->ID());
        cursor.ActivateQueryFilter(filter->ID());
        plan.SensitiveFilter(*filter, k == 0);
    }
    resultCursor_ = made.get();
    resultCursorHandle_ = made->Handle;
    return made.release();
}

void TVODQueryManager::BuildSensitiveColumns(TVODLocalCursor& cursor) {
    const TVODExprToken& query = Token();
    const TVODExprToken& table = *query.Item(eqiFrom)->Item(0);
    TVODColumns& columns = cursor.Columns();
    int32_t nextID = -1;
    for (int32_t i = 0; i < columns.Count(); ++i)
        nextID = std::min(nextID, columns.GetColumn(i)->ID() - 1);
    // The table's path in source names: its database only when it is not
    // the current one.
    const std::string database =
        !table.DatabaseName.empty() && !TextEqualCI(table.DatabaseName, Database().GetName())
            ? table.DatabaseName
            : std::string();

    expressionColumns_.clear();
    std::vector<std::pair<const TVODExprToken*, TVODColumn*>> items;
    const TVODExprToken* list = query.Item(eqiSelectList);
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        const TVODExprToken* item = list->Item(i);
        TVODExprToken* expr = item ? item->Item(0) : nullptr;
        if (!expr || item->Hidden)
            continue;
        TVODColumn* column = nullptr;
        if (expr->Kind == etkColumnRef) {
            // A column of a view read live may be one its cursor computes.
            if (expr->ObjectID >= 0 && expr->ObjectID < columns.Count() &&
                (TextEqualCI(columns.GetColumn(expr->ObjectID)->Name(), expr->Name) ||
                 columns.GetColumn(expr->ObjectID)->ID() < 0))
                column = columns.GetColumn(expr->ObjectID);
            else
                column = static_cast<TVODColumn*>(columns.FindByName(expr->Name, false));
            if (column && column->ID() > 0) {
                // The cursor's copy of the column is never stored: changing
                // it must not mark the catalog changed.
                column->SetTransient(true);
                column->SetSourcePath(JoinQualifiedName(database, table.SchemaName, table.Name,
                                                        column->Name(), "Default"));
                column->UpdateSourceKeyFlags();
            }
        }
        if (!column) {
            // The cursor's own column, computed from the select expression
            // for each row it reads (AssignFirstSourceRow).
            std::unique_ptr<TVODConfigObject> made = columns.NewItem();
            auto* added = static_cast<TVODColumn*>(made.get());
            added->SetTransient(true);
            added->SetID(nextID);
            added->SetName("__Column" + IntToText(nextID));
            --nextID;
            added->SetDataType(item->DataType);
            added->SetDataSubType(item->SubType);
            if (item->Length != 0)
                added->SetLength(item->Length);
            added->SetScale(item->Scale);
            added->SetCollation(item->Collation);
            added->SetGenerated(true);
            TVODExprBuilder builder;
            builder.BuildExpression(expr);
            added->SetGenerateText(builder.Text());
            columns.Add(added);
            made.release();
            column = added;
            expressionColumns_.emplace_back(column->Position(), expr);
        }
        items.emplace_back(item, column);
    }
    columns.UpdateLayout();

    TVODCursorColumns& visible = cursor.CursorColumns();
    visible.Clear();
    for (auto& [item, column] : items) {
        std::unique_ptr<TVODConfigObject> made = visible.NewItem();
        auto* added = static_cast<TVODCursorColumn*>(made.get());
        added->SetName(item->Alias.empty() ? column->Name() : item->Alias);
        added->SetDescription(column->Description());
        added->SetReadOnly(column->IsReadOnly());
        added->SetColumn(column);
        visible.Add(added);
        made.release();
    }
}

void TVODQueryManager::ReactivateSensitiveFilters(TVODCursor& cursor) {
    auto* local = dynamic_cast<TVODLocalCursor*>(&cursor);
    if (!local)
        return;
    TVODContextSwap swap(Evaluator(), &Context());
    for (int32_t id : sensitiveFilters_)
        local->ActivateQueryFilter(id);
}

// ---- the link of a sensitive result's cursor ----------------------------------------------

bool TVODQueryManager::HasSourcesSetUp() {
    const TVODExprToken* from = Token().Item(eqiFrom);
    TVODCursorValue* source =
        from && from->ItemCount() > 0 ? TVODCursorValue::Of(from->Item(0)) : nullptr;
    return source && source->Row();
}

void TVODQueryManager::AssignFirstSourceRow(const TVODCursorRow& row) {
    TVODCursorValue& source = Source(0);
    source.Row()->Assign(row);
    if (expressionColumns_.empty() || row.RowNo == 0)
        return;
    // The select expressions read the query's first source row, which now
    // holds this row.
    TVODContextSwap swap(Evaluator(), &Context());
    for (auto& [position, expr] : expressionColumns_) {
        TVODValue* value = row.RowValues->GetValue(position);
        if (!value)
            continue;
        try {
            Evaluator().Evaluate(expr);
            value->Assign(*expr->Value);
        } catch (const std::exception&) {
            // A value that cannot be computed for this row reads as NULL;
            // reading the row goes on.
            value->SetNull(true);
        }
    }
}

bool TVODQueryManager::ExecuteQueryStep() {
    TVODCursor* none = nullptr;
    bool changed = false;
    ExecuteQuery(false, std::string(), false, false, none, changed, false);
    return changed;
}

void TVODQueryManager::DetachCursor() {
    resultCursor_ = nullptr;
    resultCursorHandle_ = 0;
}
