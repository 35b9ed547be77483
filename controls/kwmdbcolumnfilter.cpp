// The column filter drop-down.

#include "controls/kwmdbcolumnfilter.h"

#include "controls/kwmbuttons.h"
#include "controls/kwmeditssource.h"
#include "platform/rtl/properties.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/listboxes.h"

// Builds a small drop-down for filtering a column: a check list of comparison tests, a value to
// compare with, and buttons for on, off and cancel. The check list works like radio buttons, and
// CheckedTest reports the chosen row. The code here neither fills the list nor binds the on and
// off clicks; Enter runs whatever is bound to filterOn_.
VOD_IMPLEMENT_CLASS(TkwmDBColumnFilterForm)

namespace {

// Image 0 (filter off): an empty funnel; image 1 (filter on): a filled
// one; on a white ground that the bottom-left pixel names transparent.
void PaintFilterImages(TImageList& list) {
    // The strip holds two 16 by 16 images side by side. The second funnel is the first moved right
    // by 16, so (2, 3) becomes (18, 3).
    TBitmap strip(32, 16);
    TCanvas* c = strip.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 32, 16));
    c->Pen()->SetColor(clBlack);
    // With a clear brush only the outline is drawn, and the white inside becomes transparent with
    // the ground.
    c->Brush()->SetStyle(bsClear);
    c->Polygon({{2, 3}, {13, 3}, {9, 8}, {9, 13}, {6, 13}, {6, 8}});
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBlue);
    c->Polygon({{18, 3}, {29, 3}, {25, 8}, {25, 13}, {22, 13}, {22, 8}});
    list.AddMasked(&strip, clDefault);
}

}  // namespace

TkwmDBColumnFilterForm::TkwmDBColumnFilterForm(TComponent* owner)
    : TfmDropDown(owner), imageList1_(std::make_unique<TImageList>(16, 16)) {
    PaintFilterImages(*imageList1_);
    {
        TLoadingBracket bracket(this);
        Font()->SetName("Arial");
        SetKeyPreview(true);
        SetBounds(0, 0, 108, 80);

        compTest_ = bracket.Create<TCheckListBox>(this);
        compTest_->SetName("CompTest");
        compTest_->SetParent(this);
        compTest_->SetBounds(0, 0, 108, 33);
        compTest_->SetAlign(alTop);

        compValue_ = bracket.Create<TkwmEdit>(this);
        compValue_->SetName("CompValue");
        compValue_->SetParent(this);
        compValue_->SetBounds(0, 33, 108, 19);
        compValue_->SetAlign(alTop);
        // Spaces at the ends of the value are kept, as they can matter in a comparison.
        compValue_->SetTrimOnExit(false);

        panel1_ = bracket.Create<TPanel>(this);
        panel1_->SetName("Panel1");
        panel1_->SetParent(this);
        panel1_->SetBounds(0, 52, 108, 26);
        panel1_->SetAlign(alTop);
        panel1_->SetBevelOuter(bvNone);

        filterOn_ = bracket.Create<TkwmButton>(this);
        filterOn_->SetName("FilterOn");
        filterOn_->SetParent(panel1_);
        filterOn_->SetBounds(0, 0, 26, 26);
        filterOn_->SetImages(imageList1_.get());
        filterOn_->SetImageIndex(1);

        filterOff_ = bracket.Create<TkwmButton>(this);
        filterOff_->SetName("FilterOff");
        filterOff_->SetParent(panel1_);
        filterOff_->SetBounds(26, 0, 26, 26);
        filterOff_->SetImages(imageList1_.get());
        filterOff_->SetImageIndex(0);

        forgetIt_ = bracket.Create<TkwmPGButton>(this);
        forgetIt_->SetName("ForgetIt");
        forgetIt_->SetParent(panel1_);
        forgetIt_->SetBounds(82, 0, 26, 26);
        forgetIt_->SetAnchors({akTop, akRight});
        forgetIt_->SetPredefinedGlyph(pgCross);
        forgetIt_->SetModalResult(mrCancel);
        bracket.Finish();
    }
    // Fits the form to its three stacked parts; with the heights set above that is 33 + 19 + 26 =
    // 78.
    SetClientHeight(compTest_->Height() + compValue_->Height() + panel1_->Height());
    compTest_->OnClickCheck = [this](TObject* s) { CompTestClickCheck(s); };
    forgetIt_->OnClick = [this](TObject* s) { ForgetItClick(s); };
    OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };
}

// Members are destroyed before the base class, so the image list goes while the buttons still
// exist.
TkwmDBColumnFilterForm::~TkwmDBColumnFilterForm() {
    // The buttons refer to the image list this form owns.
    filterOn_->SetImages(nullptr);
    filterOff_->SetImages(nullptr);
}

// Returns the row of the first ticked test, or -1 when none is ticked or the list is empty.
int32_t TkwmDBColumnFilterForm::CheckedTest() const {
    for (int32_t i = 0; i < compTest_->Items()->Count(); ++i)
        if (compTest_->Checked(i))
            return i;
    return -1;
}

// Clears every tick and then ticks the current row, so at most one test is chosen. Clicking the
// ticked row again leaves it ticked.
void TkwmDBColumnFilterForm::CompTestClickCheck(TObject*) {
    for (int32_t i = 0; i < compTest_->Items()->Count(); ++i)
        compTest_->SetChecked(i, false);
    const int32_t current = compTest_->ItemIndex();
    if (current >= 0 && current < compTest_->Items()->Count())
        compTest_->SetChecked(current, true);
}

void TkwmDBColumnFilterForm::ForgetItClick(TObject*) {
    SetModalResult(mrCancel);
    Close();
}

// Enter anywhere in the form acts as a click on filterOn_. The key is zeroed so that it is not
// handled further; with no click bound it passes through unchanged.
void TkwmDBColumnFilterForm::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
    if (Key == VK_RETURN && filterOn_->OnClick) {
        Key = 0;
        filterOn_->OnClick(filterOn_);
    }
}
