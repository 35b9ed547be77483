/*
 * Exercises publishing properties on a class, reaching them by name at run time, looking classes
 * up by name and turning colors into text and back. The small classes declared first publish their
 * members in tables, and the tests then read and write through those tables by name and check the
 * outcome with the ordinary getters. A lookup of an unknown name is an answer, not an error, while
 * a bad value or a write to a read-only property throws. Class registrations and added color names
 * live in state shared by the whole process, so they outlast the test that makes them.
 */
#include "platform/rtl/properties.h"

#include <gtest/gtest.h>

#include "platform/rtl/classregistry.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"

namespace {

enum class TAlign { alNone, alTop, alBottom, alClient };
// The position of a name is its ordinal, so the list must keep the order of the enumerators. With
// four names the valid ordinals are 0 to 3.
const TEnumInfo kAlignNames{"TAlign", {"alNone", "alTop", "alBottom", "alClient"}};
enum class TGridOption { goEditing, goTitles, goLines };
using TGridOptions = TSet<TGridOption>;
const TEnumInfo kGridOptionNames{"TGridOption", {"goEditing", "goTitles", "goLines"}};

class TFont : public TPersistent {
    VOD_CLASS(TFont, TPersistent)
public:
    int32_t Size = 8;
};
// Size is a plain field, so it is read through the member pointer and written through the lambda.
VOD_IMPLEMENT_CLASS(TFont,
                    Publish::Integer("Size", &TFont::Size, [](TFont& f, int32_t v) { f.Size = v; }))

// A small control publishing one property of every kind.
class TSampleControl : public TComponent {
    VOD_CLASS(TSampleControl, TComponent)
public:
    using TComponent::TComponent;
    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; }
    TAlign Align() const { return align_; }
    void SetAlign(TAlign a) { align_ = a; }
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions o) { options_ = o; }
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& c) { caption_ = c; }
    double Ratio() const { return ratio_; }
    void SetRatio(double r) { ratio_ = r; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    int16_t Width() const { return width_; }
    void SetWidth(int16_t w) { width_ = w; }
    char Mark() const { return mark_; }
    void SetMark(char c) { mark_ = c; }
    TFont* Font() const { return font_.get(); }
    // A null font resets the size to 8. The object behind font_ is never replaced, so a pointer
    // obtained from Font() stays valid for the control's life.
    void SetFont(TFont* f) { font_->Size = f ? f->Size : 8; }  // copies, keeps its own
    // Feeds the StoredIf condition of Caption: the text counts as stored once it differs from the
    // initial "Default".
    bool IsCaptionStored() const { return caption_ != "Default"; }
    int32_t Version() const { return 7; }

private:
    TColor color_ = clDefault;
    TAlign align_ = TAlign::alNone;
    TGridOptions options_;
    std::string caption_ = "Default";
    double ratio_ = 0.5;
    bool visible_ = true;
    int16_t width_ = 0;
    char mark_ = '\xAC';
    // Must not be null, because SetFont writes through it without a check.
    std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
};

// The order of the entries matters: the property list reports them in this order. Version is given
// no setter, which makes it read-only.
VOD_IMPLEMENT_CLASS(
    TSampleControl, Publish::Color("Color", &TSampleControl::Color, &TSampleControl::SetColor),
    Publish::Enum("Align", kAlignNames, &TSampleControl::Align, &TSampleControl::SetAlign),
    Publish::Set("Options", kGridOptionNames, &TSampleControl::Options,
                 &TSampleControl::SetOptions),
    Publish::String("Caption", &TSampleControl::Caption, &TSampleControl::SetCaption)
        .StoredIf(Publish::When(&TSampleControl::IsCaptionStored)),
    Publish::Float("Ratio", &TSampleControl::Ratio, &TSampleControl::SetRatio),
    Publish::Boolean("Visible", &TSampleControl::Visible, &TSampleControl::SetVisible)
        .WithDefault(1),
    Publish::Integer("Width", &TSampleControl::Width, &TSampleControl::SetWidth),
    Publish::Char("Mark", &TSampleControl::Mark, &TSampleControl::SetMark),
    Publish::Object("Font", &TSampleControl::Font, &TSampleControl::SetFont),
    Publish::Integer("Version", &TSampleControl::Version))

// Republishes Tag of TComponent as read-only and adds nothing else.
class TDerivedControl : public TSampleControl {
    VOD_CLASS(TDerivedControl, TSampleControl)
public:
    using TSampleControl::TSampleControl;
};
VOD_IMPLEMENT_CLASS(TDerivedControl, Publish::Integer("Tag", &TDerivedControl::Tag))

TEST(Properties, ColorAndEnumerationByValueName) {
    TSampleControl control(nullptr);
    EXPECT_TRUE(SetPropValue(control, "Color", "clRed"));
    EXPECT_EQ(control.Color(), clRed);
    EXPECT_EQ(GetPropValue(control, "color"), "clRed");
    // A number with no color name is written back as a dollar sign and eight hex digits.
    EXPECT_TRUE(SetPropValue(control, "Color", "$00C0DCC1"));
    EXPECT_EQ(control.Color(), 0xC0DCC1);
    EXPECT_EQ(GetPropValue(control, "Color"), "$00C0DCC1");

    const TPropInfo* align = GetPropInfo(control, "Align");
    ASSERT_NE(align, nullptr);
    SetEnumProp(control, *align, "alClient");
    EXPECT_EQ(control.Align(), TAlign::alClient);
    EXPECT_EQ(GetEnumProp(control, *align), "alClient");
    EXPECT_TRUE(SetPropValue(control, "ALIGN", "altop"));
    EXPECT_EQ(control.Align(), TAlign::alTop);
    // An unknown name and an ordinal one past the last enumerator fail with different exceptions,
    // and neither disturbs the alTop set before.
    EXPECT_THROW(SetEnumProp(control, *align, "alLeft"), EPropertyError);
    EXPECT_THROW(SetOrdProp(control, *align, 4), ERangeError);
    EXPECT_EQ(control.Align(), TAlign::alTop);
}

TEST(Properties, UnknownNameAnswersNotFoundWithoutThrowing) {
    TSampleControl control(nullptr);
    EXPECT_EQ(GetPropInfo(control, "NoSuchProperty"), nullptr);
    EXPECT_FALSE(IsPublishedProp(control, "NoSuchProperty"));
    EXPECT_FALSE(GetPropValue(control, "NoSuchProperty").has_value());
    // Starts as true so that the false checked below can only have come from the call.
    bool set = true;
    EXPECT_NO_THROW(set = SetPropValue(control, "NoSuchProperty", "1"));
    EXPECT_FALSE(set);
}

TEST(Properties, EveryKindReadsAndWritesAsText) {
    TSampleControl control(nullptr);
    struct Case {
        const char* name;
        const char* text;
        const char* readBack;
    };
    // The cases run in order on one control. A set may be given in brackets and in any order but
    // reads back without brackets in enumerator order, so goLines, goEditing becomes
    // goEditing,goLines. The empty text clears the set, and because it comes second the check
    // after the loop expects no options.
    const Case cases[] = {
        {"Options", "[goLines, goEditing]", "goEditing,goLines"},
        {"Options", "", ""},
        {"Caption", "Hello \xA7", "Hello \xA7"},
        {"Ratio", "1.25", "1.25"},
        {"Visible", "false", "False"},
        {"Width", "-120", "-120"},
        {"Mark", "\xA7", "\xA7"},
        {"Tag", "42", "42"},  // inherited from TComponent
        {"Name", "Sample1", "Sample1"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SetPropValue(control, c.name, c.text)) << c.name;
        EXPECT_EQ(GetPropValue(control, c.name), c.readBack) << c.name;
    }
    EXPECT_EQ(control.Options(), TGridOptions{});
    EXPECT_FALSE(control.Visible());
    EXPECT_EQ(control.Width(), -120);
}

TEST(Properties, BadValuesRaiseAndLeaveThePropertyUnchanged) {
    TSampleControl control(nullptr);
    struct Case {
        const char* name;
        const char* text;
    };
    // Each text breaks a rule of its kind: 40000 is above the int16_t maximum of 32767, goNothing
    // spoils a list whose first name is good, Ratio takes neither a decimal comma nor a NaN, Mark
    // holds one character, Version has no setter and Font is an object, not a text.
    const Case cases[] = {
        {"Options", "goLines,goNothing"},
        {"Width", "40000"},
        {"Width", "12px"},
        {"Ratio", "1,5"},
        {"Ratio", "nan"},
        {"Mark", "ab"},
        {"Color", "reddish"},
        {"Visible", "yes"},
        {"Version", "8"},
        {"Font", "x"},
    };
    for (const auto& c : cases) {
        // Font has no text to compare, so it is left out of the before and after check.
        const std::optional<std::string> before =
            std::string(c.name) == "Font" ? std::nullopt : GetPropValue(control, c.name);
        // Matches Exception and whatever derives from it, so the exact class raised by each case
        // is left open.
        EXPECT_THROW(SetPropValue(control, c.name, c.text), Exception) << c.name << c.text;
        if (before) {
            EXPECT_EQ(GetPropValue(control, c.name), before) << c.name;
        }
    }
}

TEST(Properties, ObjectPropertiesCheckTheClass) {
    TSampleControl control(nullptr);
    const TPropInfo& font = *GetPropInfo(control, "Font");
    EXPECT_EQ(GetObjectProp(control, font), control.Font());
    TFont big;
    big.Size = 14;
    // The setter copies the size into the control's own font, so big need not outlive the call.
    SetObjectProp(control, font, &big);
    EXPECT_EQ(control.Font()->Size, 14);
    TComponent wrong(nullptr);
    EXPECT_THROW(SetObjectProp(control, font, &wrong), EPropertyError);
    // Properties of the sub-object are reached through it.
    EXPECT_TRUE(SetPropValue(*control.Font(), "Size", "10"));
    EXPECT_EQ(control.Font()->Size, 10);
}

TEST(Properties, StoredDefaultAndInheritedTables) {
    TDerivedControl control(nullptr);
    const TPropInfo& caption = *GetPropInfo(control, "Caption");
    // The caption is still "Default", so its condition answers false until SetCaption changes it.
    EXPECT_FALSE(IsStoredProp(control, caption));
    control.SetCaption("Other");
    EXPECT_TRUE(IsStoredProp(control, caption));
    EXPECT_FALSE(IsStoredProp(control, *GetPropInfo(control, "Name")));
    EXPECT_EQ(GetPropInfo(control, "Visible")->Default, 1);

    std::vector<std::string> names;
    for (const TPropInfo* p : GetPropList(control))
        names.push_back(p->Name);
    // Ancestors come first, each class in the order of its table. Tag is published twice along the
    // chain but listed once, at the place its ancestor gave it.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Name", "Tag", "Color", "Align", "Options", "Caption",
                                        "Ratio", "Visible", "Width", "Mark", "Font", "Version"}));
    // The republished Tag is read-only in the descendant only.
    EXPECT_THROW(SetPropValue(control, "Tag", "1"), EPropertyError);
    TSampleControl base(nullptr);
    EXPECT_TRUE(SetPropValue(base, "Tag", "1"));
}

TEST(ClassRegistry, FindsRegisteredClassesByName) {
    // Registering TDerivedControl also registers TSampleControl and TComponent, but the walk up
    // the ancestors stops before TPersistent.
    RegisterClasses({&TDerivedControl::StaticClass(), &TFont::StaticClass()});
    EXPECT_EQ(FindClass("TDerivedControl"), &TDerivedControl::StaticClass());
    EXPECT_EQ(GetClass("tfont"), &TFont::StaticClass());
    // Ancestors below TPersistent come along.
    EXPECT_EQ(GetClass("TSampleControl"), &TSampleControl::StaticClass());
    EXPECT_EQ(GetClass("TComponent"), &TComponent::StaticClass());
    EXPECT_EQ(GetClass("TPersistent"), nullptr);
    EXPECT_EQ(GetClass("TNothing"), nullptr);
    // FindClass throws for an unknown name where GetClass answers null. FAIL is reached only if
    // nothing was thrown.
    try {
        FindClass("TNothing");
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Class TNothing not found");
    }
    UnRegisterClass(TFont::StaticClass());
    EXPECT_EQ(GetClass("TFont"), nullptr);
}

TEST(ClassRegistry, ANameTakenByAnotherClassIsRefused) {
    // Static because the registry hands back the address it was given and the test never
    // unregisters it, so the object must outlive the test.
    static const TClassInfo impostor("TFont2", &TPersistent::StaticClass(), {});
    static const TClassInfo original("TFont2", &TPersistent::StaticClass(), {});
    RegisterClass(original);
    // Registering the same class object again is harmless; only a different object under a taken
    // name is refused.
    RegisterClass(original);
    EXPECT_THROW(RegisterClass(impostor), EInvalidOperation);
    EXPECT_EQ(GetClass("TFont2"), &original);
}

TEST(Colors, NamesNumbersAndAddedIdents) {
    EXPECT_EQ(ColorToString(clBlue), "clBlue");
    EXPECT_EQ(ColorToString(clNone), "clNone");
    EXPECT_EQ(ColorToString(clDefault), "clDefault");
    // clLtGray and clSilver are one value with two names. Both are understood when read, but
    // clSilver is the one written.
    EXPECT_EQ(ColorToString(clLtGray), "clSilver");
    EXPECT_EQ(ColorToString(0x123456), "$00123456");
    EXPECT_EQ(StringToColor("cllTgray"), clSilver);
    // Red sits in the lowest byte and blue in the third, so $FF0000 is blue and decimal 255 is
    // red.
    EXPECT_EQ(StringToColor("$FF0000"), clBlue);
    EXPECT_EQ(StringToColor("255"), clRed);
    EXPECT_EQ(StringToColor("$80000005"), static_cast<TColor>(0x80000005u));
    EXPECT_EQ(StringToColor("-16777201"), -16777201);
    // Hex may fill all 32 bits, as $80000005 does above, but $1FFFFFFFF needs 33. Decimal must fit
    // a signed 32-bit value, and 2147483648 is one too many. A trailing blank is refused as well.
    for (const char* bad : {"", "$", "clPink", "$1FFFFFFFF", "2147483648", "12 "}) {
        EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
    }
    TColor c = 0;
    EXPECT_FALSE(IdentToColor("clTestFace", c));
    // The cast gives the negative value -16777201, the same number read from decimal text above.
    // The name is unknown before this call and works in both directions after it.
    AddColorIdents({{static_cast<TColor>(0xFF00000F), "clTestFace"}});
    EXPECT_TRUE(IdentToColor("clTestFace", c));
    EXPECT_EQ(ColorToString(c), "clTestFace");
}

}  // namespace
