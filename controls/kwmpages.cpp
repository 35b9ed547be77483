/*
 * Implements a tabbed page container: a holder keeps its pages in an ordered list, shows the
 * active one and has a tab bar select among them. Page changes run through Activate, which asks
 * BeforeChange, records the page in history_ and makes sure its tab is among those marked as
 * shown. When a page is destroyed it reports back to its holder, which drops it from the list and
 * uses the history to choose the next page. Settings and page properties feed into the same bar,
 * which is repainted after a change. Stored pages become usable once Loaded has collected and
 * sorted them.
 */
#include "controls/kwmpages.h"

#include <algorithm>

#include "platform/rtl/properties.h"
#include "platform/ui/winapi.h"

namespace {
const TEnumInfo kTabAlignInfo{"TTabBarAlign", {"tbaTop", "tbaBottom", "tbaLeft", "tbaRight"}};
// The sides stand in another order here than in kTabAlignInfo (left before bottom), so a position
// in one list does not carry over to the other.
const TEnumInfo kPageBorderInfo{"TPageBorder", {"pbTop", "pbLeft", "pbBottom", "pbRight"}};
constexpr size_t kHistoryLimit = 20;  // entries kept before the next one is added
constexpr int32_t kCloseCross = 12;
constexpr int32_t kScrollButton = 15;
}  // namespace

VOD_IMPLEMENT_CLASS(
    TkwmTabBarSettings,
    Publish::Integer("CornerRounding", &TkwmTabBarSettings::CornerRounding,
                     &TkwmTabBarSettings::SetCornerRounding),
    Publish::Set("PageBorders", kPageBorderInfo, &TkwmTabBarSettings::PageBorders,
                 &TkwmTabBarSettings::SetPageBorders),
    Publish::Integer("StartOffset", &TkwmTabBarSettings::StartOffset,
                     &TkwmTabBarSettings::SetStartOffset),
    Publish::Integer("TopOffset", &TkwmTabBarSettings::TopOffset,
                     &TkwmTabBarSettings::SetTopOffset),
    Publish::Integer("Gap", &TkwmTabBarSettings::Gap, &TkwmTabBarSettings::SetGap),
    Publish::Integer("Inset", &TkwmTabBarSettings::Inset, &TkwmTabBarSettings::SetInset),
    Publish::Enum("TabAlign", kTabAlignInfo, &TkwmTabBarSettings::TabAlign,
                  &TkwmTabBarSettings::SetTabAlign),
    Publish::Color("Color", &TkwmTabBarSettings::Color, &TkwmTabBarSettings::SetColor),
    Publish::Integer("TabWidth", &TkwmTabBarSettings::TabWidth, &TkwmTabBarSettings::SetTabWidth),
    Publish::Integer("BarSize", &TkwmTabBarSettings::BarSize, &TkwmTabBarSettings::SetBarSize))
VOD_IMPLEMENT_CLASS(TkwmPage,
                    Publish::Boolean("TabVisible", &TkwmPage::TabVisible, &TkwmPage::SetTabVisible),
                    Publish::Integer("ImageIndex", &TkwmPage::ImageIndex, &TkwmPage::SetImageIndex),
                    Publish::Integer("PageIndex", &TkwmPage::PageIndex, &TkwmPage::SetPageIndex))
VOD_IMPLEMENT_CLASS(TkwmTabBar)
VOD_IMPLEMENT_CLASS(
    TkwmPageHolder,
    Publish::Object("Settings", &TkwmPageHolder::Settings, &TkwmPageHolder::SetSettings),
    Publish::Integer("FixedTabs", &TkwmPageHolder::FixedTabs, &TkwmPageHolder::SetFixedTabs),
    Publish::Boolean("CloseButton", &TkwmPageHolder::CloseButton, &TkwmPageHolder::SetCloseButton),
    Publish::Object("TabActive", &TkwmPageHolder::TabActive, &TkwmPageHolder::SetTabActive),
    Publish::Object("TabOver", &TkwmPageHolder::TabOver, &TkwmPageHolder::SetTabOver),
    Publish::Object("TabUp", &TkwmPageHolder::TabUp, &TkwmPageHolder::SetTabUp),
    Publish::Object("TabFixedUp", &TkwmPageHolder::TabFixedUp, &TkwmPageHolder::SetTabFixedUp))

// --- TkwmTabBarSettings ------------------------------------------------------------------

TPersistent* TkwmTabBarSettings::GetOwner() const {
    return holder_;
}

void TkwmTabBarSettings::Apply() {
    // Settings may exist without a holder; then there is no bar to update.
    if (holder_)
        holder_->ApplySettings();
}

void TkwmTabBarSettings::Assign(const TPersistent* source) {
    auto o = dynamic_cast<const TkwmTabBarSettings*>(source);
    if (!o) {
        TPersistent::Assign(source);
        return;
    }
    // The fields are copied directly rather than through the setters, so the bar is laid out once,
    // by the Apply at the end. holder_ is left alone: the settings keep reporting to their own
    // holder.
    cornerRounding_ = o->cornerRounding_;
    pageBorders_ = o->pageBorders_;
    startOffset_ = o->startOffset_;
    topOffset_ = o->topOffset_;
    gap_ = o->gap_;
    inset_ = o->inset_;
    tabAlign_ = o->tabAlign_;
    color_ = o->color_;
    tabWidth_ = o->tabWidth_;
    barSize_ = o->barSize_;
    Apply();
}

// --- TkwmPage ----------------------------------------------------------------------------------

TkwmPage::TkwmPage(TComponent* owner) : TCustomControl(owner) {
    TControlStyle style = ControlStyle();
    style.Include(csAcceptsControls);
    style.Exclude(csOpaque);
    SetControlStyle(style);
    // Every page fills the same client area, so the pages lie on top of each other and the holder
    // has to hide all but the active one.
    SetAlign(alClient);
}

TkwmPage::~TkwmPage() {
    // A holder that is itself being destroyed deletes its pages, and must not be called back to
    // pick a new active page meanwhile.
    if (holder_ && !holder_->destroying_)
        holder_->PageDestroyed(this);
}

void TkwmPage::SetTabVisible(bool v) {
    tabVisible_ = v;
    if (holder_)
        holder_->RepaintTabBar();
}

void TkwmPage::SetImageIndex(int32_t v) {
    imageIndex_ = v;
    if (holder_)
        holder_->RepaintTabBar();
}

void TkwmPage::SetPageIndex(int32_t v) {
    // -1 stands for "no position yet". Only a page that has a holder and a position is really
    // moved; otherwise the number is just stored, and RebuildPages later sorts by it.
    if (holder_ && pageIndex_ != -1 && v != -1) {
        holder_->MovePage(this, v);
        return;
    }
    pageIndex_ = v;
}

void TkwmPage::CMTextChanged(TMessage& m) {
    TCustomControl::CMTextChanged(m);
    // The caption is part of the tab's length, so the bar has to be drawn anew.
    if (holder_)
        holder_->RepaintTabBar();
}

void TkwmPage::Paint() {
    // The page's own border lines, except the edge that touches the bar.
    TCanvas* c = Canvas();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    // Without a holder there are no settings or styles to take the borders from, so only the
    // background is painted.
    if (!holder_)
        return;
    const TPageBorder borders = holder_->Settings()->PageBorders();
    const TTabBarAlign align = holder_->Settings()->TabAlign();
    c->Pen()->SetColor(holder_->TabActive()->BorderColor());
    c->Pen()->SetWidth(1);
    auto line = [c](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        c->MoveTo(x1, y1);
        c->LineTo(x2, y2);
    };
    const int32_t w = Width(), h = Height();
    if (borders.Contains(pbTop) && align != tbaTop)
        line(0, 0, w, 0);
    if (borders.Contains(pbLeft) && align != tbaLeft)
        line(0, 0, 0, h);
    // The right and bottom lines sit at w - 1 and h - 1, the last pixels inside the page; at w or
    // h they would be clipped away.
    if (borders.Contains(pbRight) && align != tbaRight)
        line(w - 1, 0, w - 1, h);
    if (borders.Contains(pbBottom) && align != tbaBottom)
        line(0, h - 1, w, h - 1);
}

// --- TkwmPageHolder -----------------------------------------------------------------------------

TkwmPageHolder::TkwmPageHolder(TComponent* owner)
    : TCustomControl(owner),
      settings_(std::make_unique<TkwmTabBarSettings>(this)),
      tabActive_(std::make_unique<TkwmTabStyle>(this)),
      tabOver_(std::make_unique<TkwmTabStyle>(this)),
      tabUp_(std::make_unique<TkwmTabStyle>(this)),
      tabFixedUp_(std::make_unique<TkwmTabStyle>(this)),
      disabledStyle_(std::make_unique<TkwmBaseButtonStyle>(this)) {
    SetTabStop(true);
    SetBounds(Left(), Top(), 289, 193);
    Font()->SetSize(8);
    tabBar_ = new TkwmTabBar(this, this);
    tabBar_->SetParent(this);
    pageMenu_ = new TPopupMenu(this);
    pageMenu_->SetOwnerDraw(true);
    // Gives the new bar its side and size. ApplySettings does nothing while tabBar_ is null, so
    // this call has to follow the bar's creation.
    ApplySettings();
}

TkwmPageHolder::~TkwmPageHolder() {
    // Set before anything is deleted: it keeps the page destructors from calling PageDestroyed and
    // turns Activate and RepaintTabBar into no-ops.
    destroying_ = true;
    // The pages and the bar go first, while the holder they report to is
    // whole.
    std::vector<TkwmPage*> pages = pages_;
    pages_.clear();
    for (TkwmPage* p : pages)
        delete p;
    delete tabBar_;
    // RepaintTabBar and ApplySettings test this pointer, so it must not keep pointing at the
    // deleted bar while the base classes are torn down.
    tabBar_ = nullptr;
}

bool TkwmPageHolder::Horizontal() const {
    return settings_->TabAlign() == tbaTop || settings_->TabAlign() == tbaBottom;
}

void TkwmPageHolder::ApplySettings() {
    if (!tabBar_)
        return;
    // A size of zero or less selects the default of 26. The value is the bar's height at the top
    // or bottom and its width at the left or right.
    const int32_t size = settings_->BarSize() <= 0 ? 26 : settings_->BarSize();
    switch (settings_->TabAlign()) {
        case tbaTop:
            tabBar_->SetAlign(alTop);
            tabBar_->SetHeight(size);
            break;
        case tbaBottom:
            tabBar_->SetAlign(alBottom);
            tabBar_->SetHeight(size);
            break;
        case tbaLeft:
            tabBar_->SetAlign(alLeft);
            tabBar_->SetWidth(size);
            break;
        case tbaRight:
            tabBar_->SetAlign(alRight);
            tabBar_->SetWidth(size);
            break;
    }
    tabBar_->SetColor(settings_->Color());
    RepaintTabBar();
}

void TkwmPageHolder::SetImages(TImageList* v) {
    images_ = v;
    RepaintTabBar();
}

void TkwmPageHolder::SetCloseButton(bool v) {
    closeButton_ = v;
    RepaintTabBar();
}

void TkwmPageHolder::RepaintTabBar() {
    if (tabBar_ && !destroying_)
        tabBar_->Repaint();
}

void TkwmPageHolder::Loaded() {
    TCustomControl::Loaded();
    disabledStyle_->SetColorFrom(0x808080);
    disabledStyle_->SetColorTo(clWhite);
    disabledStyle_->SetFontColor(clGray);
    // Set before RebuildPages, so the first activation already raises BeforeChange and
    // AfterChange, and BeforeChange can refuse it.
    loaded_ = true;
    RebuildPages();
}

void TkwmPageHolder::RebuildPages() {
    pages_.clear();
    // The list is collected from the child controls; the cast passes over the tab bar and other
    // children that are not pages.
    for (int32_t i = 0; i < ControlCount(); ++i)
        if (auto page = dynamic_cast<TkwmPage*>(Controls(i))) {
            page->holder_ = this;
            pages_.push_back(page);
        }
    // The stable sort keeps child order among equal indexes, such as several pages still at -1.
    // Stored indexes 5, -1 and 2 are sorted to -1, 2, 5 and then renumbered 0, 1, 2.
    std::stable_sort(pages_.begin(), pages_.end(),
                     [](TkwmPage* a, TkwmPage* b) { return a->pageIndex_ < b->pageIndex_; });
    Renumber();
    // The first page with a visible tab becomes active; if all tabs are hidden, none is activated
    // here.
    for (TkwmPage* p : pages_)
        if (p->tabVisible_) {
            Activate(p);
            break;
        }
    RepaintTabBar();
}

void TkwmPageHolder::Renumber() {
    // Makes each pageIndex_ equal to the page's position in pages_ again. activeIndex_ follows the
    // active page, so a move or removal in front of it changes the number without raising a change
    // event.
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->pageIndex_ = static_cast<int32_t>(i);
    if (active_)
        activeIndex_ = active_->pageIndex_;
}

void TkwmPageHolder::MovePage(TkwmPage* page, int32_t index) {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end()) {
        page->pageIndex_ = index;
        return;
    }
    pages_.erase(it);
    // The page is already out of the list, so the limit is the shortened size, which means "at the
    // end". With A, B, C, moving A to 2 gives B, C, A, and moving it to 9 is clamped to the same
    // result.
    index = std::clamp<int32_t>(index, 0, static_cast<int32_t>(pages_.size()));
    pages_.insert(pages_.begin() + index, page);
    Renumber();
    Invalidate();
    RepaintTabBar();
}

void TkwmPageHolder::Attach(TkwmPage* page, TkwmPageHolder* holder) {
    if (!page)
        return;
    // No holder means the page is to go away: it is deleted here, and its destructor tells the old
    // holder through PageDestroyed. A page already being destroyed is left alone, as a second
    // delete would free it twice.
    if (!holder) {
        if (!page->ComponentState().Contains(csDestroying))
            delete page;
        return;
    }
    page->SetParent(holder);
    page->holder_ = holder;
    page->SetColor(holder->Color());
    holder->pages_.push_back(page);
    // A page without a position takes the one it has just been given at the end of the list; a
    // position set earlier is kept.
    if (page->pageIndex_ == -1)
        page->pageIndex_ = static_cast<int32_t>(holder->pages_.size()) - 1;
    holder->RepaintTabBar();
}

void TkwmPageHolder::PageDestroyed(TkwmPage* page) {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it != pages_.end())
        pages_.erase(it);
    // History entries are blanked rather than erased; GoBack finds no position for a null entry
    // and steps over it.
    for (TkwmPage*& h : history_)
        if (h == page)
            h = nullptr;
    // Must come before Renumber and GoBack: Renumber reads active_, which would otherwise still
    // point at the page being destroyed.
    if (active_ == page) {
        active_ = nullptr;
        activeIndex_ = -1;
    }
    Renumber();
    GoBack();
    RepaintTabBar();
}

void TkwmPageHolder::ShowOnlyActive() {
    for (TkwmPage* p : pages_)
        p->SetVisible(p == active_);
}

void TkwmPageHolder::MarkAllShown() {
    for (TkwmPage* p : pages_)
        p->shown_ = true;
}

void TkwmPageHolder::Activate(TkwmPage* page) {
    // A null page is allowed and means "no active page"; a page that belongs to another holder is
    // ignored.
    if (destroying_ || page == active_ || (page && page->holder_ != this))
        return;
    if (loaded_ && BeforeChange) {
        bool canChange = true;
        // The handler gets the old and the new index, -1 standing for none. If it clears
        // canChange, the method returns before any state has changed.
        BeforeChange(this, activeIndex_, page ? page->pageIndex_ : -1, canChange);
        if (!canChange)
            return;
    }
    active_ = page;
    if (loaded_ && AfterChange)
        AfterChange(this, page ? page->pageIndex_ : -1);
    if (!page) {
        activeIndex_ = -1;
        ShowOnlyActive();
        RepaintTabBar();
        return;
    }
    // The test is made before the push, so the list levels off at 21 entries: the oldest of 21 is
    // dropped and the new one added.
    if (history_.size() > kHistoryLimit)
        history_.erase(history_.begin());
    history_.push_back(page);
    page->BringToFront();
    activeIndex_ = page->pageIndex_;
    tabBar_->hover_ = -1;
    // A tab that is already shown leaves the others where they are. Otherwise the shown tabs are
    // chosen anew around this one, those before it first. active_ is already set, so the measured
    // length includes the close cross.
    if (!page->shown_)
        RefillWindow(page->pageIndex_, true);
    ShowOnlyActive();
    RepaintTabBar();
}

void TkwmPageHolder::ActivateIndex(int32_t index) {
    // An index outside the list is passed on as null, which deactivates the current page instead
    // of failing.
    Activate(index >= 0 && index < PageCount() ? pages_[index] : nullptr);
}

// Marks the tabs from the first non-fixed one on as not shown but the tab
// at index, then fills the room around it with the tabs that fit.
void TkwmPageHolder::RefillWindow(int32_t index, bool backwardFirst) {
    const int32_t first = std::max(fixedTabs_, 0);
    for (int32_t i = first; i < PageCount(); ++i)
        pages_[i]->shown_ = false;
    // index must be a valid position. Its tab is marked whatever its length, and the neighbours
    // share what room is left.
    pages_[index]->shown_ = true;
    int32_t room = RecomputeRoom() - TabLength(pages_[index]);
    auto backward = [&] {
        for (int32_t i = index - 1; i >= first; --i)
            if (pages_[i]->tabVisible_) {
                room -= TabLength(pages_[i]);
                // The room goes on shrinking after a tab has failed to fit, so no shorter tab
                // further out can slip in and leave a hole. With 200 left and tabs of 80, the room
                // runs 120, 40, -40: two are shown. A tab that would leave exactly 0 is not shown.
                pages_[i]->shown_ = room > 0;
            }
    };
    auto forward = [&] {
        for (int32_t i = index + 1; i < PageCount(); ++i)
            if (pages_[i]->tabVisible_) {
                room -= TabLength(pages_[i]);
                pages_[i]->shown_ = room > 0;
            }
    };
    if (backwardFirst) {
        // Both directions draw on the same room, so the side filled first gets its tabs and the
        // other only what remains.
        backward();
        forward();
    } else {
        forward();
        backward();
    }
}

int32_t TkwmPageHolder::RecomputeRoom() const {
    int32_t room = (Horizontal() ? tabBar_->Width() : tabBar_->Height()) - settings_->StartOffset();
    // The smaller of the two keeps the start inside pages_ when FixedTabs exceeds the number of
    // pages.
    for (int32_t i = std::min(fixedTabs_ - 1, PageCount() - 1); i >= 1; --i)
        if (pages_[i]->tabVisible_) {
            room -= Horizontal() ? pages_[i]->tabRect_.Right : pages_[i]->tabRect_.Bottom;
            break;
        }
    // Room for the two scroll buttons. A bar 400 wide with StartOffset 10, no fixed tabs and the
    // buttons shown leaves 400 - 10 - 30 = 360.
    if (scrollShown_)
        room -= 2 * kScrollButton;
    return room;
}

int32_t TkwmPageHolder::TabLength(TkwmPage* page) const {
    TCanvas* c = tabBar_->Canvas();
    // Text is measured on the bar's canvas, so the holder's font is set first; another font left
    // there would give wrong lengths.
    c->Font()->Assign(*Font());
    const int32_t inset = settings_->Inset();
    // On a vertical bar the length is a height, taken from a sample text, so it is the same for
    // every page and counts neither image nor close cross.
    if (!Horizontal())
        return c->TextHeight("AT") + settings_->Gap() + 2 * inset + 2;
    // With a text width of 50, Gap 4 and Inset 6 this gives 50 + 4 + 12 + 2 = 68. An image 16 wide
    // adds 22, and the active tab's cross another 12, for 102.
    int32_t length = c->TextWidth(page->Caption()) + settings_->Gap() + 2 * inset + 2;
    if (images_ && page->imageIndex_ >= 0)
        length += images_->Width() + inset;
    if (page == active_)
        length += kCloseCross;
    return length;
}

void TkwmPageHolder::GoBack() {
    if (history_.empty())
        return;
    auto position = [this](TkwmPage* p) -> int32_t {
        auto it = std::find(pages_.begin(), pages_.end(), p);
        return it == pages_.end() ? -1 : static_cast<int32_t>(it - pages_.begin());
    };
    // The newest entry stands for the page being left; it is -1 when that page has just been
    // blanked by PageDestroyed.
    const int32_t current = position(history_.back());
    int32_t target = -1;
    if (history_.size() < 2) {
        history_.clear();
    } else {
        for (;;) {
            // Drops entries until one names an existing page other than the current one, or a
            // single entry is left, so back() never meets an empty list. For A, B, null, B it
            // skips the null and the second B and stops at A.
            history_.pop_back();
            const int32_t last = position(history_.back());
            if (history_.size() == 1 || (last >= 0 && last != current))
                break;
        }
        target = position(history_.back());
    }
    // Without a usable entry the first page is taken, or none if the list is empty.
    if (target >= 0)
        Activate(pages_[target]);
    else
        Activate(pages_.empty() ? nullptr : pages_.front());
}

void TkwmPageHolder::CloseActivePage() {
    if (!closeButton_)
        return;
    TPageCloseAction action = pcaClose;
    // The handler can replace the default pcaClose: pcaDeStack leaves the page in place and only
    // goes back, pcaNone does nothing.
    if (OnPageClose)
        OnPageClose(this, activeIndex_, action);
    // Remembered for KeyDown, where F4 without a close button goes back only if the last answer
    // was pcaDeStack.
    lastCloseAction_ = action;
    switch (action) {
        case pcaClose:
            // Deleting the page also removes it from the list and selects the next one, by way of
            // its destructor and PageDestroyed.
            if (active_)
                Attach(active_, nullptr);
            RepaintTabBar();
            break;
        case pcaDeStack:
            GoBack();
            break;
        case pcaNone:
            break;
    }
}

void TkwmPageHolder::KeyDown(uint16_t& key, TShiftState shift) {
    if (key == VK_F4) {
        if (closeButton_)
            CloseActivePage();
        else if (lastCloseAction_ == pcaDeStack)
            GoBack();
        // F4 is used up even when neither branch acted, and the inherited handler does not see it.
        key = 0;
        return;
    }
    TCustomControl::KeyDown(key, shift);
}

void TkwmPageHolder::Resize() {
    TCustomControl::Resize();
    // The choice of shown tabs was made for the old size, so it is dropped.
    if (scrollShown_)
        MarkAllShown();
}

void TkwmPageHolder::Paint() {
    TCustomControl::Paint();
    RepaintTabBar();
}

// --- the page menu -------------------------------------------------------------------------------

void TkwmPageHolder::PopupPageMenu() {
    // The menu is closed before its items are cleared, then filled afresh on each call so that
    // captions and indexes match the current pages.
    pageMenu_->CloseMenu();
    TMenuItem* items = pageMenu_->Items();
    items->Clear();
    // A holder without a name leaves its items unnamed: the index alone is
    // no component name.
    auto add = [&](const std::string& caption, int32_t tag, const std::string& suffix) {
        auto item = new TMenuItem(nullptr);
        item->SetCaption(caption);
        // The tag is the page's index, or a negative number for Reset and the separator;
        // MenuItemStyle chooses the colours by it.
        item->SetTag(tag);
        if (!Name().empty())
            item->SetName(Name() + suffix);
        item->OnDrawItem = [this, item](TObject*, TCanvas* canvas, TRect rect, bool selected) {
            DrawPageMenuItem(canvas, rect, *item, selected);
        };
        items->Add(item);
        return item;
    };
    add("Reset", -1, "R")->OnClick = [this](TObject*) {
        // Marking the tabs first means Activate finds the first one shown and does not choose a
        // new set around it.
        if (scrollShown_)
            MarkAllShown();
        ActivateIndex(0);
    };
    add("-", -2, "s");
    for (TkwmPage* p : pages_) {
        if (!p->tabVisible_)
            continue;
        // The click handler keeps the index, not the page pointer, so it holds no reference to a
        // page that may be gone by then.
        const int32_t tag = p->pageIndex_;
        add(p->Caption(), tag, std::to_string(tag))->OnClick = [this, tag](TObject*) {
            ActivateIndex(tag);
        };
    }
    const TPoint at = GetCursorPos();
    pageMenu_->Popup(at.X, at.Y);
}

TkwmBaseButtonStyle* TkwmPageHolder::MenuItemStyle(int32_t tag, bool highlighted) const {
    // The first match wins: highlighted, active, under the mouse, fixed, plain. With two fixed
    // tabs and page 1 active, tag 1 gets the active style although it is also fixed.
    if (highlighted)
        return tabOver_.get();
    if (tag == activeIndex_)
        return tabActive_.get();
    if (tag == tabBar_->hover_)
        return tabOver_.get();
    if (tag < fixedTabs_)
        return tabFixedUp_.get();
    return tabUp_.get();
}

void TkwmPageHolder::DrawPageMenuItem(TCanvas* canvas, const TRect& rect, const TMenuItem& item,
                                      bool highlighted) const {
    const TkwmBaseButtonStyle* s = MenuItemStyle(item.Tag(), highlighted);
    GradientFill(canvas, rect, s->ColorFrom(), s->ColorTo(), s->Direction(), 25);
    canvas->Font()->SetColor(s->FontColor());
    // The clear brush keeps TextOut from filling a box behind the text and covering the gradient.
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOut(2, rect.Top + 2, item.StrippedCaption());
}
