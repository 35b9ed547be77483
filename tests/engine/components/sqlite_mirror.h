#pragma once
// The same statements on both sides: an in-memory SQLite database that
// mirrors the rows of a test's tables, and the rows of a query as each side
// shows them (numbers in one notation, texts quoted, NULL), sorted, so two
// answers compare as multisets.

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace comptest {

// A value as both sides show it: numbers in one notation, texts quoted.
inline std::string NumberText(double value) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 12).ptr;
    std::string result(text, end);
    return result == "-0" ? "0" : result;
}

class TSQLite {
public:
    TSQLite() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
            throw std::runtime_error("SQLite did not open");
        Execute("PRAGMA case_sensitive_like = ON");  // rule "case-sensitive LIKE"
    }
    ~TSQLite() { sqlite3_close(db_); }

    void Execute(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("SQLite: " + message + " in " + sql);
        }
    }

    std::vector<std::string> Rows(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_) + " in " + sql);
        std::vector<std::string> rows;
        int step = 0;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0)
                    row += "|";
                switch (sqlite3_column_type(statement, i)) {
                    case SQLITE_NULL:
                        row += "NULL";
                        break;
                    case SQLITE_TEXT:
                        row += "'" +
                               std::string(reinterpret_cast<const char*>(
                                   sqlite3_column_text(statement, i))) +
                               "'";
                        break;
                    default:
                        row += NumberText(sqlite3_column_double(statement, i));
                        break;
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_) + " in " + sql);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    int Changes() const { return sqlite3_changes(db_); }

private:
    sqlite3* db_ = nullptr;
};

// The rows of the query Sql on database component "DB" of session S1, as
// TSQLite::Rows shows them.
inline std::vector<std::string> EngineRows(const std::string& sql) {
    auto query = DemoQuery(sql);
    query->Open();
    std::vector<std::string> rows;
    for (query->First(); !query->Eof(); query->Next()) {
        std::string row;
        for (int32_t i = 0; i < query->FieldCount(); ++i) {
            TField* field = query->Fields()->Fields(i);
            if (i > 0)
                row += "|";
            if (field->IsNull())
                row += "NULL";
            else if (field->DataType() == ftString || field->DataType() == ftFixedChar)
                row += "'" + field->AsString() + "'";
            else
                row += NumberText(field->AsFloat());
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace comptest
