// The statement handlers of jobs: CREATE, ALTER, DROP, RENAME, RESET,
// ENABLE and DISABLE JOB.
//
// Items of CREATE and ALTER JOB: 0 the job name (its body inside), 1 the
// run-as user, 2 FROM, 3 TO, 4 the schedule (its kind as sub-code), 5 the
// interval n, 6 the day slots (7, Monday first; a written day fills its
// slot), 7 DAY n, 8 the week ordinal (1..5, the weekday as its item), 9 the
// month slots (12), 10 and 11 BETWEEN start and end, 12 CATEGORY,
// 13 DESCRIPTION, 14 VERSION, 15 ATTRIBUTES.

#include <memory>

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_users.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

using namespace vodstmthandler;

namespace op {
// The codes tell Logged which operation a failure belongs to, so each statement needs its own
// number.
constexpr int32_t CreateJob = 90;
constexpr int32_t AlterJob = 91;
constexpr int32_t DropJob = 92;
constexpr int32_t RenameJob = 95;
constexpr int32_t EnableJob = 96;
constexpr int32_t DisableJob = 97;
constexpr int32_t ResetJob = 98;
}  // namespace op

// A missing item reads as an empty name. The empty string is static because the function answers a
// reference.
const std::string& JobItemName(const TVODExprToken& statement, int32_t item) {
    static const std::string kNone;
    const TVODExprToken* name = statement.Item(item);
    return name ? name->Name : kNone;
}

// Flag slot i (from 1) is set when the list names it; every slot without
// a list.
template <class Set>
void ApplySlots(const TVODExprToken* list, int32_t count, Set set) {
    // Slots count from 1 but list items from 0. With count 7 and a list filled at items 0 and 2,
    // set gets true for 1 and 3 and false for 2, 4, 5, 6 and 7. With a null list it gets true for
    // all seven.
    for (int32_t i = 1; i <= count; ++i)
        set(i, !list || list->Item(i - 1) != nullptr);
}

// Reads the token's text directly, without the evaluator, so the token has to be a literal number
// and not an expression.
int32_t ConstantNumber(const TVODExprToken& constant) {
    return TextToInt(constant.Text);
}

// Fills a job from the statement for both CREATE and ALTER. Items 2, 3, 4, 10 and 11 are
// dereferenced without a test, so the parser must supply them even when the user wrote no such
// clause.
void ApplyJobClauses(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                     TVODExprToken& statement, TVODJob& job) {
    job.SetDefinitionText(statement.Text);
    auto* user = static_cast<TVODUser*>(
        session.GetConfiguration().Users().FindByName(JobItemName(statement, 1), true));
    job.SetRunAsUser(user);
    job.SetStartDate(ValueOf(evaluator, *statement.Item(2)).GetAsDate());
    job.SetEndDate(ValueOf(evaluator, *statement.Item(3)).GetAsDate());

    // The old schedule is wiped before the new one is read, as ALTER JOB may bring a job with
    // another kind of schedule. A job changed from monthly to daily would otherwise keep its day
    // number and months.
    job.SetInterval(0);
    job.SetDayNumber(0);
    job.SetWeekOrdinal(0);
    job.SetWeekDay(0);
    for (int32_t day = 1; day <= 7; ++day)
        job.SetRunOnWeekday(day, false);
    for (int32_t month = 1; month <= 12; ++month)
        job.SetRunInMonth(month, false);
    // The kind decides which of the following items count; items that don't fit it are not read
    // and leave the cleared values standing.
    const int32_t kind = statement.Item(4)->SubCode;
    job.SetScheduleType(kind);
    if (TVODExprToken* count = statement.Item(5))
        job.SetInterval(IntegerOf(evaluator, *count));
    // Only these kinds take weekdays. For any other kind the seven flags stay false, even if the
    // statement had day slots.
    const bool usesDays = kind == vodsched::Daily || kind == vodsched::Weekly ||
                          kind == vodsched::EveryXWeeks || kind == vodsched::Hourly ||
                          kind == vodsched::EveryXHours || kind == vodsched::EveryXMinutes;
    if (usesDays)
        ApplySlots(statement.Item(6), 7,
                   [&](int32_t day, bool on) { job.SetRunOnWeekday(day, on); });
    if (kind == vodsched::Monthly) {
        // Day number and week ordinal are set independently; the one that was not written keeps
        // the 0 from above.
        if (TVODExprToken* day = statement.Item(7))
            job.SetDayNumber(IntegerOf(evaluator, *day));
        if (TVODExprToken* ordinal = statement.Item(8)) {
            // The ordinal token holds the week and its first item the weekday, so an ordinal
            // always needs that inner item.
            job.SetWeekOrdinal(ConstantNumber(*ordinal));
            job.SetWeekDay(ConstantNumber(*ordinal->Item(0)));
        }
        // Without a month list the job runs in all twelve months.
        ApplySlots(statement.Item(9), 12,
                   [&](int32_t month, bool on) { job.SetRunInMonth(month, on); });
    }
    job.SetStartTime(ValueOf(evaluator, *statement.Item(10)).GetAsTime());
    job.SetEndTime(ValueOf(evaluator, *statement.Item(11)).GetAsTime());
    // Category is written in every case and becomes empty when the clause is absent. Description,
    // version and attributes below keep the job's present value instead.
    job.SetCategory(statement.Item(12) ? TextOf(evaluator, *statement.Item(12)) : std::string());
    if (TVODExprToken* description = statement.Item(13))
        job.SetDescription(TextOf(evaluator, *description));
    if (TVODExprToken* version = statement.Item(14))
        job.SetVersion(ValueOf(evaluator, *version).GetAsDecimal());
    if (TVODExprToken* attributes = statement.Item(15))
        job.SetAttributes(TextOf(evaluator, *attributes));
}

}  // namespace

namespace vodstmthandler {

void InstallJobHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    // The helper captures by reference and is used only during this call; the handler it stores
    // copies the session pointer, the code and the work, since it runs later.
    auto set = [&](uint8_t code, int32_t operation, auto work) {
        evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(code, eokJob),
                                      [s, operation, work](TVODExprToken& statement) {
                                          return Logged(*s, operation, [&] { work(statement); });
                                      });
    };
    set(estCreate, op::CreateJob, [e, s](TVODExprToken& statement) {
        // The new job is owned here and passed to End and Cancel as the owning pointer itself; if
        // neither takes it over, it is freed on leaving the block.
        std::unique_ptr<TVODJob> job = s->BeginCreateJob(JobItemName(statement, 0));
        try {
            // Clause evaluation can throw halfway, leaving the job partly filled; Cancel then gets
            // it and the error goes on to Logged.
            ApplyJobClauses(*e, *s, statement, *job);
            s->EndCreateJob(job);
        } catch (...) {
            s->CancelCreateJob(job);
            throw;
        }
    });
    set(estAlter, op::AlterJob, [e, s](TVODExprToken& statement) {
        // A plain pointer this time: the handler does not own an altered job and must not free it.
        TVODJob* job = s->BeginAlterJob(JobItemName(statement, 0));
        try {
            ApplyJobClauses(*e, *s, statement, *job);
            s->EndAlterJob(*job);
        } catch (...) {
            s->CancelAlterJob(job);
            throw;
        }
    });
    set(estDrop, op::DropJob,
        [s](TVODExprToken& statement) { s->DropJob(JobItemName(statement, 0)); });
    set(estRename, op::RenameJob, [s](TVODExprToken& statement) {
        s->RenameJob(JobItemName(statement, 0), JobItemName(statement, 1));
    });
    set(estReset, op::ResetJob,
        [s](TVODExprToken& statement) { s->ResetJob(JobItemName(statement, 0)); });
    set(estEnable, op::EnableJob,
        [s](TVODExprToken& statement) { s->EnableJob(JobItemName(statement, 0), true); });
    set(estDisable, op::DisableJob,
        [s](TVODExprToken& statement) { s->EnableJob(JobItemName(statement, 0), false); });
}

}  // namespace vodstmthandler
