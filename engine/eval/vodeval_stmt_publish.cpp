// The handlers of PUBLISH and UNPUBLISH DATABASE and of SAVE and LOAD
// UPDATES: the clauses evaluated, the session doing the work, and an
// information event with the statement's settings once it succeeded.

#include "engine/eval/vodeval_stmt_publish.h"

#include "engine/eval/vodeval_stmt_util.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_codes.h"

namespace vodstmthandler {

namespace {

// Used when SAVE UPDATES has no COMPRESSION clause; a written level is passed on without a range
// check here.
constexpr int32_t kDefaultUpdateCompression = 6;

}  // namespace

// Each handler evaluates its clauses, calls the session and then logs the event, all within
// Logged. An exception from the work therefore skips the event, and a failed statement leaves no
// success message.
void InstallPublishHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    auto* s = dynamic_cast<TVODStatementPublishSession*>(&session);
    // A session without the publishing interface gets none of the four handlers, and nothing is
    // raised.
    if (!s)
        return;
    TVODLocalExprEvaluator* e = &evaluator;
    // The same session seen through its base class, for the calls to Logged; s is its publishing
    // side.
    TVODStatementSession* logger = &session;
    // These statements have no object kind, so only the verb code selects the entry. The helper
    // itself is not kept after this call.
    auto set = [&](uint8_t code, auto handler) {
        evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(code, 0), handler);
    };
    // PUBLISH DATABASE db [TABLES ...] [BY COLUMN | BY ROW].
    set(estPublish, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::PublishDatabase, [&] {
            std::string shown;
            // TableNames yields the list for the session and fills shown with the form the event
            // displays, so both come from one reading of the clause.
            const std::vector<std::string> tables = TableNames(statement.Item(1), shown);
            const TVODExprToken* by = statement.Item(2);
            // Without a BY clause the session gets 0; otherwise the clause's sub-code is passed
            // through unchanged.
            s->PublishDatabase(ItemName(statement, 0), tables, by ? by->SubCode : 0);
            s->LogInformation(
                vodstmtop::PublishDatabase,
                ComposeMessage("Database: %s Tables: %s", {ItemName(statement, 0), shown}));
        });
    });
    // UNPUBLISH DATABASE db [TABLES ...].
    set(estUnpublish, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::UnpublishDatabase, [&] {
            std::string shown;
            const std::vector<std::string> tables = TableNames(statement.Item(1), shown);
            // No publishing mode is involved here, so only the database and the tables are passed.
            s->UnpublishDatabase(ItemName(statement, 0), tables);
            s->LogInformation(
                vodstmtop::UnpublishDatabase,
                ComposeMessage("Database: %s Tables: %s", {ItemName(statement, 0), shown}));
        });
    });
    // SAVE UPDATES FOR DATABASE db AS name TO STORE store [TABLES ...]
    // [DESCRIPTION text] [COMPRESSION n] [IF NOT EMPTY].
    set(estSaveUpdates, [e, s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::SaveDatabaseUpdates, [&] {
            std::string shown;
            const std::vector<std::string> tables = TableNames(statement.Item(3), shown);
            TVODExprToken* description = statement.Item(4);
            // Evaluated once and kept, so the session and the event are given the same text; a
            // missing clause gives an empty one.
            const std::string text = description ? TextOf(*e, *description) : std::string();
            TVODExprToken* level = statement.Item(5);
            // The event later shows the level really used: without the clause it ends with
            // "Compression: 6".
            const int32_t compression = level ? IntegerOf(*e, *level) : kDefaultUpdateCompression;
            // Item 6, IF NOT EMPTY, is passed as a flag by its presence and does not appear in the
            // event.
            s->SaveDatabaseUpdates(ItemName(statement, 0), ItemName(statement, 1),
                                   ItemName(statement, 2), tables, text, compression,
                                   statement.Item(6) != nullptr);
            // The six values fill the placeholders by position, so the text and the list must be
            // changed together.
            s->LogInformation(
                vodstmtop::SaveDatabaseUpdates,
                ComposeMessage("Database: %s Updates Name: %s Destination: %s Tables: %s "
                               "Description: %s Compression: %s",
                               {ItemName(statement, 0), ItemName(statement, 1),
                                ItemName(statement, 2), shown, text, IntToText(compression)}));
        });
    });
    // LOAD UPDATES FOR DATABASE db FROM name IN STORE store [TABLES ...]
    // [IGNORE MISSING UPDATES].
    set(estLoadUpdates, [s, logger](TVODExprToken& statement) {
        return Logged(*logger, vodstmtop::LoadDatabaseUpdates, [&] {
            std::string shown;
            const std::vector<std::string> tables = TableNames(statement.Item(3), shown);
            // LOAD has no clause to evaluate, which is why this handler doesn't capture the
            // evaluator. IGNORE MISSING UPDATES is item 4, read by presence.
            s->LoadDatabaseUpdates(ItemName(statement, 0), ItemName(statement, 1),
                                   ItemName(statement, 2), tables, statement.Item(4) != nullptr);
            // Names the updates and their store as the statement gave them; the ignore flag is not
            // reported.
            s->LogInformation(vodstmtop::LoadDatabaseUpdates,
                              ComposeMessage("Database: %s Updates Name: %s Destination: %s "
                                             "Tables: %s",
                                             {ItemName(statement, 0), ItemName(statement, 1),
                                              ItemName(statement, 2), shown}));
        });
    });
}

}  // namespace vodstmthandler
