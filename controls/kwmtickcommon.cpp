/*
 * Draws one tick box in a given state and copies the settings that shape it. DrawTick works in a
 * fixed order: it places the box, chooses fill and pen, draws the container and puts the mark on
 * top. It keeps nothing between calls and hands the box rectangle back to the caller. Brush and
 * pen colours stay changed afterwards, so a caller that needs the old ones must save them.
 */
#include "controls/kwmtickcommon.h"

#include "platform/rtl/properties.h"

namespace {
const TEnumInfo kYesTickInfo{"TYesTick", {"tiTick", "tiDiamond", "tiSquare", "tiBlob", "tiStar"}};
const TEnumInfo kNoTickInfo{"TNoTick", {"tiEmpty", "tiCross"}};
const TEnumInfo kContainerInfo{"TYesNoContainer", {"tiNone", "tiBox", "tiCircle"}};
const TEnumInfo kTextAlignInfo{"TTextAlign", {"tiOffset", "tiLeft", "tiRight"}};
// Fills disabled boxes as well as grayed ones.
constexpr TColor kGrayedFill = 0xEFEFEF;
}  // namespace

VOD_IMPLEMENT_CLASS(
    TTickControl, Publish::Color("Box", &TTickControl::Box, &TTickControl::SetBox),
    Publish::Boolean("AllowGrayed", &TTickControl::AllowGrayed, &TTickControl::SetAllowGrayed),
    Publish::Boolean("PreciseClick", &TTickControl::PreciseClick, &TTickControl::SetPreciseClick),
    Publish::Enum("YesTick", kYesTickInfo, &TTickControl::YesTick, &TTickControl::SetYesTick),
    Publish::Enum("NoTick", kNoTickInfo, &TTickControl::NoTick, &TTickControl::SetNoTick),
    Publish::Enum("Container", kContainerInfo, &TTickControl::Container,
                  &TTickControl::SetContainer),
    Publish::Integer("TextOffset", &TTickControl::TextOffset, &TTickControl::SetTextOffset),
    Publish::Enum("TextAlign", kTextAlignInfo, &TTickControl::TextAlign,
                  &TTickControl::SetTextAlign))

void TTickControl::Assign(const TPersistent* source) {
    // A source of another type is left to the base class. Otherwise the values go through the
    // setters, so whatever these do on a change also happens here.
    auto o = dynamic_cast<const TTickControl*>(source);
    if (!o) {
        TPersistent::Assign(source);
        return;
    }
    SetBox(o->box_);
    SetAllowGrayed(o->allowGrayed_);
    SetPreciseClick(o->preciseClick_);
    SetYesTick(o->yesTick_);
    SetNoTick(o->noTick_);
    SetContainer(o->container_);
    SetTextOffset(o->textOffset_);
    SetTextAlign(o->textAlign_);
}

void DrawTick(TCanvas* canvas, const TRect& rect, const TTickControl& tc, TRect& boxRect,
              bool enabled, TTickState state, TColor penColour) {
    // The box is centred in rect. A rect already kTickSize wide and high gives the same box again,
    // so a box returned earlier can be passed back in.
    const int32_t L = rect.Left + (rect.Width() - kTickSize) / 2;
    const int32_t T = rect.Top + (rect.Height() - kTickSize) / 2;
    boxRect = Bounds(L, T, kTickSize, kTickSize);
    // Without a canvas the call still yields the box rectangle.
    if (!canvas)
        return;
    // Gray wins over the Box colour. With clNone in an enabled, ungrayed box the brush stays as
    // the caller set it.
    if (state == tiGrayed || !enabled) {
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(kGrayedFill);
    } else if (tc.Box() != clNone) {
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(tc.Box());
    }
    const TColor pen = enabled ? penColour : clGray;
    canvas->Pen()->SetColor(pen);
    switch (tc.Container()) {
        case tiBox:
            canvas->Rectangle(boxRect);
            break;
        case tiCircle:
            canvas->Ellipse(boxRect);
            break;
        // No outline and no fill, just the mark; boxRect is set all the same.
        case tiNone:
            break;
    }
    auto line = [canvas](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        canvas->MoveTo(x1, y1);
        canvas->LineTo(x2, y2);
    };
    if (state == tiChecked) {
        switch (tc.YesTick()) {
            case tiTick: {
                // Top ends of seven upright strokes, each running 3 pixels down. They sink from 5
                // to 7 at the third column and rise to 3 at the last, which gives the short and
                // the long arm of the tick.
                static constexpr int32_t kStart[] = {5, 6, 7, 6, 5, 4, 3};
                for (int32_t i = 0; i < 7; ++i)
                    line(L + 3 + i, T + kStart[i], L + 3 + i, T + kStart[i] + 3);
                break;
            }
            case tiDiamond:
                for (int32_t row = 1; row <= 11; ++row) {
                    // The distance from the middle row 6 shortens the line at both ends: row 6
                    // spans the full width from L + 1, rows 1 and 11 start at L + 6.
                    const int32_t away = row < 6 ? 6 - row : row - 6;
                    line(L + 1 + away, T + row, boxRect.Right - 1 - away, T + row);
                }
                break;
            case tiSquare:
            case tiBlob: {
                // The mark is filled with the pen colour, so the brush colour is put back
                // afterwards; its style stays solid.
                const TColor savedBrush = canvas->Brush()->Color();
                canvas->Brush()->SetStyle(bsSolid);
                canvas->Brush()->SetColor(pen);
                // Two pixels on each side separate the mark from the container's outline.
                const TRect inner = InflateRect(boxRect, -2, -2);
                if (tc.YesTick() == tiSquare)
                    canvas->Rectangle(inner);
                else
                    canvas->Ellipse(inner);
                canvas->Brush()->SetColor(savedBrush);
                break;
            }
            // Two diagonals plus an upright and a level line, the latter two crossing at L + 6, T
            // + 6.
            case tiStar:
                line(L + 3, T + 3, boxRect.Right - 3, boxRect.Bottom - 3);
                line(boxRect.Right - 4, T + 3, L + 2, boxRect.Bottom - 3);
                line(L + 6, T + 2, L + 6, boxRect.Bottom - 2);
                line(L + 2, T + 6, boxRect.Right - 2, T + 6);
                break;
        }
    } else if (state == tiGrayed) {
        // Grayed shows as a level dash, whatever YesTick and NoTick say.
        line(L + 3, T + 6, L + 9, T + 6);
    } else if (tc.NoTick() == tiCross) {
        // The cross needs a thicker pen; the old width is restored so that later lines on this
        // canvas are not thickened. With tiEmpty an unticked box gets no mark.
        const int32_t width = canvas->Pen()->Width();
        canvas->Pen()->SetWidth(2);
        line(L + 3, T + 3, L + 9, T + 9);
        line(L + 9, T + 3, L + 3, T + 9);
        canvas->Pen()->SetWidth(width);
    }
}
