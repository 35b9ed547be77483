// The lexical layer of the parser: scanning, token tests, look-ahead,
// source spans, node placement and the three syntax-error messages.

#include <algorithm>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/sql/vodexpr_keywords.h"
#include "engine/sql/vodexpr_parser.h"

namespace {

constexpr char kExpectedMsg[] = "Expected %s but instead found %s";
constexpr char kMissingMsg[] = "Missing %s";
constexpr char kInvalidMsg[] = "Invalid expression %s found, %s";

// The character classes of the hot scanning loops, inline: the blanks
// (0 to 32) and the digits are the foundation's sets of the same names.
inline bool ScanBlank(char ch) {
    return static_cast<unsigned char>(ch) <= 32;
}
inline bool ScanDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

}  // namespace

TVODExprParser::TVODExprParser() {
    InitFunctionHandlers();
    spanStack_.reserve(16);
}

TVODExprParser::TNestingGuard::TNestingGuard(TVODExprParser& parser) : parser_(parser) {
    // The test comes before the increment because a constructor that throws gets no destructor
    // call, so a count raised first would never be lowered again.
    if (parser_.nesting_ >= kMaxNesting)
        parser_.RaiseInvalid("the expression is nested too deeply");
    ++parser_.nesting_;
}

void TVODExprParser::BeginParse(TVODCompiledExpr& expression) {
    expression_ = &expression;
    // The parser keeps pointers to the expression and its text, so both must stay alive and
    // unchanged until the parse ends.
    text_ = &expression.Text();
    // Clamping to the string's real size keeps the raw chars[] reads of the scanning loops inside
    // the text.
    textLen_ = std::min<int32_t>(expression.TextLen(), static_cast<int32_t>(text_->size()));
    kind_ = elxEnd;
    // Positions, lines and columns all count from 1. Everything must be reset before the NextToken
    // call below, which already scans the first token.
    scanPos_ = tokenStart_ = tokenLineStart_ = tokenLine_ = 1;
    currentLine_ = currentLineStart_ = 1;
    spanStart_ = 1;
    statementLine_ = 1;
    nesting_ = 0;
    spanStack_.clear();
    NextToken();
}

char TVODExprParser::CharAt(int32_t position) const {
    // Looking one character past the end is therefore allowed and gives NUL. A NUL may also stand
    // in the text itself, so the end is recognised by position and not by this value.
    if (position < 1 || position > textLen_)
        return '\0';
    return (*text_)[static_cast<size_t>(position - 1)];
}

void TVODExprParser::NewLine(int32_t nextLineStart) {
    ++currentLine_;
    currentLineStart_ = nextLineStart;
}

// Steps one character; LF, CR and the pair CR LF each end one line.
void TVODExprParser::AdvanceChar() {
    const char ch = CharAt(scanPos_);
    ++scanPos_;
    if (ch == '\n') {
        NewLine(scanPos_);
    } else if (ch == '\r') {
        // In "a", CR, LF, "b" the CR is at position 2: the step goes on to 4 and counts one line,
        // which starts at 4.
        if (!AtEnd() && CharAt(scanPos_) == '\n')
            ++scanPos_;
        NewLine(scanPos_);
    }
}

void TVODExprParser::MarkTokenStart() {
    tokenStart_ = scanPos_;
    // The line start is kept with the token because a string can run over several lines, which
    // moves currentLineStart_ before TokenColumn is asked.
    tokenLineStart_ = currentLineStart_;
    tokenLine_ = currentLine_;
}

void TVODExprParser::SkipBlanksAndComments() {
    const char* const chars = text_->data();  // chars[p - 1] is the character at position p
    for (;;) {
        while (!AtEnd() && ScanBlank(chars[scanPos_ - 1])) {
            // Line breaks must go through AdvanceChar, which keeps the line count; other blanks
            // can be stepped over directly.
            if (IsLineBreakChar(chars[scanPos_ - 1]))
                AdvanceChar();
            else
                ++scanPos_;
        }
        if (AtEnd())
            return;
        const char ch = CharAt(scanPos_);
        const char next = CharAt(scanPos_ + 1);
        if (ch == '-' && next == '-') {
            // The line break is left in place, so the blank loop of the next round passes it and
            // counts the line.
            while (!AtEnd() && !IsLineBreakChar(CharAt(scanPos_)))
                ++scanPos_;
        } else if (ch == '/' && next == '*') {
            scanPos_ += 2;
            for (;;) {
                if (AtEnd())
                    break;
                if (CharAt(scanPos_) == '*') {
                    if (scanPos_ == textLen_)
                        break;  // a lone asterisk at the very end
                    if (CharAt(scanPos_ + 1) == '/')
                        break;
                }
                AdvanceChar();
            }
            // A closed comment leaves scanPos_ on its asterisk with the slash still to come, hence
            // before textLen_. Standing on the last character or beyond it means the comment was
            // never closed.
            if (AtEnd() || scanPos_ == textLen_) {
                MarkTokenStart();
                RaiseExpectedChar('/');
            }
            scanPos_ += 2;
        } else {
            return;
        }
    }
}

uint8_t TVODExprParser::NextToken() {
    if (!AtEnd())
        SkipBlanksAndComments();
    if (AtEnd()) {
        // The end token starts just past the text, and calling NextToken again gives elxEnd again.
        MarkTokenStart();
        kind_ = elxEnd;
        return kind_;
    }
    MarkTokenStart();
    const char* const chars = text_->data();  // chars[p - 1] is the character at position p
    const char ch = chars[scanPos_ - 1];
    const uint8_t* const identClasses = IdentCharClasses();
    if (identClasses[static_cast<unsigned char>(ch)] & kIdentStarts) {
        // This test has to come before the identifier scan, which would otherwise take the X as a
        // word of its own and leave the quoted part as a string.
        if ((ch == 'X' || ch == 'x') && CharAt(scanPos_ + 1) == '\'') {
            ++scanPos_;
            // The token is made to start at the opening quote, so that GetTokenValue can strip one
            // character from each end: X'4A' has the value 4A. The characters between the quotes
            // are not checked here.
            tokenStart_ = scanPos_;
            AdvanceChar();
            while (!AtEnd() && CharAt(scanPos_) != '\'')
                AdvanceChar();
            if (AtEnd()) {
                MarkTokenStart();
                RaiseExpectedChar('\'');
            }
            ++scanPos_;
            kind_ = elxHexBytes;
        } else {
            ++scanPos_;
            while (!AtEnd() && (identClasses[static_cast<unsigned char>(chars[scanPos_ - 1])] &
                                kIdentContinues))
                ++scanPos_;
            kind_ = elxIdentifier;
        }
    } else if (ch == '#') {
        ++scanPos_;
        while (!AtEnd() && IsDigitChar(CharAt(scanPos_)))
            ++scanPos_;
        kind_ = elxCharCode;
    } else if (ch == '\'') {
        AdvanceChar();
        for (;;) {
            if (AtEnd()) {
                MarkTokenStart();
                RaiseExpectedChar('\'');
            }
            const char c = chars[scanPos_ - 1];
            if (c == '\'') {
                ++scanPos_;
                // scanPos_ is already past the quote. If another quote follows, the two belong to
                // the content and the scan goes on, so 'it''s' is one token.
                if (CharAt(scanPos_) != '\'' || AtEnd())
                    break;
                ++scanPos_;  // a doubled quote stands for one
            } else if (IsLineBreakChar(c)) {
                AdvanceChar();
            } else {
                // The plain characters up to the next quote or line break.
                ++scanPos_;
                while (scanPos_ <= textLen_ && chars[scanPos_ - 1] != '\'' &&
                       !IsLineBreakChar(chars[scanPos_ - 1]))
                    ++scanPos_;
            }
        }
        kind_ = elxString;
    } else if (ch == '"') {
        ++scanPos_;
        for (;;) {
            // Unlike a string, a quoted identifier may not run over a line break.
            if (AtEnd() || IsLineBreakChar(CharAt(scanPos_))) {
                MarkTokenStart();
                RaiseExpectedChar('"');
            }
            if (CharAt(scanPos_) == '"') {
                ++scanPos_;
                // On a doubled quote scanPos_ now stands on the second one, and the common step
                // below passes it.
                if (AtEnd() || CharAt(scanPos_) != '"')
                    break;
            }
            ++scanPos_;
        }
        kind_ = elxQuotedIdentifier;
    } else if (ScanDigit(ch)) {
        while (!AtEnd() && ScanDigit(chars[scanPos_ - 1]))
            ++scanPos_;
        kind_ = elxInteger;
        while (!AtEnd()) {
            const char d = chars[scanPos_ - 1];
            // A sign belongs to the number only right after an exponent character, so 1.5E-3 is
            // one token but 2-1 is three. Looking back one character is possible because at least
            // one digit has been passed.
            const bool sign = IsSignChar(d) && IsExponentChar(chars[scanPos_ - 2]);
            if (!ScanDigit(d) && d != '.' && !IsExponentChar(d) && !sign)
                break;
            ++scanPos_;
            // The kind stays elxInteger until the first point or exponent character is taken: 12
            // is an integer, 12.5 a number.
            kind_ = elxNumber;
        }
    } else if (ch == '.' && IsDigitChar(CharAt(scanPos_ + 1))) {
        ++scanPos_;
        // The first step passes the digit already seen after the point. No second point is
        // accepted here, so .5.2 gives the two tokens .5 and .2.
        for (;;) {
            ++scanPos_;
            if (AtEnd())
                break;
            const char d = CharAt(scanPos_);
            const bool sign = IsSignChar(d) && IsExponentChar(CharAt(scanPos_ - 1));
            if (!IsDigitChar(d) && !IsExponentChar(d) && !sign)
                break;
        }
        kind_ = elxNumber;
    } else {
        ++scanPos_;
        // Any other character is its own kind, which is why callers can ask for '(' or ','
        // directly and ExpectTokenKind can turn the kind back into a character for its message.
        kind_ = static_cast<uint8_t>(ch);
    }
    return kind_;
}

void TVODExprParser::GetTokenText(std::string& text) const {
    // At the end of the text both offsets come to textLen_ + 1, and the result is empty instead of
    // a substr call past the end.
    const int32_t start = std::min(tokenStart_, textLen_ + 1);
    const int32_t end = std::min(scanPos_, textLen_ + 1);
    text = end > start
               ? text_->substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start))
               : std::string();
}

std::string TVODExprParser::TokenText() const {
    std::string text;
    GetTokenText(text);
    return text;
}

void TVODExprParser::GetTokenValue(std::string& text) const {
    const int32_t start = std::min(tokenStart_, textLen_ + 1);
    const int32_t end = std::min(scanPos_, textLen_ + 1);
    std::string_view raw;
    if (end > start)
        raw = std::string_view(*text_).substr(static_cast<size_t>(start - 1),
                                              static_cast<size_t>(end - start));
    // The size test keeps the stripping from underflowing when fewer than two characters are at
    // hand.
    if ((kind_ == elxString || kind_ == elxQuotedIdentifier || kind_ == elxHexBytes) &&
        raw.size() >= 2)
        raw = raw.substr(1, raw.size() - 2);
    // Most values hold no quote to undouble: copied once. One pass over the
    // characters, not a search of the two quotes per character.
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return c == '\'' || c == '"'; })) {
        text.assign(raw);
        return;
    }
    text = UndoubleChar('\'', raw);
    // Inside a string, doubled double quotes are plain content and stay: 'a""b' keeps both, while
    // the quoted identifier "a""b" becomes a"b.
    if (kind_ != elxString)
        text = UndoubleChar('"', text);
}

std::string TVODExprParser::TokenValue() const {
    std::string text;
    GetTokenValue(text);
    return text;
}

int32_t TVODExprParser::TokenColumn() const {
    if (tokenStart_ <= textLen_)
        return tokenStart_ - tokenLineStart_ + 1;
    // At the end of the text the column is that of the last character. After a closing line break
    // that would be 0, for example textLen_ 5 with a line start of 6, so 1 is the least given.
    const int32_t column = textLen_ - tokenLineStart_ + 1;
    return column > 0 ? column : 1;
}

bool TVODExprParser::IdentifierEquals(std::string_view word) const {
    if (tokenStart_ > textLen_)
        return false;
    // An identifier's value is its raw text: compare in place.
    const std::string_view token(text_->data() + (tokenStart_ - 1),
                                 static_cast<size_t>(scanPos_ - tokenStart_));
    // A word of another length ends in a blank (IsKeyword let no other
    // through).
    if (token.size() != word.size())
        return TextEqualCI(token, word);
    // Keywords are ASCII, and so are nearly all the words met: such a word
    // is compared by folding the case of its letters, without the general
    // routine's table. A byte beyond ASCII leaves it to that routine.
    for (size_t i = 0; i < token.size(); ++i) {
        const auto a = static_cast<unsigned char>(token[i]);
        const auto b = static_cast<unsigned char>(word[i]);
        if (a == b)
            continue;
        if ((a | b) & 0x80)
            return TextEqualCI(token, word);
        // Setting bit 0x20 folds S (0x53) to s (0x73). It also folds @ (0x40) onto the backquote
        // (0x60), so the range test accepts the match for letters only.
        const auto folded = static_cast<unsigned char>(a | 0x20);
        if (folded != (b | 0x20) || folded < 'a' || folded > 'z')
            return false;
    }
    return true;
}

bool TVODExprParser::LiteralStandsAlone() const {
    if (kind_ != elxString && kind_ != elxInteger && kind_ != elxNumber)
        return false;
    const char* const chars = text_->data();
    // This reads ahead without moving the scanner. A comment after the literal, or the end of the
    // text, answers false even if a comma would follow, so only true tells the caller something
    // definite.
    for (int32_t p = scanPos_; p <= textLen_; ++p) {
        const char c = chars[p - 1];
        if (!ScanBlank(c))
            return c == ',' || c == ')';
    }
    return false;
}

bool TVODExprParser::AcceptTokenKind(uint8_t kind) {
    if (kind_ != kind)
        return false;
    NextToken();
    return true;
}

void TVODExprParser::ExpectTokenKind(uint8_t kind) {
    if (kind_ != kind)
        RaiseExpectedChar(static_cast<char>(kind));
}

void TVODExprParser::ExpectKeyword(std::string_view word) {
    if (!IsKeyword(word))
        RaiseExpected(std::string(word));
}

void TVODExprParser::SkipTokenKind(uint8_t kind) {
    ExpectTokenKind(kind);
    NextToken();
}

void TVODExprParser::SkipKeyword(std::string_view word) {
    ExpectKeyword(word);
    NextToken();
}

TVODExprParser::TScanState TVODExprParser::SaveState() const {
    // The order must match the members of TScanState. Spans, nesting and statementLine_ are not
    // saved, so look-ahead may call NextToken but must not open or close a span.
    return {kind_,      scanPos_,     tokenStart_,      tokenLineStart_,
            tokenLine_, currentLine_, currentLineStart_};
}

void TVODExprParser::RestoreState(const TScanState& state) {
    kind_ = state.Kind;
    scanPos_ = state.ScanPos;
    tokenStart_ = state.TokenStart;
    tokenLineStart_ = state.TokenLineStart;
    tokenLine_ = state.TokenLine;
    currentLine_ = state.CurrentLine;
    currentLineStart_ = state.CurrentLineStart;
}

bool TVODExprParser::PeekTokenKind(uint8_t kind) {
    const TScanState state = SaveState();
    bool result = false;
    // NextToken can raise, for instance on an unclosed string. The state is put back before the
    // error travels on, so a handler finds the parser on the token it had.
    try {
        NextToken();
        result = kind_ == kind;
    } catch (...) {
        RestoreState(state);
        throw;
    }
    RestoreState(state);
    return result;
}

bool TVODExprParser::NextIsOpenParenthesis() {
    // Only a comment ("--", "/*") lies between blanks and the next token:
    // any other character starts it, and is "(" itself or starts another.
    const char* const chars = text_->data();
    int32_t p = scanPos_;
    while (p <= textLen_ && ScanBlank(chars[p - 1]))
        ++p;
    if (p > textLen_)
        return false;
    const char ch = chars[p - 1];
    if (ch == '-' || ch == '/')
        return PeekTokenKind('(');
    return ch == '(';
}

bool TVODExprParser::PeekKeyword(std::string_view word) {
    const TScanState state = SaveState();
    bool result = false;
    try {
        NextToken();
        result = IsKeyword(word);
    } catch (...) {
        RestoreState(state);
        throw;
    }
    RestoreState(state);
    return result;
}

uint8_t TVODExprParser::LookupKeywordCode(const TVODKeyword* table, int32_t count) const {
    // An identifier's value is its raw text: looked up in place, uncopied.
    if (kind_ == elxIdentifier && tokenStart_ <= textLen_)
        return FindKeywordCode(table, count,
                               std::string_view(text_->data() + (tokenStart_ - 1),
                                                static_cast<size_t>(scanPos_ - tokenStart_)));
    // Other kinds go through TokenValue, so a quoted word is looked up without its quotes.
    return FindKeywordCode(table, count, TokenValue());
}

uint8_t TVODExprParser::LookupFunctionCode() const {
    return LookupKeywordCode(FunctionNames, kFunctionNameCount);
}

uint8_t TVODExprParser::LookupStatementCode() const {
    return LookupKeywordCode(StatementKeywords, kStatementKeywordCount);
}

uint8_t TVODExprParser::LookupProceduralCode() const {
    return LookupKeywordCode(ProceduralKeywords, kProceduralKeywordCount);
}

void TVODExprParser::BeginSpan() {
    if (spanStack_.size() == spanStack_.capacity())
        spanStack_.reserve(spanStack_.capacity() + 16);
    spanStack_.push_back(spanStart_);
    // A span starts at the current token, so BeginSpan must be called before that token is passed.
    // The enclosing span's start waits on the stack until the matching EndSpan.
    spanStart_ = tokenStart_;
}

void TVODExprParser::EndSpan(std::string& text) {
    const int32_t start = std::min(spanStart_, textLen_ + 1);
    // The span stops where the current token starts, so blanks and comments before that token are
    // included: ending at the comma of "a + b , c" gives "a + b " with its last blank.
    const int32_t end = std::min(tokenStart_, textLen_ + 1);
    text = end > start
               ? text_->substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start))
               : std::string();
    if (!spanStack_.empty()) {
        spanStart_ = spanStack_.back();
        spanStack_.pop_back();
    }
}

PVODExprToken TVODExprParser::NewToken(uint8_t kind, uint8_t code) const {
    auto token = std::make_unique<TVODExprToken>(kind, code);
    // A procedural node takes the line in statementLine_, wherever the scanner has got to. Column
    // and offset come from the current token for every kind, so a node must be made before its
    // token is passed.
    token->Line = kind == etkProcedural ? statementLine_ : tokenLine_;
    token->Column = TokenColumn();
    token->TextOffset = tokenStart_;
    return token;
}

void TVODExprParser::RaiseParseError(const std::string& message, int32_t line, int32_t column) {
    if (expression_)
        expression_->RaiseError(message, line, column);
    // An expression whose RaiseError returns must not let the parse go on.
    throw EVODException::CreateAtPosition(voderr::Compile, message, line, column);
}

void TVODExprParser::RaiseExpectedChar(char ch) {
    const std::string what(1, ch);
    // With ")" wanted and FROM found, the message is "Expected ) but instead found FROM". At the
    // end of the text or on a line break there is nothing to quote, and it is "Missing )".
    if (tokenStart_ <= textLen_ && !IsLineBreakChar(CharAt(tokenStart_)))
        RaiseParseError(ComposeMessage(kExpectedMsg, {what, TokenText()}), currentLine_,
                        TokenColumn());
    RaiseParseError(ComposeMessage(kMissingMsg, {what}), currentLine_, TokenColumn());
}

void TVODExprParser::RaiseExpected(const std::string& what) {
    // No line break test is needed for a scanned token: blanks are skipped first, so none starts
    // on a line break.
    if (tokenStart_ <= textLen_)
        RaiseParseError(ComposeMessage(kExpectedMsg, {what, TokenText()}), currentLine_,
                        TokenColumn());
    RaiseParseError(ComposeMessage(kMissingMsg, {what}), currentLine_, TokenColumn());
}

void TVODExprParser::RaiseInvalid(const std::string& reason) {
    RaiseParseError(ComposeMessage(kInvalidMsg, {TokenText(), reason}), currentLine_,
                    TokenColumn());
}
