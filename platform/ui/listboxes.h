/*
 * Declares list boxes that hold their own items, selection and scroll position. The framework
 * enters through the overridden Paint, mouse, wheel, key and focus handlers, which have the layout
 * helpers and index fields of the base class to work with. The check list replaces item drawing
 * and part of the input handling, and keeps its check and disabled flags in vectors of its own,
 * addressed by item index.
 */
#pragma once
// List boxes painted by the control itself: TCustomListBox (items in one
// or several columns of ItemHeight rows, single or multiple selection,
// drawn as text or by OnDrawItem), TListBox, and TCheckListBox (a check
// box before each item that a click on it or the space bar toggles).
// Items flow down the first column, then down the next; each column is
// ClientWidth / Columns wide (one column when Columns is 0).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/stringlist.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"

// The using enum below brings these names into the enclosing scope, so lbStandard needs no
// qualifier and must not clash with another name there.
enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
using enum TListBoxStyle;

using TDrawItemEvent =
    std::function<void(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State)>;

class TCustomListBox : public TCustomControl {
    VOD_CLASS(TCustomListBox, TCustomControl)

public:
    explicit TCustomListBox(TComponent* owner);
    // Has to be defined where TListBoxStrings is complete: items_ is a unique_ptr to a class only
    // forward-declared here, and an inline destructor could not delete it.
    ~TCustomListBox() override;

    TStrings* Items();
    const TStrings* Items() const;
    void SetItems(TStrings* value);
    int32_t Count() const;
    int32_t ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int32_t value);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    bool ExtendedSelect() const { return extendedSelect_; }
    // Only stores the flag; the existing selection is left as it is and no repaint is requested.
    void SetExtendedSelect(bool value) { extendedSelect_ = value; }
    bool Selected(int32_t index) const;
    void SetSelected(int32_t index, bool value);
    int32_t SelCount() const;
    void ClearSelection();
    void SelectAll();
    int32_t TopIndex() const { return topIndex_; }
    void SetTopIndex(int32_t value);
    int32_t ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int32_t value);
    int32_t Columns() const { return columns_; }
    void SetColumns(int32_t value);
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle value);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value) { ctl3D_ = value; }
    bool ParentCtl3D() const { return parentCtl3D_; }
    void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
    void Clear();

    // The item at a client point; -1 (or, unless existing, Count) when none.
    int32_t ItemAtPos(TPoint pos, bool existing) const;
    TRect ItemRect(int32_t index) const;

    TDrawItemEvent OnDrawItem;

protected:
    // Virtual so that a descendant can change how one item looks while the base class keeps the
    // layout; TCheckListBox overrides it.
    virtual void DrawItem(int32_t index, TRect rect, TOwnerDrawState state);
    // The area items are laid out in (inside the border).
    TRect ItemsArea() const;
    // Together with TopIndex this places an item: with 10 rows and top index 0, item 23 is in the
    // third column, row 3 counted from 0.
    int32_t RowsPerColumn() const;
    int32_t ColumnWidth() const;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) override;
    void WMSetFocus(TMessage& m) override;
    void WMKillFocus(TMessage& m) override;
    void ItemsChanged();
    void MakeVisible(int32_t index);

private:
    class TListBoxStrings;
    std::unique_ptr<TListBoxStrings> items_;
    std::vector<bool> selected_;
    // Starts at -1, which is no valid index, so a new list has no current item. The per-item flags
    // in selected_ are separate state.
    int32_t itemIndex_ = -1;
    int32_t topIndex_ = 0;
    int32_t itemHeight_ = 16;
    int32_t columns_ = 0;
    bool multiSelect_ = false;
    bool extendedSelect_ = true;
    TListBoxStyle style_ = lbStandard;
    bool sorted_ = false;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    bool parentCtl3D_ = true;
    int32_t anchor_ = -1;
};

class TListBox : public TCustomListBox {
    VOD_CLASS(TListBox, TCustomListBox)

public:
    explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
};

enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
using enum TCheckBoxState;

class TCheckListBox : public TCustomListBox {
    VOD_CLASS(TCheckListBox, TCustomListBox)

public:
    explicit TCheckListBox(TComponent* owner);
    // A grayed item counts as not checked; use State to tell it from an unchecked one.
    bool Checked(int32_t index) const { return State(index) == cbChecked; }
    // Replaces a grayed state too: false gives cbUnchecked, whatever the item had before.
    void SetChecked(int32_t index, bool value) { SetState(index, value ? cbChecked : cbUnchecked); }
    TCheckBoxState State(int32_t index) const;
    void SetState(int32_t index, TCheckBoxState value);
    bool ItemEnabled(int32_t index) const;
    void SetItemEnabled(int32_t index, bool value);
    bool AllowGrayed() const { return allowGrayed_; }
    // Items already grayed keep that state when this is turned off, since nothing but the flag
    // changes.
    void SetAllowGrayed(bool value) { allowGrayed_ = value; }

    TNotifyEvent OnClickCheck;

protected:
    void DrawItem(int32_t index, TRect rect, TOwnerDrawState state) override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void KeyPress(char& key) override;
    virtual void ClickCheck();

private:
    void Toggle(int32_t index);
    std::vector<TCheckBoxState> states_;
    // Stored inverted, so that a false element, the vector's default, means an enabled item.
    std::vector<bool> disabled_;
    bool allowGrayed_ = false;
};
