/*
 * Lays out the generator above two buttons and turns a press of either into a modal result. Setter
 * goes through SetterClick, which gives mrOk, while Forgetter has no handler and carries mrCancel
 * itself. TForm1 tests for mrOk alone, so any other way of closing counts as giving up; it also
 * replaces the title and captions set here before showing the form.
 */
#include "app/brfilter.h"

#include "controls/kwmbuttons.h"
#include "platform/rtl/properties.h"
#include "platform/ui/extctrls.h"
#include "querygen/kwmbrix.h"

VOD_IMPLEMENT_CLASS(TbrFilterForm)

TbrFilterForm::TbrFilterForm(TComponent* owner) : TForm(owner) {
    TLoadingBracket bracket(this);
    SetName("brFilterForm");
    SetCaption("KVD filter definition");
    SetBorderStyle(bsNone);
    SetBorderWidth(2);
    SetAutoSize(true);
    SetKeyPreview(true);
    SetClientSize(696, 541);
    Font()->SetName("MS Sans Serif");
    Font()->SetHeight(-11);

    panel1_ = bracket.Create<TPanel>(this);
    panel1_->SetName("Panel1");
    panel1_->SetParent(this);
    panel1_->SetBounds(0, 0, 696, 541);
    panel1_->SetCaption("");
    panel1_->SetAutoSize(true);

    filterMaker_ = bracket.Create<TkwmBRIX>(this);
    filterMaker_->SetName("FilterMaker");
    filterMaker_->SetParent(panel1_);
    filterMaker_->SetBounds(1, 1, 692, 497);
    filterMaker_->SetTitle("Filter definition for table:  ");

    setter_ = bracket.Create<TkwmButton>(this);
    setter_->SetName("Setter");
    setter_->SetParent(panel1_);
    setter_->SetBounds(2, 499, 100, 41);
    setter_->SetCaption("Set Filter");
    setter_->SetImageIndex(39);
    setter_->OnClick = [this](TObject* sender) { SetterClick(sender); };

    forgetter_ = bracket.Create<TkwmButton>(this);
    forgetter_->SetName("Forgetter");
    forgetter_->SetParent(panel1_);
    // The button ends at 595 + 100 = 695 and 499 + 41 = 540, one pixel inside the 696 by 541
    // panel.
    forgetter_->SetBounds(595, 499, 100, 41);
    forgetter_->SetCaption("No filter");
    forgetter_->SetImageIndex(38);
    forgetter_->SetModalResult(mrCancel);
}

TbrFilterForm::~TbrFilterForm() = default;

void TbrFilterForm::SetterClick(TObject* Sender) {
    SetModalResult(mrOk);
}
