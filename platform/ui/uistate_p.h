#pragma once
// Internal to the layer: the process-wide state of the user interface that
// controls share: the control holding the mouse capture, the control under
// the mouse, the last known mouse position and the live controls.

#include "platform/ui/controls.h"

namespace uistate {

TControl* CaptureControl();
// Moves the capture; the control losing it gets WM_CAPTURECHANGED with
// the new owner (or nullptr) in LParam.
void SetCaptureControl(TControl* control);

TControl* MouseControl();
// Moves the mouse-over mark; the old control gets CM_MOUSELEAVE and the new
// one CM_MOUSEENTER.
void SetMouseControl(TControl* control);

TPoint MousePos();
void SetMousePos(TPoint screen);

void ControlCreated(TControl* control);
void ControlDestroyed(TControl* control);
bool IsAlive(const TControl* control, uint64_t serial);
uint64_t SerialOf(const TControl* control);

// The dragging in progress (internal to controls.cpp).
bool DragActive();

}  // namespace uistate
