#pragma once
// Puts the system's picker forms behind the factories of the controls that
// open them: the numeric and date-time lookup edits (the calculator and the
// date-time picker) and the grid's cell editor (every picker it knows).
// The program calls InstallkwmPickers once at start-up; until then those
// controls open no pickers.

void InstallkwmPickers();
