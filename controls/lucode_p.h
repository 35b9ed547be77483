#pragma once
// Internal to the lookup edits: the pickers the installed factories make.

#include <memory>

#include "controls/lucode.h"

// A fresh picker owned by owner, or nullptr when no factory is installed
// or it made none.
std::unique_ptr<TluCalculatorLink> MakeluCalculator(TComponent* owner);
std::unique_ptr<TluDateTimePickerLink> MakeluDateTimePicker(TComponent* owner);
