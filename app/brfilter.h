#pragma once
// The filter form: a borderless modal form holding the generator panel and
// two buttons. The main form makes one for each press of its generator
// buttons, sets the generator's mode, title and the button captions for
// the road taken, shows it modally and frees it afterwards.

#include "platform/ui/forms.h"

class TkwmBRIX;
class TkwmButton;
class TPanel;

class TbrFilterForm : public TForm {
    VOD_CLASS(TbrFilterForm, TForm)

public:
    explicit TbrFilterForm(TComponent* owner);
    ~TbrFilterForm() override;

    TPanel* Panel1() const { return panel1_; }
    TkwmBRIX* FilterMaker() const { return filterMaker_; }
    // Accepts the definition ("OK").
    TkwmButton* Setter() const { return setter_; }
    // Refuses it ("cancel").
    TkwmButton* Forgetter() const { return forgetter_; }

    // Closes the modal form with "OK".
    void SetterClick(TObject* Sender);

private:
    TPanel* panel1_ = nullptr;
    TkwmBRIX* filterMaker_ = nullptr;
    TkwmButton* setter_ = nullptr;
    TkwmButton* forgetter_ = nullptr;
};
