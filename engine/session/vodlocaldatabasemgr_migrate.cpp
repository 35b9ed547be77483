// MIGRATE DATABASE: a migrator module describes another database; its
// objects are created here from the SQL it answers and, with data, its
// tables are filled from the INSERT statements it answers. Each piece of
// SQL runs as a statement of its own, so every object is whole whatever
// happens to the ones after it. A stop through progress during a row load
// ends the migration there.

#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_tree.h"

namespace {

void RunUnlessEmpty(TVODLocalDatabaseManager& database, const std::string& sql) {
    if (!sql.empty())
        database.ExecuteSQL(sql);
}

// One migration run: the open migrator and the progress of row loads.
class TMigration {
public:
    TMigration(TVODLocalDatabaseManager& database, TVODLocalSessionManager& session,
               TVODMigrator& migrator, bool withData)
        : database_(database), session_(session), migrator_(migrator), withData_(withData) {}

    // False when a row load was stopped.
    bool Run() {
        TVODStringsList names;
        if (migrator_.SupportsObjectNames()) {
            migrator_.GetObjectNames(names);
            for (int32_t i = 0; i < names.Count(); ++i) {
                std::string name;
                std::string kind;
                names.GetName(i, name);
                names.GetValue(i, kind);
                RunUnlessEmpty(database_, migrator_.GetCreateObjectStatement(name, kind));
                if (TextEqualCI(kind, "TABLE") && !TableParts(name))
                    return false;
            }
            return true;
        }
        migrator_.GetTableNames(names);
        for (int32_t i = 0; i < names.Count(); ++i) {
            RunUnlessEmpty(database_, migrator_.GetCreateTableStatement(names.Items(i)));
            if (!TableParts(names.Items(i)))
                return false;
        }
        migrator_.GetViewNames(names);
        for (int32_t i = 0; i < names.Count(); ++i)
            RunUnlessEmpty(database_, migrator_.GetCreateViewStatement(names.Items(i)));
        migrator_.GetFunctionNames(names);
        for (int32_t i = 0; i < names.Count(); ++i)
            RunUnlessEmpty(database_, migrator_.GetCreateFunctionStatement(names.Items(i)));
        migrator_.GetProcedureNames(names);
        for (int32_t i = 0; i < names.Count(); ++i)
            RunUnlessEmpty(database_, migrator_.GetCreateProcedureStatement(names.Items(i)));
        return true;
    }

private:
    // The rows, indexes and triggers of a table just created; False when
    // its row load was stopped.
    bool TableParts(const std::string& table) {
        if (withData_ && !LoadRows(table))
            return false;
        TVODStringsList names;
        migrator_.GetIndexNames(table, names);
        for (int32_t i = 0; i < names.Count(); ++i)
            RunUnlessEmpty(database_, migrator_.GetCreateIndexStatement(table, names.Items(i)));
        migrator_.GetTriggerNames(table, names);
        for (int32_t i = 0; i < names.Count(); ++i)
            RunUnlessEmpty(database_, migrator_.GetCreateTriggerStatement(table, names.Items(i)));
        return true;
    }

    bool LoadRows(const std::string& table) {
        if (!database_.LastCreatedTable())
            return true;
        int32_t count = 0;
        migrator_.GetRowsToInsert(table, count);
        bool go = true;
        session_.StartProgress();
        try {
            for (int32_t done = 0; go && done < count; ++done) {
                const std::string sql = migrator_.GetInsertStatement(table);
                if (sql.empty())
                    break;
                database_.ExecuteSQL(sql);
                go = session_.UpdateProgressPercent(
                    static_cast<int32_t>(int64_t{done + 1} * 100 / count));
            }
        } catch (...) {
            session_.FinishProgress();
            throw;
        }
        session_.FinishProgress();
        return go;
    }

    TVODLocalDatabaseManager& database_;
    TVODLocalSessionManager& session_;
    TVODMigrator& migrator_;
    bool withData_;
};

}  // namespace

void TVODLocalDatabaseManager::MigrateDatabase(const std::string& migratorName,
                                               const TParams& params, bool withData) {
    const std::string operation = OperationText("MIGRATE FROM %s", migratorName);
    RequireOpen(operation);
    RequireWritable(operation);
    RequireNoTransaction(operation);
    TVODDatabaseContainer& database = Database();
    session_->ReportMigrating(vodphase::Started, database);
    bool completed = false;
    try {
        auto& migrator = *static_cast<TVODMigrator*>(
            session_->Config()->Migrators().FindByName(migratorName, true));
        migrator.Open();
        try {
            migrator.ReadParams();
            TVODLocalExprEvaluator& evaluator = session_->GetEvaluator();
            for (const auto& [name, expression] : params) {
                // An unknown name raises the list's not-found error.
                TVODParamValue* param = migrator.Params().ParamValueByName(name);
                evaluator.Evaluate(expression);
                param->Assign(*expression->Value);
            }
            migrator.WriteParams();
            completed = TMigration(*this, *session_, migrator, withData).Run();
        } catch (...) {
            migrator.Close();
            throw;
        }
        migrator.Close();
    } catch (...) {
        session_->ReportMigrating(vodphase::Failed, database);
        throw;
    }
    session_->ReportMigrating(completed ? vodphase::Completed : vodphase::Failed, database);
}
