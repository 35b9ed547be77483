#pragma once
// SQL text read or built outside the parser: the query-text scanner that
// turns parameter markers (":name" or ":"quoted name"") into "?" and reads
// single words, the splitting of collation names into a locale abbreviation
// and insensitivity flags, and dotted qualified names.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct TVODQueryTextOptions {
    // Markers are kept as written and the terminator ends the scan.
    bool ScriptMode = false;
    char Terminator = ';';
    // Drops "{" and "}" and the escape keyword after "{".
    bool ProcessEscapes = false;
    // Ends the scan after the first word; blanks and comments are dropped.
    bool FirstIdentifierOnly = false;
    // Answers only the first quoted string, word or other character.
    bool SingleWord = false;
};

// Scans text from the 1-based position (which advances past what was
// read) and answers the prepared text. Quoted strings (a doubled quote stays
// inside) and comments ("--" to the line end, "/* */") are copied unchanged.
// Each parameter marker is reported to onParam, when given, with its name
// and written as "?"; a ":" without a name stays.
std::string PrepareQueryText(std::string_view text, int32_t& position,
                             const std::function<void(const std::string& name)>& onParam,
                             const TVODQueryTextOptions& options);

// The next word of SQL text from the 1-based position.
void NextSQLWord(std::string_view text, int32_t& position, std::string& word);

// Removes the suffixes "_CI", "_AI", "_KI" and "_WI" (any letter case, any
// order) from a collation name and reports which were present.
void SplitCollationName(std::string_view name, std::string& base, bool& caseInsensitive,
                        bool& accentInsensitive, bool& kanaInsensitive, bool& widthInsensitive);

// Joins the parts with ".": with a database, the database and the schema
// (defaultSchema when schema is empty); without one, the schema only when
// it is not the default. Name and subName follow when not empty.
std::string JoinQualifiedName(std::string_view database, std::string_view schema,
                              std::string_view name, std::string_view subName,
                              std::string_view defaultSchema);

// Splits at "." into at most four parts aligned to the right: part4 is the
// last part, part3 the one before it, and so on. With more than four parts
// the leading ones stay together, joined by ".", in part1.
void SplitQualifiedName(std::string_view text, std::string& part1, std::string& part2,
                        std::string& part3, std::string& part4);
