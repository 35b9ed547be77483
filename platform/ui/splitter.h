#pragma once
// TSplitter: a bar aligned to an edge of its parent (left, right, top or
// bottom), lying just inside a control aligned to the same edge. Dragged
// with the left button it resizes that control as the mouse moves, so the
// bar and everything aligned after it follow. Neither the control nor the
// room left for the rest of the parent goes below MinSize pixels.

#include <cstdint>

#include "platform/ui/controls.h"

class TSplitter : public TCustomControl {
    VOD_CLASS(TSplitter, TCustomControl)

public:
    explicit TSplitter(TComponent* owner);
    ~TSplitter() override;

    // The least size in pixels of the resized control and of the room
    // beside it; values below 1 are taken as 1.
    int32_t MinSize() const { return minSize_; }
    void SetMinSize(int32_t value);
    // The control a drag resizes: a visible control aligned to the same
    // edge whose inner side touches the bar; nullptr when there is none or
    // the bar is not aligned to an edge.
    TControl* FindResizeControl() const;
    // Whether a drag is under way.
    bool Resizing() const { return control_ != nullptr; }

    void Notification(TComponent* component, TOperation operation) override;

protected:
    // The pointer shape follows the alignment: a vertical bar (left,
    // right) shows crHSplit, a horizontal one crVSplit.
    void RequestAlign() override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void WMCancelMode(TMessage& m) override;

private:
    bool Vertical() const { return Align() == alLeft || Align() == alRight; }
    // The largest size the control may take so that MinSize pixels stay
    // free beside the controls aligned on the same axis.
    int32_t MaxSize() const;
    void StopResizing();

    int32_t minSize_ = 30;
    TControl* control_ = nullptr;  // the control being resized while dragging
    TPoint downAt_{};              // screen point of the press
    int32_t startSize_ = 0;        // the control's size at the press
    int32_t maxSize_ = 0;
};
