// Character sets, word lists and word extraction.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodstring.h"

void TVODCharSet::IncludeRange(char first, char last) {
    // The bounds go through unsigned char because a plain char may be signed, which would turn
    // codes above 127 negative. The loop counts in int so that it can pass 255 and end. Both ends
    // are included, and a first above last adds nothing.
    int lo = static_cast<unsigned char>(first), hi = static_cast<unsigned char>(last);
    for (int c = lo; c <= hi; ++c)
        Include(static_cast<char>(c));
}

namespace {

// Both ends belong to the range. They are ints so that codes above 127 can be written as plain
// numbers.
struct Range {
    int first, last;
};

// Joins whole ranges and single characters into one set; either part may be empty.
TVODCharSet MakeSet(std::initializer_list<Range> ranges, std::string_view singles = {}) {
    TVODCharSet set;
    for (Range r : ranges)
        set.IncludeRange(static_cast<char>(r.first), static_cast<char>(r.last));
    for (char ch : singles)
        set.Include(ch);
    return set;
}

// The Windows-1252 letters above 127.
constexpr Range kHighLetters[] = {{131, 131}, {138, 138}, {140, 140}, {142, 142}, {154, 154},
                                  {156, 156}, {158, 159}, {192, 214}, {216, 246}, {248, 255}};

// Adds kHighLetters to the given characters, so that the sets made here and kIdentClassTable draw
// on one list of letters above 127.
TVODCharSet MakeLetters(std::initializer_list<Range> extra, std::string_view singles) {
    TVODCharSet set = MakeSet(extra, singles);
    for (Range r : kHighLetters)
        set.IncludeRange(static_cast<char>(r.first), static_cast<char>(r.last));
    return set;
}

// The identifier classes of every character, made by the compiler: the
// letters and "_" start a name, they and the digits continue it. A parser
// reads them from its first character on, with nothing to build first.
constexpr std::array<uint8_t, 256> kIdentClassTable = [] {
    std::array<uint8_t, 256> classes{};
    // Bits are added with OR, so marking a character twice keeps what it already has.
    auto mark = [&classes](int first, int last, uint8_t bits) {
        for (int c = first; c <= last; ++c)
            classes[static_cast<size_t>(c)] |= bits;
    };
    const uint8_t both = kIdentStarts | kIdentContinues;
    for (Range r : kHighLetters)
        mark(r.first, r.last, both);
    mark('A', 'Z', both);
    mark('a', 'z', both);
    mark('_', '_', both);
    // Digits get the continuing bit alone, which is what keeps a name from starting with one.
    mark('0', '9', kIdentContinues);
    return classes;
}();

// Derived from kIdentClassTable rather than listed again, so that IdentStartChars and the table
// returned by IdentCharClasses cannot disagree.
TVODCharSet MakeIdentStarts() {
    TVODCharSet set;
    for (int c = 0; c < 256; ++c)
        if (kIdentClassTable[static_cast<size_t>(c)] & kIdentStarts)
            set.Include(static_cast<char>(c));
    return set;
}

// Takes in each character that is neither an ASCII digit nor in LetterChars, which includes the
// underscore, the hyphen, the apostrophe and the asterisk. Digits belong to neither set, and
// ExtractNextWord relies on that to drop them without ending a word.
TVODCharSet MakeWordSeparators() {
    TVODCharSet set;
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        if (!(ch >= '0' && ch <= '9') && !LetterChars.Contains(ch))
            set.Include(ch);
    }
    return set;
}

}  // namespace

// The table has 256 entries indexed by character code. Convert a char to unsigned char before
// indexing, since a signed one above 127 would give a negative index.
const uint8_t* IdentCharClasses() {
    return kIdentClassTable.data();
}

const TVODCharSet DateFormatChars = MakeSet({}, "DMYdmy");
const TVODCharSet TimeFormatChars = MakeSet({}, "HMNSZhmnsz");
const TVODCharSet AmPmChars = MakeSet({}, "AMPamp");
const TVODCharSet BlankChars = MakeSet({{0, 32}});
// Wider than the continuing class of kIdentClassTable: it also has the blank, the hyphen and the
// period.
const TVODCharSet IdentChars = MakeLetters({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}, " -._");
const TVODCharSet IdentStartChars = MakeIdentStarts();
// The high ranges here lie exactly 32 above those of UpperCaseChars. Codes 223 and 255 are letters
// without such a partner, so they are in LetterChars but in neither case set; 215 and 247 are the
// multiplication and division signs and are in none of the three.
const TVODCharSet LowerCaseChars = MakeSet({{'a', 'z'}, {224, 246}, {248, 254}});
const TVODCharSet UpperCaseChars = MakeSet({{'A', 'Z'}, {192, 214}, {216, 222}});
const TVODCharSet AlphaNumChars = MakeSet({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
const TVODCharSet DigitChars = MakeSet({{'0', '9'}});
const TVODCharSet LetterChars = MakeLetters({{'A', 'Z'}, {'a', 'z'}}, {});
// Must stay below LetterChars. Objects of one source file are initialized in the order they are
// defined, and MakeWordSeparators reads LetterChars; placed earlier, it would find that set not
// yet filled and take letters for separators.
const TVODCharSet WordSeparatorChars = MakeWordSeparators();
const TVODCharSet LineBreakChars = MakeSet({}, "\r\n");
const TVODCharSet QuoteChars = MakeSet({}, "\"'");
const TVODCharSet ExponentChars = MakeSet({}, "Ee");
const TVODCharSet SignChars = MakeSet({}, "+-");
const TVODCharSet PlaceholderChars = MakeSet({}, "Ss");
// The quote is not in this set; QuoteItem tests for it separately because it must also be doubled.
const TVODCharSet CommaTextDelimiters = MakeSet({{0, 32}}, ",");
const TVODCharSet MarkupChars = MakeSet({}, "/<>");

// ---- words ------------------------------------------------------------------

void TVODWord::SetText(const std::string& text) {
    Text = text;
    TrailingWildcard = !text.empty() && text.back() == '*';
    // True when the first asterisk stands before the last character. "AB*" is trailing alone,
    // "A*B" is inner alone, and "A**" is both.
    InnerWildcard = text.find('*') < (text.empty() ? 0 : text.size() - 1);
}

// Binary search, which needs the items sorted under Collation. On a match it returns 0 with the
// index of the word; otherwise index is the place where the text would have to be inserted to keep
// the order. The length is handed to the comparison as it is.
int TVODWordList::FindWord(std::string_view text, int32_t length, int32_t& index) const {
    int32_t lo = 0, hi = Count() - 1;
    int result = 1;
    index = 0;
    int32_t probe = 0;
    while (lo <= hi) {
        probe = (lo + hi) / 2;
        result = CompareTextCollated(Collation, items_[probe]->Text, text, length, false);
        if (result == 0) {
            index = probe;
            return 0;
        }
        if (result < 0)
            lo = probe + 1;
        else
            hi = probe - 1;
    }
    // The last probe is next to the gap where the text belongs: after it if that word sorts lower,
    // before it if higher. With A and C in the list, a search for B probes A, then C, and ends
    // with index 1. An empty list leaves index 0 and returns 1.
    if (Count() > 0)
        index = result < 0 ? probe + 1 : probe;
    return result;
}

// A text that compares equal to a present word under Collation is dropped, so the spelling added
// first stays. Otherwise FindWord has already supplied the place to insert at.
void TVODWordList::AddWord(const std::string& text) {
    int32_t index;
    if (FindWord(text, 0, index) == 0)
        return;
    auto word = std::make_unique<TVODWord>();
    word->SetText(text);
    InsertAt(index, std::move(word));
}

bool TVODWordList::ContainsWord(std::string_view text, int32_t length) const {
    int32_t index;
    return FindWord(text, length, index) == 0;
}

// Checks the range of index but not the sort order. The index has to come from FindWord for the
// same text, or later binary searches will miss words.
void TVODWordList::InsertAt(int32_t index, std::unique_ptr<TVODWord> word) {
    if (index < 0 || index > Count())
        throw Exception("Word list index out of range");
    if (items_.size() == items_.capacity())
        items_.reserve(static_cast<size_t>(RoundUpToMultiple(Count() + 1, 64)));
    items_.insert(items_.begin() + index, std::move(word));
}

// Builds a new list with this list's Collation and leaves both operands unchanged. Whether a word
// is present in other is decided by the collation of other, since its own ContainsWord is asked.
std::unique_ptr<TVODWordList> TVODWordList::Subtract(const TVODWordList& other) const {
    auto result = std::make_unique<TVODWordList>(Collation);
    for (const auto& word : items_)
        if (!other.ContainsWord(word->Text, 0))
            result->AddWord(word->Text);
    return result;
}

bool TVODWordList::HasInnerWildcard() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const auto& w) { return w->InnerWildcard; });
}

bool TVODWordList::HasTrailingWildcard() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const auto& w) { return w->TrailingWildcard; });
}

void TVODWordList::Clear() {
    items_.clear();
}

// ---- stop words and extraction ------------------------------------------------

const char* const StopWords[144] = {
    "ABOUT",   "ABOVE",     "AFAIK",       "ALL",       "ALONG",   "ALSO",    "ALTHOUGH",
    "AND",     "ARE",       "ARENT",       "BECAUSE",   "BEEN",    "BTW",     "BUT",
    "CAN",     "CANNOT",    "CANT",        "COULD",     "COULDNT", "DID",     "DIDNT",
    "DOES",    "DOESNT",    "DUH",         "EITHER",    "ETC",     "EVEN",    "EVER",
    "FOR",     "FROM",      "FURTHERMORE", "FYI",       "GET",     "GETS",    "GOT",
    "GOTTEN",  "HAD",       "HADNT",       "HARDLY",    "HAS",     "HASNT",   "HAVING",
    "HENCE",   "HER",       "HERE",        "HEREBY",    "HEREIN",  "HEREOF",  "HEREON",
    "HERETO",  "HEREWITH",  "HERS",        "HIM",       "HIS",     "HOW",     "HOWEVER",
    "IMHO",    "IMO",       "INTO",        "ISNT",      "ITS",     "LOL",     "MINE",
    "NOR",     "NOT",       "ONTO",        "OTHER",     "OTOH",    "OUR",     "OURS",
    "OUT",     "OVER",      "REALLY",      "ROTFL",     "SAID",    "SAME",    "SHE",
    "SHOULD",  "SHOULDNT",  "SINCE",       "SOMEWHAT",  "SUCH",    "THAN",    "THAT",
    "THATLL",  "THATS",     "THE",         "THEIR",     "THEIRS",  "THEM",    "THEN",
    "THERE",   "THEREBY",   "THEREFORE",   "THEREFROM", "THEREIN", "THEREOF", "THEREON",
    "THERETO", "THEREWITH", "THESE",       "THEY",      "THEYLL",  "THEYRE",  "THIS",
    "THOSE",   "THROUGH",   "THROUGHOUT",  "THUS",      "TIA",     "TOO",     "UNDER",
    "UNTIL",   "UNTO",      "UPON",        "VERY",      "WAS",     "WASNT",   "WERE",
    "WERENT",  "WHAT",      "WHEN",        "WHERE",     "WHEREBY", "WHEREIN", "WHETHER",
    "WHICH",   "WHILE",     "WHO",         "WHOM",      "WHOS",    "WHOSE",   "WHY",
    "WITH",    "WITHIN",    "WITHOUT",     "WONT",      "WOULD",   "WOULDNT", "YOU",
    "YOULL",   "YOUR",      "YOURE",       "YOURS",
};

namespace {

// The stop words sorted under one collation. The table is in byte order;
// a locale's collation may order it otherwise (hyphens, letters that sort
// apart), so each collation searches a copy sorted by its own comparison.
const std::vector<std::string_view>& StopWordsSortedFor(uint32_t collation) {
    static std::shared_mutex mutex;
    static std::map<uint32_t, std::unique_ptr<std::vector<std::string_view>>> sorted;
    {
        // Looking up a collation already sorted takes just the shared lock, so readers do not
        // block one another.
        std::shared_lock lock(mutex);
        auto it = sorted.find(collation);
        if (it != sorted.end())
            return *it->second;
    }
    // Sorting happens with no lock held, so that a slow collated sort does not stop the other
    // threads. Two threads may therefore both build a copy for the same collation.
    auto words =
        std::make_unique<std::vector<std::string_view>>(std::begin(StopWords), std::end(StopWords));
    std::stable_sort(words->begin(), words->end(),
                     [collation](std::string_view a, std::string_view b) {
                         return CompareTextCollated(collation, a, b, 0, false) < 0;
                     });
    std::unique_lock lock(mutex);
    // If another thread was first, emplace keeps its entry. The result is read from the map, never
    // from words, which may have been moved away. Entries are not removed, and each vector sits
    // behind its own pointer, so the returned reference stays valid while the map grows.
    auto [it, added] = sorted.emplace(collation, std::move(words));
    return *it->second;
}

}  // namespace

namespace {

// The stop words in byte order, with the shortest and longest length, and
// which first and last bytes and which lengths occur together: most words
// of a text differ from every stop word in one of them.
struct TStopWordsInBytes {
    std::vector<std::string_view> words;
    size_t shortest = 0;
    size_t longest = 0;
    std::array<std::bitset<256>, 256> lastsByFirst{};
    // Bit n is set when a stop word with that first byte has n characters. The mask has 64 bits,
    // so stop words must stay shorter than 64 characters.
    std::array<uint64_t, 256> lengthsByFirst{};
};

const TStopWordsInBytes& StopWordsInByteOrder() {
    // Built on the first call; C++ guarantees that a local static is initialized once even when
    // several threads arrive together.
    static const TStopWordsInBytes table = [] {
        TStopWordsInBytes result;
        result.words.assign(std::begin(StopWords), std::end(StopWords));
        // Sorted with the default comparison of string_view, which is also the one binary_search
        // uses in IsBinaryStopWord. The two must stay the same.
        std::sort(result.words.begin(), result.words.end());
        result.shortest = result.longest = result.words.front().size();
        for (std::string_view stop : result.words) {
            result.shortest = std::min(result.shortest, stop.size());
            result.longest = std::max(result.longest, stop.size());
            const auto first = static_cast<unsigned char>(stop.front());
            result.lastsByFirst[first].set(static_cast<unsigned char>(stop.back()));
            result.lengthsByFirst[first] |= uint64_t{1} << stop.size();
        }
        return result;
    }();
    return table;
}

// The binary collations (locale 0) compare bytes after trailing blanks,
// upper-cased first without regard to case. Every stop word is upper-case
// already, so a word is one exactly when its bytes, so upper-cased, equal
// it: a look-up in byte order without a collated comparison per probe (a
// text index checks each word of each row).
bool IsBinaryStopWord(bool caseInsensitive, std::string_view word) {
    const TStopWordsInBytes& table = StopWordsInByteOrder();
    size_t length = word.size();
    while (length > 0 && word[length - 1] == ' ')
        --length;
    // The lower bound also turns away an empty or all-blank word before front() is called. The
    // bound of 64 keeps the shift below in range and the word within key.
    if (length < table.shortest || length > table.longest || length >= 64)
        return false;
    auto upper = [caseInsensitive](char ch) {
        return static_cast<unsigned char>(caseInsensitive ? CharToUpperANSI(ch) : ch);
    };
    const unsigned char first = upper(word.front());
    if ((table.lengthsByFirst[first] & (uint64_t{1} << length)) == 0 ||
        !table.lastsByFirst[first].test(upper(word[length - 1])))
        return false;
    char key[64];
    for (size_t i = 0; i < length; ++i)
        key[i] = static_cast<char>(upper(word[i]));
    return std::binary_search(table.words.begin(), table.words.end(),
                              std::string_view(key, length));
}

}  // namespace

// Collations with locale 0 take the byte path; others search the copy sorted under that same
// collation, without which the binary search could go astray. Collation 0 itself respects case, so
// there THE is a stop word and "the" is not.
bool IsStopWord(uint32_t collation, std::string_view word) {
    if ((collation & kCollationLocaleMask) == 0)
        return IsBinaryStopWord(
            collation != 0 && CollationHasFlag(collation, kCollationCaseInsensitiveBit), word);
    const std::vector<std::string_view>& words = StopWordsSortedFor(collation);
    int32_t lo = 0, hi = static_cast<int32_t>(words.size()) - 1;
    while (lo <= hi) {
        int32_t probe = lo + (hi - lo) / 2;
        int r = CompareTextCollated(collation, words[probe], word, 0, false);
        if (r == 0)
            return true;
        if (r < 0)
            lo = probe + 1;
        else
            hi = probe - 1;
    }
    return false;
}

// Reads on from position, which counts from 1, and returns the next word worth indexing. Call it
// repeatedly with the same position variable until word comes back empty. In "The cat" under a
// collation that ignores case, the first call skips "The" as a stop word and returns "cat" with
// position 8; the next call finds nothing left.
void ExtractNextWord(uint32_t collation, std::string_view text, int32_t& position,
                     std::string& word, bool allowWildcards) {
    word.clear();
    bool wildcard = false;
    // A finished word is returned unless it is short or a stop word.
    auto accept = [&] {
        if (word.empty())
            return false;
        // A word with a wildcard is returned even if it is short or a stop word. Others need at
        // least 3 letters, counted after digits have been dropped.
        if (wildcard || (word.size() >= 3 && !IsStopWord(collation, word)))
            return true;
        word.clear();
        return false;
    };
    int32_t length = static_cast<int32_t>(text.size());
    if (position < 1)
        position = 1;
    while (position <= length) {
        char ch = text[position - 1];
        ++position;
        // Has to come before the separator test, because the asterisk is itself in
        // WordSeparatorChars. Without allowWildcards it ends the word like other punctuation.
        if (allowWildcards && ch == '*') {
            word.push_back(ch);
            wildcard = true;
        } else if (WordSeparatorChars.Contains(ch)) {
            if (accept())
                return;
            wildcard = false;
        } else if (LetterChars.Contains(ch)) {
            // Since digits fall through both tests, "red42fish" is collected as "redfish".
            word.push_back(ch);
        }
        // Digits are dropped without ending the word.
    }
    if (!accept())
        word.clear();
}
