// CAST. A plain CAST assigns its value to the result, converting to the
// CAST token's type. A CAST with format clauses converts between text and
// Boolean, Float, Decimal, Date, Time and Timestamp with the given date and
// time layouts, AM and PM markers, decimal separator and Boolean words.
//
// Items of the CAST token: 0 the value, 1 the target type, 2 the date
// format, 3 the time format (its items 0 and 1: AM and PM markers), 4 the
// decimal separator, 5 the Boolean words (its items 0 and 1: True and False
// texts). Items 2 to 5 are empty slots when not written.

#include "engine/eval/vodeval.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodformat.h"
#include "engine/foundation/vodtextconv.h"

namespace {

constexpr const char* kDefaultDateFormat = "yyyy-mm-dd";
constexpr const char* kDefaultTimeFormat = "hh:mm:ss.zzz";

bool IsTextTarget(int32_t type, int32_t subType) {
    return type == kDataTypeChar || (type == kDataTypeBlob && subType == kSubTypeCLOB);
}

}  // namespace

void TVODExprEvaluator::FnCast(TVODExprToken& token) {
    TVODValue& source = EvaluateItem(token, 0);
    TVODValue& result = ResultOf(token);
    if (StopsAtNull(source)) {
        result.SetNull(true);
        return;
    }
    bool formatted = false;
    for (int32_t i = 2; i <= 5; ++i)
        formatted = formatted || token.Item(i) != nullptr;
    if (!formatted) {
        result.Assign(source);
        return;
    }

    auto itemText = [&](TVODExprToken* owner, int32_t index, const char* fallback) {
        TVODExprToken* item = owner ? owner->Item(index) : nullptr;
        return item ? EvaluateOperand(item).GetAsString() : std::string(fallback);
    };
    const std::string dateFormat = itemText(&token, 2, kDefaultDateFormat);
    TVODExprToken* timeItem = token.Item(3);
    const std::string timeFormat = itemText(&token, 3, kDefaultTimeFormat);
    const std::string amText = itemText(timeItem, 0, "AM");
    const std::string pmText = itemText(timeItem, 1, "PM");
    TVODDateLayout dateLayout;
    TVODTimeLayout timeLayout;
    ParseDateFormat(dateFormat, dateLayout);
    ParseTimeFormat(timeFormat, amText, pmText, timeLayout);
    // An empty separator text means the point.
    const std::string separatorText = itemText(&token, 4, ".");
    const char separator = separatorText.empty() ? '.' : separatorText[0];
    TVODExprToken* words = token.Item(5);
    const std::string trueText = itemText(words, 0, "TRUE");
    const std::string falseText = itemText(words, 1, "FALSE");

    const TVODExprToken& sourceToken = *token.Item(0);
    if (IsTextTarget(token.DataType, token.SubType)) {
        std::string text;
        switch (sourceToken.DataType) {
            case kDataTypeBoolean:
                text = source.GetAsBoolean() ? trueText : falseText;
                break;
            case kDataTypeFloat:
                text = DoubleToTextSep(separator, source.GetAsFloat());
                break;
            case kDataTypeDecimal:
                text = DecimalToTextSep(separator, source.GetAsDecimal());
                break;
            case kDataTypeDate:
                text = FormatDateByLayout(source.GetAsDate(), dateLayout);
                break;
            case kDataTypeTime:
                text = FormatTimeByLayout(source.GetAsTime(), timeLayout);
                break;
            case kDataTypeTimestamp:
                text = FormatTimestampByLayout(source.GetAsTimestamp(), dateLayout, timeLayout);
                break;
            default:
                text = source.GetAsString();
                break;
        }
        result.SetAsString(text);
        return;
    }

    // The parsing targets read the value as text whatever its type. Text
    // that does not fit the formats is a conversion error of the result.
    const std::string text = source.GetAsString();
    bool parsed = true;
    switch (token.DataType) {
        case kDataTypeBoolean: {
            bool value = false;
            parsed = TryTextToBooleanWords(text, trueText, falseText, value);
            if (parsed)
                result.SetAsBoolean(value);
            break;
        }
        case kDataTypeFloat: {
            double value = 0;
            parsed = TryTextToDoubleSep(text, separator, value);
            if (parsed)
                result.SetAsFloat(value);
            break;
        }
        case kDataTypeDecimal: {
            int64_t value = 0;
            parsed = TryTextToDecimalSep(text, separator, value);
            if (parsed)
                result.SetAsDecimal(value);
            break;
        }
        case kDataTypeDate: {
            int32_t value = 0;
            parsed = TryFormattedTextToDate(text, dateLayout, value);
            if (parsed)
                result.SetAsDate(value);
            break;
        }
        case kDataTypeTime: {
            int32_t value = 0;
            parsed = TryFormattedTextToTime(text, timeLayout, value);
            if (parsed)
                result.SetAsTime(value);
            break;
        }
        case kDataTypeTimestamp: {
            int64_t value = 0;
            parsed = TryFormattedTextToTimestamp(text, dateLayout, timeLayout, value);
            if (parsed)
                result.SetAsTimestamp(value);
            break;
        }
        default:
            result.Assign(source);
            break;
    }
    if (!parsed)
        result.RaiseConversionError(text, true);
}
