#pragma once
// Input the user-interface tests send straight to a widget: a key pressed
// and released, a mouse click at a point of the widget.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

inline void SendKey(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

inline void Click(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(p), QPointF(p), QPointF(w->mapToGlobal(p)),
                     button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(p), QPointF(p), QPointF(w->mapToGlobal(p)),
                   button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}
