#pragma once
// Index answering of filter conditions: what the estimate and the scans of
// an expression filter share. The estimate itself is
// TVODFilterExpr::EstimateIndexScan (vodexprfilter.h), the scans are those
// of TVODFilterIndexNavigator (vodnavigators.h); both live in
// vodfilterindex.cpp.
//
// An index answers a condition only when its scan gives exactly the rows
// the row test would: a search value that does not fit the key column
// exactly, or a NULL rule the walk cannot follow, leaves the condition to
// the row scan.

#include <cstdint>
#include <memory>
#include <string>

class TVODExprToken;
class TVODIndex;
class TVODWordList;

// CONTAINS, CONTAINS ANY, DOES NOT CONTAIN, DOES NOT CONTAIN ANY.
bool IsTextSearchCode(uint8_t code);
// DOES NOT CONTAIN and DOES NOT CONTAIN ANY.
bool IsInvertedTextSearchCode(uint8_t code);
// The ANY forms: rows of any word, not of every word.
bool IsAnyWordTextSearchCode(uint8_t code);

// The column side of a condition: the left operand of a comparison, item 0
// of a predicate; null when the token has neither.
const TVODExprToken* ConditionColumn(const TVODExprToken& token);

// The literal prefix of a LIKE or NOT LIKE whose pattern (item 1) and
// escape (item 2) are evaluated, when the index can look it up: the column
// uses the ANSI collation, the pattern has no '_' and ends in its only '%'
// run. False otherwise, or for a NULL pattern.
bool LikePrefix(const TVODExprToken& token, std::string& prefix, int32_t& length);
// The escape character of a LIKE: the first character of item 2, 0 without.
char LikeEscape(const TVODExprToken& token);

// The words of an evaluated search text (item 1 of a text search) as the
// text index splits them, wildcards kept; empty for a NULL text.
std::unique_ptr<TVODWordList> SearchWords(const TVODIndex& index, const TVODExprToken& token);
// The words can be looked up as key prefixes: none has an inner '*', and
// none ends with '*' unless the collation is the ANSI one.
bool WordsArePrefixes(const TVODWordList& words, uint32_t collation);
// A word's text without its trailing '*' and the length to compare keys
// on: that text's length after a trailing '*', 0 (whole key) otherwise.
std::string WordSearchText(const std::string& word, int32_t& partialLength);
