#include "engine/session/vodscriptdebugger.h"

#include <pthread.h>

#include <cstdint>
#include <functional>

#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalscriptmgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_tree.h"

namespace {

// The script runs on a stack of its own: the deepest nesting that the
// procedural code allows must fit whatever the default thread stack of
// the process is, also with the sanitizers' larger frames.
constexpr size_t kScriptStackBytes = size_t{256} << 20;
constexpr uint8_t kStopRequested = 3;
constexpr uint8_t kBelowNormalPriority = 2;

struct TStackJob {
    const std::function<void()>* Work;
    std::exception_ptr Error;
};

void* RunStackJob(void* argument) {
    auto* job = static_cast<TStackJob*>(argument);
    try {
        (*job->Work)();
    } catch (...) {
        job->Error = std::current_exception();
    }
    return nullptr;
}

// Runs work on a new thread with a stack of the given size and waits for
// it; what work raises is raised here.
void RunOnStack(size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    TStackJob job{&work, nullptr};
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &RunStackJob, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw Exception(ComposeMessage("Thread error: %s (%s)",
                                       {TVODEnvironment::OSErrorText(error), IntToText(error)}));
    pthread_join(thread, nullptr);
    if (job.Error)
        std::rethrow_exception(job.Error);
}

// The text the pause event shows of an error.
std::string ErrorText(const std::exception& error) {
    if (const auto* engine = dynamic_cast<const EVODException*>(&error))
        return engine->ErrorMsg();
    return error.what();
}

// The line a statement or condition starts on.
int32_t LineOf(const TVODExprToken& token) {
    const TVODExprToken* first = GetFirstSourceToken(&token);
    return first ? first->Line : token.Line;
}

}  // namespace

TVODScriptDebugThread::TVODScriptDebugThread(bool createSuspended, TVODLocalScriptManager& manager)
    : TVODThread(createSuspended), manager_(manager) {
    SetPriority(kBelowNormalPriority);
}

void TVODScriptDebugThread::ResumeRun() {
    stepping_.store(false);
    event_.Signal();
}

void TVODScriptDebugThread::Stop() {
    stopped_.store(true);
    stepping_.store(true);
    event_.Signal();
}

void TVODScriptDebugThread::Execute() {
    TVODLocalSessionManager& session = manager_.DatabaseManager().Session();
    bool stopped = true;
    try {
        RunOnStack(kScriptStackBytes, [&] { RunScript(); });
        stopped = stopped_.load();
    } catch (const EVODException& error) {
        // The run's end is told through the events: nobody could catch the
        // error on this thread.
        if (!manager_.PauseOnError) {
            bool paused = false;
            session.DoScriptPause(error.Line(), error.ErrorMsg(), paused);
        }
    } catch (...) {
        // Any other failure ends the run as stopped, as above.
    }
    stopped_.store(stopped);
    manager_.debugging_.store(false);
    session.DoScriptFinish(stopped);
}

void TVODScriptDebugThread::RunScript() {
    TVODLocalSessionManager& session = manager_.DatabaseManager().Session();
    session.LockSession(UINT32_MAX, 1);
    bool completed = false;
    try {
        completed = manager_.RunScript(this);
    } catch (...) {
        session.UnlockSession();
        throw;
    }
    session.UnlockSession();
    if (!completed)
        stopped_.store(true);
}

void TVODScriptDebugThread::DebugHook(TVODExprToken* statement, const std::exception* error) {
    TVODLocalSessionManager& session = manager_.DatabaseManager().Session();
    TVODLocalExprEvaluator& evaluator = session.GetEvaluator();
    TVODEvaluatorContext* context = evaluator.Context();
    if (stopped_.load()) {
        if (context)
            context->BlockControl = kStopRequested;
        return;
    }
    // Only the script's own statements pause; the routines it calls run
    // through.
    if (!statement || !session.OnScriptPause ||
        statement->FindEnclosingRoutine() != manager_.script_->Tree())
        return;
    const bool pause =
        error ? manager_.PauseOnError : stepping_.load() || manager_.IsBreakpointToken(statement);
    if (!pause)
        return;
    stepping_.store(true);
    manager_.EnterPause();
    bool paused = true;
    // The session lock is given up before the pause is announced: whoever
    // hears of it may use the session at once.
    session.UnlockSession();
    try {
        session.DoScriptPause(LineOf(*statement), error ? ErrorText(*error) : std::string(),
                              paused);
    } catch (...) {
        session.LockSession(UINT32_MAX, 1);
        manager_.LeavePause();
        throw;
    }
    event_.WaitFor(kInfinite);
    session.LockSession(UINT32_MAX, 1);
    manager_.LeavePause();
    // What ran on the caller's thread meanwhile may have left another
    // context in the evaluator.
    evaluator.SwapContext(context);
    if (stopped_.load() && context)
        context->BlockControl = kStopRequested;
}
