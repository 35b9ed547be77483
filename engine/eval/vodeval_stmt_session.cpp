// The session functions that look into the current database: INTRANSACTION
// (the database's or a table's transaction state) and LASTIDENTITY (the
// last value an identity column generated).

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodeval_stmtservices.h"
#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/storage/vodrowfile.h"

namespace {

TVODStatementDatabase* StatementDatabase(TVODEvaluatorContext* context) {
    return context ? dynamic_cast<TVODStatementDatabase*>(context->CurrentDatabase) : nullptr;
}

// The base table of that name in the default schema, as the session's
// current user sees it; null when there is none.
TVODBaseTable* FindTable(TVODStatementDatabase& database, const std::string& name) {
    TVODCatalog& catalog = database.GetCatalog();
    auto* services = dynamic_cast<TVODEvalDatabaseManager*>(&database);
    const TVODUser* user = services ? services->GetSessionServices().GetCurrentUser() : nullptr;
    return catalog.FindBaseTable(catalog.DefaultSchema(), name, user, false, true);
}

}  // namespace

void TVODLocalExprEvaluator::EvaluateInTransaction(TVODExprToken& token) {
    TVODStatementDatabase* database = StatementDatabase(context_);
    bool inTransaction = false;
    if (token.ItemCount() > 0 && token.Item(0)) {
        const std::string name = EvaluateItem(token, 0).GetAsString();
        if (TVODBaseTable* table = database ? FindTable(*database, name) : nullptr)
            inTransaction = (table->StateBits() & vodstate::InTransaction) != 0;
    } else if (database) {
        inTransaction = database->IsInTransaction();
    }
    ResultOf(token).SetAsBoolean(inTransaction);
}

void TVODLocalExprEvaluator::EvaluateLastIdentity(TVODExprToken& token) {
    const std::string tableName = EvaluateItem(token, 0).GetAsString();
    const std::string columnName = EvaluateItem(token, 1).GetAsString();
    TVODStatementDatabase* database = StatementDatabase(context_);
    auto* services = dynamic_cast<TVODEvalDatabaseManager*>(database);
    int32_t last = 0;
    TVODBaseTable* table = database ? FindTable(*database, tableName) : nullptr;
    auto* column =
        table ? static_cast<TVODColumn*>(table->Columns().FindByName(columnName, false)) : nullptr;
    if (services && column && column->IsIdentity()) {
        // The counter lives in the table's row file header.
        TVODSchemaObjectManager& manager =
            services->GetTableManagers().OpenManager(*table, vodlock::Shared);
        try {
            auto& tableManager = dynamic_cast<TVODVirtualTableManager&>(manager);
            last = tableManager.GetRowsetManager()->GetIdentityCounter(column->Position());
        } catch (...) {
            manager.Close(false, true);
            throw;
        }
        manager.Close(false, true);
    }
    ResultOf(token).SetAsInteger(last);
}
