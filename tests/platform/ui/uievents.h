#pragma once
// Input as a user gives it: keys to the window that has the focus, clicks
// on a control's window, and the drop-down forms those open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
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

// A grid's scroll bar of the given orientation, or nullptr when it has none
// showing.
inline QScrollBar* GridScrollBar(TCustomGrid* grid, Qt::Orientation orientation) {
    for (QScrollBar* sb : grid->Widget()->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
        if (sb->orientation() == orientation && sb->isVisible())
            return sb;
    return nullptr;
}

// Where the bar's thumb is drawn, in the bar's coordinates.
inline QRect ThumbRect(QScrollBar* sb) {
    QStyleOptionSlider opt;
    opt.initFrom(sb);
    opt.subControls = QStyle::SC_All;
    opt.orientation = sb->orientation();
    opt.minimum = sb->minimum();
    opt.maximum = sb->maximum();
    opt.sliderPosition = sb->sliderPosition();
    opt.sliderValue = sb->value();
    opt.singleStep = sb->singleStep();
    opt.pageStep = sb->pageStep();
    opt.upsideDown = false;
    if (sb->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, sb);
}

// The mouse presses the bar's thumb, moves it in steps past the far end
// of the bar (toEnd) or its start, and lets it go there.
inline void DragThumbToPoint(QScrollBar* sb, QPoint from, QPoint to);

inline void DragThumb(QScrollBar* sb, bool toEnd) {
    const QPoint from = ThumbRect(sb).center();
    const bool vert = sb->orientation() == Qt::Vertical;
    const int32_t length = vert ? sb->height() : sb->width();
    const QPoint to = vert ? QPoint(from.x(), toEnd ? length + 20 : -20)
                           : QPoint(toEnd ? length + 20 : -20, from.y());
    DragThumbToPoint(sb, from, to);
}

// Drags the thumb's centre to fraction (0 to 1) of the bar's length.
inline void DragThumbTo(QScrollBar* sb, double fraction) {
    const QPoint from = ThumbRect(sb).center();
    const bool vert = sb->orientation() == Qt::Vertical;
    const int32_t at = static_cast<int32_t>((vert ? sb->height() : sb->width()) * fraction);
    DragThumbToPoint(sb, from, vert ? QPoint(from.x(), at) : QPoint(at, from.y()));
}

inline void DragThumbToPoint(QScrollBar* sb, QPoint from, QPoint to) {
    QTest::mousePress(sb, Qt::LeftButton, Qt::NoModifier, from);
    Application->ProcessMessages();
    constexpr int32_t steps = 8;
    for (int32_t i = 1; i <= steps; ++i) {
        QTest::mouseMove(sb, from + (to - from) * i / steps);
        Application->ProcessMessages();
    }
    QTest::mouseRelease(sb, Qt::LeftButton, Qt::NoModifier, to);
    Application->ProcessMessages();
}
