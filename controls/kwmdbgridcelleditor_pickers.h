#pragma once
// What the grid's cell editor needs of the pickers it opens, and the hook
// that makes them. The picker forms (date-time picker, calculator, lookup
// form, long-text editor, multi-level pick list) live elsewhere and come
// to the editor through a TkwmCellPickerFactory: the editor asks it for a
// fresh picker each time, sets it up, binds its accept action to the
// editor's result handler, drops it down and frees it once DropDownAt has
// returned. Without a factory (the default) no picker opens.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/datetime.h"
#include "platform/ui/controls.h"
#include "platform/ui/edits.h"

class TStrings;
class TImageList;
class TAddictSpell;

// Every picker: its size, the drop-down at a screen point on a form, and
// closing (from within its own result handler).
class TkwmCellPicker {
public:
    virtual ~TkwmCellPicker() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void SetSize(int32_t width, int32_t height) = 0;
    // Drops the picker down at screen point (x, y) over form and returns when
    // the drop-down has ended (the size is the picker's own).
    virtual void DropDownAt(TControl* form, int32_t x, int32_t y) = 0;
    virtual void Close() = 0;
};

class TkwmDateTimePickerHook : public TkwmCellPicker {
public:
    virtual void Setup(bool showDate, bool showTime, TDateTime start) = 0;
    // The chosen value; 0 means none.
    virtual TDateTime Value() const = 0;
    virtual bool ShowsDate() const = 0;
    virtual bool ShowsTime() const = 0;
    // The picker's SetDateAndTime button.
    std::function<void()> OnSetDateAndTime;
};

class TkwmCalculatorHook : public TkwmCellPicker {
public:
    // Fills the Expression memo, caret at the end, nothing selected.
    virtual void SetExpression(const std::string& text) = 0;
    virtual std::string Expression() const = 0;
    virtual void SetDecimals(int32_t places) = 0;
    virtual std::string ResultText() const = 0;
    // The calculator's SaveValue button.
    std::function<void()> OnSaveValue;
};

// Settings the lookup form works with (table or pick-list mode).
struct TkwmLookupSetup {
    std::string SessionName, DatabaseName, TableName, Map, SQL, MultiDelim;
    bool MultiSelect = false;
    bool AddRecord = false;
    // Pick-list mode: the rows come from this list instead of a query.
    TStrings* PickList = nullptr;
    // The current text: its values start ticked.
    std::string Current;
};

class TkwmLookupHook : public TkwmCellPicker {
public:
    virtual void Setup(const TkwmLookupSetup& setup) = 0;
    // Key text, display text and the name of a field to receive the display
    // text (empty: none).
    std::function<void(const std::string& key, const std::string& display,
                       const std::string& targetField)>
        OnResult;
};

class TkwmLongTextHook : public TkwmCellPicker {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetCharCase(TEditCharCase value) = 0;
    // Live spelling of the form's text editor through checker (nullptr:
    // none) and whether the DoSpellCheck button shows.
    virtual void SetSpelling(TAddictSpell* checker, bool live, bool showCheckButton) = 0;
    // The form's AcceptEdits button.
    std::function<void()> OnAcceptEdits;
};

class TkwmPickListHook : public TkwmCellPicker {
public:
    virtual void Setup(TStrings* items, TImageList* images, bool allowChecked) = 0;
    std::function<void(const std::string& resultKey, const std::string& resultPath, int32_t tag)>
        OnResult;
};

class TkwmCellPickerFactory {
public:
    virtual ~TkwmCellPickerFactory() = default;
    // owner: the grid. nullptr when this kind of picker is not available.
    virtual std::unique_ptr<TkwmDateTimePickerHook> CreateDateTimePicker(TComponent* owner) = 0;
    virtual std::unique_ptr<TkwmCalculatorHook> CreateCalculator(TComponent* owner) = 0;
    virtual std::unique_ptr<TkwmLookupHook> CreateLookup(TComponent* owner) = 0;
    virtual std::unique_ptr<TkwmLongTextHook> CreateLongText(TComponent* owner) = 0;
    virtual std::unique_ptr<TkwmPickListHook> CreatePickList(TComponent* owner) = 0;
};

// The module-wide factory (nullptr: no pickers); returns the previous one.
std::unique_ptr<TkwmCellPickerFactory> SetCellPickerFactory(
    std::unique_ptr<TkwmCellPickerFactory> factory);
TkwmCellPickerFactory* CellPickerFactory();
