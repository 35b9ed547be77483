/*
 * Checks the rules that keep the attributes of a data type consistent, and the names, declarations
 * and storage sizes derived from them. The first tests change one attribute, such as type, subtype
 * or length, and look at what the others become: what the new type cannot have is reset, and a
 * subtype it does not know is replaced or refused. The later ones run tables of type and subtype
 * pairs through the text functions. Interval subtypes are sets of bits, one bit for each field,
 * and are valid only when the fields are adjacent.
 */
#include "engine/foundation/vodtype.h"

#include "engine/foundation/voddatetime.h"

#include <gtest/gtest.h>

namespace {

// One set of attributes as the adjusting functions expect it. They change the fields in place, so
// a second call on the same object starts from the result of the first.
struct Attributes {
    int32_t dataType = 0;
    int32_t subType = 0;
    int32_t length = 0;
    int32_t dataSize = 0;
    int32_t scale = 0;
    uint32_t collation = 0;

    void ChangeType(int32_t newType) {
        AdjustAttributesForDataType(newType, dataType, subType, length, dataSize, scale, collation);
    }
    void ChangeSubType(int32_t newSubType) {
        AdjustAttributesForSubType(dataType, newSubType, subType, length, dataSize, scale,
                                   collation);
    }
};

TEST(DataTypeAttributes, ChangingTheTypeResetsWhatItCannotHave) {
    // The size 24 is the length 20 plus 4 bytes that a variable string needs besides its
    // characters; an Integer has no length and always takes 4.
    Attributes a{kDataTypeChar, kSubTypeVariable, 20, 24, 0, 0x409};
    a.ChangeType(kDataTypeInteger);
    EXPECT_EQ(a.dataType, kDataTypeInteger);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.dataSize, 4);
    EXPECT_EQ(a.collation, 0u);

    Attributes clob{kDataTypeChar, kSubTypeFixed, 10, 10, 0, 0x409};
    // The subtype is already CLOB when the type changes, so it survives and the collation with it.
    // The length goes, since a large object has none.
    clob.subType = kSubTypeCLOB;
    clob.ChangeType(kDataTypeBlob);
    EXPECT_EQ(clob.subType, kSubTypeCLOB);
    EXPECT_EQ(clob.collation, 0x409u);
    EXPECT_EQ(clob.length, 0);

    // Fixed means nothing to a large object, so the subtype falls back to BLOB, and binary data
    // keeps no collation.
    Attributes blob{kDataTypeChar, kSubTypeFixed, 10, 10, 0, 0x409};
    blob.ChangeType(kDataTypeBlob);
    EXPECT_EQ(blob.subType, kSubTypeBLOB);
    EXPECT_EQ(blob.collation, 0u);

    Attributes interval{kDataTypeInteger, 0, 0, 4, 0, 0};
    // 24 is 8 + 16, two neighbouring bits, and is kept. 40 is 8 + 32 and skips 16, so it is reset
    // to 0.
    interval.subType = 24;
    interval.ChangeType(kDataTypeIntervalDayTime);
    EXPECT_EQ(interval.subType, 24);
    EXPECT_EQ(interval.dataSize, 8);
    interval.subType = 40;  // not a contiguous run of fields
    interval.ChangeType(kDataTypeIntervalDayTime);
    EXPECT_EQ(interval.subType, 0);
}

TEST(DataTypeAttributes, SubTypes) {
    Attributes chars{kDataTypeChar, kSubTypeVariable, 10, 14, 0, 7};
    chars.ChangeSubType(kSubTypeGUID);
    // A GUID as text has a fixed 38 characters, so the 4 extra bytes of the variable form go too;
    // as bytes it takes 16.
    EXPECT_EQ(chars.length, 38);
    EXPECT_EQ(chars.dataSize, 38);
    // An unknown subtype is ignored and the current one stays.
    chars.ChangeSubType(77);
    EXPECT_EQ(chars.subType, kSubTypeGUID);

    Attributes bytes{kDataTypeByte, kSubTypeVariable, 10, 14, 0, 0};
    bytes.ChangeSubType(kSubTypeGUID);
    EXPECT_EQ(bytes.length, 16);
    EXPECT_EQ(bytes.dataSize, 16);

    Attributes clob{kDataTypeBlob, kSubTypeCLOB, 0, 0, 0, 0x409};
    clob.ChangeSubType(kSubTypeBLOB);
    EXPECT_EQ(clob.subType, kSubTypeBLOB);
    EXPECT_EQ(clob.collation, 0u);

    Attributes integer{kDataTypeInteger, 0, 0, 4, 0, 0};
    integer.ChangeSubType(77);
    EXPECT_EQ(integer.subType, 0);

    Attributes ym{kDataTypeIntervalYearMonth, kIntervalMonth, 0, 4, 0, 0};
    // 3 is no valid set of year and month fields and is refused; 6, which is 2 + 4, spans both.
    ym.ChangeSubType(3);
    EXPECT_EQ(ym.subType, kIntervalMonth);
    ym.ChangeSubType(6);
    EXPECT_EQ(ym.subType, 6);
}

TEST(DataTypeAttributes, LengthScaleAndCollation) {
    int32_t length = 0, dataSize = 0;
    // The last argument chooses how many bytes a variable value needs besides its data: 2 when
    // true, 4 when false. A fixed value needs none.
    AdjustAttributesForLength(kDataTypeChar, kSubTypeVariable, 10, length, dataSize, true);
    EXPECT_EQ(dataSize, 12);
    AdjustAttributesForLength(kDataTypeChar, kSubTypeVariable, 10, length, dataSize, false);
    EXPECT_EQ(dataSize, 14);
    AdjustAttributesForLength(kDataTypeByte, kSubTypeFixed, 10, length, dataSize, false);
    EXPECT_EQ(dataSize, 10);
    AdjustAttributesForLength(kDataTypeInteger, 0, 10, length, dataSize, false);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(dataSize, 10);  // untouched

    int32_t scale = 2;
    // Five decimal places are refused and the old scale of 2 stays, while 4 is accepted. A Float
    // has no scale, so its scale becomes 0.
    AdjustScaleForType(kDataTypeDecimal, 0, 5, scale);
    EXPECT_EQ(scale, 2);
    AdjustScaleForType(kDataTypeDecimal, 0, 4, scale);
    EXPECT_EQ(scale, 4);
    AdjustScaleForType(kDataTypeFloat, 0, 2, scale);
    EXPECT_EQ(scale, 0);

    uint32_t collation = 0;
    AdjustCollationForType(kDataTypeBlob, kSubTypeCLOB, 0x409, collation);
    EXPECT_EQ(collation, 0x409u);
    AdjustCollationForType(kDataTypeBlob, kSubTypeBLOB, 0x409, collation);
    EXPECT_EQ(collation, 0u);
}

TEST(DataTypeNames, DisplayNamesDeclarationsAndQualifiers) {
    struct Case {
        int32_t dataType, subType;
        const char* name;
    };
    // A Char, Byte or Blob with subtype 0 gets the name of its general form, but an interval whose
    // subtype is invalid becomes Unknown as a whole.
    const Case names[] = {{1, 0, "VarChar"},
                          {1, 130, "Char"},
                          {2, 140, "GUID"},
                          {2, 0, "VarByte"},
                          {3, 150, "CLOB"},
                          {3, 0, "BLOB"},
                          {9, 0, "Decimal"},
                          {12, 0, "Timestamp"},
                          {13, 6, "Interval Year To Month"},
                          {13, 3, "Unknown"},
                          {14, 56, "Interval Minute To MSecond"},
                          {14, 248, "Interval Day To MSecond"},
                          {0, 0, "Unknown"},
                          {15, 0, "Unknown"}};
    for (const auto& c : names)
        EXPECT_EQ(GetDataTypeDisplayName(c.dataType, c.subType), c.name)
            << c.dataType << "/" << c.subType;

    struct Declaration {
        int32_t dataType, subType, length, scale;
        const char* text;
    };
    // A zero length or scale drops the parentheses, a GUID never shows its length, and a type or
    // interval that cannot be declared gives an empty text.
    const Declaration declarations[] = {{1, 130, 10, 0, "CHAR(10)"},
                                        {1, 0, 0, 0, "VARCHAR"},
                                        {1, 0, 20, 0, "VARCHAR(20)"},
                                        {2, 130, 0, 0, "BYTE"},
                                        {1, 140, 38, 0, "GUID"},
                                        {3, 150, 0, 0, "CLOB"},
                                        {9, 0, 0, 2, "DECIMAL(19,2)"},
                                        {9, 0, 0, 0, "DECIMAL"},
                                        {6, 0, 0, 0, "INTEGER"},
                                        {14, 248, 0, 0, "INTERVAL DAY TO MSECOND"},
                                        {14, 40, 0, 0, ""},
                                        {0, 0, 0, 0, ""}};
    for (const auto& d : declarations)
        EXPECT_EQ(GetDataTypeDeclaration(d.dataType, d.subType, d.length, d.scale), d.text);

    EXPECT_EQ(GetIntervalQualifier(13, 6), "YEAR TO MONTH");
    EXPECT_EQ(GetIntervalQualifier(14, 112), "HOUR TO SECOND");
    EXPECT_EQ(GetIntervalQualifier(6, 0), "");
}

TEST(DataTypeNames, StorageSizes) {
    // A string takes its bare length here, without the extra bytes counted in the data size above;
    // types of fixed size ignore the length.
    EXPECT_EQ(GetDataTypeStorageSize(kDataTypeChar, 30), 30);
    EXPECT_EQ(GetDataTypeStorageSize(kDataTypeBoolean, 30), 1);
    EXPECT_EQ(GetDataTypeStorageSize(kDataTypeSmallInt, 0), 2);
    EXPECT_EQ(GetDataTypeStorageSize(kDataTypeIntervalYearMonth, 0), 4);
    EXPECT_EQ(GetDataTypeStorageSize(kDataTypeDecimal, 0), 8);
    EXPECT_EQ(GetDataTypeStorageSize(kDataTypeUnknown, 9), 0);
}

}  // namespace
