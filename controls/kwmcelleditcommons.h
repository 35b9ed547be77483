#pragma once
// How one grid column is edited: the editor kinds, the typed-key policy and
// the editability rule, and the small settings objects of each editor kind
// (date-time, numeric, lookup, plain text and memo, multi-level pick list).
// A column stores only the settings object of its chosen kind (see
// TkwmDBEditParams in kwmdbgridcelleditor.h).

#include <cstdint>
#include <string>

#include "controls/pickutils.h"
#include "platform/rtl/persistent.h"
#include "platform/ui/edits.h"

// The editor a cell uses.
enum class TkwmEditors : uint8_t {
    kwmEdDefault,    // chosen by the field's type
    kwmEdDateTime,   // date-time picker
    kwmEdNumeric,    // calculator
    kwmEdLookup,     // lookup form
    kwmEdAlpha,      // plain text typed in place
    kwmEdMemo,       // long-text editor
    kwmEdMultiPick,  // several choices of a pick list in the lookup form
    kwmEdPickList,   // multi-level pick list
    kwmEdProg        // the column's own routine
};
using enum TkwmEditors;

// What a typed key does.
enum class TAfterKeyPress : uint8_t {
    akpDropDown,  // any key opens the picker
    akpAllow,     // typing is allowed, filtered by the editor kind
    akpIgnore,    // typed keys are discarded
    akpDefault    // acts as akpIgnore once the grid prepared the editor
};
using enum TAfterKeyPress;

// When a cell may be edited.
enum class TAutoEditType : uint8_t {
    kwmAETField,  // by the grid's AEFieldList and the field's type
    kwmAETAlways,
    kwmAETNever
};
using enum TAutoEditType;

// Which column of a lookup the cell shows after a choice: the key or the
// display text.
enum class TluDisplayCol : uint8_t { ludCol0, ludCol1 };
using enum TluDisplayCol;

class TDateTimeEditParams : public TPersistent {
    VOD_CLASS(TDateTimeEditParams, TPersistent)

public:
    TDateTimeEditParams() = default;
    void Assign(const TPersistent* source) override;
    TkwmDateTimeKind Kind() const { return kind_; }
    void SetKind(TkwmDateTimeKind v) { kind_ = v; }
    // Kept and copied; the picker has its own weekend setting.
    bool SkipWeekends() const { return skipWeekends_; }
    void SetSkipWeekends(bool v) { skipWeekends_ = v; }

private:
    TkwmDateTimeKind kind_ = kwmkDate;
    bool skipWeekends_ = true;
};

class TLookupEditParams : public TPersistent {
    VOD_CLASS(TLookupEditParams, TPersistent)

public:
    TLookupEditParams() = default;
    void Assign(const TPersistent* source) override;
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& v) { sessionName_ = v; }
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& v) { databaseName_ = v; }
    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& v) { tableName_ = v; }
    // Key column, display column and further columns the lookup shows.
    const std::string& Map() const { return map_; }
    void SetMap(const std::string& v) { map_ = v; }
    // A statement read instead of the table.
    const std::string& SQL() const { return sql_; }
    void SetSQL(const std::string& v) { sql_ = v; }
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool v) { multiSelect_ = v; }
    bool AddRecord() const { return addRecord_; }
    void SetAddRecord(bool v) { addRecord_ = v; }
    TluDisplayCol ShowTextAs() const { return showTextAs_; }
    void SetShowTextAs(TluDisplayCol v) { showTextAs_ = v; }

private:
    std::string sessionName_, databaseName_, tableName_, map_, sql_;
    bool multiSelect_ = false;
    bool addRecord_ = false;
    TluDisplayCol showTextAs_ = ludCol0;
};

// Fields of the same dataset that receive the path of a pick-list choice.
class TMLPickParams : public TPersistent {
    VOD_CLASS(TMLPickParams, TPersistent)

public:
    TMLPickParams() = default;
    void Assign(const TPersistent* source) override;
    const std::string& DataFld() const { return dataFld_; }
    void SetDataFld(const std::string& v) { dataFld_ = v; }
    const std::string& TagFld() const { return tagFld_; }
    void SetTagFld(const std::string& v) { tagFld_ = v; }

private:
    std::string dataFld_, tagFld_;
};

class TNumericEditParams : public TPersistent {
    VOD_CLASS(TNumericEditParams, TPersistent)

public:
    TNumericEditParams() = default;
    void Assign(const TPersistent* source) override;
    bool IsInteger() const { return isInteger_; }
    void SetIsInteger(bool v) { isInteger_ = v; }
    // Decimal places of the calculator; 0 also refuses a typed separator.
    int32_t Decimals() const { return decimals_; }
    void SetDecimals(int32_t v) { decimals_ = v; }
    bool Positives() const { return positives_; }
    void SetPositives(bool v) { positives_ = v; }
    bool Negatives() const { return negatives_; }
    void SetNegatives(bool v) { negatives_ = v; }

private:
    bool isInteger_ = true;
    int32_t decimals_ = 0;
    bool positives_ = true;
    bool negatives_ = false;
};

class TSimpleEditParams : public TPersistent {
    VOD_CLASS(TSimpleEditParams, TPersistent)

public:
    TSimpleEditParams() = default;
    void Assign(const TPersistent* source) override;
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase v) { charCase_ = v; }
    bool EnableSpelling() const { return enableSpelling_; }
    void SetEnableSpelling(bool v) { enableSpelling_ = v; }

private:
    TEditCharCase charCase_ = ecNormal;
    bool enableSpelling_ = false;
};

// Value names of the enumerations, as stored forms write them.
const TEnumInfo& EditorsInfo();
const TEnumInfo& AfterKeyPressInfo();
const TEnumInfo& AutoEditTypeInfo();

// What the grid and its editors use of a spell checker: adding a control to
// live spelling and removing it, the LiveSpelling setting, and an explicit
// check of a windowed control. A grid without one (the default) spells
// nothing.
class TAddictSpell {
public:
    virtual ~TAddictSpell() = default;
    virtual bool LiveSpelling() const = 0;
    virtual void AddControl(TWinControl* control) = 0;
    virtual void RemoveControl(TWinControl* control) = 0;
    virtual void CheckWinControl(TWinControl* control) = 0;
};
