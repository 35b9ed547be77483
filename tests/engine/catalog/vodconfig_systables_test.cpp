/*
 * Checks the system tables for logs, backups, updates and server sessions, and the byte ranges the
 * log locks. Each list writes its layout into a RecordingTable through DefineSystemTable, and the
 * tests compare the recorded columns, indexes and sizes with fixed expectations. The layout tests
 * pass a null configuration, while the lock test needs a real one to compare the log's ranges with
 * its neighbours'.
 */
#include "engine/catalog/vodconfig_systables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config_fakes.h"
#include "engine/foundation/vodtype.h"

namespace {

std::vector<std::string> ColumnNames(const RecordingTable& table) {
    std::vector<std::string> names;
    for (const RecordingTable::Column& column : table.Columns)
        names.push_back(column.Name);
    return names;
}

}  // namespace

TEST(SystemTablesTest, NamesColumnCountsAndIndexes) {
    struct Case {
        std::unique_ptr<TVODConfigObjects> list;
        const char* name;
        size_t columns;
        std::vector<std::string> indexes;
    };
    Case cases[] = {
        {std::make_unique<TVODLogEvents>(nullptr),
         "LogEvents",
         16,
         {"Category", "Version", "User", "Process"}},
        {std::make_unique<TVODBackups>(nullptr), "Backups", 12, {"Name", "CreatedOn"}},
        {std::make_unique<TVODUpdates>(nullptr), "Updates", 10, {"Name", "CreatedOn"}},
        {std::make_unique<TVODServerSessions>(nullptr), "ServerSessions", 10, {"ID", "Name"}},
        {std::make_unique<TVODServerSessionLocks>(nullptr),
         "ServerSessionLocks",
         7,
         {"SessionID", "SessionName", "DatabaseName"}},
        {std::make_unique<TVODServerStatistics>(nullptr),
         "ServerSessionStatistics",
         14,
         {"SessionID", "SessionName", "DatabaseName", "TableName"}},
    };
    // The cases hold unique_ptr members and cannot be copied, so they are walked by reference.
    for (Case& c : cases) {
        RecordingTable table;
        c.list->DefineSystemTable(table);
        EXPECT_EQ(c.list->GetSystemTableName(), c.name);
        EXPECT_EQ(table.Columns.size(), c.columns) << c.name;
        // The vectors are compared element by element, so the order of the indexes counts as well
        // as their names.
        EXPECT_EQ(table.Indexes, c.indexes) << c.name;
        EXPECT_EQ(table.Sizes, (std::vector<int32_t>{64, 4096, 8192, 4096})) << c.name;
        EXPECT_EQ(c.list->Count(), 0);
    }
}

TEST(SystemTablesTest, BackupsAndUpdatesShareTheirColumns) {
    RecordingTable backups;
    // The temporary list is gone after this statement; the recorded table holds all that the
    // checks below read.
    TVODBackups(nullptr).DefineSystemTable(backups);
    RecordingTable updates;
    TVODUpdates(nullptr).DefineSystemTable(updates);
    // Backups has 12 columns and Updates 10. The two extra ones lie between CreatedOn, at 4 in
    // both, and NumTables, which therefore moves from 8 to 10.
    EXPECT_EQ(ColumnNames(backups)[10], "NumTables");
    EXPECT_EQ(ColumnNames(updates)[8], "NumTables");
    EXPECT_EQ(ColumnNames(backups)[4], "CreatedOn");
    EXPECT_EQ(ColumnNames(updates)[4], "CreatedOn");
    EXPECT_EQ(backups.Columns[9].DataType, kDataTypeDecimal);
    EXPECT_EQ(backups.Columns[9].Scale, 2);
    EXPECT_EQ(backups.Columns[7].DataType, kDataTypeBigInt);
    // CreatedBy compares with letter case; every other VARCHAR ignores it.
    uint32_t ci = 1u << 20;
    for (const RecordingTable* table : {&backups, &updates}) {
        for (const RecordingTable::Column& column : table->Columns) {
            // Collation is checked for character columns only; the others are skipped.
            if (column.DataType != kDataTypeChar)
                continue;
            EXPECT_EQ(column.Collation, column.Name == "CreatedBy" ? 0u : ci) << column.Name;
        }
    }
}

TEST(SystemTablesTest, TheLogLocksBetweenTheRootAndTheUsers) {
    auto config = MakeConfig();
    TVODLog log(config.get());
    log.SetParent(config.get());
    struct Case {
        int32_t kind;
        int64_t offset;
        int64_t length;
    };
    // The transaction lock takes the single byte 8193, and read and write share the range from
    // 8194 up to, but not including, 12290. Shared and exclusive have length 0, so they cover
    // nothing.
    for (Case c : {Case{vodlock::Shared, 0, 0}, Case{vodlock::Exclusive, 0, 0},
                   Case{vodlock::Read, 8194, 4096}, Case{vodlock::Write, 8194, 4096},
                   Case{vodlock::Transaction, 8193, 1}}) {
        EXPECT_EQ(log.GetLockOffset(c.kind), c.offset) << c.kind;
        EXPECT_EQ(log.GetLockLength(c.kind), c.length) << c.kind;
    }
    // The ranges may touch but not overlap, or a lock on the root or a user would block the log.
    // The root must end by 8193, and the first user range may begin at 12290 at the earliest.
    EXPECT_LE(config->GetLockOffset(vodlock::Read) + config->GetLockLength(vodlock::Read),
              log.GetLockOffset(vodlock::Transaction));
    EXPECT_LE(log.GetLockOffset(vodlock::Write) + log.GetLockLength(vodlock::Write),
              config->SystemUser()->GetLockOffset(vodlock::Shared));
}
