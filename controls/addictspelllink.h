#pragma once
// TkwmAddictSpell: the grid's spell-checker interface served by the spell
// checking component (which the link does not own).

#include "controls/kwmcelleditcommons.h"

class TAddictSpellChecker;

class TkwmAddictSpell : public TAddictSpell {
public:
    explicit TkwmAddictSpell(TAddictSpellChecker* checker) : checker_(checker) {}
    bool LiveSpelling() const override;
    void AddControl(TWinControl* control) override;
    void RemoveControl(TWinControl* control) override;
    void CheckWinControl(TWinControl* control) override;
    TAddictSpellChecker* Checker() const { return checker_; }

private:
    TAddictSpellChecker* checker_;
};
