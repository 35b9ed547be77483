// The long-text editor drop-down.

#include "controls/kwmclobedit.h"

#include "controls/kwmbuttons.h"
#include "controls/kwmcelleditcommons.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/richtext.h"

// Builds a drop-down with a plain-text editor above a strip of buttons and connects its events.
// Typed characters pass through the key handler, which applies the column's letter case before the
// editor receives them. The constructor must create the controls first, since the handlers and the
// colour setup use them.
VOD_IMPLEMENT_CLASS(TkwmCLOBEditForm)

TkwmCLOBEditForm::TkwmCLOBEditForm(TComponent* owner) : TfmDropDown(owner) {
    {
        TLoadingBracket bracket(this);
        Font()->SetName("Arial");
        Font()->SetHeight(-12);
        SetBounds(0, 0, 300, 200);

        panel1_ = bracket.Create<TPanel>(this);
        panel1_->SetName("Panel1");
        panel1_->SetParent(this);
        panel1_->SetAlign(alClient);
        panel1_->SetBorderStyle(bsSingle);
        panel1_->SetBevelOuter(bvNone);
        panel1_->SetCtl3D(false);

        panel2_ = bracket.Create<TPanel>(this);
        panel2_->SetName("Panel2");
        panel2_->SetParent(panel1_);
        // The sizes are those inside the one-pixel border of Panel1: 300 by 200 leaves 298 by 198,
        // so a strip 30 high starts at 168.
        panel2_->SetBounds(0, 168, 298, 30);
        panel2_->SetAlign(alBottom);
        panel2_->SetBevelOuter(bvNone);

        editor_ = bracket.Create<TRichEdit>(this);
        editor_->SetName("Editor");
        editor_->SetParent(panel1_);
        // Takes what the bottom-aligned strip leaves free, so the editor grows with the form while
        // the buttons keep their height.
        editor_->SetAlign(alClient);
        editor_->SetBorderStyle(bsNone);
        editor_->SetPlainText(true);

        acceptEdits_ = bracket.Create<TkwmPGButton>(this);
        acceptEdits_->SetName("AcceptEdits");
        acceptEdits_->SetParent(panel2_);
        acceptEdits_->SetBounds(0, 0, 30, 30);
        acceptEdits_->SetPredefinedGlyph(pgTick);

        forgetIt_ = bracket.Create<TkwmPGButton>(this);
        forgetIt_->SetName("ForgetIt");
        forgetIt_->SetParent(panel2_);
        forgetIt_->SetBounds(30, 0, 30, 30);
        forgetIt_->SetPredefinedGlyph(pgCross);
        forgetIt_->SetModalResult(mrCancel);

        doSpellCheck_ = bracket.Create<TkwmButton>(this);
        doSpellCheck_->SetName("DoSpellCheck");
        doSpellCheck_->SetParent(panel2_);
        doSpellCheck_->SetBounds(268, 0, 30, 30);
        // At 268 with a width of 30 the button ends at the strip's right edge, 298; the right
        // anchor keeps it there when the form is resized.
        doSpellCheck_->SetAnchors({akTop, akRight});
        doSpellCheck_->SetHint("Spellcheck");
        doSpellCheck_->SetShowHint(true);
        doSpellCheck_->SetCaption("ABC");
        bracket.Finish();
    }
    // Handlers are attached after the loading bracket is finished, so setting up the controls
    // cannot trigger them.
    editor_->OnKeyPress = [this](TObject* s, char& k) { EditorKeyPress(s, k); };
    forgetIt_->OnClick = [this](TObject* s) { ForgetItClick(s); };
    doSpellCheck_->OnClick = [this](TObject* s) { DoSpellCheckClick(s); };
    FormCreate(this);
    SetActiveControl(editor_);
}

TkwmCLOBEditForm::~TkwmCLOBEditForm() = default;

void TkwmCLOBEditForm::FormCreate(TObject*) {
    panel1_->SetColor(editor_->Color());
    panel2_->SetColor(editor_->Color());
}

// Key is a reference, so the converted character replaces the typed one: with ecUpperCase an "a"
// enters the text as "A". Under ecNormal it passes unchanged.
void TkwmCLOBEditForm::EditorKeyPress(TObject*, char& Key) {
    if (charCase_ == ecUpperCase)
        Key = AnsiUpperCase(std::string(1, Key))[0];
    else if (charCase_ == ecLowerCase)
        Key = AnsiLowerCase(std::string(1, Key))[0];
}

void TkwmCLOBEditForm::ForgetItClick(TObject*) {
    // The button's mrCancel ends only a modal display; the explicit Close also covers a form shown
    // without one.
    Close();
}

void TkwmCLOBEditForm::DoSpellCheckClick(TObject*) {
    // Without a spell checker the click does nothing.
    if (spell_)
        spell_->CheckWinControl(editor_);
}
