// glibc keeps the list of folders it parsed from LOCPATH for good once a
// locale is loaded through it (the German-locale fixture does that); it is
// no fault of this code, so the leak checker of sanitized builds is told to
// ignore exactly that allocation.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
