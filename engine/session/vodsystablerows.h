#pragma once
// Writes the rows of a system table (a table of the "Configuration"
// database or a database's Information table) through its table manager:
// one row buffer and one value set serve every row. Each row starts with
// every value NULL; columns are set by name and the row is inserted.

#include <memory>
#include <string>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/storage/vodrowfile.h"

class TVODSystemTableRows {
public:
    TVODSystemTableRows(TVODTableManager& manager, TVODBaseTable& table)
        : manager_(manager),
          table_(table),
          buffer_(manager.NewRowBuffer()),
          values_(table.GetColumns(), &manager) {
        values_.SetRow(buffer_.get());
    }
    TVODSystemTableRows(const TVODSystemTableRows&) = delete;
    TVODSystemTableRows& operator=(const TVODSystemTableRows&) = delete;

    // A new row: every value NULL.
    void Begin() { values_.SetAllNull(); }
    TVODValue& operator[](const char* column) {
        return *values_.GetValue(table_.Columns().FindByName(column, true)->Position());
    }
    // Sets a text column only when the text is not empty.
    void SetText(const char* column, const std::string& text) {
        if (!text.empty())
            (*this)[column].SetAsString(text);
    }
    void Post() {
        int32_t rowNo = 0, version = 0, updateCount = 0;
        manager_.InsertRow(values_, rowNo, version, updateCount, false);
    }

private:
    TVODTableManager& manager_;
    TVODBaseTable& table_;
    std::unique_ptr<TVODRowsetRow> buffer_;
    TVODRowsetRowValues values_;
};
