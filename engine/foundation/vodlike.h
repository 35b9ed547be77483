#pragma once
// Pattern matching for the SQL LIKE predicate and for the wildcard words of
// text search, simple file-name masks, and the two routines with which a
// LIKE pattern that is a pure prefix becomes an index range.
// A wildcard or escape character of 0 means none.

#include <cstdint>
#include <string>
#include <string_view>

// LIKE: manyChar matches any run of characters (also none), oneChar exactly
// one character, escapeChar makes the next pattern character literal.
// Literal runs compare under the collation (its case, accent, kana and
// width rules; trailing blanks of the compared pieces do not count).
bool MatchLikePattern(uint32_t collation, std::string_view text, std::string_view pattern,
                      char manyChar, char oneChar, char escapeChar);

// A mask where "*" matches any run of characters; escapeChar makes the next
// mask character literal. Case-insensitive comparison follows the ANSI map.
bool MatchWildcardMask(std::string_view text, std::string_view mask, char escapeChar,
                       bool caseSensitive);

// A mask made ready once for many texts (the names of a folder): answers as
// MatchWildcardMask does, with what depends on the mask alone worked out at
// the start. A "*" and a literal compares each text's end with the literal
// and its upper-case form kept here.
class TVODWildcardMask {
public:
    TVODWildcardMask(std::string_view mask, char escapeChar, bool caseSensitive);
    bool Matches(std::string_view text) const;

private:
    std::string mask_;
    std::string tail_;       // the literal after the star, when the mask is that form
    std::string upperTail_;  // the literal in upper case
    char escapeChar_;
    bool caseSensitive_;
    bool starAndLiteral_ = false;
};

// True when the pattern is a literal prefix followed by one or more
// unescaped wildChar characters and holds no other wildChar, escaped or not.
bool IsPrefixPattern(std::string_view pattern, char wildChar, char escapeChar);

// Cuts the trailing unescaped wildChar characters and resolves the escapes
// of what remains, leaving the literal prefix; answers its length. A pattern
// that does not end in an unescaped wildChar is left as it is and 0 answered.
int32_t StripPatternSuffix(std::string& pattern, char wildChar, char escapeChar);
