#include "engine/exec/vodrowstmtmgr.h"

#include <memory>
#include <typeinfo>
#include <vector>

#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodeval_values.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"
#include "platform/rtl/numbertext.h"

namespace {

constexpr int32_t kPartParams = 0;
constexpr int32_t kPartColumns = 2;
constexpr int32_t kPartValues = 3;
constexpr int32_t kPartQuery = 4;
constexpr int32_t kPartTargets = 6;
constexpr int32_t kPartWhere = 7;

// A percentage of done out of total; 100 when total is 0.
int32_t Percent(int64_t done, int64_t total) {
    return total > 0 ? static_cast<int32_t>(done * 100 / total) : 100;
}

}  // namespace

// ---- the common frame -------------------------------------------------------------------

TVODExprToken* TVODRowStatementManager::Part(int32_t index) const {
    TVODExprToken* parts = Token().Item(0);
    return parts ? parts->Item(index) : nullptr;
}

TVODCursorValue* RowStatementTarget(const TVODExprToken& statement) {
    const TVODExprToken* parts = statement.Item(0);
    const TVODExprToken* targets = parts ? parts->Item(kPartTargets) : nullptr;
    return targets ? TVODCursorValue::Of(targets->Item(0)) : nullptr;
}

TVODCursorValue& TVODRowStatementManager::Target() const {
    TVODCursorValue* value = RowStatementTarget(Token());
    if (!value)
        throw Exception("The statement has no target table");
    return *value;
}

void TVODRowStatementManager::PrepareParts(std::initializer_list<int32_t> parts) {
    TVODContextSwap swap(Evaluator(), &Context());
    for (int32_t part : parts)
        Evaluator().PrepareExpression(Part(part));
}

void TVODRowStatementManager::OpenTargets() {
    TVODContextSwap swap(Evaluator(), &Context());
    TVODExprToken* targets = Part(kPartTargets);
    for (int32_t i = 0; targets && i < targets->ItemCount(); ++i) {
        TVODExprToken* target = targets->Item(i);
        Evaluator().BindTokenValue(*target);
        if (TVODCursorValue* value = TVODCursorValue::Of(target))
            value->OpenCursor(TVODDependencyUse::Open);
    }
}

void TVODRowStatementManager::BindParameters() {
    BindParameterList(Part(kPartParams));
}

bool TVODRowStatementManager::Execute() {
    TVODExecutionManager::Execute();
    ClearPlan();
    TVODLocalSessionManager& session = Session();
    session.StartProgress();
    bool go = true;
    bool completed = false;
    try {
        if (RequestPlan) {
            AddPlanBanner(Title());
            AddPlanLine("");
            AddPlanRule('=');
            AddPlanLine("");
            TVODExprBuilder builder;
            builder.PlanMode = true;
            builder.MultiLine = true;
            builder.BuildStatement(&Token());
            AddPlanLine(builder.Text());
            AddPlanLine("");
            AddPlanLine("Target Table");
            AddPlanRule('-', 12);
            AddPlanLine("");
        }
        TVODContextSwap swap(Evaluator(), &Context());
        TVODCursorValue& target = Target();
        target.OpenCursor(TVODDependencyUse::Open);
        if (RequestPlan) {
            AddPlanLine(target.Token().Name + ": " + IntToText(target.Cursor()->GetRowCount()) +
                        " rows");
            AddPlanLine("");
        }
        completed = Run(go);
    } catch (...) {
        session.FinishProgress();
        ExecutionTime = static_cast<int32_t>(session.GetLastElapsedTime());
        throw;
    }
    session.FinishProgress();
    ExecutionTime = static_cast<int32_t>(session.GetLastElapsedTime());
    if (RequestPlan) {
        const std::string text = IntToText(RowsAffected) + " row(s) " + Done() + " in " +
                                 FloatToStr(ExecutionTime / 1000.0) + " secs";
        AddPlanRule('=');
        AddPlanLine(completed ? text : "The execution was aborted, " + text);
        AddPlanRule('=');
        AddPlanLine("");
    }
    return completed;
}

// ---- INSERT ------------------------------------------------------------------------------

TVODInsertManager::TVODInsertManager(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement)
    : TVODRowStatementManager(evaluator, statement) {
    if (TVODExprToken* query = Part(kPartQuery)) {
        SourceQuery = std::make_unique<TVODQueryManager>(evaluator, *query);
        SourceQuery->RequestSensitive = true;
    }
}

TVODInsertManager::~TVODInsertManager() = default;

void TVODInsertManager::Prepare() {
    PrepareParts({kPartColumns, kPartValues});
    OpenTargets();
    if (SourceQuery)
        SourceQuery->Prepare();
}

bool TVODInsertManager::Run(bool& go) {
    TVODExprToken* columns = Part(kPartColumns);
    for (int32_t i = 0; columns && i < columns->ItemCount(); ++i)
        Evaluator().Evaluate(columns->Item(i));
    if (SourceQuery)
        return InsertFromQuery(go);
    InsertValues();
    return true;
}

bool TVODInsertManager::InsertFromQuery(bool& go) {
    TVODCursor* opened = nullptr;
    bool changed = false;
    if (!SourceQuery->ExecuteQuery(true, "Query", true, true, opened, changed, false)) {
        delete opened;
        return false;
    }
    std::unique_ptr<TVODCursor> source(opened);
    if (!source)
        return true;
    TVODExprToken* columns = Part(kPartColumns);
    TVODCursorValue& target = Target();
    TVODLocalCursor& cursor = *target.Cursor();
    TVODCursorRow& row = *target.Row();
    std::unique_ptr<TVODCursorRow> sourceRow = source->CreateRow();
    // The select items' values, wherever the source cursor keeps them.
    const std::vector<int32_t> positions = VisibleColumnPositions(*source);
    auto* sourceCursor = dynamic_cast<TVODLocalCursor*>(source.get());
    const int32_t sourceRows = source->GetRowCount();
    int32_t count = 0;
    cursor.BeginBulkUpdate();
    if (sourceCursor)
        sourceCursor->SetStatementMode(true);
    try {
        source->First();
        while (go && !source->IsEOF()) {
            source->ReadCurrentRow(*sourceRow);
            if (sourceRow->Status != 1) {
                cursor.InitializeRow(row);
                for (int32_t i = 0; columns && i < columns->ItemCount(); ++i)
                    if (i < static_cast<int32_t>(positions.size()))
                        columns->Item(i)->Value->Assign(
                            *sourceRow->RowValues->GetValue(positions[i]));
                // The statement's rows reach the files together, at the
                // commit: no flush part way, which a failure after it could
                // not take back.
                if (cursor.InsertRow(row))
                    RowsAffected = ++count;
            }
            source->Next();
            go = Session().UpdateProgressPercent(Percent(count, sourceRows));
        }
        if (sourceCursor)
            sourceCursor->SetStatementMode(false);
        cursor.CommitBulkUpdate();
        RowsAffected = count;
    } catch (...) {
        try {
            if (sourceCursor)
                sourceCursor->SetStatementMode(false);
            cursor.RollbackBulkUpdate();
        } catch (...) {
            // The insert's own failure is what the caller needs.
        }
        throw;
    }
    return go;
}

namespace {

// The value a constant of a row was bound to, kept for the constant in the
// same place of the next row: a statement of many rows then binds one value
// per column, not one per row and column.
struct TBoundConstant {
    std::unique_ptr<TVODValue> Value;
    const TVODExprToken* BoundFor = nullptr;  // the constant it was bound for

    // Binds token, an unbound constant of the same type as the last one,
    // as the evaluator would; False (nothing done) otherwise.
    bool Rebind(TVODExprToken& token) {
        const TVODExprToken* last = BoundFor;
        if (!Value || token.Value || token.Kind != etkConstant ||
            last->DataType != token.DataType || last->SubType != token.SubType ||
            last->Length != token.Length || last->Scale != token.Scale ||
            last->Collation != token.Collation)
            return false;
        if (token.IsNullConstant()) {
            Value->ClearData();
            Value->SetRawNull(true);
        } else if (token.DataType == kDataTypeFloat &&
                   typeid(*Value) == typeid(TVODWrittenNumberValue)) {
            static_cast<TVODWrittenNumberValue&>(*Value).SetAsWrittenNumber(token.Text);
        } else {
            Value->SetAsString(token.Text);
        }
        token.Value = std::move(Value);
        return true;
    }

    // Takes back the value of token once it is used, when it is a plain
    // value of a constant.
    void Keep(TVODExprToken& token) {
        if (token.Kind != etkConstant || !token.Value ||
            (typeid(*token.Value) != typeid(TVODContainedValue) &&
             typeid(*token.Value) != typeid(TVODWrittenNumberValue)))
            return;
        Value = std::move(token.Value);
        BoundFor = &token;
    }
};

// Assigns a row's value to its column through the column's reference. The
// reference passes every raw access on to the row's own value, finding it
// again each time; where that value has the reference's type attributes
// and takes a non-null value of its own type (no conversion, whose errors
// the reference words differently, and no clearing, which the row's value
// does its own way), the same assignment runs on it directly, the row's
// value found once.
void AssignColumn(TVODValue& column, const TVODColumnReferenceValue* reference,
                  const TVODValue& source) {
    if (reference) {
        TVODValue* target = reference->GetReferencedValue();
        if (target->DataType() == reference->DataType() &&
            target->SubType() == reference->SubType() && target->Scale() == reference->Scale() &&
            target->Collation() == reference->Collation() &&
            source.DataType() == target->DataType() && !source.IsNull()) {
            target->TVODValue::Assign(source);
            return;
        }
    }
    column.Assign(source);
}

}  // namespace

void TVODInsertManager::InsertValues() {
    TVODExprToken* columns = Part(kPartColumns);
    TVODExprToken* rows = Part(kPartValues);
    TVODCursorValue& target = Target();
    TVODLocalCursor& cursor = *target.Cursor();
    TVODCursorRow& row = *target.Row();
    std::vector<TBoundConstant> constants(columns ? columns->ItemCount() : 0);
    // The columns' plain references (of exactly that class: no other
    // behaviour stands between the column and the row's value).
    std::vector<const TVODColumnReferenceValue*> references(constants.size());
    for (size_t i = 0; i < references.size(); ++i) {
        const TVODExprToken* column = columns->Item(static_cast<int32_t>(i));
        const TVODValue* value = column ? column->Value.get() : nullptr;
        if (value && typeid(*value) == typeid(TVODColumnReferenceValue))
            references[i] = static_cast<const TVODColumnReferenceValue*>(value);
    }
    // Every row of the statement or none: the rows go in as one bulk update
    // (one save at its end), rolled back whole when a row fails.
    cursor.BeginBulkUpdate();
    int32_t count = 0;
    try {
        for (int32_t r = 0; rows && r < rows->ItemCount(); ++r) {
            TVODExprToken* values = rows->Item(r);
            cursor.InitializeRow(row);
            for (int32_t i = 0;
                 values && columns && i < values->ItemCount() && i < columns->ItemCount(); ++i) {
                TVODExprToken* value = values->Item(i);
                if (!value || !constants[i].Rebind(*value))
                    Evaluator().Evaluate(value);
                AssignColumn(*columns->Item(i)->Value, references[static_cast<size_t>(i)],
                             *value->Value);
                constants[i].Keep(*value);
            }
            if (cursor.InsertRow(row))
                ++count;
            // An OUT or INOUT parameter given as a value receives what the
            // column holds after the insert.
            for (int32_t i = 0;
                 values && columns && i < values->ItemCount() && i < columns->ItemCount(); ++i) {
                TVODExprToken* value = values->Item(i);
                auto* reference =
                    value ? dynamic_cast<TVODDynamicParamReferenceValue*>(value->Value.get())
                          : nullptr;
                if (reference &&
                    (reference->ParamMode() == eprmOut || reference->ParamMode() == eprmInOut))
                    reference->Assign(*columns->Item(i)->Value);
            }
        }
        cursor.CommitBulkUpdate();
        RowsAffected = count;
    } catch (...) {
        try {
            cursor.RollbackBulkUpdate();
        } catch (...) {
            // The insert's own failure is what the caller needs.
        }
        throw;
    }
}

// ---- UPDATE and DELETE ---------------------------------------------------------------------

void TVODUpdateManager::Prepare() {
    PrepareParts({kPartColumns, kPartValues, kPartTargets, kPartWhere});
    OpenTargets();
}

void TVODDeleteManager::Prepare() {
    PrepareParts({kPartTargets, kPartWhere});
    OpenTargets();
}

bool TVODChangeManager::Run(bool& go) {
    TVODCursorValue& target = Target();
    TVODLocalCursor& cursor = *target.Cursor();
    TVODExprToken& table = target.Token();
    TVODExprToken* where = Part(kPartWhere);
    TVODExprToken* conditions = table.Item(etiConditions);
    const bool hasWhere = where || (conditions && conditions->ItemCount() > 0);
    DropConditionFilters(conditions,
                         [&](const std::vector<int32_t>& ids) { cursor.DropQueryFilters(ids); });
    if (hasWhere) {
        if (RequestPlan) {
            AddPlanLine("Filtering");
            AddPlanRule('-', 9);
            AddPlanLine("");
        }
        std::vector<int32_t> filters;
        for (int32_t k = 0; conditions && k < conditions->ItemCount(); ++k) {
            TVODExprToken* condition = conditions->Item(k);
            if (!condition)
                continue;
            TVODQueryFilter* filter =
                cursor.AddQueryFilter(&Context(), condition, false, false, true, &table, true);
            condition->ExecValue = filter->ID();
            filters.push_back(filter->ID());
            if (RequestPlan) {
                std::string text;
                filter->Expression().GetPlanText(text);
                AddPlanLine("The following filter condition was applied to the " + cursor.Name +
                            " table:");
                AddPlanLine("");
                AddPlanLine(text);
                AddPlanLine("");
            }
        }
        if (RequestPlan && where) {
            const int32_t count = where->Kind == etkClause ? where->ItemCount() : 1;
            for (int32_t k = 0; k < count; ++k) {
                TVODExprBuilder builder;
                builder.BuildExpression(where->Kind == etkClause ? where->Item(k) : where);
                AddPlanLine(
                    "The following filter condition was applied to the result set rows as they "
                    "were generated:");
                AddPlanLine("");
                AddPlanLine(builder.Text());
                AddPlanLine("");
            }
        }
        if (!filters.empty())
            cursor.ActivateQueryFiltersInTurn(filters);
    }
    int32_t count = 0;
    cursor.BeginBulkUpdate();
    cursor.SetStatementMode(true);
    try {
        bool found = target.FirstJoinedRow(true, go);
        const int32_t rows = found ? cursor.GetRowCount() : 0;
        while (found && go) {
            // The changes reach the files together, at the commit.
            if (ConditionsHold(Evaluator(), where) && ChangeRow())
                RowsAffected = ++count;
            found = target.NextJoinedRow(true, go);
            if (!found)
                break;
            go = Session().UpdateProgressPercent(Percent(count, rows));
        }
        cursor.SetStatementMode(false);
        cursor.CommitBulkUpdate();
        RowsAffected = count;
    } catch (...) {
        try {
            cursor.SetStatementMode(false);
            cursor.RollbackBulkUpdate();
        } catch (...) {
            // The statement's own failure is what the caller needs.
        }
        throw;
    }
    return go;
}

bool TVODUpdateManager::ChangeRow() {
    TVODCursorValue& target = Target();
    TVODLocalCursor& cursor = *target.Cursor();
    TVODCursorRow& row = *target.Row();
    // Re-reads the row; under pessimistic locking it is locked for the
    // change, and the update releases the lock again.
    cursor.GetCurrentRow(row, true);
    TVODExprToken* columns = Part(kPartColumns);
    TVODExprToken* values = Part(kPartValues);
    try {
        for (int32_t i = 0;
             columns && values && i < columns->ItemCount() && i < values->ItemCount(); ++i) {
            TVODExprToken* value = values->Item(i);
            Evaluator().Evaluate(value);
            TVODExprToken* column = columns->Item(i);
            Evaluator().Evaluate(column);
            column->Value->Assign(*value->Value);
        }
    } catch (...) {
        cursor.CancelRow(row);
        throw;
    }
    // A row whose SET leaves every value as it was (NULL given to a NULL)
    // changes nothing in the table but is a row the statement updated.
    const bool modified = row.RowValues->Modified;
    return cursor.UpdateRow(row) || !modified;
}

bool TVODDeleteManager::ChangeRow() {
    TVODCursorValue& target = Target();
    if (!target.Cursor()->DeleteRow(*target.Row()))
        return false;
    target.RowDeleted();
    return true;
}
