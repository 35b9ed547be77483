#pragma once
// The rows of a table as its row file holds them, for checks of what
// maintenance left on disk.

#include <algorithm>
#include <string>
#include <vector>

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

// The rows sorted by their first column's number.
inline std::vector<std::vector<std::string>> ByID(std::vector<std::vector<std::string>> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
    return rows;
}

}  // namespace enginetest
