/*
 * Works out locale and collation ids and passes small queries to the operating system. The free
 * functions are plain bit arithmetic on a 32-bit id. Table reads go through LoadedLocales, which
 * has LoadLocales build the vector once and then returns that same vector without further locking.
 * The static functions forward to platform calls and keep no state.
 */
#include "engine/foundation/vodenv.h"

#include "platform/os/clock.h"
#include "platform/os/locale.h"
#include "platform/os/process.h"
#include "platform/os/sysinfo.h"

namespace {

// Shifting a 32-bit value by a negative count or by 32 or more is undefined in C++, so callers
// test here first: a bad bit reads as clear, and setting or clearing it does nothing.
bool IsFlagBit(int32_t bit) {
    return bit >= 0 && bit < 32;
}

constexpr uint32_t kGermanGermany = 1031;  // primary language 7, sublanguage 1

}  // namespace

bool CollationHasFlag(uint32_t collation, int32_t bit) {
    return IsFlagBit(bit) && (collation >> bit) & 1u;
}

void SetCollationFlag(uint32_t& collation, int32_t bit) {
    if (IsFlagBit(bit))
        collation |= 1u << bit;
}

void ClearCollationFlag(uint32_t& collation, int32_t bit) {
    if (IsFlagBit(bit))
        collation &= ~(1u << bit);
}

void ClearCollationFlags(uint32_t& collation) {
    collation &= ~kCollationFlagsMask;
}

uint32_t MakeLocaleId(uint32_t languageId, uint32_t sortId) {
    return sortId << 16 | (languageId & 0xFFFF);
}

uint32_t MakeLanguageId(uint32_t primary, uint32_t sub) {
    return sub << 10 | (primary & 0xFF);
}

uint32_t PrimaryLanguageOf(uint32_t languageId) {
    return languageId & 0x3FF;
}

uint32_t SubLanguageOf(uint32_t languageId) {
    return (languageId >> 10) & 0x3F;
}

TVODEnvironment::TVODEnvironment() = default;

TVODEnvironment::~TVODEnvironment() = default;

int32_t TVODEnvironment::LocaleCount() const {
    return static_cast<int32_t>(LoadedLocales().size());
}

const TVODLocale& TVODEnvironment::Locales(int32_t index) const {
    // at() throws std::out_of_range for a bad index; a negative one converts to a huge unsigned
    // value and is refused too.
    return *LoadedLocales().at(index);
}

const std::vector<std::unique_ptr<TVODLocale>>& TVODEnvironment::LoadedLocales() const {
    // A load that fails leaves the table empty and the next caller tries
    // again.
    std::call_once(localesLoaded_, [this] {
        try {
            LoadLocales();
        } catch (...) {
            // call_once counts a throwing call as not done, so the rethrow is what permits a
            // retry; clearing first keeps the retry from adding entries twice.
            locales_.clear();
            throw;
        }
    });
    return locales_;
}

void TVODEnvironment::LoadLocales() const {
    AddLocaleEntry(0, "ANSI", "ANSI (Binary)");
    for (const oslocale::LocaleInfo& info : oslocale::SupportedLocales())
        AddLocaleEntry(info.id, info.abbreviation, info.name);
}

void TVODEnvironment::AddLocaleEntry(uint32_t id, const std::string& abbreviation,
                                     const std::string& name) const {
    auto entry = std::make_unique<TVODLocale>();
    entry->ID = id;
    entry->Name = name;
    entry->Abbreviation = abbreviation;
    // Two languages are written in Latin and Cyrillic script under one
    // abbreviation; the script letter keeps their collation names apart.
    if (id == 1068 || id == 1091)
        entry->Abbreviation += "L";
    // 2092 and 2115 have the same primary languages (44 and 67) as 1068 and 1091, with sublanguage
    // 2 instead of 1.
    if (id == 2092 || id == 2115)
        entry->Abbreviation += "C";
    locales_.push_back(std::move(entry));
    // Tests id, not entry->ID, because entry is null after the move.
    if (id == kGermanGermany) {
        auto phoneBook = std::make_unique<TVODLocale>();
        // MakeLanguageId(7, 1) gives 1024 + 7 = 1031 and sort id 1 adds 65536, so this entry's id
        // is 66567, distinct from plain German.
        phoneBook->ID = MakeLocaleId(MakeLanguageId(7, 1), 1);
        phoneBook->Name = "German (German Phone Book)";
        phoneBook->Abbreviation = "DEP";
        locales_.push_back(std::move(phoneBook));
    }
}

void TVODEnvironment::GetLocaleAbbrev(uint32_t localeId, std::string& abbrev) const {
    // The whole id is compared, so a collation must have its flag bits masked off before it is
    // passed in.
    for (const auto& locale : LoadedLocales())
        if (locale->ID == localeId) {
            abbrev = locale->Abbreviation;
            return;
        }
    abbrev.clear();
}

std::string TVODEnvironment::TempDirectory() {
    return ossys::TempDirectory().substr(0, 260);
}

std::string TVODEnvironment::MachineName() {
    return ossys::MachineName().substr(0, 15);
}

uint32_t TVODEnvironment::ProcessIdentifier() {
    return CurrentProcessId();
}

uint32_t TVODEnvironment::ThreadIdentifier() {
    return CurrentThreadId();
}

int32_t TVODEnvironment::LastSystemError() {
    // The leading :: selects the platform function; without it the method would call itself.
    return ::LastSystemError();
}

uint32_t TVODEnvironment::CurrentTicks() {
    return TickCountNow();
}

std::string TVODEnvironment::OSErrorText(int32_t code) {
    return SystemErrorText(code).substr(0, 256);
}
