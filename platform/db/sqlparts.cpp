/*
 * Splits SQL text into a flat list of tokens, each marked with its parenthesis depth, and answers
 * two questions from that list. Keywords count only at depth 0 and only when unquoted, which keeps
 * sub-queries and quoted names from being mistaken for clauses. The list closes with an End token
 * that the scans stop at, so looking one token past any other token stays inside the vector. The
 * table lookup reads the name after FROM; the ORDER BY lookup reads item by item and gives up on
 * the first thing it does not recognise.
 */
#include "platform/db/sqlparts.h"

#include <charconv>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

namespace {

enum class TTokenKind : uint8_t { End, Word, QuotedName, Number, String, Symbol };

struct TToken {
    TTokenKind Kind = TTokenKind::End;
    // A word as written, a quoted name without its quotes, a symbol's
    // character.
    std::string Text;
    // How many parentheses enclose the token.
    int32_t Depth = 0;
};

bool IsWordStart(unsigned char c) {
    // Bytes from 0x80 up count as letters, so a name in UTF-8 stays one word without being
    // decoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsWordChar(unsigned char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#';
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The tokens of SQL, ending with one of kind End.
std::vector<TToken> Tokenize(std::string_view SQL) {
    std::vector<TToken> tokens;
    int32_t depth = 0;
    size_t pos = 0;
    while (pos < SQL.size()) {
        const auto c = static_cast<unsigned char>(SQL[pos]);
        if (c <= ' ') {
            ++pos;
        } else if (SQL.substr(pos, 2) == "--") {
            const size_t end = SQL.find('\n', pos);
            // A comment that is never closed takes the rest of the text with it.
            pos = end == std::string_view::npos ? SQL.size() : end + 1;
        } else if (SQL.substr(pos, 2) == "/*") {
            const size_t end = SQL.find("*/", pos + 2);
            pos = end == std::string_view::npos ? SQL.size() : end + 2;
        } else if (c == '\'' || c == '"') {
            const TTokenKind kind = c == '"' ? TTokenKind::QuotedName : TTokenKind::String;
            // This branch moves pos only through the call, which has to leave it behind the
            // closing quote for the loop to go on.
            std::string text = AnsiExtractQuotedStr(SQL, pos, static_cast<char>(c));
            tokens.push_back({kind, std::move(text), depth});
        } else if (IsWordStart(c) || IsDigit(c)) {
            const size_t start = pos;
            // The first character decides the kind: 2.5 is one number, while 1a becomes the number
            // 1 and the word a.
            const bool number = IsDigit(c);
            while (pos < SQL.size() &&
                   (number ? IsDigit(static_cast<unsigned char>(SQL[pos])) || SQL[pos] == '.'
                           : IsWordChar(static_cast<unsigned char>(SQL[pos])))) {
                ++pos;
            }
            tokens.push_back({number ? TTokenKind::Number : TTokenKind::Word,
                              std::string(SQL.substr(start, pos - start)), depth});
        } else {
            // Depth drops before a closing parenthesis is stored and rises after an opening one,
            // so both carry the depth outside them. In f(x) the tokens f, ( and ) have depth 0 and
            // x has depth 1. An unmatched closing one leaves the depth at 0.
            if (c == ')' && depth > 0) {
                --depth;
            }
            tokens.push_back({TTokenKind::Symbol, std::string(1, static_cast<char>(c)), depth});
            if (c == '(') {
                ++depth;
            }
            ++pos;
        }
    }
    tokens.push_back({TTokenKind::End, std::string(), depth});
    return tokens;
}

bool IsKeyword(const TToken& Token, std::string_view Keyword) {
    // A quoted "FROM" has the kind QuotedName and therefore never matches here.
    return Token.Kind == TTokenKind::Word && Token.Depth == 0 && SameText(Token.Text, Keyword);
}

bool IsName(const TToken& Token) {
    return Token.Kind == TTokenKind::Word || Token.Kind == TTokenKind::QuotedName;
}

bool IsSymbol(const TToken& Token, char Symbol) {
    return Token.Kind == TTokenKind::Symbol && Token.Text[0] == Symbol;
}

// Position of the first outermost Keyword at or after From; the End
// token's position when there is none.
size_t FindKeyword(const std::vector<TToken>& Tokens, std::string_view Keyword, size_t From) {
    // From must be a valid index, at most that of the End token.
    size_t i = From;
    while (Tokens[i].Kind != TTokenKind::End && !IsKeyword(Tokens[i], Keyword)) {
        ++i;
    }
    return i;
}

// Reads Name(.Name)* from Tokens[I]; Parts receives the names and I ends
// after the last one. False when Tokens[I] is no name.
bool ReadDottedName(const std::vector<TToken>& Tokens, size_t& I, std::vector<std::string>& Parts) {
    if (!IsName(Tokens[I])) {
        return false;
    }
    Parts.push_back(Tokens[I++].Text);
    // A dot with no name after it is left unread, so the caller sees it as the next token.
    while (IsSymbol(Tokens[I], '.') && IsName(Tokens[I + 1])) {
        Parts.push_back(Tokens[I + 1].Text);
        I += 2;
    }
    return true;
}

}  // namespace

std::string GetTableNameFromSQL(std::string_view SQL) {
    const std::vector<TToken> tokens = Tokenize(SQL);
    // The first token must be SELECT itself; a text that opens with WITH or a parenthesis gives an
    // empty name.
    if (!IsKeyword(tokens[0], "SELECT")) {
        return std::string();
    }
    // In SELECT EXTRACT(YEAR FROM d) FROM t the first FROM has depth 1 and is skipped, so the
    // answer is t.
    size_t i = FindKeyword(tokens, "FROM", 1);
    if (tokens[i].Kind == TTokenKind::End) {
        return std::string();
    }
    ++i;
    std::vector<std::string> parts;
    if (!ReadDottedName(tokens, i, parts)) {
        return std::string();
    }
    std::string name = parts[0];
    for (size_t p = 1; p < parts.size(); ++p) {
        name += '.' + parts[p];
    }
    return name;
}

bool GetOrderByFromSQL(std::string_view SQL, std::vector<TSQLOrderItem>& Items) {
    Items.clear();
    const std::vector<TToken> tokens = Tokenize(SQL);
    // The last outermost ORDER BY: the one of the whole query, after any
    // set operation.
    size_t start = 0;
    for (size_t i = 0; tokens[i].Kind != TTokenKind::End; ++i) {
        if (IsKeyword(tokens[i], "ORDER") && IsKeyword(tokens[i + 1], "BY")) {
            // A match puts start at 2 or more, which leaves 0 free to mean that none was found.
            start = i + 2;
        }
    }
    if (start == 0) {
        return false;
    }
    auto fail = [&] {
        // Items read before the failure are dropped too, so the caller never sees part of a list.
        Items.clear();
        return false;
    };
    size_t i = start;
    while (true) {
        TSQLOrderItem item;
        const TToken& first = tokens[i];
        if (first.Kind == TTokenKind::Number) {
            const char* begin = first.Text.data();
            const char* end = begin + first.Text.size();
            const auto [stop, error] = std::from_chars(begin, end, item.Position);
            // All digits must be used and the value must fit: 2 is accepted, while 2.5 stops at
            // the dot, 0 is no position and a number too large for int32 reports an error.
            if (error != std::errc() || stop != end || item.Position <= 0) {
                return fail();
            }
            ++i;
        } else {
            std::vector<std::string> parts;
            if (!ReadDottedName(tokens, i, parts)) {
                return fail();
            }
            // Only the last part is kept: for c.Name the item is Name.
            item.Name = parts.back();
        }
        if (IsKeyword(tokens[i], "COLLATE")) {
            // The collation must be a name; it is skipped together with the keyword, before any
            // sort direction is read.
            if (!IsName(tokens[i + 1])) {
                return fail();
            }
            i += 2;
        }
        if (IsKeyword(tokens[i], "ASC") || IsKeyword(tokens[i], "ASCENDING")) {
            ++i;
        } else if (IsKeyword(tokens[i], "DESC") || IsKeyword(tokens[i], "DESCENDING")) {
            item.Descending = true;
            ++i;
        }
        Items.push_back(std::move(item));
        if (IsSymbol(tokens[i], ',')) {
            ++i;
            continue;
        }
        // What may follow the list: the end of the statement or the
        // options written after ORDER BY.
        const TToken& next = tokens[i];
        // Expressions are caught here: in ORDER BY UPPER(Name) the word UPPER is first read as a
        // column, then the parenthesis after it is none of these endings and the list fails.
        if (next.Kind == TTokenKind::End || IsSymbol(next, ';') || IsKeyword(next, "RANGE") ||
            IsKeyword(next, "NOJOINOPTIMIZE") || IsKeyword(next, "JOINOPTIMIZECOSTS")) {
            return true;
        }
        return fail();
    }
}
