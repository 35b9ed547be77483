#pragma once
// The tick list: an owner-drawn list box whose items each carry a tick in
// front of their text. An item's tick state lives in its object slot as a
// small integer (0 unticked, 1 ticked, 2 grayed). TkwmTickList toggles
// ticks by click and space bar; without MultiSelect only one item is
// ticked at a time.

#include <memory>

#include "controls/kwmtickcommon.h"
#include "platform/ui/listboxes.h"

class TkwmCustomTickList : public TCustomListBox {
    VOD_CLASS(TkwmCustomTickList, TCustomListBox)

public:
    explicit TkwmCustomTickList(TComponent* owner);
    ~TkwmCustomTickList() override;

    TTickControl* TickControl() const { return tickControl_.get(); }
    void SetTickControl(TTickControl* v) {
        if (v)
            tickControl_->Assign(v);
    }
    int32_t Inset() const { return inset_; }
    void SetInset(int32_t v);

    bool GetTicked(int32_t index) const;
    int32_t GetTickState(int32_t index) const;
    void SetTickState(int32_t index, int32_t state);
    void TickAll();
    void UntickAll();
    // -1 with MultiSelect; else the first ticked item (-1 for none). These
    // stand in front of the list box's own selection index, which its
    // mouse and key handling keep moving as before.
    int32_t ItemIndex() const;
    // Ignored with MultiSelect; else ticks only the given item.
    void SetItemIndex(int32_t index);

    virtual void ToggleTick(int32_t index) {}
    void Loaded() override;
    // The 13 x 13 box of an item.
    TRect TickBoxRect(int32_t index) const;

protected:
    void DrawItem(int32_t index, TRect rect, TOwnerDrawState state) override;
    void CMFontChanged(TMessage& m) override;
    void FitItemHeight();

private:
    std::unique_ptr<TTickControl> tickControl_;
    int32_t inset_ = 3;
    int32_t fittedCount_ = -1;
};

class TkwmTickList : public TkwmCustomTickList {
    VOD_CLASS(TkwmTickList, TkwmCustomTickList)

public:
    explicit TkwmTickList(TComponent* owner);
    void ToggleTick(int32_t index) override;

protected:
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void KeyUp(uint16_t& key, TShiftState shift) override;
};
