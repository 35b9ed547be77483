#pragma once
// TkwmBRIXCore: the query generator without its grids. It holds the link
// to the definitions, the mode, the four string tables of criteria,
// select, sort and group rows, and a seam to the engine's catalog, and it
// turns the rows into filter text or SQL text and saves and loads them as
// specification files. The visual generator wraps it and shows its tables
// in grids; tests drive it directly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/stringlist.h"
#include "querygen/brixdefs.h"
#include "querygen/brixlines.h"

class TkwmStrTable;

enum TbrixType : uint8_t { brixFilter, brixStatic, brixSQL };

// The rows a catalog query answered, every value as text.
struct TbrixQueryResult {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
    // The value of the named column (letter case ignored) in row; empty
    // when either does not exist.
    std::string Value(size_t row, std::string_view column) const;
};

// What the generator asks of the engine: it runs the generator's SELECT
// statements on Information.TableColumns, Information.Indexes and
// Information.IndexColumns (and lookup SQL) and answers the rows. The
// engine's query component implements it; tests answer fixed rows.
// Engine errors are raised to the caller.
class TbrixCatalog {
public:
    virtual ~TbrixCatalog() = default;
    virtual TbrixQueryResult Execute(const TStrings& sql) = 0;
};

// How a message reaches the user: a plain message box, or the notifier
// with the error or warning kind.
enum class TbrixNotice : uint8_t { bnMessage, bnError, bnWarning };
using TbrixNoticeEvent = std::function<void(TbrixNotice Kind, const std::string& Text)>;

class TkwmBRIXCore : public TComponent {
    VOD_CLASS(TkwmBRIXCore, TComponent)

public:
    explicit TkwmBRIXCore(TComponent* owner);
    ~TkwmBRIXCore() override;

    // ---- settings ----
    TkwmBRIXDefs* Definitions() const { return definitions_; }
    // A different value empties the four tables.
    void SetDefinitions(TkwmBRIXDefs* value);
    TbrixType brixType() const { return type_; }
    // brixStatic and brixSQL make the report tables part of the generator
    // (they then stay, as the visual generator's SQL grids do).
    void SetbrixType(TbrixType value);
    // Whether the select, order and group tables take part in
    // specification files.
    bool SQLGridsBuilt() const { return sqlGridsBuilt_; }
    void SetSQLGridsBuilt(bool value) { sqlGridsBuilt_ = value; }
    TbrixCatalog* Catalog() const { return catalog_; }
    void SetCatalog(TbrixCatalog* value) { catalog_ = value; }
    // Messages shown while producing text; none assigned, nothing is shown.
    TbrixNoticeEvent OnNotice;

    TkwmStrTable* CriteriaTable() const { return criteria_.get(); }
    TkwmStrTable* SelectTable() const { return select_.get(); }
    TkwmStrTable* OrderTable() const { return order_.get(); }
    TkwmStrTable* GroupTable() const { return group_.get(); }

    // ---- fields ----
    // The FieldList row whose caption matches (letter case ignored), also
    // when the caption lacks the target suffix; -1 when none.
    int32_t FindFieldIndex(std::string_view caption) const;
    // Type name of a virtual field, by its editor kind.
    std::string FieldDataType(std::string_view caption) const;

    // ---- rows ----
    // Posts every table that is being edited.
    virtual void PostPendingEdits();
    void EmptyGridTables();
    void ClearAll();
    // The texts of criteria row (view position) row.
    TbrixCriteriaRow CriteriaRow(int32_t row) const;
    // Reads type, collation and text-index facts of the row's column from
    // the catalog into criteria row `row`; with setCase the A=a tick follows
    // the type.
    void ColumnFacts(int32_t row, bool setCase = true);
    void RefreshColumnFacts();

    // ---- filter text ----
    bool CheckFilterPossible();
    std::string GetFilterText();

    // ---- SQL text ----
    // Part 0 the whole statement, 1 SELECT, 2 FROM, 3 WHERE, 4 GROUP BY,
    // 5 ORDER BY; any other number gives empty text.
    std::string GetSQLText(int32_t part);
    std::string BuildSelectClause(TStringList& aliases);
    std::string BuildFromClause(const TStringList& aliases);
    std::string BuildWhereClause(TStringList& aliases);
    std::string BuildGroupByClause();
    std::string BuildOrderByClause();
    std::string BuildFieldReference(std::string_view caption, TStringList* aliases,
                                    bool withSelectCode);

    // ---- specification files ----
    void SaveSpecLines(TStrings& lines);
    void LoadSpecLines(TStrings& lines);
    void SaveSpecFile(const std::string& fileName);
    // A missing file does nothing.
    void LoadSpecFile(const std::string& fileName);

    void Notification(TComponent* component, TOperation operation) override;

private:
    void Notify(TbrixNotice kind, const std::string& text);
    // The line of one criteria row, with the field reference given by
    // reference (filter or SQL form).
    std::string RowLine(const TbrixCriteriaRow& row, int32_t rowNumber,
                        const std::string& reference);
    void CheckRowTokens(TbrixCriteriaRow& row, int32_t rowNumber) const;
    // What keeps the criteria rows from making an expression, in words a
    // user can act on: a row with a field and no test, a last row ending
    // with a link, brackets that do not match. Empty when they can.
    std::vector<std::string> CriteriaRowProblems();
    void CheckLoadedRows();
    std::string ReportList(TkwmStrTable& table, const std::string& heading, bool withDirection);

    TkwmBRIXDefs* definitions_ = nullptr;
    TbrixType type_ = brixFilter;
    bool sqlGridsBuilt_ = false;
    TbrixCatalog* catalog_ = nullptr;
    std::unique_ptr<TkwmStrTable> criteria_, select_, order_, group_;
};

// Text of a string-table cell by store caption and view row; empty when
// the store does not exist.
std::string CellText(const TkwmStrTable& table, const std::string& store, int32_t row);
void SetCellText(TkwmStrTable& table, const std::string& store, int32_t row,
                 const std::string& text);
