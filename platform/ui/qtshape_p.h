#pragma once
// Internal to the layer: conversions between our types and Qt's, and the
// shapes shared by the canvas and regions.

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>

#include "platform/rtl/win1252.h"
#include "platform/ui/graphics.h"

inline QString ToQString(const std::string& text) {
    return QString::fromUtf8(win1252::ToUtf8(text).c_str());
}
inline std::string FromQString(const QString& text) {
    return win1252::FromUtf8(text.toUtf8().toStdString());
}
inline QColor ToQColor(TColor color) {
    TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline TColor FromQRgb(QRgb rgb) {
    return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}
inline QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}
inline TRect FromQRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Fills (and outlines in the same colour) the rounded rectangle that
// RoundRect draws over r with the given corner ellipse size.
inline void FillRoundRectShape(QPainter& p, const QRect& r, int cornerWidth, int cornerHeight,
                               const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(color, 0));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() - 1, r.height() - 1), cornerWidth / 2.0,
                      cornerHeight / 2.0);
}

#include <QFont>
// The Qt font for one of ours.
QFont ToQFont(const TFont& font);
