/*
 * Matches text against patterns by walking both from left to right and keeping one retry point,
 * the latest many-character wildcard. On a mismatch the scan returns there and lets that wildcard
 * take one more character of text. LIKE literals are compared under a collation, file masks
 * character by character with optional ANSI upper-casing. For index use, a caller can test a
 * pattern with IsPrefixPattern and then let StripPatternSuffix reduce it to the bare prefix.
 */
#include "engine/foundation/vodlike.h"

#include <vector>

#include "engine/foundation/vodcollate.h"

namespace {

bool Is(char c, char special) {
    return special != 0 && c == special;
}

int32_t Len(size_t n) {
    return static_cast<int32_t>(n);
}

// One pattern character after escapes are resolved.
struct TPatternItem {
    char ch;
    bool wild;  // an unescaped wildcard
};

// With % as wildcard and ! as escape, a!%% becomes a, a literal % and a wild %. An escape in last
// place has nothing to act on and is kept as a character itself.
std::vector<TPatternItem> ResolveEscapes(std::string_view pattern, char wildChar, char escapeChar) {
    std::vector<TPatternItem> items;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (Is(pattern[i], escapeChar) && i + 1 < pattern.size()) {
            items.push_back({pattern[++i], false});
        } else {
            items.push_back({pattern[i], Is(pattern[i], wildChar)});
        }
    }
    return items;
}

}  // namespace

// Text aab against %ab, with % as manyChar: the first attempt compares ab with aa and fails, the
// retry sets t to 1 and ab then matches to both ends. t never passes text.size(), which keeps the
// unsigned subtractions below from wrapping.
bool MatchLikePattern(uint32_t collation, std::string_view text, std::string_view pattern,
                      char manyChar, char oneChar, char escapeChar) {
    size_t t = 0, p = 0;
    // The most recent manyChar and the text position to retry from.
    bool restart = false;
    size_t restartPattern = 0, restartText = 0;
    for (;;) {
        bool matched = false;
        if (p == pattern.size()) {
            if (t == text.size())
                return true;
        } else if (Is(pattern[p], manyChar)) {
            if (p + 1 == pattern.size())
                return true;
            // A newer manyChar replaces the older retry point. The first attempt lets it match
            // nothing; restartText already holds the start for the case where it takes one
            // character.
            restart = true;
            restartPattern = p;
            restartText = t + 1;
            ++p;
            continue;
        } else if (Is(pattern[p], oneChar)) {
            if (p + 1 == pattern.size()) {
                if (text.size() - t == 1)
                    return true;
            } else if (t < text.size()) {
                ++t;
                ++p;
                continue;
            }
        } else if (t < text.size()) {
            if (Is(pattern[p], escapeChar) && p + 1 < pattern.size()) {
                matched =
                    CompareCharsCollated(collation, &text[t], 1, &pattern[p + 1], 1, 0, false) == 0;
                if (matched) {
                    p += 2;
                    ++t;
                }
            } else {
                // The run has at least one character, since pattern[p] has already failed the
                // three tests below, so a match always moves p on.
                size_t end = p;
                while (end < pattern.size() && !Is(pattern[end], manyChar) &&
                       !Is(pattern[end], oneChar) &&
                       !(Is(pattern[end], escapeChar) && end + 1 < pattern.size()))
                    ++end;
                size_t runLength = end - p;
                // The run may be longer than the text left: a pattern of ab and a blank is
                // compared with the text ab, and the two are equal because trailing blanks do not
                // count.
                size_t textLength = std::min(runLength, text.size() - t);
                matched = CompareCharsCollated(collation, &text[t], Len(textLength), &pattern[p],
                                               Len(runLength), 0, false) == 0;
                if (matched) {
                    p = end;
                    t += textLength;
                }
            }
            if (matched)
                continue;
        }
        // This attempt failed: retry from the last manyChar one character on.
        if (!restart || restartText > text.size())
            return false;
        p = restartPattern + 1;
        t = restartText++;
    }
}

bool MatchWildcardMask(std::string_view text, std::string_view mask, char escapeChar,
                       bool caseSensitive) {
    // "*" and a literal (a file extension mask): the text's end is the one
    // place the literal can match, instead of every place tried in turn.
    if (mask.size() > 1 && mask[0] == '*' && mask.find('*', 1) == std::string_view::npos &&
        (escapeChar == 0 || mask.find(escapeChar) == std::string_view::npos)) {
        const std::string_view tail = mask.substr(1);
        // Without this test the unsigned subtraction below would wrap.
        if (text.size() < tail.size())
            return false;
        const std::string_view end = text.substr(text.size() - tail.size());
        if (caseSensitive)
            return end == tail;
        // From the last character back: names mostly differ there first.
        for (size_t i = tail.size(); i-- > 0;)
            if (end[i] != tail[i] && CharToUpperANSI(end[i]) != CharToUpperANSI(tail[i]))
                return false;
        return true;
    }
    size_t t = 0, m = 0;
    bool restart = false;
    size_t restartMask = 0, restartText = 0;
    for (;;) {
        if (m == mask.size()) {
            if (t == text.size())
                return true;
        } else if (mask[m] == '*') {
            if (m + 1 == mask.size())
                return true;
            restart = true;
            restartMask = m;
            restartText = t + 1;
            ++m;
            continue;
        } else if (t < text.size()) {
            // at is the mask character to compare: m itself, or the one after an escape. Going on
            // from at + 1 steps over the escape too, so with escape ! the mask !* matches only the
            // text *.
            size_t at = m;
            if (Is(mask[m], escapeChar) && m + 1 < mask.size())
                at = m + 1;
            char a = text[t], b = mask[at];
            if (!caseSensitive) {
                a = CharToUpperANSI(a);
                b = CharToUpperANSI(b);
            }
            if (a == b) {
                m = at + 1;
                ++t;
                continue;
            }
        }
        if (!restart || restartText > text.size())
            return false;
        m = restartMask + 1;
        t = restartText++;
    }
}

// The mask is copied, so the caller's characters need not outlive the object. Both tails stay
// empty for a mask of another form.
TVODWildcardMask::TVODWildcardMask(std::string_view mask, char escapeChar, bool caseSensitive)
    : mask_(mask), escapeChar_(escapeChar), caseSensitive_(caseSensitive) {
    // The form MatchWildcardMask answers from the text's end.
    starAndLiteral_ = mask.size() > 1 && mask[0] == '*' &&
                      mask.find('*', 1) == std::string_view::npos &&
                      (escapeChar == 0 || mask.find(escapeChar) == std::string_view::npos);
    if (!starAndLiteral_)
        return;
    tail_ = mask.substr(1);
    upperTail_ = tail_;
    for (char& c : upperTail_)
        c = CharToUpperANSI(c);
}

bool TVODWildcardMask::Matches(std::string_view text) const {
    // A lone * also takes this path, where MatchWildcardMask accepts it at once.
    if (!starAndLiteral_)
        return MatchWildcardMask(text, mask_, escapeChar_, caseSensitive_);
    if (text.size() < tail_.size())
        return false;
    const char* end = text.data() + (text.size() - tail_.size());
    // From the last character back: names mostly differ there first.
    for (size_t i = tail_.size(); i-- > 0;) {
        const char c = end[i];
        if (c == tail_[i])
            continue;
        if (caseSensitive_)
            return false;
        // An ASCII character's upper case is the ASCII one in the ANSI map
        // too: only the others ask the map.
        const auto byte = static_cast<unsigned char>(c);
        const char upper = byte >= 0x80                   ? CharToUpperANSI(c)
                           : (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 0x20)
                                                          : c;
        if (upper != upperTail_[i])
            return false;
    }
    return true;
}

// inRun turns true at the first unescaped wildcard, after which only more of them may follow. With
// %, ab%% passes and so does % alone, with an empty prefix; ab and a%b do not.
bool IsPrefixPattern(std::string_view pattern, char wildChar, char escapeChar) {
    bool inRun = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (Is(pattern[i], escapeChar) && i + 1 < pattern.size()) {
            // An escaped wildcard anywhere, or any literal after the run.
            if (Is(pattern[i + 1], wildChar) || inRun)
                return false;
            ++i;
        } else if (Is(pattern[i], wildChar)) {
            inRun = true;
        } else if (inRun) {
            return false;
        }
    }
    return inRun;
}

// With % and the escape !, a!_b%% becomes a_b and 3 is answered. A pattern of wildcards only
// becomes empty and also answers 0, so the result alone does not tell whether the pattern was
// changed.
int32_t StripPatternSuffix(std::string& pattern, char wildChar, char escapeChar) {
    std::vector<TPatternItem> items = ResolveEscapes(pattern, wildChar, escapeChar);
    if (items.empty() || !items.back().wild)
        return 0;
    while (!items.empty() && items.back().wild)
        items.pop_back();
    std::string prefix;
    for (const TPatternItem& item : items)
        prefix += item.ch;
    pattern = prefix;
    return Len(pattern.size());
}
