#pragma once
// The string table's own filter language: up to five conditions of the form
//   [not] column test value [and|or]
// joined strictly left to right (no precedence, no grouping). Tests are
// between, =, <>, >, >=, <, <=, like, in, is and is not; a value word that
// names a column compares two columns of the same row; null, current_date,
// current_time and current_timestamp are special values.
//
// TkwmStrFilter compiles a text into conditions and tests physical rows.
// It reaches the table's columns through TkwmStrCells, so it does not
// depend on the dataset around it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/variant.h"
#include "querygen/kwmstrtable_types.h"

// What the filter, sort and locate read of a string table.
class TkwmStrCells {
public:
    virtual ~TkwmStrCells() = default;
    // Position of the store captioned Caption (letter case ignored), or -1.
    virtual int32_t IndexOfStore(const std::string& Caption) const = 0;
    virtual TkwmStrType StoreType(int32_t Store) const = 0;
    // The text of a cell; empty past the end of a store.
    virtual std::string StoredCellText(int32_t Store, int32_t PhysicalRow) const = 0;
    // Raises the table's error: its name, ": " and Message.
    [[noreturn]] virtual void TableError(const std::string& Message) const = 0;
};

// Test codes of a condition.
enum TkwmFilterTest : int32_t {
    ftNone = -1,
    ftBetween = 1,
    ftEqual = 2,
    ftNotEqual = 3,
    ftGreater = 4,
    ftGreaterEqual = 5,
    ftLess = 6,
    ftLessEqual = 7,
    ftLike = 8,
    ftIn = 9,
    ftIs = 10,
    ftIsNot = 11,
};

// How a condition joins the one after it.
enum TkwmFilterLink : int32_t { flNone = 0, flAnd = 1, flOr = 2 };

struct TkwmFilterCondition {
    bool Negate = false;
    int32_t Column = -1;
    int32_t Test = ftNone;
    TkwmStrType ColumnType = sgString;
    std::string ValueText;  // the value words as written, joined by blanks
    int32_t CompareColumn = -1;
    int32_t Link = flNone;
    // The prepared value: one item, the pair (low, high) for between, or
    // the items of an in list.
    std::vector<Variant> Values;
};

class TkwmStrFilter {
public:
    static constexpr int32_t kMaxConditions = 5;

    // Compiles Text into conditions (ParseFilter) and prepares their
    // values (PrepareFilterValues). Errors go through Cells.TableError;
    // conversion errors of values propagate as the runtime raises them.
    void Compile(const std::string& Text, const TkwmStrCells& Cells, bool CaseInsensitive,
                 bool NoPartialCompare);
    void Parse(const std::string& Text, const TkwmStrCells& Cells, bool CaseInsensitive,
               bool NoPartialCompare);
    void PrepareValues(const TkwmStrCells& Cells);
    // True when the physical row passes every condition as joined.
    bool RowMatches(int32_t PhysicalRow, const TkwmStrCells& Cells) const;

    // Forgets the compiled conditions.
    void Clear();
    int32_t Count() const { return count_; }
    const TkwmFilterCondition& Condition(int32_t Index) const { return conditions_.at(Index); }

private:
    void StoreWord(const std::string& Word, int32_t Position, const TkwmStrCells& Cells);
    bool ConditionMatches(const TkwmFilterCondition& Condition, int32_t PhysicalRow,
                          const TkwmStrCells& Cells) const;

    std::array<TkwmFilterCondition, kMaxConditions> conditions_;
    int32_t count_ = 0;
    bool caseInsensitive_ = true;
    bool noPartialCompare_ = true;
};

// How a word in the link position joins conditions.
TkwmFilterLink FilterLinkOf(const std::string& Word);
