// Float constants that keep the decimal digits they were written with.

#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodvalue.h"

void TVODWrittenNumberValue::SetAsWrittenNumber(const std::string& text) {
    // The conversion comes first because SetRawFloat and SetRawNull clear written_; a flag set
    // before it would be lost if it reaches them.
    SetAsString(text);
    TVODDecimalDigits digits;
    if (DataType() == kDataTypeFloat && TryTextToDecimalDigits(text, '.', digits)) {
        digits_ = digits;
        written_ = true;
    }
}

void TVODWrittenNumberValue::SetAsNegatedNumber(const TVODValue& source) {
    SetAsFloat(-source.GetAsFloat());
    if (const TVODDecimalDigits* digits = source.WrittenDigits();
        digits && DataType() == kDataTypeFloat) {
        digits_ = *digits;
        // Only the sign changes, so the digits of 0.1 serve for -0.1.
        digits_.Negative = !digits_.Negative;
        written_ = true;
    }
}

// The pointer leads into this object and must not outlive it.
const TVODDecimalDigits* TVODWrittenNumberValue::WrittenDigits() const {
    return written_ && !IsNull() ? &digits_ : nullptr;
}

void TVODWrittenNumberValue::SetRawNull(bool flag) {
    written_ = false;
    TVODContainedValue::SetRawNull(flag);
}

void TVODWrittenNumberValue::SetRawFloat(double value) {
    // A plain write drops the old digits, which would otherwise describe a different number.
    written_ = false;
    TVODContainedValue::SetRawFloat(value);
}
