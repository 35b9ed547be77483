#pragma once
// The thread of a script's debugging run. It runs the script once, on a
// stack large enough for the deepest nesting the procedural code allows,
// holding the session lock while the script runs and giving it up while
// the script waits at a pause. Before each statement of the script the
// evaluator calls DebugHook, which pauses at breakpoints and, while
// stepping, at every statement: the session's script-pause event gets the
// line, then the thread waits on its event until a control lets it go on.
//
// States: running, paused (waiting on the event), stepping (pausing before
// every statement), stopped. The controls come from another thread and
// only set the two flags and signal the event; a stop request reaches the
// script through DebugHook on the script's own thread.

#include <atomic>
#include <exception>

#include "engine/foundation/vodthread.h"

class TVODExprToken;
class TVODLocalScriptManager;

class TVODScriptDebugThread : public TVODThread {
public:
    TVODScriptDebugThread(bool createSuspended, TVODLocalScriptManager& manager);

    // ---- controls ----------------------------------------------------------
    // Pause before the next statement.
    void Pause() { stepping_.store(true); }
    // A paused run goes on to the next statement.
    void Step() { event_.Signal(); }
    // A paused run goes on without stepping. (Resume of the base starts
    // the thread.)
    void ResumeRun();
    // The run ends before its next statement.
    void Stop();

    // Before each statement (error null) and when one fails.
    void DebugHook(TVODExprToken* statement, const std::exception* error);
    bool Stopped() const { return stopped_.load(); }

protected:
    void Execute() override;

private:
    // Runs the script on this thread's large stack.
    void RunScript();

    TVODLocalScriptManager& manager_;
    TVODEvent event_;
    std::atomic<bool> stepping_{false};
    std::atomic<bool> stopped_{false};
};
