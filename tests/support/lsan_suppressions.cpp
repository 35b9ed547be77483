// Allocations that system libraries keep for good, which the leak checker
// of sanitized builds is told to ignore; nothing of this code base is
// listed here.
// - glibc keeps the list of folders it parsed from LOCPATH once a locale is
//   loaded through it (the German-locale fixture does that).
// - fontconfig keeps its configuration once the offscreen user interface
//   has looked up a font.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:libfontconfig.so\n";
}
