#pragma once
// A nested message loop of a control's own (the drop-downs' close loop):
// it handles the application's messages like the main loop, but first
// shows each mouse button, wheel and key message, each posted message and
// the application's deactivation to its filter, which may let the message
// through, eat it, or end the loop. Only the innermost running loop
// filters; it ends before the loops outside it.

#include <cstdint>
#include <functional>

#include "platform/ui/controls.h"

struct TLoopMessage {
    uint32_t Msg = 0;               // WM_ mouse or key message, CM_DEACTIVATE, or a posted message
    TWinControl* Window = nullptr;  // mouse: the window under the point; keys: the focused
                                    // window; posted: the control's window
    TControl* Target = nullptr;     // posted messages: the control they were posted to
    TPoint ScreenPos{};             // mouse messages
    intptr_t WParam = 0;
    intptr_t LParam = 0;
};

enum class TLoopAction { laDispatch, laEat, laEnd, laEatAndEnd };
using enum TLoopAction;

enum class TLoopEnd { leFilter, leQuit, leTerminated, leException };
using enum TLoopEnd;

class TMessageLoop {
public:
    TMessageLoop();
    ~TMessageLoop();
    TMessageLoop(const TMessageLoop&) = delete;
    TMessageLoop& operator=(const TMessageLoop&) = delete;

    std::function<TLoopAction(TLoopMessage&)> Filter;
    // Handles messages until the filter ends the loop, Quit is called, the
    // application terminates or an exception was raised by a handler.
    TLoopEnd Run();
    void Quit();
    bool Running() const { return running_; }

    // Internal: offers a message to the innermost running loop.
    static bool Offer(TLoopMessage& message);

private:
    bool running_ = false;
    bool quit_ = false;
    bool filterEnded_ = false;
};
