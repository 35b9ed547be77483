// Storage's row and index files built from catalog tables, not fakes: the
// row layout, the key layouts with their collations and directions, and
// the structure checksum all come from the catalog's objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "../storage/table_fakes.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/foundation/vodcollate.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodindexkey.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "table_fixture.h"

namespace {

// Plays the part of the table layer: it keeps the row file and the index files in step by hand,
// using only layouts that the catalog table supplies.
class StorageThroughCatalogTest : public TableFixture {
protected:
    // Writes one row of values into the row file and its keys into every
    // index of the table; values are set by column position.
    void InsertRow(TVODBaseTable& table, TVODTableServices& owner, TVODRowsetManager& rows,
                   TVODIndexManager& indexes, const std::function<void(TVODRowValues&)>& fill) {
        TVODRowsetRow* row = rows.AllocateBlock();
        TVODRowsetRowValues values(table.GetColumns(), &owner);
        values.SetRow(row);
        // Columns that the fill callback leaves alone must read as null rather than as whatever
        // the block held.
        values.SetAllNull();
        int32_t rowID = rows.NextRowID();
        // Position 0 holds the row ID, so the table's own columns start at position 1 in the
        // callbacks.
        values.GetValue(0)->SetAsInteger(rowID);
        fill(values);
        row->IncUpdateCounter();
        // Allocating a block does not count the row here; this call is what makes GetRowCount
        // reach 1000 later.
        rows.IncRowCount();
        // The block number is taken while the row is still held, since every index entry points
        // back to it.
        int32_t block = row->GetBlockNo();
        for (int32_t i = 0; i < table.GetIndexCount(); ++i) {
            const TVODIndexColumnDefs& columns = table.GetIndexes().Index(i).GetIndexColumns();
            TVODContainedIndexKeyValues key(&indexes.Layout(i));
            // ColumnIndex maps a key column to its position in the row. For ByName, key column 0
            // is Name, which is read from row position 2.
            for (int32_t k = 0; k < columns.Count(); ++k)
                key.GetValue(k)->Assign(*values.GetValue(columns.ColumnIndex(k)));
            // Names may repeat, so the key carries the row ID as well to tell equal entries apart.
            key.SetRowID(rowID);
            TVODIndexNavigator(&indexes, i).InsertKey(key, block);
        }
        // The values must let go of the row before its block is released, or they would still
        // point into it.
        values.SetRow(nullptr);
        rows.ReleaseBlock(row);
    }

    // The first key value of every entry of an index, in walk order.
    static std::vector<std::string> Walk(TVODIndexManager& indexes, int32_t index) {
        std::vector<std::string> keys;
        TVODIndexNavigator nav(&indexes, index);
        bool retry = false;
        // Keys are collected as text, so an integer key of 12 comes back as "12".
        for (bool more = nav.First(retry); more; more = nav.Next(retry))
            keys.push_back(nav.CurrentKey().GetValue(0)->GetAsString());
        return keys;
    }

    // Reads the first four bytes of the file, where both row and index files keep the structure
    // checksum of the table they were built for.
    static uint32_t HeaderChecksum(TVODFileManager& files, const std::string& name) {
        auto stream = files.OpenFile(name, false, true, false);
        uint32_t value = 0;
        stream->ReadData(&value, 4);
        return value;
    }

    // As a fixture member it outlives the managers, which are locals of the test bodies and use
    // these files.
    TVODMemoryFileManager files{nullptr};
};

TEST_F(StorageThroughCatalogTest, ThousandRowsInRandomKeyOrder) {
    TVODBaseTable* table = NewTable("People");
    AddColumn(*table, {"ID", kDataTypeInteger});
    AddColumn(*table, {"Name", kDataTypeChar, 40, 0, kAnsiCI});
    AddColumn(*table, {"Notes", kDataTypeBlob, 0, kSubTypeCLOB});
    AddKey(*table, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
    AddIndex(*table, "ByName", kIndexTypeIndex, {"-Name"});
    table->Validate();
    // The checksum must be current before the files are opened, because it ends up in their
    // headers and is compared at the end.
    table->UpdateStructureChecksum();
    // After the leading 17 come the row ID with 5, ID with 5, Name with 43 and Notes with 9; the
    // sum of 79 is rounded up to 80.
    ASSERT_EQ(table->GetColumns().GetRowSize(), 80);  // 17 + 5 + 5 + 43 + 9 = 79

    FakeTableManager owner(*table, files);
    TVODRowsetManager rows(&owner);
    TVODIndexManager indexes(&owner);
    rows.Open();
    indexes.Open();
    rows.BeginWrite();
    indexes.BeginWrite();
    std::vector<int32_t> ids(1000);
    for (int32_t i = 0; i < 1000; ++i)
        ids[i] = i + 1;
    // The fixed seed repeats the same shuffle on each run with a given library, so a failure can
    // be reproduced.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    // Names differ in case only from one row to the next: "alpha7", "ALPHA7".
    auto nameOf = [](int32_t id) {
        // Only 300 numbers serve 1000 rows, so names repeat: IDs 7, 307, 607 and 907 all give
        // "name7", while 8 gives "NAME8". Case thus alternates between numbers, and a
        // case-sensitive index would split the two halves.
        std::string name = "name" + std::to_string(id % 300);
        return id % 2 ? name : TextToUpper(name);
    };
    for (int32_t id : ids) {
        InsertRow(*table, owner, rows, indexes, [&](TVODRowValues& values) {
            // Notes, at position 3, is not set and stays null.
            values.GetValue(1)->SetAsInteger(id);
            values.GetValue(2)->SetAsString(nameOf(id));
        });
    }
    rows.EndWrite(false, true);
    indexes.EndWrite(false, true);
    EXPECT_EQ(rows.GetRowCount(), 1000);

    // Indexes are numbered in the order they were added: 0 is the primary key and 1 is ByName.
    std::vector<std::string> byID = Walk(indexes, 0);
    ASSERT_EQ(byID.size(), 1000u);
    // The walk must be in numeric order. Keys compared as text would put 10 right after 1.
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(byID[i], std::to_string(i + 1));

    std::vector<std::string> byName = Walk(indexes, 1);
    ASSERT_EQ(byName.size(), 1000u);
    // Neighbours may be equal, since several rows share a name; only a rise from one entry to the
    // next is wrong.
    for (size_t i = 1; i < byName.size(); ++i)
        ASSERT_GE(CompareTextCollated(kAnsiCI, byName[i - 1], byName[i], -1, false), 0)
            << byName[i - 1] << " before " << byName[i];
    // Descending: the highest name comes first, whatever its case.
    EXPECT_TRUE(TextEqualCI(byName.front(), "name99"));
    // Names sort as text, so name99 stands above name299, and name0 is the lowest. IDs 300, 600
    // and 900 are even and give "NAME0", hence the comparison without case.
    EXPECT_TRUE(TextEqualCI(byName.back(), "name0"));

    EXPECT_EQ(HeaderChecksum(files, rows.GetFileName()), table->GetStructureChecksum());
    EXPECT_EQ(HeaderChecksum(files, indexes.GetFileName()), table->GetStructureChecksum());
}

TEST_F(StorageThroughCatalogTest, InformationTableLayoutDrivesTheFiles) {
    TVODBaseTables information(config.get(), &catalog);
    // System, not transient: a transient table's files are its session's
    // alone, and the test reads the file header beside the managers.
    information.SetSystem(true);
    std::vector<TVODInformationTableLayout> layouts = InformationTableLayouts();
    auto layout = std::find_if(layouts.begin(), layouts.end(),
                               [](const auto& l) { return l.Name == "TableColumns"; });
    // This has to stop the test, because the iterator is dereferenced below.
    ASSERT_NE(layout, layouts.end());
    std::unique_ptr<TVODConfigObject> made = information.NewItem();
    auto* table = static_cast<TVODBaseTable*>(made.get());
    table->SetName(layout->Name);
    table->SetLayoutClass(layout->Define);
    information.Add(table);
    // The pointer lets go only after Add has taken the table. Releasing earlier could leak it if
    // Add threw; not releasing would delete it twice.
    made.release();
    // The test adds no columns or indexes itself; they come from the layout class set above, which
    // must be in place by now.
    table->Initialize();
    table->UpdateStructureChecksum();

    FakeTableManager owner(*table, files);
    TVODRowsetManager rows(&owner);
    TVODIndexManager indexes(&owner);
    rows.Open();
    indexes.Open();
    rows.BeginWrite();
    indexes.BeginWrite();
    // Inserted out of order and in mixed case, so that neither insertion order nor a
    // case-sensitive comparison gives the expected walk.
    const char* names[] = {"Zeta", "alpha", "Beta", "ALPHA2", "gamma"};
    int32_t position = 1;
    for (const char* name : names) {
        InsertRow(*table, owner, rows, indexes, [&](TVODRowValues& values) {
            values.GetValue(1)->SetAsString("People");
            values.GetValue(2)->SetAsString(name);
            // The lambda captures position by reference and runs once per row, so the rows get 1
            // to 5.
            values.GetValue(22)->SetAsInteger(position++);
        });
    }
    rows.EndWrite(false, true);
    indexes.EndWrite(false, true);
    // Index 2 is "Name": case-insensitive ascending.
    ASSERT_EQ(table->Indexes().GetIndex(2)->Name(), "Name");
    // "alpha" precedes "ALPHA2" because it is a prefix once case is ignored. By character code the
    // capitals would come first: ALPHA2, Beta, Zeta, alpha, gamma.
    EXPECT_EQ(Walk(indexes, 2),
              (std::vector<std::string>{"alpha", "ALPHA2", "Beta", "gamma", "Zeta"}));
    EXPECT_EQ(HeaderChecksum(files, rows.GetFileName()), table->GetStructureChecksum());
}

}  // namespace
