// Popup menus shown through the window system's menu window.

#include "platform/ui/menus.h"

#include <QAction>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtshape_p.h"

VOD_IMPLEMENT_CLASS(TMenuItem)
VOD_IMPLEMENT_CLASS(
    TPopupMenu, Publish::Boolean("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup),
    Publish::Boolean("OwnerDraw", &TPopupMenu::OwnerDraw, &TPopupMenu::SetOwnerDraw))

// --- TMenuItem -----------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Sub-items go first, each through Delete. The item then takes itself out of its parent's list, so
// deleting an attached item directly leaves no dangling pointer there.
TMenuItem::~TMenuItem() {
    Clear();
    if (parent_)
        parent_->items_.erase(std::remove(parent_->items_.begin(), parent_->items_.end(), this),
                              parent_->items_.end());
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

// A null item is ignored, while one that already has a parent is refused: two lists holding the
// same pointer would both delete it. The index may equal Count, which appends. Both checks come
// before any change, so a refused call leaves the menu as it was.
void TMenuItem::Insert(int32_t index, TMenuItem* item) {
    if (!item)
        return;
    if (item->parent_)
        throw EMenuError("Menu inserted twice");
    if (index < 0 || index > Count())
        throw EMenuError("Menu index out of range");
    // The item belongs to this one now, whatever component owned it.
    if (item->Owner())
        item->Owner()->RemoveComponent(item);
    item->parent_ = this;
    items_.insert(items_.begin() + index, item);
}

void TMenuItem::Delete(int32_t index) {
    if (index < 0 || index >= Count())
        throw EMenuError("Menu index out of range");
    TMenuItem* item = items_[index];
    items_.erase(items_.begin() + index);
    // Without this the destructor would search this list for an entry that has just been erased.
    item->parent_ = nullptr;
    delete item;
}

// Detaches without deleting. Insert released the item from its component owner, so from here on
// the caller has to delete it or add it elsewhere.
void TMenuItem::Remove(TMenuItem* item) {
    const int32_t i = IndexOf(item);
    if (i < 0)
        throw EMenuError("Menu item not found");
    items_.erase(items_.begin() + i);
    item->parent_ = nullptr;
}

void TMenuItem::Clear() {
    // Works from the end, so that no erase has to shift the remaining pointers.
    while (!items_.empty())
        Delete(Count() - 1);
}

int32_t TMenuItem::IndexOf(const TMenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// Each "&" is dropped and the character after it copied unexamined, so "&Open" gives "Open" and
// "R&&D" gives "R&D". A "&" at the very end has nothing to mark and is kept.
std::string TMenuItem::StrippedCaption() const {
    std::string out;
    for (size_t i = 0; i < caption_.size(); ++i) {
        if (caption_[i] == '&' && i + 1 < caption_.size())
            ++i;
        out += caption_[i];
    }
    return out;
}

void TMenuItem::Click() {
    if (enabled_ && OnClick)
        OnClick(this);
}

// --- TPopupMenu -----------------------------------------------------------------------

namespace {

constexpr const char* kItemProperty = "vodMenuItem";

// An action without the property yields 0 and so nullptr, which paintEvent skips.
TMenuItem* ItemOf(const QAction* a) {
    return reinterpret_cast<TMenuItem*>(a->property(kItemProperty).value<quintptr>());
}

// A menu window whose items the application draws (owner-drawn menus).
class TOwnerDrawMenu : public QMenu {
public:
    explicit TOwnerDrawMenu(bool ownerDraw) : ownerDraw_(ownerDraw) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!ownerDraw_) {
            QMenu::paintEvent(e);
            return;
        }
        // Items are drawn into an off-screen image that is copied to the window in one step at the
        // end. The canvas is declared after the image and is therefore destroyed before it.
        QImage image(size(), QImage::Format_RGB32);
        image.fill(palette().color(QPalette::Window));
        TCanvas canvas;
        canvas.BindImage(&image);
        for (QAction* a : actions()) {
            TMenuItem* item = ItemOf(a);
            const QRect g = actionGeometry(a);
            if (!item || g.isEmpty())
                continue;
            const TRect r = FromQRect(g);
            const bool selected = activeAction() == a;
            TOwnerDrawState state;
            if (selected)
                state.Include(odSelected);
            if (!item->Enabled())
                state.Include(odDisabled);
            if (item->Checked())
                state.Include(odChecked);
            // Caught per item, so a failing handler does not stop the remaining items and no
            // exception travels up through Qt's event code.
            try {
                if (item->OnAdvancedDrawItem) {
                    item->OnAdvancedDrawItem(item, &canvas, r, state);
                } else if (item->OnDrawItem) {
                    item->OnDrawItem(item, &canvas, r, selected);
                } else {
                    canvas.Brush()->SetColor(selected ? clHighlight : clMenu);
                    canvas.FillRect(r);
                    // The background is already filled, so the text is drawn with a clear brush;
                    // the solid style is put back because the next item shares this canvas.
                    canvas.Brush()->SetStyle(bsClear);
                    canvas.Font()->SetColor(selected ? clHighlightText : clMenuText);
                    canvas.TextOut(r.Left + 2, r.Top + 2, item->StrippedCaption());
                    canvas.Brush()->SetStyle(bsSolid);
                }
            } catch (...) {
                Application->HandleException(item);
            }
        }
        QPainter p(this);
        p.drawImage(0, 0, image);
    }

private:
    bool ownerDraw_;
};

}  // namespace

// The root item gets no component owner, as the unique_ptr alone deletes it.
TPopupMenu::TPopupMenu(TComponent* owner)
    : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)) {}

// Runs before items_ is destroyed, so the window goes before the items its actions point to.
// Submenus are Qt children of the window and go with it.
TPopupMenu::~TPopupMenu() {
    delete menu_;
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == popupComponent_)
        popupComponent_ = nullptr;
}

// Copies the item tree into Qt actions, calling itself for submenus; a hidden item is left out
// with everything below it. Captions and states are read now, so later changes to an item do not
// reach these actions until the next Popup.
void TPopupMenu::Build(QMenu* menu, TMenuItem* item) {
    for (int32_t i = 0; i < item->Count(); ++i) {
        TMenuItem* child = item->Items(i);
        if (!child->Visible())
            continue;
        // With owner drawing a line becomes an ordinary action instead, so that paintEvent finds
        // its item and can have it drawn.
        if (child->IsLine() && !ownerDraw_) {
            menu->addSeparator();
            continue;
        }
        QAction* a = nullptr;
        if (child->Count() > 0) {
            auto sub = new TOwnerDrawMenu(ownerDraw_);
            // addMenu does not take ownership, so the parent is set here. The flags are passed
            // along because setParent would otherwise reset them and the submenu would stop being
            // a popup window.
            sub->setParent(menu, sub->windowFlags());
            sub->setTitle(ToQString(child->StrippedCaption()));
            Build(sub, child);
            a = menu->addMenu(sub);
        } else {
            a = menu->addAction(ToQString(child->Caption()));
            // Holds a plain pointer, so the item must outlive the menu window.
            QObject::connect(a, &QAction::triggered, [child] {
                try {
                    child->Click();
                } catch (...) {
                    Application->HandleException(child);
                }
            });
        }
        a->setProperty(kItemProperty, QVariant::fromValue(reinterpret_cast<quintptr>(child)));
        a->setEnabled(child->Enabled());
        // Must precede setChecked, which has no effect on an action that is not checkable.
        a->setCheckable(child->Checked());
        a->setChecked(child->Checked());
    }
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
    // Runs before Build, so the handler can still add, hide or enable items for this showing.
    if (OnPopup)
        OnPopup(this);
    CloseMenu();
    auto menu = new TOwnerDrawMenu(ownerDraw_);
    menu_ = menu;
    Build(menu, items_.get());
    if (menu->actions().isEmpty())
        return;
    // X is the left edge, right edge or centre of the menu by alignment: for X = 300 and a width
    // of 120 the menu starts at 300, 180 or 240.
    QPoint at(X, Y);
    const QSize size = menu->sizeHint();
    if (alignment_ == paRight)
        at.rx() -= size.width();
    else if (alignment_ == paCenter)
        at.rx() -= size.width() / 2;
    menu->popup(at);
}

void TPopupMenu::CloseMenu() {
    if (!menu_)
        return;
    QMenu* old = menu_;
    // Cleared before close, so that a nested call made while the window closes returns at once.
    menu_ = nullptr;
    old->close();
    // Deferred because the call may come from a handler the menu itself is still running, such as
    // an item's Click.
    old->deleteLater();
}

QWidget* TPopupMenu::MenuWindow() const {
    return menu_;
}
