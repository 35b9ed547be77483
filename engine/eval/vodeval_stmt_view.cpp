// The view statement handlers: CREATE, ALTER, DROP and RENAME VIEW.

#include "engine/catalog/vodconfig_views.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

using namespace vodstmthandler;

namespace {

// Operation codes of the view statements in the log.
constexpr int32_t kCreateViewOperation = 130;
constexpr int32_t kAlterViewOperation = 131;
constexpr int32_t kDropViewOperation = 132;
constexpr int32_t kRenameViewOperation = 134;

// Items of a CREATE or ALTER VIEW statement.
constexpr int32_t kViewName = 0;
// Items 2 to 5 are optional clauses, and an absent one is a null item. Item 1 is not read by these
// handlers: the view gets its query through the statement's whole text.
constexpr int32_t kViewCheckOption = 2;
constexpr int32_t kViewDescription = 3;
constexpr int32_t kViewVersion = 4;
constexpr int32_t kViewAttributes = 5;

// The static empty string lets an absent item be answered by reference without dangling. Callers
// pass that empty name on unchecked, so judging it is left to the database.
const std::string& NameOf(const TVODExprToken& statement, int32_t item) {
    static const std::string kNone;
    const TVODExprToken* name = statement.Item(item);
    return name ? name->Name : kNone;
}

// Fills view from the statement and compiles its query, which lays out the
// view's columns (error 700 when the query names what does not exist).
void ApplyViewDefinition(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement,
                         TVODView& view) {
    // ALTER hands in the existing view, which may still be compiled for its previous text, so this
    // comes before the text changes.
    view.Uncompile();
    view.SetDefinitionText(statement.Text);
    TVODExprToken* check = statement.Item(kViewCheckOption);
    // Set in either case: an ALTER VIEW without the check clause turns the option off.
    view.SetWithCheck(check && BooleanOf(evaluator, *check));
    // Unlike the check option, description, version and attributes are touched only when their
    // clause is present, so ALTER keeps the old ones otherwise.
    if (TVODExprToken* description = statement.Item(kViewDescription))
        view.SetDescription(TextOf(evaluator, *description));
    if (TVODExprToken* version = statement.Item(kViewVersion))
        view.SetObjectVersion(ValueOf(evaluator, *version).GetAsDecimal());
    if (TVODExprToken* attributes = statement.Item(kViewAttributes))
        view.SetAttributes(TextOf(evaluator, *attributes));
    // Last, once text and options are in place. A throw from here reaches the caller's catch
    // block, which cancels the definition.
    view.Compile();
}

TVODExprToken* CreateView(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                          TVODExprToken& statement) {
    return Logged(session, kCreateViewOperation, [&] {
        TVODStatementDatabase& database = CurrentDatabase(evaluator, statement);
        // Begin stays outside the try: when it throws there is no view to cancel, and the failure
        // only gets logged.
        TVODView* view = database.BeginCreateView(NameOf(statement, kViewName));
        try {
            ApplyViewDefinition(evaluator, statement, *view);
            // End is inside the try, so a failure while storing is cancelled as well.
            database.EndCreateView(view);
        } catch (...) {
            database.CancelCreateView(view);
            // Raised again so that Logged can record the failure under the operation code.
            throw;
        }
    });
}

TVODExprToken* AlterView(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                         TVODExprToken& statement) {
    return Logged(session, kAlterViewOperation, [&] {
        TVODStatementDatabase& database = CurrentDatabase(evaluator, statement);
        // Answers the catalog's existing view, so the fill below edits it in place and
        // CancelAlterView has to undo a partial fill.
        TVODView* view = database.BeginAlterView(NameOf(statement, kViewName));
        try {
            ApplyViewDefinition(evaluator, statement, *view);
            database.EndAlterView(view);
        } catch (...) {
            database.CancelAlterView(view);
            throw;
        }
    });
}

}  // namespace

namespace vodstmthandler {

// The handlers copy these two pointers and run long after this call returns, so evaluator and
// session must outlive the installed handlers.
void InstallViewHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estCreate, eokView),
        [e, s](TVODExprToken& statement) { return CreateView(*e, *s, statement); });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estAlter, eokView),
        [e, s](TVODExprToken& statement) { return AlterView(*e, *s, statement); });
    evaluator.SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estDrop, eokView),
        [e, s](TVODExprToken& statement) {
            // A drop needs no fill step, so it is a single database call without End or Cancel.
            return Logged(*s, kDropViewOperation,
                          [&] { CurrentDatabase(*e, statement).DropView(NameOf(statement, 0)); });
        });
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estRename, eokView),
                                  [e, s](TVODExprToken& statement) {
                                      // Item 0 is the present name, item 1 the new one.
                                      return Logged(*s, kRenameViewOperation, [&] {
                                          CurrentDatabase(*e, statement)
                                              .RenameView(NameOf(statement, 0),
                                                          NameOf(statement, 1));
                                      });
                                  });
}

}  // namespace vodstmthandler
