#include "engine/sql/vodexpr_keywords.h"

#include "engine/foundation/vodcollate.h"

const TVODKeyword FunctionNames[kFunctionNameCount] = {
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

const TVODKeyword StatementKeywords[kStatementKeywordCount] = {
    {"ALTER", 215},  {"BACKUP", 216},  {"COMPARE", 218},    {"COPY", 219},    {"CREATE", 220},
    {"DELETE", 221}, {"DISABLE", 223}, {"DISCONNECT", 224}, {"DROP", 225},    {"EMPTY", 226},
    {"ENABLE", 227}, {"EXPORT", 228},  {"GRANT", 230},      {"IMPORT", 233},  {"INSERT", 234},
    {"LOAD", 235},   {"MIGRATE", 236}, {"OPTIMIZE", 237},   {"PUBLISH", 238}, {"REMOVE", 239},
    {"RENAME", 240}, {"REPAIR", 242},  {"RESET", 243},      {"RESTORE", 244}, {"REVOKE", 245},
    {"SAVE", 248},   {"SELECT", 249},  {"SET", 250},        {"TABLE", 249},   {"UNPUBLISH", 252},
    {"UPDATE", 253}, {"VERIFY", 255},
};

const TVODKeyword ProceduralKeywords[kProceduralKeywordCount] = {
    {"ABORT", 182},    {"CALL", 183},    {"CASE", 184},    {"CLOSE", 185},     {"COMMIT", 186},
    {"DECLARE", 187},  {"DELETE", 188},  {"EXECUTE", 189}, {"FETCH", 191},     {"IF", 193},
    {"INSERT", 194},   {"ITERATE", 195}, {"LEAVE", 196},   {"LOOP", 197},      {"OPEN", 198},
    {"PREPARE", 199},  {"RAISE", 200},   {"REFRESH", 201}, {"REPEAT", 202},    {"RETRY", 203},
    {"ROLLBACK", 205}, {"SET", 206},     {"START", 210},   {"UNPREPARE", 211}, {"UPDATE", 212},
    {"USE", 213},      {"WHILE", 214},
};

const char* const DataTypeWords[kDataTypeWordCount] = {
    "BIGINT",    "BINARY",    "BLOB",    "BOOL",    "BOOLEAN",   "BYTE",   "CHAR",
    "CHARACTER", "CLOB",      "DATE",    "DAY",     "DECIMAL",   "DOUBLE", "FLOAT",
    "GUID",      "HOUR",      "INT",     "INTEGER", "INTERVAL",  "LARGE",  "MINUTE",
    "MONTH",     "MSECOND",   "NUMERIC", "OBJECT",  "PRECISION", "SECOND", "SMALLINT",
    "TIME",      "TIMESTAMP", "VARBYTE", "VARCHAR", "VARYING",   "WEEK",   "YEAR",
};

uint8_t FindKeywordCode(const TVODKeyword* table, int32_t count, std::string_view word) {
    int32_t low = 0;
    int32_t high = count - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const int order = TextCompareCI(table[middle].Word, word);
        if (order < 0)
            low = middle + 1;
        else if (order > 0)
            high = middle - 1;
        else
            return table[middle].Code;
    }
    return 0;
}
