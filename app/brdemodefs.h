#pragma once
// The demonstration's generator definitions: target "Companies" with its
// sites joined, 34 fields with their tests, editors and editor settings,
// and the one WHERE template that compares switchboard numbers with their
// blanks removed.

class TkwmBRIXDefs;

// Fills defs with the demonstration's definitions (replacing what it held).
void LoadDemoDefinitions(TkwmBRIXDefs& defs);
