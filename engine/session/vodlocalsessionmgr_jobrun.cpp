// Running jobs: the compiler of job bodies that the session installs on
// its configuration, and the two operations a job scheduler calls.
// PrepareJob compiles a job's body against the catalog of the built-in
// "Configuration" database and prepares its tree; ExecuteJob runs the body
// there with the job locked exclusively, so that one job never runs twice
// at once, and then records the run. A failure of either is written to the
// log rather than raised: a scheduler has nobody to report it to.

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/eval/vodprocexec.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_routine.h"

namespace {

constexpr int32_t kPrepareJobLogCode = 93;
constexpr int32_t kExecuteJobLogCode = 94;
constexpr int32_t kJobLockNoLimit = -1;

class TVODSessionJobCompiler : public TVODRoutineCompiler {
public:
    explicit TVODSessionJobCompiler(TVODLocalSessionManager& session) : session_(session) {}

    std::unique_ptr<TVODCompiledRoutine> CompileJobBody(TVODJob& job) override {
        TVODLocalDatabaseManager& database = *session_.ConfigurationDatabaseManager();
        auto body = std::make_unique<TVODJobRoutine>(job);
        body->SetCatalog(&database.Catalog());
        body->SetText(job.Definition().Text());
        // Compiling opens the databases the body names; they are let go
        // again once it is compiled.
        database.BeginCatalogRead();
        try {
            body->Compile();
        } catch (...) {
            database.EndCatalogRead();
            throw;
        }
        body->ReleaseReferences();
        database.EndCatalogRead();
        return body;
    }

private:
    TVODLocalSessionManager& session_;
};

// The compiled tree of a job's body; null when it is not compiled.
TVODJobRoutine* CompiledBody(TVODJob& job) {
    return dynamic_cast<TVODJobRoutine*>(job.Definition().Compiled());
}

}  // namespace

std::unique_ptr<TVODRoutineCompiler> NewJobCompiler(TVODLocalSessionManager& session) {
    return std::make_unique<TVODSessionJobCompiler>(session);
}

TVODJob* TVODLocalSessionManager::PrepareJob(const std::string& name) {
    const std::string operation = ComposeMessage("PREPARE JOB %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    try {
        configManager_->BeginRead();
        TVODJob* job = nullptr;
        try {
            job = static_cast<TVODJob*>(config_->Jobs().FindByName(name, true));
            job->Compile();
            TVODJobRoutine& body = *CompiledBody(*job);
            TVODEvaluatorContext context;
            context.SetDatabase(configDatabase_);
            TVODContextSwap swap(*evaluator_, &context);
            // Preparing runs the body's USE statements; what they opened
            // is closed again.
            try {
                evaluator_->PrepareExpression(body.Tree());
            } catch (...) {
                Quietly([&] { context.RestoreHomeDatabase(); });
                throw;
            }
            context.RestoreHomeDatabase();
        } catch (...) {
            configManager_->EndRead();
            throw;
        }
        configManager_->EndRead();
        return job;
    } catch (const std::exception& error) {
        LogError(error, kPrepareJobLogCode);
        return nullptr;
    }
}

void TVODLocalSessionManager::ExecuteJob(TVODJob& job) {
    const std::string name = job.GetName();
    const std::string operation = ComposeMessage("EXECUTE JOB %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    try {
        bool locked = lockManager_->LockObject(job, vodlock::Exclusive, kJobLockNoLimit);
        try {
            LogEvent(vodlogcat::Information, kExecuteJobLogCode,
                     ComposeMessage("Job: %s Description: %s", {name, job.Description()}), 0);
            TVODEvaluatorContext context;
            context.SetDatabase(configDatabase_);
            TVODContextSwap swap(*evaluator_, &context);
            // A job run without PrepareJob is compiled and prepared here.
            const bool prepared = job.Definition().IsCompiled();
            if (!prepared)
                job.Compile();
            TVODJobRoutine& body = *CompiledBody(job);
            try {
                if (!prepared)
                    evaluator_->PrepareExpression(body.Tree());
                vodproc::ExecuteRoutineBody(*evaluator_, *body.Tree());
            } catch (...) {
                Quietly([&] { context.RestoreHomeDatabase(); });
                evaluator_->ReleaseExpression(body.Tree());
                job.Uncompile();
                throw;
            }
            // The next run compiles and prepares the body afresh.
            evaluator_->ReleaseExpression(body.Tree());
            job.Uncompile();
        } catch (...) {
            if (locked)
                lockManager_->UnlockObject(job, vodlock::Exclusive);
            throw;
        }
        // The configuration update may read the configuration anew, so the
        // job is found again by its name there.
        if (locked)
            lockManager_->UnlockObject(job, vodlock::Exclusive);
        locked = false;
        RunConfigurationUpdate(operation, true, [&] {
            static_cast<TVODJob*>(config_->Jobs().FindByName(name, true))
                ->SetLastRun(GetCurrentTimestampValue(false));
        });
        ResetJobsTable();
    } catch (const std::exception& error) {
        LogError(error, kExecuteJobLogCode);
    }
}
