#pragma once
// Grid styles: the look of a grid that is not tied to its columns. The
// title gradient, zebra stripes of the data rows, and the colours of the
// current and selected rows. TkwmGridStyle serves every painted grid;
// TkwmDBGridStyle adds the title row height and the vertical scroll bar
// policy of the DB grid. A style is bound to the grid that owns it and
// makes it repaint when a setting changes to a new value.

#include <cstdint>
#include <memory>

#include "controls/rxutils.h"
#include "platform/rtl/persistent.h"
#include "platform/ui/controls.h"

// A row colour set: background and font colour.
class TRowParams : public TPersistent {
    VOD_CLASS(TRowParams, TPersistent)

public:
    TRowParams(TColor color, TColor fontColor) : color_(color), fontColor_(fontColor) {}
    void Assign(const TPersistent* source) override;
    TColor Color() const { return color_; }
    void SetColor(TColor v) { color_ = v; }
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor v) { fontColor_ = v; }

private:
    TColor color_;
    TColor fontColor_;
};

class TSelectedRowParams : public TRowParams {
    VOD_CLASS(TSelectedRowParams, TRowParams)

public:
    TSelectedRowParams() : TRowParams(clAqua, clBlack) {}
};

class TActiveRowParams : public TRowParams {
    VOD_CLASS(TActiveRowParams, TRowParams)

public:
    TActiveRowParams() : TRowParams(clYellow, clBlack) {}
    void Assign(const TPersistent* source) override;
    bool Bold() const { return bold_; }
    void SetBold(bool v) { bold_ = v; }

private:
    bool bold_ = true;
};

class TEvenRowParams : public TRowParams {
    VOD_CLASS(TEvenRowParams, TRowParams)

public:
    TEvenRowParams() : TRowParams(0xE5E5E5, clBlack) {}
};

class TOddRowParams : public TRowParams {
    VOD_CLASS(TOddRowParams, TRowParams)

public:
    TOddRowParams() : TRowParams(clCream, clBlack) {}
};

// Colours of the current row and of selected rows.
class TkwmDBGridHighlighting : public TPersistent {
    VOD_CLASS(TkwmDBGridHighlighting, TPersistent)

public:
    explicit TkwmDBGridHighlighting(TControl* grid);
    ~TkwmDBGridHighlighting() override;
    void Assign(const TPersistent* source) override;
    bool UseSelected() const { return useSelected_; }
    void SetUseSelected(bool v);
    TSelectedRowParams* Selected() const { return selected_.get(); }
    void SetSelected(TSelectedRowParams* v) { selected_->Assign(v); }
    TActiveRowParams* Active() const { return active_.get(); }
    void SetActive(TActiveRowParams* v) { active_->Assign(v); }

private:
    TControl* grid_;
    bool useSelected_ = true;
    std::unique_ptr<TSelectedRowParams> selected_;
    std::unique_ptr<TActiveRowParams> active_;
};

// The two colour sets data rows alternate between.
class TkwmDBGridStripes : public TPersistent {
    VOD_CLASS(TkwmDBGridStripes, TPersistent)

public:
    TkwmDBGridStripes();
    ~TkwmDBGridStripes() override;
    void Assign(const TPersistent* source) override;
    TEvenRowParams* EvenRows() const { return evenRows_.get(); }
    void SetEvenRows(TEvenRowParams* v) { evenRows_->Assign(v); }
    TOddRowParams* OddRows() const { return oddRows_.get(); }
    void SetOddRows(TOddRowParams* v) { oddRows_->Assign(v); }

private:
    std::unique_ptr<TEvenRowParams> evenRows_;
    std::unique_ptr<TOddRowParams> oddRows_;
};

class TkwmGridStyle : public TPersistent {
    VOD_CLASS(TkwmGridStyle, TPersistent)

public:
    explicit TkwmGridStyle(TControl* grid);
    ~TkwmGridStyle() override;
    void Assign(const TPersistent* source) override;
    TControl* Grid() const { return grid_; }

    bool UseStripes() const { return useStripes_; }
    void SetUseStripes(bool v);
    TkwmGradientDraw* Title() const { return title_.get(); }
    void SetTitle(TkwmGradientDraw* v);
    TkwmDBGridHighlighting* Highlighting() const { return highlighting_.get(); }
    void SetHighlighting(TkwmDBGridHighlighting* v);
    TkwmDBGridStripes* Stripes() const { return stripes_.get(); }
    void SetStripes(TkwmDBGridStripes* v);

protected:
    // Repaints the bound grid.
    void Changed();

private:
    TControl* grid_;
    bool useStripes_ = false;
    std::unique_ptr<TkwmGradientDraw> title_;
    std::unique_ptr<TkwmDBGridHighlighting> highlighting_;
    std::unique_ptr<TkwmDBGridStripes> stripes_;
};

class TkwmDBGridStyle : public TkwmGridStyle {
    VOD_CLASS(TkwmDBGridStyle, TkwmGridStyle)

public:
    static constexpr int32_t kMinTitleHeight = 20;
    explicit TkwmDBGridStyle(TControl* grid) : TkwmGridStyle(grid) {}
    void Assign(const TPersistent* source) override;
    int32_t TitleHeight() const { return titleHeight_; }
    // Stores at least kMinTitleHeight and repaints.
    void SetTitleHeight(int32_t v);
    // The vertical scroll bar shows always, not only when rows overflow.
    bool VScroller() const { return vScroller_; }
    void SetVScroller(bool v) { vScroller_ = v; }

private:
    int32_t titleHeight_ = kMinTitleHeight;
    bool vScroller_ = false;
};
