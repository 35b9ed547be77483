// The grid's spell-checker interface over the spell checking component.

#include "controls/addictspelllink.h"

#include "platform/spell/addictspell.h"

bool TkwmAddictSpell::LiveSpelling() const {
    return checker_->LiveSpelling();
}

void TkwmAddictSpell::AddControl(TWinControl* control) {
    checker_->AddControl(control);
}

void TkwmAddictSpell::RemoveControl(TWinControl* control) {
    checker_->RemoveControl(control);
}

void TkwmAddictSpell::CheckWinControl(TWinControl* control) {
    // Check type 2: the whole text of the control.
    checker_->CheckWinControl(control, 2);
}
