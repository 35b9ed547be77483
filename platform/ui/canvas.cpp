/*
 * Draws lines, shapes, text, edges and block copies with QPainter into a QImage bound from
 * outside, following the drawing rules of Windows device contexts. A drawing call builds a
 * short-lived TCanvasPainter, which applies the clip and origin, loads the canvas's pen and brush
 * on request and, when destroyed, repairs alpha and reports the change. Coordinates passed in are
 * logical: subtracting origin_ gives buffer pixels, the space in which clip_ is kept. QPainter
 * allows one active painter per image, so methods that build on each other let one painter end
 * before the next begins. Without a usable buffer nothing is drawn, but text can still be
 * measured.
 */
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <cstdlib>

#include "platform/ui/bitmap.h"
#include "platform/ui/graphics.h"
#include "platform/ui/qtshape_p.h"
#include "platform/ui/regions.h"

// One entry of the saved_ stack, copied out by SaveState and back by RestoreState. The bound image
// is not part of it, so restoring never switches buffers.
struct TCanvas::State {
    TFont font;
    TPen pen;
    TBrush brush;
    TPoint penPos;
    TCopyMode copyMode;
    TPoint origin;
    // Tells "no clip" from a clip that happens to be empty: the first lets everything through, the
    // second nothing. clip has a meaning only when this is true.
    bool hasClip;
    TRegion clip;
};

namespace {

// Maps copy modes that combine source and destination. Blackness, whiteness and destination
// inversion need no source and are handled in StretchBlt before this is asked; a mode not listed
// becomes a plain overwrite.
QPainter::CompositionMode CompositionFor(TCopyMode rop) {
    switch (rop) {
        case cmSrcAnd:
            return QPainter::RasterOp_SourceAndDestination;
        case cmSrcPaint:
            return QPainter::RasterOp_SourceOrDestination;
        case cmSrcInvert:
            return QPainter::RasterOp_SourceXorDestination;
        case cmNotSrcCopy:
            return QPainter::RasterOp_NotSource;
        case cmSrcErase:
            return QPainter::RasterOp_SourceAndNotDestination;
        case cmNotSrcErase:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case cmMergePaint:
            return QPainter::RasterOp_NotSourceOrDestination;
        default:
            return QPainter::CompositionMode_Source;
    }
}

// Relies on Qt's enum order, where the bitwise raster operations follow the blending modes and
// start with SourceOrDestination.
bool IsRasterOp(QPainter::CompositionMode m) {
    return m >= QPainter::RasterOp_SourceOrDestination;
}

// Raster operations may clear the unused alpha byte of an opaque buffer;
// put it back so that the buffer stays opaque.
void RestoreOpaque(QImage& image, QRect area) {
    // Cutting the area to the image keeps scanLine in range. An empty result has bottom above top,
    // so the loop does not run.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            line[x] |= 0xFF000000u;
    }
}

// Black and white pens take the default here because SetPen expresses them through the colour
// instead. pmNot ignores the pen colour and inverts what is already there.
QPainter::CompositionMode PenComposition(TPenMode mode) {
    switch (mode) {
        case pmXor:
            return QPainter::RasterOp_SourceXorDestination;
        case pmNot:
            return QPainter::RasterOp_NotDestination;
        case pmNotXor:
            return QPainter::RasterOp_NotSourceXorDestination;
        case pmMask:
            return QPainter::RasterOp_SourceAndDestination;
        case pmMerge:
            return QPainter::RasterOp_SourceOrDestination;
        default:
            return QPainter::CompositionMode_SourceOver;
    }
}

}  // namespace

// A painter over the canvas's buffer set to its clip, origin and aliased
// drawing; ends with the operation.
class TCanvasPainter {
public:
    // The clip is set before the translation because clip_ is in buffer pixels; set afterwards it
    // would be shifted by the origin. If there is no usable image the painter stays inactive, so
    // callers must test ok() before they draw.
    explicit TCanvasPainter(TCanvas& c) : canvas_(c) {
        ok_ = c.image_ && !c.image_->isNull();
        if (!ok_)
            return;
        p.begin(c.image_);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (c.clip_)
            p.setClipRegion(c.clip_->Native());
        p.translate(-c.origin_.X, -c.origin_.Y);
    }
    ~TCanvasPainter() {
        if (!ok_)
            return;
        // The painter has to finish before the pixels are edited directly, and the alpha repair
        // has to come before Changed, so that a listener sees the final buffer.
        p.end();
        if (raster_)
            RestoreOpaque(*canvas_.image_, dirty_);
        canvas_.Changed();
    }
    bool ok() const { return ok_; }
    // Call this before drawing an outline. It sets the composition mode for the whole painter, so
    // a brush fill made by the same call is combined with the pen's mode as well.
    void SetPen() {
        const TPen& pen = canvas_.pen_;
        if (pen.Style() == psClear) {
            p.setPen(Qt::NoPen);
            return;
        }
        QColor color = ToQColor(pen.Color());
        if (pen.Mode() == pmBlack)
            color = Qt::black;
        if (pen.Mode() == pmWhite)
            color = Qt::white;
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform; widths of 1 and below
        // all map to it.
        QPen qp(color, pen.Width() <= 1 ? 0 : pen.Width());
        switch (pen.Style()) {
            case psDash:
                qp.setStyle(Qt::DashLine);
                break;
            case psDot:
                qp.setStyle(Qt::DotLine);
                break;
            case psDashDot:
                qp.setStyle(Qt::DashDotLine);
                break;
            case psDashDotDot:
                qp.setStyle(Qt::DashDotDotLine);
                break;
            default:
                break;
        }
        qp.setCapStyle(Qt::FlatCap);
        qp.setJoinStyle(Qt::MiterJoin);
        p.setPen(qp);
        SetMode(PenComposition(pen.Mode()));
    }
    void SetBrush() {
        const TBrush& b = canvas_.brush_;
        // Indexed by the numeric value of the brush style, so the order must match that enum. A
        // style added there needs an entry here.
        static const Qt::BrushStyle styles[] = {
            Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
            Qt::BDiagPattern, Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        p.setBrush(QBrush(ToQColor(b.Color()), styles[static_cast<int>(b.Style())]));
    }
    // Raster modes must be set through this method rather than on p directly; otherwise raster_
    // stays false and the destructor leaves out the alpha repair.
    void SetMode(QPainter::CompositionMode mode) {
        p.setCompositionMode(mode);
        if (IsRasterOp(mode))
            raster_ = true;
    }
    // Marks an area (logical) that a raster operation may have touched.
    void Touch(const QRect& logical) {
        // Converts to buffer pixels and adds a margin of two for pen overhang. With origin X at
        // 10, a logical left edge of 15 becomes 5 and is widened to 3. Areas add up to one
        // bounding rectangle.
        dirty_ |= logical.translated(-canvas_.origin_.X, -canvas_.origin_.Y).adjusted(-2, -2, 2, 2);
    }
    QPainter p;

private:
    TCanvas& canvas_;
    bool ok_ = false;
    bool raster_ = false;
    // In buffer pixels. It matters only when raster_ is set, and an area never passed to Touch
    // gets no alpha repair.
    QRect dirty_;
};

TCanvas::TCanvas() = default;
// Defaulted here, where State is complete, because saved_ holds State objects.
TCanvas::~TCanvas() = default;

// Only the pointer is kept and later calls read through it, so the image must stay alive until
// another one, or null, is bound. Binding does not fire OnChange.
void TCanvas::BindImage(QImage* image) {
    image_ = image;
}
bool TCanvas::HandleAllocated() const {
    return image_ && !image_->isNull();
}
int32_t TCanvas::Width() const {
    return image_ ? image_->width() : 0;
}
int32_t TCanvas::Height() const {
    return image_ ? image_->height() : 0;
}
// Runs when a TCanvasPainter ends and after a direct pixel write. A composite call such as
// Polyline therefore notifies once per segment.
void TCanvas::Changed() {
    if (OnChange)
        OnChange(this);
}

void TCanvas::MoveTo(int32_t x, int32_t y) {
    penPos_ = {x, y};
}

void TCanvas::LineTo(int32_t x, int32_t y) {
    TPoint from = penPos_;
    // The pen position moves even when nothing can be drawn, so a following LineTo starts from the
    // right place.
    penPos_ = {x, y};
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    cp.SetPen();
    if (pen_.Style() == psClear)
        return;
    cp.Touch(QRect(QPoint(std::min(from.X, x), std::min(from.Y, y)),
                   QPoint(std::max(from.X, x), std::max(from.Y, y))));
    if (pen_.Width() <= 1 && pen_.Style() == psSolid) {
        // Bresenham's line without its end pixel, as the platform draws it.
        QPolygon pts;
        int x0 = from.X, y0 = from.Y;
        const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
        const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
        // Going from (0,0) to (3,1) gives dx 3, dy -1 and err 2, and plots (0,0), (1,0) and (2,1).
        // The end point (3,1) is left for the next segment, and a line of zero length plots
        // nothing.
        int err = dx + dy;
        while (!(x0 == x && y0 == y)) {
            pts << QPoint(x0, y0);
            // Both tests use this one value from before err changes, which is what permits a
            // diagonal step in a single pass.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
        if (!pts.isEmpty())
            cp.p.drawPoints(pts);
    } else {
        cp.p.drawLine(from.X, from.Y, x, y);
    }
}

// Since LineTo omits its end pixel, solid thin segments share no joint pixel, which keeps an
// inverting pen from cancelling itself there. The last point is not painted, and the pen position
// ends on it.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
    if (points.empty())
        return;
    MoveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i < points.size(); ++i)
        LineTo(points[i].X, points[i].Y);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    TCanvasPainter cp(*this);
    if (!cp.ok() || points.empty())
        return;
    cp.SetPen();
    cp.SetBrush();
    QPolygon poly;
    for (auto& pt : points)
        poly << QPoint(pt.X, pt.Y);
    cp.Touch(poly.boundingRect());
    cp.p.drawPolygon(poly);
}

void TCanvas::Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) {
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    // Too thin to hold an outline with an interior, so the area is painted with the brush alone.
    // This comes before the painter is built because FillRect opens its own.
    if (r - l < 2 || b - t < 2) {
        FillRect(Rect(l, t, r, b));
        return;
    }
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    cp.SetPen();
    cp.SetBrush();
    cp.Touch(QRect(l, t, r - l, b - t));
    // Qt's outline covers one column and one row more than the given size. With l 0 and r 10,
    // width 9 paints columns 0 to 9, keeping r and b exclusive.
    cp.p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

void TCanvas::RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t cw, int32_t ch) {
    TCanvasPainter cp(*this);
    // Unlike Rectangle, reversed edges are not swapped; they draw nothing.
    if (!cp.ok() || r - l < 1 || b - t < 1)
        return;
    cp.SetPen();
    cp.SetBrush();
    cp.Touch(QRect(l, t, r - l, b - t));
    // cw and ch are full corner diameters, while Qt expects radii, hence the halves.
    cp.p.drawRoundedRect(QRectF(l, t, r - l - 1, b - t - 1), cw / 2.0, ch / 2.0);
}

void TCanvas::Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) {
    TCanvasPainter cp(*this);
    if (!cp.ok() || r - l < 1 || b - t < 1)
        return;
    cp.SetPen();
    cp.SetBrush();
    cp.Touch(QRect(l, t, r - l, b - t));
    cp.p.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
}

void TCanvas::FillRect(const TRect& r) {
    if (r.IsEmpty() || brush_.Style() == bsClear)
        return;
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    // Without an outline the fill covers exactly r, so the size needs no reduction by one as in
    // Rectangle.
    cp.p.setPen(Qt::NoPen);
    cp.SetBrush();
    cp.p.drawRect(ToQRect(r));
}

void TCanvas::FrameRect(const TRect& r) {
    if (r.IsEmpty())
        return;
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    // The frame takes its colour from the brush, not the pen, and ignores the brush style. The
    // four strips lie inside r because right and bottom are exclusive.
    QColor c = ToQColor(brush_.Color());
    cp.p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
    cp.p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
    cp.p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
    cp.p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::DrawFocusRect(const TRect& r) {
    if (r.IsEmpty())
        return;
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    // A dotted frame inverted into the pixels, so drawing it twice removes it.
    QPolygon dots;
    for (int x = r.Left; x < r.Right; x += 2)
        dots << QPoint(x, r.Top);
    // Keeps the checkerboard going around the frame: a dot sits where the distances from left and
    // top add up to an even number. At height 4 the bottom row is 3 down, so it starts one pixel
    // in.
    for (int x = r.Left + ((r.Height() - 1) % 2); x < r.Right; x += 2)
        dots << QPoint(x, r.Bottom - 1);
    // The corners belong to the rows. Listing a dot again here would invert it twice and make it
    // vanish.
    for (int y = r.Top + 2; y < r.Bottom - 1; y += 2)
        dots << QPoint(r.Left, y);
    for (int y = r.Top + ((r.Width() - 1) % 2); y < r.Bottom - 1; y += 2) {
        if (y > r.Top)
            dots << QPoint(r.Right - 1, y);
    }
    // XOR with white flips every colour bit, so a second call restores it. The flip can also clear
    // alpha, which is why the area is passed to Touch.
    cp.SetMode(QPainter::RasterOp_SourceXorDestination);
    cp.Touch(ToQRect(r));
    cp.p.setPen(QPen(Qt::white, 0));
    cp.p.drawPoints(dots);
}

// --- text --------------------------------------------------------------------

TSize TCanvas::TextExtent(const std::string& text) {
    QFontMetrics fm(ToQFont(font_));
    return {fm.horizontalAdvance(ToQString(text)), fm.height()};
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
    TSize ext = TextExtent(text);
    {
        TCanvasPainter cp(*this);
        if (!cp.ok())
            return;
        QFont f = ToQFont(font_);
        cp.p.setFont(f);
        if (brush_.Style() != bsClear)
            cp.p.fillRect(QRect(x, y, ext.cx, ext.cy), ToQColor(brush_.Color()));
        cp.p.setPen(ToQColor(font_.Color()));
        // Callers give the top of the text but Qt draws from the baseline. With y 20 and an ascent
        // of 12 the baseline is at 32.
        cp.p.drawText(QPoint(x, y + QFontMetrics(f).ascent()), ToQString(text));
    }
    // Text output advances the pen position horizontally, so a later call can continue from there.
    // It stays put if there was no buffer.
    penPos_ = {x + ext.cx, y};
}

void TCanvas::TextRect(const TRect& r, int32_t x, int32_t y, const std::string& text) {
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    QFont f = ToQFont(font_);
    cp.p.setFont(f);
    // Narrows the canvas's clip instead of replacing it. The rectangle is logical because the
    // painter is already translated. The background then fills all of r, not just the text's
    // extent.
    cp.p.setClipRect(ToQRect(r), Qt::IntersectClip);
    if (brush_.Style() != bsClear)
        cp.p.fillRect(ToQRect(r), ToQColor(brush_.Color()));
    cp.p.setPen(ToQColor(font_.Color()));
    cp.p.drawText(QPoint(x, y + QFontMetrics(f).ascent()), ToQString(text));
}

int32_t TCanvas::DrawText(const std::string& text, TRect r, uint32_t flags) {
    std::string copy = text;
    // Works on copies and drops DT_MODIFYSTRING, so the caller's text and rectangle stay
    // unchanged. With DT_CALCRECT only the returned height is of use.
    return DrawText(copy, r, flags & ~DT_MODIFYSTRING);
}

int32_t TCanvas::DrawText(std::string& text, TRect& r, uint32_t flags) {
    QFont f = ToQFont(font_);
    QFontMetrics fm(f);
    QString s = ToQString(text);
    if (flags & DT_SINGLELINE) {
        // The pair goes first so that it yields one space; replacing single characters first would
        // turn "a\r\nb" into a text with two spaces.
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    int qf = 0;
    if (flags & DT_CENTER)
        qf |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT)
        qf |= Qt::AlignRight;
    else
        qf |= Qt::AlignLeft;
    // Vertical placement applies to single lines only, as on the platform.
    if ((flags & DT_SINGLELINE) && (flags & DT_VCENTER))
        qf |= Qt::AlignVCenter;
    else if ((flags & DT_SINGLELINE) && (flags & DT_BOTTOM))
        qf |= Qt::AlignBottom;
    else
        qf |= Qt::AlignTop;
    if (flags & DT_SINGLELINE)
        qf |= Qt::TextSingleLine;
    if ((flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE))
        qf |= Qt::TextWordWrap;
    if (flags & DT_EXPANDTABS)
        qf |= Qt::TextExpandTabs;
    if (!(flags & DT_NOPREFIX))
        qf |= Qt::TextShowMnemonic;
    if (flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        const Qt::TextElideMode mode =
            (flags & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        // Lines are shortened one by one, since the width limit applies to each. With
        // DT_MODIFYSTRING the caller gets the shortened text even when only measuring.
        QStringList lines = s.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = fm.elidedText(line, mode, std::max(0, r.Width()));
        s = lines.join(QLatin1Char('\n'));
        if (flags & DT_MODIFYSTRING)
            text = FromQString(s);
    }
    // Only wrapped text is measured against the real width, at least 1. Otherwise the box is about
    // a million pixels wide, so r does not limit the result.
    const QRect layout(r.Left, r.Top, (qf & Qt::TextWordWrap) ? std::max(1, r.Width()) : 1 << 20,
                       1 << 20);
    QRect bounds = fm.boundingRect(
        layout, qf & ~(Qt::AlignVCenter | Qt::AlignBottom | Qt::AlignHCenter | Qt::AlignRight), s);
    // Measuring ends here, before a painter exists, so it works without a buffer and fires no
    // change. Left and top stay; right and bottom are moved to fit the text.
    if (flags & DT_CALCRECT) {
        r.Right = r.Left + bounds.width();
        r.Bottom = r.Top + bounds.height();
        return bounds.height();
    }
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return bounds.height();
    cp.p.setFont(f);
    if (!(flags & DT_NOCLIP))
        cp.p.setClipRect(ToQRect(r), Qt::IntersectClip);
    const QRect box = ToQRect(r);
    if (brush_.Style() != bsClear) {
        // Measured again with the real alignment flags, so that the background lies behind the
        // text where it will be drawn rather than at the top left.
        QRect textBox = QFontMetrics(f).boundingRect(box, qf, s);
        cp.p.fillRect(textBox, ToQColor(brush_.Color()));
    }
    cp.p.setPen(ToQColor(font_.Color()));
    cp.p.drawText(box, qf, s);
    return bounds.height();
}

void TCanvas::DrawEdge(TRect& r, uint32_t edge, uint32_t flags) {
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    // Paints a ring one pixel wide on the requested sides, then shrinks r on just those sides so
    // that the next ring falls inside. Two rings on all sides turn (0,0,20,10) into (2,2,18,8).
    // Bottom and right come last and own the corners they share.
    auto line = [&](TColor topLeft, TColor bottomRight) {
        if (r.IsEmpty())
            return;
        if (flags & BF_TOP)
            cp.p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), ToQColor(topLeft));
        if (flags & BF_LEFT)
            cp.p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), ToQColor(topLeft));
        if (flags & BF_BOTTOM)
            cp.p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), ToQColor(bottomRight));
        if (flags & BF_RIGHT)
            cp.p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), ToQColor(bottomRight));
        r = {r.Left + ((flags & BF_LEFT) ? 1 : 0), r.Top + ((flags & BF_TOP) ? 1 : 0),
             r.Right - ((flags & BF_RIGHT) ? 1 : 0), r.Bottom - ((flags & BF_BOTTOM) ? 1 : 0)};
    };
    TRect original = r;
    if (flags & BF_FLAT) {
        if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER))
            line(clBtnShadow, clBtnShadow);
        if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER))
            line(clBtnFace, clBtnFace);
    } else {
        if (edge & BDR_RAISEDOUTER)
            line(cl3DLight, cl3DDkShadow);
        else if (edge & BDR_SUNKENOUTER)
            line(clBtnShadow, clBtnHighlight);
        if (edge & BDR_RAISEDINNER)
            line(clBtnHighlight, clBtnShadow);
        else if (edge & BDR_SUNKENINNER)
            line(cl3DDkShadow, cl3DLight);
    }
    if ((flags & BF_MIDDLE) && !r.IsEmpty())
        cp.p.fillRect(ToQRect(r), ToQColor(clBtnFace));
    // Without BF_ADJUST the caller's rectangle is put back; with it the caller receives the
    // interior left inside the rings.
    if (!(flags & BF_ADJUST))
        r = original;
}

void TCanvas::DrawCheckBox(const TRect& r, bool checked, bool flat, bool enabled) {
    TRect inner = r;
    if (flat) {
        // Scoped to this block so that it ends before the painter below begins on the same image.
        TCanvasPainter cp(*this);
        if (!cp.ok())
            return;
        cp.p.setPen(QPen(ToQColor(clBtnShadow), 0));
        cp.p.setBrush(Qt::NoBrush);
        cp.p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
        inner = InflateRect(r, -1, -1);
    } else {
        DrawEdge(inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    }
    TCanvasPainter cp(*this);
    if (!cp.ok() || inner.IsEmpty())
        return;
    cp.p.fillRect(ToQRect(inner), ToQColor(enabled ? clWindow : clBtnFace));
    if (!checked)
        return;
    // The check mark: seven columns of three pixels, down then up.
    QColor mark = ToQColor(enabled ? clWindowText : clGrayText);
    const int cx = inner.Left + inner.Width() / 2, cy = inner.Top + inner.Height() / 2;
    // Vertical offset of each column's top. In an inner box of 11 by 11 the centre is (5,5), so
    // columns 2 to 8 start at rows 3, 4, 5, 4, 3, 2 and 1.
    static const int rise[7] = {0, 1, 2, 1, 0, -1, -2};
    for (int i = 0; i < 7; ++i)
        cp.p.fillRect(QRect(cx - 3 + i, cy - 2 + rise[i], 1, 3), mark);
}

// --- bitmaps and block copies ------------------------------------------------

void TCanvas::BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, TCanvas* source, int32_t sx,
                     int32_t sy, TCopyMode rop) {
    StretchBlt(x, y, w, h, source, sx, sy, w, h, rop);
}

void TCanvas::StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, TCanvas* source, int32_t sx,
                         int32_t sy, int32_t sw, int32_t sh, TCopyMode rop) {
    TCanvasPainter cp(*this);
    if (!cp.ok() || w == 0 || h == 0)
        return;
    QRect dest(x, y, w, h);
    cp.Touch(dest.normalized());
    // These modes and the inversion below do not read the source, so they come before the source
    // check and accept a null source.
    if (rop == cmBlackness || rop == cmWhiteness) {
        cp.p.fillRect(dest, rop == cmBlackness ? Qt::black : Qt::white);
        return;
    }
    if (rop == cmDstInvert) {
        cp.SetMode(QPainter::RasterOp_NotDestination);
        // The operation uses only the destination, so the fill colour has no effect.
        cp.p.fillRect(dest, Qt::black);
        return;
    }
    if (!source || !source->HandleAllocated())
        return;
    // The source rectangle in the source's pixels; a copy when both are one
    // buffer, so overlapping copies read the original pixels.
    QRect src(sx - source->origin_.X, sy - source->origin_.Y, sw, sh);
    QImage piece = source->image_->copy(src.normalized());
    if (sw < 0)
        piece = piece.mirrored(true, false);
    if (sh < 0)
        piece = piece.mirrored(false, true);
    cp.SetMode(CompositionFor(rop));
    cp.p.drawImage(dest.normalized(), piece);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect) {
    StretchBlt(dest.Left, dest.Top, dest.Width(), dest.Height(), source, sourceRect.Left,
               sourceRect.Top, sourceRect.Width(), sourceRect.Height(), copyMode_);
}

namespace {
// The bitmap as an image with its transparent pixels cleared.
QImage TransparentImage(TBitmap* bitmap) {
    // Conversion supplies an alpha channel and a separate image, so clearing pixels leaves the
    // bitmap itself unchanged.
    QImage img = bitmap->Image()->convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked out on both sides of the comparison, so a pixel matches by colour alone.
    const QRgb key = ToQColor(bitmap->TransparentColor()).rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    return img;
}
}  // namespace

void TCanvas::Draw(int32_t x, int32_t y, TBitmap* bitmap) {
    if (!bitmap || bitmap->Empty())
        return;
    StretchDraw(Bounds(x, y, bitmap->Width(), bitmap->Height()), bitmap);
}

void TCanvas::StretchDraw(const TRect& r, TBitmap* bitmap) {
    if (!bitmap || bitmap->Empty() || r.IsEmpty())
        return;
    // Opaque bitmaps honour copyMode_. Transparent ones ignore it, because only blending lets the
    // destination show through the cleared pixels.
    if (!bitmap->Transparent()) {
        StretchBlt(r.Left, r.Top, r.Width(), r.Height(), bitmap->Canvas(), 0, 0, bitmap->Width(),
                   bitmap->Height(), copyMode_);
        return;
    }
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    cp.p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    cp.p.drawImage(ToQRect(r), TransparentImage(bitmap));
}

void TCanvas::DrawNativeImage(int32_t x, int32_t y, const QImage& image) {
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    cp.p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    cp.p.drawImage(QPoint(x, y), image);
}

TColor TCanvas::Pixels(int32_t x, int32_t y) {
    if (!HandleAllocated())
        return CLR_INVALID;
    // Both the image bounds and the clip are tested in buffer pixels, so the origin is taken off
    // first. A position outside either one reads as CLR_INVALID.
    const int px = x - origin_.X, py = y - origin_.Y;
    if (!image_->rect().contains(px, py))
        return CLR_INVALID;
    if (clip_ && !clip_->Contains(px, py))
        return CLR_INVALID;
    return FromQRgb(image_->pixel(px, py));
}

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
    if (!HandleAllocated())
        return;
    const int px = x - origin_.X, py = y - origin_.Y;
    if (!image_->rect().contains(px, py))
        return;
    if (clip_ && !clip_->Contains(px, py))
        return;
    image_->setPixel(px, py, ToQColor(color).rgb());
    // No painter is involved in a direct write, so the notification has to be made here.
    Changed();
}

// --- clipping and state ------------------------------------------------------

TRect TCanvas::ClipRect() const {
    TRect device = image_ ? TRect{0, 0, image_->width(), image_->height()} : TRect{};
    if (clip_)
        device = IntersectRect(device, clip_->BoundingRect());
    // Adding the origin turns buffer pixels back into logical coordinates. A buffer of 100 by 50
    // with origin (10,20) reports (10,20,110,70).
    return OffsetRect(device, origin_.X, origin_.Y);
}

// The region is taken in buffer pixels with no origin applied, unlike the rectangle of
// IntersectClipRect. The canvas keeps its own TRegion; null removes the clip.
void TCanvas::SelectClipRgn(const TRegion* region) {
    if (region)
        clip_ = std::make_unique<TRegion>(*region);
    else
        clip_.reset();
}

void TCanvas::IntersectClipRect(const TRect& r) {
    // Stored in buffer pixels, so moving the origin later does not move the clip. With no clip
    // yet, the rectangle becomes the whole clip.
    TRegion rect = TRegion::FromRect(OffsetRect(r, -origin_.X, -origin_.Y));
    if (clip_)
        clip_->Combine(*clip_, rect, RGN_AND);
    else
        clip_ = std::make_unique<TRegion>(rect);
}

void TCanvas::FillRgn(const TRegion& region, TColor color) {
    TCanvasPainter cp(*this);
    if (!cp.ok())
        return;
    // The rectangles go through the translated painter, so here the region is logical, whereas a
    // clip region is not.
    for (const QRect& r : region.Native())
        cp.p.fillRect(r, ToQColor(color));
}

void TCanvas::FrameRgn(const TRegion& region, TColor color, int32_t w, int32_t h) {
    const QRegion& rg = region.Native();
    // A pixel is interior if the pixels w to each side and h above and below are in the region
    // too. A 10 by 10 square with w and h of 1 keeps an 8 by 8 interior, leaving a frame of 36
    // pixels.
    QRegion inner = rg.intersected(rg.translated(w, 0))
                        .intersected(rg.translated(-w, 0))
                        .intersected(rg.translated(0, h))
                        .intersected(rg.translated(0, -h));
    FillRgn(TRegion(rg.subtracted(inner)), color);
}

// Logical (x,y) will fall on buffer pixel (0,0). The previous origin is returned so that the
// caller can set it back.
TPoint TCanvas::SetWindowOrg(int32_t x, int32_t y) {
    TPoint old = origin_;
    origin_ = {x, y};
    return old;
}

int32_t TCanvas::SaveState() {
    saved_.push_back(State{font_, pen_, brush_, penPos_, copyMode_, origin_, clip_ != nullptr,
                           clip_ ? *clip_ : TRegion()});
    // The level is the stack depth after the push, so the first save returns 1. Pass it to
    // RestoreState to come back to this point.
    return static_cast<int32_t>(saved_.size());
}

void TCanvas::RestoreState(int32_t level) {
    if (saved_.empty())
        return;
    // A negative level means the latest save. Zero or a level above the depth is ignored.
    if (level < 0)
        level = static_cast<int32_t>(saved_.size());
    if (level < 1 || level > static_cast<int32_t>(saved_.size()))
        return;
    // Copied before the resize destroys the entry. The entry and those above it are dropped: with
    // three saved, restoring level 2 leaves one.
    State s = saved_[level - 1];
    saved_.resize(level - 1);
    font_.Assign(s.font);
    pen_.Assign(s.pen);
    brush_.Assign(s.brush);
    penPos_ = s.penPos;
    copyMode_ = s.copyMode;
    origin_ = s.origin;
    if (s.hasClip)
        clip_ = std::make_unique<TRegion>(s.clip);
    else
        clip_.reset();
}
