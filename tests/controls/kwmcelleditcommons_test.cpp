// The cell-editor parameter classes: their defaults and what a stored form
// holds of them.

#include "controls/kwmcelleditcommons.h"

#include <gtest/gtest.h>

#include "controls/kwmdbgridcelleditor.h"
#include "platform/rtl/properties.h"

namespace {

// Checks the cell-editor parameter classes through their setters and through property lookup by
// name. A stored form relies on the same lookup, so a property's name and its stored rule matter
// here as much as its value. Stored joins the two: it looks a property up by name and asks whether
// it would be written. An unknown name fails the test there as well as returning false, so a
// misspelt name cannot pass as "not stored".
bool Stored(const TObject& o, const char* name) {
    const TPropInfo* p = GetPropInfo(o, name);
    EXPECT_NE(p, nullptr) << name;
    return p && IsStoredProp(o, *p);
}

TEST(EditParams, NewParametersHaveTheDocumentedDefaults) {
    TkwmDBEditParams p;
    EXPECT_EQ(p.AllowedInput(), akpDefault);
    EXPECT_EQ(p.AutoEditType(), kwmAETField);
    EXPECT_EQ(p.CellEditor(), kwmEdDefault);
    EXPECT_EQ(p.MultiDelim(), "\r\n");
    EXPECT_EQ(p.DateTime()->Kind(), kwmkDate);
    EXPECT_TRUE(p.DateTime()->SkipWeekends());
    EXPECT_TRUE(p.Numbers()->IsInteger());
    EXPECT_EQ(p.Numbers()->Decimals(), 0);
    EXPECT_TRUE(p.Numbers()->Positives());
    EXPECT_FALSE(p.Numbers()->Negatives());
    EXPECT_EQ(p.Simple()->CharCase(), ecNormal);
    EXPECT_FALSE(p.Simple()->EnableSpelling());
    EXPECT_EQ(p.Lookup()->ShowTextAs(), ludCol0);
}

TEST(EditParams, OnlyTheChosenKindsSettingsAreStored) {
    TkwmDBEditParams p;
    p.SetCellEditor(kwmEdNumeric);
    // The settings of the kinds not chosen are moved off their initial state first, so their
    // absence below comes from the chosen editor kind and not from unchanged values.
    p.DateTime()->SetKind(kwmkTime);
    p.Lookup()->SetTableName("T");
    p.Simple()->SetEnableSpelling(true);
    p.PickList()->SetDataFld("F");
    EXPECT_TRUE(Stored(p, "Numbers"));
    for (const char* other : {"DateTime", "Lookup", "Simple", "PickList"})
        EXPECT_FALSE(Stored(p, other)) << other;
    struct Case {
        TkwmEditors kind;
        const char* stored;
    };
    // Alpha and memo share the Simple settings. Each pass also checks that Numbers, stored while
    // the kind was numeric, has dropped out.
    for (Case c :
         {Case{kwmEdDateTime, "DateTime"}, Case{kwmEdLookup, "Lookup"}, Case{kwmEdAlpha, "Simple"},
          Case{kwmEdMemo, "Simple"}, Case{kwmEdPickList, "PickList"}}) {
        p.SetCellEditor(c.kind);
        EXPECT_TRUE(Stored(p, c.stored)) << c.stored;
        EXPECT_FALSE(Stored(p, "Numbers"));
    }
    // A kind that uses none of the five groups stores none of them, though several still hold
    // changed values.
    p.SetCellEditor(kwmEdMultiPick);
    for (const char* any : {"DateTime", "Lookup", "Numbers", "Simple", "PickList"})
        EXPECT_FALSE(Stored(p, any)) << any;
    for (const char* always : {"AllowedInput", "AutoEditType", "CellEditor"})
        EXPECT_TRUE(Stored(p, always)) << always;
}

TEST(EditParams, MultiDelimIsStoredOnlyWhenItDiffersFromCrLf) {
    TkwmDBEditParams p;
    EXPECT_FALSE(Stored(p, "MultiDelim"));
    p.SetMultiDelim(";");
    EXPECT_TRUE(Stored(p, "MultiDelim"));
    // A lone line feed is not the CR LF default, so it must be stored like other delimiters.
    p.SetMultiDelim("\n");
    EXPECT_TRUE(Stored(p, "MultiDelim"));
}

TEST(EditParams, EmptyLookupTextsAreNotStoredButItsFlagsAlwaysAre) {
    TLookupEditParams l;
    for (const char* text : {"SessionName", "DatabaseName", "TableName", "Map", "SQL"})
        EXPECT_FALSE(Stored(l, text)) << text;
    for (const char* flag : {"MultiSelect", "AddRecord", "ShowTextAs"})
        EXPECT_TRUE(Stored(l, flag)) << flag;
    l.SetMap("K;D");
    l.SetSQL("select 1");
    EXPECT_TRUE(Stored(l, "Map"));
    EXPECT_TRUE(Stored(l, "SQL"));
    TMLPickParams pick;
    EXPECT_FALSE(Stored(pick, "DataFld"));
    pick.SetTagFld("Tag");
    EXPECT_TRUE(Stored(pick, "TagFld"));
}

TEST(EditParams, SettingsReadAndWriteByNameAsAStoredFormDoes) {
    TkwmDBEditParams p;
    ASSERT_TRUE(SetPropValue(p, "CellEditor", "kwmEdLookup"));
    ASSERT_TRUE(SetPropValue(p, "AllowedInput", "akpDropDown"));
    EXPECT_EQ(p.CellEditor(), kwmEdLookup);
    EXPECT_EQ(p.AllowedInput(), akpDropDown);
    ASSERT_TRUE(SetPropValue(*p.Lookup(), "ShowTextAs", "ludCol1"));
    EXPECT_EQ(p.Lookup()->ShowTextAs(), ludCol1);
    // An enumeration name that does not exist raises an error and is not reported through the
    // Boolean result.
    EXPECT_THROW(SetPropValue(p, "CellEditor", "kwmEdNothing"), EPropertyError);
}

}  // namespace
