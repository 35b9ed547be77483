// The picker forms as the lookup edits and the grid's cell editor drive
// them. Each adapter owns one fresh form; the form hides when it closes
// and is freed with its adapter, which its opener drops once the
// drop-down has ended.

#include "controls/kwmpickers.h"

#include <memory>

#include "controls/kwmbuttons.h"
#include "controls/kwmcalc.h"
#include "controls/kwmcelleditcommons.h"
#include "controls/kwmclobedit.h"
#include "controls/kwmdatetimepicker.h"
#include "controls/kwmdbgridcelleditor_pickers.h"
#include "controls/kwmeditssource.h"
#include "controls/kwmfilelookup.h"
#include "controls/kwmmlpick.h"
#include "controls/lucode.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/richtext.h"

namespace {

// Owns a picker form until the adapter goes; a form already freed by
// other means is noticed through the free notification.
template <class Form>
class TFormHolder {
public:
    // Creates the form at once, passing owner and then any extra arguments to its constructor;
    // TCellLookup uses the extras to hand over LookupData(). The watcher stores this holder's
    // address, so a holder must stay where it was built. That holds here because the adapters are
    // made with make_unique and keep their holder as a member.
    template <class... Args>
    explicit TFormHolder(TComponent* owner, Args&&... args)
        : form_(new Form(owner, std::forward<Args>(args)...)) {
        // Hiding instead of freeing on close keeps the form's controls alive, so the picked value,
        // total or text can still be read after the drop-down has closed.
        form_->SetWantOnClose(caHide);
        form_->FreeNotification(&watcher_);
        watcher_.holder = this;
    }
    // form_ is cleared before the delete, so a removal notice sent while the form is destroyed
    // cannot match it. If the form was freed first, for instance by its owner, the watcher has
    // already set form_ to null and a double free is avoided.
    ~TFormHolder() {
        if (form_) {
            Form* f = form_;
            form_ = nullptr;
            f->RemoveFreeNotification(&watcher_);
            delete f;
        }
    }
    Form* form() const { return form_; }

private:
    // A separate component is needed because free notifications are delivered to TComponent
    // objects and the holder is not one. It has no owner, since its lifetime is that of the holder
    // it is a member of.
    struct Watcher : TComponent {
        Watcher() : TComponent(nullptr) {}
        void Notification(TComponent* c, TOperation op) override {
            TComponent::Notification(c, op);
            // holder stays null until the end of the holder's constructor, and a notice may
            // concern another component, so both are tested before the pointer is dropped.
            if (op == opRemove && holder && c == holder->form_)
                holder->form_ = nullptr;
        }
        TFormHolder* holder = nullptr;
    };
    // Null once the form has been freed elsewhere. DropDownAt and Close of TCellPicker test for
    // that; the other forwarding calls need a living form.
    Form* form_;
    Watcher watcher_;
};

// --- the lookup edits ---------------------------------------------------------------

class TCalcLink : public TluCalculatorLink {
public:
    explicit TCalcLink(TComponent* owner) : holder_(owner) {}
    TfmDropDown* Form() override { return holder_.form(); }
    TCustomMemo* Expression() override { return holder_.form()->Expression(); }
    void SetDecimals(int32_t decimals) override { holder_.form()->SetDecimals(decimals); }
    std::string CurrentTotal() override { return holder_.form()->CurrentTotal(); }
    // The handler sits directly on the form's button, so setting a new one replaces the one
    // before. SetOnAccept of TDateTimeLink works the same way.
    void SetOnSaveValue(TNotifyEvent handler) override {
        holder_.form()->SaveValue()->OnClick = std::move(handler);
    }

private:
    TFormHolder<TkwmCalcForm> holder_;
};

class TDateTimeLink : public TluDateTimePickerLink {
public:
    explicit TDateTimeLink(TComponent* owner) : holder_(owner) {}
    TfmDropDown* Form() override { return holder_.form(); }
    void SetOnAccept(TNotifyEvent handler) override {
        holder_.form()->SetDateAndTime()->OnClick = std::move(handler);
    }
    void Setup(bool dateWanted, bool timeWanted, TDateTime value) override {
        holder_.form()->Setup(dateWanted, timeWanted, value);
    }
    TDateTime GetPickedValue() override { return holder_.form()->GetPickedValue(); }
    bool DateChosen() override { return holder_.form()->DateChosen(); }
    bool TimeChosen() override { return holder_.form()->TimeChosen(); }

private:
    TFormHolder<TkwmDateTimePickerForm> holder_;
};

// --- the grid's cell editor -----------------------------------------------------

template <class Base, class Form>
class TCellPicker : public Base {
public:
    // Sizing, opening and closing are shared here for the cell pickers. holder_ is a member, so
    // the form is destroyed before the Base part that holds the On... callbacks, and a handler on
    // the form never outlives the callback it reads.
    template <class... Args>
    explicit TCellPicker(TComponent* owner, Args&&... args)
        : holder_(owner, std::forward<Args>(args)...) {}
    int32_t Width() const override { return form()->Width(); }
    int32_t Height() const override { return form()->Height(); }
    // SetBounds takes position and size together, so the current Left and Top are passed back to
    // resize the form without moving it.
    void SetSize(int32_t width, int32_t height) override {
        form()->SetBounds(form()->Left(), form()->Top(), width, height);
    }
    void DropDownAt(TControl* control, int32_t x, int32_t y) override {
        if (form())
            form()->DropDownAt(control, x, y, -1, -1);
    }
    // Does nothing once the form is gone, so a picker whose form was freed early can still be
    // closed.
    void Close() override {
        if (form())
            form()->Close();
    }

protected:
    Form* form() const { return holder_.form(); }

private:
    TFormHolder<Form> holder_;
};

class TCellDateTime : public TCellPicker<TkwmDateTimePickerHook, TkwmDateTimePickerForm> {
public:
    explicit TCellDateTime(TComponent* owner) : TCellPicker(owner) {
        // OnSetDateAndTime is looked up when the button is pressed, not now, so it can be assigned
        // or replaced after construction, and while it is unset a click has no effect here. The
        // other cell pickers forward their form's event in the same way.
        form()->SetDateAndTime()->OnClick = [this](TObject*) {
            if (OnSetDateAndTime)
                OnSetDateAndTime();
        };
    }
    void Setup(bool showDate, bool showTime, TDateTime start) override {
        form()->Setup(showDate, showTime, start);
    }
    TDateTime Value() const override { return form()->GetPickedValue(); }
    bool ShowsDate() const override { return form()->DateChosen(); }
    bool ShowsTime() const override { return form()->TimeChosen(); }
};

class TCellCalculator : public TCellPicker<TkwmCalculatorHook, TkwmCalcForm> {
public:
    explicit TCellCalculator(TComponent* owner) : TCellPicker(owner) {
        form()->SaveValue()->OnClick = [this](TObject*) {
            if (OnSaveValue)
                OnSaveValue();
        };
    }
    void SetExpression(const std::string& text) override { form()->SetExpressionText(text); }
    std::string Expression() const override { return form()->Expression()->Text(); }
    void SetDecimals(int32_t places) override { form()->SetDecimals(places); }
    std::string ResultText() const override { return form()->ResultText(); }
};

class TCellLongText : public TCellPicker<TkwmLongTextHook, TkwmCLOBEditForm> {
public:
    explicit TCellLongText(TComponent* owner) : TCellPicker(owner) {
        form()->AcceptEdits()->OnClick = [this](TObject*) {
            if (OnAcceptEdits)
                OnAcceptEdits();
        };
    }
    void SetText(const std::string& text) override { form()->Editor()->SetText(text); }
    std::string Text() const override { return form()->Editor()->Text(); }
    void SetCharCase(TEditCharCase value) override { form()->SetCharCase(value); }
    // The check button shows only with both a checker and showCheckButton. With live false the
    // editor is taken off the checker, which undoes an earlier call with live true. A null checker
    // offers nothing to register with, so just the form's checker and button are updated.
    void SetSpelling(TAddictSpell* checker, bool live, bool showCheckButton) override {
        form()->SetSpellChecker(checker);
        form()->DoSpellCheck()->SetVisible(checker && showCheckButton);
        if (checker) {
            if (live)
                checker->AddControl(form()->Editor());
            else
                checker->RemoveControl(form()->Editor());
        }
    }
};

class TCellPickList : public TCellPicker<TkwmPickListHook, TkwmMLPickForm> {
public:
    explicit TCellPickList(TComponent* owner) : TCellPicker(owner) {
        form()->OnResult = [this](const std::string& key, const std::string& path, int32_t tag) {
            if (OnResult)
                OnResult(key, path, tag);
        };
    }
    // With null items the form keeps the list it had, and images and allowChecked are ignored too.
    void Setup(TStrings* items, TImageList* images, bool allowChecked) override {
        if (items)
            form()->Setup(items, images, allowChecked);
    }
};

// The lookup form asks the installed row-table and query provider.
class TCellLookup : public TCellPicker<TkwmLookupHook, TkwmFileLookupForm> {
public:
    // LookupData() is read once, as the form is built, and travels through TCellPicker and
    // TFormHolder to the form's constructor. CreateLookup tests it for null beforehand.
    explicit TCellLookup(TComponent* owner) : TCellPicker(owner, LookupData()) {
        form()->OnChoice = [this](const std::string& key, const std::string& display,
                                  const std::string& target) {
            if (OnResult)
                OnResult(key, display, target);
        };
    }
    // The form's own Setup comes last: it receives just the current value, so the rest of the
    // request must already be in the form's fields.
    void Setup(const TkwmLookupSetup& s) override {
        TkwmFileLookupForm* f = form();
        f->SessionName = s.SessionName;
        f->DatabaseName = s.DatabaseName;
        f->TableName = s.TableName;
        f->Map = s.Map;
        f->SQL = s.SQL;
        f->MultiSelect = s.MultiSelect;
        f->AddRecord = s.AddRecord;
        // An empty MultiDelim leaves the form with the delimiter it already has.
        if (!s.MultiDelim.empty())
            f->ValueDelimiter = s.MultiDelim;
        f->Items = s.PickList;
        f->Setup(s.Current);
    }
};

// Holds no state: each call builds a new adapter with its own form, and the caller owns the
// result.
class TPickerFactory : public TkwmCellPickerFactory {
public:
    std::unique_ptr<TkwmDateTimePickerHook> CreateDateTimePicker(TComponent* owner) override {
        return std::make_unique<TCellDateTime>(owner);
    }
    std::unique_ptr<TkwmCalculatorHook> CreateCalculator(TComponent* owner) override {
        return std::make_unique<TCellCalculator>(owner);
    }
    std::unique_ptr<TkwmLookupHook> CreateLookup(TComponent* owner) override {
        // Tested on each request and not at installation, so lookup data installed after
        // InstallkwmPickers still counts. This is the one create method that can return null, so
        // its caller must check.
        if (!LookupData())
            return nullptr;
        return std::make_unique<TCellLookup>(owner);
    }
    std::unique_ptr<TkwmLongTextHook> CreateLongText(TComponent* owner) override {
        return std::make_unique<TCellLongText>(owner);
    }
    std::unique_ptr<TkwmPickListHook> CreatePickList(TComponent* owner) override {
        return std::make_unique<TCellPickList>(owner);
    }
};

}  // namespace

// Registers creators, not forms: no picker form is built until a control asks for one. The two
// edits get a function each, while the grid gets a factory object whose ownership is handed over.
void InstallkwmPickers() {
    SetluCalculatorFactory([](TComponent* owner) -> std::unique_ptr<TluCalculatorLink> {
        return std::make_unique<TCalcLink>(owner);
    });
    SetluDateTimePickerFactory([](TComponent* owner) -> std::unique_ptr<TluDateTimePickerLink> {
        return std::make_unique<TDateTimeLink>(owner);
    });
    SetCellPickerFactory(std::make_unique<TPickerFactory>());
}
