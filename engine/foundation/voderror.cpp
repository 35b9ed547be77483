/*
 * Fills message patterns and throws the result as an exception. RaiseVODError composes the text
 * first, then the EVODException constructor puts the numbered prefix before it, so the exception
 * carries both the bare and the displayed form. Compose is a template so that one scan serves both
 * argument containers.
 */
#include "engine/foundation/voderror.h"

namespace {

template <typename Args>
std::string Compose(std::string_view pattern, const Args& args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The length test comes before the look at the next character, so a '%' at the very end is
        // copied as plain text.
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'S')) {
            if (next != args.end()) {
                out += *next;
                ++next;
            } else {
                out.append(pattern.substr(i, 2));  // no argument left: keep it
            }
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string DisplayedMessage(int32_t code, const std::string& msg) {
    if (code < 1 || code > 9999)
        return msg;
    // Only the prefix goes through Compose here; msg is already finished, and a "%s" that came in
    // with an argument must stay as it is.
    return Compose(voderr::kPrefixPattern, std::vector<std::string>{std::to_string(code)}) + msg;
}

}  // namespace

std::string ComposeMessage(std::string_view pattern, const std::vector<std::string>& args) {
    return Compose(pattern, args);
}

std::string ComposeMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return Compose(pattern, args);
}

// The base class is initialized before the members, so errorMsg is read for the displayed text
// before it is moved from.
EVODException::EVODException(int32_t errorCode, std::string errorMsg)
    : Exception(DisplayedMessage(errorCode, errorMsg)),
      errorCode_(errorCode),
      errorMsg_(std::move(errorMsg)) {}

EVODException EVODException::CreateAtPosition(int32_t errorCode, std::string errorMsg, int32_t line,
                                              int32_t column) {
    EVODException e(errorCode, std::move(errorMsg));
    e.line_ = line;
    e.column_ = column;
    return e;
}

void RaiseVODError(int32_t code, std::string_view pattern,
                   std::initializer_list<std::string_view> args) {
    throw EVODException(code, ComposeMessage(pattern, args));
}
