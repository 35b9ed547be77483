/*
 * Sets up an engine configuration in memory and runs filters over one table without a real
 * session. The constructor wires up the configuration and an empty catalog; Build then defines the
 * table, opens the row and index managers, inserts rows and last creates the filter levels. Tests
 * change rows with Insert, Delete and AddReusedSlot and start filters with Activate. The filter
 * code calls back into the cursor, which forwards to the fixture's members, and matching rows can
 * be read back from a bitmap with IDsOf. Build has to run first, because the table and its
 * managers are null until then.
 */
#pragma once
// A table Companies of a catalog "Demo" with its row and index files in
// memory, the SQL language installed on the configuration, a session
// evaluator, and a filter cursor over it that counts the row slots it reads
// and can report a changed table once at a chosen row.
//
// Columns by row position: 0 __RowID, 1 ID, 2 Name (ANSI_CI), 3 Status,
// 4 Amount DECIMAL(19,2), 5 Town. Row i has ID i, Name "Company <i>",
// Status i mod 10, Amount i * 10 (NULL when i is a multiple of 7) and Town
// "Leeds" for odd i, else "York". Indexes: 0 the primary key on ID, 1 on
// Name, 2 on Status, 3 on Amount.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../storage/table_fakes.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodlocalfilter.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_valid.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodrowfile.h"

namespace filtertest {

// A mask, not a bit number: the shift turns the bit position into the value SetCollation takes.
inline constexpr uint32_t kCI = 1u << kCollationCaseInsensitiveBit;
// These four follow the order of the AddIndex calls in Build, so reordering those calls means
// renumbering here. They name nothing when Build ran without indexes.
inline constexpr int32_t kPrimaryKey = 0;
inline constexpr int32_t kByName = 1;
inline constexpr int32_t kByStatus = 2;
inline constexpr int32_t kByAmount = 3;

inline bool AmountIsNull(int32_t id) {
    return id % 7 == 0;
}

// Declared ahead because the cursor holds a reference to the fixture while the fixture holds the
// cursor by value. Cursor methods that reach into the fixture are therefore defined after both
// classes.
class FilterFixture;

// The cursor side of the filters: the fixture's table, evaluator and
// catalog. It behaves like an indexed cursor for range filters.
class TTestFilterCursor : public TVODFilterCursor {
public:
    // Runs while the fixture is still being constructed, so it may only keep the reference and not
    // use the table or managers behind it.
    explicit TTestFilterCursor(FilterFixture& fixture) : fixture_(fixture) {}

    TVODColumns& GetFilterColumns() override;
    TVODIndexes& GetFilterIndexes() override;
    int32_t GetFilterActiveIndex() override { return ActiveIndex; }
    std::string GetFilterTableName() override;
    void RaiseFilterFailure(const std::string& text) override {
        RaiseVODError(voderr::Filter, voderr::FilterMsg, {text});
    }
    bool IsInStatementMode() override { return StatementMode; }
    bool IsRowInKeyRange(TVODRangeFilter& filter, TVODRowValues& row, int32_t indexNo) override;
    TVODTableServices& GetTableServices() override;
    TVODRowsetManager& GetRowsetManager() override;
    TVODIndexManager& GetIndexManager() override;
    // With RetryAtRow = 5, reads of rows 1 to 4 count four, the read of row 5 returns null with
    // retry set and leaves RowsRead alone, and the next read of row 5 goes through as the fifth.
    // Clearing RetryAtRow first is what lets that second attempt succeed.
    TVODRowsetRow* ReadRowSlot(int32_t rowNo, int32_t direction, int32_t count,
                               bool& retry) override {
        if (rowNo == RetryAtRow) {
            RetryAtRow = 0;
            retry = true;
            ++Retries;
            return nullptr;
        }
        // Counts calls that reach the real read, whatever count asks for and whatever state the
        // slot is in.
        ++RowsRead;
        return TVODFilterCursor::ReadRowSlot(rowNo, direction, count, retry);
    }
    TVODLocalExprEvaluator& GetEvaluator() override;
    TVODEvaluatorContext& GetTableContext() override;
    TVODCatalog* GetFilterCatalog() override;

    int32_t ActiveIndex = -1;
    bool StatementMode = false;
    // Nothing here sets it back, so a test that measures one step takes a difference or zeroes it
    // first. Insert, Delete and IDsOf use the rowset manager directly and do not add to it.
    int64_t RowsRead = 0;
    // The next read of this row reports a changed table (once).
    int32_t RetryAtRow = 0;
    int32_t Retries = 0;

private:
    FilterFixture& fixture_;
};

class FilterFixture : public ::testing::Test {
    friend class TTestFilterCursor;

protected:
    FilterFixture() {
        config.Parser = &parser;
        config.Validater = &validater;
        config.Builder = &builder;
        config.StoredSQLCompiler = &compiler;
        for (const char* name : {"ANSI"}) {
            std::unique_ptr<TVODConfigObject> collation = config.Collations().NewItem();
            collation->SetName(name);
            config.Collations().Add(collation.release());
        }
        std::unique_ptr<TVODConfigObject> made =
            config.Databases().NewOwnedItem(config.SystemUser());
        database = static_cast<TVODDatabaseContainer*>(made.get());
        database->SetName("Demo");
        // The list is given the object before made lets go of it, so a throwing Add still frees
        // it. Build, AddColumn and AddIndex use the same order.
        config.Databases().Add(database);
        made.release();
        database->SetCatalog(&catalog);
        catalog.SetParent(database);
        // Build fills this catalog in memory, so it counts as loaded from the start.
        catalog.SetCatalogLoaded(true);
    }

    // Takes down in the reverse order of Build: the filter levels refer to the cursor, and the
    // index and row managers point at owner. The catalog is a member that dies before config,
    // whose list holds the database, so the database has to drop its pointer to it here.
    ~FilterFixture() override {
        levels.reset();
        indexes.reset();
        rows.reset();
        owner.reset();
        database->SetCatalog(nullptr);
    }

    // Makes Companies (with its indexes when withIndexes) and n rows.
    void Build(int32_t n, bool withIndexes = true) {
        TVODBaseTables& list = catalog.DefaultSchema().BaseTables();
        std::unique_ptr<TVODConfigObject> made = list.NewItem();
        table = static_cast<TVODBaseTable*>(made.get());
        table->SetName("Companies");
        // Has to come before the AddColumn calls: it puts __RowID at position 0 and ID at 1, and
        // Insert, IDsOf and AddReusedSlot address the values by these positions.
        table->AddRowIDColumn();
        table->SetLockSlot(catalog.GetFreeTableSlot());
        list.Add(table);
        made.release();
        AddColumn("ID", kDataTypeInteger, 0, 0, 0);
        AddColumn("Name", kDataTypeChar, 40, 0, kCI);
        AddColumn("Status", kDataTypeSmallInt, 0, 0, 0);
        AddColumn("Amount", kDataTypeDecimal, 0, 2, 0);
        AddColumn("Town", kDataTypeChar, 30, 0, 0);
        if (withIndexes) {
            AddIndex("PrimaryKey", kIndexTypePrimaryKey, "ID");
            AddIndex("ByName", kIndexTypeIndex, "Name");
            AddIndex("ByStatus", kIndexTypeIndex, "Status");
            AddIndex("ByAmount", kIndexTypeIndex, "Amount");
        }
        // Comes after the last column and index, so that the checksum covers the final structure.
        table->Validate();
        table->UpdateStructureChecksum();
        owner = std::make_unique<FakeTableManager>(*table, files);
        rows = std::make_unique<TVODRowsetManager>(owner.get());
        indexes = std::make_unique<TVODIndexManager>(owner.get());
        rows->Open();
        indexes->Open();
        for (int32_t i = 1; i <= n; ++i)
            Insert(i);
        // Made last because the cursor's callbacks dereference table, owner, rows and indexes.
        levels = std::make_unique<TVODFilterLevels>(cursor, rowBitmap, -1);
    }

    // Writes one row with the fixture's values for id (changed by fill)
    // and its keys; answers its row number.
    int32_t Insert(int32_t id, const std::function<void(TVODRowValues&)>& fill = nullptr) {
        rows->BeginWrite();
        indexes->BeginWrite();
        TVODRowsetRow* row = rows->AllocateBlock();
        TVODRowsetRowValues values(table->GetColumns(), owner.get());
        values.SetRow(row);
        // A block from the free list may carry old values. Clearing them also leaves Amount NULL
        // for the ids that skip it below.
        values.SetAllNull();
        const int32_t rowID = rows->NextRowID();
        values.GetValue(0)->SetAsInteger(rowID);
        values.GetValue(1)->SetAsInteger(id);
        values.GetValue(2)->SetAsString("Company " + std::to_string(id));
        values.GetValue(3)->SetAsSmallInt(static_cast<int16_t>(id % 10));
        if (!AmountIsNull(id))
            values.GetValue(4)->SetAsDecimal(static_cast<int64_t>(id) * 10 * 10000);
        values.GetValue(5)->SetAsString(id % 2 ? "Leeds" : "York");
        if (fill)
            fill(values);
        row->IncUpdateCounter();
        rows->IncRowCount();
        const int32_t rowNo = row->GetBlockNo();
        ForEachKey(values, [&](TVODIndexNavigator& navigator, TVODContainedIndexKeyValues& key) {
            navigator.InsertKey(key, rowNo);
        });
        // Detaches the values before the block is released, so they do not refer to a block no
        // longer held.
        values.SetRow(nullptr);
        rows->ReleaseBlock(row);
        rows->EndWrite(false, true);
        indexes->EndWrite(false, true);
        return rowNo;
    }

    // Deletes a row as the table would: keys out, slot on the free list.
    void Delete(int32_t rowNo) {
        rows->BeginWrite();
        indexes->BeginWrite();
        TVODRowsetRow* row = rows->ReadBlock(rowNo, false, kDirectionNone, 1);
        TVODRowsetRowValues values(table->GetColumns(), owner.get());
        values.SetRow(row);
        ForEachKey(values, [&](TVODIndexNavigator& navigator, TVODContainedIndexKeyValues& key) {
            navigator.DeleteKey(key);
        });
        values.SetRow(nullptr);
        row->SetStatus(kRowDeleted);
        row->IncUpdateCounter();
        rows->FreeBlock(row);
        rows->DecRowCount();
        rows->ReleaseBlock(row);
        rows->EndWrite(false, true);
        indexes->EndWrite(false, true);
    }

    // A slot taken for an insert that is not written yet (status 4): it
    // holds values that pass most filters but has no keys.
    int32_t AddReusedSlot() {
        rows->BeginWrite();
        TVODRowsetRow* row = rows->AllocateBlock();
        TVODRowsetRowValues values(table->GetColumns(), owner.get());
        values.SetRow(row);
        values.SetAllNull();
        values.GetValue(1)->SetAsInteger(100000);
        values.GetValue(4)->SetAsDecimal(int64_t{1000000} * 10000);
        values.SetRow(nullptr);
        row->SetStatus(kRowReused);
        const int32_t rowNo = row->GetBlockNo();
        rows->ReleaseBlock(row);
        rows->EndWrite(false, true);
        return rowNo;
    }

    // The IDs of the rows whose bit is set, in row order.
    std::vector<int32_t> IDsOf(const TVODSparseBitmap& bitmap) {
        std::vector<int32_t> ids;
        TVODRowsetRowValues values(table->GetColumns(), owner.get());
        // FindNextBit moves rowNo forward itself, so the loop has no step of its own.
        for (int32_t rowNo = 0; bitmap.FindNextBit(rowNo);) {
            TVODRowsetRow* row = rows->ReadBlock(rowNo, false, kDirectionNone, 1);
            values.SetRow(row);
            ids.push_back(values.GetValue(1)->GetAsInteger());
            values.SetRow(nullptr);
            rows->ReleaseBlock(row);
        }
        return ids;
    }

    // Creates and activates a filter; answers its ID.
    int32_t Activate(const std::string& text) {
        const int32_t id = levels->CreateFilter(text, false, false, false);
        levels->ActivateFilter(id);
        return id;
    }

    // Looks only in the last level, and the cast is unchecked: id must come from Activate on that
    // level and still exist.
    TVODExprFilter& ExprFilter(int32_t id) {
        return static_cast<TVODExprFilter&>(*levels->LastLevel().UserFilters.FindFilterOrNull(id));
    }

    // The message of the engine error statement raises.
    template <class Fn>
    static EVODException ErrorOf(Fn statement) {
        try {
            statement();
        } catch (const EVODException& e) {
            return e;
        }
        ADD_FAILURE() << "no engine error";
        return EVODException(0, "");
    }

    // The order of these members matters, as they are destroyed from the bottom up. The parser,
    // validater, builder and compiler outlive config, which points at them; config outlives
    // catalog, and files outlives the managers.
    TVODExprParser parser;
    TVODExprValidater validater;
    TVODExprBuilder builder;
    TVODCatalogSQLCompiler compiler;
    TVODConfig config;
    TVODCatalog catalog{&config};
    // Not owned here: the configuration's database list holds it, as the schema's table list holds
    // table.
    TVODDatabaseContainer* database = nullptr;
    TVODBaseTable* table = nullptr;
    TVODMemoryFileManager files{nullptr};
    std::unique_ptr<FakeTableManager> owner;
    std::unique_ptr<TVODRowsetManager> rows;
    std::unique_ptr<TVODIndexManager> indexes;
    TVODLocalExprEvaluator evaluator{true};
    TVODEvaluatorContext tableContext;
    TTestFilterCursor cursor{*this};
    TVODSparseBitmap rowBitmap{true, false};
    std::unique_ptr<TVODFilterLevels> levels;

private:
    // A length or scale of 0 leaves the column's default in place.
    void AddColumn(const std::string& name, int32_t type, int32_t length, int32_t scale,
                   uint32_t collation) {
        std::unique_ptr<TVODConfigObject> made = table->Columns().NewItem();
        auto* column = static_cast<TVODColumn*>(made.get());
        column->SetName(name);
        column->SetDataType(type);
        if (length)
            column->SetLength(length);
        if (scale)
            column->SetScale(scale);
        column->SetCollation(collation);
        table->Columns().Add(column);
        made.release();
    }

    // Makes an index on a single column, which must already be in the table.
    void AddIndex(const std::string& name, int32_t type, const std::string& column) {
        std::unique_ptr<TVODConfigObject> made = table->Indexes().NewItem();
        auto* index = static_cast<TVODIndex*>(made.get());
        index->SetName(name);
        index->SetIndexType(type);
        index->Columns().AddColumn(
            *static_cast<TVODColumn*>(table->Columns().FindByName(column, true)), false);
        table->Indexes().Add(index);
        made.release();
    }

    // Without indexes the loop does nothing, so Insert and Delete also work after Build(n, false).
    void ForEachKey(
        TVODRowValues& values,
        const std::function<void(TVODIndexNavigator&, TVODContainedIndexKeyValues&)>& apply) {
        for (int32_t i = 0; i < table->GetIndexCount(); ++i) {
            TVODContainedIndexKeyValues key(&indexes->Layout(i));
            BuildFilterRowKey(*table, values, i, key);
            // Rows 3 and 13 both have Status 3, so the row ID is what tells their keys apart.
            // DeleteKey gets no row number and depends on it.
            key.SetRowID(values.GetValue(0)->GetAsInteger());
            TVODIndexNavigator navigator(indexes.get(), i);
            apply(navigator, key);
        }
    }
};

inline TVODColumns& TTestFilterCursor::GetFilterColumns() {
    return fixture_.table->Columns();
}
inline TVODIndexes& TTestFilterCursor::GetFilterIndexes() {
    return fixture_.table->Indexes();
}
inline std::string TTestFilterCursor::GetFilterTableName() {
    return fixture_.table->Name();
}
// Both ends belong to the range. For Status 3 to 5, a row with 5 passes since the end compares
// equal, and one with 6 fails since the end is below it. An inactive filter accepts every row.
inline bool TTestFilterCursor::IsRowInKeyRange(TVODRangeFilter& filter, TVODRowValues& row,
                                               int32_t indexNo) {
    if (!filter.IsActive())
        return true;
    TVODContainedIndexKeyValues key(&fixture_.indexes->Layout(indexNo));
    BuildFilterRowKey(*fixture_.table, row, indexNo, key);
    return filter.StartValues()->Compare(key, 0, false) <= 0 &&
           filter.EndValues()->Compare(key, 0, false) >= 0;
}
inline TVODTableServices& TTestFilterCursor::GetTableServices() {
    return *fixture_.owner;
}
inline TVODRowsetManager& TTestFilterCursor::GetRowsetManager() {
    return *fixture_.rows;
}
inline TVODIndexManager& TTestFilterCursor::GetIndexManager() {
    return *fixture_.indexes;
}
// One evaluator and one context serve all filters of a test, and unlike the managers they exist
// before Build.
inline TVODLocalExprEvaluator& TTestFilterCursor::GetEvaluator() {
    return fixture_.evaluator;
}
inline TVODEvaluatorContext& TTestFilterCursor::GetTableContext() {
    return fixture_.tableContext;
}
inline TVODCatalog* TTestFilterCursor::GetFilterCatalog() {
    return &fixture_.catalog;
}

}  // namespace filtertest
