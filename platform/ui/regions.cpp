/*
 * Keeps a pixel region as a value object that owns one QRegion. The factories turn edge
 * coordinates into a region, a rounded one by painting the shape and collecting its painted
 * pixels; Combine and Offset then change the held region in place. The constructors all fill
 * region_ and nothing resets it, so the other methods use it unchecked.
 */
#include "platform/ui/regions.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "platform/ui/qtshape_p.h"

TRegion::TRegion() : region_(std::make_unique<QRegion>()) {}
TRegion::~TRegion() = default;
TRegion::TRegion(const TRegion& other) : region_(std::make_unique<QRegion>(*other.region_)) {}
TRegion::TRegion(const QRegion& region) : region_(std::make_unique<QRegion>(region)) {}
// Assigns into the QRegion already held, so a reference obtained from Native() stays valid and
// shows the new value.
TRegion& TRegion::operator=(const TRegion& other) {
    *region_ = *other.region_;
    return *this;
}

TRegion TRegion::FromRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top)
        return TRegion();
    // QRegion takes a size, not edges: (2, 3, 10, 8) becomes 8 by 5 pixels at (2, 3).
    return TRegion(QRegion(left, top, right - left, bottom - top));
}

TRegion TRegion::FromRoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                               int32_t cornerWidth, int32_t cornerHeight) {
    if (right <= left || bottom <= top)
        return TRegion();
    // Render the same shape RoundRect fills into a mask and take its pixels.
    const int w = right - left, h = bottom - top;
    QImage mask(w, h, QImage::Format_RGB32);
    mask.fill(Qt::white);
    {
        // The inner block ends the painter before the mask is read.
        QPainter p(&mask);
        FillRoundRectShape(p, QRect(0, 0, w, h), cornerWidth, cornerHeight, Qt::black);
    }
    // Runs of painted pixels, row by row.
    QRegion r;
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        int x = 0;
        while (x < w) {
            // Skips background, then measures a run: with pixels 2 to 7 black, start is 2 and x
            // stops at 8, giving a rectangle 6 wide.
            while (x < w && qRed(line[x]) != 0)
                ++x;
            int start = x;
            while (x < w && qRed(line[x]) == 0)
                ++x;
            // A row ending in background leaves start equal to x, which adds nothing.
            if (x > start)
                r += QRect(left + start, top + y, x - start, 1);
        }
    }
    return TRegion(r);
}

// Each result is complete before it is assigned, so a or b may be this region itself.
void TRegion::Combine(const TRegion& a, const TRegion& b, TRegionCombine mode) {
    switch (mode) {
        case RGN_AND:
            *region_ = a.Native().intersected(b.Native());
            break;
        case RGN_OR:
            *region_ = a.Native().united(b.Native());
            break;
        case RGN_XOR:
            *region_ = a.Native().xored(b.Native());
            break;
        case RGN_DIFF:
            *region_ = a.Native().subtracted(b.Native());
            break;
        case RGN_COPY:
            *region_ = a.Native();
            break;
    }
}

void TRegion::Offset(int32_t dx, int32_t dy) {
    region_->translate(dx, dy);
}
bool TRegion::IsEmpty() const {
    return region_->isEmpty();
}
bool TRegion::Contains(int32_t x, int32_t y) const {
    return region_->contains(QPoint(x, y));
}
TRect TRegion::BoundingRect() const {
    QRect b = region_->boundingRect();
    if (b.isEmpty())
        return {};
    // QRect::right() is the last column inside, so the edge past it comes from the width: left 2
    // and width 8 give 10.
    return {b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
}
