#pragma once
// LOCAL STAND-IN, to be replaced by the user-interface layer's list box
// once it has one: an owner-drawn list box of fixed-height items in one or
// more columns. Items flow down each column and on to the next; a left
// press focuses the item under the pointer; DrawItem paints one item.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/stringlist.h"
#include "platform/ui/controls.h"

enum class TLocalOwnerDrawState { odFocused };

class TLocalListBox : public TCustomControl {
    VOD_CLASS(TLocalListBox, TCustomControl)

public:
    explicit TLocalListBox(TComponent* owner);
    ~TLocalListBox() override;

    TStringList* Items() const { return items_.get(); }
    void SetItems(TStrings* v) {
        if (v)
            items_->Assign(v);
    }
    int32_t ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int32_t v);
    // Columns shown side by side; 0 is one column.
    int32_t Columns() const { return columns_; }
    void SetColumns(int32_t v);
    // The item with the focus, -1 for none.
    int32_t FocusedIndex() const { return focused_; }
    void SetFocusedIndex(int32_t v);
    TRect ItemRect(int32_t index) const;
    // The item at a client point, or -1 (existing: only an item that exists).
    int32_t ItemAtPos(TPoint pos, bool existing) const;

    std::function<void(TObject* Sender, int32_t Index, TRect Rect, bool Focused)> OnDrawItem;

protected:
    void Paint() override;
    virtual void DrawItem(int32_t index, const TRect& rect, bool focused);
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;

private:
    std::unique_ptr<TStringList> items_;
    int32_t itemHeight_ = 13;
    int32_t columns_ = 0;
    int32_t focused_ = -1;
};
