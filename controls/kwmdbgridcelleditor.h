#pragma once
// The DB grid's in-place cell editor. Per column it lets the user type,
// filtered by the column's editor kind, or opens a drop-down picker over
// the cell and writes the picker's result into the column's field. A small
// gradient button at its right edge opens the picker with the mouse.
// TkwmDBEditParams says how one column is edited; every column owns one and
// the editor owns a working copy the grid fills for the cell being edited.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/kwmcelleditcommons.h"
#include "controls/kwmdbgridcelleditor_pickers.h"
#include "platform/db/fields.h"
#include "platform/rtl/persistent.h"
#include "platform/ui/grids.h"

class TkwmDBGrid;
class TkwmDBEditParams;
class TImageList;
class TPopupMenu;

// A column's routine for kwmEdProg cells (Sender: the grid).
using TkwmEditProgEvent =
    std::function<void(TObject* Sender, TField* Field, TkwmDBEditParams* EditProps)>;
// Lets the user change a picker's result before it is stored (Sender: the
// field).
using TkwmEditResultEvent =
    std::function<void(TObject* Sender, std::string& EditResult, std::string& Additional)>;

class TkwmDBEditParams : public TPersistent {
    VOD_CLASS(TkwmDBEditParams, TPersistent)

public:
    TkwmDBEditParams();
    ~TkwmDBEditParams() override;

    TAfterKeyPress AllowedInput() const { return allowedInput_; }
    void SetAllowedInput(TAfterKeyPress v) { allowedInput_ = v; }
    TAutoEditType AutoEditType() const { return autoEditType_; }
    void SetAutoEditType(TAutoEditType v) { autoEditType_ = v; }
    TkwmEditors CellEditor() const { return cellEditor_; }
    void SetCellEditor(TkwmEditors v) { cellEditor_ = v; }
    TDateTimeEditParams* DateTime() const { return dateTime_.get(); }
    void SetDateTime(TDateTimeEditParams* v) { dateTime_->Assign(v); }
    TLookupEditParams* Lookup() const { return lookup_.get(); }
    void SetLookup(TLookupEditParams* v) { lookup_->Assign(v); }
    TNumericEditParams* Numbers() const { return numbers_.get(); }
    void SetNumbers(TNumericEditParams* v) { numbers_->Assign(v); }
    TSimpleEditParams* Simple() const { return simple_.get(); }
    void SetSimple(TSimpleEditParams* v) { simple_->Assign(v); }
    TMLPickParams* PickList() const { return pickList_.get(); }
    void SetPickList(TMLPickParams* v) { pickList_->Assign(v); }
    const std::string& MultiDelim() const { return multiDelim_; }
    void SetMultiDelim(const std::string& v) { multiDelim_ = v; }

    // Run-time settings the grid fills for the editor's copy.
    bool Editable = false;
    TAddictSpell* Spell = nullptr;
    int32_t ColumnWidth = 0;
    TField* Field = nullptr;
    TStrings* PickItems = nullptr;  // the column's pick list
    TImageList* Images = nullptr;   // the grid's images
    TkwmEditProgEvent EditProg;
    TkwmEditResultEvent OnEditResult;

private:
    TAfterKeyPress allowedInput_ = akpDefault;
    TAutoEditType autoEditType_ = kwmAETField;
    TkwmEditors cellEditor_ = kwmEdDefault;
    std::unique_ptr<TDateTimeEditParams> dateTime_;
    std::unique_ptr<TLookupEditParams> lookup_;
    std::unique_ptr<TNumericEditParams> numbers_;
    std::unique_ptr<TSimpleEditParams> simple_;
    std::unique_ptr<TMLPickParams> pickList_;
    std::string multiDelim_ = "\r\n";
};

// The editor's 14 x 14 drop-down button: a vertical gradient face with a
// frame, hot colours under the mouse and swapped colours while pressed.
class TedButton : public TCustomControl {
    VOD_CLASS(TedButton, TCustomControl)

public:
    explicit TedButton(TComponent* owner);
    TColor NormalTop() const { return normalTop_; }
    TColor NormalBottom() const { return normalBottom_; }
    TColor HotTop() const { return hotTop_; }
    TColor HotBottom() const { return hotBottom_; }
    TColor FrameColor() const { return frameColor_; }
    void SetColours(TColor normalTop, TColor normalBottom, TColor hotTop, TColor hotBottom);
    void SetFrameColor(TColor v);
    bool Hot() const { return hot_; }
    bool Pressed() const { return pressed_; }
    // The colours the face is drawn with now.
    TColor FaceTop() const;
    TColor FaceBottom() const;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

    // Entering or leaving the button (the owning editor redraws its frame).
    TNotifyEvent OnHotChanged;
    // The pointer left the button other than into the editor's text.
    TNotifyEvent OnLeftAway;
    // The button was shown or hidden (the owning editor gives its text the
    // room the button leaves).
    TNotifyEvent OnVisibleChanged;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;
    void CMVisibleChanged(TMessage& m) override;

private:
    TColor normalTop_ = clNavy, normalBottom_ = clAqua;
    TColor hotTop_ = clRed, hotBottom_ = clWhite;
    TColor frameColor_ = clBlack;
    bool hot_ = false;
    bool pressed_ = false;
};

class TkwmDBCellEditor : public TInplaceEdit {
    VOD_CLASS(TkwmDBCellEditor, TInplaceEdit)

public:
    explicit TkwmDBCellEditor(TComponent* owner);
    ~TkwmDBCellEditor() override;

    TkwmDBGrid* DBGrid() const;
    TColor ColorEditing() const { return colorEditing_; }
    void SetColorEditing(TColor v);
    bool ButtonWanted() const { return buttonWanted_; }
    void SetButtonWanted(bool v);
    TedButton* Button() const { return button_; }
    // The working parameters of the cell being edited.
    TkwmDBEditParams* Params() const { return params_.get(); }

    // Opens the picker of the prepared kind with its top-left corner at grid
    // client point (x, y).
    void ShowPicker(int32_t x, int32_t y);
    // Where a picker of width x height opens for grid client point (x, y):
    // a screen point kept inside the work area.
    TPoint PlacePicker(int32_t x, int32_t y, int32_t width, int32_t height) const;
    void Clear() override;

    // Editor state (read by tests and the grid).
    bool ResultWriting() const { return resultWriting_; }
    bool DropDownRequested() const { return dropDownRequested_; }
    void SetDropDownRequested(bool v) { dropDownRequested_ = v; }
    bool KeyModified() const { return keyModified_; }
    const std::string& PendingExpression() const { return pendingExpression_; }

    // Picker results.
    void DateTimeResult();
    void CalculatorResult();
    void LookupResult(const std::string& key, const std::string& display,
                      const std::string& targetField);
    void PickListResult(const std::string& resultKey, const std::string& resultPath, int32_t tag);
    void LongTextResult();

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void BoundsChanged() override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void DblClick() override;
    void WMPaint(TMessage& m) override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;
    void CMExit(TMessage& m) override;
    void WMKillFocus(TMessage& m) override;

private:
    friend class TkwmDBGrid;
    void ButtonClick(TObject* sender);
    void UpdateTextRect();
    void DrawFrame();
    // Writes text into the field: edit state first, then its text value.
    void WriteField(TField* field, const std::string& text);
    // Writes typed text into a memo or other blob field, which ignores
    // display-text writes; false when there was none to write.
    bool CommitTypedBlob();
    // The editor's text as field's value: a memo whose column marks line
    // breaks gets them back.
    std::string TypedText(TField* field) const;
    void TypeIntoGrid(const std::string& text);
    // Typing filters by kind; each may discard (key := 0) or consume.
    void NumericFilter(char& key);
    void DateTimeFilter(char& key);
    void CommitTypedDate();
    template <class Picker>
    void RunPicker(Picker* picker, int32_t x, int32_t y);

    TedButton* button_ = nullptr;  // a child: freed with the editor
    std::unique_ptr<TkwmDBEditParams> params_;
    std::unique_ptr<TPopupMenu> popup_;
    TColor colorEditing_ = 0x0097FFFF;
    bool buttonWanted_ = false;
    bool resultWriting_ = false;
    bool dropDownRequested_ = false;
    bool keyModified_ = false;
    std::string pendingExpression_;
    // The picker open now (freed when its drop-down returns).
    TkwmCellPicker* openPicker_ = nullptr;
};
