#pragma once
// Sessions with a database over real files in a scratch folder, with the
// SQL language installed so that DEFAULT, GENERATED and CHECK texts
// compile, and helpers that define tables through the catalog's setters and
// change rows through a table manager the way cursors do.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_parser.h"
#include "engine/sql/vodexpr_valid.h"
#include "tests/engine/catalog/table_fixture.h"
#include "tests/engine/eval/eval_services_fakes.h"

namespace evaltest {

// The catalog builders of the catalog tests, usable without their fixture.
struct CatalogBuild : TableFixture {
    using TableFixture::AddColumn;
    using TableFixture::AddForeignKey;
    using TableFixture::AddIndex;
    using TableFixture::AddKey;
    using TableFixture::Column;
    void TestBody() override {}
};

// Every table the test defined in the catalog gets its empty files, as
// CREATE TABLE makes them, unless it has files already (a table in the
// catalog without files refuses to open).
inline void CreateMissingTableFiles(FakeDatabase& database) {
    TVODBaseTables& tables = database.Catalog->DefaultSchema().BaseTables();
    for (int32_t i = 0; i < tables.Count(); ++i) {
        auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
        auto& manager = dynamic_cast<TVODTableManager&>(database.TableManagers->GetManager(table));
        if (!manager.Opened && manager.GetFilesSize(true) == 0)
            manager.CreateFiles();
    }
}

// A parent table P(ID) and a child table C(ID, PID) whose foreign key
// ToParent refers to P; both still to be validated.
inline std::pair<TVODBaseTable*, TVODBaseTable*> AddParentChild(FakeDatabase& database) {
    TVODBaseTable& p = database.NewTable("P");
    CatalogBuild::AddColumn(p, {"ID", kDataTypeInteger});
    CatalogBuild::AddKey(p, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
    TVODBaseTable& c = database.NewTable("C");
    CatalogBuild::AddColumn(c, {"ID", kDataTypeInteger});
    CatalogBuild::AddColumn(c, {"PID", kDataTypeInteger});
    CatalogBuild::AddKey(c, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
    CatalogBuild::AddForeignKey(c, "ToParent", {"PID"}, p, {"ID"});
    return {&p, &c};
}

// One session of the process with its database "Demo" in the shared
// scratch folder; the SQL language compiles the catalog's stored texts.
class TableSession {
public:
    TableSession(EvalFiles& files, int32_t sessionID, const std::string& folder)
        : Session("HOST:1234", sessionID, "S" + std::to_string(sessionID)) {
        TVODConfig& config = *Session.Config;
        config.Parser = &parser_;
        config.Validater = &validater_;
        config.Builder = &builder_;
        config.StoredSQLCompiler = &compiler_;
        Database = std::make_unique<FakeDatabase>(Session, *files.OSFiles, "Demo", folder);
    }
    ~TableSession() {
        try {
            Database->CloseDatabase();
        } catch (...) {
            ADD_FAILURE() << "the database did not close";
        }
    }

    // Opens the manager of a table through the registry (shared lock).
    // The tables the test defined get their empty files on the first open.
    TVODTableManager& Open(const std::string& table) {
        TVODBaseTable* found = Database->Catalog->FindBaseTable(Database->Catalog->DefaultSchema(),
                                                                table, nullptr, true, false);
        CreateMissingTableFiles(*Database);
        return dynamic_cast<TVODTableManager&>(
            Database->TableManagers->OpenManager(*found, vodlock::Shared));
    }
    TVODBaseTable& Table(const std::string& name) {
        return *Database->Catalog->FindBaseTable(Database->Catalog->DefaultSchema(), name, nullptr,
                                                 true, false);
    }

    FakeSession Session;
    std::unique_ptr<FakeDatabase> Database;

private:
    TVODExprParser parser_;
    TVODExprValidater validater_;
    TVODExprBuilder builder_;
    TVODCatalogSQLCompiler compiler_;
};

// A row buffer of a table manager with its values, every value NULL.
class TestRow {
public:
    explicit TestRow(TVODTableManager& manager)
        : columns_(manager.Table().Columns()),
          buffer_(manager.NewRowBuffer()),
          Values(manager.Table().GetColumns(), &manager) {
        Values.SetRow(buffer_.get());
        Values.SetAllNull();
    }
    TVODValue& operator[](const std::string& column) {
        return *Values.GetValue(columns_.FindByName(column, true)->Position());
    }

private:
    TVODColumns& columns_;
    std::unique_ptr<TVODRowsetRow> buffer_;

public:
    TVODRowsetRowValues Values;
    int32_t RowNo = 0;
    int32_t Version = 0;
    int32_t UpdateCount = 0;
};

// Inserts a row of the given column values (text, "NULL" for NULL) through
// the manager's change protocol; answers the row.
inline std::unique_ptr<TestRow> InsertValues(
    TVODTableManager& manager, const std::vector<std::pair<std::string, std::string>>& values) {
    auto row = std::make_unique<TestRow>(manager);
    for (const auto& [column, text] : values) {
        if (text == "NULL")
            (*row)[column].SetNull(true);
        else
            (*row)[column].SetAsString(text);
    }
    manager.InsertRow(row->Values, row->RowNo, row->Version, row->UpdateCount, false);
    return row;
}

// The row numbers of an index in key order.
inline std::vector<int32_t> IndexWalk(TVODTableManager& manager, int32_t indexNo) {
    std::vector<int32_t> rows;
    TVODIndexNavigator nav(manager.GetIndexManager(), indexNo);
    bool retry = false;
    for (bool more = nav.First(retry); more; more = nav.Next(retry))
        rows.push_back(static_cast<int32_t>(nav.GetCurrentRowNo()));
    return rows;
}

}  // namespace evaltest
