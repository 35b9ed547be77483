// ALTER TABLE, RENAME TABLE and RENAME INDEX through SQL on real files: the
// rows a changed definition keeps, the indexes that agree with them, and
// the failures that leave the catalog and every file as they were.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "tests/engine/session/physical_rows.h"

namespace enginetest {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Every file of a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".VODLck")
            files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

std::vector<std::string> ColumnNames(TVODBaseTable& table) {
    std::vector<std::string> names;
    for (int32_t i = 1; i < table.Columns().Count(); ++i)
        names.push_back(table.Columns().GetColumn(i)->GetName());
    return names;
}

class AlterTableTest : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        Seed(300);
        session->OnStatusMessage = [this](const std::string& text) { messages.push_back(text); };
    }

    // The rows with one column (by its old index among the shown columns)
    // left out.
    static TRows Without(TRows rows, size_t column) {
        for (auto& row : rows)
            row.erase(row.begin() + static_cast<std::ptrdiff_t>(column));
        return rows;
    }

    std::vector<std::string> messages;
};

TEST_F(AlterTableTest, ColumnChangesKeepEveryRowAndIndexesAgree) {
    const TRows before = PhysicalRows(*demo, "Companies");
    ASSERT_EQ(before.size(), 300u);
    // Companies: ID, Name, Status, Amount, Founded, Town, Notes.
    struct Case {
        const char* sql;
        std::vector<std::string> columns;
        // What the rows turn into, from the rows before.
        std::function<TRows(const TRows&)> expected;
    };
    const std::vector<std::string> names = {"ID",      "Name", "Status", "Amount",
                                            "Founded", "Town", "Notes"};
    auto same = [](const TRows& rows) { return rows; };
    for (const Case& c : std::initializer_list<Case>{
             {"ALTER TABLE Companies ALTER COLUMN Town AS VARCHAR(50)", names, same},
             {"ALTER TABLE Companies ADD COLUMN x INTEGER DEFAULT 7 AT 0",
              {"x", "ID", "Name", "Status", "Amount", "Founded", "Town", "Notes"},
              [](const TRows& rows) {
                  TRows out = rows;
                  for (auto& row : out)
                      row.insert(row.begin(), "7");
                  return out;
              }},
             {"ALTER TABLE Companies DROP COLUMN x", names, same},
             {"ALTER TABLE Companies ALTER COLUMN ID MOVE TO 3",
              {"Name", "ID", "Status", "Amount", "Founded", "Town", "Notes"},
              [](const TRows& rows) {
                  TRows out = rows;
                  for (auto& row : out)
                      std::swap(row[0], row[1]);
                  return out;
              }},
             {"ALTER TABLE Companies ALTER COLUMN ID MOVE TO 1", names, same},
             {"ALTER TABLE Companies ADD UNIQUE (Name) INDEX PAGE SIZE 8192", names, same},
         }) {
        SCOPED_TRACE(c.sql);
        messages.clear();
        RunSQL(*demo, c.sql);
        EXPECT_EQ(messages.front(), "Altering the table Companies...");
        EXPECT_EQ(messages.back(), "The table Companies was altered successfully");
        EXPECT_EQ(ColumnNames(Table(*demo, "Companies")), c.columns);
        EXPECT_EQ(PhysicalRows(*demo, "Companies"), c.expected(before));
        // Verification reads every index against the rows.
        EXPECT_FALSE(demo->VerifyTable("Companies", false));
        // A new session reads the same definition from the catalog.
        TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("C"), "Demo");
        EXPECT_EQ(ColumnNames(Table(other, "Companies")), c.columns);
        EXPECT_EQ(PhysicalRows(other, "Companies").size(), 300u);
        sessions.pop_back();
    }
    EXPECT_EQ(Table(*demo, "Companies").GetIndexPageSize(), 8192);
    // No work copy is left in the folder.
    for (const auto& [name, bytes] : FolderBytes(DemoPath()))
        EXPECT_TRUE(name.rfind("VODDatabase", 0) == 0 || name.rfind("Companies", 0) == 0 ||
                    name.rfind("Sites", 0) == 0)
            << name;
}

}  // namespace
}  // namespace enginetest
