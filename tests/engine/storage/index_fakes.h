/*
 * Supplies index definitions that a test assembles in memory. Indexes are added to a
 * FakeIndexDefs, which owns them, and a FakeIndexedTable refers to that list while adding the
 * index page and buffer sizes to the plain fake table. Code that asks the table for its indexes
 * thus reaches the column lists given to Add. IntKey then builds keys from the layout that an
 * index manager holds for one of these indexes.
 */
#pragma once
// Fakes of the catalog's index list for the index-file tests: a table with
// indexes and a chosen index page size, and a memory-based fixture that
// opens its index file.

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodmemfilemgr.h"
#include "table_fakes.h"

class FakeIndexColumns : public TVODIndexColumnDefs {
public:
    // An entry may name just the table column: {1} leaves the collation at 0 and the order
    // ascending.
    struct Column {
        int32_t tableColumn;
        uint32_t collation = 0;
        bool descending = false;
    };
    std::vector<Column> columns;

    int32_t Count() const override { return static_cast<int32_t>(columns.size()); }
    // The checked at() throws for a wrong position, negative ones included, since those convert to
    // a huge unsigned index. A bad index number thus fails the test at once.
    int32_t ColumnIndex(int32_t i) const override { return columns.at(i).tableColumn; }
    uint32_t GetCollation(int32_t i) const override { return columns.at(i).collation; }
    bool IsDescending(int32_t i) const override { return columns.at(i).descending; }
};

class FakeIndex : public TVODIndexDef {
public:
    FakeIndex(std::string name, int32_t type, std::vector<FakeIndexColumns::Column> columns,
              int32_t wordLength = 0)
        : name_(std::move(name)), type_(type), wordLength_(wordLength) {
        columns_.columns = std::move(columns);
    }
    std::string GetName() const override { return name_; }
    std::string GetTypeName() const override { return "index"; }
    int32_t GetIndexType() const override { return type_; }
    int32_t GetWordLength() const override { return wordLength_; }
    const TVODIndexColumnDefs& GetIndexColumns() const override { return columns_; }

private:
    std::string name_;
    int32_t type_;
    int32_t wordLength_;
    FakeIndexColumns columns_;
};

class FakeIndexDefs : public TVODIndexDefs {
public:
    // Held by pointer so that the references handed out by Add and Index stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<FakeIndex>> items;

    int32_t Count() const override { return static_cast<int32_t>(items.size()); }
    const TVODIndexDef& Index(int32_t i) const override { return *items.at(i); }
    FakeIndex& Add(std::string name, int32_t type, std::vector<FakeIndexColumns::Column> columns,
                   int32_t wordLength = 0) {
        items.push_back(
            std::make_unique<FakeIndex>(std::move(name), type, std::move(columns), wordLength));
        return *items.back();
    }
};

// Keeps a reference to the index list and no copy, so the list must outlive the table, and indexes
// added after construction are seen through GetIndexes.
class FakeIndexedTable : public FakeTable {
public:
    FakeIndexedTable(const std::vector<FakeColumnSpec>& specs, const FakeIndexDefs& indexes)
        : FakeTable(specs), indexes_(indexes) {}
    const TVODIndexDefs& GetIndexes() const override { return indexes_; }
    int32_t GetIndexPageSize() const override { return pageSize; }
    int32_t GetMaxIndexBufferSize() const override { return maxIndexBufferSize; }

    // A test that wants another page size must set it before the code under test reads it from the
    // table.
    int32_t pageSize = 4096;
    int32_t maxIndexBufferSize = 65536;

private:
    const FakeIndexDefs& indexes_;
};

// Contained key values of an index with the given first values and row ID.
inline std::unique_ptr<TVODContainedIndexKeyValues> IntKey(TVODIndexManager& manager,
                                                           int32_t indexNo, int32_t value,
                                                           int32_t rowID = 0) {
    auto key = std::make_unique<TVODContainedIndexKeyValues>(&manager.Layout(indexNo));
    // Sets just the first value, so for an index of several columns the others stay as the
    // constructor left them. The caller sets those itself.
    key->GetValue(0)->SetAsInteger(value);
    key->SetRowID(rowID);
    return key;
}
