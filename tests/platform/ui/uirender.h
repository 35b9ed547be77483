#pragma once
// What a user sees of a control: its offscreen rendering, where its parts
// and cells lie in that picture, and whether something was painted there.
// With VOD_UI_RENDERS naming a folder, every rendering is also saved there
// as a PNG for a person to look at.

#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/grids.h"

inline QImage Render(TWinControl* control, const std::string& name) {
    const QImage image = control->Widget()->grab().toImage();
    if (const char* dir = std::getenv("VOD_UI_RENDERS"); dir != nullptr && *dir != '\0') {
        std::filesystem::create_directories(dir);
        image.save(QString::fromStdString((std::filesystem::path(dir) / (name + ".png")).string()));
    }
    return image;
}

// A rectangle of control's client area in the picture of root.
inline QRect PlaceIn(const TWinControl* root, const TControl* control, const TRect& client) {
    const QPoint origin = root->Widget()->mapToGlobal(QPoint(0, 0));
    const TPoint p = control->ClientToScreen({client.Left, client.Top});
    return QRect(p.X - origin.x(), p.Y - origin.y(), client.Width(), client.Height());
}

// The whole control, frame included, in the picture of root.
inline QRect PlaceIn(const TWinControl* root, const TWinControl* control) {
    const QPoint origin = root->Widget()->mapToGlobal(QPoint(0, 0));
    const QPoint p = control->Widget()->mapToGlobal(QPoint(0, 0));
    return QRect(p - origin, control->Widget()->size());
}

inline QRect CellIn(const TWinControl* root, const TCustomGrid* grid, int32_t col, int32_t row) {
    return PlaceIn(root, grid, grid->CellRect(col, row));
}

// Pixels dark enough to be text or a glyph inside area (its edges, where
// grid lines run, left out).
inline int Ink(const QImage& image, QRect area) {
    area = area.adjusted(2, 2, -2, -2).intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                ++count;
    return count;
}

// The leftmost and rightmost columns of area holding ink; {-1, -1} for none.
inline std::pair<int, int> InkSpan(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < 100) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}
