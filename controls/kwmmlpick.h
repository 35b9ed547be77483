#pragma once
// The multi-level pick list: TkwmMLPickForm shows choice lines one level
// at a time (items with sub-items open their level in place, the title row
// shows the open path), and TkwmPickListLauncher, a popup menu that opens
// the form with its Choices instead of menu items.
//
// Choice line: zero or more level marks "\xAC" (a line with n marks is on
// level n + 1 and follows its parent), the caption up to "~" ("--" and
// "==" are separators), then after "~" the command number, optionally ","
// and an image index, optionally "," and flag letters: h hidden, d
// disabled, c checked (V, E and U are the written forms of the defaults).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dropdownform.h"
#include "platform/ui/menus.h"

class TDrawGrid;
class TImageList;
class TStrings;
class TStringList;
class TkwmDBGridStyle;
class TBitmap;

constexpr char kPickLevelMark = '\xAC';

struct TkwmPickRecord {
    std::string Path;  // the ancestors' captions joined with "\" (the pick form's)
    bool Leaf = true;
    std::string Levels;  // the level marks
    std::string Caption;
    int32_t Command = 0;
    int32_t ImageIndex = -1;
    bool Visible = true;
    bool Enabled = true;
    bool Checked = false;
};

// Reads one choice line.
TkwmPickRecord ParsePickLine(const std::string& line);
// The written form of a record: marks and caption alone when command,
// image and flags hold their defaults.
std::string FormatPickRecord(const TkwmPickRecord& record);

// Addresses one choice line: kind 0 by position, kind 1 by caption.
struct TOverloadIndex {
    uint8_t Kind = 0;
    int32_t Position = 0;
    std::string Caption;
    static TOverloadIndex FromIndex(int32_t index) { return TOverloadIndex{0, index, {}}; }
    static TOverloadIndex FromCaption(const std::string& caption) {
        return TOverloadIndex{1, 0, caption};
    }
};

using TkwmPickResultEvent =
    std::function<void(const std::string& ResultKey, const std::string& ResultPath, int32_t Tag)>;

class TkwmMLPickForm : public TfmDropDown {
    VOD_CLASS(TkwmMLPickForm, TfmDropDown)

public:
    static constexpr int32_t kMaxRows = 25;

    explicit TkwmMLPickForm(TComponent* owner);
    ~TkwmMLPickForm() override;

    void Setup(TStrings* strings, TImageList* images, bool allowChecked);

    TDrawGrid* Selections() const { return selections_; }
    TImageList* Glyphs() const { return glyphs_.get(); }
    TkwmDBGridStyle* GridStyle() const { return style_.get(); }
    const std::vector<TkwmPickRecord>& Items() const { return items_; }
    const std::string& OpenPath() const { return openPath_; }
    int32_t HotRow() const { return hotRow_; }
    // The item shown in a grid row (-1 for none).
    int32_t ItemAtRow(int32_t row) const;
    int32_t RowsInUse() const { return static_cast<int32_t>(rows_.size()); }
    int32_t FixedRows() const { return fixedRows_; }
    bool AllowChecked() const { return allowChecked_; }
    // The last click that chose an item was in the icon column.
    bool CheckedClick() const { return checkedClick_; }

    // Opens the sub-level of the item in row; false for a leaf.
    bool EnterItem(int32_t row);
    // Shows the level above the open one (nothing at the top).
    void GoUp();
    void ShowLevel(const std::string& path);

    TkwmPickResultEvent OnResult;
    TNotifyEvent OnEsc;

protected:
    void DoShow() override;

private:
    void DrawCell(int32_t col, int32_t row, TRect rect);
    void KeyDownHandler(uint16_t& key, TShiftState shift);
    void KeyUpHandler(uint16_t& key, TShiftState shift);
    void KeyPressHandler(char& key);
    void MouseMoveHandler(int32_t x, int32_t y);
    void MouseUpHandler(TMouseButton button, int32_t x, int32_t y);
    // Enter or Enter-like choice of the item in row.
    void Choose(int32_t row, bool inIconColumn);
    void SetHot(int32_t row);
    void MoveMouseToFirstRow();
    void Place(int32_t width, int32_t height);
    static bool IsSeparator(const std::string& caption) {
        return caption == "--" || caption == "==";
    }

    TDrawGrid* selections_ = nullptr;
    std::unique_ptr<TImageList> glyphs_;
    std::unique_ptr<TkwmDBGridStyle> style_;
    std::vector<TkwmPickRecord> items_;
    std::vector<int32_t> rows_;  // item per grid row below the title row
    std::string openPath_;
    int32_t hotRow_ = -1;
    TImageList* images_ = nullptr;  // not owned
    bool allowChecked_ = false;
    bool checkedClick_ = false;
    bool setUp_ = false;
    int32_t fixedRows_ = 0;
    int32_t anchorX_ = -1, anchorY_ = -1;
    int32_t vertical_ = 2, horizontal_ = 2;  // 2 undecided, 0 below/right, 1 above/left
    int32_t overallWidth_ = 0, overallHeight_ = 0;
    int32_t largestWidth_ = 0;
};

using TkwmGetPickListResult =
    std::function<void(std::string& ResultKey, std::string& ResultPath, int32_t Tag)>;

class TkwmPickListLauncher : public TPopupMenu {
    VOD_CLASS(TkwmPickListLauncher, TPopupMenu)

public:
    explicit TkwmPickListLauncher(TComponent* owner);
    ~TkwmPickListLauncher() override;

    TNotifyEvent OnESCkey;
    bool DoClickOnClose() const { return doClickOnClose_; }
    void SetDoClickOnClose(bool v) { doClickOnClose_ = v; }
    bool AllowChecked() const { return allowChecked_; }
    void SetAllowChecked(bool v) { allowChecked_ = v; }
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* v) { images_ = v; }
    int32_t Count() const;
    TStringList* Choices() const { return choices_.get(); }
    void SetChoices(TStrings* value);
    TkwmGetPickListResult GetPickListResult;

    // Opens the pick form at screen point (X, Y); -1 takes the mouse
    // pointer's coordinate. Nothing opens when no form of the application
    // lies under the point and none is active.
    void Popup(int32_t X, int32_t Y) override;
    void PopupAt(int32_t X, int32_t Y) { Popup(X, Y); }

    // The parsed line addressed (false when it does not exist).
    bool GetItem(const TOverloadIndex& item, TkwmPickRecord& record) const;
    int32_t IndexOfChoice(const std::string& caption) const;
    bool GetItemFlag(const TOverloadIndex& item, int32_t flag) const;
    bool GetChecked(const TOverloadIndex& item) const { return GetItemFlag(item, 2); }
    void SetItemFlag(const TOverloadIndex& item, bool value, int32_t flag);
    void SetChecked(const TOverloadIndex& item, bool value) { SetItemFlag(item, value, 2); }
    static std::string FormatItem(const TkwmPickRecord& record) { return FormatPickRecord(record); }

    // The pick form while it is open (nullptr otherwise).
    TkwmMLPickForm* PickForm() const { return pickForm_; }

private:
    int32_t LineOf(const TOverloadIndex& item) const;
    void PickResult(const std::string& caption, const std::string& path, int32_t command);

    bool doClickOnClose_ = false;
    bool allowChecked_ = false;
    TImageList* images_ = nullptr;  // not owned
    std::unique_ptr<TStringList> choices_;
    TkwmMLPickForm* pickForm_ = nullptr;
};
