#pragma once
// A tabbed page container: TkwmPageHolder holds TkwmPage children (each
// filling the holder's client area) and a painted tab bar, TkwmTabBar,
// along one of its edges. One page is active and visible at a time. The
// holder keeps a history of activated pages, so closing a page returns to
// the one used before; the close cross of the active tab and the F4 key
// close pages through an event that may refuse or redirect. When the tabs
// do not fit, two scroll buttons and a page menu appear on the bar.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/rxutils.h"
#include "platform/rtl/enumset.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/regions.h"

enum class TTabBarAlign { tbaTop, tbaBottom, tbaLeft, tbaRight };
using enum TTabBarAlign;
enum class TPageBorderEdge { pbTop, pbLeft, pbBottom, pbRight };
using enum TPageBorderEdge;
using TPageBorder = TSet<TPageBorderEdge>;
enum class TPageCloseAction { pcaNone, pcaClose, pcaDeStack };
using enum TPageCloseAction;

class TkwmPageHolder;
class TkwmTabBar;

using TPageCloseEvent =
    std::function<void(TObject* Sender, int32_t PageIndex, TPageCloseAction& PageCloseAction)>;
using TPageIndexEvent = std::function<void(TObject* Sender, int32_t PageIndex)>;
using TPageChangingEvent = std::function<void(TObject* Sender, const int32_t PageIndex,
                                              const int32_t PageWanted, bool& CanChange)>;

// The look and layout of the tab bar; every change applies to the bar.
class TkwmTabBarSettings : public TPersistent {
    VOD_CLASS(TkwmTabBarSettings, TPersistent)

public:
    explicit TkwmTabBarSettings(TkwmPageHolder* holder) : holder_(holder) {}
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;

    int32_t CornerRounding() const { return cornerRounding_; }
    void SetCornerRounding(int32_t v) { Store(cornerRounding_, v); }
    TPageBorder PageBorders() const { return pageBorders_; }
    void SetPageBorders(TPageBorder v) { Store(pageBorders_, v); }
    int32_t StartOffset() const { return startOffset_; }
    void SetStartOffset(int32_t v) { Store(startOffset_, v); }
    int32_t TopOffset() const { return topOffset_; }
    void SetTopOffset(int32_t v) { Store(topOffset_, v); }
    int32_t Gap() const { return gap_; }
    void SetGap(int32_t v) { Store(gap_, v); }
    int32_t Inset() const { return inset_; }
    void SetInset(int32_t v) { Store(inset_, v); }
    TTabBarAlign TabAlign() const { return tabAlign_; }
    void SetTabAlign(TTabBarAlign v) { Store(tabAlign_, v); }
    TColor Color() const { return color_; }
    void SetColor(TColor v) { Store(color_, v); }
    int32_t TabWidth() const { return tabWidth_; }
    void SetTabWidth(int32_t v) { Store(tabWidth_, v); }
    int32_t BarSize() const { return barSize_; }
    // Values below 24 are ignored.
    void SetBarSize(int32_t v) {
        if (v >= 24)
            Store(barSize_, v);
    }

private:
    template <class T>
    void Store(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        Apply();
    }
    void Apply();
    TkwmPageHolder* holder_;
    int32_t cornerRounding_ = 0;
    TPageBorder pageBorders_{pbTop};
    int32_t startOffset_ = 0;
    int32_t topOffset_ = 2;
    int32_t gap_ = 0;
    int32_t inset_ = 8;
    TTabBarAlign tabAlign_ = tbaTop;
    TColor color_ = clBtnFace;
    int32_t tabWidth_ = 0;
    int32_t barSize_ = 24;
};

// A page: a plain container that fills its holder's client area.
class TkwmPage : public TCustomControl {
    VOD_CLASS(TkwmPage, TCustomControl)

public:
    explicit TkwmPage(TComponent* owner);
    ~TkwmPage() override;

    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool v);
    int32_t ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int32_t v);
    int32_t PageIndex() const { return pageIndex_; }
    void SetPageIndex(int32_t v);
    TkwmPageHolder* Holder() const { return holder_; }
    TRect TabRect() const { return tabRect_; }
    TRect ImageRect() const { return imageRect_; }
    // Whether the tab lies in the visible window of tabs.
    bool TabShown() const { return shown_; }

protected:
    void Paint() override;
    void CMTextChanged(TMessage& m) override;

private:
    friend class TkwmPageHolder;
    friend class TkwmTabBar;
    TkwmPageHolder* holder_ = nullptr;
    bool tabVisible_ = true;
    int32_t imageIndex_ = -1;
    int32_t pageIndex_ = -1;
    TRect tabRect_{}, imageRect_{};
    bool shown_ = true;
};

// The strip on which the holder paints its tabs; it reports mouse input
// back to the holder.
class TkwmTabBar : public TCustomControl {
    VOD_CLASS(TkwmTabBar, TCustomControl)

public:
    TkwmTabBar(TComponent* owner, TkwmPageHolder* holder);
    // The index of the tab under a bar point, or -1.
    int32_t TabAt(int32_t x, int32_t y) const;
    int32_t HoverTab() const { return hover_; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void CMMouseLeave(TMessage& m) override;

private:
    friend class TkwmPageHolder;
    TkwmPageHolder* holder_;
    int32_t hover_ = -1;
    int32_t lastHover_ = -1;
};

class TkwmPageHolder : public TCustomControl {
    VOD_CLASS(TkwmPageHolder, TCustomControl)

public:
    explicit TkwmPageHolder(TComponent* owner);
    ~TkwmPageHolder() override;

    TImageList* Images() const { return images_; }
    void SetImages(TImageList* v);
    TkwmTabBarSettings* Settings() const { return settings_.get(); }
    void SetSettings(TkwmTabBarSettings* v) {
        if (v)
            settings_->Assign(v);
    }
    int32_t FixedTabs() const { return fixedTabs_; }
    void SetFixedTabs(int32_t v) {
        fixedTabs_ = v;
        RepaintTabBar();
    }
    bool CloseButton() const { return closeButton_; }
    void SetCloseButton(bool v);
    TkwmTabStyle* TabActive() const { return tabActive_.get(); }
    TkwmTabStyle* TabOver() const { return tabOver_.get(); }
    TkwmTabStyle* TabUp() const { return tabUp_.get(); }
    TkwmTabStyle* TabFixedUp() const { return tabFixedUp_.get(); }
    void SetTabActive(TkwmTabStyle* v) { tabActive_->Assign(v); }
    void SetTabOver(TkwmTabStyle* v) { tabOver_->Assign(v); }
    void SetTabUp(TkwmTabStyle* v) { tabUp_->Assign(v); }
    void SetTabFixedUp(TkwmTabStyle* v) { tabFixedUp_->Assign(v); }
    TkwmBaseButtonStyle* DisabledStyle() const { return disabledStyle_.get(); }

    TPageCloseEvent OnPageClose;
    TPageIndexEvent OnPageGlyphClick;
    TPageChangingEvent BeforeChange;
    TPageIndexEvent AfterChange;
    TPageIndexEvent OnTabRightClick;

    int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
    TkwmPage* Pages(int32_t index) const { return pages_.at(index); }
    TkwmPage* ActivePage() const { return active_; }
    int32_t ActivePageIndex() const { return activeIndex_; }
    TkwmTabBar* TabBar() const { return tabBar_; }
    TPopupMenu* PageMenu() const { return pageMenu_; }
    const std::vector<TkwmPage*>& History() const { return history_; }

    void Loaded() override;
    void RebuildPages();
    void Activate(TkwmPage* page);
    void ActivateIndex(int32_t index);
    // Makes page a page of holder; with no holder the page is freed.
    static void Attach(TkwmPage* page, TkwmPageHolder* holder);
    // Closes the active page as the close cross and F4 do.
    void CloseActivePage();
    void GoBack();
    // The page a scroll button steps to.
    TkwmPage* NextVisiblePage(TkwmPage* page, bool forward);
    void PopupPageMenu();
    // The style a page menu item is drawn with, and its drawing.
    TkwmBaseButtonStyle* MenuItemStyle(int32_t tag, bool highlighted) const;
    void DrawPageMenuItem(TCanvas* canvas, const TRect& rect, const TMenuItem& item,
                          bool highlighted) const;

    // Painting state of the bar.
    bool ScrollButtonsShown() const { return scrollShown_; }
    TRect NextButtonRect() const { return nextRect_; }
    TRect PrevButtonRect() const { return prevRect_; }
    TRect CloseCrossRect() const { return closeRect_; }
    void RepaintTabBar();

protected:
    void Paint() override;
    void Resize() override;
    void KeyDown(uint16_t& key, TShiftState shift) override;

private:
    friend class TkwmPage;
    friend class TkwmTabBar;
    friend class TkwmTabBarSettings;
    bool Horizontal() const;
    void ApplySettings();
    void Renumber();
    void MovePage(TkwmPage* page, int32_t index);
    void PageDestroyed(TkwmPage* page);
    void ShowOnlyActive();
    void MarkAllShown();
    int32_t RecomputeRoom() const;
    int32_t TabLength(TkwmPage* page) const;
    void RefillWindow(int32_t index, bool backwardFirst);
    // The bar's painting.
    void PaintBar(TCanvas* canvas);
    void LayoutAndPaintTabs(TCanvas* canvas);
    void PaintTab(TCanvas* canvas, TkwmPage* page, TRect& rect, const TkwmBaseButtonStyle& style,
                  bool active, int32_t textHeight);
    void PlaceTabContent(TRect& rect, int32_t imageWidth, int32_t imageHeight, int32_t textHeight,
                         const std::string& caption, TPoint& imagePos, TPoint& captionPos) const;
    void PaintCloseCross(TCanvas* canvas, const TRect& rect);
    void PaintScrollButton(TCanvas* canvas, int32_t which);
    void FillRegion(TCanvas* canvas, const TRegion& region, const TRect& rect,
                    const TkwmBaseButtonStyle& style);
    void BarMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void BarMouseMove(int32_t x, int32_t y);

    TImageList* images_ = nullptr;
    std::unique_ptr<TkwmTabBarSettings> settings_;
    int32_t fixedTabs_ = -1;
    bool closeButton_ = false;
    std::unique_ptr<TkwmTabStyle> tabActive_, tabOver_, tabUp_, tabFixedUp_;
    std::unique_ptr<TkwmBaseButtonStyle> disabledStyle_;
    TkwmTabBar* tabBar_ = nullptr;
    TPopupMenu* pageMenu_ = nullptr;
    std::vector<TkwmPage*> pages_;
    TkwmPage* active_ = nullptr;
    int32_t activeIndex_ = -1;
    std::vector<TkwmPage*> history_;  // freed pages become nullptr
    TPageCloseAction lastCloseAction_ = pcaNone;
    bool loaded_ = false;
    bool destroying_ = false;
    // The bar's painting state.
    bool scrollShown_ = false;
    bool scrollDrawn_ = false;
    int32_t hotScroll_ = 2;
    TRect nextRect_{}, prevRect_{}, closeRect_{};
    TPoint lastTabEnd_{};
    int32_t activeSpanStart_ = 0, activeSpanEnd_ = 0;
    bool activeSpanSet_ = false;
};
