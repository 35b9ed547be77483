/*
 * Checks how a contained value is read out as a Variant and filled from one, kind by kind. A
 * helper builds a value of a given data type, which starts out NULL. The first test fills such
 * values through their typed setters and reads Variants from them; the second hands over Variants
 * and reads the result back as text, bytes or a number, or expects an exception for a refused
 * kind.
 */
#include <gtest/gtest.h>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodvalue.h"
#include "platform/rtl/variant.h"

namespace vodvalue_variant_test {

std::unique_ptr<TVODContainedValue> MakeValue(int32_t dataType, int32_t subType = 0,
                                              int32_t length = 0) {
    auto value = std::make_unique<TVODContainedValue>();
    value->SetDataType(dataType);
    value->SetSubType(subType);
    value->SetLength(length);
    return value;
}

TEST(ValueVariant, GetAsVariantGivesTheMatchingKinds) {
    auto integer = MakeValue(kDataTypeInteger);
    EXPECT_TRUE(integer->GetAsVariant().IsNull());
    integer->SetAsInteger(5);
    Variant v = integer->GetAsVariant();
    EXPECT_EQ(v.VarType(), varInteger);
    EXPECT_EQ(v.AsInteger(), 5);

    auto decimal = MakeValue(kDataTypeDecimal);
    decimal->SetScale(4);
    // The integer counts units of the scale: 15000 at scale 4 is 1.5. Currency also keeps four
    // decimals, so the scaled number passes through unchanged.
    decimal->SetAsDecimal(15000);
    EXPECT_EQ(decimal->GetAsVariant().VarType(), varCurrency);
    EXPECT_EQ(decimal->GetAsVariant().AsCurrency().Scaled, 15000);

    auto bytes = MakeValue(kDataTypeByte, kSubTypeVariable, 4);
    bytes->SetAsBytes({1, 255});
    Variant array = bytes->GetAsVariant();
    ASSERT_TRUE(array.IsArray());
    EXPECT_EQ(VarArrayToBytes(array), std::string("\x01\xFF", 2));

    auto date = MakeValue(kDataTypeDate);
    date->SetAsString("1899-12-31");
    EXPECT_EQ(date->GetAsVariant().VarType(), varDate);
    // Day 0 of a date-time is 1899-12-30, so the day after it is 1.0.
    EXPECT_DOUBLE_EQ(date->GetAsVariant().AsDateTime(), 1.0);
}

TEST(ValueVariant, SetAsVariantByKind) {
    auto text = MakeValue(kDataTypeChar, kSubTypeVariable, 20);
    text->SetAsVariant(Variant(int32_t{42}));
    EXPECT_EQ(text->GetAsString(), "42");
    text->SetAsVariant(Variant::Null());
    EXPECT_TRUE(text->IsNull());
    text->SetAsVariant(Variant(u"wide"));
    EXPECT_EQ(text->GetAsString(), "wide");

    auto bytes = MakeValue(kDataTypeByte, kSubTypeVariable, 20);
    bytes->SetAsVariant(Variant("ab"));
    EXPECT_EQ(bytes->GetAsBytes(), (TVODBytes{'a', 'b'}));
    // The code unit 0x0061 is stored low byte first.
    bytes->SetAsVariant(Variant(u"a"));
    EXPECT_EQ(bytes->GetAsBytes(), (TVODBytes{'a', 0}));  // UTF-16 code units
    bytes->SetAsVariant(VarArrayFromBytes("xyz"));
    // Bytes read as text give upper-case hex digits: x, y and z are 78, 79 and 7A.
    EXPECT_EQ(bytes->GetAsString(), "78797A");

    auto integer = MakeValue(kDataTypeInteger);
    EXPECT_THROW(integer->SetAsVariant(VarArrayFromBytes("x")), EVODException);
    EXPECT_THROW(integer->SetAsVariant(Variant(static_cast<unsigned long long>(1))),
                 EVODException);  // unsigned 64-bit is not taken
    integer->SetAsVariant(Variant(true));
    EXPECT_EQ(integer->GetAsInteger(), 1);
    integer->SetAsVariant(Variant(static_cast<long long>(7)));
    EXPECT_EQ(integer->GetAsInteger(), 7);

    auto timestamp = MakeValue(kDataTypeTimestamp);
    timestamp->SetAsVariant(Variant::FromDateTime(2.5));
    // 2.5 is two and a half days after 1899-12-30, which is noon on 1900-01-01.
    EXPECT_EQ(timestamp->GetAsString(), "1900-01-01 12:00");
}

}  // namespace vodvalue_variant_test
