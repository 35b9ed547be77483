// The session evaluator's value binding, preparation, context swap, saved
// values and statement table.

#include "engine/eval/vodeval_local.h"

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"

namespace {

// Both end entries are included, hence the + 1. The handler for an entry stands at index entry -
// kFirstStatementEntry.
constexpr int32_t kStatementCount =
    TVODLocalExprEvaluator::kLastStatementEntry - TVODLocalExprEvaluator::kFirstStatementEntry + 1;

// A statement code's entry is code - 60.
constexpr int32_t kStatementEntryOffset = 60;

// The statements that name an object kind dispatch a second time on the
// object code: entry = base + object code, for the object codes in mask
// (bit n set = object code n held).
struct TSubTable {
    uint8_t Code;
    // Object codes start at 1, so the base itself is never an entry of its own table.
    int32_t Base;
    uint32_t Mask;
};

// Builds the mask at compile time: codes 1 and 3 give binary 1010. A code above 31 would shift
// past the 32-bit mask, which the compiler rejects in a constant expression.
constexpr uint32_t ObjectBits(std::initializer_list<int32_t> codes) {
    uint32_t mask = 0;
    for (int32_t code : codes)
        mask |= 1u << code;
    return mask;
}

// Object codes 1 to 16 only. Code 17, the server session statistics, is left out, so of the tables
// below just RESET accepts it. The bases stand 17 apart, which gives each table room for 16 codes
// without overlap: CREATE ends at 195 + 16 = 211 and ALTER starts at 212 + 1 = 213.
constexpr uint32_t kAllObjects =
    ObjectBits({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
// DROP and RENAME use this mask, so for a text index GetStatementEntry returns 0 and
// ExecuteStatement raises an error.
constexpr uint32_t kAllButTextIndex = kAllObjects & ~ObjectBits({eokTextIndex});
constexpr uint32_t kJobsAndTriggers = ObjectBits({eokJob, eokTrigger});

// In the order the table is filled.
constexpr TSubTable kSubTables[] = {
    {estCreate, 195, kAllObjects},
    {estAlter, 212, kAllObjects},
    {estDrop, 229, kAllButTextIndex},
    {estRename, 246, kAllButTextIndex},
    {estEnable, 263, kJobsAndTriggers},
    {estDisable, 280, kJobsAndTriggers},
    {estReset, 297, ObjectBits({eokJob, eokServerSessionStatistics})},
};

// A null result means the statement has a single entry that does not depend on an object code.
const TSubTable* FindSubTable(uint8_t code) {
    for (const TSubTable& table : kSubTables)
        if (table.Code == code)
            return &table;
    return nullptr;
}

// The statement codes that never reach the table.
bool HasNoEntry(uint8_t code) {
    switch (code) {
        case eprDeclare:
        case eprReturn:
        case estDelete:
        case estGrant:
        case estInsert:
        case estRevoke:
        case estSelect:
        case estSet:
        case estUpdate:
            return true;
        default:
            return false;
    }
}

// Statement names by code, from ABORT (182) to VERIFY (255).
constexpr const char* kStatementNames[] = {
    "ABORT",
    "CALL",
    "CASE",
    "CLOSE",
    "COMMIT",
    "DECLARE",
    "DELETE",
    "EXECUTE",
    "EXECUTE IMMEDIATE",
    "FETCH",
    "FOR",
    "IF",
    "INSERT",
    "ITERATE",
    "LEAVE",
    "LOOP",
    "OPEN",
    "PREPARE",
    "RAISE",
    "REFRESH",
    "REPEAT",
    "RETRY",
    "RETURN",
    "ROLLBACK",
    "SET",
    "SET LOG MESSAGE",
    "SET PROGRESS",
    "SET STATUS MESSAGE",
    "START TRANSACTION",
    "UNPREPARE",
    "UPDATE",
    "USE",
    "WHILE",
    "ALTER",
    "BACKUP",
    "SET BACKUPS STORE",
    "COMPARE",
    "COPY FILE",
    "CREATE",
    "DELETE",
    "DELETE FILE",
    "DISABLE",
    "DISCONNECT",
    "DROP",
    "EMPTY TABLE",
    "ENABLE",
    "EXPORT TABLE",
    "SET FILES STORE",
    "GRANT",
    "GRANT",
    "GRANT",
    "IMPORT TABLE",
    "INSERT",
    "LOAD UPDATES",
    "MIGRATE",
    "OPTIMIZE TABLE",
    "PUBLISH",
    "REMOVE",
    "RENAME",
    "RENAME FILE",
    "REPAIR TABLE",
    "RESET",
    "RESTORE",
    "REVOKE",
    "REVOKE",
    "REVOKE",
    "SAVE UPDATES",
    "SELECT",
    "SET",
    "SET MIGRATOR",
    "UNPUBLISH",
    "UPDATE",
    "SET UPDATES STORE",
    "VERIFY TABLE",
};
// Names are looked up by code - eprFirst, so a missing or extra row would shift the names after
// it. The assertion catches a wrong count but not two rows in the wrong order.
static_assert(sizeof(kStatementNames) / sizeof(kStatementNames[0]) == estLast - eprFirst + 1);

// Object kind names by object code 1..17.
constexpr const char* kObjectKindNames[] = {
    "DATABASE",
    "FUNCTION",
    "INDEX",
    "JOB",
    "STORE",
    "MIGRATOR",
    "PROCEDURE",
    "ROLE",
    "TABLE",
    "TEXT FILTER",
    "TEXT INDEX",
    "TRIGGER",
    "USER",
    "VIEW",
    "WORD GENERATOR",
    "MODULE",
    "SERVER SESSION STATISTICS",
};

// For these codes CreateLocalValue binds a reference to a result of the running query. Other
// functions, apart from user functions, are left to the base evaluator.
bool IsAggregateReferenceCode(uint8_t code) {
    switch (code) {
        case efnAvg:
        case efnCount:
        case efnList:
        case efnMax:
        case efnMin:
        case efnStdDev:
        case efnSum:
        case efnSumOfSquares:
            return true;
        default:
            return false;
    }
}

// The 0-based position of the select item that contains token; 0 when it
// stands in none.
int32_t ContainingSelectPosition(const TVODExprToken& token) {
    // Walks up from the token itself, so a select item passed directly finds its own position, and
    // the nearest enclosing item wins when queries are nested.
    for (const TVODExprToken* node = &token; node; node = node->Parent) {
        if (node->Kind != etkSelectItem)
            continue;
        // An ObjectID of 0 or more is taken as the position. Otherwise the item is searched for
        // among its parent's items, so the third item gives 2.
        if (node->ObjectID >= 0)
            return node->ObjectID;
        const TVODExprToken* list = node->Parent;
        for (int32_t i = 0; list && i < list->ItemCount(); ++i)
            if (list->Item(i) == node)
                return i;
        return 0;
    }
    return 0;
}

// The declared size of an array variable: the size constant of the
// DECLARE statement that lists it.
int32_t DeclaredArraySize(const TVODExprToken& declared) {
    // The path runs from the variable to its list of names and on to the DECLARE token, whose item
    // 2 holds the size. A gap on the way gives size 0 instead of a null dereference.
    const TVODExprToken* names = declared.Parent;
    const TVODExprToken* declare = names ? names->Parent : nullptr;
    const TVODExprToken* size = declare ? declare->Item(2) : nullptr;
    return size ? TextToInt(size->Text) : 0;
}

// A reference to a result of the running query takes its token's type; the
// length stays with the referenced value.
std::unique_ptr<TVODValue> Typed(std::unique_ptr<TVODReferenceValue> value,
                                 const TVODExprToken& token) {
    // The value is set up while it still has its concrete type and is then handed back as a
    // TVODValue, with ownership passing through to the caller.
    value->SetDataType(token.DataType);
    value->SetSubType(token.SubType);
    value->SetScale(token.Scale);
    value->SetCollation(token.Collation);
    return value;
}

}  // namespace

// Always throws, so callers can rely on the code after a failed test not running. The line and
// column go into the message text and also into the exception itself.
void RaiseStatementError(const TVODExprToken& token, const std::string& detail) {
    throw EVODException::CreateAtPosition(
        voderr::Statement,
        ComposeMessage(voderr::StatementMsg,
                       {IntToText(token.Line), IntToText(token.Column), detail}),
        token.Line, token.Column);
}

void RaiseNotAvailable(const TVODExprToken& token, const std::string& what) {
    RaiseStatementError(token, what + " is not available yet");
}

TVODLocalExprEvaluator::TVODLocalExprEvaluator(bool standardNullBehavior,
                                               TVODEvalExecutionFactory* factory)
    : TVODExprEvaluator(standardNullBehavior), factory_(factory) {
    // The table must have its full size before a handler is set, because SetStatementHandler
    // checks the entry against the constants and not against the vector. Entries start out empty,
    // and ExecuteStatement reports an empty one as not available. FOR has code 192 and so entry
    // 192 - 60 = 132.
    statements_.resize(kStatementCount);
    // FOR runs as a block of its own; its entry does nothing.
    SetStatementHandler(GetStatementEntry(192, 0), [](TVODExprToken&) { return nullptr; });
}

TVODLocalExprEvaluator::~TVODLocalExprEvaluator() = default;

// ---- context -------------------------------------------------------------------

TVODEvaluatorContext* TVODLocalExprEvaluator::SwapContext(TVODEvaluatorContext* context) {
    // Returns the context that was current, so that a caller can put it back with a second call.
    // The new context may be null, which NotifyStatement allows for.
    TVODEvaluatorContext* previous = context_;
    context_ = context;
    return previous;
}

// Does nothing when there is no context or when the context has no OnStatement callback.
void TVODLocalExprEvaluator::NotifyStatement(TVODExprToken* statement,
                                             const std::exception* error) {
    if (context_ && context_->OnStatement)
        context_->OnStatement(statement, error);
}

// ---- saved values --------------------------------------------------------------

void TVODLocalExprEvaluator::SaveTokenValue(TVODExprToken& token) {
    // Ownership moves to the saved list and the token is left without a value, so the next
    // BindTokenValue creates a fresh one.
    savedValues_.Add(token.Value.release());
}

// Takes back the value saved last, so tokens must be restored in the reverse order of saving:
// after saving A and then B, restore B and then A. With nothing saved, the token keeps the value
// it has.
void TVODLocalExprEvaluator::RestoreTokenValue(TVODExprToken& token) {
    const int32_t count = savedValues_.Count();
    if (count == 0)
        return;
    // The pointer is fetched before its slot is deleted. The token then owns it again, and the
    // reset destroys the value bound in the meantime.
    TVODValue* saved = savedValues_.GetValue(count - 1);
    savedValues_.Delete(count - 1);
    token.Value.reset(saved);
}

// ---- statement table -----------------------------------------------------------

int32_t TVODLocalExprEvaluator::GetStatementEntry(uint8_t code, int32_t objectCode) {
    // An entry of 0 means that the statement cannot be run through the table.
    if (code < eprFirst || HasNoEntry(code))
        return 0;
    if (const TSubTable* table = FindSubTable(code)) {
        // The range test must come before the shift, since shifting a 32-bit value by 32 or more
        // is undefined. CREATE with object code 9 gives 195 + 9 = 204; with object code 17 the
        // mask has no such bit and the result is 0.
        if (objectCode < 1 || objectCode > 31 || !(table->Mask & (1u << objectCode)))
            return 0;
        return table->Base + objectCode;
    }
    // The object code is ignored here. The highest code, 255, gives entry 195, just below the
    // first CREATE entry at 196.
    return code - kStatementEntryOffset;
}

// Works for codes without an entry too, as ExecuteStatement needs a name for its errors. The
// object kind is added by range and not by mask, so a pair that has no entry, such as CREATE with
// code 17, is still named in full.
std::string TVODLocalExprEvaluator::GetStatementName(uint8_t code, int32_t objectCode) {
    if (code < eprFirst)
        return "statement " + IntToText(code);
    // No upper test is needed: the code is a uint8_t and the names run up to 255.
    std::string name = kStatementNames[code - eprFirst];
    if (FindSubTable(code) && objectCode >= 1 && objectCode <= eokServerSessionStatistics)
        name += std::string(" ") + kObjectKindNames[objectCode - 1];
    return name;
}

// Replaces the handler already set for the entry, if there is one. An entry outside the table
// throws, and that includes the 0 that GetStatementEntry returns for a statement without an entry.
void TVODLocalExprEvaluator::SetStatementHandler(int32_t entry, TStatementHandler handler) {
    if (entry < kFirstStatementEntry || entry > kLastStatementEntry)
        throw Exception("The statement entry " + IntToText(entry) + " does not exist");
    statements_[entry - kFirstStatementEntry] = std::move(handler);
}

// The range is tested first, so an entry of 0 gives false instead of an index outside the vector.
bool TVODLocalExprEvaluator::HasStatementHandler(int32_t entry) const {
    return entry >= kFirstStatementEntry && entry <= kLastStatementEntry &&
           statements_[entry - kFirstStatementEntry] != nullptr;
}

// Finds the entry, then its handler, and returns whatever token the handler returns, which can be
// null as it is for FOR. The two errors differ: the first is for a token that is no statement of
// the table, the second for a statement whose handler has not been set.
TVODExprToken* TVODLocalExprEvaluator::ExecuteStatement(TVODExprToken& statement) {
    const std::string name = GetStatementName(statement.Code, statement.SubCode);
    // Codes are looked up only for the two statement kinds; a token of another kind gets 0
    // whatever its code.
    const int32_t entry = (statement.Kind == etkProcedural || statement.Kind == etkStatement)
                              ? GetStatementEntry(statement.Code, statement.SubCode)
                              : 0;
    if (entry == 0)
        RaiseStatementError(statement, name + " cannot be executed as a statement");
    const TStatementHandler& handler = statements_[entry - kFirstStatementEntry];
    if (!handler)
        RaiseNotAvailable(statement, name);
    return handler(statement);
}

// ---- binding -------------------------------------------------------------------

std::unique_ptr<TVODValue> TVODLocalExprEvaluator::CreateExecValue(TVODExecValueKind kind,
                                                                   TVODExprToken& token) {
    // The factory may be null. Expressions that need no query, routine, statement or table cursor
    // still work then, and the error appears only when one of these is bound.
    if (!factory_)
        RaiseStatementError(token, "query and routine execution is not available in this session");
    return factory_->CreateExecValue(kind, *this, token);
}

// Chooses the value class by token kind. A null result is no error: it tells BindTokenValue to let
// the base evaluator bind the token.
std::unique_ptr<TVODValue> TVODLocalExprEvaluator::CreateLocalValue(TVODExprToken& token) {
    switch (token.Kind) {
        case etkArrayVariable:
            return std::make_unique<TVODArrayValuesValue>(token, DeclaredArraySize(token));
        case etkArrayVariableRef:
            return std::make_unique<TVODArrayValuesReferenceValue>(token);
        case etkArrayElementRef:
            return std::make_unique<TVODArrayElementReferenceValue>(*this, token);
        case etkColumnRef:
        case etkOuterColumnRef:
        case etkTriggerColumn:
            return std::make_unique<TVODColumnReferenceValue>(context_, token);
        case etkCursorName:
            return std::make_unique<TVODCursorReferenceValue>(token);
        case etkParamDecl:
            return std::make_unique<TVODDynamicParamValue>(token);
        case etkDynamicParam:
            return std::make_unique<TVODDynamicParamReferenceValue>(token);
        case etkFunction:
            if (IsAggregateReferenceCode(token.Code))
                return Typed(std::make_unique<TVODAggregateFunctionReferenceValue>(
                                 context_, ContainingSelectPosition(token)),
                             token);
            if (token.Code == efnUserFunction)
                return CreateExecValue(TVODExecValueKind::RoutineCall, token);
            return nullptr;
        case etkRoutineParam:
            return std::make_unique<TVODRoutineParamValue>(token);
        case etkParamRef:
            return std::make_unique<TVODRoutineParamReferenceValue>(token);
        case etkProcedureCall:
            return CreateExecValue(TVODExecValueKind::RoutineCall, token);
        case etkQuery: {
            // A set operation token can be present with code 0, which counts as a plain query, so
            // both the pointer and the code are tested.
            const TVODExprToken* setOperation = token.Item(eqiSetOperation);
            return CreateExecValue(setOperation && setOperation->Code != 0
                                       ? TVODExecValueKind::QueryManager
                                       : TVODExecValueKind::Query,
                                   token);
        }
        case etkRowValue:
            return std::make_unique<TVODRowValueValue>(token);
        case etkRowVariable:
            return std::make_unique<TVODRowVariableValue>();
        case etkOrderItem:
            // A reference to a select item; the ORDER BY and GROUP BY
            // entries themselves reference nothing and bind as the base does.
            if (!token.Reference)
                return nullptr;
            // The position is that of the referenced select item, so the search starts from
            // token.Reference and not from the order item.
            return Typed(std::make_unique<TVODSelectColumnReferenceValue>(
                             context_, ContainingSelectPosition(*token.Reference)),
                         token);
        case etkStatementDecl:
            return CreateExecValue(TVODExecValueKind::Statement, token);
        case etkStatementName:
            return std::make_unique<TVODStatementReferenceValue>(token);
        case etkTableRef:
            return CreateExecValue(TVODExecValueKind::TableCursor, token);
        case etkVariable:
            return std::make_unique<TVODVariableValue>(token);
        case etkVariableRef:
            return std::make_unique<TVODVariableReferenceValue>(token);
        default:
            return nullptr;
    }
}

// A token that already has a value keeps it, so binding twice is harmless. A token emptied by
// SaveTokenValue is bound anew.
void TVODLocalExprEvaluator::BindTokenValue(TVODExprToken& token) {
    if (token.Value)
        return;
    std::unique_ptr<TVODValue> value = CreateLocalValue(token);
    if (!value) {
        TVODExprEvaluator::BindTokenValue(token);
        return;
    }
    token.Value = std::move(value);
}

// Only the kinds listed are bound or prepared at this stage; other tokens pass through unchanged.
void TVODLocalExprEvaluator::PrepareToken(TVODExprToken& token) {
    switch (token.Kind) {
        case etkProcedural:
            // USE runs now, so the rest of the tree is prepared in the
            // database it names.
            if (token.Code == eprUse)
                ExecuteStatement(token);
            break;
        case etkDynamicParam:
            BindTokenValue(token);
            break;
        case etkFunction:
        case etkProcedureCall:
            // Built-in functions, aggregates included, are not bound here; only user functions and
            // procedure calls go on.
            if (token.Kind == etkFunction && token.Code != efnUserFunction)
                break;
            BindTokenValue(token);
            // The cast skips values that cannot be prepared. A routine is prepared on each pass,
            // unlike a query, which is asked first whether it is prepared already.
            if (auto* routine = dynamic_cast<TVODPreparableValue*>(token.Value.get()))
                routine->Prepare(token.Name);
            break;
        case etkQuery:
            // A query directly below a table reference is neither bound nor prepared here.
            if (token.Parent && token.Parent->Kind == etkTableRef)
                break;
            BindTokenValue(token);
            if (auto* query = dynamic_cast<TVODPreparableValue*>(token.Value.get());
                query && !query->IsPrepared())
                query->Prepare(std::string());
            break;
        default:
            break;
    }
}
