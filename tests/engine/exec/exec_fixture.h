#pragma once
// Two sessions of one process on database "Demo" in a scratch folder, with
// the real table managers, cursors and filters, built through the catalog
// and table-manager API:
//
//   Companies: ID INTEGER primary key, Name VARCHAR(40) ANSI_CI (indexed),
//              Status SMALLINT (indexed, 10 values), Amount DECIMAL(19,2)
//              (NULL for every ID divisible by 7), Founded DATE,
//              Town VARCHAR(30), Notes CLOB with a text index.
//   Sites:     ID INTEGER primary key, CompanyID INTEGER (foreign key to
//              Companies), Town VARCHAR(30), Size INTEGER (unindexed).
//
// Seeded Companies row i (1..n): Name is the i-th of ten stems ("Abcdef",
// "Acme", ...) for i up to 10, then "<stem> <i>"; Status i mod 10; Amount
// i * 10; Founded day 40000 + i; Town one of four. Sites row i belongs to
// company i with Size i * 3.
//
// Cursor columns by row position: 0 __RowID, then the columns in order.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_constraints.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodexecservices.h"
#include "engine/exec/vodindexedlocalcursor.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_valid.h"
#include "tests/engine/catalog/table_fixture.h"
#include "tests/engine/eval/eval_services_fakes.h"

namespace exectest {

using evaltest::EvalFiles;
using evaltest::FakeDatabase;
using evaltest::FakeSession;

// Row positions of the Companies columns.
namespace col {
inline constexpr int32_t ID = 1;
inline constexpr int32_t Name = 2;
inline constexpr int32_t Status = 3;
inline constexpr int32_t Amount = 4;
inline constexpr int32_t Founded = 5;
inline constexpr int32_t Town = 6;
inline constexpr int32_t Notes = 7;
}  // namespace col

// Index positions of Companies.
inline constexpr int32_t kPrimaryKey = 0;
inline constexpr int32_t kByName = 1;
inline constexpr int32_t kByStatus = 2;

inline constexpr std::array<const char*, 10> kNameStems = {"Abcdef", "Acme",  "Borealis", "Cobalt",
                                                           "Delta",  "Ember", "Falcon",   "Granite",
                                                           "Harbor", "Ivory"};
inline constexpr std::array<const char*, 4> kTowns = {"Leeds", "York", "Bath", "Ely"};

inline std::string CompanyName(int32_t id) {
    std::string stem = kNameStems[(id - 1) % kNameStems.size()];
    return id <= static_cast<int32_t>(kNameStems.size()) ? stem : stem + " " + std::to_string(id);
}
inline bool AmountIsNull(int32_t id) {
    return id % 7 == 0;
}

// One session with its "Demo" database.
struct Side {
    Side(EvalFiles& files, const std::string& folder, int32_t sessionID, const std::string& name,
         TVODEvalExecutionServices& execution)
        : session("HOST:1234", sessionID, name) {
        session.Execution = &execution;
        session.RecordLockRetryCount = 0;
        session.RecordLockWaitTime = 1;
        database = std::make_unique<FakeDatabase>(session, *files.OSFiles, "Demo", folder);
    }

    FakeSession session;
    std::unique_ptr<FakeDatabase> database;
};

class ExecFixture : public TableFixture {
protected:
    ExecFixture() {
        InstallLanguage(*a.session.Config);
        InstallLanguage(*b.session.Config);
    }

    ~ExecFixture() override {
        b.database->CloseDatabase();
        a.database->CloseDatabase();
    }

    // Makes both tables in A's catalog, writes it, fills companies and
    // sites rows, and opens B's database on the same files.
    void Build(int32_t companies, int32_t sites = 0) {
        FakeDatabase& demo = *a.database;
        demo.Open();
        TVODBaseTable& c = demo.NewTable("Companies");
        AddColumn(c, {"ID", kDataTypeInteger});
        AddColumn(c, {"Name", kDataTypeChar, 40, 0, kAnsiCI});
        AddColumn(c, {"Status", kDataTypeSmallInt});
        AddColumn(c, {"Amount", kDataTypeDecimal, 19})->SetScale(2);
        AddColumn(c, {"Founded", kDataTypeDate});
        AddColumn(c, {"Town", kDataTypeChar, 30});
        AddColumn(c, {"Notes", kDataTypeBlob, 0, kSubTypeCLOB});
        AddKey(c, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        AddIndex(c, "ByName", kIndexTypeIndex, {"Name"});
        AddIndex(c, "ByStatus", kIndexTypeIndex, {"Status"});
        AddIndex(c, "NotesText", kIndexTypeText, {"Notes"});
        Finish(c);
        TVODBaseTable& s = demo.NewTable("Sites");
        AddColumn(s, {"ID", kDataTypeInteger});
        AddColumn(s, {"CompanyID", kDataTypeInteger});
        AddColumn(s, {"Town", kDataTypeChar, 30});
        AddColumn(s, {"Size", kDataTypeInteger});
        AddKey(s, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        AddForeignKey(s, "Company", {"CompanyID"}, c, {"ID"});
        Finish(s);
        demo.SaveCatalog();
        CreateMissingFiles(demo);
        {
            std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Companies");
            for (int32_t id = 1; id <= companies; ++id)
                InsertCompany(*cursor, id);
        }
        if (sites > 0) {
            std::unique_ptr<TVODLocalCursor> cursor = Open(a, "Sites");
            for (int32_t id = 1; id <= sites; ++id)
                InsertSite(*cursor, id, (id - 1) % companies + 1);
        }
        b.database->Open();
    }

    // The tables the test defined get their empty files, as CREATE TABLE
    // makes them (a table in the catalog without files refuses to open).
    static void CreateMissingFiles(FakeDatabase& demo) {
        TVODBaseTables& tables = demo.Catalog->DefaultSchema().BaseTables();
        for (int32_t i = 0; i < tables.Count(); ++i) {
            auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
            auto* files = dynamic_cast<TVODTableManager*>(&demo.TableManagers->GetManager(table));
            if (files && !files->Opened && files->GetFilesSize(true) == 0)
                files->CreateFiles();
        }
    }

    // Opens the table in the side's database and a cursor on it, which
    // takes over the open reference.
    std::unique_ptr<TVODLocalCursor> Open(Side& side, const std::string& table,
                                          bool indexed = false, bool readOnly = false) {
        FakeDatabase& demo = *side.database;
        auto* object = static_cast<TVODBaseTable*>(
            demo.Catalog->DefaultSchema().BaseTables().FindByName(table, true));
        CreateMissingFiles(demo);
        auto& manager = static_cast<TVODVirtualTableManager&>(
            demo.TableManagers->OpenManager(*object, vodlock::Shared));
        std::unique_ptr<TVODCursor> cursor = manager.CreateCursor(table, readOnly, false, indexed);
        return std::unique_ptr<TVODLocalCursor>(static_cast<TVODLocalCursor*>(cursor.release()));
    }

    // Writes a company row through the cursor with the seeded values for
    // id, changed by fill.
    static void InsertCompany(TVODLocalCursor& cursor, int32_t id,
                              const std::function<void(TVODCursorRowValues&)>& fill = nullptr) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.InitializeRow(*row);
        TVODCursorRowValues& values = *row->RowValues;
        values.GetValue(col::ID)->SetAsInteger(id);
        values.GetValue(col::Name)->SetAsString(CompanyName(id));
        values.GetValue(col::Status)->SetAsSmallInt(static_cast<int16_t>(id % 10));
        if (!AmountIsNull(id))
            values.GetValue(col::Amount)->SetAsDecimal(int64_t{id} * 10 * 10000);
        values.GetValue(col::Founded)->SetAsDate(40000 + id);
        values.GetValue(col::Town)->SetAsString(kTowns[id % kTowns.size()]);
        values.GetValue(col::Notes)->SetAsString("company note " + std::to_string(id));
        if (fill)
            fill(values);
        cursor.InsertRow(*row);
    }

    static void InsertSite(TVODLocalCursor& cursor, int32_t id, int32_t companyID) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.InitializeRow(*row);
        TVODCursorRowValues& values = *row->RowValues;
        values.GetValue(1)->SetAsInteger(id);
        values.GetValue(2)->SetAsInteger(companyID);
        values.GetValue(3)->SetAsString(kTowns[id % kTowns.size()]);
        values.GetValue(4)->SetAsInteger(id * 3);
        cursor.InsertRow(*row);
    }

    // The value of a column of the cursor's current row.
    static std::string CurrentText(TVODLocalCursor& cursor, int32_t column) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.ReadCurrentRow(*row);
        return row->RowValues->GetValue(column)->GetAsString();
    }
    static int32_t CurrentID(TVODLocalCursor& cursor) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.ReadCurrentRow(*row);
        return row->RowNo == 0 ? 0 : row->RowValues->GetValue(col::ID)->GetAsInteger();
    }

    // The IDs the cursor shows from First to the end.
    static std::vector<int32_t> VisibleIDs(TVODLocalCursor& cursor) {
        std::vector<int32_t> ids;
        cursor.First();
        if (cursor.IsEOF())
            return ids;
        for (;;) {
            ids.push_back(CurrentID(cursor));
            cursor.Next();
            if (cursor.IsEOF())
                return ids;
        }
    }

    // The table's catalog object in a side's catalog.
    static TVODBaseTable& CatalogTable(Side& side, const std::string& name) {
        return *static_cast<TVODBaseTable*>(
            side.database->Catalog->DefaultSchema().BaseTables().FindByName(name, true));
    }

    // The language objects outlive the sessions whose configurations
    // point at them.
    TVODExprParser parser_;
    TVODExprValidater validater_;
    TVODExprBuilder builder_;
    TVODCatalogSQLCompiler compiler_;
    EvalFiles files;
    std::string folder = files.DatabaseFolder("Demo");
    TVODLocalExecutionServices execution;
    Side a{files, folder, 1, "A", execution};
    Side b{files, folder, 2, "B", execution};

private:
    static void Finish(TVODBaseTable& table) {
        table.Columns().UpdateLayout();
        table.Validate();
        table.UpdateStructureChecksum();
    }

    // Filters compile through the configuration's SQL language.
    void InstallLanguage(TVODConfig& config) {
        config.Parser = &parser_;
        config.Validater = &validater_;
        config.Builder = &builder_;
        config.StoredSQLCompiler = &compiler_;
        if (!config.Collations().FindByName("ANSI", false)) {
            std::unique_ptr<TVODConfigObject> collation = config.Collations().NewItem();
            collation->SetName("ANSI");
            config.Collations().Add(collation.release());
        }
    }
};

}  // namespace exectest
