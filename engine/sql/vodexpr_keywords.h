#pragma once
// The dialect's vocabulary: the sorted tables of built-in function names,
// statement keywords and procedural keywords with their codes, and the
// data type words. Every table is sorted by the engine's case-insensitive
// text comparison (TextCompareCI), so a keyword is found by binary search.

#include <cstdint>
#include <string_view>

struct TVODKeyword {
    const char* Word;
    uint8_t Code;
};

inline constexpr int32_t kFunctionNameCount = 88;
inline constexpr int32_t kStatementKeywordCount = 32;
inline constexpr int32_t kProceduralKeywordCount = 27;
inline constexpr int32_t kDataTypeWordCount = 35;

extern const TVODKeyword FunctionNames[kFunctionNameCount];
extern const TVODKeyword StatementKeywords[kStatementKeywordCount];
extern const TVODKeyword ProceduralKeywords[kProceduralKeywordCount];
extern const char* const DataTypeWords[kDataTypeWordCount];

// Lists that no parsing decision consults: the text encodings, the Boolean
// and null words, the names of the statement types, and the dialect's
// reserved words in their listed order, each once.
inline constexpr int32_t kTextEncodingCount = 3;
inline constexpr int32_t kBooleanWordCount = 3;
inline constexpr int32_t kStatementTypeNameCount = 64;
inline constexpr int32_t kReservedWordCount = 276;
extern const char* const TextEncodingNames[kTextEncodingCount];
extern const char* const BooleanWords[kBooleanWordCount];
extern const char* const StatementTypeNames[kStatementTypeNameCount];
extern const char* const ReservedWords[kReservedWordCount];

// The code of word in a sorted table of upper-case words, 0 when the table
// lacks it.
uint8_t FindKeywordCode(const TVODKeyword* table, int32_t count, std::string_view word);
