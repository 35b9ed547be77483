/*
 * Checks that parameter values raise errors naming their parameter, that lookup by name ignores
 * case, and that values survive two stream forms. SaveToStream writes the definitions along with
 * the values, so an empty collection can load them. SaveOutputValues writes bare values of the
 * output and result parameters, so the receiver must already hold matching parameters. Both forms
 * are read from the current position, which is why the streams are rewound between saving and
 * loading.
 */
#include "engine/foundation/vodparam.h"

#include <gtest/gtest.h>

#include "engine/foundation/voderror.h"

namespace {

// Builds a parameter, hands it to the collection, which becomes its owner, and returns a plain
// pointer for further setup. The caller must not delete that pointer or use it after the
// collection has gone.
TVODParamValue* AddParam(TVODParamValues& params, const char* name, int32_t mode, int32_t dataType,
                         int32_t subType = 0, int32_t length = 0) {
    auto param = std::make_unique<TVODParamValue>();
    param->Name = name;
    param->ParamMode = mode;
    param->SetDataType(dataType);
    param->SetSubType(subType);
    param->SetLength(length);
    return static_cast<TVODParamValue*>(params.AddOwned(std::move(param)));
}

TEST(ParamValue, ErrorsNameTheParameter) {
    TVODParamValues params;
    TVODParamValue* p1 = AddParam(params, "P1", kParamModeIn, kDataTypeChar, 0, 10);
    try {
        // Twelve characters do not fit the length of 10; the value is refused with an error and
        // not cut short.
        p1->SetAsString("123456789012");
        FAIL() << "a text longer than the parameter must be refused";
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 1011);
        EXPECT_EQ(e.ErrorMsg(),
                  "An error occurred with the parameter P1 (The value 123456789012 "
                  "would result in truncation)");
    }
    TVODParamValue* small = AddParam(params, "Small", kParamModeIn, kDataTypeSmallInt);
    try {
        // 40000 is above 32767, the largest 16-bit signed value, so the range check must catch it
        // before it is narrowed.
        small->SetAsInteger(40000);
        FAIL();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorMsg(),
                  "An error occurred with the parameter Small (The value 40000 is "
                  "out of the range of permissible values for the SmallInt type)");
    }
    try {
        small->SetAsString("x");
        FAIL();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorMsg(),
                  "An error occurred with the parameter Small (A conversion error "
                  "occurred with the value x)");
    }
}

TEST(ParamValues, LookupByName) {
    TVODParamValues params;
    TVODParamValue* p1 = AddParam(params, "CustomerNo", kParamModeIn, kDataTypeInteger);
    // Lookup returns the very object that was added, not a copy, and the different case does not
    // matter.
    EXPECT_EQ(params.ParamValueByName("customerno"), p1);
    try {
        params.ParamValueByName("X");
        FAIL();
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 401);
        EXPECT_EQ(e.ErrorMsg(), "The parameter X does not exist");
    }
}

TEST(ParamValues, StreamWithDefinitionRestoresEverything) {
    TVODParamValues source;
    TVODParamValue* text = AddParam(source, "Name", kParamModeInOut, kDataTypeChar, 0, 20);
    text->SetCollation(0x00100409);
    text->SetAsString("Smith");
    TVODParamValue* amount = AddParam(source, "Amount", kParamModeOut, kDataTypeDecimal);
    amount->SetScale(2);
    amount->SetAsString("12.5");
    // This one never gets a value, so a null has to make the trip as well.
    AddParam(source, "Empty", kParamModeIn, kDataTypeDate);

    TVODMemoryStream stream;
    source.SaveToStream(stream);
    stream.SetPosition(0);
    TVODParamValues loaded;
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.Count(), 3);
    // Loading must consume exactly what saving wrote; a leftover or missing byte would shift
    // whatever follows in the same stream.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    for (int32_t i = 0; i < 3; ++i) {
        TVODParamValue* a = source.GetParam(i);
        TVODParamValue* b = loaded.GetParam(i);
        // An assertion that stops the test, because the lines below dereference the pointer.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Name, a->Name);
        EXPECT_EQ(b->ParamMode, a->ParamMode);
        EXPECT_EQ(b->DataType(), a->DataType());
        EXPECT_EQ(b->SubType(), a->SubType());
        EXPECT_EQ(b->GetLengthLimit(), a->GetLengthLimit());
        EXPECT_EQ(b->Scale(), a->Scale());
        EXPECT_EQ(b->Collation(), a->Collation());
        EXPECT_EQ(b->IsNull(), a->IsNull());
        // The third pair is null on both sides, and two nulls compare as equal here.
        EXPECT_EQ(b->Compare(*a, 0, false, 0), 0);
    }
    EXPECT_EQ(loaded.GetParam(1)->GetAsString(), "12.5");
}

TEST(ParamValues, OutputValuesTravelWithoutACount) {
    TVODParamValues params;
    AddParam(params, "In", kParamModeIn, kDataTypeInteger)->SetAsInteger(1);
    AddParam(params, "Out", kParamModeOut, kDataTypeInteger)->SetAsInteger(2);
    AddParam(params, "Result", kParamModeResult, kDataTypeInteger)->SetAsInteger(3);
    TVODMemoryStream stream;
    params.SaveOutputValues(stream);
    // The input parameter is left out, and there is no count in front: 2 x 5 = 10 bytes is the
    // whole stream.
    EXPECT_EQ(stream.GetSize(), 10);  // two values of 5 bytes

    TVODParamValues inputsOnly;
    AddParam(inputsOnly, "In", kParamModeIn, kDataTypeInteger)->SetAsInteger(1);
    TVODMemoryStream none;
    inputsOnly.SaveOutputValues(none);
    // With no output parameter the stream stays empty, without even a zero count.
    EXPECT_EQ(none.GetSize(), 0);

    TVODParamValues receiver;
    AddParam(receiver, "In", kParamModeIn, kDataTypeInteger);
    AddParam(receiver, "Out", kParamModeOut, kDataTypeInteger);
    AddParam(receiver, "Result", kParamModeResult, kDataTypeInteger);
    stream.SetPosition(0);
    receiver.LoadOutputValues(stream);
    // The input keeps its null, which shows that loading skips it and does not put the first
    // streamed value, 2, into it.
    EXPECT_TRUE(receiver.GetParam(0)->IsNull());
    EXPECT_EQ(receiver.GetParam(1)->GetAsInteger(), 2);
    EXPECT_EQ(receiver.GetParam(2)->GetAsInteger(), 3);

    TVODReferencedParamValues referenced;
    referenced.Assign(receiver);
    // Assign takes over the pointers, so both collections refer to the same objects and the
    // receiver has to outlive the borrowing one.
    EXPECT_EQ(referenced.GetParam(2), receiver.GetParam(2));
    referenced.FreeOwnedParams();  // borrows only: nothing is freed
    EXPECT_EQ(receiver.GetParam(2)->GetAsInteger(), 3);
}

}  // namespace
