// The settings objects of the cell editor kinds and what of them a stored
// form holds.

#include "controls/kwmcelleditcommons.h"

#include "platform/rtl/properties.h"

namespace {
// Publishes the properties of the five settings classes under the names a stored form uses, and
// copies one settings object into another of the same class. Each published property pairs a name
// with the getter and setter that carry its value, and enumerated ones add a table of value names.
// Those tables hold names only, so their order has to follow the enumerators. Publishing and
// Assign are separate lists: a new field needs an entry in both, or it is stored but not copied,
// or copied but not stored.
const TEnumInfo kDateTimeKindInfo{"TkwmDateTimeKind",
                                  {"kwmkDate", "kwmkTime", "kwmkDateTime", "kwmkBlank"}};
const TEnumInfo kDisplayColInfo{"TluDisplayCol", {"ludCol0", "ludCol1"}};
// CharCase declares its default as the plain number 0, which is the first entry here, so ecNormal
// has to stay first.
const TEnumInfo kCharCaseInfo{"TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"}};

// Shared condition of the text properties below: an empty string is the initial value of each, so
// leaving it out of the stored form loses nothing.
bool NotEmpty(const std::string& s) {
    return !s.empty();
}
}  // namespace

// The table is built on the first call and the same object is returned from then on, so callers in
// other source files can use it even while their own static objects are being set up. Names go by
// ordinal: kwmEdNumeric has the value 2 and is the third entry. A new editor kind must take the
// same place in both lists.
const TEnumInfo& EditorsInfo() {
    static const TEnumInfo info{
        "TkwmEditors",
        {"kwmEdDefault", "kwmEdDateTime", "kwmEdNumeric", "kwmEdLookup", "kwmEdAlpha", "kwmEdMemo",
         "kwmEdMultiPick", "kwmEdPickList", "kwmEdProg"}};
    return info;
}
const TEnumInfo& AfterKeyPressInfo() {
    static const TEnumInfo info{"TAfterKeyPress",
                                {"akpDropDown", "akpAllow", "akpIgnore", "akpDefault"}};
    return info;
}
// Same order as TAutoEditType, so kwmAETAlways, value 1, is the second name.
const TEnumInfo& AutoEditTypeInfo() {
    static const TEnumInfo info{"TAutoEditType", {"kwmAETField", "kwmAETAlways", "kwmAETNever"}};
    return info;
}

// The defaults given here repeat the member initialisers in the class (kwmkDate, and 1 for true).
// Change the two together: a value left out of a stored form because it equals the default comes
// back as whatever the constructor set.
VOD_IMPLEMENT_CLASS(TDateTimeEditParams,
                    Publish::Enum("Kind", kDateTimeKindInfo, &TDateTimeEditParams::Kind,
                                  &TDateTimeEditParams::SetKind)
                        .WithDefault(kwmkDate),
                    Publish::Boolean("SkipWeekends", &TDateTimeEditParams::SkipWeekends,
                                     &TDateTimeEditParams::SetSkipWeekends)
                        .WithDefault(1))

VOD_IMPLEMENT_CLASS(
    TLookupEditParams,
    Publish::String("SessionName", &TLookupEditParams::SessionName,
                    &TLookupEditParams::SetSessionName)
        .StoredIf([=](const TObject& o) {
            // The condition receives the base type, so the cast relies on being asked only about
            // objects of the class it is published for. MultiSelect, AddRecord and ShowTextAs
            // further down have neither a condition nor a declared default.
            return NotEmpty(static_cast<const TLookupEditParams&>(o).SessionName());
        }),
    Publish::String("DatabaseName", &TLookupEditParams::DatabaseName,
                    &TLookupEditParams::SetDatabaseName)
        .StoredIf([=](const TObject& o) {
            return NotEmpty(static_cast<const TLookupEditParams&>(o).DatabaseName());
        }),
    Publish::String("TableName", &TLookupEditParams::TableName, &TLookupEditParams::SetTableName)
        .StoredIf([=](const TObject& o) {
            return NotEmpty(static_cast<const TLookupEditParams&>(o).TableName());
        }),
    Publish::String("Map", &TLookupEditParams::Map, &TLookupEditParams::SetMap)
        .StoredIf([=](const TObject& o) {
            return NotEmpty(static_cast<const TLookupEditParams&>(o).Map());
        }),
    Publish::String("SQL", &TLookupEditParams::SQL, &TLookupEditParams::SetSQL)
        .StoredIf([=](const TObject& o) {
            return NotEmpty(static_cast<const TLookupEditParams&>(o).SQL());
        }),
    Publish::Boolean("MultiSelect", &TLookupEditParams::MultiSelect,
                     &TLookupEditParams::SetMultiSelect),
    Publish::Boolean("AddRecord", &TLookupEditParams::AddRecord, &TLookupEditParams::SetAddRecord),
    Publish::Enum("ShowTextAs", kDisplayColInfo, &TLookupEditParams::ShowTextAs,
                  &TLookupEditParams::SetShowTextAs))

VOD_IMPLEMENT_CLASS(TMLPickParams,
                    Publish::String("DataFld", &TMLPickParams::DataFld, &TMLPickParams::SetDataFld)
                        .StoredIf([=](const TObject& o) {
                            // Each field name is decided by itself, so a column may store DataFld
                            // without TagFld or the reverse.
                            return NotEmpty(static_cast<const TMLPickParams&>(o).DataFld());
                        }),
                    Publish::String("TagFld", &TMLPickParams::TagFld, &TMLPickParams::SetTagFld)
                        .StoredIf([=](const TObject& o) {
                            return NotEmpty(static_cast<const TMLPickParams&>(o).TagFld());
                        }))

VOD_IMPLEMENT_CLASS(
    TNumericEditParams,
    Publish::Boolean("IsInteger", &TNumericEditParams::IsInteger, &TNumericEditParams::SetIsInteger)
        .WithDefault(1),
    Publish::Integer("Decimals", &TNumericEditParams::Decimals, &TNumericEditParams::SetDecimals)
        .WithDefault(0),
    Publish::Boolean("Positives", &TNumericEditParams::Positives, &TNumericEditParams::SetPositives)
        .WithDefault(1),
    Publish::Boolean("Negatives", &TNumericEditParams::Negatives, &TNumericEditParams::SetNegatives)
        .WithDefault(0))

VOD_IMPLEMENT_CLASS(TSimpleEditParams,
                    Publish::Enum("CharCase", kCharCaseInfo, &TSimpleEditParams::CharCase,
                                  &TSimpleEditParams::SetCharCase)
                        .WithDefault(0),
                    Publish::Boolean("EnableSpelling", &TSimpleEditParams::EnableSpelling,
                                     &TSimpleEditParams::SetEnableSpelling)
                        .WithDefault(0))

void TDateTimeEditParams::Assign(const TPersistent* source) {
    // The cast gives null for a null source as well as for an object of another class, and both
    // then go to the base class with this object's fields untouched. A source of a derived class
    // passes, but only the fields known here are copied.
    if (auto* s = dynamic_cast<const TDateTimeEditParams*>(source)) {
        kind_ = s->kind_;
        skipWeekends_ = s->skipWeekends_;
        return;
    }
    TPersistent::Assign(source);
}

void TLookupEditParams::Assign(const TPersistent* source) {
    // All eight fields are taken over, empty strings included, so a blank SQL in the source clears
    // one set here before.
    if (auto* s = dynamic_cast<const TLookupEditParams*>(source)) {
        sessionName_ = s->sessionName_;
        databaseName_ = s->databaseName_;
        tableName_ = s->tableName_;
        map_ = s->map_;
        sql_ = s->sql_;
        multiSelect_ = s->multiSelect_;
        addRecord_ = s->addRecord_;
        showTextAs_ = s->showTextAs_;
        return;
    }
    TPersistent::Assign(source);
}

void TMLPickParams::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TMLPickParams*>(source)) {
        dataFld_ = s->dataFld_;
        tagFld_ = s->tagFld_;
        return;
    }
    TPersistent::Assign(source);
}

void TNumericEditParams::Assign(const TPersistent* source) {
    // The values are copied as they stand, without checking that they agree: IsInteger true
    // together with Decimals 2 arrives as exactly that pair.
    if (auto* s = dynamic_cast<const TNumericEditParams*>(source)) {
        isInteger_ = s->isInteger_;
        decimals_ = s->decimals_;
        positives_ = s->positives_;
        negatives_ = s->negatives_;
        return;
    }
    TPersistent::Assign(source);
}

void TSimpleEditParams::Assign(const TPersistent* source) {
    // Returning inside the branch keeps a handled source away from the base class, which is meant
    // only for sources this class does not recognise.
    if (auto* s = dynamic_cast<const TSimpleEditParams*>(source)) {
        charCase_ = s->charCase_;
        enableSpelling_ = s->enableSpelling_;
        return;
    }
    TPersistent::Assign(source);
}
