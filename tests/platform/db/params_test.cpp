/*
 * Exercises the lists that describe a query or table: parameters, index definitions and field
 * definitions. Parameters take values from setters, dataset fields or another list, and copied
 * lists stay independent of their source. Index lookup picks an index by the fields it starts
 * with, while field definitions create the field objects bound to a dataset.
 */
#include "platform/db/params.h"

#include <gtest/gtest.h>

#include "platform/db/dberrors.h"
#include "platform/db/fielddefs.h"
#include "platform/db/fields.h"
#include "tests/support/vectordataset.h"

namespace {

TEST(Params, AssignValuesCopiesByNameOnly) {
    TParams target;
    target.CreateParam(ftInteger, "A", ptInput);
    target.CreateParam(ftString, "B", ptInput);
    TParams source;
    source.CreateParam(ftString, "b", ptOutput)->SetAsString("bee");
    source.CreateParam(ftInteger, "C", ptInput)->SetAsInteger(3);  // no such target
    source.CreateParam(ftInteger, "A", ptInput)->SetAsInteger(1);
    // The source is in another order and spells B in lower case, so matching goes by name without
    // case. The parameter's direction comes along with the value, which turns B into an output
    // parameter.
    target.AssignValues(source);
    ASSERT_EQ(target.Count(), 2);  // nothing added
    EXPECT_EQ(target[0]->AsInteger(), 1);
    EXPECT_EQ(target[1]->AsString(), "bee");
    EXPECT_EQ(target[1]->ParamType, ptOutput);
    EXPECT_EQ(target.FindParam("c"), nullptr);
}

TEST(Params, LookupByNameIgnoresCaseAndRaisesForMissing) {
    TParams params;
    TParam* p = params.CreateParam(ftUnknown, "ColName", ptInput);
    EXPECT_EQ(params.ParamByName("COLNAME"), p);
    try {
        params.ParamByName("X");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Parameter 'X' not found");
    }
}

TEST(Params, AccessorsSetTypeAndBound) {
    TParam p;
    EXPECT_TRUE(p.IsNull());
    EXPECT_FALSE(p.Bound);
    p.SetAsFloat(2.5);
    // A setter replaces the data type as well as the value, so one parameter can change from float
    // to currency to large integer.
    EXPECT_EQ(p.DataType, ftFloat);
    EXPECT_TRUE(p.Bound);
    EXPECT_DOUBLE_EQ(p.AsFloat(), 2.5);
    p.SetAsCurrency(Currency::FromScaled(15000));
    EXPECT_EQ(p.DataType, ftCurrency);
    EXPECT_EQ(p.AsCurrency().Scaled, 15000);
    p.SetAsLargeInt(int64_t{1} << 40);
    EXPECT_EQ(p.AsLargeInt(), int64_t{1} << 40);
    // 2^40 does not fit 32 bits, and the narrow accessor raises instead of truncating.
    EXPECT_THROW(p.AsInteger(), ERangeError);
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.AsString(), "");
}

TEST(Params, AssignFieldTakesTypeNameAndValueButLeavesBound) {
    TVectorDataSet ds;
    ds.Columns = {{"City", ftString, 10}};
    ds.AddRow({"Ghent"});
    ds.Open();
    TParam p;
    p.Bound = false;
    p.AssignField(ds.FieldByName("City"));
    EXPECT_EQ(p.Name, "City");
    EXPECT_EQ(p.DataType, ftString);
    EXPECT_EQ(p.AsString(), "Ghent");
    EXPECT_FALSE(p.Bound);
    // Repeated with the flag set, since the first half alone could not tell "left as it was" from
    // "set to false".
    p.Bound = true;
    p.AssignField(ds.FieldByName("City"));
    EXPECT_TRUE(p.Bound);
}

TEST(Params, AssignCopiesTheWholeList) {
    TParams a;
    a.CreateParam(ftInteger, "X", ptInputOutput)->SetAsInteger(9);
    TParams b;
    b.CreateParam(ftString, "Old", ptInput);
    b.Assign(a);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b[0]->Name, "X");
    EXPECT_EQ(b[0]->ParamType, ptInputOutput);
    EXPECT_EQ(b[0]->AsInteger(), 9);
    // Changes the source after the copy to show that the two lists hold separate parameters.
    a[0]->SetAsInteger(1);
    EXPECT_EQ(b[0]->AsInteger(), 9);  // a copy, not a share
}

TEST(IndexDefs, FindIndexForFieldsPrefersExactThenLeadingFields) {
    TIndexDefs defs(nullptr);
    defs.Add("ByDesc", "Name", TIndexOptions{ixDescending});
    defs.Add("ByNameCity", "Name;City", {});
    defs.Add("ByName", "NAME", {});
    defs.Add("ByCityCI", "City;Zip", TIndexOptions{ixCaseInsensitive});
    // ByDesc covers the field but is passed over as descending, and ByNameCity merely starts with
    // it. ByName matches exactly and wins although it was added last of the three.
    EXPECT_EQ(defs.FindIndexForFields("name")->Name, "ByName");
    // With no exact index, one that leads with City serves, even a case-insensitive one.
    EXPECT_EQ(defs.FindIndexForFields("City")->Name, "ByCityCI");
    // The flag asks for a case-insensitive index, and the only one leads with City. This lookup
    // answers null where FindIndexForFields raises.
    EXPECT_EQ(defs.GetIndexForFields("Name", true), nullptr);
    EXPECT_EQ(defs.GetIndexForFields("Cit", false), nullptr);  // a prefix of a name is not a field
    try {
        // Zip is only the second field of ByCityCI, and an index serves only from its leading
        // field.
        defs.FindIndexForFields("Zip");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "No index for fields 'Zip'");
    }
    EXPECT_EQ(defs.Find("byname")->Fields, "NAME");
    EXPECT_THROW(defs.Find("none"), EDatabaseError);
}

TEST(FieldDefs, NumberedInOrderAndCreateTheirFieldClass) {
    TVectorDataSet ds;
    TFieldDefs& defs = *ds.FieldDefs();
    defs.Add("A", ftInteger);
    defs.Add("B", ftMemo);
    // Field numbers start at 1 while Items counts from 0.
    EXPECT_EQ(defs.Items(1)->FieldNo, 2);
    EXPECT_EQ(defs.IndexOf("b"), 1);
    TField* field = defs.Items(1)->CreateField(&ds, &ds);
    EXPECT_NE(dynamic_cast<TMemoField*>(field), nullptr);
    EXPECT_EQ(field->DataSet(), &ds);
    // A definition list works without a dataset, which is enough for holding a copy.
    TFieldDefs copy(nullptr);
    copy.Assign(defs);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(0)->Name, "A");
}

}  // namespace
