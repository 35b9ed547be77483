#pragma once
// The settings of a text transfer between a table and a file: which
// columns, which format, and how values are written as text. The statement
// layer fills in its defaults; a cursor's ImportFromFile and ExportToFile
// read them.

#include <cstdint>
#include <string>
#include <vector>

namespace vodtextformat {
inline constexpr int32_t Delimited = 0;
inline constexpr int32_t XML = 1;
}  // namespace vodtextformat

namespace vodtextencoding {
inline constexpr int32_t Detect = -1;
inline constexpr int32_t ANSI = 0;
inline constexpr int32_t UTF16LE = 1;
}  // namespace vodtextencoding

struct TVODTextFileOptions {
    // The file's name, for messages.
    std::string FileName;
    // The columns and their order; empty: every column not marked internal.
    std::vector<std::string> Columns;
    int32_t Format = vodtextformat::Delimited;
    int32_t Encoding = vodtextencoding::Detect;
    char Delimiter = ',';
    // 0: no quoting.
    char Quote = '"';
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:mm:ss.zzz";
    std::string AMText = "AM";
    std::string PMText = "PM";
    char DecimalChar = '.';
    std::string TrueText = "TRUE";
    std::string FalseText = "FALSE";
    // Delimited: the first line names the columns; XML: a columns block.
    bool Headers = false;
    // At most this many rows; -1: no limit.
    int32_t MaxRows = -1;
};
