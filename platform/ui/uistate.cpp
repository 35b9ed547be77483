/*
 * Holds the state that controls share across the process: capture, mouse-over mark, mouse position
 * and a table of live controls. Controls are entered by ControlCreated and taken out by
 * ControlDestroyed, which also clears marks pointing at them.
 */
#include <unordered_map>

#include "platform/ui/forms.h"
#include "platform/ui/uistate_p.h"

namespace uistate {
namespace {
TControl* gCapture = nullptr;
TControl* gMouse = nullptr;
TPoint gMousePos{};
uint64_t gNextSerial = 1;
std::unordered_map<const TControl*, uint64_t>& Live() {
    static std::unordered_map<const TControl*, uint64_t> live;
    return live;
}
}  // namespace

TControl* CaptureControl() {
    return gCapture;
}

void SetCaptureControl(TControl* control) {
    if (control == gCapture)
        return;
    TControl* old = gCapture;
    // Stored before the message goes out, so the loser's handler already sees the new owner.
    gCapture = control;
    if (old)
        old->Perform(WM_CAPTURECHANGED, 0, reinterpret_cast<intptr_t>(control));
}

TControl* MouseControl() {
    return gMouse;
}

void SetMouseControl(TControl* control) {
    if (control == gMouse)
        return;
    TControl* old = gMouse;
    gMouse = control;
    if (old)
        old->Perform(CM_MOUSELEAVE, 0, 0);
    // The leave handler may have moved the mark again.
    if (control && gMouse == control)
        control->Perform(CM_MOUSEENTER, 0, 0);
    // Reported only if neither handler has moved the mark elsewhere.
    if (gMouse == control)
        Application->MouseControlChanged(control);
}

TPoint MousePos() {
    return gMousePos;
}
void SetMousePos(TPoint screen) {
    gMousePos = screen;
}

void ControlCreated(TControl* control) {
    // A later control may get the same address as a freed one; the serial tells them apart.
    Live()[control] = gNextSerial++;
}

void ControlDestroyed(TControl* control) {
    Live().erase(control);
    // Cleared directly, sending no message to a control being destroyed.
    if (gCapture == control)
        gCapture = nullptr;
    if (gMouse == control)
        gMouse = nullptr;
}

bool IsAlive(const TControl* control, uint64_t serial) {
    auto it = Live().find(control);
    return it != Live().end() && it->second == serial;
}

uint64_t SerialOf(const TControl* control) {
    auto it = Live().find(control);
    // Serials start at 1, so 0 means not alive.
    return it == Live().end() ? 0 : it->second;
}

}  // namespace uistate
