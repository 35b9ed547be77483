/*
 * Drives the typed fields of an in-memory dataset through their text, number, date, variant and
 * raw-record accessors. Most tests share a fixture that opens one row of nulls in edit state, so a
 * value goes in through a setter, passes the field's conversion and validation, lands in the row
 * and is read back through another accessor. Setters need that edit state, and text conversions
 * depend on the global format settings the fixture pins first. The last test builds its own
 * dataset and binds fields by hand to check naming and lifetime.
 */
#include "platform/db/fields.h"

#include <gtest/gtest.h>

#include "platform/db/dberrors.h"
#include "platform/db/variantglue.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/recordbuffer.h"
#include "tests/support/vectordataset.h"

namespace {

// One record with a column of every scalar kind, open in edit state.
class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts, such as 31/12/1999 and 2.5, depend on these global settings, so they
        // are fixed before a value is converted.
        FormatSettings = TFormatSettings::Invariant();
        ds.Columns = {{"S", ftString, 5},    {"I", ftInteger},  {"Sm", ftSmallint},
                      {"W", ftWord},         {"L", ftLargeint}, {"B", ftBoolean},
                      {"F", ftFloat},        {"C", ftCurrency}, {"N", ftBCD, 4},
                      {"D", ftDate},         {"T", ftTime},     {"DT", ftDateTime},
                      {"VB", ftVarBytes, 4}, {"N2", ftBCD, 2}};
        // A row given no values leaves its columns null, which the null test relies on. Columns
        // have to be set before the row is added and the dataset opened.
        ds.AddRow({});
        ds.Open();
        // Without edit state a setter raises EDatabaseError, as the read-only test shows after
        // Cancel.
        ds.Edit();
    }
    // FieldByName raises for an unknown name, so the result is used without a null check.
    TField* F(const char* name) { return ds.FieldByName(name); }
    TVectorDataSet ds;
};

TEST_F(FieldsTest, DefaultFieldsHaveTheClassOfTheirType) {
    EXPECT_NE(dynamic_cast<TStringField*>(F("S")), nullptr);
    EXPECT_NE(dynamic_cast<TSmallintField*>(F("Sm")), nullptr);
    EXPECT_NE(dynamic_cast<TBCDField*>(F("N")), nullptr);
    EXPECT_NE(dynamic_cast<TDateField*>(F("D")), nullptr);
    EXPECT_NE(dynamic_cast<TVarBytesField*>(F("VB")), nullptr);
    EXPECT_EQ(F("I")->Alignment(), taRightJustify);
    EXPECT_EQ(F("S")->Alignment(), taLeftJustify);
}

TEST_F(FieldsTest, TextRoundTripsThroughEveryKind) {
    struct Case {
        const char* field;
        const char* in;
        const char* out;
    };
    // Several inputs sit on a limit: -32768 and 65535 are the ends of their 16-bit ranges, and
    // 9007199254740993 is 2^53 + 1, which would come back changed if the text passed through a
    // double.
    for (const Case& c : std::vector<Case>{{"S", "abcdefg", "abcde"},  // cut to size
                                           {"I", " -42 ", "-42"},
                                           {"Sm", "-32768", "-32768"},
                                           {"W", "65535", "65535"},
                                           {"L", "9007199254740993", "9007199254740993"},
                                           {"B", "t", "True"},
                                           {"B", "FALSE", "False"},
                                           {"F", "2.5", "2.5"},
                                           {"N", "12.3456", "12.3456"},
                                           {"D", "31/12/1999", "31/12/1999"},
                                           {"T", "13:45:10", "13:45:10"},
                                           {"DT", "01/02/2020 14:30:00", "01/02/2020 14:30:00"},
                                           {"VB", "abcdef", "abcd"}}) {
        SCOPED_TRACE(c.field);
        F(c.field)->SetAsString(c.in);
        EXPECT_EQ(F(c.field)->AsString(), c.out);
    }
}

TEST_F(FieldsTest, BadTextAndOutOfRangeValuesAreRefusedAndLeaveTheValue) {
    struct Case {
        const char* field;
        const char* text;
        // Text that is no number is a database error; a number out of the
        // field's range and other text a conversion error.
        bool databaseError;
    };
    // Gives one field a value that is not null, so the check below proves that a refused write
    // keeps 7 and not merely that null stays null.
    F("Sm")->SetAsInteger(7);
    for (const Case& c : std::vector<Case>{{"I", "12x", true},
                                           {"Sm", "abc", true},
                                           {"I", "3000000000", false},
                                           {"Sm", "40000", false},
                                           {"W", "-1", false},
                                           {"B", "maybe", false},
                                           {"F", "1,5", true},
                                           {"D", "31/02/2020", false}}) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        // Read before the failed write and compared as text afterwards; for the fields still null
        // this is the empty string.
        const std::string before = F(c.field)->AsString();
        if (c.databaseError)
            EXPECT_THROW(F(c.field)->SetAsString(c.text), EDatabaseError);
        else
            EXPECT_THROW(F(c.field)->SetAsString(c.text), EConvertError);
        EXPECT_EQ(F(c.field)->AsString(), before);
    }
    // Floats are checked against the target's range too: infinity fits no integer, and 1e30 is far
    // above the roughly 9.2e14 a currency can hold.
    EXPECT_THROW(F("I")->SetAsFloat(1.0 / 0.0), EConvertError);
    EXPECT_THROW(F("N")->SetAsFloat(1e30), EConvertError);
}

TEST_F(FieldsTest, NullsReadAsNullAndEmptyTextClears) {
    EXPECT_TRUE(F("I")->IsNull());
    EXPECT_EQ(F("I")->AsString(), "");
    EXPECT_EQ(F("I")->AsInteger(), 0);
    EXPECT_TRUE(vglue::IsNull(F("I")->Value()));
    F("I")->SetAsInteger(5);
    EXPECT_FALSE(F("I")->IsNull());
    // Text of blanks alone counts as empty for a number field, so it clears the 5 instead of
    // raising as "12x" does.
    F("I")->SetAsString("  ");
    EXPECT_TRUE(F("I")->IsNull());
    F("DT")->SetValue(Variant::Null());
    EXPECT_TRUE(F("DT")->IsNull());
}

TEST_F(FieldsTest, ValuesAndVariantsConvert) {
    // A quarter day is 06:00. Quarters are exact in binary, so the sum survives the trip and can
    // be compared closely.
    F("DT")->SetAsDateTime(EncodeDate(2021, 3, 4) + 0.25);
    EXPECT_DOUBLE_EQ(F("DT")->AsDateTime(), EncodeDate(2021, 3, 4) + 0.25);
    EXPECT_EQ(F("DT")->Value().VarType(), varDate);
    F("D")->SetAsDateTime(EncodeDate(2021, 3, 4) + 0.75);  // the time is dropped
    EXPECT_DOUBLE_EQ(F("D")->AsDateTime(), EncodeDate(2021, 3, 4));
    // Scaled counts ten-thousandths, so 123456 is 12.3456. The column has four places and nothing
    // is rounded off.
    F("N")->SetAsCurrency(Currency::FromScaled(123456));
    EXPECT_EQ(F("N")->AsCurrency().Scaled, 123456);
    // A text variant is parsed on its way into the float field, using the decimal point set in
    // SetUp.
    F("F")->SetValue(Variant(std::string("7.25")));
    EXPECT_DOUBLE_EQ(F("F")->AsFloat(), 7.25);
    F("B")->SetAsBoolean(true);
    EXPECT_TRUE(F("B")->Value().AsBoolean());
    F("L")->SetAsLargeInt(INT64_MIN);
    EXPECT_EQ(F("L")->AsLargeInt(), INT64_MIN);
    // The value is stored whole; reading it through the 32-bit accessor raises rather than cutting
    // off the high bits.
    EXPECT_THROW(F("L")->AsInteger(), ERangeError);
    EXPECT_THROW(F("B")->AsDateTime(), EDatabaseError);  // no such conversion
}

// A BCD field hands its value over as the BCD record of 32 digits with the
// field's size as decimal places, the form the engine's values use.
TEST_F(FieldsTest, BcdValuesTravelAsTheBcdRecord) {
    namespace rb = recordbuffer;
    ASSERT_EQ(F("N")->DataSize(), sizeof(rb::TBcd));
    F("N")->SetAsCurrency(Currency::FromScaled(-1234567));
    rb::TBcd bcd;
    ASSERT_TRUE(F("N")->GetData(&bcd));
    EXPECT_EQ(bcd.Precision, 32);
    // The top bit carries the sign and the low bits the number of decimal places, here negative
    // with 4, which makes 0x84.
    EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 4);
    // Digits are packed two to a byte, so 32 digits fill bytes 0 to 15 and the last four are
    // decimals. The value 123.4567 thus ends in 01 23 45 67, from byte 12 to byte 15.
    EXPECT_EQ(bcd.Fraction[12], 0x01);  // 123.4567 in the last seven digits
    EXPECT_EQ(bcd.Fraction[13], 0x23);
    EXPECT_EQ(bcd.Fraction[15], 0x67);
    EXPECT_EQ(F("N")->AsCurrency().Scaled, -1234567);
    EXPECT_EQ(F("N")->AsString(), "-123.4567");
    // Currencies convert exactly, beyond what a double holds.
    F("N")->SetAsCurrency(Currency::FromScaled(INT64_MAX));
    // INT64_MAX needs 63 bits and a double keeps 53, so equality here proves that the path from
    // currency to record and back stays in integers.
    EXPECT_EQ(F("N")->AsCurrency().Scaled, INT64_MAX);
    EXPECT_EQ(F("N")->Value().VarType(), varCurrency);
    // Two places round half away from zero.
    F("N2")->SetAsFloat(1.235);
    // 1.235 becomes 1.24 when stored, which is 12400 ten-thousandths.
    EXPECT_EQ(F("N2")->AsCurrency().Scaled, 12400);
    ASSERT_TRUE(F("N2")->GetData(&bcd));
    EXPECT_EQ(bcd.SignSpecialPlaces, 2);

    // Records that hold no currency: a digit above 9, a special value and a
    // number beyond the currency range.
    rb::TBcd badDigit{};
    badDigit.Precision = 2;
    // The low half of the byte is 0xA, which is no decimal digit.
    badDigit.Fraction[0] = 0x1A;
    rb::TBcd special{};
    special.Precision = 1;
    special.SignSpecialPlaces = 0x40;
    rb::TBcd huge{};
    huge.Precision = 32;
    // A leading 9 in a 32-digit number without decimal places is 9e31.
    huge.Fraction[0] = 0x90;
    for (const rb::TBcd& bad : {badDigit, special, huge}) {
        // SetData takes the raw record without judging it; the conversion error comes when the
        // value is read, from the float and the text accessor alike.
        F("N")->SetData(&bad);
        EXPECT_THROW(F("N")->AsFloat(), EConvertError);
        EXPECT_THROW(F("N")->AsString(), EConvertError);
    }
}

TEST_F(FieldsTest, TextEventsAndValidationSeeTheNewValue) {
    TField* s = F("S");
    // The handler builds on AsString, which gives the stored value without calling the handler
    // again. The display flag tells DisplayText from Text.
    s->OnGetText = [](TField* f, std::string& text, bool display) {
        text = (display ? "<" : "[") + f->AsString() + (display ? ">" : "]");
    };
    std::string typed;
    // SetText hands the text to this handler instead of storing it, so the handler must write the
    // value itself. SetAsString does not come back here, which is why typed stays "abc".
    s->OnSetText = [&](TField* f, const std::string& text) {
        typed = text;
        f->SetAsString("set");
    };
    s->SetText("abc");
    EXPECT_EQ(typed, "abc");
    EXPECT_EQ(s->Text(), "[set]");
    EXPECT_EQ(s->DisplayText(), "<set>");

    std::string validated;
    // Runs before the value is stored, yet reading the field inside it gives the new value. An
    // exception thrown here drops the write, so the -1 leaves 3 in place.
    F("I")->OnValidate = [&](TField* f) {
        validated = f->AsString();
        if (f->AsInteger() < 0) {
            throw EDatabaseError("negative");
        }
    };
    F("I")->SetAsInteger(3);
    EXPECT_EQ(validated, "3");
    EXPECT_THROW(F("I")->SetAsInteger(-1), EDatabaseError);
    EXPECT_EQ(F("I")->AsInteger(), 3);
}

TEST_F(FieldsTest, ReadOnlyFieldAndBrowseStateRefuseWrites) {
    F("I")->SetReadOnly(true);
    EXPECT_FALSE(F("I")->CanModify());
    EXPECT_THROW(F("I")->SetAsInteger(1), EDatabaseError);
    // Cancel ends edit state. The next write goes to a field that is not read-only, so the refusal
    // comes from the dataset's state alone.
    ds.Cancel();
    EXPECT_THROW(F("S")->SetAsString("x"), EDatabaseError);
}

TEST_F(FieldsTest, ChangeEventFiresAndMarksTheDatasetModified) {
    int changes = 0;
    F("S")->OnChange = [&](TField*) { ++changes; };
    EXPECT_FALSE(ds.Modified());
    F("S")->SetAsString("x");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(ds.Modified());
}

TEST(FieldBinding, DuplicateNamesAndMissingDatasetAreRefused) {
    TVectorDataSet ds;
    ds.SetName("T");
    // Passing the dataset to the constructor does not bind the field; SetDataSet does. The name is
    // set first so that binding can check it against the fields already there.
    auto* a = new TIntegerField(&ds);
    a->SetFieldName("A");
    a->SetDataSet(&ds);
    auto* b = new TIntegerField(&ds);
    b->SetFieldName("a");
    try {
        // Names collide regardless of case. The message starts with the dataset's name and quotes
        // the newcomer's own spelling.
        b->SetDataSet(&ds);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "T: Duplicate field name 'a'");
    }
    // The refused field stays unbound, and reading a field without a dataset raises.
    EXPECT_THROW(b->AsInteger(), EDatabaseError);
    EXPECT_EQ(ds.FindField("A"), a);
    EXPECT_EQ(ds.FindField("missing"), nullptr);
    EXPECT_THROW(ds.FieldByName("missing"), EDatabaseError);
    delete a;  // a field freed on its own leaves the dataset
    EXPECT_EQ(ds.FieldCount(), 0);
}

}  // namespace
