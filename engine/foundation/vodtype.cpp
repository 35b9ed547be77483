/*
 * Keeps the attributes of a type consistent when one of them changes, and turns a type into its
 * size and its texts. Each Adjust function works on attributes the caller owns and passes by
 * reference; the file holds no changing state. The interval name tables serve twice: QualifierOf
 * supplies the wording from them, and a failed lookup is what marks a day-time subtype as invalid.
 * The texts are built in mixed case, and the SQL forms are converted to upper case as the last
 * step.
 */
#include "engine/foundation/vodtype.h"

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodtextconv.h"

namespace {

// Fixed storage sizes of the types 4 to 14, indexed by type code.
constexpr int32_t kFixedSizes[] = {0, 0, 0, 0, 1, 2, 4, 8, 8, 8, 4, 4, 8, 4, 8};

// Guards the index into kFixedSizes, which has entries only for codes 0 to 14. A type code outside
// that range must fail this test before the table is read.
bool IsFixedSizeType(int32_t dataType) {
    return dataType >= kDataTypeBoolean && dataType <= kDataTypeIntervalDayTime;
}

struct IntervalName {
    int32_t subType;
    const char* name;
};

// The table must list the same three subtypes that IsValidYearMonthSubType accepts, since that
// function tests the constants itself and does not look here.
constexpr IntervalName kYearMonthNames[] = {
    {kIntervalMonth, "Month"}, {kIntervalYear, "Year"}, {kIntervalYearToMonth, "Year To Month"}};

// Each code is the sum of its field bits: 8 millisecond, 16 second, 32 minute, 64 hour, 128 day.
// "Hour To Second" is 64 + 32 + 16 = 112. A sum with a gap, such as 64 + 16 = 80, has no entry and
// is therefore refused by IsValidDayTimeSubType, so adding or removing a row here also changes
// which subtypes are valid.
constexpr IntervalName kDayTimeNames[] = {
    {8, "MSecond"},
    {16, "Second"},
    {24, "Second To MSecond"},
    {32, "Minute"},
    {48, "Minute To Second"},
    {56, "Minute To MSecond"},
    {64, "Hour"},
    {96, "Hour To Minute"},
    {112, "Hour To Second"},
    {120, "Hour To MSecond"},
    {128, "Day"},
    {192, "Day To Hour"},
    {224, "Day To Minute"},
    {240, "Day To Second"},
    {248, "Day To MSecond"},
};

// The mixed-case qualifier of an interval type, or nullptr.
const char* QualifierOf(int32_t dataType, int32_t subType) {
    // The data type picks the table, so a subtype is looked up only among the names of its own
    // interval family.
    if (dataType == kDataTypeIntervalYearMonth) {
        for (const auto& entry : kYearMonthNames)
            if (entry.subType == subType)
                return entry.name;
    } else if (dataType == kDataTypeIntervalDayTime) {
        for (const auto& entry : kDayTimeNames)
            if (entry.subType == subType)
                return entry.name;
    }
    return nullptr;
}

bool IsStringSubType(int32_t subType) {
    return subType == kSubTypeVariable || subType == kSubTypeFixed || subType == kSubTypeGUID;
}

}  // namespace

bool IsValidYearMonthSubType(int32_t subType) {
    return subType == kIntervalMonth || subType == kIntervalYear || subType == kIntervalYearToMonth;
}

bool IsValidDayTimeSubType(int32_t subType) {
    return QualifierOf(kDataTypeIntervalDayTime, subType) != nullptr;
}

// For the character and byte types length and dataSize keep the values of the old type: changing
// an Integer to a character type leaves dataSize at 4 until AdjustAttributesForLength or a GUID
// subtype sets it.
void AdjustAttributesForDataType(int32_t newType, int32_t& dataType, int32_t& subType,
                                 int32_t& length, int32_t& dataSize, int32_t& scale,
                                 uint32_t& collation) {
    dataType = newType;
    switch (newType) {
        case kDataTypeChar:
            // A fixed or GUID subtype survives a change between character and byte strings; a
            // subtype left over from another type, such as an interval's field bits, becomes
            // variable.
            if (subType != kSubTypeFixed && subType != kSubTypeGUID)
                subType = kSubTypeVariable;
            scale = 0;
            break;
        case kDataTypeByte:
            if (subType != kSubTypeFixed && subType != kSubTypeGUID)
                subType = kSubTypeVariable;
            scale = 0;
            collation = 0;
            break;
        case kDataTypeBlob:
            // A CLOB is text, so it keeps its collation. Whatever other subtype the old type had
            // becomes BLOB, which has none.
            if (subType != kSubTypeCLOB) {
                subType = kSubTypeBLOB;
                collation = 0;
            }
            length = 0;
            dataSize = 0;
            scale = 0;
            break;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            // Falling back to 0 marks the interval as having no fields yet. For a day-time
            // interval 0 is not in the name table, so it is shown as "Unknown" until a valid
            // subtype is set.
            if (newType == kDataTypeIntervalYearMonth ? !IsValidYearMonthSubType(subType)
                                                      : !IsValidDayTimeSubType(subType))
                subType = 0;
            length = 0;
            dataSize = kFixedSizes[newType];
            scale = 0;
            collation = 0;
            break;
        default:
            // Unknown also arrives here, but it has no fixed size: only dataType changes and the
            // other attributes stay as they were.
            if (IsFixedSizeType(newType)) {
                subType = 0;
                length = 0;
                scale = 0;
                collation = 0;
                dataSize = kFixedSizes[newType];
            }
            break;
    }
}

// A subtype that the data type does not allow is ignored and the old one stays, without an error;
// types that have no subtypes get 0 instead. The scale is not touched in any case.
void AdjustAttributesForSubType(int32_t dataType, int32_t newSubType, int32_t& subType,
                                int32_t& length, int32_t& dataSize, int32_t& scale,
                                uint32_t& collation) {
    switch (dataType) {
        case kDataTypeChar:
        case kDataTypeByte:
            if (IsStringSubType(newSubType)) {
                subType = newSubType;
                // A GUID has one possible length, 38 as characters or 16 as bytes, and no length
                // prefix, so dataSize equals length. For variable and fixed strings both are left
                // alone.
                if (newSubType == kSubTypeGUID) {
                    length = dataType == kDataTypeChar ? kCharGUIDLength : kByteGUIDLength;
                    dataSize = length;
                }
            }
            break;
        case kDataTypeBlob:
            if (newSubType == kSubTypeCLOB) {
                subType = newSubType;
            } else if (newSubType == kSubTypeBLOB) {
                subType = newSubType;
                collation = 0;
            }
            break;
        case kDataTypeIntervalYearMonth:
            if (IsValidYearMonthSubType(newSubType))
                subType = newSubType;
            break;
        case kDataTypeIntervalDayTime:
            if (IsValidDayTimeSubType(newSubType))
                subType = newSubType;
            break;
        default:
            subType = 0;
            break;
    }
}

// With a length of 20, a variable string gets a dataSize of 22 with the short prefix and 24 with
// the long one, while a fixed string gets 20. The subtype must therefore be settled before this
// call, or the prefix is counted wrongly.
void AdjustAttributesForLength(int32_t dataType, int32_t subType, int32_t newLength,
                               int32_t& length, int32_t& dataSize, bool shortPrefix) {
    switch (dataType) {
        case kDataTypeChar:
        case kDataTypeByte:
            length = newLength;
            dataSize = length;
            if (subType == kSubTypeVariable)
                dataSize += shortPrefix ? kShortLengthPrefix : kLongLengthPrefix;
            break;
        case kDataTypeBlob:
            length = newLength;
            dataSize = length;
            break;
        // Only the length is cleared: dataSize keeps the fixed size that
        // AdjustAttributesForDataType stored.
        default:
            length = 0;
            break;
    }
}

void AdjustCollationForType(int32_t dataType, int32_t subType, uint32_t newCollation,
                            uint32_t& collation) {
    if (dataType == kDataTypeChar || (dataType == kDataTypeBlob && subType == kSubTypeCLOB))
        collation = newCollation;
    else
        collation = 0;
}

void AdjustScaleForType(int32_t dataType, int32_t subType, int32_t newScale, int32_t& scale) {
    if (dataType != kDataTypeDecimal)
        scale = 0;
    else if (newScale >= 0 && newScale <= kMaxDecimalScale)
        scale = newScale;
}

// A known type with a subtype that does not belong to it breaks out of its case and ends as
// "Unknown", just like an unknown type code.
std::string GetDataTypeDisplayName(int32_t dataType, int32_t subType) {
    static const char* const kScalarNames[] = {"Boolean", "SmallInt", "Integer",
                                               "BigInt",  "Float",    "Decimal",
                                               "Date",    "Time",     "Timestamp"};
    switch (dataType) {
        case kDataTypeChar:
        case kDataTypeByte: {
            bool isChar = dataType == kDataTypeChar;
            if (subType == kSubTypeVariable)
                return isChar ? "VarChar" : "VarByte";
            if (subType == kSubTypeFixed)
                return isChar ? "Char" : "Byte";
            if (subType == kSubTypeGUID)
                return "GUID";
            break;
        }
        case kDataTypeBlob:
            if (subType == kSubTypeBLOB)
                return "BLOB";
            if (subType == kSubTypeCLOB)
                return "CLOB";
            break;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            if (const char* qualifier = QualifierOf(dataType, subType))
                return std::string("Interval ") + qualifier;
            break;
        default:
            // The names start at Boolean, so the index is the code less 4: Decimal is 9 - 4 = 5.
            // The order of kScalarNames must follow the type codes.
            if (dataType >= kDataTypeBoolean && dataType <= kDataTypeTimestamp)
                return kScalarNames[dataType - kDataTypeBoolean];
            break;
    }
    return "Unknown";
}

std::string GetDataTypeDeclaration(int32_t dataType, int32_t subType, int32_t length,
                                   int32_t scale) {
    std::string text;
    // A length of 0 means that none is declared, so the parentheses are left out: "VARCHAR"
    // instead of "VARCHAR(0)".
    auto withLength = [&](const char* name) {
        text = name;
        if (length != 0)
            text += "(" + IntToText(length) + ")";
    };
    switch (dataType) {
        case kDataTypeUnknown:
            break;
        case kDataTypeChar:
        case kDataTypeByte: {
            bool isChar = dataType == kDataTypeChar;
            // More lenient than the display name: a subtype that is neither fixed nor GUID is
            // declared as a variable string.
            if (subType == kSubTypeFixed)
                withLength(isChar ? "Char" : "Byte");
            else if (subType == kSubTypeGUID)
                text = "GUID";
            else
                withLength(isChar ? "VarChar" : "VarByte");
            break;
        }
        case kDataTypeBlob:
            text = subType == kSubTypeCLOB ? "CLOB" : "BLOB";
            break;
        case kDataTypeDecimal:
            text = "Decimal";
            // The precision is written only together with a scale: scale 2 gives "DECIMAL(19,2)",
            // scale 0 plain "DECIMAL".
            if (scale != 0)
                text += "(" + IntToText(kDecimalPrecision) + "," + IntToText(scale) + ")";
            break;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            // The qualifier is tested first because the display name of an invalid interval would
            // be "Unknown", which must not get into SQL text.
            if (QualifierOf(dataType, subType) != nullptr)
                text = GetDataTypeDisplayName(dataType, subType);
            break;
        default:
            text = GetDataTypeDisplayName(dataType, subType);
            if (text == "Unknown")
                text.clear();
            break;
    }
    return TextToUpperANSI(text);
}

std::string GetIntervalQualifier(int32_t dataType, int32_t subType) {
    const char* qualifier = QualifierOf(dataType, subType);
    return qualifier != nullptr ? TextToUpperANSI(qualifier) : std::string();
}

// The length of a string is returned without its prefix, unlike the dataSize computed by
// AdjustAttributesForLength. A type code outside the known range yields 0.
int32_t GetDataTypeStorageSize(int32_t dataType, int32_t length) {
    if (dataType >= kDataTypeChar && dataType <= kDataTypeBlob)
        return length;
    if (IsFixedSizeType(dataType))
        return kFixedSizes[dataType];
    return 0;
}
