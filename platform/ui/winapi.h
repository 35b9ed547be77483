#pragma once
// The window services of the platform that the controls call: the mouse
// position, the window under a point, posted and sent messages, input
// synthesized inside the process, removal of waiting mouse input, system
// metrics, clipboard text and screenshots.

#include <cstdint>
#include <string>

#include "platform/ui/controls.h"

// The mouse pointer in screen coordinates.
TPoint GetCursorPos();
void SetCursorPos(int32_t x, int32_t y);

class TMouse {
public:
    TPoint CursorPos() const { return GetCursorPos(); }
    void SetCursorPos(TPoint p) { ::SetCursorPos(p.X, p.Y); }
    TControl* Capture() const;
};
extern TMouse* Mouse;

// The deepest visible windowed control at a screen point, or nullptr.
HWND WindowFromPoint(TPoint screen);
// The child window of parent that contains the client point: a windowed
// child, parent itself when no child does, nullptr outside parent.
HWND ChildWindowFromPoint(HWND parent, TPoint client);

// Queues a message for the control; it is handled by the message loop
// (never when the control was freed meanwhile). Returns false without a
// control.
bool PostMessage(TControl* control, uint32_t msg, intptr_t wParam, intptr_t lParam);
intptr_t SendMessage(TControl* control, uint32_t msg, intptr_t wParam, intptr_t lParam);
// Ends the innermost loop that watches for it (the message loop's quit).
void PostQuitMessage(int32_t exitCode);

// Input synthesized inside the process, queued like real input: a click
// (press and release) at a screen point, and a key press and release sent
// to the window that has the focus.
void SynthesizeClick(TPoint screen, TMouseButton button = mbLeft);
void SynthesizeMouseDown(TPoint screen, TMouseButton button = mbLeft);
void SynthesizeMouseUp(TPoint screen, TMouseButton button = mbLeft);
void SynthesizeMouseMove(TPoint screen);
void SynthesizeKey(uint16_t vk, TShiftState shift = {});
// Discards the mouse input waiting in the queue.
void FlushMouseInput();

// System metrics.
constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
constexpr int32_t SM_CXVSCROLL = 2;
constexpr int32_t SM_CYHSCROLL = 3;
constexpr int32_t SM_CXBORDER = 5;
constexpr int32_t SM_CYBORDER = 6;
constexpr int32_t SM_CXEDGE = 45;
constexpr int32_t SM_CYEDGE = 46;
constexpr int32_t SM_CXMENUCHECK = 71;
constexpr int32_t SM_CYMENUCHECK = 72;
int32_t GetSystemMetrics(int32_t index);

// Clipboard text (Windows-1252).
class TClipboard {
public:
    std::string AsText() const;
    void SetAsText(const std::string& text);
    bool HasText() const;
    void Clear();
};
TClipboard* Clipboard();

// Saves a PNG picture of a control as it shows (for people to look at).
void SaveScreenshot(TControl* control, const std::string& fileName);

// Standard message icons drawn into a bitmap (32 x 32).
enum class TStandardIcon { siInformation, siWarning, siError, siQuestion };
using enum TStandardIcon;
class TBitmap;
void DrawStandardIcon(TStandardIcon icon, TBitmap* bitmap);
