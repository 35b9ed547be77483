// Text functions: CONCAT, LEFT, RIGHT, LENGTH, LOWER, UPPER, OCCURS,
// POSITION, QUOTEDSTR, REPEAT, REPLACE, SUBSTRING and TRIM. Positions count
// characters from 1.

#include <algorithm>

#include "engine/eval/vodeval.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"

namespace {

// The first character of a text, or fallback for an empty one.
char FirstChar(const std::string& text, char fallback) {
    // An empty quote argument in FnQuotedStr therefore ends up as the fallback character instead
    // of reading past the text.
    return text.empty() ? fallback : text[0];
}

}  // namespace

// Fills the caller's buffer and returns that same buffer, so callers may cut or append to the
// result in place. CHAR and CLOB values are read through GetRawString, other types through their
// conversion to text. The returned text holds only until the buffer is next written.
std::string& TVODExprEvaluator::ReadText(const TVODValue& value, std::string& buffer) {
    const int32_t type = value.DataType();
    if (type == kDataTypeChar || (type == kDataTypeBlob && value.SubType() == kSubTypeCLOB))
        value.GetRawString(buffer);
    else
        buffer = value.GetAsString();
    return buffer;
}

// Both operands are evaluated before either buffer is filled, since evaluating an operand can run
// another text function that overwrites text1_ and text2_. Two separate buffers keep the second
// read from replacing the first.
void TVODExprEvaluator::FnConcat(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    TVODValue& b = EvaluateItem(token, 1);
    if (NullStops(token, a, b))
        return;
    ReadText(a, text1_).append(ReadText(b, text2_));
    ResultOf(token).SetAsString(text1_);
}

// Serves both LEFT and RIGHT, told apart by the token's code. A null that stops the call does so
// before the count is evaluated.
void TVODExprEvaluator::FnLeftRight(TVODExprToken& token) {
    TVODValue& text = EvaluateItem(token, 0);
    if (StopsAtNull(text)) {
        SetResultNull(token);
        return;
    }
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size
    // and return the whole text. The count is evaluated before text1_ is filled, because its
    // expression may use that buffer too.
    const size_t count = static_cast<size_t>(std::max(0, EvaluateItem(token, 1).GetAsInteger()));
    std::string& value = ReadText(text, text1_);
    // A count at or beyond the size leaves the text whole. With 'abcdef' and 2, LEFT keeps 'ab'
    // and RIGHT erases the first 6 - 2 = 4 characters, leaving 'ef'.
    if (count < value.size()) {
        if (token.Code == efnLeft)
            value.resize(count);
        else
            value.erase(0, value.size() - count);
    }
    ResultOf(token).SetAsString(value);
}

// A null argument gives 0 under either null setting, as there is no StopsAtNull test here.
void TVODExprEvaluator::FnLength(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    ResultOf(token).SetAsInteger(a.IsNull() ? 0 : a.GetLength());
}

void TVODExprEvaluator::FnCaseMap(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    // The collation comes from the argument's token, not from the evaluated value.
    const uint32_t collation = token.Item(0)->Collation;
    std::string& text = ReadText(a, text1_);
    const bool lower = token.Code == efnLower;
    // The binary collation maps each character in place; a locale's case
    // mapping builds a new text.
    if ((collation & kCollationLocaleMask) == 0) {
        for (char& ch : text)
            ch = lower ? CharToLowerANSI(ch) : CharToUpperANSI(ch);
        ResultOf(token).SetAsString(text);
        return;
    }
    ResultOf(token).SetAsString(lower ? TextToLowerCollated(collation, text)
                                      : TextToUpperCollated(collation, text));
}

// Item 0 is the text looked for and item 1 the text searched. A null in the searched text gives 0,
// not null.
void TVODExprEvaluator::FnOccursPos(TVODExprToken& token) {
    TVODValue& sub = EvaluateItem(token, 0);
    TVODValue& text = EvaluateItem(token, 1);
    if (text.IsNull()) {
        ResultOf(token).SetAsInteger(0);
        return;
    }
    const std::string& subText = ReadText(sub, text1_);
    const std::string& value = ReadText(text, text2_);
    ResultOf(token).SetAsInteger(token.Code == efnOccurs ? CountTextOccurrences(subText, value)
                                                         : TextPos(subText, value));
}

void TVODExprEvaluator::FnQuotedStr(TVODExprToken& token) {
    TVODValue& text = EvaluateItem(token, 0);
    char quote = '\'';
    // The quote item is optional and only its first character counts. It is evaluated even when
    // the text then turns out to be null.
    if (token.ItemCount() > 1 && token.Item(1))
        quote = FirstChar(EvaluateItem(token, 1).GetAsString(), '\'');
    if (StopsAtNull(text)) {
        SetResultNull(token);
        return;
    }
    ResultOf(token).SetAsString(QuoteText(text.GetAsString(), quote));
}

void TVODExprEvaluator::FnRepeat(TVODExprToken& token) {
    TVODValue& text = EvaluateItem(token, 0);
    if (StopsAtNull(text)) {
        SetResultNull(token);
        return;
    }
    // A negative count acts as 0. The size check below multiplies in 64 bits: 1,000 characters
    // repeated 3,000,000 times make 3,000,000,000, which a 32-bit product could not hold.
    const int32_t count = std::max(0, EvaluateItem(token, 1).GetAsInteger());
    const std::string value = text.GetAsString();
    // The result's size is checked before anything is allocated: a text
    // longer than a value can hold is a range error.
    if (static_cast<int64_t>(value.size()) * count > INT32_MAX - kLongLengthPrefix)
        ResultOf(token).RaiseRangeError("REPEAT(" + IntToText(static_cast<int32_t>(value.size())) +
                                            " characters, " + IntToText(count) + ")",
                                        false);
    ResultOf(token).SetAsString(RepeatText(value, count));
}

// The items arrive as old text, new text and then the text to change, while ReplaceAllText takes
// the text to change first.
void TVODExprEvaluator::FnReplace(TVODExprToken& token) {
    TVODValue& oldText = EvaluateItem(token, 0);
    TVODValue& newText = EvaluateItem(token, 1);
    TVODValue& text = EvaluateItem(token, 2);
    if (StopsAtNull(oldText) || StopsAtNull(newText) || StopsAtNull(text)) {
        SetResultNull(token);
        return;
    }
    ResultOf(token).SetAsString(
        ReplaceAllText(text.GetAsString(), oldText.GetAsString(), newText.GetAsString(), false));
}

void TVODExprEvaluator::FnSubstring(TVODExprToken& token) {
    TVODValue& text = EvaluateItem(token, 0);
    if (StopsAtNull(text)) {
        SetResultNull(token);
        return;
    }
    // A start below 1 moves to 1 without shortening the length, so start -2 with length 3 still
    // gives the first three characters. The start and length are evaluated before text1_ is
    // filled.
    const int64_t from = std::max<int64_t>(1, EvaluateItem(token, 1).GetAsInteger());
    const bool counted = token.ItemCount() > 2 && token.Item(2);
    int64_t length = counted ? EvaluateItem(token, 2).GetAsInteger() : 0;
    std::string& value = ReadText(text, text1_);
    // Without a length the rest of the text is taken: size 6 and start 3 give 6 - 3 + 1 = 4
    // characters. A start past the end gives zero or less, which the clamp turns into 0.
    const int64_t size = static_cast<int64_t>(value.size());
    if (!counted)
        length = size - from + 1;
    length = std::max<int64_t>(0, length);
    if (from > size || length == 0) {
        value.clear();
    } else {
        // For 'abcdef' with start 5 and length 10, four characters are erased and 'ef' remains.
        // Resizing only when the length is shorter keeps the text from being padded with null
        // characters.
        value.erase(0, static_cast<size_t>(from - 1));
        if (length < static_cast<int64_t>(value.size()))
            value.resize(static_cast<size_t>(length));
    }
    ResultOf(token).SetAsString(value);
}

void TVODExprEvaluator::FnTrim(TVODExprToken& token) {
    TVODValue& chars = EvaluateItem(token, 0);
    TVODValue& text = EvaluateItem(token, 1);
    if (StopsAtNull(text)) {
        SetResultNull(token);
        return;
    }
    const std::string trimChars = chars.GetAsString();
    const std::string value = text.GetAsString();
    // An empty trim text leaves the text as it is.
    if (trimChars.empty()) {
        ResultOf(token).SetAsString(value);
        return;
    }
    // Only the first character of the trim text is used, so 'xy' trims 'x' and ignores 'y'.
    const char ch = trimChars[0];
    switch (token.Code) {
        case efnLTrim:
            ResultOf(token).SetAsString(TrimLeadingChar(value, ch));
            break;
        case efnRTrim:
            ResultOf(token).SetAsString(TrimTrailingChar(value, ch));
            break;
        default:
            ResultOf(token).SetAsString(TrimChar(value, ch));
            break;
    }
}
