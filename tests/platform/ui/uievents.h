#pragma once
// Input as a user gives it: keys to the window that has the focus, clicks
// on a control's window, and the drop-down forms those open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/grids.h"

// The window with the keyboard focus; keys go there as they would from
// the keyboard.
inline QWidget* FocusedWindow() {
    QWidget* w = QApplication::focusWidget();
    EXPECT_NE(w, nullptr) << "no window has the focus";
    return w;
}

// A key pressed and released as the keyboard sends it: each half goes to
// the window that has the focus at that moment (a key that opens an
// editor is released over the editor).
// Keys reach the top-level window first, as the window system delivers
// them, and from there the focused widget: a message loop of a drop-down
// sees them as it would under a real display.
template <class Key>
void PressKey(Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const auto send = [&](QWidget* w, bool press) {
        QWindow* window = w->window()->windowHandle();
        if (window != nullptr) {
            if (press)
                QTest::keyPress(window, key, modifiers);
            else
                QTest::keyRelease(window, key, modifiers);
        } else if (press) {
            QTest::keyPress(w, key, modifiers);
        } else {
            QTest::keyRelease(w, key, modifiers);
        }
    };
    if (QWidget* w = FocusedWindow())
        send(w, true);
    Application->ProcessMessages();
    // A key that closed its window (Enter or "=" in a drop-down) is
    // released over nothing.
    if (QWidget* w = QApplication::focusWidget())
        send(w, false);
    Application->ProcessMessages();
}

inline void TypeText(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        PressKey(*c);
}

// A left click on the centre of a cell, at the grid's window.
inline void ClickOnCell(TCustomGrid* grid, int32_t col, int32_t row,
                        Qt::MouseButton button = Qt::LeftButton) {
    const TRect r = grid->CellRect(col, row);
    const TPoint screen = grid->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    QWidget* w = grid->Widget();
    QTest::mouseClick(w, button, Qt::NoModifier, w->mapFromGlobal(QPoint(screen.X, screen.Y)));
    Application->ProcessMessages();
}

// A left click on the middle of a control's window.
inline void ClickOn(TWinControl* control) {
    QWidget* w = control->Widget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    Application->ProcessMessages();
}

// The drop-down of class F that is showing, or nullptr.
template <class F>
F* ShowingDropDown() {
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
        if (auto* f = dynamic_cast<F*>(Screen->Forms(i)); f != nullptr && f->Visible())
            return f;
    return nullptr;
}

// Runs action once the drop-down that the next step opens is showing (its
// own loop runs then); the action sees nullptr when none opened.
template <class F>
void WhenDropsDown(std::function<void(F*)> action) {
    QTimer::singleShot(0, [action] { action(ShowingDropDown<F>()); });
}
