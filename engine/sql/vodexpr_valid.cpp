// The validater's entry points, the dispatcher by token kind, name
// resolution in scope order, dynamic parameters, the Boolean rewrite of
// conditions, the message forms and the release pass.

#include "engine/sql/vodexpr_valid.h"

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_valid_util.h"

namespace {

// The two forms take their arguments in opposite order: this one has the expected thing first and
// the token's text second, while kInvalidMsg starts with the token's text and ends with the
// reason.
constexpr char kExpectedMsg[] = "Expected %s but instead found %s";
constexpr char kInvalidMsg[] = "Invalid expression %s found, %s";

// Validate and ReleaseReferences both choose their path with this test, so a root kind added here
// changes how a tree is released as well as how it is checked.
bool IsRoutineRootKind(uint8_t kind) {
    return kind == etkFunctionName || kind == etkJobName || kind == etkProcedureName ||
           kind == etkScriptRoot || kind == etkTriggerName;
}

// The declared name's type: its own when set, else the data type item of
// the declaration that lists it.
void CopyDeclaredType(TVODExprToken& token, const TVODExprToken& declared) {
    if (declared.DataType != kDataTypeUnknown) {
        token.CopyDataType(declared);
        return;
    }
    // Climbs from the name to the list of names and on to the declaration, whose item 1 holds the
    // type. For two names declared together, as in A, B INTEGER, both reach the same type item. If
    // a step is missing, the token keeps the type it had.
    const TVODExprToken* list = declared.Parent;
    const TVODExprToken* declaration = list ? list->Parent : nullptr;
    const TVODExprToken* type = declaration ? declaration->Item(1) : nullptr;
    if (type && type->Kind == etkDataType)
        token.CopyDataType(*type);
}

// The first item of a token that is a COLLATE clause, or nil.
TVODExprToken* FindCollateClause(const TVODExprToken& token) {
    for (int32_t i = 0; i < token.ItemCount(); ++i) {
        TVODExprToken* item = token.Item(i);
        if (item && item->Kind == etkClause && item->Code == eclCollate)
            return item;
    }
    return nullptr;
}

}  // namespace

// ---- helpers shared by the validater's files --------------------------------------------

namespace vodvalid {

bool IsDynamicParam(const TVODExprToken* token) {
    // True only while the parameter still has no type. Once TypeDynamicParam has given it one, it
    // counts as an ordinary typed operand.
    return token && token->Kind == etkDynamicParam && token->DataType == kDataTypeUnknown;
}

void TypeDynamicParam(TVODExprToken& param, const TVODExprToken& source) {
    if (param.Kind != etkDynamicParam)
        return;
    // The type goes to the declaration first and is read back from there, so the parameter list of
    // the query and the marker in the expression agree. A parameter not yet bound by
    // ResolveDynamicParam only gets its own type.
    if (TVODExprToken* declared = param.Reference) {
        declared->CopyDataType(source);
        param.CopyDataType(*declared);
    } else {
        param.CopyDataType(source);
    }
}

void TypeDynamicParam(TVODExprToken& param, int32_t dataType, int32_t subType) {
    // A temporary token carries the two values so that the other overload does the work for both
    // the marker and its declaration.
    TVODExprToken type;
    type.SetDataType(dataType);
    type.SetSubType(subType);
    TypeDynamicParam(param, type);
}

bool IsRowValue(const TVODExprToken& token) {
    // A query counts as a row only with two or more visible columns. A select list of two items
    // with one hidden has a count of 1 and is treated as a single value.
    return token.Kind == etkRowValue || (token.Kind == etkQuery && VisibleSelectCount(token) > 1);
}

int32_t VisibleSelectCount(const TVODExprToken& query) {
    const TVODExprToken* list = query.Item(eqiSelectList);
    int32_t count = 0;
    for (int32_t i = 0; list && i < list->ItemCount(); ++i)
        if (list->Item(i) && !list->Item(i)->Hidden)
            ++count;
    return count;
}

// The pointers are borrowed from the tree and must not be kept beyond it. Null items of a row
// value are passed on as they are, while null and hidden items of a select list are dropped, so
// positions here can differ from positions in the list. Other kinds give an empty vector.
std::vector<TVODExprToken*> RowMembers(const TVODExprToken& token) {
    std::vector<TVODExprToken*> members;
    if (token.Kind == etkRowValue) {
        for (int32_t i = 0; i < token.ItemCount(); ++i)
            members.push_back(token.Item(i));
    } else if (token.Kind == etkQuery) {
        const TVODExprToken* list = token.Item(eqiSelectList);
        for (int32_t i = 0; list && i < list->ItemCount(); ++i)
            if (list->Item(i) && !list->Item(i)->Hidden)
                members.push_back(list->Item(i));
    }
    return members;
}

bool HasSetOperation(const TVODExprToken& query) {
    // A marker coded eclList does not count as a set operation on its own, but a set operand
    // present in the query does.
    const TVODExprToken* marker = query.Item(eqiSetOperation);
    return (marker && marker->Code != eclList) || query.Item(eqiSetOperand) != nullptr;
}

void SetType(TVODExprToken& token, int32_t dataType, int32_t subType, int32_t length, int32_t scale,
             uint32_t collation) {
    token.DataType = dataType;
    token.SubType = subType;
    token.Length = length;
    token.Scale = scale;
    token.Collation = collation;
}

}  // namespace vodvalid

using namespace vodvalid;

// ---- object and entry points -------------------------------------------------------------

TVODExprValidater::TVODExprValidater(bool standardNullBehavior)
    : StandardNullBehavior(standardNullBehavior) {
    InitFunctionHandlers();
}

bool TVODExprValidater::HasTextIndex(const TVODExprToken& columnToken) {
    return Expression && Expression->HasTextIndex(columnToken);
}

void TVODExprValidater::BeginValidate(TVODCompiledExpr& expression) {
    // Starts each expression from the same state, so the first dynamic parameter is numbered 1
    // again and no condition context is carried over. ExpectedType is not reset here.
    Expression = &expression;
    ParamDirection = eprmIn;
    NextParamNumber = 1;
    ConditionContext = false;
}

void TVODExprValidater::Validate() {
    TVODExprToken* root = Expression ? Expression->Tree() : nullptr;
    if (!root)
        return;
    TVODAncestorCache ancestors;
    // Statements and routines have their own walks and return before the result type test, so
    // ExpectedType matters only for a plain expression.
    if (root->Kind == etkStatement) {
        ValidateStatementRoot(*root);
        return;
    }
    if (IsRoutineRootKind(root->Kind)) {
        ValidateRoutineRoot(*root);
        return;
    }
    ValidateToken(root);
    // An unknown expected type means that any result is accepted. The test has to follow
    // ValidateToken, which may rewrite the root or give it its type.
    if (ExpectedType != kDataTypeUnknown)
        CheckType(*root, GetAssignableTypes(ExpectedType, ExpectedSubType, *root));
}

void TVODExprValidater::ReleaseReferences() {
    TVODExprToken* root = Expression ? Expression->Tree() : nullptr;
    if (!root)
        return;
    // Must sort roots the same way as Validate, so that each tree is released by the counterpart
    // of the walk that opened its references.
    if (root->Kind == etkStatement || IsRoutineRootKind(root->Kind))
        ReleaseStatementReferences(*root);
    else
        ReleaseTokenReferences(root);
}

void TVODExprValidater::ReleaseTokenReferences(TVODExprToken* token) {
    // Every node of the subtree is visited (HAVING, derived tables, set
    // operands and sub-queries wherever they stand), and only what was
    // opened is closed, so opens and closes balance also after an error.
    ForEachExprToken(token, [this](TVODExprToken& node) { CloseReference(node); });
}

void TVODExprValidater::OpenReference(TVODExprToken& token) {
    // A part validated twice (a HAVING sub-query is) opens once.
    if (token.ReferenceOpened)
        return;
    // The flag is set only after the open has returned. If opening throws, the token stays
    // unmarked and the release pass does not close something that was not opened.
    Expression->OpenReferencedDatabase(&token);
    token.ReferenceOpened = true;
}

void TVODExprValidater::CloseReference(TVODExprToken& token) {
    if (!token.ReferenceOpened)
        return;
    // Cleared before the close, so a close that throws is not repeated by a later release pass.
    token.ReferenceOpened = false;
    Expression->CloseReferencedDatabase(&token);
}

// ---- the dispatcher --------------------------------------------------------------------------

void TVODExprValidater::ValidateToken(TVODExprToken* token) {
    if (!token)
        return;
    switch (token->Kind) {
        case etkArrayVariableRef:
        case etkVariableRef:
            ValidateVariableRef(*token);
            break;
        case etkArrayElementRef:
            // The subscript may be wrapped in a clause, in which case the expression is the
            // clause's first item. ValidateColumnRef unwraps it in the same way when a column name
            // turns out to be an array element.
            if (TVODExprToken* subscript = token->Item(0))
                ValidateToken(subscript->Kind == etkClause ? subscript->Item(0) : subscript);
            ValidateVariableRef(*token);
            break;
        case etkBinaryOp:
            ValidateBinaryOp(*token);
            break;
        case etkColumnRef:
            ValidateColumnRef(*token);
            break;
        case etkConstant:
            ValidateConstant(*token);
            break;
        case etkCursorName:
            ResolveCursor(*token);
            break;
        case etkDynamicParam:
            ResolveDynamicParam(*token);
            break;
        case etkExtendedOp:
            ValidateExtendedOp(*token);
            break;
        case etkFunction: {
            // The range test guards the subtraction that indexes the handler table. A function
            // outside the range or with an empty slot gets no check of its own but is still
            // reported as a dependency, leaving the expression to decide which functions matter.
            // When a handler raises an error, nothing is recorded.
            if (token->Code >= efnFirst && token->Code <= efnLast)
                if (const FunctionHandler handler = functionHandlers_[token->Code - efnFirst])
                    (this->*handler)(*token);
            Expression->AddFunctionDependency(*token);
            break;
        }
        case etkParamRef:
            ValidateParamRef(*token);
            break;
        case etkQuery:
            ValidateQueryToken(*token);
            break;
        case etkRowValue:
            for (int32_t i = 0; i < token->ItemCount(); ++i) {
                // Validation has to come before the array check, because a bare name parsed as a
                // column becomes etkArrayVariableRef only when ValidateColumnRef resolves it.
                ValidateToken(token->Item(i));
                if (token->Item(i))
                    CheckNotArray(*token->Item(i));
            }
            break;
        case etkStatementName:
            ResolveStatement(*token);
            break;
        case etkUnaryOp:
            ValidateUnaryOp(*token);
            break;
        default:
            break;
    }
}

void TVODExprValidater::ValidateConstant(TVODExprToken& token) {
    bool valid = true;
    TVODTypeSet types;
    // Only dates, times, timestamps and intervals have a text format to check; other constants
    // return at once. The type set plays no part in the check and is used just to describe the
    // expected type in the message.
    switch (token.DataType) {
        case kDataTypeDate:
            valid = IsDateText(token.Text);
            types = TVODTypeSet({kDataTypeDate}, {0});
            break;
        case kDataTypeTime:
            valid = IsTimeText(token.Text);
            types = TVODTypeSet({kDataTypeTime}, {0});
            break;
        case kDataTypeTimestamp:
            valid = IsTimestampText(token.Text);
            types = TVODTypeSet({kDataTypeTimestamp}, {0});
            break;
        case kDataTypeIntervalYearMonth:
            valid = IsYearMonthIntervalText(token.Text, token.SubType);
            types = TVODTypeSet({kDataTypeIntervalYearMonth}, {2, 4, 6});
            break;
        case kDataTypeIntervalDayTime:
            valid = IsDayTimeIntervalText(token.Text, token.SubType);
            types = TVODTypeSet({kDataTypeIntervalDayTime}, {});
            types.AddSubTypes(vodsub::DayTime());
            break;
        default:
            return;
    }
    if (!valid)
        RaiseExpectedType(token, types);
}

void TVODExprValidater::ValidateVariableRef(TVODExprToken& token) {
    // Variables win over parameters of the same name. The first two searches are quiet; the last
    // repeats the variable search only to raise its error, so a name found nowhere is reported as
    // a missing variable.
    if (ResolveVariable(token, false))
        return;
    if (ResolveParameter(token, false)) {
        token.Kind = etkParamRef;
        return;
    }
    ResolveVariable(token, true);
}

void TVODExprValidater::ValidateParamRef(TVODExprToken& token) {
    ResolveParameter(token, true);
}

void TVODExprValidater::ValidateQueryToken(TVODExprToken& token) {
    {
        // The parts of the query are validated outside the condition context, so the columns of
        // its select list are not wrapped by mistake. The guard ends with the inner braces, and
        // the test below sees the caller's value again.
        TValueGuard<bool> context(ConditionContext, false);
        ValidateQuery(token);
    }
    // Wraps the query as a whole, as in WHERE (SELECT Flag FROM T), which becomes a comparison
    // with TRUE.
    if (ConditionContext && IsScalarSubquery(token))
        WrapBooleanTest(token);
}

bool TVODExprValidater::IsScalarSubquery(const TVODExprToken& query) const {
    if (HasSetOperation(query))
        return false;
    const TVODExprToken* parent = query.Parent;
    if (!parent)
        return false;
    // Under EXISTS, IN, NOT IN or a derived table the query supplies rows and not one value, so
    // comparing it with TRUE would change its meaning. The column count is not tested here.
    if ((parent->Kind == etkFunction && parent->Code == efnExists) ||
        (parent->Kind == etkExtendedOp && (parent->Code == exoIn || parent->Code == exoNotIn)) ||
        (parent->Kind == etkTableRef && parent->Code == eclDerivedTable))
        return false;
    const TVODExprToken* grandParent = parent->Parent;
    if (!grandParent)
        return false;
    // The grandparent test keeps the source query of a CREATE or INSERT from being taken as a
    // scalar value.
    return !(grandParent->Kind == etkStatement &&
             (grandParent->Code == estCreate || grandParent->Code == estInsert));
}

// ---- columns ----------------------------------------------------------------------------------

void TVODExprValidater::ValidateColumnRef(TVODExprToken& token) {
    // A bare star belongs to no single table and stays unresolved; a qualified one, such as T.*,
    // must find its table. Both return before the name lookup and the Boolean rewrite.
    if (token.Name == "*") {
        if (!token.SchemaName.empty())
            ResolveColumnTable(token);
        return;
    }
    // Within a block an unqualified name is tried as a variable, then as a parameter, and only
    // then as a column. A column hidden by a variable of the same name can still be reached by
    // qualifying it.
    if (token.SchemaName.empty() && token.FindEnclosingBlock()) {
        if (ResolveVariable(token, false)) {
            ResolveCollateItems(token);
            if (token.Kind == etkArrayElementRef)
                if (TVODExprToken* subscript = token.Item(0))
                    ValidateToken(subscript->Kind == etkClause ? subscript->Item(0) : subscript);
        } else if (ResolveParameter(token, false)) {
            token.Kind = etkParamRef;
            ResolveCollateItems(token);
        }
    }
    if (token.Kind == etkColumnRef) {
        // Must run before the table search, which would otherwise look for a table called OldRow
        // or NewRow and raise an error. A token left as a trigger column without a reference is
        // refused here.
        Expression->ResolveRowIdentifier(token);
        if (token.Kind == etkTriggerColumn && !token.Reference)
            RaiseInvalidExpression(token,
                                   "the column reference must be prefaced with a row identifier");
        if (token.Kind == etkColumnRef && !token.Reference)
            ResolveColumnTable(token);
    }
    if (token.Kind == etkColumnRef || token.Kind == etkTriggerColumn) {
        // Passes the token's present kind, so ordinary columns and trigger columns share the same
        // name resolution. The dependency is added last, on the resolved token, as the trigger's
        // callback ignores one without a valid ObjectID.
        ResolveObjectName(token, token.Kind);
        ResolveCollateItems(token);
        Expression->AddColumnDependency(token);
    }
    // Must be the last step: the rewrite turns this token into a comparison and clears its name
    // and reference, which the steps above still need.
    if (ConditionContext)
        WrapBooleanTest(token);
}

void TVODExprValidater::ResolveCollateItems(TVODExprToken& token) {
    TVODExprToken* clause = FindCollateClause(token);
    TVODExprToken* name = clause ? clause->Item(0) : nullptr;
    if (!name)
        return;
    // The explicit collation replaces the one the token already has, so this has to run after the
    // column, variable or parameter has received its type.
    ResolveObjectName(*name, etkCollationName);
    token.Collation = name->Collation;
}

// Searches the FROM list of the nearest query, then those of the outer queries, in two passes. The
// first compares a qualifier with the alias, or with the name if there is no alias; the second
// compares it with the table name even where an alias exists. For FROM Orders O, the qualifier O
// matches at once and Orders only in the second pass, so an alias in any reachable query goes
// before a hidden table name.
void TVODExprValidater::ResolveColumnTable(TVODExprToken& column) {
    const bool qualified = !column.SchemaName.empty();
    const bool wildcard = column.Name == "*";
    bool secondPass = false;
    TVODExprToken* query = column.FindEnclosingQuery();
    while (query) {
        if (const TVODExprToken* from = query->Item(eqiFrom)) {
            // The loop stops at the first match. If two tables have an unqualified column, the one
            // listed first in FROM is taken, and for a star it is simply the first table.
            for (int32_t i = 0; i < from->ItemCount() && !column.Reference; ++i) {
                TVODExprToken* table = from->Item(i);
                if (!table)
                    continue;
                bool match = false;
                if (!qualified)
                    match = wildcard || Expression->TableHasColumn(*table, column);
                else if (!secondPass)
                    match = TextEqualCI(table->Alias.empty() ? table->Name : table->Alias,
                                        column.SchemaName);
                else
                    match = TextEqualCI(table->Name, column.SchemaName);
                if (match)
                    column.Reference = table;
            }
        }
        if (column.Reference)
            break;
        const TVODExprToken* parent = query->Parent;
        const bool derived =
            parent && parent->Kind == etkTableRef && parent->Code == eclDerivedTable;
        const bool inCreate = parent && parent->Parent && parent->Parent->Kind == etkStatement &&
                              parent->Parent->Code == estCreate;
        TVODExprToken* outer = query->FindEnclosingQuery();
        // A derived table, the query of a CREATE and a query with a set operation cannot see the
        // tables around them, so the search does not leave them. Stepping outwards marks the inner
        // query as correlated.
        if (parent && !derived && !inCreate && !HasSetOperation(*query) && outer) {
            query->Code = eclCorrelatedQuery;
            query = outer;
        } else if (!secondPass) {
            // The second pass starts again from the innermost query, not from where the first one
            // ended.
            secondPass = true;
            query = column.FindEnclosingQuery();
        } else {
            break;
        }
    }
    // An unqualified name without a table is no error yet: ResolveObjectName may still find a
    // default table for it.
    if (qualified && !column.Reference)
        RaiseExpectedKind(column, {etkColumnRef});
}

// ---- names --------------------------------------------------------------------------------------

void TVODExprValidater::ResolveObjectName(TVODExprToken& token, uint8_t kind) {
    // An unresolved plain column is acceptable only if the expression supplies a default schema or
    // table, as a trigger does with its own table. Otherwise the kind is set to 0 so that the
    // CheckKind below is bound to fail, with a message that asks for a column inside a query and
    // for a variable elsewhere.
    if (token.Kind == etkColumnRef && !token.Reference && token.SchemaName.empty()) {
        std::string schema;
        std::string table;
        Expression->GetDefaultSchemaName(token, schema);
        Expression->GetDefaultTableName(token, table);
        if (schema.empty() && table.empty()) {
            token.Kind = 0;
            if (token.FindEnclosingQuery())
                CheckKind(token, {kind});
            else
                CheckKind(token, {etkArrayVariableRef, etkArrayElementRef, etkVariableRef});
        }
    }
    // Raises an error when the kind differs, so ResolveName only sees tokens of the kind it is
    // asked for.
    CheckKind(token, {kind});
    Expression->ResolveName(token, kind);
}

bool TVODExprValidater::ResolveVariable(TVODExprToken& token, bool required) {
    const bool indexed = token.ItemCount() > 0 && token.Item(0) != nullptr;
    // Goes from the innermost block outwards and stops at the first fit, so an inner declaration
    // hides an outer one of the same name.
    for (TVODExprToken* block = token.FindEnclosingBlock(); block;
         block = block->FindEnclosingBlock()) {
        const TVODExprToken* declarations = block->Item(0);
        for (int32_t d = 0; declarations && d < declarations->ItemCount(); ++d) {
            const TVODExprToken* declaration = declarations->Item(d);
            const TVODExprToken* names = declaration ? declaration->Item(0) : nullptr;
            for (int32_t n = 0; names && n < names->ItemCount(); ++n) {
                TVODExprToken* name = names->Item(n);
                if (!name || !TextEqualCI(name->Name, token.Name))
                    continue;
                // The declaration must fit the way the name is used. An array gives an element
                // reference with a subscript and a whole array reference without one. A plain
                // variable used with a subscript is no match, and the search goes on, also into
                // outer blocks.
                if (name->Kind == etkArrayVariable) {
                    token.Kind = indexed ? etkArrayElementRef : etkArrayVariableRef;
                } else if (name->Kind == etkVariable && !indexed) {
                    token.Kind = etkVariableRef;
                } else {
                    continue;
                }
                token.Reference = name;
                CopyDeclaredType(token, *name);
                return true;
            }
        }
    }
    if (required)
        RaiseInvalidExpression(token, "the referenced variable does not exist");
    return false;
}

bool TVODExprValidater::ResolveParameter(TVODExprToken& token, bool required) {
    // Looks only at the nearest enclosing routine, whose first item is the parameter list. The
    // token's kind is left alone; callers that started from a column or variable set etkParamRef
    // themselves.
    if (const TVODExprToken* routine = token.FindEnclosingRoutine()) {
        const TVODExprToken* params = routine->Item(0);
        for (int32_t i = 0; params && i < params->ItemCount(); ++i) {
            TVODExprToken* param = params->Item(i);
            if (param && TextEqualCI(param->Name, token.Name)) {
                token.Reference = param;
                token.CopyDataType(*param);
                return true;
            }
        }
    }
    if (required)
        RaiseInvalidExpression(token, "the referenced parameter does not exist");
    return false;
}

void TVODExprValidater::ResolveCursor(TVODExprToken& token) {
    for (TVODExprToken* block = token.FindEnclosingBlock(); block;
         block = block->FindEnclosingBlock()) {
        const TVODExprToken* declarations = block->Item(0);
        for (int32_t d = 0; declarations && d < declarations->ItemCount(); ++d) {
            const TVODExprToken* declaration = declarations->Item(d);
            const TVODExprToken* names = declaration ? declaration->Item(0) : nullptr;
            for (int32_t n = 0; names && n < names->ItemCount(); ++n) {
                TVODExprToken* name = names->Item(n);
                // Only cursor declarations count, so a variable of the same name in an inner block
                // does not hide an outer cursor. Unlike the variable search this one has no quiet
                // form: it either binds the token or raises.
                if (name && name->Kind == etkCursorDecl && TextEqualCI(name->Name, token.Name)) {
                    token.Reference = name;
                    return;
                }
            }
        }
    }
    RaiseInvalidExpression(token, "the referenced cursor does not exist");
}

void TVODExprValidater::ResolveStatement(TVODExprToken& token) {
    for (TVODExprToken* block = token.FindEnclosingBlock(); block;
         block = block->FindEnclosingBlock()) {
        const TVODExprToken* declarations = block->Item(0);
        for (int32_t d = 0; declarations && d < declarations->ItemCount(); ++d) {
            const TVODExprToken* declaration = declarations->Item(d);
            const TVODExprToken* names = declaration ? declaration->Item(0) : nullptr;
            for (int32_t n = 0; names && n < names->ItemCount(); ++n) {
                TVODExprToken* name = names->Item(n);
                if (!name)
                    continue;
                // A statement can be declared by itself or as item 1 of a cursor declaration. In
                // the second case the statement's own name is compared, not the cursor's, and the
                // reference goes to the statement node.
                TVODExprToken* statement = nullptr;
                if (name->Kind == etkStatementDecl)
                    statement = name;
                else if (name->Kind == etkCursorDecl)
                    statement = name->Item(1);
                if (statement && statement->Kind == etkStatementDecl &&
                    TextEqualCI(statement->Name, token.Name)) {
                    token.Reference = statement;
                    return;
                }
            }
        }
    }
    RaiseInvalidExpression(token, "the referenced statement does not exist");
}

TVODExprToken* TVODExprValidater::ResolveLabel(TVODExprToken& token) {
    const bool named = !token.Name.empty();
    TVODExprToken* target = nullptr;
    if (token.Code == eprRetry) {
        // Does not stop at the first block, so RETRY ends with the outermost one. Its name plays
        // no part in the choice.
        for (TVODExprToken* block = token.FindEnclosingBlock(); block;
             block = block->FindEnclosingBlock())
            target = block;
    } else {
        for (TVODExprToken* block = token.FindEnclosingBlock(); block && !target;
             block = block->FindEnclosingBlock()) {
            // A loop body is a block too, but its label stands on the loop above it. A BEGIN ...
            // END block whose name does not match also takes this path, as it may itself be the
            // body of the loop that is wanted.
            const bool beginEnd = block->Code == eclBlock;
            if (!beginEnd || (named && !TextEqualCI(token.Name, block->Name))) {
                TVODExprToken* loop = block->Parent;
                if (loop && loop->Kind == etkProcedural &&
                    (loop->Code == eprLoop || loop->Code == eprRepeat || loop->Code == eprWhile) &&
                    (!named || TextEqualCI(token.Name, loop->Name)))
                    target = loop;
            } else {
                // ITERATE needs a loop. In a BEGIN ... END block X within a loop L, ITERATE L
                // passes over X and binds to the loop, while ITERATE without a label stops at X
                // and is refused. LEAVE accepts the block as its target.
                if (token.Code == eprIterate)
                    RaiseInvalidExpression(token,
                                           "ITERATE not allowed in non-looping statement block");
                target = block;
            }
        }
    }
    if (!target) {
        // The raise does not return, so the second message is reached only by a token without a
        // label.
        if (named)
            RaiseInvalidExpression(token, "the referenced label does not exist");
        RaiseInvalidExpression(token, "ITERATE or LEAVE not allowed outside of block");
    }
    token.Reference = target;
    return target;
}

// ---- dynamic parameters -----------------------------------------------------------------------

void TVODExprValidater::ResolveDynamicParam(TVODExprToken& token) {
    // Keeps a part that is validated twice from adding a second parameter for the same marker.
    if (token.Reference)
        return;
    TVODExprToken* query = token.FindEnclosingStandaloneQuery();
    if (!query)
        RaiseInvalidExpression(token, "the referenced dynamic parameter does not exist");
    // The parameter list is made when the first marker needs it, so a query without dynamic
    // parameters has no item there.
    if (!query->Item(eqiTypes)) {
        auto list = std::make_unique<TVODExprToken>(etkClause, eclList);
        list->CopyPosition(*query);
        query->SetItem(eqiTypes, std::move(list));
    }
    auto param = std::make_unique<TVODExprToken>(etkParamDecl, ParamDirection);
    // Numbers follow the order of validation: the first marker reached is Parameter1, the next
    // Parameter2. The declaration starts without a type, which TypeDynamicParam fills in when the
    // context of the marker is known.
    param->Name = "Parameter" + IntToText(NextParamNumber);
    param->CopyPosition(token);
    // The query's list owns the declaration; the token keeps only a pointer to it, valid as long
    // as the list holds that item.
    token.Reference = query->Item(eqiTypes)->AddItem(std::move(param));
    ++NextParamNumber;
}

// ---- the Boolean rewrite ------------------------------------------------------------------------

void TVODExprValidater::WrapBooleanTest(TVODExprToken& token) {
    // Relies on the numeric order of the type codes: everything from kDataTypeBoolean up to
    // kDataTypeBigInt is rewritten, so a new type code placed between them would be included.
    if (token.DataType < kDataTypeBoolean || token.DataType > kDataTypeBigInt)
        return;
    if (const TVODExprToken* parent = token.Parent) {
        if (parent->Kind == etkRowValue)
            return;
        // Only an operand that stands as a condition by itself is wrapped. In Flag AND A = 1 the
        // parent of Flag is the AND, giving Flag = TRUE, whereas A has the equality as its parent
        // and is left alone. A token without a parent is wrapped as well.
        if (parent->Code != 0 && parent->Code != eopAnd && parent->Code != eopNot &&
            parent->Code != eopOr)
            return;
    }
    // The copy is taken before the fields below are overwritten. The token itself stays at its
    // place in the tree and becomes the comparison, so pointers to it held by its parent or by
    // callers remain valid.
    auto copy = std::make_unique<TVODExprToken>();
    copy->Assign(token, true);
    copy->CopiedFrom = nullptr;
    auto constant = std::make_unique<TVODExprToken>(etkConstant, 0);
    // Takes the position of the original operand, so an error about the added constant still
    // points into the source text.
    constant->CopyPosition(token);
    constant->SetDataType(kDataTypeBoolean);
    constant->Text = "TRUE";
    token.Kind = etkBinaryOp;
    token.Code = eopEqual;
    token.SubCode = 0;
    token.Text.clear();
    token.Name.clear();
    token.Alias.clear();
    token.SchemaName.clear();
    token.DatabaseName.clear();
    // The name, reference and object number now belong to the copy; left here, they would make the
    // comparison look like a resolved column.
    token.Reference = nullptr;
    token.SecondReference = nullptr;
    token.ObjectID = -1;
    token.Parenthesized = false;
    SetType(token, kDataTypeBoolean, 0, 0, 0, 0);
    // The old items, such as a COLLATE clause, are removed first so that the comparison holds
    // nothing but its two operands.
    token.SetItemCount(0);
    token.SetLeft(std::move(copy));
    token.SetRight(std::move(constant));
}

// ---- the basic checks
// ------------------------------------------------------------------------------

void TVODExprValidater::CheckType(const TVODExprToken& token, const TVODTypeSet& types) {
    if (!types.Contains(token.DataType, token.SubType))
        RaiseExpectedType(token, types);
}

void TVODExprValidater::CheckKind(const TVODExprToken& token,
                                  std::initializer_list<uint8_t> kinds) {
    for (uint8_t kind : kinds)
        if (token.Kind == kind)
            return;
    // Reached only when no kind matched, and it does not return. Callers can therefore rely on the
    // kind after the call.
    RaiseExpectedKind(token, kinds);
}

void TVODExprValidater::CheckItemKinds(const TVODExprToken& token,
                                       std::initializer_list<uint8_t> kinds) {
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (token.Item(i))
            CheckKind(*token.Item(i), kinds);
}

void TVODExprValidater::CheckNotRowValue(const TVODExprToken& token) {
    // Looks only for a written row value. A query with several visible columns, which IsRowValue
    // also counts as a row, passes this check.
    if (token.Kind == etkRowValue)
        RaiseInvalidExpression(token, "row values not allowed");
}

void TVODExprValidater::CheckNotArray(const TVODExprToken& token) {
    // A single element, etkArrayElementRef, is an ordinary value and passes; only a reference to
    // the whole array is refused.
    if (token.Kind == etkArrayVariableRef)
        RaiseInvalidExpression(token, "array references not allowed");
}

void TVODExprValidater::CheckNotBlob(const TVODExprToken& token) {
    if (token.DataType == kDataTypeBlob)
        RaiseInvalidExpression(token, "BLOB expressions not allowed");
}

// ---- message forms
// -----------------------------------------------------------------------------------

std::string TVODExprValidater::TokenText(const TVODExprToken& token) {
    std::string text;
    Expression->BuildText(&token, false, false, false, text);
    // The fallback keeps the message from showing an empty place when the expression builds no
    // text for the token.
    if (text.empty())
        text = RenderTokenText(&token);
    return text;
}

namespace {
[[noreturn]] void RaiseAt(TVODCompiledExpr* expression, const TVODExprToken& token,
                          const std::string& message) {
    // Reports the position of the first source token where there is one, else the token's own line
    // and column. Every error raised by the validater's message forms ends here, and control never
    // returns to the caller.
    const TVODExprToken* first = GetFirstSourceToken(&token);
    const int32_t line = first ? first->Line : token.Line;
    const int32_t column = first ? first->Column : token.Column;
    if (expression)
        expression->RaiseError(message, line, column);
    // An expression that reports nothing still must not let the tree pass.
    throw EVODException::CreateAtPosition(voderr::Compile, message, line, column);
}
}  // namespace

// For cases where the expected thing is neither a type set nor a list of kinds and the caller
// words it itself.
void TVODExprValidater::RaiseExpected(const TVODExprToken& token, const std::string& what) {
    RaiseAt(Expression, token, ComposeMessage(kExpectedMsg, {what, TokenText(token)}));
}

void TVODExprValidater::RaiseExpectedType(const TVODExprToken& token, const TVODTypeSet& types) {
    RaiseAt(Expression, token,
            ComposeMessage(kExpectedMsg, {DescribeTypeSet(types), TokenText(token)}));
}

void TVODExprValidater::RaiseExpectedKind(const TVODExprToken& token,
                                          std::initializer_list<uint8_t> kinds) {
    RaiseAt(Expression, token,
            ComposeMessage(kExpectedMsg, {DescribeKindSet(kinds), TokenText(token)}));
}

void TVODExprValidater::RaiseInvalidExpression(const TVODExprToken& token,
                                               const std::string& message) {
    // The reason completes the sentence begun by the form, so callers pass a lower-case clause
    // without a full stop, as in "row values not allowed".
    RaiseAt(Expression, token, ComposeMessage(kInvalidMsg, {TokenText(token), message}));
}
