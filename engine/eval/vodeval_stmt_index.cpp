// The index statement handlers: CREATE and ALTER INDEX and TEXT INDEX, DROP
// INDEX (which also drops text indexes).

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"

using namespace vodstmthandler;

namespace {

// Items of an index statement.
constexpr int32_t kIndexName = 0;
// These positions must match what the parser stores, and they are shared by CREATE and ALTER, for
// plain and text indexes alike.
constexpr int32_t kIndexTable = 1;
constexpr int32_t kIndexColumns = 2;
constexpr int32_t kIndexDescription = 3;
constexpr int32_t kWordLength = 4;
constexpr int32_t kFilterTypeColumn = 5;
constexpr int32_t kWordGenerator = 6;
// Items of an index column.
constexpr int32_t kColumnCollate = 1;
constexpr int32_t kColumnOrdering = 2;

// Answers a reference, so a missing item needs a string that outlives the call; the static empty
// one serves for that. Callers therefore can't tell a missing item from an empty name.
const std::string& NameOf(const TVODExprToken& statement, int32_t item) {
    static const std::string kNone;
    const TVODExprToken* name = statement.Item(item);
    return name ? name->Name : kNone;
}

// The result is dereferenced without a test, so callers count on FindByName, called with true, not
// to answer null.
TVODColumn& TableColumn(TVODBaseTable& table, const std::string& name) {
    return *static_cast<TVODColumn*>(table.Columns().FindByName(name, true));
}

// The index columns cleared and rebuilt from the statement's column list:
// each the table's column of that name, with its COLLATE and DESC.
void ApplyIndexColumns(TVODStatementSession& session, TVODStatementDatabase& database,
                       TVODExprToken& statement, TVODBaseTable& table, TVODIndex& index) {
    // Cleared first because ALTER INDEX may bring an index that already has columns; the
    // statement's list replaces them and is not appended to them.
    index.Columns().FreeAll();
    TVODExprToken* columns = statement.Item(kIndexColumns);
    // Columns are added in the order written. The null test sits in the loop condition, so a
    // statement without a list simply adds none.
    for (int32_t i = 0; columns && i < columns->ItemCount(); ++i) {
        TVODExprToken& token = *columns->Item(i);
        // Descending needs both an ordering item and the code eclDesc; a missing item or any other
        // code gives ascending.
        const bool descending =
            token.Item(kColumnOrdering) && token.Item(kColumnOrdering)->Code == eclDesc;
        TVODIndexColumn* column =
            index.Columns().AddColumn(TableColumn(table, token.Name), descending);
        // A COLLATE item without a name inside is passed over, and the column keeps the collation
        // AddColumn gave it.
        if (TVODExprToken* collate = token.Item(kColumnCollate)) {
            if (TVODExprToken* name = collate->Item(0)) {
                // The name must be resolved first, since the Collation read from the same token
                // below is the outcome of that step.
                ResolveCatalogName(database.GetCatalog(), *name, etkCollationName, std::string(),
                                   std::string(), nullptr, session.GetCurrentUser());
                column->SetCollation(name->Collation);
            }
        }
    }
    // Done once at the end, when the columns and their collations are all in place.
    index.Columns().UpdateKeySize();
}

// Fills the index between Begin and End for both CREATE and ALTER. Optional clauses that are
// absent are not touched, so the index keeps whatever value it came with.
void ApplyIndexDefinition(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                          TVODStatementDatabase& database, TVODExprToken& statement,
                          TVODBaseTable& table, TVODIndex& index) {
    // The statement's sub-code alone decides between text and plain index, and with it which of
    // the later items are read.
    const bool text = statement.SubCode == eokTextIndex;
    index.SetIndexType(text ? kIndexTypeText : kIndexTypeIndex);
    if (text)
        if (TVODExprToken* length = statement.Item(kWordLength))
            index.SetWordLength(IntegerOf(evaluator, *length));
    ApplyIndexColumns(session, database, statement, table, index);
    // Without the clause the present description stays; an empty text, in contrast, is set.
    if (TVODExprToken* description = statement.Item(kIndexDescription))
        index.SetDescription(TextOf(evaluator, *description));
    if (!text)
        return;
    // Three cases: no item leaves the setting alone, an item with an empty name clears it with
    // null, and a name picks that column of the table.
    if (const TVODExprToken* filter = statement.Item(kFilterTypeColumn))
        index.SetFilterTypeColumn(filter->Name.empty() ? nullptr
                                                       : &TableColumn(table, filter->Name));
    // The same three cases as for the filter type column, except that the generator is looked up
    // in the session's configuration and not in the table.
    if (const TVODExprToken* generator = statement.Item(kWordGenerator))
        index.SetWordGenerator(generator->Name.empty()
                                   ? nullptr
                                   : static_cast<TVODWordGenerator*>(
                                         session.GetConfiguration().WordGenerators().FindByName(
                                             generator->Name, true)));
}

// CREATE and ALTER INDEX: Begin answers the index to fill, End builds it,
// Cancel undoes what Begin did.
using TIndexBegin = TVODIndex* (TVODStatementDatabase::*)(const std::string&, TVODBaseTable*&,
                                                          const std::string&);
using TIndexStep = void (TVODStatementDatabase::*)(TVODBaseTable*, TVODIndex*);

// Runs the one sequence that CREATE and ALTER INDEX share; the callers differ only in the
// operation code and the three member functions they pass. Those three must belong together, as
// Cancel has to match the Begin that ran.
TVODExprToken* DefineIndex(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                           TVODExprToken& statement, int32_t operationCode, TIndexBegin begin,
                           TIndexStep end, TIndexStep cancel) {
    return Logged(session, operationCode, [&] {
        TVODStatementDatabase& database = CurrentDatabase(evaluator, statement);
        TVODBaseTable* table = nullptr;
        // Begin also sets table through its reference parameter, which is why table is declared
        // null and dereferenced only afterwards. It runs outside the try block, so its own failure
        // is not followed by Cancel.
        TVODIndex* index =
            (database.*begin)(NameOf(statement, kIndexTable), table, NameOf(statement, kIndexName));
        try {
            // A failure here or in End leads to Cancel with the same table and index that Begin
            // supplied.
            ApplyIndexDefinition(evaluator, session, database, statement, *table, *index);
            (database.*end)(table, index);
        } catch (...) {
            (database.*cancel)(table, index);
            throw;
        }
    });
}

TVODExprToken* CreateIndex(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                           TVODExprToken& statement) {
    return DefineIndex(evaluator, session, statement, vodstmtop::CreateIndex,
                       &TVODStatementDatabase::BeginCreateIndex,
                       &TVODStatementDatabase::EndCreateIndex,
                       &TVODStatementDatabase::CancelCreateIndex);
}

TVODExprToken* AlterIndex(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                          TVODExprToken& statement) {
    return DefineIndex(evaluator, session, statement, vodstmtop::AlterIndex,
                       &TVODStatementDatabase::BeginAlterIndex,
                       &TVODStatementDatabase::EndAlterIndex,
                       &TVODStatementDatabase::CancelAlterIndex);
}

}  // namespace

namespace vodstmthandler {

void InstallIndexHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    // An entry of 0 means there is none for that verb and kind, so no handler is set. The other
    // combinations are still tried.
    for (int32_t kind : {eokIndex, eokTextIndex}) {
        if (const int32_t entry = TVODLocalExprEvaluator::GetStatementEntry(estCreate, kind))
            evaluator.SetStatementHandler(
                entry, [e, s](TVODExprToken& statement) { return CreateIndex(*e, *s, statement); });
        if (const int32_t entry = TVODLocalExprEvaluator::GetStatementEntry(estAlter, kind))
            evaluator.SetStatementHandler(
                entry, [e, s](TVODExprToken& statement) { return AlterIndex(*e, *s, statement); });
    }
    // Registered for eokIndex alone, unlike CREATE and ALTER, which are tried for both kinds.
    evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estDrop, eokIndex),
                                  [e, s](TVODExprToken& statement) {
                                      return Logged(*s, vodstmtop::DropIndex, [&] {
                                          // The table name, item 1, goes before the index name,
                                          // item 0, the same order as in the Begin call of
                                          // DefineIndex.
                                          CurrentDatabase(*e, statement)
                                              .DropIndex(NameOf(statement, 1),
                                                         NameOf(statement, 0));
                                      });
                                  });
}

}  // namespace vodstmthandler
