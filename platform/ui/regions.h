#pragma once
// Pixel regions: rectangles and rounded rectangles combined with and, or,
// xor and difference, offset, and used to clip, fill and frame on a canvas.
// A rounded rectangle region covers exactly the pixels that RoundRect fills
// with the same corner size.

#include <memory>

#include "platform/ui/types.h"

class QRegion;

enum TRegionCombine { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

class TRegion {
public:
    TRegion();
    ~TRegion();
    TRegion(const TRegion& other);
    TRegion& operator=(const TRegion& other);

    static TRegion FromRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    static TRegion FromRect(const TRect& r) { return FromRect(r.Left, r.Top, r.Right, r.Bottom); }
    static TRegion FromRoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 int32_t cornerWidth, int32_t cornerHeight);

    // This region := a combined with b (RGN_COPY takes a).
    void Combine(const TRegion& a, const TRegion& b, TRegionCombine mode);
    void Offset(int32_t dx, int32_t dy);
    bool IsEmpty() const;
    bool Contains(int32_t x, int32_t y) const;
    TRect BoundingRect() const;

    const QRegion& Native() const { return *region_; }
    explicit TRegion(const QRegion& region);

private:
    std::unique_ptr<QRegion> region_;
};
