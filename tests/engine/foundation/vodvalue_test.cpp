/*
 * Checks how typed values hold null, compare, convert, report errors and travel through streams
 * and record buffers. Most tests build a value with a helper, set it through one type's accessor
 * and read it back through another's, so each check covers a conversion as well as the storage.
 * Decimals are held as whole counts of ten-thousandths whatever their scale, so 1.5 is 15000, and
 * times and day intervals count milliseconds. Failures arrive as exceptions whose code and exact
 * text are part of what is tested.
 */
#include "engine/foundation/vodvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "platform/os/clock.h"

namespace {

// Sets the type before the attributes that qualify it. The result is null until a setter gives it
// data.
std::unique_ptr<TVODContainedValue> MakeValue(int32_t dataType, int32_t subType = 0,
                                              int32_t length = 0, int32_t scale = 0) {
    auto value = std::make_unique<TVODContainedValue>();
    value->SetDataType(dataType);
    value->SetSubType(subType);
    value->SetLength(length);
    value->SetScale(scale);
    return value;
}

// A contained value whose declared length limits what it stores.
class TEnforcedValue : public TVODContainedValue {
public:
    bool EnforcesLength() const override { return true; }
};

std::unique_ptr<TEnforcedValue> MakeEnforced(int32_t dataType, int32_t subType, int32_t length) {
    auto value = std::make_unique<TEnforcedValue>();
    value->SetDataType(dataType);
    value->SetSubType(subType);
    value->SetLength(length);
    return value;
}

// Hands out whatever target points to and does not own it, so the target has to live as long as
// the reference is used.
class TPointingValue : public TVODReferenceValue {
public:
    TVODValue* target = nullptr;
    TVODValue* GetReferencedValue() const override { return target; }
};

// Copies the bytes out, because the memory belongs to a stream that ends with this function.
TVODBytes StreamBytes(const TVODValue& value) {
    TVODMemoryStream stream;
    value.SaveToStream(stream);
    const uint8_t* p = stream.Memory();
    return TVODBytes(p, p + stream.GetSize());
}

// Returns the message of an engine error, or a fixed text when nothing is thrown. Exceptions of
// other types pass through and fail the test. The code is written only when an error is caught, so
// callers start it at 0.
std::string ErrorText(const std::function<void()>& action, int32_t* code = nullptr) {
    try {
        action();
    } catch (const EVODException& e) {
        if (code)
            *code = e.ErrorCode();
        return e.ErrorMsg();
    }
    return "no error";
}

TEST(ValueNullState, SetNullClearsTheDataAndNullSortsFirst) {
    auto text = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    EXPECT_TRUE(text->IsNull());
    text->SetAsString("abc");
    text->SetNull(true);
    // Leaving the null state does not bring the old text back; the value is now empty.
    text->SetNull(false);
    EXPECT_EQ(text->GetAsString(), "");

    auto a = MakeValue(kDataTypeInteger);
    auto b = MakeValue(kDataTypeInteger);
    // Two nulls compare equal, and a null comes before any number, even -5.
    EXPECT_EQ(a->Compare(*b, 0, false, 0), 0);
    b->SetAsInteger(-5);
    EXPECT_EQ(a->Compare(*b, 0, false, 0), -1);
    EXPECT_EQ(b->Compare(*a, 0, false, 0), 1);
}

TEST(ValueCompare, TypesOrderAsTheirValues) {
    auto nan1 = MakeValue(kDataTypeFloat);
    auto nan2 = MakeValue(kDataTypeFloat);
    nan1->SetAsFloat(std::nan(""));
    nan2->SetAsFloat(std::nan(""));
    // IEEE arithmetic calls two NaNs unequal, but an ordering needs a definite answer, so they
    // compare as equal.
    EXPECT_EQ(nan1->Compare(*nan2, 0, false, 0), 0);

    auto t1 = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    auto t2 = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    t1->SetAsString("abc  ");
    t2->SetAsString("ABC");
    // With case ignored, the trailing spaces of the first text make no difference either. With
    // case respected, the lower-case a sorts after the upper-case A and the result is 1.
    EXPECT_EQ(t1->Compare(*t2, 0, true, 0), 0);
    EXPECT_EQ(t1->Compare(*t2, 0, false, 0), 1);
    t2->SetAsString("abd");
    EXPECT_EQ(t1->Compare(*t2, 2, false, 0), 0);  // only the first two characters

    auto bytes1 = MakeValue(kDataTypeByte, kSubTypeVariable, 4);
    auto bytes2 = MakeValue(kDataTypeByte, kSubTypeVariable, 4);
    bytes1->SetAsBytes({0x80});
    bytes2->SetAsBytes({0x7F, 0xFF});
    EXPECT_EQ(bytes1->Compare(*bytes2, 0, false, 0), 1);  // unsigned bytes
    bytes2->SetAsBytes({0x80, 0x00});
    EXPECT_EQ(bytes1->Compare(*bytes2, 0, false, 0), -1);  // the longer is greater

    // Another type is converted to this value's type first.
    auto integer = MakeValue(kDataTypeInteger);
    integer->SetAsInteger(10);
    auto numberText = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    numberText->SetAsString("9");
    // The text becomes the number 9, which is less than 10. The other way round the number becomes
    // the text "10", whose first character sorts before "9".
    EXPECT_EQ(integer->Compare(*numberText, 0, false, 0), 1);
    EXPECT_EQ(numberText->Compare(*integer, 0, false, 0), 1);  // as text: "9" > "10"
}

TEST(ValueAssign, SameTypeAndConverted) {
    auto wide = MakeValue(kDataTypeDecimal, 0, 0, 4);
    // Rounded to the four places of the scale, 1.2346, and stored as 12346.
    wide->SetAsString("1.23456");
    EXPECT_EQ(wide->GetAsDecimal(), 12346);
    auto narrow = MakeValue(kDataTypeDecimal, 0, 0, 2);
    // Rounded again to the target's two places: 1.2346 becomes 1.23, still counted in
    // ten-thousandths as 12300.
    narrow->Assign(*wide);
    EXPECT_EQ(narrow->GetAsDecimal(), 12300);
    EXPECT_EQ(narrow->GetAsString(), "1.23");

    auto nullSource = MakeValue(kDataTypeInteger);
    narrow->Assign(*nullSource);
    EXPECT_TRUE(narrow->IsNull());

    // Length 0 leaves the text without a limit, so the whole date fits.
    auto text = MakeValue(kDataTypeChar, kSubTypeVariable, 0);
    auto date = MakeValue(kDataTypeDate);
    date->SetAsString("2024-02-29");
    text->Assign(*date);
    EXPECT_EQ(text->GetAsString(), "2024-02-29");

    auto ym = MakeValue(kDataTypeIntervalYearMonth, kIntervalYear);
    auto months = MakeValue(kDataTypeIntervalYearMonth, kIntervalMonth);
    months->SetAsIntervalYearMonth(18);
    ym->Assign(*months);
    EXPECT_EQ(ym->GetAsIntervalYearMonth(), 18);  // the raw count, whatever the subtypes

    auto blob = MakeValue(kDataTypeBlob);
    blob->SetAsBytes({1, 2, 3});
    auto blobCopy = MakeValue(kDataTypeBlob);
    blobCopy->Assign(*blob);
    EXPECT_EQ(blobCopy->GetAsBytes(), (TVODBytes{1, 2, 3}));
    auto integer = MakeValue(kDataTypeInteger);
    // A large object has no conversion to Integer. Only the 26 characters shared by the error
    // texts are compared.
    EXPECT_EQ(ErrorText([&] { integer->Assign(*blob); }).substr(0, 26),
              "An error occurred with the");
}

TEST(ValueStreamForm, BytesAndRoundTrips) {
    auto integer = MakeValue(kDataTypeInteger);
    // The stream form opens with a null flag. A null is the single byte 1; otherwise a 0 is
    // followed by the data.
    EXPECT_EQ(StreamBytes(*integer), (TVODBytes{1}));
    integer->SetAsInteger(5);
    EXPECT_EQ(StreamBytes(*integer), (TVODBytes{0, 5, 0, 0, 0}));

    auto text = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    text->SetAsString("ab");
    // Text carries its length in four bytes, low byte first, before its characters.
    EXPECT_EQ(StreamBytes(*text), (TVODBytes{0, 2, 0, 0, 0, 'a', 'b'}));

    auto decimal = MakeValue(kDataTypeDecimal, 0, 0, 2);
    decimal->SetAsFloat(1.5);
    // The expected bytes are the null flag and then 15000 as eight bytes, low byte first: 0x98,
    // 0x3A and six zeros.
    TVODBytes expected{0};
    for (int i = 0; i < 8; ++i)
        expected.push_back(static_cast<uint8_t>((15000LL >> (8 * i)) & 0xFF));
    EXPECT_EQ(StreamBytes(*decimal), expected);

    struct Case {
        int32_t dataType, subType, length;
        const char* text;
    };
    // Each text is in the form its type reads, so bytes are given in hex. The interval subtype 240
    // covers day, hour, minute and second.
    const Case cases[] = {{kDataTypeChar, kSubTypeFixed, 5, "ab"},
                          {kDataTypeByte, kSubTypeVariable, 8, "00FF10"},
                          {kDataTypeBlob, kSubTypeCLOB, 0, "long text"},
                          {kDataTypeBlob, kSubTypeBLOB, 0, "0102"},
                          {kDataTypeBoolean, 0, 0, "TRUE"},
                          {kDataTypeSmallInt, 0, 0, "-7"},
                          {kDataTypeBigInt, 0, 0, "-9000000000"},
                          {kDataTypeFloat, 0, 0, "0.1"},
                          {kDataTypeDate, 0, 0, "2001-09-11"},
                          {kDataTypeTime, 0, 0, "13:45:01.5"},
                          {kDataTypeTimestamp, 0, 0, "1999-12-31 23:59"},
                          {kDataTypeIntervalDayTime, 240, 0, "3 04:05:06"}};
    for (const auto& c : cases) {
        auto source = MakeValue(c.dataType, c.subType, c.length);
        source->SetAsString(c.text);
        TVODMemoryStream stream;
        source->SaveToStream(stream);
        // Saving leaves the position behind the last byte, so it has to go back to the start
        // before loading.
        stream.SetPosition(0);
        auto target = MakeValue(c.dataType, c.subType, c.length);
        target->LoadFromStream(stream);
        EXPECT_FALSE(target->IsNull()) << c.text;
        EXPECT_EQ(target->Compare(*source, 0, false, 0), 0) << c.text;
        // Loading must use up exactly what saving wrote, or the next value in a shared stream
        // would be read from the wrong place.
        EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << c.text;
    }
}

TEST(ValueStreamForm, ALargeObjectSizeBeyondTheStreamTakesWhatIsThere) {
    TVODMemoryStream stream;
    stream.WriteByte(0);
    // Announces 1000 bytes where only three follow; loading keeps those three and does not fail.
    stream.WriteInteger(1000);
    stream.WriteData("abc", 3);
    stream.SetPosition(0);
    auto clob = MakeValue(kDataTypeBlob, kSubTypeCLOB);
    clob->LoadFromStream(stream);
    EXPECT_EQ(clob->GetAsString(), "abc");
}

TEST(ContainedValue, FixedAndVariableStrings) {
    auto fixed = MakeValue(kDataTypeChar, kSubTypeFixed, 5);
    fixed->SetAsString("ab");
    EXPECT_EQ(fixed->GetAsString(), "ab   ");
    // A fixed string is padded with spaces or cut to its length without an error, even when the
    // value does not enforce lengths.
    fixed->SetAsString("abcdefg");
    EXPECT_EQ(fixed->GetAsString(), "abcde");

    auto enforced = MakeEnforced(kDataTypeChar, kSubTypeVariable, 5);
    // Six characters against a length of 5, but only a space is lost, so no error is raised.
    // Below, "abcdef" would lose a letter and is an error.
    enforced->SetAsString("abc   ");
    EXPECT_EQ(enforced->GetAsString(), "abc  ");
    int32_t code = 0;
    ErrorText([&] { enforced->SetAsString("abcdef"); }, &code);
    EXPECT_EQ(code, voderr::Value);
    // With truncation errors off, the text is cut to its first five characters instead.
    enforced->TruncationErrors = false;
    enforced->SetAsString("abcdef");
    EXPECT_EQ(enforced->GetAsString(), "abcde");

    // Without enforcement the declared length of a variable string is no limit, and with
    // enforcement a length of 0 means unlimited.
    auto free = MakeValue(kDataTypeChar, kSubTypeVariable, 5);
    free->SetAsString("longer than five");
    EXPECT_EQ(free->GetAsString(), "longer than five");
    auto unlimited = MakeEnforced(kDataTypeChar, kSubTypeVariable, 0);
    unlimited->SetAsString("any length at all");
    EXPECT_EQ(unlimited->GetAsString(), "any length at all");

    auto fixedBytes = MakeValue(kDataTypeByte, kSubTypeFixed, 3);
    // Fixed bytes are padded with zeros, where fixed text is padded with spaces.
    fixedBytes->SetAsBytes({7});
    EXPECT_EQ(fixedBytes->GetAsBytes(), (TVODBytes{7, 0, 0}));
    auto varBytes = MakeEnforced(kDataTypeByte, kSubTypeVariable, 2);
    // The value is still null, so the text has nothing between "value" and the parenthesis and
    // keeps two spaces there. The rejected bytes appear in hex.
    EXPECT_EQ(ErrorText([&] {
                  varBytes->SetAsBytes({1, 2, 3});
              }),
              "An error occurred with the value  (The value 010203 would result in truncation)");
}

TEST(ReferenceValue, ForwardsToItsTarget) {
    auto target = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    TPointingValue reference;
    reference.target = target.get();
    reference.SetDataType(kDataTypeChar);
    EXPECT_TRUE(reference.IsNull());
    reference.SetAsString("through");
    EXPECT_FALSE(target->IsNull());
    EXPECT_EQ(target->GetAsString(), "through");
    // The reference keeps no null state of its own: a change made directly on the target shows
    // through it at once.
    target->SetNull(true);
    EXPECT_TRUE(reference.IsNull());

    TPointingValue dangling;
    // Without a target there is nothing to forward to, and even asking for the null state throws.
    EXPECT_THROW(dangling.IsNull(), Exception);
}

TEST(ValueErrors, ExactTexts) {
    auto integer = MakeValue(kDataTypeInteger);
    integer->SetAsInteger(40000);
    int32_t code = 0;
    // 40000 is above 32767, the SmallInt maximum. The message names the type of the value being
    // read, Integer, and not the type asked for.
    EXPECT_EQ(ErrorText([&] { integer->GetAsSmallInt(); }, &code),
              "An error occurred with the value 40000 (The value is out of the range of "
              "permissible values for the Integer type)");
    EXPECT_EQ(code, 1011);

    auto text = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    text->SetAsString("yes");
    EXPECT_EQ(ErrorText([&] { text->GetAsBoolean(); }),
              "An error occurred with the value yes (A conversion error occurred with the value)");
    text->SetAsString("true");
    EXPECT_TRUE(text->GetAsBoolean());

    auto small = MakeValue(kDataTypeSmallInt);
    small->SetAsSmallInt(3);
    // A failing setter reports both sides: the 3 still held and the 40000 that was refused.
    EXPECT_EQ(ErrorText([&] { small->SetAsInteger(40000); }),
              "An error occurred with the value 3 (The value 40000 is out of the range of "
              "permissible values for the SmallInt type)");
    EXPECT_EQ(small->GetAsSmallInt(), 3);  // the old data stays

    auto varBytes = MakeValue(kDataTypeByte, kSubTypeVariable, 4);
    EXPECT_EQ(ErrorText([&] { varBytes->SetAsBoolean(true); }),
              "An error occurred with the value TRUE (A conversion error occurred with the value "
              "TRUE)");
    // Three hex digits do not make whole bytes, so the text is refused.
    EXPECT_EQ(ErrorText([&] { varBytes->SetAsString("0A1"); }),
              "An error occurred with the value 0A1 (A conversion error occurred with the value "
              "0A1)");
}

TEST(ValueConversions, Getters) {
    auto f = MakeValue(kDataTypeFloat);
    f->SetAsFloat(-2.7);
    // Conversion to a whole number cuts toward zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(f->GetAsInteger(), -2);
    f->SetAsFloat(1.5);
    EXPECT_EQ(f->GetAsDecimal(), 15000);
    f->SetAsFloat(0.1);
    EXPECT_EQ(f->GetAsString(), "0.1");
    // None of these fits an Integer, whose largest value is 2147483647, and they must raise the
    // range error rather than reach a cast with an undefined result.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 3e9, 1e300}) {
        f->SetAsFloat(bad);
        int32_t code = 0;
        ErrorText([&] { f->GetAsInteger(); }, &code);
        EXPECT_EQ(code, 1011) << bad;
    }
    // Counted in ten-thousandths this would be 1e19, above the 64-bit maximum of about 9.22e18.
    f->SetAsFloat(1e15);  // beyond the largest Decimal
    EXPECT_THROW(f->GetAsDecimal(), EVODException);

    auto time = MakeValue(kDataTypeTime);
    time->SetAsInteger(3600000);
    // Reading a Time as a Timestamp returns the same milliseconds and adds no date.
    EXPECT_EQ(time->GetAsTimestamp(), 3600000);

    auto decimal = MakeValue(kDataTypeDecimal, 0, 0, 4);
    decimal->SetAsDecimal(15000);
    EXPECT_EQ(decimal->GetAsString(), "1.5");
    // This is -2.9999, which is cut to -2.
    decimal->SetAsDecimal(-29999);
    EXPECT_EQ(decimal->GetAsInteger(), -2);

    auto boolean = MakeValue(kDataTypeBoolean);
    boolean->SetAsBoolean(true);
    EXPECT_EQ(boolean->GetAsString(), "TRUE");
    EXPECT_EQ(boolean->GetAsDecimal(), 10000);

    auto integer = MakeValue(kDataTypeInteger);
    integer->SetAsInteger(1);
    EXPECT_EQ(integer->GetAsBytes(), (TVODBytes{1, 0, 0, 0}));

    auto ym = MakeValue(kDataTypeIntervalYearMonth, kIntervalMonth);
    ym->SetAsIntervalYearMonth(18);
    // Only whole years count: 18 months hold one year, returned as 12 months. GetAsInteger below
    // gives the plain 18, since the value's own field is the month.
    EXPECT_EQ(ym->GetAsIntervalYearMonthOf(kIntervalYear), 12);
    EXPECT_EQ(ym->GetAsInteger(), 18);
    auto compound = MakeValue(kDataTypeIntervalDayTime, 240);
    compound->SetAsIntervalDayTime(90000);
    // An interval of several fields has no single unit to count in, so it cannot become a number.
    // With one field it can: 1500 milliseconds are 1 whole second.
    EXPECT_THROW(compound->GetAsInteger(), EVODException);
    auto seconds = MakeValue(kDataTypeIntervalDayTime, kIntervalSecond);
    seconds->SetAsIntervalDayTime(1500);
    EXPECT_EQ(seconds->GetAsBigInt(), 1);

    auto fixed4 = MakeValue(kDataTypeByte, kSubTypeFixed, 4);
    fixed4->SetAsInteger(0x01020304);
    // The integer is stored low byte first, and reading it back needs a Byte of exactly its size.
    EXPECT_EQ(fixed4->GetAsBytes(), (TVODBytes{4, 3, 2, 1}));
    EXPECT_EQ(fixed4->GetAsInteger(), 0x01020304);
    EXPECT_THROW(fixed4->GetAsBigInt(), EVODException);  // not a Byte(8)

    auto date = MakeValue(kDataTypeDate);
    EXPECT_THROW(date->GetAsBoolean(), EVODException);
}

TEST(ValueConversions, Setters) {
    TManualClock clock;
    // Fixes the current date, which SetAsTime combines with the time given.
    clock.Time = TSystemTime{2024, 5, 17, 10, 0, 0, 0};
    TClock* previous = SetClock(&clock);
    auto timestamp = MakeValue(kDataTypeTimestamp);
    timestamp->SetAsTime(3600000);
    // The manual clock is a local, so the previous one is put back before it goes out of scope and
    // before any check can end the test early.
    SetClock(previous);
    TVODDateParts parts{2024, 5, 17};
    int32_t today = 0;
    ASSERT_TRUE(EncodeDateValue(parts, false, today));
    // One hour, 3600000 milliseconds, into the day the manual clock shows.
    EXPECT_EQ(timestamp->GetAsTimestamp(), DateToTimestamp(today) + 3600000);

    auto decimal = MakeValue(kDataTypeDecimal, 0, 0, 2);
    decimal->SetAsFloat(1.235);
    // 1.235 rounds to 1.24 at two places and is held as 12400.
    EXPECT_EQ(decimal->GetAsDecimal(), 12400);
    decimal->SetAsDecimal(-12350);  // half away from zero at the scale
    EXPECT_EQ(decimal->GetAsDecimal(), -12400);
    // Times 10000 this is 9223372036854780000, just above the 64-bit maximum of
    // 9223372036854775807.
    EXPECT_THROW(decimal->SetAsBigInt(922337203685478), EVODException);
    EXPECT_THROW(decimal->SetAsFloat(std::numeric_limits<double>::infinity()), EVODException);
    // Too large for a Decimal: the range error names the incoming value.
    int32_t code = 0;
    EXPECT_NE(ErrorText([&] { decimal->SetAsFloat(1e300); }, &code).find("1E300"),
              std::string::npos);
    EXPECT_EQ(code, 1011);

    auto integer = MakeValue(kDataTypeInteger);
    EXPECT_THROW(integer->SetAsFloat(std::nan("")), EVODException);
    EXPECT_THROW(integer->SetAsBytes({1, 2}), EVODException);  // too short an image
    // An Integer takes the first four bytes and ignores the fifth; fewer than four are refused
    // above.
    integer->SetAsBytes({1, 0, 0, 0, 9});
    EXPECT_EQ(integer->GetAsInteger(), 1);
    EXPECT_THROW(integer->SetAsTimestamp(5), EVODException);

    auto small = MakeValue(kDataTypeSmallInt);
    small->SetAsSmallInt(1);
    // When the number arrives as text, the message names only the value held, 1, and not the 70000
    // that was refused.
    EXPECT_EQ(ErrorText([&] { small->SetAsString("70000"); }),
              "An error occurred with the value 1 (The value is out of the range of permissible "
              "values for the SmallInt type)");

    auto fixed1 = MakeValue(kDataTypeByte, kSubTypeFixed, 1);
    // A fixed single byte accepts a Boolean, which a variable Byte refuses.
    fixed1->SetAsBoolean(true);
    EXPECT_EQ(fixed1->GetAsBytes(), (TVODBytes{1}));

    auto days = MakeValue(kDataTypeIntervalDayTime, kIntervalDay);
    // A plain number counts in the interval's own field, so 2 means two days, and the product in
    // milliseconds is checked for overflow.
    days->SetAsInteger(2);
    EXPECT_EQ(days->GetAsIntervalDayTime(), 2 * kMSecsPerDay);
    EXPECT_THROW(days->SetAsBigInt(INT64_MAX / 1000), EVODException);
    auto years = MakeValue(kDataTypeIntervalYearMonth, kIntervalYear);
    years->SetAsString("3");
    // Three years are stored as 3 * 12 = 36 months.
    EXPECT_EQ(years->GetAsIntervalYearMonth(), 36);

    auto date = MakeValue(kDataTypeDate);
    // The whole part counts days from 1899-12-30, and a Date drops the .75, which is the time of
    // day.
    date->SetAsDateTime(1.75);  // 1899-12-31 18:00
    EXPECT_EQ(date->GetAsString(), "1899-12-31");
    EXPECT_THROW(date->SetAsDateTime(std::nan("")), EVODException);
}

TEST(ValueRecordBuffer, EngineAndDatasetForms) {
    uint8_t buffer[40] = {};
    auto boolean = MakeValue(kDataTypeBoolean);
    // A null is reported through the result, and the first byte of the buffer is still 0.
    EXPECT_FALSE(boolean->CopyToRecordBuffer(buffer, true));
    EXPECT_EQ(buffer[0], 0);
    boolean->SetAsBoolean(true);
    EXPECT_TRUE(boolean->CopyToRecordBuffer(buffer, true));
    // In this form TRUE fills two bytes with ones, not a single byte with 1.
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);

    auto text = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    text->SetAsString("abc");
    // Fills the buffer with a non-zero pattern, so the zero that ends the string can only come
    // from the copy.
    std::fill(std::begin(buffer), std::end(buffer), 0x55);
    text->CopyToRecordBuffer(buffer, true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "abc");
    auto back = MakeValue(kDataTypeChar, kSubTypeVariable, 10);
    back->CopyFromRecordBuffer(buffer, true);
    EXPECT_EQ(back->GetAsString(), "abc");
    // A null buffer pointer makes the value null.
    back->CopyFromRecordBuffer(nullptr, true);
    EXPECT_TRUE(back->IsNull());

    auto timestamp = MakeValue(kDataTypeTimestamp);
    timestamp->SetAsString("2020-01-02 03:04:05");
    timestamp->CopyToRecordBuffer(buffer, true);
    // This form holds the milliseconds as a double. The bytes are copied out because the buffer
    // has no guaranteed alignment for one.
    double ms = 0;
    std::memcpy(&ms, buffer, sizeof(ms));
    EXPECT_EQ(static_cast<int64_t>(ms), timestamp->GetAsTimestamp());

    auto decimal = MakeValue(kDataTypeDecimal, 0, 0, 2);
    decimal->SetAsString("-123.45");
    decimal->CopyToRecordBuffer(buffer, true);
    EXPECT_EQ(buffer[0], 32);        // precision
    EXPECT_EQ(buffer[1], 0x80 | 2);  // negative, two places
    auto decimalBack = MakeValue(kDataTypeDecimal, 0, 0, 1);
    decimalBack->CopyFromRecordBuffer(buffer, true);
    // -123.45 at one place becomes -123.5, half away from zero, which is -1235000 ten-thousandths.
    EXPECT_EQ(decimalBack->GetAsDecimal(), -1235000);  // rounded to its own scale

    auto varBytes = MakeValue(kDataTypeByte, kSubTypeVariable, 8);
    varBytes->SetAsBytes({9, 8});
    // With the flag off, variable bytes are preceded by a two-byte length, low byte first, so the
    // data starts at offset 2.
    varBytes->CopyToRecordBuffer(buffer, false);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 9);
}

}  // namespace
