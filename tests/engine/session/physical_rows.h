#pragma once
// The rows of a table as its row file holds them, for checks of what
// maintenance left on disk.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/vodindexnav.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {

// Every live row of a table in row slot order: its column values as text
// (BLOB and CLOB contents included), the internal row ID left out.
inline std::vector<std::vector<std::string>> PhysicalRows(TVODLocalDatabaseManager& database,
                                                          const std::string& name) {
    TVODSchemaObjectManager& opened = database.OpenSchemaObjectManager("", name, false);
    auto& manager = dynamic_cast<TVODTableManager&>(opened);
    std::vector<std::vector<std::string>> rows;
    TVODRowsetRowValues values(manager.Table().GetColumns(), &manager);
    for (int32_t rowNo = 1; rowNo <= manager.GetRowSlotCount(); ++rowNo) {
        TVODRowsetRow* row = manager.ReadRow(rowNo, false);
        values.SetRow(row);
        if (row->GetStatus() != kRowDeleted) {
            std::vector<std::string> texts;
            for (int32_t c = 1; c < values.Count(); ++c) {
                TVODRowValue& value = *values.RowValue(c);
                if (value.IsNull()) {
                    texts.push_back("NULL");
                } else if (value.Column().IsLargeObject()) {
                    TVODMemoryStream* stream = value.GetBlobStream();
                    texts.emplace_back(reinterpret_cast<const char*>(stream->Memory()),
                                       static_cast<size_t>(stream->GetSize()));
                } else {
                    texts.push_back(value.GetAsString());
                }
            }
            rows.push_back(texts);
        }
        values.SetRow(nullptr);
        manager.ReleaseRow(row);
    }
    opened.Close(false, true);
    return rows;
}

// Inserts rows of texts (one per column after "__RowID", "" for NULL)
// through the table's manager.
inline void InsertTexts(TVODLocalDatabaseManager& database, const std::string& name,
                        const std::vector<std::vector<std::string>>& rows) {
    TVODBaseTable& table = *static_cast<TVODBaseTable*>(
        database.Catalog().DefaultSchema().BaseTables().FindByName(name, true));
    auto& manager =
        dynamic_cast<TVODTableManager&>(database.GetTableManagers().OpenManager(table, 1));
    std::unique_ptr<TVODRowsetRow> buffer = manager.NewRowBuffer();
    TVODRowsetRowValues values(table.GetColumns(), &manager);
    values.SetRow(buffer.get());
    for (const auto& row : rows) {
        values.SetAllNull();
        for (size_t c = 0; c < row.size(); ++c)
            if (!row[c].empty())
                values.GetValue(static_cast<int32_t>(c) + 1)->SetAsString(row[c]);
        int32_t rowNo = 0, version = 0, updateCount = 0;
        manager.InsertRow(values, rowNo, version, updateCount, false);
    }
    manager.Close(false, true);
}

// The rows sorted by their first column's number.
inline std::vector<std::vector<std::string>> ByID(std::vector<std::vector<std::string>> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
    return rows;
}

// The live rows of a table (by its row slots) and the keys of each index.
inline std::pair<int32_t, std::vector<int32_t>> Contents(TVODLocalDatabaseManager& database,
                                                         TVODBaseTable& table) {
    auto& manager =
        dynamic_cast<TVODTableManager&>(database.GetTableManagers().OpenManager(table, 1));
    int32_t rows = 0;
    for (int32_t rowNo = 1; rowNo <= manager.GetRowSlotCount(); ++rowNo) {
        TVODRowsetRow* row = manager.ReadRow(rowNo, true);
        if (row->GetStatus() != kRowDeleted)
            ++rows;
        manager.ReleaseRow(row);
    }
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
        TVODIndexNavigator nav(manager.GetIndexManager(), i);
        bool retry = false;
        int32_t count = 0;
        for (bool more = nav.First(retry); more; more = nav.Next(retry))
            ++count;
        keys.push_back(count);
    }
    manager.Close(false, true);
    return {rows, keys};
}

}  // namespace enginetest
