#pragma once
// Writes the rows of a system table (a table of the "Configuration"
// database or a database's Information table) through its table manager:
// one row buffer and one value set serve every row. Each row starts with
// every value NULL; columns are set by name and the row is inserted.

#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_privileges.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_users.h"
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

    // Empties the table and writes its rows through Fill (none when Fill is
    // empty) in one bulk update, which a failure rolls back.
    static void Refill(TVODTableManager& manager, TVODBaseTable& table,
                       const std::function<void(TVODSystemTableRows&)>& fill) {
        manager.BeginBulkUpdate();
        try {
            manager.EmptyTable(true);
            if (fill) {
                TVODSystemTableRows rows(manager, table);
                fill(rows);
            }
            manager.CommitBulkUpdate();
        } catch (...) {
            manager.RollbackBulkUpdate();
            throw;
        }
    }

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

    // One row (Name, Privilege, GrantedTo, GrantedBy) for each grant on the
    // object called Name that the asker may see: an administrator sees every
    // grant, anyone else those to themself and to their roles.
    void AddPrivileges(const std::string& name, TVODPrivileges& privileges, const TVODUser* asker,
                       bool administrator) {
        for (int32_t i = 0; i < privileges.Count(); ++i) {
            auto& entry = *static_cast<TVODPrivilege*>(privileges.GetItem(i));
            TVODAuthorization* grantee = entry.GetGrantee();
            if (!grantee)
                continue;
            if (!administrator && grantee != asker && !(asker && asker->HasRole(*grantee)))
                continue;
            Begin();
            (*this)["Name"].SetAsString(name);
            (*this)["Privilege"].SetAsString(entry.GetName());
            (*this)["GrantedTo"].SetAsString(grantee->GetName());
            TVODUser* grantor = entry.GetGrantor();
            (*this)["GrantedBy"].SetAsString(grantor ? grantor->GetName() : "System");
            Post();
        }
    }

private:
    TVODTableManager& manager_;
    TVODBaseTable& table_;
    std::unique_ptr<TVODRowsetRow> buffer_;
    TVODRowsetRowValues values_;
};
