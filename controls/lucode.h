#pragma once
// The lookup edits: TluBaseClass, a flat masked edit with the hot border
// and editing colour of the flat edits and a small gradient push button,
// TluButton, inside its right edge. The button shows while the mouse is
// over the edit or while it has the focus; clicking it runs the edit's
// lookup (RunLookup, empty here): a drop-down picker placed under the edit
// by PlaceDropDown. TluCalc (numbers, the calculator) and TluDateTime
// (dates and times, the date-time picker) are the lookups of the system.
//
// The pickers are made through factories (below) so that the edits do not
// depend on the picker forms: the picker modules, or a test, install them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/dropdownform.h"
#include "controls/kwmeditssource.h"
#include "controls/pickutils.h"
#include "platform/rtl/variant.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/edits.h"

enum class TAfterLookupMode { alInternal, alExternal };
using enum TAfterLookupMode;

using TAfterLookupEvent = std::function<void(TObject* Sender, const Variant& Key,
                                             const Variant& Data, TAfterLookupMode alMode)>;
using TluDrawCaptionEvent = std::function<void(TCanvas* DrawOn, TRect Area)>;

// --- pickers ---------------------------------------------------------------------------

// The calculator drop-down as the numeric edit drives it.
class TluCalculatorLink {
public:
    virtual ~TluCalculatorLink() = default;
    virtual TfmDropDown* Form() = 0;
    // The expression, one operator per line.
    virtual TCustomMemo* Expression() = 0;
    // Decimals of the formatted total.
    virtual void SetDecimals(int32_t decimals) = 0;
    // The expression's result formatted with grouping and the decimals.
    virtual std::string CurrentTotal() = 0;
    // Binds the "=" button.
    virtual void SetOnSaveValue(TNotifyEvent handler) = 0;
};

// The date-time picker as the date-time edit drives it.
class TluDateTimePickerLink {
public:
    virtual ~TluDateTimePickerLink() = default;
    virtual TfmDropDown* Form() = 0;
    // Binds the accept ("Set") button.
    virtual void SetOnAccept(TNotifyEvent handler) = 0;
    virtual void Setup(bool dateWanted, bool timeWanted, TDateTime value) = 0;
    virtual TDateTime GetPickedValue() = 0;
    virtual bool DateChosen() = 0;
    virtual bool TimeChosen() = 0;
};

// Makes a fresh picker owned by owner; nullptr when none can be made.
using TluCalculatorFactory = std::function<std::unique_ptr<TluCalculatorLink>(TComponent* owner)>;
using TluDateTimePickerFactory =
    std::function<std::unique_ptr<TluDateTimePickerLink>(TComponent* owner)>;
// Install a factory; each returns the one it replaces. Without one the
// lookups open nothing.
TluCalculatorFactory SetluCalculatorFactory(TluCalculatorFactory factory);
TluDateTimePickerFactory SetluDateTimePickerFactory(TluDateTimePickerFactory factory);

// --- the lookup button ---------------------------------------------------------------

class TluBaseClass;

// A small square push button painted as a vertical gradient: ColorBegin to
// ColorEnd, HotColorBegin to HotColorEnd while the mouse is over it; the
// colours swap while it is pressed. It keeps itself square.
class TluButton : public TCustomControl {
    VOD_CLASS(TluButton, TCustomControl)

public:
    explicit TluButton(TComponent* owner);
    ~TluButton() override;

    TColor ColorBegin() const { return colorBegin_; }
    void SetColorBegin(TColor value);
    TColor ColorEnd() const { return colorEnd_; }
    void SetColorEnd(TColor value);
    TColor HotColorBegin() const { return hotColorBegin_; }
    void SetHotColorBegin(TColor value);
    TColor HotColorEnd() const { return hotColorEnd_; }
    void SetHotColorEnd(TColor value);
    TColor FrameColor() const { return frameColor_; }
    void SetFrameColor(TColor value);
    int32_t FrameWidth() const { return 1; }
    bool Up() const { return up_; }
    bool MouseOver() const { return !notHot_; }

    TluDrawCaptionEvent OnDrawCaption;

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void Click() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;
    void WMSetFocus(TMessage& m) override;
    void WMKillFocus(TMessage& m) override;
    void WMEraseBkgnd(TMessage& m) override {}

private:
    void SwapColors();
    TluBaseClass* Edit() const;

    TColor colorBegin_ = 0x800000;
    TColor colorEnd_ = 0xFFFF00;
    TColor hotColorBegin_ = 0x0000FF;
    TColor hotColorEnd_ = 0xFFFFFF;
    TColor frameColor_ = clBlack;
    bool up_ = true;
    bool notHot_ = true;
    bool clicked_ = false;
    std::unique_ptr<TBitmap> bitmap_;
};

// --- the lookup edit -------------------------------------------------------------------

class TluBaseClass : public TCustomMaskEdit {
    VOD_CLASS(TluBaseClass, TCustomMaskEdit)

public:
    // The hint a lookup edit starts with.
    static constexpr const char* kDefaultHint =
        "Click the button or double click the field for lookup";

    explicit TluBaseClass(TComponent* owner);
    ~TluBaseClass() override;

    bool LookupAllowed() const { return lookupAllowed_; }
    void SetLookupAllowed(bool value);
    TColor BorderColor() const { return border_.BorderColor; }
    void SetBorderColor(TColor value);
    TColor BorderColorHot() const { return border_.BorderColorHot; }
    void SetBorderColorHot(TColor value) { border_.BorderColorHot = value; }
    TColor ColorEditing() const { return border_.ColorEditing; }
    void SetColorEditing(TColor value) { border_.ColorEditing = value; }
    TColor ButtonColor() const { return buttonColor_; }
    void SetButtonColor(TColor value);
    TColor ButtonColorHot() const { return buttonColorHot_; }
    void SetButtonColorHot(TColor value);
    TColor ButtonGradientTo() const { return buttonGradientTo_; }
    void SetButtonGradientTo(TColor value);
    bool Hot() const { return border_.Hot; }
    TluButton* Button() const { return button_; }
    const Variant& LookupKey() const { return lookupKey_; }
    void SetLookupKey(const Variant& value) { lookupKey_ = value; }
    const Variant& LookupData() const { return lookupData_; }
    void SetLookupData(const Variant& value) { lookupData_ = value; }

    // Empties the text, the lookup key and the lookup data.
    void Clear() override;
    // The double click opens nothing here (no double-click event either);
    // the subclasses open their lookup.
    void DblClick() override {}
    // The lookup; the button's click runs it.
    virtual void RunLookup() {}
    // The screen point at which a picker form of the given size drops
    // below this edit (above when the work area has no room below, right
    // edges aligned when it would pass the right edge), and the form that
    // holds the edit.
    TPoint PlaceDropDown(const TControl* picker, TCustomForm** owningForm = nullptr) const;

    TNotifyEvent OnRightClick;
    TNotifyEvent OnLookup;
    TNotifyEvent BeforeLookup;
    TAfterLookupEvent AfterLookup;
    TNotifyEvent OnClear;

    // Internal: the button reports the mouse entering and leaving it.
    void ButtonMouseEntered();
    void ButtonMouseLeft();

protected:
    void CreateWnd() override;
    void Resize() override;
    void WMPaint(TMessage& m) override;
    void CMEnter(TMessage& m) override;
    void CMExit(TMessage& m) override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;
    void WMRButtonDown(TMessage& m) override;
    void WMRButtonUp(TMessage& m) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void DrawBorder();
    // Narrows the text to the left of the button.
    void UpdateTextRect();
    // Runs BeforeLookup when assigned.
    void DoBeforeLookup();
    void DoAfterLookup(const Variant& key, const Variant& data, TAfterLookupMode mode);

private:
    TkwmHotBorder border_;
    TluButton* button_ = nullptr;  // a child owned by the edit
    bool lookupAllowed_ = true;
    TColor buttonColor_ = 0xC0C0C0;
    TColor buttonColorHot_ = 0x0000FF;
    TColor buttonGradientTo_ = 0xFFFFFF;
    bool painted_ = false;
    bool resizing_ = false;
    Variant lookupKey_ = Variant::Null();
    Variant lookupData_ = Variant::Null();
};

// --- numbers ---------------------------------------------------------------------------

// Number entry: digits, a sign and one decimal separator; shown grouped
// with DecimalPlaces decimals (or by DisplayFormat); an arithmetic operator,
// the button or a double click opens the calculator, whose "=" brings the
// total back.
class TluCalc : public TluBaseClass {
    VOD_CLASS(TluCalc, TluBaseClass)

public:
    explicit TluCalc(TComponent* owner);
    ~TluCalc() override;

    // Writing formats: the numeric characters of value, grouped, with
    // DecimalPlaces decimals (or by DisplayFormat); empty when none.
    // Raises EConvertError for numeric characters that are no number.
    void SetText(const std::string& value);
    int32_t DecimalPlaces() const { return decimalPlaces_; }
    void SetDecimalPlaces(int32_t value) { decimalPlaces_ = value; }
    const std::string& ButtonChar() const { return buttonChar_; }
    void SetButtonChar(const std::string& value);
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const std::string& value);
    bool Positives() const { return positives_; }
    void SetPositives(bool value) { positives_ = value; }
    bool Negatives() const { return negatives_; }
    void SetNegatives(bool value) { negatives_ = value; }

    // The text reduced to digits, "+", "-" and the decimal separator.
    std::string GetNumericText() const;
    // GetNumericText as a number; 0 when it is none.
    double GetValue() const;
    // Whether a calculator result may be taken under Positives and
    // Negatives.
    bool AcceptSign(const std::string& result) const;

    void RunLookup() override;
    void DblClick() override;

protected:
    void CMEnter(TMessage& m) override;
    void CMExit(TMessage& m) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;

private:
    std::string FormatNumber(const std::string& text) const;
    // Makes the calculator, placed under the edit; false when none.
    bool OpenCalculator();
    void ShowCalculator();
    void CalculatorResult(TObject* sender);
    void DrawButtonChar(TCanvas* canvas, TRect area);

    int32_t decimalPlaces_ = 2;
    std::string buttonChar_;
    std::string displayFormat_;
    bool positives_ = true;
    bool negatives_ = true;
    std::unique_ptr<TluCalculatorLink> calculator_;  // while it is down
    TPoint calculatorAt_{};
};

// --- dates and times -------------------------------------------------------------------

class TluDateTime;

// How a date-time edit shows its value.
class TFormatting : public TPersistent {
    VOD_CLASS(TFormatting, TPersistent)

public:
    explicit TFormatting(TluDateTime* edit) : edit_(edit) {}
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;

    const std::string& DateFmt() const { return dateFmt_; }
    void SetDateFmt(const std::string& value);
    const std::string& TimeFmt() const { return timeFmt_; }
    void SetTimeFmt(const std::string& value);
    const std::string& Separator() const { return separator_; }
    void SetSeparator(const std::string& value);
    bool DateFirst() const { return dateFirst_; }
    void SetDateFirst(bool value) { dateFirst_ = value; }
    TkwmDateTimeKind Kind() const { return kind_; }
    void SetKind(TkwmDateTimeKind value);

private:
    void Changed();
    TluDateTime* edit_;
    std::string dateFmt_ = "dd/mm/yyyy";
    std::string timeFmt_ = "hh:mm";
    std::string separator_ = " ";
    bool dateFirst_ = true;
    TkwmDateTimeKind kind_ = kwmkDate;
};

// Date and time entry: holds luDateTime (0 = empty), shows it through
// Formatting, reads typed absolute or relative entries with ParseDateText
// when typing ends (Enter, leaving), and opens the date-time picker.
class TluDateTime : public TluBaseClass {
    VOD_CLASS(TluDateTime, TluBaseClass)

public:
    explicit TluDateTime(TComponent* owner);
    ~TluDateTime() override;

    TDateTime luDateTime() const { return value_; }
    void SetluDateTime(TDateTime value);
    TFormatting* Formatting() const { return formatting_.get(); }
    void SetFormatting(TFormatting* value);
    bool Typing() const { return typing_; }

    // The value as text for kind (kwmkBlank: Formatting's kind);
    // kwmkDateTime shows only the parts the value has.
    std::string FormatValue(TDateTime value, TkwmDateTimeKind kind) const;
    // Shows the value again (not while loading).
    void ShowValue();
    // Reads the typed text when the user was typing.
    void CommitText();

    void RunLookup() override;
    void DblClick() override;

protected:
    void CMEnter(TMessage& m) override;
    void CMExit(TMessage& m) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;

private:
    void Lookup();
    void PickerResult(TObject* sender);
    void TypedKey(char& key);

    std::unique_ptr<TFormatting> formatting_;
    TDateTime value_ = 0;
    TDateTime saved_ = 0;
    bool typing_ = false;
    std::unique_ptr<TluDateTimePickerLink> picker_;  // while it is down
};
