// The configuration's built-in entries: the data types the engine offers
// under SQL names and one collation per locale of the engine environment.

#include "engine/foundation/vodenv.h"
#include "engine/session/vodlocalsessionmgr.h"

namespace {

struct TDataTypeEntry {
    const char* Name;
    const char* Description;
    int32_t Type;
    int32_t SubType;
};

// The interval subtypes are bit sets of their fields: year 4, month 2;
// day 128, hour 64, minute 32, second 16, millisecond 8.
constexpr TDataTypeEntry kDataTypes[] = {
    {"Char", "Fixed-length character type", 1, 130},
    {"VarChar", "Variable-length character type", 1, 0},
    {"GUID", "GUID type", 1, 140},
    {"Byte", "Fixed-length binary type", 2, 130},
    {"VarByte", "Variable-length binary type", 2, 0},
    {"BLOB", "Large variable-length binary object type", 3, 0},
    {"CLOB", "Large variable-length character object type", 3, 150},
    {"Boolean", "Boolean type", 4, 0},
    {"SmallInt", "Signed 16-bit integer type", 5, 0},
    {"Integer", "Signed 32-bit integer type", 6, 0},
    {"BigInt", "Signed 64-bit integer type", 7, 0},
    {"Float", "Double-precision floating point type", 8, 0},
    {"Decimal", "Fixed-point numeric type with a maximum scale of 4", 9, 0},
    {"Date", "Date type", 10, 0},
    {"Time", "Time type", 11, 0},
    {"Timestamp", "Date and time type", 12, 0},
    {"Interval Year", "Interval between two dates in years", 13, 4},
    {"Interval Year To Month", "Interval between two dates in years and months", 13, 6},
    {"Interval Month", "Interval between two dates in months", 13, 2},
    {"Interval Day", "Interval between two dates in days", 14, 128},
    {"Interval Day To Hour", "Interval between two dates in days and hours", 14, 192},
    {"Interval Day To Minute", "Interval between two dates in days, hours, and minutes", 14, 224},
    {"Interval Day To Second", "Interval between two dates in days, hours, minutes, and seconds",
     14, 240},
    {"Interval Day To MSecond",
     "Interval between two dates in days, hours, minutes, seconds, and milliseconds", 14, 248},
    {"Interval Hour", "Interval between two dates and/or times in hours", 14, 64},
    {"Interval Hour To Minute", "Interval between two dates and/or times in hours and minutes", 14,
     96},
    {"Interval Hour To Second",
     "Interval between two dates and/or times in hours, minutes, and seconds", 14, 112},
    {"Interval Hour To MSecond",
     "Interval between two dates and/or times in hours, minutes, seconds, and milliseconds", 14,
     120},
    {"Interval Minute", "Interval between two dates and/or times in minutes", 14, 32},
    {"Interval Minute To Second", "Interval between two dates and/or times in minutes and seconds",
     14, 48},
    {"Interval Minute To MSecond",
     "Interval between two dates and/or times in minutes, seconds, and milliseconds", 14, 56},
    {"Interval Second", "Interval between two dates and/or times in seconds", 14, 16},
    {"Interval Second To MSecond",
     "Interval between two dates and/or times in seconds and milliseconds", 14, 24},
    {"Interval MSecond", "Interval between two dates and/or times in milliseconds", 14, 8},
};

}  // namespace

void TVODLocalSessionManager::AddDataTypesAndCollations() {
    TVODDataTypes& types = config_->DataTypes();
    for (const TDataTypeEntry& entry : kDataTypes) {
        std::unique_ptr<TVODConfigObject> made = types.NewItem();
        auto* type = static_cast<TVODDataType*>(made.get());
        type->SetName(entry.Name);
        type->SetDescription(entry.Description);
        type->DataType = entry.Type;
        type->SubType = entry.SubType;
        types.Add(type);
        made.release();
    }
    // One collation per locale; collation names are the locales'
    // abbreviations ("ANSI", "ENU", ...).
    TVODCollations& collations = config_->Collations();
    const TVODEnvironment& environment = Engine()->Environment();
    for (int32_t i = 0; i < environment.LocaleCount(); ++i) {
        const TVODLocale& locale = environment.Locales(i);
        if (collations.FindByName(locale.Abbreviation, false))
            continue;
        std::unique_ptr<TVODConfigObject> made = collations.NewItem();
        auto* collation = static_cast<TVODCollation*>(made.get());
        collation->SetID(static_cast<int32_t>(locale.ID));
        collation->SetName(locale.Abbreviation);
        collation->SetDescription(locale.Name);
        collations.Add(collation);
        made.release();
    }
    config_->SetModified(false);
}
