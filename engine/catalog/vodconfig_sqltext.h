#pragma once
// Pieces of the CREATE and DROP text of configuration objects: names as
// double-quoted identifiers, texts as single-quoted literals (embedded
// quotes doubled), and the optional DESCRIPTION line.

#include <string>

// The name in double quotes, embedded double quotes doubled.
std::string ConfigSQLName(const std::string& name);
// The text in single quotes, embedded single quotes doubled.
std::string ConfigSQLLiteral(const std::string& text);
// CR LF "DESCRIPTION " and the description as a literal without its trailing
// characters of codes 0 to 32; empty when the description is empty.
std::string ConfigDescriptionLine(const std::string& description);
