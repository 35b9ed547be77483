#pragma once
// LOCAL STAND-IN, to be replaced by the user-interface layer's popup menu
// once it has one: a popup menu with captioned, tagged, named items that
// the drop-down buttons and the page holder fill and pop up. Popup records
// where the menu was asked to show and raises OnPopup; Items(i)->Click()
// chooses an item as the user would. It shows no window of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/ui/types.h"

class TLocalMenuItem {
public:
    std::string Caption;
    std::string Name;
    int32_t Tag = 0;
    TNotifyEvent OnClick;
    void Click() {
        if (OnClick)
            OnClick(nullptr);
    }
};

class TLocalPopupMenu : public TComponent {
    VOD_CLASS(TLocalPopupMenu, TComponent)

public:
    explicit TLocalPopupMenu(TComponent* owner) : TComponent(owner) {}
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TLocalMenuItem* Items(int32_t index) const { return items_.at(index).get(); }
    TLocalMenuItem* Add(const std::string& caption, int32_t tag) {
        items_.push_back(std::make_unique<TLocalMenuItem>());
        items_.back()->Caption = caption;
        items_.back()->Tag = tag;
        return items_.back().get();
    }
    void Clear() { items_.clear(); }
    // Asks the menu to show at a screen point.
    void Popup(int32_t x, int32_t y) {
        popupPoint_ = {x, y};
        ++popupCount_;
        if (OnPopup)
            OnPopup(this);
    }
    TPoint PopupPoint() const { return popupPoint_; }
    int32_t PopupCount() const { return popupCount_; }
    TNotifyEvent OnPopup;

private:
    std::vector<std::unique_ptr<TLocalMenuItem>> items_;
    TPoint popupPoint_{};
    int32_t popupCount_ = 0;
};
