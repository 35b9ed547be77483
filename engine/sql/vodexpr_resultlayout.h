#pragma once
// What a query's result table is laid out from (DefineResultTable): each
// select item's name, type, size, scale, collation, visibility and source
// column. A result table laid out from equal inputs has the same columns,
// so a table kept from one query serves a later one whose inputs match,
// and only the source columns' key flags, which follow their tables'
// constraints, are taken afresh.

#include <cstdint>
#include <string>
#include <vector>

class TVODExprToken;
class TVODVirtualTable;

class TVODResultLayout {
public:
    // Takes the inputs of query's select list, as DefineResultTable reads
    // them with setColumnSources.
    void Take(const TVODExprToken& query);
    // Whether query's select list gives the inputs taken last.
    bool Matches(const TVODExprToken& query) const;
    // Whether Take ran.
    bool Taken() const { return taken_; }

private:
    struct TColumn {
        std::string Name;
        int32_t DataType = 0;
        int32_t SubType = 0;
        int32_t Length = 0;
        int32_t Scale = 0;
        uint32_t Collation = 0;
        bool Hidden = false;
        // A column reference's source: its table's database, schema and
        // name, and the column's name.
        bool HasSource = false;
        std::string SourceDatabase;
        std::string SourceSchema;
        std::string SourceTable;
        std::string SourceColumn;
    };
    std::vector<TColumn> columns_;
    bool taken_ = false;
};

// The FROM table whose column a select item reads straight, as a result
// column's source path names it; null where the item reads no column.
const TVODExprToken* SelectItemSourceTable(const TVODExprToken& query, const TVODExprToken& item);

// Takes the key flags and identity of each result column's source afresh,
// as DefineResultTable sets them for a query's result table.
void RefreshResultColumnSources(TVODVirtualTable& table);
