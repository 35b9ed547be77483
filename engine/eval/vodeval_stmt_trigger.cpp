// The handlers of CREATE, ALTER, DROP, RENAME, ENABLE and DISABLE TRIGGER.
// A definition takes its action from the parsed trigger, its UPDATE OF
// columns, position, WHEN condition and DESCRIPTION from the written
// clauses, and its stored body from the statement's source text.

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_triggers.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/eval/vodeval_stmtservices_triggers.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_trigger.h"

namespace {

// Operation codes of the trigger statements.
constexpr int32_t kCreateTrigger = 150;
// Each operation code goes to Logged together with the work it labels; the handler itself is
// chosen by statement code and object kind, not by these numbers.
constexpr int32_t kAlterTrigger = 151;
constexpr int32_t kDropTrigger = 152;
constexpr int32_t kRenameTrigger = 154;
constexpr int32_t kEnableTrigger = 155;
constexpr int32_t kDisableTrigger = 156;

// Items of the trigger statements.
constexpr int32_t kTriggerItem = 0;
constexpr int32_t kColumnsItem = 1;
constexpr int32_t kTableItem = 2;
constexpr int32_t kPositionItem = 3;
constexpr int32_t kWhenItem = 4;
constexpr int32_t kDescriptionItem = 5;
// RENAME has no position clause, so its new name uses the same item number as the position of a
// definition; which meaning applies depends on the statement being handled.
constexpr int32_t kNewNameItem = 3;

using namespace vodstmthandler;

// Narrows the current database to the interface with the trigger operations and raises a statement
// error when it lacks them. The handlers call it inside their Logged work, so that error takes the
// same path as a failure of the operation itself.
TVODTriggerStatementDatabase& TriggerDatabase(TVODLocalExprEvaluator& evaluator,
                                              const TVODExprToken& statement) {
    auto* database =
        dynamic_cast<TVODTriggerStatementDatabase*>(&CurrentDatabase(evaluator, statement));
    if (!database)
        RaiseStatementError(statement, "the database cannot hold triggers");
    return *database;
}

// The table item must be present in every statement passed here, since it is read without a check.
// The result refers into the statement and lives only as long as it does.
const std::string& TableNameOf(const TVODExprToken& statement) {
    return statement.Item(kTableItem)->Name;
}

// The action, the UPDATE OF columns, the position, the condition, the body
// and the description, in this order.
void ApplyTriggerDefinition(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement,
                            TVODBaseTable& table, TVODTrigger& trigger) {
    // One token carries both halves of the action: its Code is translated once to the time and
    // once to the type. The same token's Name is the trigger name DefineTrigger uses.
    const TVODExprToken& parsed = *statement.Item(kTriggerItem);
    trigger.SetActionTime(TriggerActionTimeOf(parsed.Code));
    trigger.SetActionType(TriggerActionTypeOf(parsed.Code));

    TVODTriggerColumns& columns = trigger.Columns();
    // Emptied first so that ALTER replaces the old column list instead of adding to it; with no
    // UPDATE OF clause the list stays empty.
    columns.Clear();
    if (const TVODExprToken* list = statement.Item(kColumnsItem))
        for (int32_t i = 0; i < list->ItemCount(); ++i)
            columns.AddColumn(
                *static_cast<TVODColumn*>(table.Columns().FindByName(list->Item(i)->Name, true)));

    // The written position counts from 1 and the stored one from 0, so a written 3 is requested as
    // 2. The old position is -1 for a trigger that has no parent yet. Without the clause only
    // PositionGiven is cleared and the two numbers keep their values.
    if (TVODExprToken* at = statement.Item(kPositionItem)) {
        trigger.OldPosition = trigger.Parent() ? trigger.Position() : -1;
        trigger.RequestedPosition = IntegerOf(evaluator, *at) - 1;
        trigger.PositionGiven = true;
    } else {
        trigger.PositionGiven = false;
    }

    const TVODExprToken* when = statement.Item(kWhenItem);
    // An ALTER without WHEN removes the old condition, whereas one without DESCRIPTION keeps the
    // old description.
    trigger.SetConditionText(when ? when->Text : std::string());
    trigger.SetBodyText(statement.Text);
    if (TVODExprToken* item = statement.Item(kDescriptionItem))
        trigger.SetDescription(TextOf(evaluator, *item));
}

TVODExprToken* DefineTrigger(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                             TVODExprToken& statement, bool create) {
    return Logged(session, create ? kCreateTrigger : kAlterTrigger, [&] {
        TVODTriggerStatementDatabase& database = TriggerDatabase(evaluator, statement);
        const std::string& name = statement.Item(kTriggerItem)->Name;
        TVODBaseTable* table = nullptr;
        // Begin stands before the try: if it raises, there is no started definition to cancel. It
        // also fills in table, against which the UPDATE OF names are then resolved.
        TVODTrigger* trigger =
            create ? database.BeginCreateTrigger(TableNameOf(statement), table, name)
                   : database.BeginAlterTrigger(TableNameOf(statement), table, name);
        // End is inside the try as well, so a definition it rejects is cancelled just like one
        // whose clauses fail to evaluate.
        try {
            ApplyTriggerDefinition(evaluator, statement, *table, *trigger);
            if (create)
                database.EndCreateTrigger(table, trigger);
            else
                database.EndAlterTrigger(table, trigger);
        } catch (...) {
            if (create)
                database.CancelCreateTrigger(table, trigger);
            else
                database.CancelAlterTrigger(table, trigger);
            throw;
        }
    });
}

// ENABLE or DISABLE of one trigger (named in item 0) or all of a table.
TVODExprToken* SwitchTriggers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                              TVODExprToken& statement, bool enable) {
    return Logged(session, enable ? kEnableTrigger : kDisableTrigger, [&] {
        // Here the trigger item may be absent, unlike in the create, alter, drop and rename
        // handlers, which read it unchecked.
        const TVODExprToken* trigger = statement.Item(kTriggerItem);
        TriggerDatabase(evaluator, statement)
            .EnableTrigger(TableNameOf(statement), trigger ? trigger->Name : std::string(), enable);
    });
}

}  // namespace

namespace vodstmthandler {

void InstallTriggerHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    // The handlers keep these pointers by value and run after this function has returned, so
    // evaluator and session must outlive the installed handlers.
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    // Used only during installation, so capturing by reference is enough here; the handlers passed
    // in must not do the same with locals.
    auto set = [&](uint8_t code, std::function<TVODExprToken*(TVODExprToken&)> handler) {
        evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(code, eokTrigger),
                                      std::move(handler));
    };
    set(estCreate,
        [e, s](TVODExprToken& statement) { return DefineTrigger(*e, *s, statement, true); });
    set(estAlter,
        [e, s](TVODExprToken& statement) { return DefineTrigger(*e, *s, statement, false); });
    set(estDrop, [e, s](TVODExprToken& statement) {
        return Logged(*s, kDropTrigger, [&] {
            TriggerDatabase(*e, statement)
                .DropTrigger(TableNameOf(statement), statement.Item(kTriggerItem)->Name);
        });
    });
    set(estRename, [e, s](TVODExprToken& statement) {
        return Logged(*s, kRenameTrigger, [&] {
            TriggerDatabase(*e, statement)
                .RenameTrigger(TableNameOf(statement), statement.Item(kTriggerItem)->Name,
                               statement.Item(kNewNameItem)->Name);
        });
    });
    set(estEnable,
        [e, s](TVODExprToken& statement) { return SwitchTriggers(*e, *s, statement, true); });
    set(estDisable,
        [e, s](TVODExprToken& statement) { return SwitchTriggers(*e, *s, statement, false); });
}

}  // namespace vodstmthandler
