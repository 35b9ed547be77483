#pragma once
// Ticks: a 13 x 13 box with a mark for one of three states (unticked,
// ticked, grayed). TTickControl holds how ticks look and DrawTick draws
// one; the tick box and the tick list share both.

#include <cstdint>

#include "platform/rtl/persistent.h"
#include "platform/ui/controls.h"

enum class TYesTick { tiTick, tiDiamond, tiSquare, tiBlob, tiStar };
using enum TYesTick;
enum class TNoTick { tiEmpty, tiCross };
using enum TNoTick;
enum class TYesNoContainer { tiNone, tiBox, tiCircle };
using enum TYesNoContainer;
enum class TTextAlign { tiOffset, tiLeft, tiRight };
using enum TTextAlign;
enum class TTickState { tiUnchecked = 0, tiChecked = 1, tiGrayed = 2 };
using enum TTickState;

constexpr int32_t kTickSize = 13;

// How the ticks of a control look; each change repaints the control.
class TTickControl : public TPersistent {
    VOD_CLASS(TTickControl, TPersistent)

public:
    explicit TTickControl(TControl* owner) : owner_(owner) {}
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override { return owner_; }

    TColor Box() const { return box_; }
    void SetBox(TColor v) { Store(box_, v); }
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool v) { Store(allowGrayed_, v); }
    bool PreciseClick() const { return preciseClick_; }
    void SetPreciseClick(bool v) { Store(preciseClick_, v); }
    TYesTick YesTick() const { return yesTick_; }
    void SetYesTick(TYesTick v) { Store(yesTick_, v); }
    TNoTick NoTick() const { return noTick_; }
    void SetNoTick(TNoTick v) { Store(noTick_, v); }
    TYesNoContainer Container() const { return container_; }
    void SetContainer(TYesNoContainer v) { Store(container_, v); }
    int32_t TextOffset() const { return textOffset_; }
    void SetTextOffset(int32_t v) { Store(textOffset_, v); }
    TTextAlign TextAlign() const { return textAlign_; }
    void SetTextAlign(TTextAlign v) { Store(textAlign_, v); }

private:
    template <class T>
    void Store(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        if (owner_)
            owner_->Invalidate();
    }
    TControl* owner_;
    TColor box_ = clWindow;
    bool allowGrayed_ = false;
    bool preciseClick_ = false;
    TYesTick yesTick_ = tiTick;
    TNoTick noTick_ = tiEmpty;
    TYesNoContainer container_ = tiBox;
    int32_t textOffset_ = 5;
    TTextAlign textAlign_ = tiOffset;
};

// Draws a tick centred in rect and returns its 13 x 13 box in boxRect.
void DrawTick(TCanvas* canvas, const TRect& rect, const TTickControl& tickControl, TRect& boxRect,
              bool enabled, TTickState state, TColor penColour);
