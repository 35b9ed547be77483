/*
 * Quotes names and texts for SQL statements by way of QuoteText.
 */
#include "engine/catalog/vodconfig_sqltext.h"

#include "engine/foundation/vodstring.h"

std::string ConfigSQLName(const std::string& name) {
    return QuoteText(name, '"');
}

std::string ConfigSQLLiteral(const std::string& text) {
    return QuoteText(text, '\'');
}

std::string ConfigDescriptionLine(const std::string& description) {
    // Tested before trimming, so a description of blanks alone still gives a line, with an empty
    // literal.
    if (description.empty())
        return {};
    return "\r\nDESCRIPTION " + ConfigSQLLiteral(TrimTrailingBlanks(description));
}
