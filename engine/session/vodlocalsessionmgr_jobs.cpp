// The job statements of a local session: CREATE, ALTER, DROP, RENAME and
// RESET JOB, and the switches ENABLE and DISABLE, which only a server's
// scheduler acts on. Jobs being altered, renamed, dropped or reset are
// locked exclusively, so that a job never changes while it runs.

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodconfigfills.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodsystablerows.h"

namespace {

// Changes the jobs of the configuration and lists them as rows. Creating and altering are split
// into Begin, End and Cancel calls: Begin leaves a configuration update open, so a successful
// Begin must be followed by End or Cancel. Drop, rename and reset run in one go through ChangeJob,
// which wraps the update, the job's lock and the progress reports around a small piece of work.
// Enabling and disabling go to the engine and leave the configuration alone.
constexpr int32_t kJobLockNoLimit = -1;

// The first line of a job's body text names the job.
std::string RenamedJobText(const std::string& text, const std::string& newName) {
    // Everything from the first CR LF on is kept, line break included. Renaming to New turns the
    // line JOB "Old" into JOB "New" and leaves the lines below untouched. Text without a CR LF
    // counts as the heading alone, so only the new heading results.
    const size_t lineEnd = text.find("\r\n");
    const std::string rest = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd);
    return "JOB " + QuoteText(newName, '"') + rest;
}

}  // namespace

// The new job belongs to the caller and is not in the job list until EndCreateJob adds it. The
// checks come before BeginUpdate, so a refused request has no update to cancel.
std::unique_ptr<TVODJob> TVODLocalSessionManager::BeginCreateJob(const std::string& name) {
    const std::string operation = ComposeMessage("CREATE JOB %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    try {
        std::unique_ptr<TVODJob> job(static_cast<TVODJob*>(config_->Jobs().NewItem().release()));
        job->SetName(name);
        job->SetLockSlot(config_->GetFreeJobSlot());
        ReportCreating(vodphase::Started, *job);
        return job;
    } catch (...) {
        configManager_->CancelUpdate();
        throw;
    }
}

void TVODLocalSessionManager::EndCreateJob(std::unique_ptr<TVODJob>& job) {
    // The pointer is released only after Add has returned: if Add throws, the caller still owns
    // the job and can pass it to CancelCreateJob. Afterwards the list owns it and the caller's
    // pointer is null.
    config_->Jobs().Add(job.get());
    TVODJob& added = *job.release();
    configManager_->EndUpdate();
    ReportCreating(vodphase::Completed, added);
}

void TVODLocalSessionManager::CancelCreateJob(std::unique_ptr<TVODJob>& job) {
    // The pointer is null when EndCreateJob failed after handing the job over; then no failure is
    // reported here and only the update is cancelled.
    if (job)
        ReportCreating(vodphase::Failed, *job);
    job.reset();
    configManager_->CancelUpdate();
}

TVODJob* TVODLocalSessionManager::BeginAlterJob(const std::string& name) {
    const std::string operation = ComposeMessage("ALTER JOB %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    TVODJob* job = nullptr;
    try {
        // A name that is not found throws while job is still null, so the handler cancels the
        // update without a Failed report that had no Started before it.
        job = static_cast<TVODJob*>(config_->Jobs().FindByName(name, true));
        ReportAltering(vodphase::Started, *job, std::string());
        // Locking is the last step that can fail here, so the handler has no lock to release. On
        // success the lock stays held until EndAlterJob or CancelAlterJob.
        lockManager_->LockObject(*job, vodlock::Exclusive, kJobLockNoLimit);
    } catch (...) {
        if (job)
            ReportAltering(vodphase::Failed, *job, std::string());
        configManager_->CancelUpdate();
        throw;
    }
    return job;
}

void TVODLocalSessionManager::EndAlterJob(TVODJob& job) {
    lockManager_->UnlockObject(job, vodlock::Exclusive);
    // Completed is reported only once the update has ended without an exception.
    configManager_->EndUpdate();
    ReportAltering(vodphase::Completed, job, std::string());
}

void TVODLocalSessionManager::CancelAlterJob(TVODJob* job) {
    // With a null job there is neither a lock to release nor an object to report, but the open
    // update must still be cancelled.
    if (job) {
        lockManager_->UnlockObject(*job, vodlock::Exclusive);
        ReportAltering(vodphase::Failed, *job, std::string());
    }
    configManager_->CancelUpdate();
}

template <class Fn>
void TVODLocalSessionManager::ChangeJob(
    const std::string& operation, const std::string& name,
    void (TVODLocalSessionManager::*report)(int32_t, const TVODConfigObject&), Fn work) {
    // The work returns the job if it took it out of the list, or null if the job stays. Both
    // variables live outside the update because the closing report still needs the object; a
    // removed job is destroyed when this method returns.
    TVODJob* job = nullptr;
    std::unique_ptr<TVODConfigObject> removed;
    RunConfigurationUpdate(operation, true, [&] {
        job = static_cast<TVODJob*>(config_->Jobs().FindByName(name, true));
        if (report)
            (this->*report)(vodphase::Started, *job);
        // Stays false until the lock is obtained, so a system job refused by CheckNotSystem is not
        // unlocked in the handler.
        bool locked = false;
        try {
            if (!IsSystemUser())
                job->CheckNotSystem();
            locked = lockManager_->LockObject(*job, vodlock::Exclusive, kJobLockNoLimit);
            removed = work(*job);
        } catch (...) {
            if (locked)
                lockManager_->UnlockObject(*job, vodlock::Exclusive);
            if (report)
                (this->*report)(vodphase::Failed, *job);
            throw;
        }
        // A removed job is skipped because DropJob has already released its lock inside the work.
        if (locked && !removed)
            lockManager_->UnlockObject(*job, vodlock::Exclusive);
    });
    if (report)
        (this->*report)(vodphase::Completed, removed ? *removed : *job);
}

void TVODLocalSessionManager::DropJob(const std::string& name) {
    ChangeJob(ComposeMessage("DROP JOB %s", {name}), name, &TVODLocalSessionManager::ReportDropping,
              [&](TVODJob& job) {
                  // Checked before the lock is given up or the list changed: a job still
                  // referenced throws here, and ChangeJob then unlocks it and reports the failure.
                  job.CheckNotReferenced("dropped");
                  // The lock goes with the job's slot.
                  lockManager_->UnlockObject(job, vodlock::Exclusive);
                  // Hands ownership to ChangeJob, and the non-null result tells it that the job
                  // has left the list.
                  return config_->Jobs().RemoveObject(job);
              });
}

void TVODLocalSessionManager::RenameJob(const std::string& name, const std::string& newName) {
    ChangeJob(ComposeMessage("RENAME JOB %s TO %s", {name, newName}), name,
              &TVODLocalSessionManager::ReportRenaming, [&](TVODJob& job) {
                  // Has to precede the first change, so that a refused name leaves both the job's
                  // name and its text as they were.
                  config_->Jobs().CheckRename(job, newName);
                  job.SetName(newName);
                  // The name is stored twice, in the object and in the heading of its text, and
                  // both must change together.
                  job.SetDefinitionText(RenamedJobText(job.Definition().Text(), newName));
                  return std::unique_ptr<TVODConfigObject>();
              });
}

void TVODLocalSessionManager::ResetJob(const std::string& name) {
    TVODJob* reset = nullptr;
    ChangeJob(ComposeMessage("RESET JOB %s", {name}), name, nullptr, [&](TVODJob& job) {
        // Zero stands for no recorded run; FillJobs then leaves LastRun unset.
        job.SetLastRun(0);
        reset = &job;
        return std::unique_ptr<TVODConfigObject>();
    });
    // ChangeJob was given no report method, so the reset is reported here. If the update throws,
    // this line is not reached and the null pointer is not used.
    ReportReset(*reset);
}

void TVODLocalSessionManager::EnableJob(const std::string& name, bool enable) {
    // Only a server's scheduler runs jobs: the engine's switch does nothing
    // here, and the Jobs table shows the engine's view at its next use.
    if (name.empty()) {
        // An empty name addresses all jobs at once.
        if (enable)
            Engine()->EnableAllJobs();
        else
            Engine()->DisableAllJobs();
    } else if (enable) {
        Engine()->EnableJob(name);
    } else {
        Engine()->DisableJob(name);
    }
    ResetJobsTable();
}

// Needed after a run, which changes LastRun, and after a switch, because the Enabled column comes
// from the engine and not from the configuration.
void TVODLocalSessionManager::ResetJobsTable() {
    InvalidateConfigurationTable("Jobs");
}

// ---- the Jobs table ------------------------------------------------------------------

void FillJobs(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser* asker) {
    // Jobs run as any user: nobody but an administrator sees them.
    TVODConfig& config = *session.Config();
    // Others get an empty table rather than an error, and so does a call without a user.
    if (!asker || !config.IsAdministrator(*asker))
        return;
    TVODJobs& jobs = config.Jobs();
    for (int32_t i = 0; i < jobs.Count(); ++i) {
        const TVODJob& job = *jobs.GetItem(i);
        const int32_t kind = job.ScheduleType();
        rows.Begin();
        rows["Name"].SetAsString(job.GetName());
        rows.SetText("Description", job.Description());
        rows.SetText("Attributes", job.Attributes());
        rows["Version"].SetAsDecimal(job.Version());
        rows["Category"].SetAsString(job.Category());
        rows["UserName"].SetAsString(job.RunAsUserName());
        rows["StartDate"].SetAsDate(job.StartDate());
        rows["EndDate"].SetAsDate(job.EndDate());
        rows["Type"].SetAsString(ScheduleTypeName(kind));
        // Columns that do not apply to the schedule type stay unset. EveryXWeeks fills both
        // Interval and Days, EveryXDays only Interval, and Daily only Days.
        if (kind == vodsched::EveryXDays || kind == vodsched::EveryXWeeks ||
            kind == vodsched::EveryXHours || kind == vodsched::EveryXMinutes)
            rows["Interval"].SetAsInteger(job.Interval());
        if (kind == vodsched::Daily || kind == vodsched::Weekly || kind == vodsched::EveryXWeeks ||
            kind == vodsched::Hourly || kind == vodsched::EveryXHours ||
            kind == vodsched::EveryXMinutes)
            rows["Days"].SetAsString(job.GetDaysText());
        if (kind == vodsched::Monthly) {
            // A monthly job names its day in one of two ways: a nonzero week ordinal fills
            // DayOfMonth with text, zero fills DayNumber with the number. Only one of the two
            // columns is set.
            if (job.WeekOrdinal() != 0)
                rows["DayOfMonth"].SetAsString(job.GetWeekOrdinalText());
            else
                rows["DayNumber"].SetAsInteger(job.DayNumber());
            rows["Months"].SetAsString(job.GetMonthsText());
        }
        rows["StartTime"].SetAsTime(job.StartTime());
        rows["EndTime"].SetAsTime(job.EndTime());
        rows.SetText("Definition", job.Definition().Text());
        if (job.LastRun() != 0)
            rows["LastRun"].SetAsTimestamp(job.LastRun());
        rows["Enabled"].SetAsBoolean(session.Engine()->IsJobActive(job.GetName()));
        rows["CreateSQL"].SetAsString(job.GetCreateSQL(false, false));
        rows["DropSQL"].SetAsString(job.GetDropSQL(false, false));
        rows.Post();
    }
}
