// The validater's checks of statement roots: the rules the statement
// grammars cannot enforce (constant arguments of the right type, matching
// INSERT counts, assignable SET values, user error codes from 10000 on),
// the binding of INSERT, UPDATE and DELETE targets, and the release pass
// of these roots.

#include "engine/catalog/vodconfig_tables.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/sql/vodexpr_valid.h"

namespace {

// CheckErrorCode both compares with this value and prints it in its message, so the limit and the
// text that names it cannot drift apart.
constexpr int32_t kFirstUserErrorCode = 10000;
constexpr const char* kInsertCountMsg =
    "the number of INSERT values does not match the number of columns";

// Item positions of an INSERT, UPDATE or DELETE body.
constexpr int32_t kBodyParams = 0;
// What these positions hold depends on the statement. Position 2 is the column list of an INSERT
// but the SET targets of an UPDATE, position 3 the VALUES rows or the SET values, and position 4
// the query of an INSERT that selects its rows. The same body is also read with the query
// positions eqiFrom and eqiWhere, so all of them must match the layout the grammar builds.
constexpr int32_t kBodyColumns = 2;
constexpr int32_t kBodyValues = 3;
constexpr int32_t kBodySource = 4;

// Hidden items stay in the select list but supply no value to an INSERT, so they are left out of
// the count. A query without a select list counts as 0.
int32_t VisibleItemCount(const TVODExprToken& query) {
    const TVODExprToken* list = query.Item(eqiSelectList);
    int32_t count = 0;
    for (int32_t i = 0; list && i < list->ItemCount(); ++i)
        if (list->Item(i) && !list->Item(i)->Hidden)
            ++count;
    return count;
}

}  // namespace

// ---- constants ---------------------------------------------------------------------------

void TVODExprValidater::CheckConstant(TVODExprToken* token, TConstantType type) {
    // A null token stands for an optional clause that was not written, and it passes. Callers can
    // therefore hand over Item(n) directly without testing it first, as the checks below do.
    if (!token)
        return;
    // The kind is tested before validation, so a column name or an operator in this place is
    // refused as a non-constant and is not validated as an expression first.
    if (token->Kind != etkConstant)
        RaiseExpected(*token, "constant value expression");
    ValidateToken(token);
    switch (type) {
        case TConstantType::Char:
            CheckCharOrClob(*token);
            break;
        case TConstantType::Integer:
            CheckInteger(*token);
            break;
        case TConstantType::Numeric:
            CheckNumeric(*token);
            break;
        case TConstantType::Date:
            CheckDate(*token);
            break;
        case TConstantType::Time:
            CheckTime(*token);
            break;
    }
}

// Adds one rule to CheckConstant: '' is a valid text constant but is refused here with the
// caller's message. An absent token still passes, so the clause stays optional.
void TVODExprValidater::CheckNonEmptyChar(TVODExprToken* token, const char* message) {
    if (!token)
        return;
    CheckConstant(token, TConstantType::Char);
    if (token->Text.empty())
        RaiseInvalidExpression(*token, message);
}

void TVODExprValidater::CheckErrorCode(TVODExprToken* code) {
    if (!code)
        return;
    CheckConstant(code, TConstantType::Integer);
    int64_t number = 0;
    // Three failures share one message: text that does not convert to 64 bits, a code below 10000
    // and a code above INT32_MAX. So 9999 is refused, 10000 and 2147483647 pass, and 2147483648 is
    // refused although it fits the 64-bit number.
    if (!TryTextToInt64(code->Text, number) || number < kFirstUserErrorCode || number > INT32_MAX)
        RaiseInvalidExpression(
            *code, ComposeMessage("an invalid error code was specified, the error code must be "
                                  "greater than or equal to %s",
                                  {IntToText(kFirstUserErrorCode)}));
}

// ---- statement roots -----------------------------------------------------------------------

void TVODExprValidater::ValidateStatementRoot(TVODExprToken& root) {
    using T = TConstantType;
    // An item number means something different under each statement code, so item checks cannot be
    // shared between cases unless the statements have the same layout, as BACKUP and SAVE UPDATES
    // do for items 4 and 5. A statement that reaches the default gets no check here.
    switch (root.Code) {
        case estAlter:
        case estCreate:
            CheckCreateOrAlter(root);
            break;
        case estBackup:
        case estSaveUpdates:
            CheckConstant(root.Item(4), T::Char);
            CheckConstant(root.Item(5), T::Integer);
            break;
        case estCompare:
            CheckNonEmptyChar(root.Item(2), "the statement termination character cannot be empty");
            break;
        case estDelete:
            CheckDelete(root);
            break;
        case estDisconnect:
        case estRemove:
            CheckConstant(root.Item(0), T::Integer);
            break;
        case estExport:
        case estImport:
            CheckImportExport(root);
            break;
        case estInsert:
            CheckInsert(root);
            break;
        case estMigrate:
            if (TVODExprToken* params = root.Item(1))
                for (int32_t i = 0; i < params->ItemCount(); ++i) {
                    // The value is the right side of the parameter's node. Only its kind is
                    // tested: a constant of whatever type is accepted, and a parameter without a
                    // right side is skipped.
                    TVODExprToken* value = params->Item(i) ? params->Item(i)->Right() : nullptr;
                    if (value && value->Kind != etkConstant)
                        RaiseExpected(*value, "constant value expression");
                }
            break;
        case estReset:
            if (root.SubCode == eokServerSessionStatistics)
                CheckConstant(root.Item(0), T::Integer);
            break;
        case estUpdate:
            CheckUpdate(root);
            break;
        default:
            break;
    }
}

void TVODExprValidater::CheckCreateOrAlter(TVODExprToken& statement) {
    using T = TConstantType;
    // Serves ALTER as well as CREATE: an item the statement leaves out is null, and CheckConstant
    // lets it pass.
    auto check = [&](std::initializer_list<int32_t> items, T type) {
        for (int32_t item : items)
            CheckConstant(statement.Item(item), type);
    };
    // The routine definition in item 0 is validated as a root of its own.
    // ReleaseStatementReferences releases the same item for functions, procedures, jobs and
    // triggers, so another object kind that carries a routine has to be added in both places.
    auto routine = [&]() {
        if (TVODExprToken* definition = statement.Item(0))
            ValidateRoutineRoot(*definition);
    };
    switch (statement.SubCode) {
        case eokDatabase:
            check({1, 3, 4}, T::Char);
            break;
        case eokFunction:
        case eokProcedure:
            routine();
            check({1, 3}, T::Char);
            check({2}, T::Numeric);
            break;
        case eokIndex:
            check({3}, T::Char);
            break;
        case eokJob: {
            routine();
            check({2, 3}, T::Date);
            const TVODExprToken* schedule = statement.Item(4);
            // The schedule's sub-code decides which number is looked at: item 7 for 3, item 5 for
            // 4, 5, 7 and 8. Without a schedule the kind is 0 and neither item is checked.
            const int32_t kind = schedule ? schedule->SubCode : 0;
            if (kind == 3)
                check({7}, T::Integer);
            if (kind == 4 || kind == 5 || kind == 7 || kind == 8)
                check({5}, T::Integer);
            check({10, 11}, T::Time);
            check({12, 13, 15}, T::Char);
            check({14}, T::Numeric);
            break;
        }
        case eokStore:
            check({1, 2, 3, 5, 7, 9, 10, 14, 15}, T::Char);
            break;
        case eokMigrator:
        case eokWordGenerator:
        case eokModule:
            check({2}, T::Char);
            if (statement.SubCode == eokModule)
                check({1}, T::Char);
            break;
        case eokRole:
            check({1, 2}, T::Char);
            break;
        case eokTable:
            // A table made from a query ends here: once the query is validated, the break skips
            // the element and attribute checks that the other form needs.
            if (const TVODExprToken* as = statement.Item(1)) {
                if (TVODExprToken* query = as->Item(0))
                    ValidateQuery(*query);
                break;
            }
            CheckTableElements(statement);
            CheckTableAttributes(statement);
            break;
        case eokTextFilter:
            if (statement.Code == estCreate)
                check({1}, T::Char);
            check({3}, T::Char);
            break;
        case eokTextIndex:
            check({3}, T::Char);
            check({4}, T::Integer);
            break;
        case eokTrigger:
            if (const TVODExprToken* when = statement.Item(4))
                if (TVODExprToken* condition = when->Item(0)) {
                    // The condition is validated first because the check after it reads the
                    // token's data type.
                    ValidateToken(condition);
                    CheckBooleanOrInteger(*condition);
                }
            routine();
            check({5}, T::Char);
            break;
        case eokUser:
            check({1, 2, 3}, T::Char);
            break;
        case eokView:
            if (TVODExprToken* query = statement.Item(1))
                ValidateQuery(*query);
            check({3, 5}, T::Char);
            check({4}, T::Numeric);
            break;
        default:
            break;
    }
}

void TVODExprValidater::CheckTableElements(TVODExprToken& statement) {
    using T = TConstantType;
    TVODExprToken* list = statement.Item(3);
    // Entries come in two forms, elements (eclElement) and actions (estAlter). In both, item 0 is
    // the column or constraint concerned, and an entry without one is skipped.
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        TVODExprToken* entry = list->Item(i);
        TVODExprToken* object = entry ? entry->Item(0) : nullptr;
        if (!object)
            continue;
        // A full definition is either an element that is no table name or clause, or an action
        // whose object has code 0. An action whose object has another code changes a single
        // property and is handled further down, where just the constant of that property is
        // checked.
        const bool definition = (entry->Code == eclElement && object->Kind != etkTableName &&
                                 object->Kind != etkClause) ||
                                (entry->Code == estAlter && object->Code == 0);
        if (definition) {
            if (object->Kind == etkColumnName) {
                CheckColumnDefinition(*object);
            } else if (object->Kind == etkConstraint) {
                // A constraint may bring its own error: item 0 is the code, item 1 the message.
                // Both go through checks that accept null, so the message may be missing.
                if (TVODExprToken* error = object->Item(5)) {
                    CheckErrorCode(error->Item(0));
                    CheckConstant(error->Item(1), T::Char);
                }
                CheckConstant(object->Item(6), T::Char);
            }
            continue;
        }
        if (entry->Code != estAlter)
            continue;
        // The object's code tells which property changes, and its constant sits where a full
        // definition has it: the description, for instance, is item 5 of a column and item 6 of a
        // constraint in both forms.
        if (object->Kind == etkColumnName) {
            if (object->Code == eclMoveTo)
                CheckConstant(object->Item(6), T::Integer);
            else if (object->Code == eclRestartWith)
                CheckConstant(object->Item(7), T::Integer);
            else if (object->Code == eclDescription)
                CheckConstant(object->Item(5), T::Char);
        } else if (object->Kind == etkConstraint && object->Code == eclDescription) {
            CheckConstant(object->Item(6), T::Char);
        }
    }
}

void TVODExprValidater::CheckColumnDefinition(TVODExprToken& column) {
    using T = TConstantType;
    if (TVODExprToken* type = column.Item(0)) {
        // The order matters. CheckTypeDeclaration turns the written length, scale and collation
        // into fields of the type token, and CopyDataType then hands the finished type to the
        // column. Copying first would give the column a type without them.
        CheckTypeDeclaration(*type);
        column.CopyDataType(*type);
    }
    if (const TVODExprToken* compression = column.Item(1))
        CheckConstant(compression->Item(0), T::Integer);
    if (TVODExprToken* value = column.Item(2)) {
        // A generated value needs a column of integer type, and its two numbers must be integer
        // constants where they are given. Other kinds of value in item 2 are not checked here.
        if (value->Code == eclGeneratedByDefault || value->Code == eclGeneratedIdentity) {
            if (column.Item(0))
                CheckInteger(*column.Item(0));
            CheckConstant(value->Item(0), T::Integer);
            CheckConstant(value->Item(1), T::Integer);
        }
    }
    if (TVODExprToken* notNull = column.Item(3)) {
        // The message in item 1 is looked at only when an error code is given; a plain NOT NULL
        // has neither.
        if (notNull->Item(0)) {
            CheckErrorCode(notNull->Item(0));
            CheckConstant(notNull->Item(1), T::Char);
        }
    }
    CheckConstant(column.Item(5), T::Char);
    CheckConstant(column.Item(6), T::Integer);
}

void TVODExprValidater::CheckTableAttributes(TVODExprToken& statement) {
    using T = TConstantType;
    CheckConstant(statement.Item(4), T::Char);
    CheckConstant(statement.Item(5), T::Numeric);
    // This loop must come before the size limits below: it establishes that items 8 to 10 are
    // integer constants, which lets the later loop convert their text directly.
    for (int32_t item = 8; item <= 15; ++item)
        CheckConstant(statement.Item(item), T::Integer);
    CheckConstant(statement.Item(16), T::Char);
    // Every cached page and block of the table's files takes this many
    // bytes: larger sizes are refused here, before anything is made.
    static constexpr struct {
        int32_t item;
        const char* message;
    } kBoundedSizes[] = {
        {8, "the index page size is above the maximum of 65536"},
        {9, "the BLOB block size is above the maximum of 65536"},
        {10, "the published updates log block size is above the maximum of 65536"},
    };
    // The messages spell out 65536, and the loop compares index pages and blocks alike with
    // kVODMaxBlockSize. The build stops here if either limit changes, so that texts and comparison
    // are changed along with it.
    static_assert(kVODMaxIndexPageSize == 65536 && kVODMaxBlockSize == 65536);
    for (const auto& bounded : kBoundedSizes) {
        TVODExprToken* size = statement.Item(bounded.item);
        int64_t value = 0;
        // A number too large for 64 bits fails the conversion and counts as above the maximum.
        // 65536 passes, 65537 is refused, and a size that was not written is skipped.
        if (size && (!TryTextToInt64(size->Text, value) || value > kVODMaxBlockSize))
            RaiseInvalidExpression(*size, bounded.message);
    }
}

void TVODExprValidater::CheckImportExport(TVODExprToken& statement) {
    using T = TConstantType;
    // An empty delimiter or decimal character means the default, an empty
    // quote character no quoting.
    CheckConstant(statement.Item(5), T::Char);
    CheckConstant(statement.Item(6), T::Char);
    CheckConstant(statement.Item(7), T::Char);
    // Item 8 is a text constant itself and also the parent of two more, so all three are checked.
    if (TVODExprToken* time = statement.Item(8)) {
        CheckConstant(time, T::Char);
        CheckConstant(time->Item(0), T::Char);
        CheckConstant(time->Item(1), T::Char);
    }
    CheckConstant(statement.Item(9), T::Char);
    if (TVODExprToken* literals = statement.Item(10))
        for (int32_t i = 0; i < literals->ItemCount(); ++i)
            CheckConstant(literals->Item(i), T::Char);
    if (TVODExprToken* maxRows = statement.Item(12)) {
        // A negative count reads as a minus applied to a constant.
        TVODExprToken* constant = maxRows;
        // For -5 the constant is looked for below the minus. Only one minus is unwrapped: in a
        // doubled one the operand is again an operator and is refused as no constant.
        if (maxRows->Kind == etkUnaryOp && maxRows->Code == eopMinus && maxRows->Left())
            constant = maxRows->Left();
        if (constant->Kind != etkConstant)
            RaiseExpected(*maxRows, "constant value expression");
        // The whole expression is validated, not just the constant inside it, because CheckInteger
        // reads the type of the outer node and a minus gets its type from ValidateUnaryOp.
        ValidateToken(maxRows);
        CheckInteger(*maxRows);
    }
}

// ---- INSERT, UPDATE, DELETE ----------------------------------------------------------------

TVODExprToken* TVODExprValidater::BindTargetTable(TVODExprToken& body) {
    if (TVODExprToken* params = body.Item(kBodyParams); params && params->ObjectID == -1)
        params->ObjectID = 0;
    TVODExprToken* from = body.Item(eqiFrom);
    TVODExprToken* target = from ? from->Item(0) : nullptr;
    if (!target)
        return nullptr;
    // The reference opened here is closed by ReleaseStatementReferences, which finds the target at
    // the same place, item 0 of the FROM list. Callers bind the target before they validate
    // columns, values or WHERE, since those may name its columns.
    OpenReference(*target);
    ResolveObjectName(*target, etkTableRef);
    return target;
}

void TVODExprValidater::CheckInsert(TVODExprToken& statement) {
    TVODExprToken* body = statement.Item(0);
    if (!body)
        return;
    TVODExprToken* target = BindTargetTable(*body);
    TVODExprToken* columns = body->Item(kBodyColumns);
    if (!columns)
        return;
    // An INSERT without a column list gets the table's columns filled in, so the rest of the
    // method can treat both forms alike. The count is taken after this step for that reason.
    if (columns->ItemCount() == 0) {
        Expression->AddTableColumns(target, columns);
    } else {
        for (int32_t i = 0; i < columns->ItemCount(); ++i)
            ValidateToken(columns->Item(i));
    }
    const int32_t columnCount = columns->ItemCount();

    if (TVODExprToken* source = body->Item(kBodySource)) {
        // A source query takes precedence over VALUES: this branch returns before the rows are
        // read. The query is validated first because the assignment checks below read the types of
        // its select items.
        ValidateQuery(*source);
        TVODExprToken* list = source->Item(eqiSelectList);
        // Reported at the query, whose text shows the select list; the
        // list node itself has no text of its own.
        if (VisibleItemCount(*source) != columnCount)
            RaiseInvalidExpression(*source, kInsertCountMsg);
        int32_t column = 0;
        // The column index advances only on visible items. With the select list a, (hidden) h, b
        // and the columns x, y, the value a is checked against x and b against y.
        for (int32_t i = 0; list && i < list->ItemCount() && column < columnCount; ++i) {
            TVODExprToken* item = list->Item(i);
            if (item && !item->Hidden)
                CheckAssignable(*item, *columns->Item(column++));
        }
        return;
    }

    TVODExprToken* rows = body->Item(kBodyValues);
    // Parameters of VALUES rows are made for input and output.
    ParamDirection = eprmInOut;
    for (int32_t r = 0; rows && r < rows->ItemCount(); ++r) {
        TVODExprToken* row = rows->Item(r);
        if (!row)
            continue;
        CheckKind(*row, {etkRowValue});
        ValidateToken(row);
        // Each row is counted by itself, so VALUES (1, 2), (3) for two columns is reported at the
        // second row.
        if (row->ItemCount() != columnCount)
            RaiseInvalidExpression(*row, kInsertCountMsg);
        for (int32_t j = 0; j < columnCount; ++j)
            if (row->Item(j) && columns->Item(j))
                CheckAssignable(*row->Item(j), *columns->Item(j));
    }
    // Back to input once the rows are done, so that parameters met later are not made for output
    // too.
    ParamDirection = eprmIn;
}

void TVODExprValidater::CheckUpdate(TVODExprToken& statement) {
    TVODExprToken* body = statement.Item(0);
    if (!body)
        return;
    BindTargetTable(*body);
    TVODExprToken* targets = body->Item(kBodyColumns);
    TVODExprToken* values = body->Item(kBodyValues);
    // A SET target is a column or a row of columns, as in (a, b) = (1, 2). Its kind is tested
    // after validation, and for a row the kinds of its members as well. The targets are all
    // validated before the first value, since CheckAssignable reads their types.
    for (int32_t i = 0; targets && i < targets->ItemCount(); ++i) {
        TVODExprToken* target = targets->Item(i);
        if (!target)
            continue;
        ValidateToken(target);
        CheckKind(*target, {etkColumnRef, etkRowValue});
        if (target->Kind == etkRowValue)
            CheckItemKinds(*target, {etkColumnRef});
    }
    for (int32_t i = 0; values && i < values->ItemCount(); ++i) {
        TVODExprToken* value = values->Item(i);
        if (!value)
            continue;
        ValidateToken(value);
        // Values and targets are paired by position: value i belongs to target i. A value without
        // a target is still validated but has nothing to be matched with.
        if (TVODExprToken* target = targets ? targets->Item(i) : nullptr)
            CheckAssignable(*value, *target);
    }
    ValidateWhere(*body);
}

void TVODExprValidater::CheckDelete(TVODExprToken& statement) {
    TVODExprToken* body = statement.Item(0);
    if (!body)
        return;
    BindTargetTable(*body);
    ValidateWhere(*body);
}

// ---- release pass ------------------------------------------------------------------------

void TVODExprValidater::ReleaseStatementReferences(TVODExprToken& root) {
    // Undoes the references that validation opened, following the same layout as the checks above.
    // A root that is no statement is a routine and is released as one.
    if (root.Kind != etkStatement) {
        ReleaseRoutineReferences(root);
        return;
    }
    if (root.Code == estCreate || root.Code == estAlter) {
        const int32_t kind = root.SubCode;
        if (kind == eokFunction || kind == eokJob || kind == eokProcedure || kind == eokTrigger) {
            if (TVODExprToken* definition = root.Item(0))
                ReleaseRoutineReferences(*definition);
        } else if (root.SubCode == eokTable) {
            if (const TVODExprToken* as = root.Item(1))
                ReleaseTokenReferences(as->Item(0));
        } else if (root.SubCode == eokView) {
            ReleaseTokenReferences(root.Item(1));
        }
        return;
    }
    // The remaining statement kinds bind no target table, so there is nothing to release for them.
    if (root.Code != estInsert && root.Code != estUpdate && root.Code != estDelete)
        return;
    TVODExprToken* body = root.Item(0);
    if (!body)
        return;
    TVODExprToken* from = body->Item(eqiFrom);
    if (TVODExprToken* target = from ? from->Item(0) : nullptr) {
        // Whatever hangs on the target, its conditions and joins, is released before the target's
        // own reference is closed.
        for (int32_t list : {etiConditions, etiJoins})
            if (TVODExprToken* entries = target->Item(list))
                for (int32_t i = 0; i < entries->ItemCount(); ++i)
                    ReleaseTokenReferences(entries->Item(i));
        CloseReference(*target);
    }
    // Accepts a null list, so clauses that were not written need no test at the calls.
    auto releaseAll = [this](TVODExprToken* list) {
        for (int32_t i = 0; list && i < list->ItemCount(); ++i)
            ReleaseTokenReferences(list->Item(i));
    };
    switch (root.Code) {
        // Makes the same choice as CheckInsert: with a source query the VALUES rows were not
        // validated, so only one of the two is released.
        case estInsert:
            if (TVODExprToken* source = body->Item(kBodySource))
                ReleaseTokenReferences(source);
            else
                releaseAll(body->Item(kBodyValues));
            break;
        case estUpdate:
            releaseAll(body->Item(kBodyValues));
            releaseAll(body->Item(eqiWhere));
            break;
        default:
            releaseAll(body->Item(eqiWhere));
            break;
    }
}
