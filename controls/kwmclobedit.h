#pragma once
// TkwmCLOBEditForm: the drop-down editor of long-text (memo) cells. A plain
// text area over a button bar with accept, cancel and, when the grid has a
// spell checker without live spelling, a spell-check button. Typed
// characters follow the column's character case.

#include "controls/dropdownform.h"
#include "platform/ui/edits.h"

class TPanel;
class TRichEdit;
class TkwmPGButton;
class TkwmButton;
class TAddictSpell;

class TkwmCLOBEditForm : public TfmDropDown {
    VOD_CLASS(TkwmCLOBEditForm, TfmDropDown)

public:
    explicit TkwmCLOBEditForm(TComponent* owner);
    ~TkwmCLOBEditForm() override;

    TPanel* Panel1() const { return panel1_; }
    TPanel* Panel2() const { return panel2_; }
    TRichEdit* Editor() const { return editor_; }
    TkwmPGButton* AcceptEdits() const { return acceptEdits_; }
    TkwmPGButton* ForgetIt() const { return forgetIt_; }
    TkwmButton* DoSpellCheck() const { return doSpellCheck_; }

    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase value) { charCase_ = value; }
    TAddictSpell* SpellChecker() const { return spell_; }
    void SetSpellChecker(TAddictSpell* value) { spell_ = value; }

    // Handlers of the stored form.
    void FormCreate(TObject* Sender);
    void EditorKeyPress(TObject* Sender, char& Key);
    void ForgetItClick(TObject* Sender);
    void DoSpellCheckClick(TObject* Sender);

private:
    TPanel* panel1_ = nullptr;
    TPanel* panel2_ = nullptr;
    TRichEdit* editor_ = nullptr;
    TkwmPGButton* acceptEdits_ = nullptr;
    TkwmPGButton* forgetIt_ = nullptr;
    TkwmButton* doSpellCheck_ = nullptr;
    TEditCharCase charCase_ = ecNormal;
    TAddictSpell* spell_ = nullptr;  // not owned
};
