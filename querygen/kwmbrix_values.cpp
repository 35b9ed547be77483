// The criteria cells of between and list tests: the generator drops the
// value form down under the mouse and writes its joined text back.

#include "controls/kwmbuttons.h"
#include "controls/kwmdbgrid.h"
#include "platform/ui/winapi.h"
#include "querygen/betweenvalues.h"
#include "querygen/kwmbrix.h"
#include "querygen/kwmstrtable.h"
#include "querygen/listvalues.h"

namespace {

// Value mode of a field's editor kind: 2 numbers, 1 dates and times, 0 text.
int32_t ValueModeOf(const std::string& editor) {
    switch (FindEditorKind(editor)) {
        case brixEdInteger:
        case brixEdNumber:
            return 2;
        case brixEdDate:
        case brixEdTime:
        case brixEdTimestamp:
            return 1;
        default:
            return 0;
    }
}

// Sets a between or list value form up for the criterion being edited:
// its value mode, the joining word, the field's edit settings and the
// criterion's current text.
template <class Form>
void PrepareValueForm(Form* form, int32_t mode, const std::string& separator,
                      TkwmDBEditParams* editProps, TField* field) {
    form->SetValueMode(mode);
    form->SetSeparator(separator);
    form->SetEditParams(editProps);
    form->SetCurrentText(field != nullptr ? field->AsString() : std::string());
    form->PrepareValues();
}

// The joined text of the value form that is down, which then closes;
// false when that form is not a Form.
template <class Form>
bool TakeValueText(TfmDropDown* valueForm, std::string& text) {
    auto* form = dynamic_cast<Form*>(valueForm);
    if (form == nullptr)
        return false;
    form->GetResultText(text);
    form->Close();
    return true;
}

}  // namespace

int32_t TkwmBRIX::CriterionValueMode() {
    const int32_t index = core_->FindFieldIndex(CriteriaTable()->FieldByName("_Field")->AsString());
    const std::string editor =
        index < 0 ? std::string() : ListLine(*Definitions()->FieldList()->Editor(), index);
    return ValueModeOf(editor);
}

void TkwmBRIX::ShowBetweenForm(TObject*, TField* Field, TkwmDBEditParams* EditProps) {
    criteriaGrid_->SetEditorMode(false);
    auto* form = new TBetweenValuesForm(this);
    form->AcceptBetween()->OnClick = [this](TObject* s) { AcceptBetweenValues(s); };
    PrepareValueForm(form, CriterionValueMode(), " .and. ", EditProps, Field);
    ShowValueForm(form);
}

void TkwmBRIX::ShowListForm(TObject*, TField* Field, TkwmDBEditParams* EditProps) {
    criteriaGrid_->SetEditorMode(false);
    auto* form = new TListValuesForm(this);
    form->AcceptBetween()->OnClick = [this](TObject* s) { AcceptListValues(s); };
    PrepareValueForm(form, CriterionValueMode(), " .or. ", EditProps, Field);
    ShowValueForm(form);
}

void TkwmBRIX::ShowValueForm(TfmDropDown* form) {
    const TPoint mouse = GetCursorPos();
    int32_t x = mouse.X, y = mouse.Y;
    if (x + form->Width() > Screen->Width())
        x -= form->Width();
    if (y + form->Height() > Screen->WorkAreaHeight())
        y -= form->Height();
    if (x < 0)
        x = 1;
    if (y < 0)
        y = 1;
    TControl* opener = GetParentForm(this);
    if (opener == nullptr)
        opener = this;
    valueForm_ = form;
    TfmDropDown* alive = form->DropDownAt(opener, x, y, -1, -1);
    // The form frees itself when it closes; one that is still there after
    // the drop-down ended goes now.
    valueForm_ = nullptr;
    if (alive != nullptr)
        delete alive;
}

void TkwmBRIX::AcceptBetweenValues(TObject*) {
    std::string text;
    if (TakeValueText<TBetweenValuesForm>(valueForm_, text))
        AcceptValues(text);
}

void TkwmBRIX::AcceptListValues(TObject*) {
    std::string text;
    if (TakeValueText<TListValuesForm>(valueForm_, text))
        AcceptValues(text);
}

void TkwmBRIX::AcceptValues(const std::string& text) {
    TkwmStrTable& t = *CriteriaTable();
    const TDataSetState state = t.State();
    if (state != dsEdit && state != dsInsert)
        t.Edit();
    criteriaGrid_->SetEditorMode(false);
    criteriaGrid_->HideCellEditor();
    if (criteriaGrid_->CanFocus())
        criteriaGrid_->SetFocus();
    t.FieldByName("_UICriteria")->SetAsString(text);
}
