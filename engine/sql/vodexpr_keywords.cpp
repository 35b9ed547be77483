/*
 * Holds the word tables of the SQL dialect and the look-up that turns a word into its numeric
 * code. FindKeywordCode strips trailing blanks, upper-cases the word into a small buffer and runs
 * a binary search through CompareUpper. For the three coded tables the search is confined to the
 * span of the word's first character, computed at compile time from the same tables. All this
 * rests on one rule: a searched table holds upper-case words in ascending byte order. A result of
 * 0 means not found.
 */
#include "engine/sql/vodexpr_keywords.h"

#include "engine/foundation/vodcollate.h"

// Sorted by byte value, which puts an underscore after the letters: CHARACTER_LENGTH comes before
// CHAR_LENGTH. A word out of place may not be found. Synonyms are separate entries with the same
// code, such as CEIL and CEILING (29), so a code does not lead back to one spelling. No entry may
// use code 0, which the look-up returns for an unknown word.
constexpr TVODKeyword FunctionNames[kFunctionNameCount] = {
    {"ABORTED", 17},
    {"ABS", 18},
    {"ACOS", 19},
    {"ALLTRIM", 104},
    {"ASIN", 20},
    {"ATAN", 21},
    {"ATAN2", 22},
    {"AVG", 23},
    {"BOF", 24},
    {"CARDINALITY", 25},
    {"CASE", 63},
    {"CAST", 28},
    {"CEIL", 29},
    {"CEILING", 29},
    {"CHARACTER_LENGTH", 69},
    {"CHAR_LENGTH", 69},
    {"COALESCE", 30},
    {"COLUMNCOUNT", 31},
    {"COLUMNNAME", 32},
    {"CONCAT", 33},
    {"COS", 34},
    {"COT", 35},
    {"COUNT", 36},
    {"CURRENT_COMPUTER", 37},
    {"CURRENT_DATABASE", 38},
    {"CURRENT_DATE", 39},
    {"CURRENT_GUID", 40},
    {"CURRENT_TIME", 41},
    {"CURRENT_TIMESTAMP", 42},
    {"CURRENT_USER", 43},
    {"CURRENT_VERSION", 44},
    {"DEGREES", 45},
    {"EOF", 46},
    {"ERRORCODE", 47},
    {"ERRORMSG", 48},
    {"EXISTS", 49},
    {"EXP", 50},
    {"EXTRACT", 51},
    {"FLOOR", 62},
    {"IF", 65},
    {"IFNULL", 64},
    {"INTRANSACTION", 66},
    {"LASTIDENTITY", 67},
    {"LCASE", 74},
    {"LEFT", 68},
    {"LENGTH", 69},
    {"LIST", 70},
    {"LN", 72},
    {"LOADINGUPDATES", 71},
    {"LOG", 72},
    {"LOG10", 73},
    {"LOWER", 74},
    {"LTRIM", 105},
    {"MAX", 75},
    {"MIN", 76},
    {"NULLIF", 77},
    {"OCCURS", 78},
    {"OPERATION", 79},
    {"PI", 80},
    {"POS", 81},
    {"POSITION", 81},
    {"POWER", 82},
    {"QUOTEDSTR", 83},
    {"RADIANS", 84},
    {"RAND", 85},
    {"REPEAT", 86},
    {"REPLACE", 87},
    {"RIGHT", 88},
    {"ROUND", 89},
    {"ROWCOUNT", 90},
    {"ROWSAFFECTED", 91},
    {"RTRIM", 106},
    {"RUNSUM", 92},
    {"SENSITIVE", 93},
    {"SIGN", 94},
    {"SIN", 95},
    {"SQRT", 96},
    {"STDDEV", 97},
    {"STMTRESULT", 98},
    {"SUBSTR", 99},
    {"SUBSTRING", 99},
    {"SUM", 100},
    {"TAN", 102},
    {"TRIM", 103},
    {"TRUNC", 107},
    {"TRUNCATE", 107},
    {"UCASE", 109},
    {"UPPER", 109},
};

// A code belongs to the table and not to the word alone: DELETE is 221 here but 188 in
// ProceduralKeywords, so the caller picks the meaning by the table it searches. TABLE and SELECT
// share 249 and cannot be told apart by code.
constexpr TVODKeyword StatementKeywords[kStatementKeywordCount] = {
    {"ALTER", 215},  {"BACKUP", 216},  {"COMPARE", 218},    {"COPY", 219},    {"CREATE", 220},
    {"DELETE", 221}, {"DISABLE", 223}, {"DISCONNECT", 224}, {"DROP", 225},    {"EMPTY", 226},
    {"ENABLE", 227}, {"EXPORT", 228},  {"GRANT", 230},      {"IMPORT", 233},  {"INSERT", 234},
    {"LOAD", 235},   {"MIGRATE", 236}, {"OPTIMIZE", 237},   {"PUBLISH", 238}, {"REMOVE", 239},
    {"RENAME", 240}, {"REPAIR", 242},  {"RESET", 243},      {"RESTORE", 244}, {"REVOKE", 245},
    {"SAVE", 248},   {"SELECT", 249},  {"SET", 250},        {"TABLE", 249},   {"UNPUBLISH", 252},
    {"UPDATE", 253}, {"VERIFY", 255},
};

// Some words also occur in FunctionNames with another code: CASE is 184 here and 63 there, IF 193
// and 65. A new word goes in at its sorted place, and kProceduralKeywordCount must grow with it,
// because it sizes both the array and the spans.
constexpr TVODKeyword ProceduralKeywords[kProceduralKeywordCount] = {
    {"ABORT", 182},    {"CALL", 183},    {"CASE", 184},    {"CLOSE", 185},     {"COMMIT", 186},
    {"DECLARE", 187},  {"DELETE", 188},  {"EXECUTE", 189}, {"FETCH", 191},     {"IF", 193},
    {"INSERT", 194},   {"ITERATE", 195}, {"LEAVE", 196},   {"LOOP", 197},      {"OPEN", 198},
    {"PREPARE", 199},  {"RAISE", 200},   {"REFRESH", 201}, {"REPEAT", 202},    {"RETRY", 203},
    {"ROLLBACK", 205}, {"SET", 206},     {"START", 210},   {"UNPREPARE", 211}, {"UPDATE", 212},
    {"USE", 213},      {"WHILE", 214},
};

// Single words rather than complete type names: DOUBLE PRECISION and CHARACTER VARYING each take
// two entries, and interval units such as YEAR and MSECOND stand in the same list.
const char* const DataTypeWords[kDataTypeWordCount] = {
    "BIGINT",    "BINARY",    "BLOB",    "BOOL",    "BOOLEAN",   "BYTE",   "CHAR",
    "CHARACTER", "CLOB",      "DATE",    "DAY",     "DECIMAL",   "DOUBLE", "FLOAT",
    "GUID",      "HOUR",      "INT",     "INTEGER", "INTERVAL",  "LARGE",  "MINUTE",
    "MONTH",     "MSECOND",   "NUMERIC", "OBJECT",  "PRECISION", "SECOND", "SMALLINT",
    "TIME",      "TIMESTAMP", "VARBYTE", "VARCHAR", "VARYING",   "WEEK",   "YEAR",
};

// Not in alphabetical order: Unknown stands at position 0, ANSI at 1 and Unicode at 2.
const char* const TextEncodingNames[kTextEncodingCount] = {"Unknown", "ANSI", "Unicode"};

// The position is no truth value: NULL sits between FALSE and TRUE. None of the three words
// appears in ReservedWords.
const char* const BooleanWords[kBooleanWordCount] = {"FALSE", "NULL", "TRUE"};

const char* const StatementTypeNames[kStatementTypeNameCount] = {
    "ALTER DATABASE",
    "ALTER FUNCTION",
    "ALTER INDEX",
    "ALTER JOB",
    "ALTER MIGRATOR",
    "ALTER MODULE",
    "ALTER PROCEDURE",
    "ALTER ROLE",
    "ALTER STORE",
    "ALTER TABLE",
    "ALTER TEXT",
    "ALTER TRIGGER",
    "ALTER USER",
    "ALTER VIEW",
    "ALTER WORD",
    "BACKUP DATABASE",
    "COMPARE DATABASE",
    "COPY FILE",
    "CREATE",
    "DELETE",
    "DISABLE JOB",
    "DISABLE TRIGGER",
    "DISCONNECT SERVER SESSION",
    "DROP DATABASE",
    "DROP FUNCTION",
    "DROP INDEX",
    "DROP JOB",
    "DROP MIGRATOR",
    "DROP MODULE",
    "DROP PROCEDURE",
    "DROP ROLE",
    "DROP STORE",
    "DROP TABLE",
    "DROP TEXT",
    "DROP TRIGGER",
    "DROP USER",
    "DROP VIEW",
    "DROP WORD",
    "EMPTY TABLE",
    "ENABLE JOB",
    "ENABLE TRIGGER",
    "EXPORT TABLE",
    "GRANT",
    "IMPORT TABLE",
    "INSERT",
    "LOAD UPDATES",
    "MIGRATE DATABASE",
    "OPTIMIZE TABLE",
    "PUBLISH DATABASE",
    "REMOVE SERVER SESSION",
    "RENAME",
    "REPAIR TABLE",
    "RESET JOB",
    "RESET SERVER SESSION STATISTICS",
    "RESTORE DATABASE",
    "REVOKE",
    "SAVE UPDATES",
    "SELECT",
    "SET BACKUPS STORE",
    "SET FILES STORE",
    "SET UPDATES STORE",
    "UNPUBLISH DATABASE",
    "UPDATE",
    "VERIFY TABLE",
};

// Overlaps the coded tables without mirroring them: LEFT, CASE and LENGTH are both reserved and
// function names, whereas ABS and ROUND are function names only. Adding a function therefore does
// not reserve its name.
const char* const ReservedWords[kReservedWordCount] = {
    "ABORT",
    "ABSOLUTE",
    "ACTION",
    "ADD",
    "ADDRESS",
    "AFTER",
    "ALL",
    "ALTER",
    "ALWAYS",
    "AND",
    "ANSI",
    "ANY",
    "ARRAY",
    "AS",
    "ASENSITIVE",
    "ATTRIBUTES",
    "AUTO",
    "BACKUP",
    "BACKUPS",
    "BEFORE",
    "BEGIN",
    "BETWEEN",
    "BLOCK",
    "BOTH",
    "BUFFER",
    "BY",
    "CALL",
    "CARDINALITY",
    "CASCADE",
    "CASE",
    "CATALOG",
    "CATEGORY",
    "CHECK",
    "CLOSE",
    "CODE",
    "COLLATE",
    "COLUMN",
    "COMMIT",
    "COMPARE",
    "COMPRESSION",
    "COMPUTED",
    "CONSTRAINT",
    "CONSTRAINTS",
    "CONTAIN",
    "CONTAINS",
    "CONTENTS",
    "COPY",
    "CREATE",
    "CURSOR",
    "CURSOR_SENSITIVITY",
    "DAILY",
    "DATA",
    "DATABASE",
    "DATE",
    "DAYS",
    "DECLARE",
    "DEFAULT",
    "DEFAULTS",
    "DELETE",
    "DELIMITED",
    "DELIMITER",
    "DESC",
    "DESCENDING",
    "DESCRIPTION",
    "DISABLE",
    "DISCONNECT",
    "DISTINCT",
    "DO",
    "DOES",
    "DROP",
    "ENABLE",
    "ENCODING",
    "ELSE",
    "ELSEIF",
    "EMPTY",
    "ENCRYPTED",
    "END",
    "ERROR",
    "ESCAPE",
    "EVERY",
    "EXCEPT",
    "EXCEPTION",
    "EXCLUDE",
    "EXCLUDING",
    "EXECUTE",
    "EXPORT",
    "EXTERNAL",
    "FETCH",
    "FILE",
    "FILES",
    "FILTER",
    "FINALLY",
    "FIRST",
    "FLUSH",
    "FOR",
    "FOREIGN",
    "FORMAT",
    "FOURTH",
    "FROM",
    "FULL",
    "FUNCTION",
    "GENERATED",
    "GENERATOR",
    "GRANT",
    "GROUP",
    "HAVING",
    "HEADERS",
    "HOST",
    "HOURLY",
    "HOURS",
    "IDENTITY",
    "IF",
    "IGNORE",
    "IMMEDIATE",
    "IMPORT",
    "IN",
    "INCLUDE",
    "INCLUDING",
    "INCREMENT",
    "INDEX",
    "INDEXED",
    "INDEXES",
    "INNER",
    "INOUT",
    "INSENSITIVE",
    "INSERT",
    "INTERSECT",
    "INTO",
    "IS",
    "ITERATE",
    "JOB",
    "JOBS",
    "JOIN",
    "JOINOPTIMIZECOSTS",
    "KEEP",
    "KEY",
    "LAST",
    "LEADING",
    "LEAVE",
    "LEFT",
    "LENGTH",
    "LIKE",
    "LIST",
    "LITERAL",
    "LOAD",
    "LOCAL",
    "LOCK",
    "LOG",
    "LOOP",
    "MAINTAIN",
    "MEMORY",
    "MESSAGE",
    "MIGRATE",
    "MIGRATOR",
    "MINUTES",
    "MISSING",
    "MODULE",
    "MONTHLY",
    "MOVE",
    "NAME",
    "NEXT",
    "NO",
    "NOJOINOPTIMIZE",
    "NONE",
    "NOT",
    "NULLABLE",
    "OF",
    "ON",
    "ONCE",
    "ONLY",
    "OPEN",
    "OPTIMIZE",
    "OPTION",
    "OR",
    "ORDER",
    "ORDERED",
    "OUT",
    "OUTER",
    "PAGE",
    "PASSWORD",
    "PATH",
    "PM",
    "PORT",
    "PREPARE",
    "PRIMARY",
    "PRIOR",
    "PRIVILEGES",
    "PROCEDURE",
    "PROGRESS",
    "PUBLISH",
    "PUBLISHED",
    "QUOTE",
    "RAISE",
    "RANGE",
    "READONLY",
    "READWRITE",
    "REDEFINE",
    "REFERENCES",
    "REFRESH",
    "RELATIVE",
    "REMOTE",
    "REMOVE",
    "RENAME",
    "REPAIR",
    "REPEAT",
    "RESET",
    "RESTART",
    "RESTORE",
    "RESTRICT",
    "RETRY",
    "RETURN",
    "RETURNS",
    "REVOKE",
    "RIGHT",
    "ROLE",
    "ROLLBACK",
    "ROW",
    "ROWS",
    "RUN",
    "SAVE",
    "SCRIPT",
    "SELECT",
    "SENSITIVE",
    "SERVER",
    "SERVICE",
    "SESSION",
    "SET",
    "SIGNATURE",
    "SIZE",
    "START",
    "STATEMENT",
    "STATISTICS",
    "STATUS",
    "STORE",
    "STRUCTURE",
    "TABLE",
    "TABLES",
    "TEMPORARY",
    "TERM",
    "TEXT",
    "THEN",
    "THIRD",
    "TIMEOUT",
    "TO",
    "TRAILING",
    "TRANSACTION",
    "TRIGGER",
    "TRIGGERS",
    "TYPE",
    "UNENCRYPTED",
    "UNICODE",
    "UNION",
    "UNIQUE",
    "UNPREPARE",
    "UNPUBLISH",
    "UNTIL",
    "UPDATE",
    "UPDATES",
    "USE",
    "USER",
    "USING",
    "UTC",
    "VALUES",
    "VERIFY",
    "VERSION",
    "VIEW",
    "WEEKLY",
    "WEEKS",
    "WHEN",
    "WHERE",
    "WHILE",
    "WITH",
    "WITHOUT",
    "WORD",
    "WORK",
    "XML",
};

namespace vodexpr_keywords {
// Longer than every word of the tables: a longer word is none of them.
constexpr size_t kLongestWord = 32;

// TextCompareCI of an upper-case table word and an upper-cased word of
// count characters: where the characters differ, the table's is its own
// upper case, so a byte comparison orders as the case-insensitive one does.
int CompareUpper(const char* tableWord, const char* upper, size_t count) {
    size_t i = 0;
    // The upper-cased word has no terminator, so count marks its end. Bytes are compared as
    // unsigned so that those from 128 up sort after the ASCII letters even where plain char is
    // signed.
    for (; i < count && tableWord[i] != '\0'; ++i)
        if (tableWord[i] != upper[i])
            return static_cast<unsigned char>(tableWord[i]) < static_cast<unsigned char>(upper[i])
                       ? -1
                       : 1;
    // The table word ended first and, as a prefix, sorts before: LOG against LOG10 gives -1.
    if (i < count)
        return -1;
    // A table word that goes on sorts after: LOG10 against LOG gives 1.
    return tableWord[i] != '\0' ? 1 : 0;
}
}  // namespace vodexpr_keywords

namespace vodexpr_keywords {
// Where the words of each first character begin in a sorted table: the
// words that start with byte b are [Start[b], Start[b + 1]). A look-up then
// searches the few words of its first character, not the whole table.
struct TFirstCharSpans {
    // One entry more than there are byte values, so that Start[b + 1] exists for byte 255 as well.
    int32_t Start[257];
};

// Walks bytes and words together, which works only if the first characters never decrease; a word
// out of order would stop the advance and fall outside its span. In FunctionNames the eight words
// in A give Start['A'] = 0 and Start['B'] = 8, and BOF alone makes Start['C'] = 9. No word begins
// with G, so Start['G'] equals Start['H'] and that span is empty.
constexpr TFirstCharSpans BuildFirstCharSpans(const TVODKeyword* table, int32_t count) {
    TFirstCharSpans spans{};
    int32_t at = 0;
    for (int b = 0; b < 256; ++b) {
        spans.Start[b] = at;
        while (at < count && static_cast<unsigned char>(table[at].Word[0]) == b)
            ++at;
    }
    spans.Start[256] = count;
    return spans;
}

// The spans of the engine's own tables, made by the compiler: read-only
// data that a look-up reads without a first-use guard, and no page of the
// program's zeroed data is written at the first statement a process parses.
constexpr TFirstCharSpans kFunctionNameSpans =
    BuildFirstCharSpans(FunctionNames, kFunctionNameCount);
constexpr TFirstCharSpans kStatementKeywordSpans =
    BuildFirstCharSpans(StatementKeywords, kStatementKeywordCount);
constexpr TFirstCharSpans kProceduralKeywordSpans =
    BuildFirstCharSpans(ProceduralKeywords, kProceduralKeywordCount);

// The spans of the engine's own tables; null for any other table.
const TFirstCharSpans* FirstCharSpansOf(const TVODKeyword* table, int32_t count) {
    // Address and count must both match: a shorter part of a table gets no spans, since their
    // positions could lie beyond its end.
    if (table == FunctionNames && count == kFunctionNameCount)
        return &kFunctionNameSpans;
    if (table == StatementKeywords && count == kStatementKeywordCount)
        return &kStatementKeywordSpans;
    if (table == ProceduralKeywords && count == kProceduralKeywordCount)
        return &kProceduralKeywordSpans;
    return nullptr;
}
}  // namespace vodexpr_keywords

// Returns the code of the matching entry, or 0 for an unknown, blank or overlong word. A table
// without spans is searched in full but must be sorted in the same way.
uint8_t FindKeywordCode(const TVODKeyword* table, int32_t count, std::string_view word) {
    // The word is upper-cased once rather than at every comparison of the
    // search; its trailing blanks count for nothing, as in TextCompareCI.
    while (!word.empty() && word.back() == ' ')
        word.remove_suffix(1);
    // Checked after the blanks are gone and before the copy, as the buffer below holds exactly 32
    // characters.
    if (word.empty() || word.size() > vodexpr_keywords::kLongestWord)
        return 0;
    char upper[vodexpr_keywords::kLongestWord];
    for (size_t i = 0; i < word.size(); ++i)
        upper[i] = CharToUpperANSI(word[i]);
    int32_t low = 0;
    int32_t high = count - 1;
    if (const auto* spans = vodexpr_keywords::FirstCharSpansOf(table, count)) {
        // Without the cast a character above 127 could be negative and index before the array.
        const auto first = static_cast<unsigned char>(upper[0]);
        low = spans->Start[first];
        // For an empty span high becomes low - 1, so the loop does not run and the answer is 0.
        high = spans->Start[first + 1] - 1;
    }
    // In FunctionNames the word "Left" becomes LEFT and starts with low 42 and high 52, the words
    // in L. Middle 47 is LN, which sorts after it, so high drops to 46; middle 44 is LEFT, and its
    // code 68 is returned after two comparisons.
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const int order = vodexpr_keywords::CompareUpper(table[middle].Word, upper, word.size());
        if (order < 0)
            low = middle + 1;
        else if (order > 0)
            high = middle - 1;
        else
            return table[middle].Code;
    }
    return 0;
}
