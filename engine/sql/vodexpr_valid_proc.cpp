// The validater's checks of routine roots (functions, procedures, jobs,
// scripts and triggers): parameter and result types, declarations without
// duplicates, the procedural statements of the body block by block,
// assignment targets, CALL and FETCH, and the release pass of routines.
//
// Routine root items: 0 parameter list, 1 trigger row variables, 2 result
// list, 3 result cursor (set here), 4 external module, 5 body block.

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/sql/vodexpr_valid.h"

namespace {

// Slot numbers of a routine root's items, shared by validation and the release pass so that both
// look in the same place. Slot 1, the trigger row variables, has no constant because nothing here
// reads it by index.
constexpr int32_t kRoutineParams = 0;
constexpr int32_t kRoutineResult = 2;
constexpr int32_t kRoutineResultCursor = 3;
constexpr int32_t kRoutineModule = 4;
constexpr int32_t kRoutineBody = 5;

// A DECLARE statement can list variables, cursors or statements. This test picks out the
// variables, which ValidateDeclarations gives a type and CheckDeclarationDuplicates keeps in a
// name space of their own.
bool IsVariableKind(uint8_t kind) {
    return kind == etkVariable || kind == etkArrayVariable;
}

// The declared size of an array variable: the text of the size constant
// of the DECLARE statement that lists it.
int32_t DeclaredArraySize(const TVODExprToken* declared) {
    // The walk goes up from the declared name to the name list and from there to the DECLARE
    // statement, whose item 2 is the size. Each step accepts null, so a reference that was not
    // bound ends as size 0.
    const TVODExprToken* names = declared ? declared->Parent : nullptr;
    const TVODExprToken* declare = names ? names->Parent : nullptr;
    const TVODExprToken* size = declare ? declare->Item(2) : nullptr;
    int64_t cardinality = 0;
    // No size, text that is not an integer, a negative number and a number above INT32_MAX all
    // give 0. In an assignment such a target is too small for a source declared with 10 elements,
    // since 0 < 10.
    if (!size || !TryTextToInt64(size->Text, cardinality) || cardinality < 0 ||
        cardinality > INT32_MAX)
        return 0;
    return static_cast<int32_t>(cardinality);
}

// Trigger actions whose old row (sub-code 0) or new row (1) may be
// assigned.
bool RowAssignable(int32_t row, uint8_t action) {
    // The old row is assignable for two actions only. For any other row the switch lists the
    // accepted actions and refuses the rest, so a new action stays unassignable until it is added
    // here.
    if (row == 0)
        return action == etaBeforeLoadUpdate || action == etaErrorLoadUpdate;
    switch (action) {
        case etaBeforeAll:
        case etaBeforeInsert:
        case etaBeforeLoadUpdate:
        case etaBeforeUpdate:
        case etaErrorAll:
        case etaErrorInsert:
        case etaErrorLoadUpdate:
        case etaErrorUpdate:
            return true;
        default:
            return false;
    }
}

// The trigger whose body holds token, or nil.
const TVODExprToken* EnclosingTrigger(const TVODExprToken& token) {
    // The search starts at the parent, so the token itself is not considered, and the nearest
    // trigger wins. Outside a trigger the result is null and CheckAssignmentTarget skips its row
    // rule.
    for (const TVODExprToken* node = token.Parent; node; node = node->Parent)
        if (node->Kind == etkTriggerName)
            return node;
    return nullptr;
}

}  // namespace

// ---- routines ---------------------------------------------------------------------------

void TVODExprValidater::ValidateRoutineRoot(TVODExprToken& root) {
    // Parameters and result get their types before the body is looked at: a routine that calls
    // itself has its arguments checked against these very parameter tokens, in CheckCall.
    TVODExprToken* params = root.Item(kRoutineParams);
    for (int32_t i = 0; params && i < params->ItemCount(); ++i) {
        TVODExprToken* param = params->Item(i);
        if (!param)
            continue;
        // The type is a child token. Its data type is copied to the parameter, because later
        // checks such as CheckAssignable are handed the parameter and not its type child.
        if (TVODExprToken* type = param->Item(0)) {
            CheckTypeDeclaration(*type);
            param->CopyDataType(*type);
        }
        // Comparing with the earlier parameters only puts the error on the later of two equal
        // names. Case does not matter: Total and TOTAL clash.
        for (int32_t j = 0; j < i; ++j)
            if (params->Item(j) && TextEqualCI(params->Item(j)->Name, param->Name))
                RaiseInvalidExpression(
                    *param,
                    ComposeMessage("duplicate variable declaration %s found", {param->Name}));
    }
    TVODExprToken* resultList = root.Item(kRoutineResult);
    TVODExprToken* result = resultList ? resultList->Item(0) : nullptr;
    if (result)
        if (TVODExprToken* type = result->Item(0)) {
            CheckTypeDeclaration(*type);
            result->CopyDataType(*type);
        }
    // A routine with an external module has no body to validate here, but its parameter and result
    // types have been checked by now. ReleaseRoutineReferences stops at the same test.
    if (root.Item(kRoutineModule))
        return;
    TVODExprToken* body = root.Item(kRoutineBody);
    if (!body)
        return;
    // The body must be validated before the returned value is compared with the result, since the
    // comparison needs the type that validation gives the value.
    ValidateBlock(*body);
    if (result)
        if (TVODExprToken* returned = body->Item(2))
            if (TVODExprToken* value = returned->Item(0))
                CheckAssignable(*value, *result);
}

// Items of a block: 0 declarations, 1 statements, 2 the RETURN statement, 3 a further statement
// list; each may be absent. Declarations go first so that variables have their types when the
// statements use them. ReleaseBlockReferences relies on the same layout.
void TVODExprValidater::ValidateBlock(TVODExprToken& block) {
    if (TVODExprToken* declarations = block.Item(0))
        ValidateDeclarations(*declarations);
    ValidateStatementList(block.Item(1));
    if (TVODExprToken* returned = block.Item(2))
        ValidateProceduralStatement(*returned);
    ValidateStatementList(block.Item(3));
}

// Accepts a null list and skips null entries. A nested block goes back to ValidateBlock, which
// handles its own declarations, so blocks may be nested to any depth the tree has.
void TVODExprValidater::ValidateStatementList(TVODExprToken* list) {
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        TVODExprToken* entry = list->Item(i);
        if (!entry)
            continue;
        if (entry->Kind == etkBlock)
            ValidateBlock(*entry);
        else
            ValidateProceduralStatement(*entry);
    }
}

// ---- declarations ------------------------------------------------------------------------

void TVODExprValidater::ValidateDeclarations(TVODExprToken& list) {
    for (int32_t i = 0; i < list.ItemCount(); ++i) {
        TVODExprToken* declare = list.Item(i);
        // Entries other than DECLARE are passed over here and in the duplicate check.
        if (!declare || declare->Code != eprDeclare)
            continue;
        TVODExprToken* names = declare->Item(0);
        TVODExprToken* type = declare->Item(1);
        // The first name decides for the whole statement. Cursor and statement declarations have
        // no type to check and take part only in CheckDeclarationDuplicates below.
        if (!names || !type || !names->Item(0) || !IsVariableKind(names->Item(0)->Kind))
            continue;
        CheckTypeDeclaration(*type);
        if (TVODExprToken* size = declare->Item(2)) {
            // The size has to be a constant because DeclaredArraySize later reads the number
            // straight from this token's text, without evaluating anything.
            if (size->Kind != etkConstant)
                RaiseExpected(*size, "constant value expression");
            ValidateToken(size);
            CheckInteger(*size);
            int64_t cardinality = 0;
            // 2147483647 is the largest size accepted and 2147483648 is refused. An integer too
            // long for 64 bits fails the conversion and gets the same message.
            if (!TryTextToInt64(size->Text, cardinality) || cardinality > INT32_MAX)
                RaiseInvalidExpression(*size, "maximum array cardinality exceeded");
        }
        if (TVODExprToken* value = declare->Item(3))
            ValidateToken(value);
        // One type serves all names of the statement: in a declaration of a and b as INTEGER, both
        // tokens receive the data type, so references can read it from the name they point to.
        for (int32_t n = 0; n < names->ItemCount(); ++n)
            if (names->Item(n))
                names->Item(n)->CopyDataType(*type);
    }
    // The duplicate check needs the whole list at once, as names of different DECLARE statements
    // can clash.
    CheckDeclarationDuplicates(list);
}

// Variables, cursors and statements are three separate name spaces, so a cursor may share a
// variable's name. Besides checking, this method records the routine's result cursor in the root.
// Outer blocks are not searched, so an inner block may declare an outer variable's name again.
void TVODExprValidater::CheckDeclarationDuplicates(TVODExprToken& list) {
    std::vector<const TVODExprToken*> variables;
    std::vector<const TVODExprToken*> cursors;
    std::vector<const TVODExprToken*> statements;
    // Covers two result cursors within this list, also when no routine encloses it. Result cursors
    // in different blocks of one routine are caught by the slot in the root.
    bool resultCursor = false;
    auto find = [](const std::vector<const TVODExprToken*>& names, const std::string& name) {
        for (const TVODExprToken* earlier : names)
            if (TextEqualCI(earlier->Name, name))
                return true;
        return false;
    };
    auto fail = [this](const TVODExprToken& token, const char* pattern) {
        RaiseInvalidExpression(token, ComposeMessage(pattern, {token.Name}));
    };
    // The routine's parameters start the variable list, so a variable cannot take a parameter's
    // name in any block. Without an enclosing routine the list is checked against itself alone.
    TVODExprToken* routine = list.FindEnclosingRoutine();
    const TVODExprToken* params = routine ? routine->Item(kRoutineParams) : nullptr;
    for (int32_t i = 0; params && i < params->ItemCount(); ++i)
        if (params->Item(i))
            variables.push_back(params->Item(i));

    for (int32_t i = 0; i < list.ItemCount(); ++i) {
        const TVODExprToken* declare = list.Item(i);
        const TVODExprToken* names =
            declare && declare->Code == eprDeclare ? declare->Item(0) : nullptr;
        for (int32_t n = 0; names && n < names->ItemCount(); ++n) {
            TVODExprToken* name = names->Item(n);
            if (!name)
                continue;
            if (IsVariableKind(name->Kind)) {
                if (find(variables, name->Name))
                    fail(*name, "duplicate variable declaration %s found");
                variables.push_back(name);
            } else if (name->Kind == etkCursorDecl) {
                if (find(cursors, name->Name))
                    fail(*name, "duplicate cursor declaration %s found");
                cursors.push_back(name);
                // Item 0 of a cursor declaration marks it as the result cursor; item 1 names the
                // statement the cursor runs.
                const bool result = name->Item(0) != nullptr;
                if (result && resultCursor)
                    fail(*name, "duplicate result cursor declaration %s found");
                // The statement named by a cursor counts as declared by it. Declaring that
                // statement again, before or after, or naming it in a second cursor is therefore a
                // duplicate.
                if (const TVODExprToken* statement = name->Item(1)) {
                    if (find(statements, statement->Name))
                        fail(*statement, "duplicate statement declaration %s found");
                    statements.push_back(statement);
                }
                if (result && routine) {
                    // A filled slot means that another block of this routine already declared a
                    // result cursor. The slot must be empty when validation of the routine starts.
                    if (routine->Item(kRoutineResultCursor))
                        fail(*name, "duplicate result cursor declaration %s found");
                    // The root may have been built without this slot. Growing it to four items
                    // makes index 3 valid for SetItem.
                    if (routine->ItemCount() <= kRoutineResultCursor)
                        routine->SetItemCount(kRoutineResultCursor + 1);
                    // The root owns this new marker, while the marker's Reference merely points at
                    // the statement token, which stays owned by the cursor declaration. A cursor
                    // without a statement leaves the name empty.
                    auto marker = std::make_unique<TVODExprToken>(etkStatementName, 0);
                    marker->CopyPosition(*name);
                    marker->Name = name->Item(1) ? name->Item(1)->Name : std::string();
                    marker->Reference = name->Item(1);
                    routine->SetItem(kRoutineResultCursor, std::move(marker));
                }
                resultCursor = resultCursor || result;
            } else if (name->Kind == etkStatementDecl) {
                if (find(statements, name->Name))
                    fail(*name, "duplicate statement declaration %s found");
                statements.push_back(name);
            }
        }
    }
}

// ---- procedural statements -------------------------------------------------------------------

void TVODExprValidater::ValidateCharItem(TVODExprToken* token) {
    // Validation comes first because the check needs the type it finds out. An absent token is
    // accepted, so callers can pass optional items directly.
    if (!token)
        return;
    ValidateToken(token);
    CheckCharOrClob(*token);
}

// Dispatches on the statement code; each code has its own item layout, and
// ReleaseProceduralReferences has to follow the same one. Tokens that are not procedural
// statements are ignored.
void TVODExprValidater::ValidateProceduralStatement(TVODExprToken& statement) {
    if (statement.Kind != etkProcedural)
        return;
    auto validateAll = [this](TVODExprToken* list) {
        for (int32_t i = 0; list && i < list->ItemCount(); ++i)
            ValidateToken(list->Item(i));
    };
    switch (statement.Code) {
        case eprCall:
            CheckCall(statement);
            break;
        case eprCase:
        case eprIf: {
            // Conditions and branches are separate lists walked independently, so their counts may
            // differ: two conditions with three blocks leave the last block without a condition of
            // its own.
            TVODExprToken* conditions = statement.Item(0);
            for (int32_t i = 0; conditions && i < conditions->ItemCount(); ++i)
                if (TVODExprToken* condition = conditions->Item(i)) {
                    ValidateToken(condition);
                    CheckBooleanOrInteger(*condition);
                }
            TVODExprToken* branches = statement.Item(1);
            for (int32_t i = 0; branches && i < branches->ItemCount(); ++i)
                if (branches->Item(i))
                    ValidateBlock(*branches->Item(i));
            break;
        }
        case eprClose:
        case eprDeleteCursor:
        case eprRefresh:
        case eprUnprepare:
        case eprReturn:
            // For RETURN this only validates the value. Its fit to the declared result type is
            // checked by ValidateRoutineRoot, which knows the result.
            ValidateToken(statement.Item(0));
            break;
        case eprExecute:
        case eprOpen:
            ValidateToken(statement.Item(0));
            validateAll(statement.Item(1));
            break;
        case eprExecuteImmediate:
            ValidateCharItem(statement.Item(0));
            validateAll(statement.Item(1));
            break;
        case eprFetch:
            CheckFetch(statement);
            break;
        case eprInsertCursor:
        case eprUpdateCursor: {
            ValidateToken(statement.Item(0));
            TVODExprToken* pairs = statement.Item(1);
            for (int32_t i = 0; pairs && i < pairs->ItemCount(); ++i) {
                TVODExprToken* pair = pairs->Item(i);
                if (!pair)
                    continue;
                // Left is the column name, right its value. A pair without a left side passes, so
                // values may be given without column names.
                ValidateCharItem(pair->Left());
                // A name without a value means fewer values than columns. When both sides are
                // absent there is nothing to report.
                if (!pair->Right()) {
                    if (pair->Left())
                        RaiseInvalidExpression(
                            *pair->Left(),
                            "the number of INSERT values does not match the number of columns");
                    continue;
                }
                ValidateToken(pair->Right());
            }
            break;
        }
        case eprIterate:
        case eprLeave:
        case eprRetry:
            ResolveLabel(statement);
            break;
        case eprLoop:
            if (statement.Item(0))
                ValidateBlock(*statement.Item(0));
            break;
        case eprPrepare:
            ValidateToken(statement.Item(0));
            ValidateCharItem(statement.Item(1));
            break;
        case eprRaise:
            // RAISE may stand without operands. With them, item 0 is an integer and the optional
            // item 1 is text.
            if (statement.Item(0)) {
                ValidateToken(statement.Item(0));
                ValidateToken(statement.Item(1));
                CheckInteger(*statement.Item(0));
                if (statement.Item(1))
                    CheckCharOrClob(*statement.Item(1));
            }
            break;
        case eprRepeat:
            // REPEAT keeps its body in item 0 and its condition in item 1; WHILE has them the
            // other way round. The release pass depends on this difference.
            if (statement.Item(0))
                ValidateBlock(*statement.Item(0));
            if (TVODExprToken* condition = statement.Item(1)) {
                ValidateToken(condition);
                CheckBooleanOrInteger(*condition);
            }
            break;
        case eprAssign:
            // One statement can hold several assignments. Both sides are validated first, because
            // the two checks after them read the kinds, types and references that validation
            // settles.
            for (int32_t i = 0; i < statement.ItemCount(); ++i) {
                TVODExprToken* assignment = statement.Item(i);
                if (!assignment || !assignment->Left() || !assignment->Right())
                    continue;
                ValidateToken(assignment->Left());
                ValidateToken(assignment->Right());
                CheckAssignable(*assignment->Right(), *assignment->Left());
                CheckAssignmentTarget(*assignment->Left(), assignment->Right());
            }
            break;
        case eprSetLogMessage:
        case eprSetStatusMessage:
            if (TVODExprToken* message = statement.Item(0)) {
                ValidateToken(message);
                CheckTextOrLob(*message);
            }
            break;
        case eprSetProgress:
            if (TVODExprToken* progress = statement.Item(0)) {
                ValidateToken(progress);
                CheckNumeric(*progress);
            }
            break;
        case eprStartTransaction:
            if (TVODExprToken* tables = statement.Item(0))
                for (int32_t i = 0; i < tables->ItemCount(); ++i)
                    ValidateCharItem(tables->Item(i));
            break;
        case eprUse:
            // The database entered here applies to what is validated afterwards, so statements
            // must be visited in their order. The release pass answers with LeaveDatabase.
            Expression->EnterDatabase(statement.Item(0));
            break;
        case eprWhile:
            if (TVODExprToken* condition = statement.Item(0)) {
                ValidateToken(condition);
                CheckBooleanOrInteger(*condition);
            }
            if (statement.Item(1))
                ValidateBlock(*statement.Item(1));
            break;
        default:
            break;
    }
}

// Expects a validated target. Source may be null, in which case the array rules at the end are
// skipped.
void TVODExprValidater::CheckAssignmentTarget(TVODExprToken& target, TVODExprToken* source) {
    CheckKind(target, {etkParamRef, etkArrayVariableRef, etkArrayElementRef, etkVariableRef,
                       etkTriggerColumn});
    if (target.Kind == etkParamRef) {
        const TVODExprToken* declared = target.Reference;
        // Only OUT and INOUT parameters can be assigned. A parameter reference that was not bound
        // to a declaration is let through.
        if (declared && declared->Code != eprmInOut && declared->Code != eprmOut)
            RaiseInvalidExpression(target, "a value cannot be assigned to an INPUT parameter");
    }
    if (target.Kind == etkTriggerColumn) {
        const TVODExprToken* trigger = EnclosingTrigger(target);
        const TVODExprToken* row = target.Reference;
        // Whether a trigger column is assignable depends on both its row, old or new, and the
        // action of the trigger around it.
        if (trigger && row && row->Kind == etkRowVariable &&
            !RowAssignable(row->SubCode, trigger->Code))
            RaiseInvalidExpression(target, "a value cannot be assigned to this column reference");
    }
    if (!source)
        return;
    // Whole arrays can only be assigned to whole arrays. An array element counts as a single value
    // and may be mixed with plain variables.
    const bool targetArray = target.Kind == etkArrayVariableRef;
    const bool sourceArray = source->Kind == etkArrayVariableRef;
    // The error is placed on whichever side is the array.
    if (targetArray != sourceArray)
        RaiseInvalidExpression(targetArray ? target : *source, "invalid array assignment");
    // The declared sizes are compared, not the elements in use: a source of 10 does not fit a
    // target of 5, while 5 into 10 does.
    if (targetArray && DeclaredArraySize(target.Reference) < DeclaredArraySize(source->Reference))
        RaiseInvalidExpression(*source, "maximum array cardinality exceeded");
}

void TVODExprValidater::CheckCall(TVODExprToken& statement) {
    TVODExprToken* call = statement.Item(0);
    if (!call)
        return;
    // A call by the routine to itself, recognised by name without regard to case, is checked
    // against the routine's own parameter list. Other names are opened and resolved, and the
    // release pass must close exactly those.
    const TVODExprToken* routine = statement.FindEnclosingRoutine();
    const TVODExprToken* ownParams = nullptr;
    if (routine && TextEqualCI(routine->Name, call->Name)) {
        ownParams = routine->Item(kRoutineParams);
    } else {
        OpenReference(*call);
        ResolveObjectName(*call, etkProcedureCall);
    }
    // All arguments are validated before the first is compared with its parameter.
    for (int32_t j = 0; j < call->ItemCount(); ++j)
        ValidateToken(call->Item(j));
    for (int32_t j = 0; j < call->ItemCount(); ++j) {
        TVODExprToken* argument = call->Item(j);
        if (!argument)
            continue;
        // Holds a fetched parameter alive for this round of the loop, as param is only a plain
        // pointer. For the routine's own parameters it stays empty.
        PVODExprToken fetched;
        const TVODExprToken* param = nullptr;
        if (ownParams) {
            param = ownParams->Item(j);
        } else {
            fetched = Expression->GetProcedureParam(call->Name, j);
            param = fetched.get();
        }
        // No parameter at position j means more arguments than parameters: with two parameters,
        // the third argument (j = 2) is reported. The raise must not return, as the next step
        // dereferences param.
        if (!param)
            RaiseInvalidExpression(*argument, "invalid number of parameters specified");
        CheckAssignable(*argument, *param);
    }
    Expression->AddProcedureDependency(*call);
}

void TVODExprValidater::CheckFetch(TVODExprToken& statement) {
    // Only the orientations with sub-code 5 or 6 have an operand to check, and it must be an
    // integer.
    if (TVODExprToken* orientation = statement.Item(0))
        if ((orientation->SubCode == 5 || orientation->SubCode == 6) && orientation->Item(0)) {
            ValidateToken(orientation->Item(0));
            CheckInteger(*orientation->Item(0));
        }
    ValidateToken(statement.Item(1));
    TVODExprToken* pairs = statement.Item(2);
    for (int32_t i = 0; pairs && i < pairs->ItemCount(); ++i) {
        TVODExprToken* pair = pairs->Item(i);
        if (!pair)
            continue;
        ValidateCharItem(pair->Left());
        TVODExprToken* target = pair->Right();
        // A column without a target variable means fewer targets than columns.
        if (!target) {
            if (pair->Left())
                RaiseInvalidExpression(
                    *pair->Left(),
                    "the number of FETCH target variables does not match the number of columns");
            continue;
        }
        ValidateToken(target);
        // The column name is passed as the source. As it is not an array variable, fetching into a
        // whole array is refused, whereas an array element is accepted.
        CheckAssignmentTarget(*target, pair->Left());
    }
}

// ---- release pass --------------------------------------------------------------------------

void TVODExprValidater::ReleaseRoutineReferences(TVODExprToken& root) {
    // Mirrors ValidateRoutineRoot: the body of a routine with an external module was not
    // validated, so nothing of it is released.
    if (root.Item(kRoutineModule))
        return;
    ReleaseBlockReferences(root.Item(kRoutineBody));
}

// Visits statements, RETURN and the second list in the order of ValidateBlock, so that entering
// and leaving databases pair up. Unlike ValidateBlock it accepts null, which lets callers pass
// optional items as they are.
void TVODExprValidater::ReleaseBlockReferences(TVODExprToken* block) {
    if (!block)
        return;
    auto releaseList = [this](TVODExprToken* list) {
        for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
            TVODExprToken* entry = list->Item(i);
            if (!entry)
                continue;
            if (entry->Kind == etkBlock)
                ReleaseBlockReferences(entry);
            else
                ReleaseProceduralReferences(*entry);
        }
    };
    releaseList(block->Item(1));
    if (TVODExprToken* returned = block->Item(2))
        ReleaseProceduralReferences(*returned);
    releaseList(block->Item(3));
}

void TVODExprValidater::ReleaseProceduralReferences(TVODExprToken& statement) {
    if (statement.Kind != etkProcedural)
        return;
    switch (statement.Code) {
        case eprCall:
            if (TVODExprToken* call = statement.Item(0)) {
                // The arguments are released before the procedure itself is closed.
                for (int32_t i = 0; i < call->ItemCount(); ++i)
                    ReleaseTokenReferences(call->Item(i));
                // A routine calling itself opened nothing to close.
                const TVODExprToken* routine = statement.FindEnclosingRoutine();
                // This test has to stay the same as the one in CheckCall; if they differ, a
                // reference is closed that was not opened, or left open.
                if (!routine || !TextEqualCI(routine->Name, call->Name))
                    CloseReference(*call);
            }
            break;
        case eprCase:
        case eprIf:
            if (TVODExprToken* branches = statement.Item(1))
                for (int32_t i = 0; i < branches->ItemCount(); ++i)
                    ReleaseBlockReferences(branches->Item(i));
            break;
        case eprLoop:
        case eprRepeat:
            ReleaseBlockReferences(statement.Item(0));
            break;
        case eprWhile:
            // The body of WHILE is item 1, since item 0 is its condition.
            ReleaseBlockReferences(statement.Item(1));
            break;
        case eprUse:
            Expression->LeaveDatabase(statement.Item(0));
            break;
        default:
            break;
    }
}
