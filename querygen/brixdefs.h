#pragma once
// The query generator's definitions: what the end user may work with. The
// target table, the tables that may be joined to it (TTableData) and one
// row per offered field (TFieldData), each kept as parallel string lists
// read by the same row index, where a missing line reads as empty.
//
// The module also owns two fixed tables every generator shares: the table
// of 32 criteria tests (group letter, caption, SQL operator, multi-value
// flag) and the list of 11 editor kinds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/stringlist.h"

// Line i of list, or empty text when the list is shorter.
std::string ListLine(const TStrings& list, int32_t i);

// Tables that may be joined to the target; line i of every list describes
// joinable table i.
class TTableData : public TPersistent {
    VOD_CLASS(TTableData, TPersistent)

public:
    TTableData();
    ~TTableData() override;

    // The table's name in the database (catalog queries and JOIN).
    TStringList* Table() const { return table_.get(); }
    // The correlation name written for the table in generated SQL.
    TStringList* JoinAlias() const { return joinAlias_.get(); }
    // The table as named in field references (the part of TAC before "\").
    TStringList* Caption() const { return caption_.get(); }
    // When not empty, the whole join text ("\xA7" standing for a line break).
    TStringList* ComplexJoin() const { return complexJoin_.get(); }
    // Column of this table that joins it to the target ...
    TStringList* SlaveField() const { return slaveField_.get(); }
    // ... and the target's column it equals.
    TStringList* MasterField() const { return masterField_.get(); }

    // Each setter copies the given list.
    void SetTable(const TStrings* value);
    void SetJoinAlias(const TStrings* value);
    void SetCaption(const TStrings* value);
    void SetComplexJoin(const TStrings* value);
    void SetSlaveField(const TStrings* value);
    void SetMasterField(const TStrings* value);

    // Copies every list from another TTableData; anything else is ignored.
    void Assign(const TPersistent* source) override;

private:
    std::unique_ptr<TStringList> table_, joinAlias_, caption_, complexJoin_, slaveField_,
        masterField_;
};

// The fields offered to the user; line i of every list describes field i.
class TFieldData : public TPersistent {
    VOD_CLASS(TFieldData, TPersistent)

public:
    TFieldData();
    ~TFieldData() override;

    // User-facing name, by convention "Name (companies)".
    TStringList* Caption() const { return caption_.get(); }
    // Table part, "\" and column; a "$" marks a virtual field ("$Virtual").
    TStringList* TAC() const { return tac_.get(); }
    // Template of the SELECT expression: "$F" the reference, "\xA7" a blank.
    TStringList* SelectCode() const { return selectCode_.get(); }
    // Letters W S O G M allowing uses of the field; others are placeholders.
    TStringList* Permissions() const { return permissions_.get(); }
    // Test captions offered, separated by ";".
    TStringList* Tests() const { return tests_.get(); }
    // Editor kind of the criteria value.
    TStringList* Editor() const { return editor_.get(); }
    // Thirteen "\xA7"-separated fields tuning the editor.
    TStringList* EditParams() const { return editParams_.get(); }
    // Template replacing the standard criteria line: $F $T $V $C, "\xA7" a blank.
    TStringList* WhereCode() const { return whereCode_.get(); }
    // Type name the field is compared as (CAST(field AS type)).
    TStringList* CastAS() const { return castAS_.get(); }

    void SetCaption(const TStrings* value);
    void SetTAC(const TStrings* value);
    void SetSelectCode(const TStrings* value);
    void SetPermissions(const TStrings* value);
    void SetTests(const TStrings* value);
    void SetEditor(const TStrings* value);
    void SetEditParams(const TStrings* value);
    void SetWhereCode(const TStrings* value);
    void SetCastAS(const TStrings* value);

    void Assign(const TPersistent* source) override;

    // Number of fields: the lines of Caption.
    int32_t Count() const { return caption_->Count(); }

private:
    std::unique_ptr<TStringList> caption_, tac_, selectCode_, permissions_, tests_, editor_,
        editParams_, whereCode_, castAS_;
};

// The definitions component placed on a form and linked to generators.
class TkwmBRIXDefs : public TComponent {
    VOD_CLASS(TkwmBRIXDefs, TComponent)

public:
    explicit TkwmBRIXDefs(TComponent* owner);
    ~TkwmBRIXDefs() override;

    const std::string& Target() const { return target_; }
    void SetTarget(const std::string& value) { target_ = value; }
    TTableData* TableList() const { return tableList_.get(); }
    void SetTableList(const TTableData* value);
    TFieldData* FieldList() const { return fieldList_.get(); }
    void SetFieldList(const TFieldData* value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& value) { sessionName_ = value; }
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& value) { databaseName_ = value; }

    // From another TkwmBRIXDefs copies the names, the target and both lists;
    // anything else is ignored.
    void Assign(const TPersistent* source) override;

private:
    std::string target_;
    std::unique_ptr<TTableData> tableList_;
    std::unique_ptr<TFieldData> fieldList_;
    std::string sessionName_;
    std::string databaseName_;
};

// One row of the table of tests. Group letters: G general, R range and
// list, B boolean, D date, N number, A text start and end, M text content.
// A "\xAC" in Operator separates the operator from a LIKE pattern in which
// "?" stands for the value.
struct TbrixCriteriaTest {
    std::string Group;
    std::string Caption;
    std::string Operator;
    std::string MultiValue;  // "Y" when the test may take several values
};

// The 32 tests, built once at module start and never changed.
const std::vector<TbrixCriteriaTest>& CriteriaTests();
// Row of the test with that caption (letter case ignored), or -1.
int32_t FindCriteriaTest(std::string_view caption);

// Editor kinds, positions 0 to 10.
enum TbrixEditorKind : int32_t {
    brixEdAlpha,
    brixEdInteger,
    brixEdNumber,
    brixEdDate,
    brixEdTime,
    brixEdTimestamp,
    brixEdBoolean,
    brixEdLookup,
    brixEdMemo,
    brixEdPicklist,
    brixEdSpecial
};
// "alpha", "integer", "number", "date", "time", "timestamp", "boolean",
// "lookup", "memo", "picklist", "special".
const std::vector<std::string>& EditorKinds();
// Position of the editor kind of that name (letter case ignored), or -1.
int32_t FindEditorKind(std::string_view name);

// Field n (from 0) of an EditParams line; missing fields read as empty,
// except that an entirely empty line reads "Yes" for fields 3, 4 and 5
// (positive and negative numbers, weekend skipping).
std::string EditParamField(std::string_view editParams, int32_t n);

// " (" + the name in lower case + ")", or empty for an empty name.
std::string TableSuffix(std::string_view name);
