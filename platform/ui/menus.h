#pragma once
// Popup menus: TMenuItem (a caption with a click event, a check mark, a
// tag and sub-items; the caption "-" is a separator line) and TPopupMenu,
// which shows its items at a screen point (a right click on a control
// whose PopupMenu it is shows it at the mouse pointer). The shown menu is
// a window of the window system; choosing an item runs its Click.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/ui/graphics.h"
#include "platform/ui/types.h"

#include "platform/rtl/exceptions.h"

class QMenu;
class QWidget;
class TPopupMenu;

// A menu item misused (inserted twice, an index out of range).
VOD_DECLARE_EXCEPTION(EMenuError, Exception);

enum class TOwnerDrawStateItem {
    odSelected,
    odGrayed,
    odDisabled,
    odChecked,
    odFocused,
    odDefault
};
using enum TOwnerDrawStateItem;
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;

using TMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;
using TMenuMeasureItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, int32_t& Width, int32_t& Height)>;

class TMenuItem : public TComponent {
    VOD_CLASS(TMenuItem, TComponent)

public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value) { caption_ = value; }
    bool Checked() const { return checked_; }
    void SetChecked(bool value) { checked_ = value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    bool Default() const { return default_; }
    void SetDefault(bool value) { default_ = value; }
    int32_t ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int32_t value) { imageIndex_ = value; }
    bool IsLine() const { return caption_ == "-"; }

    // Sub-items: the item owns those added to it.
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TMenuItem* Items(int32_t index) const { return items_.at(index); }
    void Add(TMenuItem* item);
    void Insert(int32_t index, TMenuItem* item);
    void Delete(int32_t index);
    void Remove(TMenuItem* item);
    void Clear();
    int32_t IndexOf(const TMenuItem* item) const;
    TMenuItem* Parent() const { return parent_; }
    // The item's caption without its accelerator marker "&".
    std::string StrippedCaption() const;

    virtual void Click();

    TNotifyEvent OnClick;
    TMenuDrawItemEvent OnDrawItem;
    TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
    TMenuMeasureItemEvent OnMeasureItem;

private:
    std::string caption_;
    bool checked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    bool default_ = false;
    int32_t imageIndex_ = -1;
    std::vector<TMenuItem*> items_;  // owned
    TMenuItem* parent_ = nullptr;
};

enum class TPopupAlignment { paLeft, paRight, paCenter };
using enum TPopupAlignment;

class TPopupMenu : public TComponent {
    VOD_CLASS(TPopupMenu, TComponent)

public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;

    TMenuItem* Items() const { return items_.get(); }
    bool AutoPopup() const { return autoPopup_; }
    void SetAutoPopup(bool value) { autoPopup_ = value; }
    bool OwnerDraw() const { return ownerDraw_; }
    void SetOwnerDraw(bool value) { ownerDraw_ = value; }
    TPopupAlignment Alignment() const { return alignment_; }
    void SetAlignment(TPopupAlignment value) { alignment_ = value; }
    // The control the menu was last shown for.
    TComponent* PopupComponent() const { return popupComponent_; }
    void SetPopupComponent(TComponent* value) { popupComponent_ = value; }
    // Shows the items at screen point (X, Y); returns at once, the choice
    // arrives later through the chosen item's Click.
    virtual void Popup(int32_t X, int32_t Y);
    // Closes the menu when it shows.
    void CloseMenu();
    // Internal (tests): the window showing the items, or nullptr.
    QWidget* MenuWindow() const;

    TNotifyEvent OnPopup;

    void Notification(TComponent* component, TOperation operation) override;

private:
    void Build(QMenu* menu, TMenuItem* item);
    std::unique_ptr<TMenuItem> items_;
    bool autoPopup_ = true;
    bool ownerDraw_ = false;
    TPopupAlignment alignment_ = paLeft;
    TComponent* popupComponent_ = nullptr;
    QMenu* menu_ = nullptr;  // deleted when replaced or with the menu
};
