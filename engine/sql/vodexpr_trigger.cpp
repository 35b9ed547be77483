/*
 * Binds the row columns of a trigger's body and WHEN condition and reports what they read to the
 * trigger. The body's ParseText puts an action code on the root node; ResolveTriggerRowColumn
 * later turns that code back into an action type to decide which row variable a column may point
 * to. The condition borrows the row variables from the tree of the compiled body, so the body has
 * to be compiled first. During validation the dependency callbacks pass columns, functions and
 * procedures to the TVODTrigger that both objects share, and the rename methods change the
 * references in the tree before returning its text.
 */
#include "engine/sql/vodexpr_trigger.h"

#include "engine/catalog/vodconfig_columns.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstring.h"

namespace {

// Action codes by time (rows) and type (columns: insert, update, delete,
// all, load update).
constexpr uint8_t kActionCodes[3][5] = {
    {etaBeforeInsert, etaBeforeUpdate, etaBeforeDelete, etaBeforeAll, etaBeforeLoadUpdate},
    {etaAfterInsert, etaAfterUpdate, etaAfterDelete, etaAfterAll, etaAfterLoadUpdate},
    {etaErrorInsert, etaErrorUpdate, etaErrorDelete, etaErrorAll, etaErrorLoadUpdate}};

// Whether an action of type has row 0 (old) or 1 (new).
bool HasRow(int32_t type, int32_t row) {
    if (type == vodtrigger::Insert)
        return row == 1;
    if (type == vodtrigger::Delete)
        return row == 0;
    return true;
}

// The column of the trigger's table a row column token names.
TVODColumn* RowColumn(TVODTrigger& trigger, const TVODExprToken& token) {
    TVODVirtualTable* table = trigger.OwnerTable();
    // A token that was refused a row, or whose ObjectID is no valid position in the table's column
    // list, gives nullptr, and the caller then records nothing.
    if (!table || token.Kind != etkTriggerColumn || !token.Reference || token.ObjectID < 0 ||
        token.ObjectID >= table->Columns().Count())
        return nullptr;
    return static_cast<TVODColumn*>(table->Columns().GetItem(token.ObjectID));
}

void AddRowColumnDependency(TVODTrigger& trigger, const TVODExprToken& token) {
    // A non-null column proves that token.Reference is set, so reading its SubCode needs no test
    // of its own. SubCode 0 is recorded as the old row, any other value as the new one.
    if (TVODColumn* column = RowColumn(trigger, token))
        trigger.AddRowColumn(token.Reference->SubCode == 0 ? 0 : 1, *column);
}

}  // namespace

uint8_t TriggerActionCode(int32_t time, int32_t type) {
    // The bounds test must precede the lookup, since both values are one-based and index the table
    // directly. Time 2 with type 3 reads row 1, column 2, which is etaAfterDelete.
    if (time < vodtrigger::Before || time > vodtrigger::Error || type < vodtrigger::Insert ||
        type > vodtrigger::LoadUpdate)
        return 0;
    return kActionCodes[time - 1][type - 1];
}

int32_t TriggerActionTimeOf(uint8_t code) {
    // Searches the same table that TriggerActionCode reads, so the two stay inverse as long as
    // each code stands in it once. etaAfterDelete is found in row 1 and gives back time 2.
    for (int32_t time = 0; time < 3; ++time)
        for (int32_t type = 0; type < 5; ++type)
            if (kActionCodes[time][type] == code)
                return time + 1;
    return 0;
}

int32_t TriggerActionTypeOf(uint8_t code) {
    for (int32_t time = 0; time < 3; ++time)
        for (int32_t type = 0; type < 5; ++type)
            if (kActionCodes[time][type] == code)
                return type + 1;
    return 0;
}

void ResolveTriggerRowColumn(TVODExprToken& column, TVODExprToken* trigger) {
    const bool oldRow = TextEqualCI(column.SchemaName, "OldRow");
    // Without a trigger node, or with a qualifier other than the two row names, the token keeps
    // its kind and reference and only its Code is reset. The caller can then go on to treat it as
    // an ordinary column.
    if (!trigger || (!oldRow && !TextEqualCI(column.SchemaName, "NewRow"))) {
        column.Code = 0;
        return;
    }
    const int32_t row = oldRow ? 0 : 1;
    TVODExprToken* rows = trigger->Item(1);
    // The kind changes before the row is known to exist. OldRow in an insert trigger therefore
    // ends as etkTriggerColumn with a null Reference, the state ValidateColumnRef reports as an
    // error.
    column.Kind = etkTriggerColumn;
    column.Reference = nullptr;
    if (rows && HasRow(TriggerActionTypeOf(trigger->Code), row))
        column.Reference = rows->Item(row);
}

std::string TriggerBodyWithName(const std::string& text, const std::string& newName) {
    // The line break stays at the front of rest, so only the first line is replaced: TRIGGER "A",
    // CR LF, BEGIN ... becomes TRIGGER "B", CR LF, BEGIN ... with the block untouched.
    const size_t lineEnd = text.find("\r\n");
    const std::string rest = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd);
    return "TRIGGER " + QuoteText(newName, '"') + rest;
}

// ---- the body ----------------------------------------------------------------------

TVODTriggerRoutine::TVODTriggerRoutine(TVODTrigger& trigger)
    : TVODCatalogRoutine(&trigger), trigger_(trigger) {
    SetCatalog(CatalogOf(trigger));
}

PVODExprToken TVODTriggerRoutine::ParseText(TVODExprParser& parser) {
    uint32_t flags =
        ectxNoParamList | ectxSchemaQualifier | ectxColumnQualifier | ectxNothingAfterEnd;
    // Only a trigger for the error time gets the exception and retry flags; before and after
    // triggers are parsed without them.
    if (trigger_.ActionTime() == vodtrigger::Error)
        flags |= ectxExceptions | ectxRetry;
    if (trigger_.DefinitionVersion() < kVODTriggerDefinitionVersion)
        flags |= ectxCompatibility;
    PVODExprToken root = parser.ParseTriggerDefinition(flags);
    // The stored text names no action: the trigger's own decides which rows
    // the body may read and assign.
    root->Code = TriggerActionCode(trigger_.ActionTime(), trigger_.ActionType());
    return root;
}

void TVODTriggerRoutine::GetDefaultTableName(const TVODExprToken&, std::string& name) {
    name = trigger_.TableName();
}

void TVODTriggerRoutine::ResolveRowIdentifier(TVODExprToken& column) {
    TVODExprToken* trigger = column.Parent;
    // If no trigger name node stands above the column, the loop ends with nullptr, which
    // ResolveTriggerRowColumn accepts.
    while (trigger && trigger->Kind != etkTriggerName)
        trigger = trigger->Parent;
    ResolveTriggerRowColumn(column, trigger);
}

void TVODTriggerRoutine::AddColumnDependency(const TVODExprToken& token) {
    AddRowColumnDependency(trigger_, token);
}

void TVODTriggerRoutine::AddFunctionDependency(const TVODExprToken& token) {
    // Built-in functions are no catalog objects to depend on, so only user functions are recorded.
    if (token.Code == efnUserFunction)
        trigger_.AddReferencedFunction(token.Name);
}

void TVODTriggerRoutine::AddProcedureDependency(const TVODExprToken& token) {
    trigger_.AddReferencedProcedure(token.Name);
}

std::string TVODTriggerRoutine::TextWithRenamedRowColumns(const std::string& oldName,
                                                          const std::string& newName) {
    // The rename has to come first, because the text returned is that of the changed expression.
    // Matching by token kind leaves an ordinary column of the same name alone.
    RenameReferences(etkTriggerColumn, oldName, newName);
    return Text();
}

std::string TVODTriggerRoutine::TextWithRenamedCalls(bool function, const std::string& oldName,
                                                     const std::string& newName) {
    RenameReferences(function ? etkFunction : etkProcedureCall, oldName, newName);
    return Text();
}

// ---- the condition -----------------------------------------------------------------

TVODTriggerExpr::TVODTriggerExpr(TVODTrigger& trigger)
    : TVODCatalogExpr(&trigger), trigger_(trigger) {
    SetCatalog(CatalogOf(trigger));
}

void TVODTriggerExpr::GetDescription(std::string& text) const {
    text = trigger_.Name() + " check constraint expression";
}

void TVODTriggerExpr::GetDefaultTableName(const TVODExprToken&, std::string& name) {
    name = trigger_.TableName();
}

void TVODTriggerExpr::ResolveRowIdentifier(TVODExprToken& column) {
    // The condition has no row variables, so column.Reference will point into the body's tree,
    // which must outlive that use. Without a compiled body the tree is nullptr and the column is
    // not bound to a row.
    const auto* body = dynamic_cast<const TVODTriggerRoutine*>(trigger_.Body().Compiled());
    ResolveTriggerRowColumn(column, body ? body->Tree() : nullptr);
}

void TVODTriggerExpr::AddColumnDependency(const TVODExprToken& token) {
    AddRowColumnDependency(trigger_, token);
}

void TVODTriggerExpr::AddFunctionDependency(const TVODExprToken& token) {
    if (token.Code == efnUserFunction)
        trigger_.AddReferencedFunction(token.Name);
}

std::string TVODTriggerExpr::TextWithRenamedRowColumns(const std::string& oldName,
                                                       const std::string& newName) {
    RenameReferences(etkTriggerColumn, oldName, newName);
    return Text();
}

std::string TVODTriggerExpr::TextWithRenamedCalls(bool function, const std::string& oldName,
                                                  const std::string& newName) {
    RenameReferences(function ? etkFunction : etkProcedureCall, oldName, newName);
    return Text();
}

std::unique_ptr<TVODCompiledSQL> CompileTriggerSQL(TVODTrigger& trigger, TVODStoredSQLKind kind,
                                                   const std::string& text) {
    // Any kind other than TriggerBody is compiled as the condition. In both branches the text must
    // be set before Compile.
    if (kind == TVODStoredSQLKind::TriggerBody) {
        auto body = std::make_unique<TVODTriggerRoutine>(trigger);
        body->SetText(text);
        body->Compile();
        return body;
    }
    auto condition = std::make_unique<TVODTriggerExpr>(trigger);
    condition->SetText(text);
    condition->Compile();
    return condition;
}

void TVODCatalogExpr::ResolveRowIdentifier(TVODExprToken& column) {
    // Only OldRow and NewRow name a trigger's rows; any other column is
    // left without walking up the tree (a long operator chain would make
    // that walk quadratic).
    if (!TextEqualCI(column.SchemaName, "OldRow") && !TextEqualCI(column.SchemaName, "NewRow")) {
        column.Code = 0;
        return;
    }
    // The trigger of the body that holds the column, or of the statement
    // that defines it (whose WHEN condition lies outside the body).
    TVODExprToken* trigger = nullptr;
    // Stops at the nearest trigger. A column in the body meets the trigger name node itself, while
    // one in the WHEN condition climbs to the defining statement and takes that statement's first
    // item.
    for (TVODExprToken* node = column.Parent; node && !trigger; node = node->Parent) {
        if (node->Kind == etkTriggerName)
            trigger = node;
        else if (node->Kind == etkStatement && node->SubCode == eokTrigger)
            trigger = node->Item(0);
    }
    ResolveTriggerRowColumn(column, trigger);
}
