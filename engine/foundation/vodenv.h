#pragma once
// The engine's view of the operating system: the table of locales that
// collations may name and small services (temporary folder, computer name,
// process and thread ids, last error, tick counter). Also how a collation is
// held as a 32-bit id:
//
//   bits 0-19   locale id (0 = the engine's binary ANSI collation)
//   bit  20     case-insensitive    (name suffix "_CI")
//   bit  21     accent-insensitive  ("_AI")
//   bit  22     kana-insensitive    ("_KI")
//   bit  23     width-insensitive   ("_WI")
//
// A locale id is a language id (bits 0-15: primary language in bits 0-9,
// sublanguage in bits 10-15) plus a sort id in bits 16-19.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int32_t kCollationCaseInsensitiveBit = 20;
inline constexpr int32_t kCollationAccentInsensitiveBit = 21;
inline constexpr int32_t kCollationKanaInsensitiveBit = 22;
inline constexpr int32_t kCollationWidthInsensitiveBit = 23;
inline constexpr uint32_t kCollationLocaleMask = 0x000FFFFFu;
inline constexpr uint32_t kCollationFlagsMask = 0x00F00000u;

bool CollationHasFlag(uint32_t collation, int32_t bit);
void SetCollationFlag(uint32_t& collation, int32_t bit);
void ClearCollationFlag(uint32_t& collation, int32_t bit);
// Clears bits 20-23, leaving the locale id.
void ClearCollationFlags(uint32_t& collation);

uint32_t MakeLocaleId(uint32_t languageId, uint32_t sortId);
uint32_t MakeLanguageId(uint32_t primary, uint32_t sub);
uint32_t PrimaryLanguageOf(uint32_t languageId);
uint32_t SubLanguageOf(uint32_t languageId);

// One locale that a collation may name.
class TVODLocale {
public:
    uint32_t ID = 0;
    std::string Name;          // the language's name
    std::string Abbreviation;  // three-letter abbreviation; forms collation names
};

class TVODEnvironment {
public:
    // The locale table: entry 0 is the binary ANSI collation, then the
    // supported locales in the system's order. It is filled on first use:
    // finding which locales the system supports asks the locale service
    // about each one, which a process that never looks at a collation's
    // locale need not pay for in time or in pages of the service's code.
    TVODEnvironment();
    ~TVODEnvironment();

    int32_t LocaleCount() const;
    const TVODLocale& Locales(int32_t index) const;

    // The abbreviation of the first entry with the id ("ANSI" for 0); empty
    // when there is none.
    void GetLocaleAbbrev(uint32_t localeId, std::string& abbrev) const;

    // The temporary folder with its trailing separator (at most 260
    // characters).
    static std::string TempDirectory();
    // The computer name (at most 15 characters).
    static std::string MachineName();
    static uint32_t ProcessIdentifier();
    static uint32_t ThreadIdentifier();
    static int32_t LastSystemError();
    // The millisecond tick counter and the difference of two readings in
    // 32-bit arithmetic, so one wrap of the counter is handled.
    static uint32_t CurrentTicks();
    static uint32_t ElapsedTicks(uint32_t start, uint32_t stop) { return stop - start; }
    // The system's message for an error code (at most 256 characters).
    static std::string OSErrorText(int32_t code);

private:
    // Fills the table once, whichever thread asks first.
    const std::vector<std::unique_ptr<TVODLocale>>& LoadedLocales() const;
    void LoadLocales() const;
    void AddLocaleEntry(uint32_t id, const std::string& abbreviation,
                        const std::string& name) const;

    mutable std::once_flag localesLoaded_;
    mutable std::vector<std::unique_ptr<TVODLocale>> locales_;
};
