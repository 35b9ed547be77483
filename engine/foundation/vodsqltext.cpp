/*
 * Reads, splits and builds SQL text character by character, without parsing statements.
 * PrepareQueryText is one loop over the text that recognises comments, quoted strings, parameter
 * markers, escape braces, a terminator and words; the options decide which of them are copied,
 * dropped, rewritten or end the scan. Its position goes in and comes back 1-based, so a caller
 * passes the same variable again to go on where the last call stopped, as with NextSQLWord. The
 * collation and qualified-name functions do not use the scanner, and nothing is remembered between
 * calls.
 */
#include "engine/foundation/vodsqltext.h"

#include <vector>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstring.h"

namespace {

// The offset must not exceed text.size(): the subtraction is unsigned and would wrap.
bool StartsWithCI(std::string_view text, size_t at, std::string_view word) {
    return text.size() - at >= word.size() && TextEqualCI(text.substr(at, word.size()), word);
}

// The end of a quoted string that starts at `at` (one past its closing
// quote; the text's end when it is not closed).
size_t QuotedEnd(std::string_view text, size_t at) {
    // For 'it''s' (7 characters) from 0, the quotes at 3 and 4 are stepped over as a pair and the
    // one at 6 ends the string, so the result is 7.
    char quote = text[at];
    size_t i = at + 1;
    while (i < text.size()) {
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

// The length of the escape keyword after "{" (0 for none); "call" takes its
// argument list with it.
size_t EscapeKeywordLength(std::string_view text, size_t at) {
    for (std::string_view word : {"interval", "escape"}) {
        if (StartsWithCI(text, at, word))
            return word.size();
    }
    if (StartsWithCI(text, at, "call")) {
        size_t open = text.find('(', at);
        if (open == std::string_view::npos)
            return 4;
        size_t close = text.find(')', open);
        return (close == std::string_view::npos ? text.size() : close + 1) - at;
    }
    // "ts" has to be tried before "t": matched as "t", it would leave its "s" in the text.
    for (std::string_view word : {"ts", "oj", "fn", "d", "t"}) {
        if (StartsWithCI(text, at, word))
            return word.size();
    }
    return 0;
}

}  // namespace

std::string PrepareQueryText(std::string_view text, int32_t& position,
                             const std::function<void(const std::string& name)>& onParam,
                             const TVODQueryTextOptions& options) {
    std::string out;
    out.reserve(text.size());
    const bool keepBlanks = !options.SingleWord && !options.FirstIdentifierOnly;
    // A position of 0 or less starts at the first character. One past the end skips the loop and
    // gives an empty result with the position unchanged.
    size_t i = position > 0 ? static_cast<size_t>(position - 1) : 0;
    auto copy = [&](size_t from, size_t to) {
        out.append(text.substr(from, to - from));
        i = to;
    };
    // Where blanks are kept, every character but these is copied as it
    // stands, so a run of them is copied in one step.
    bool special[256] = {};
    if (keepBlanks) {
        // "-" and "/" are listed because they may open a comment; when they do not, they fall
        // through to the copies further down.
        for (char c : std::string_view(":'\"-/"))
            special[static_cast<unsigned char>(c)] = true;
        if (options.ProcessEscapes)
            special['{'] = special['}'] = true;
        if (options.ScriptMode)
            special[static_cast<unsigned char>(options.Terminator)] = true;
    }
    while (i < text.size()) {
        if (keepBlanks) {
            size_t end = i;
            while (end < text.size() && !special[static_cast<unsigned char>(text[end])])
                ++end;
            if (end > i) {
                copy(i, end);
                continue;
            }
        }
        char c = text[i];
        // Blanks and comments.
        if (IsBlankChar(c) || text.substr(i, 2) == "--" || text.substr(i, 2) == "/*") {
            size_t end;
            if (IsBlankChar(c)) {
                end = i + 1;
            } else if (c == '-') {
                // The line break stays outside the comment and is left to the next round.
                end = text.find_first_of("\r\n", i);
                if (end == std::string_view::npos)
                    end = text.size();
            } else {
                end = text.find("*/", i + 2);
                end = end == std::string_view::npos ? text.size() : end + 2;
            }
            if (keepBlanks) {
                copy(i, end);
            } else {
                i = end;
            }
            continue;
        }
        // Quoted text is taken whole before the tests below, so a colon, brace or terminator
        // inside it has no effect.
        if (c == '\'' || c == '"') {
            copy(i, QuotedEnd(text, i));
            if (options.SingleWord)
                break;
            continue;
        }
        if (c == ':') {
            size_t start = i + 1, end = start;
            std::string name;
            if (end < text.size() && text[end] == '"') {
                size_t close = text.find('"', end + 1);
                // Without a closing quote the name runs to the end of the text.
                if (close == std::string_view::npos)
                    close = text.size();
                name = std::string(text.substr(end + 1, close - end - 1));
                end = close < text.size() ? close + 1 : close;
            } else {
                while (end < text.size() && IsIdentChar(text[end]))
                    ++end;
                name = std::string(text.substr(start, end - start));
            }
            // "a = :id" becomes "a = ?" and reports id. In script mode the marker is copied and
            // onParam is not called.
            if (name.empty() || options.ScriptMode) {
                copy(i, end);
            } else {
                if (onParam)
                    onParam(name);
                out += '?';
                i = end;
            }
            continue;
        }
        if (options.ProcessEscapes && (c == '{' || c == '}')) {
            ++i;
            // "{fn abs(x)}" gives " abs(x)": the brace goes together with its keyword, and the
            // closing brace is dropped in a later round.
            if (c == '{')
                i += EscapeKeywordLength(text, i);
            continue;
        }
        // The terminator is consumed but not copied: "a;b" from position 1 gives "a" and position
        // 3, where the next call starts at "b".
        if (c == options.Terminator && options.ScriptMode) {
            ++i;
            break;
        }
        if (IsIdentChar(c)) {
            size_t end = i;
            while (end < text.size() && IsIdentChar(text[end]))
                ++end;
            copy(i, end);
            // With FirstIdentifierOnly, what stands before the word is still copied, apart from
            // blanks and comments: "( select" gives "(select".
            if (options.FirstIdentifierOnly || options.SingleWord)
                break;
            continue;
        }
        copy(i, i + 1);
        if (options.SingleWord)
            break;
    }
    position = static_cast<int32_t>(i + 1);
    return out;
}

void NextSQLWord(std::string_view text, int32_t& position, std::string& word) {
    // "  go now" from position 1 gives "go" and position 5. At the end of the text the word comes
    // back empty, which tells a caller to stop.
    TVODQueryTextOptions options;
    options.SingleWord = true;
    word = PrepareQueryText(text, position, nullptr, options);
}

void SplitCollationName(std::string_view name, std::string& base, bool& caseInsensitive,
                        bool& accentInsensitive, bool& kanaInsensitive, bool& widthInsensitive) {
    base = std::string(name);
    bool* flags[] = {&caseInsensitive, &accentInsensitive, &kanaInsensitive, &widthInsensitive};
    const char* suffixes[] = {"_CI", "_AI", "_KI", "_WI"};
    // Each round searches the base that earlier rounds have shortened, so the order of suffixes in
    // the name does not matter: "DEU_AI_CI" gives "DEU" with the first two flags set.
    for (int k = 0; k < 4; ++k) {
        *flags[k] = TextToUpperANSI(base).find(suffixes[k]) != std::string::npos;
        if (*flags[k])
            base = ReplaceAllText(base, suffixes[k], "", true);
    }
}

std::string JoinQualifiedName(std::string_view database, std::string_view schema,
                              std::string_view name, std::string_view subName,
                              std::string_view defaultSchema) {
    std::string result;
    auto add = [&](std::string_view part) {
        if (part.empty())
            return;
        if (!result.empty())
            result += '.';
        result += part;
    };
    // Behind a database the schema is written even when it is the default, so that the database
    // keeps its place when the name is split from the right. With default "main", database "db"
    // and name "t" give "db.main.t"; without the database, just "t".
    if (!database.empty()) {
        add(database);
        add(schema.empty() ? defaultSchema : schema);
    } else if (!schema.empty() && !TextEqualCI(schema, defaultSchema)) {
        add(schema);
    }
    add(name);
    add(subName);
    return result;
}

void SplitQualifiedName(std::string_view text, std::string& part1, std::string& part2,
                        std::string& part3, std::string& part4) {
    // Cut from the right at the last three dots: whatever is left before
    // them, dots and all, is the first part. Every column copy of a result
    // set resolves its source path through here, so nothing is collected.
    std::string* targets[] = {&part4, &part3, &part2};
    // "a.b.c.d.e" gives e, d and c to part4, part3 and part2, and "a.b" to part1. The text must
    // not view one of the output strings, since they are overwritten while it is still being read.
    size_t end = text.size();
    bool rest = true;
    for (std::string* target : targets) {
        if (!rest) {
            target->clear();
            continue;
        }
        // An end of 0 (empty text, or a leading dot just cut) is tested first because end - 1
        // would wrap.
        size_t dot = end == 0 ? std::string_view::npos : text.rfind('.', end - 1);
        size_t from = dot == std::string_view::npos ? 0 : dot + 1;
        target->assign(text.substr(from, end - from));
        if (dot == std::string_view::npos)
            rest = false;
        else
            end = dot;
    }
    // Reached with rest set only after three dots were cut; otherwise the text ran out earlier and
    // part1 has to be emptied of its old value.
    if (rest)
        part1.assign(text.substr(0, end));
    else
        part1.clear();
}
