// Text functions: CONCAT, LEFT, RIGHT, LENGTH, LOWER, UPPER, OCCURS,
// POSITION, QUOTEDSTR, REPEAT, REPLACE, SUBSTRING and TRIM. Positions count
// characters from 1.

#include <algorithm>

#include "engine/eval/vodeval.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"

namespace {

// The first character of a text, or fallback for an empty one.
char FirstChar(const std::string& text, char fallback) {
    return text.empty() ? fallback : text[0];
}

}  // namespace

void TVODExprEvaluator::FnConcat(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    TVODValue& b = EvaluateItem(token, 1);
    if (NullStops(token, a, b))
        return;
    ResultOf(token).SetAsString(a.GetAsString() + b.GetAsString());
}

void TVODExprEvaluator::FnLeftRight(TVODExprToken& token) {
    TVODValue& text = EvaluateItem(token, 0);
    if (StopsAtNull(text)) {
        SetResultNull(token);
        return;
    }
    const int32_t count = std::max(0, EvaluateItem(token, 1).GetAsInteger());
    const std::string value = text.GetAsString();
    if (token.Code == efnLeft)
        ResultOf(token).SetAsString(value.substr(0, static_cast<size_t>(count)));
    else
        ResultOf(token).SetAsString(TextRight(value, count));
}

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
    const uint32_t collation = token.Item(0)->Collation;
    const std::string text = a.GetAsString();
    ResultOf(token).SetAsString(token.Code == efnLower ? TextToLowerCollated(collation, text)
                                                       : TextToUpperCollated(collation, text));
}

void TVODExprEvaluator::FnOccursPos(TVODExprToken& token) {
    TVODValue& sub = EvaluateItem(token, 0);
    TVODValue& text = EvaluateItem(token, 1);
    if (text.IsNull()) {
        ResultOf(token).SetAsInteger(0);
        return;
    }
    const std::string subText = sub.GetAsString();
    const std::string value = text.GetAsString();
    ResultOf(token).SetAsInteger(token.Code == efnOccurs ? CountTextOccurrences(subText, value)
                                                         : TextPos(subText, value));
}

void TVODExprEvaluator::FnQuotedStr(TVODExprToken& token) {
    TVODValue& text = EvaluateItem(token, 0);
    char quote = '\'';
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
    const std::string value = text.GetAsString();
    const int64_t size = static_cast<int64_t>(value.size());
    const int64_t from = std::max<int64_t>(1, EvaluateItem(token, 1).GetAsInteger());
    int64_t length = size - from + 1;
    if (token.ItemCount() > 2 && token.Item(2))
        length = EvaluateItem(token, 2).GetAsInteger();
    length = std::max<int64_t>(0, length);
    if (from > size || length == 0) {
        ResultOf(token).SetAsString(std::string());
        return;
    }
    ResultOf(token).SetAsString(
        value.substr(static_cast<size_t>(from - 1), static_cast<size_t>(length)));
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
