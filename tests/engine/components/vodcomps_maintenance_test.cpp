// VERIFY TABLE, REPAIR TABLE and OPTIMIZE TABLE as an application runs
// them: statements through the database component and a query component,
// on real files damaged by writing bytes into them.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/storage/vodrowfile.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/session/physical_rows.h"

namespace comptest {
namespace {

constexpr int kRows = 20;

// One row of Parts as text: ID, Code, Label, Doc.
using TRow = std::vector<std::string>;

class MaintenanceTest : public ComponentsTest {
public:
    // Parts (ID primary key, Code indexed and at least 0, Label, Doc CLOB)
    // with rows 1..20: Code = 10 x ID, Label "Part <ID>", Doc "document <ID>".
    TVODDatabase& PartsDatabase() {
        DemoSession();
        TVODDatabase& db = NewDatabase("DB", "Demo");
        db.OnLogMessage = [this](TObject*, const std::string& text) { log.push_back(text); };
        db.Execute(
            "CREATE TABLE Parts (ID INTEGER NOT NULL, Code INTEGER, Label VARCHAR(20), Doc CLOB, "
            "PRIMARY KEY (ID), CHECK (Code >= 0))");
        db.Execute("CREATE INDEX Code ON Parts (Code)");
        for (int i = 1; i <= kRows; ++i) {
            const std::string n = std::to_string(i);
            db.Execute("INSERT INTO Parts (ID, Code, Label, Doc) VALUES (" + n + ", " +
                       std::to_string(10 * i) + ", 'Part " + n + "', 'document " + n + "')");
        }
        auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
        auto& table = *static_cast<TVODBaseTable*>(
            database.Catalog().DefaultSchema().BaseTables().FindByName("Parts", true));
        rowSize = table.GetColumns().GetRowSize();
        for (const char* name : {"ID", "Code", "Label", "Doc"})
            columnOffsets[name] =
                static_cast<TVODColumn*>(table.Columns().FindByName(name, true))->GetRowOffset();
        return db;
    }

    std::string File(const std::string& extension) const {
        return DemoPath() + "Parts" + extension;
    }
    std::vector<uint8_t> Bytes(const std::string& extension) const {
        return enginetest::ReadBytes(File(extension));
    }
    void WriteAt(const std::string& extension, int64_t offset, const void* data, size_t size) {
        std::fstream file(File(extension), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open());
        file.seekp(offset);
        file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // Where column's slot of row slot rowNo lies in the row file.
    int64_t SlotOffset(int32_t rowNo, const std::string& column = "") const {
        int64_t offset = kRowFirstBlockOffset + static_cast<int64_t>(rowNo - 1) * rowSize;
        if (!column.empty())
            offset += columnOffsets.at(column);
        return offset;
    }
    int32_t ReadInt(const std::string& extension, int64_t offset) const {
        std::vector<uint8_t> bytes = Bytes(extension);
        int32_t value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    void WriteInt(const std::string& extension, int64_t offset, int32_t value) {
        WriteAt(extension, offset, &value, 4);
    }

    // Runs a maintenance statement through a query component; answers its
    // execution result and leaves the log lines it wrote in log.
    bool Run(const std::string& sql) {
        log.clear();
        auto query = DemoQuery(sql);
        query->OnLogMessage = [this](TObject*, const std::string& text) { log.push_back(text); };
        query->OnStatusMessage = [this](TObject*, const std::string& text) {
            status.push_back(text);
        };
        query->ExecuteStatement();
        return query->ExecutionResult();
    }

    std::vector<TRow> Rows(const std::string& sql) {
        auto query = DemoQuery(sql);
        query->Open();
        std::vector<TRow> rows;
        for (query->First(); !query->Eof(); query->Next()) {
            TRow row;
            for (const char* name : {"ID", "Code", "Label", "Doc"})
                row.push_back(query->FieldByName(name)->AsString());
            rows.push_back(row);
        }
        return rows;
    }
    int Count(const std::string& where) {
        auto query = DemoQuery("SELECT COUNT(*) AS N FROM Parts " + where);
        query->Open();
        return query->FieldByName("N")->AsInteger();
    }

    static TRow Expected(int i) {
        const std::string n = std::to_string(i);
        return {n, std::to_string(10 * i), "Part " + n, "document " + n};
    }

    // The lines between the started and ended lines, which must be there.
    std::vector<std::string> Findings() const {
        EXPECT_GE(log.size(), 2u);
        if (log.size() < 2)
            return {};
        EXPECT_EQ(log.front().rfind("Verification of the table Parts started at ", 0), 0u)
            << log.front();
        EXPECT_EQ(log.back().rfind("Verification of the table Parts ended at ", 0), 0u)
            << log.back();
        return {log.begin() + 1, log.end() - 1};
    }

    std::vector<std::string> log;
    std::vector<std::string> status;
    std::vector<uint8_t> savedIndex;
    int32_t rowSize = 0;
    std::map<std::string, int32_t> columnOffsets;
};

TEST_F(MaintenanceTest, VerifyOfAHealthyTableLogsOnlyItsStartAndEnd) {
    TVODDatabase& db = PartsDatabase();
    EXPECT_FALSE(Run("VERIFY TABLE Parts"));
    EXPECT_TRUE(Findings().empty());
    EXPECT_FALSE(Run("VERIFY TABLE Parts STRUCTURE ONLY"));
    EXPECT_TRUE(Findings().empty());
    // The database component runs it too.
    log.clear();
    db.Execute("REPAIR TABLE Parts STATISTICS");
    EXPECT_TRUE(Findings().empty());
}

// One kind of damage written into the files, what VERIFY and REPAIR must log
// about it, and the rows as they must read after the repair.
struct TDamage {
    const char* name;
    // Run before the damage is written, with the index file saved first.
    const char* sql;
    std::function<void(MaintenanceTest&)> write;
    // Texts of the findings, without their " - Fixed" or " - Not Fixed".
    std::vector<std::string> findings;
    std::set<int> gone;
    std::map<int, TRow> changed;
};

class DamageTest : public MaintenanceTest, public ::testing::WithParamInterface<int> {};

const std::vector<TDamage>& Damages() {
    static const std::vector<TDamage> damages = {
        {"TwoRowsOnOneBlobChain",
         nullptr,
         [](MaintenanceTest& t) {
             std::vector<uint8_t> rows = t.Bytes(".VODTbl");
             int64_t from = t.SlotOffset(2, "Doc"), to = t.SlotOffset(3, "Doc");
             t.WriteAt(".VODTbl", to, rows.data() + from, 9);
         },
         {"Verification error for the column Doc in the Parts table (Invalid BLOB block number "
          "in the row 3 ("},
         {},
         {{3, {"3", "30", "Part 3", ""}}}},
        {"ABlobSizeDiffersFromItsChain",
         nullptr,
         [](MaintenanceTest& t) {
             int64_t size = t.SlotOffset(4, "Doc") + 5;
             t.WriteInt(".VODTbl", size, t.ReadInt(".VODTbl", size) + 7);
         },
         {"Verification error for the column Doc in the Parts table (Invalid BLOB size in the "
          "row 4 (10)"},
         {},
         {}},
        {"AMissingIndexKey",
         nullptr,
         [](MaintenanceTest& t) { t.WriteInt(".VODTbl", t.SlotOffset(5, "Code") + 1, 55); },
         {},
         {},
         {{5, {"5", "55", "Part 5", "document 5"}}}},
        {"ARowBreakingItsCheckConstraint",
         nullptr,
         [](MaintenanceTest& t) { t.WriteInt(".VODTbl", t.SlotOffset(7, "Code") + 1, -7); },
         {"Verification error for the Parts table (Row 7 deleted ("},
         {7},
         {}},
        {"AZeroedRowBlock",
         nullptr,
         [](MaintenanceTest& t) {
             std::vector<uint8_t> zeros(t.rowSize, 0);
             t.WriteAt(".VODTbl", t.SlotOffset(8), zeros.data(), zeros.size());
         },
         // The row's primary key is NULL: its key text is empty.
         {"Verification error for the Parts table file ",
          "Verification error for the Parts table (Row  deleted (The column ID in the table Parts "
          "cannot be NULL)"},
         {8},
         {}},
        // Readers show only live rows: a status byte that is neither live
        // nor deleted hides the row.
        {"ARowStatusThatIsNeitherLiveNorDeleted",
         nullptr,
         [](MaintenanceTest& t) {
             const uint8_t status = 199;
             t.WriteAt(".VODTbl", t.SlotOffset(10) + 4, &status, 1);
         },
         {"Verification error for the Parts table file "},
         {},
         {}},
        // The rows from slot 15 on are gone with the cut; VERIFY reports
        // it instead of failing on the rows that are not there.
        {"ARowFileCutShort",
         nullptr,
         [](MaintenanceTest& t) {
             std::filesystem::resize_file(t.File(".VODTbl"), t.SlotOffset(15) + 10);
         },
         {"Verification error for the Parts table file "},
         {15, 16, 17, 18, 19, 20},
         {}},
        // The index file of before a row was deleted: its keys of that row
        // point at a free slot. Like a missing key, no line names it.
        {"AnIndexKeyWithoutARow",
         "DELETE FROM Parts WHERE ID = 9",
         [](MaintenanceTest& t) {
             t.WriteAt(".VODIdx", 0, t.savedIndex.data(), t.savedIndex.size());
         },
         {},
         {9},
         {}},
    };
    return damages;
}

TEST_P(DamageTest, VerifyReportsAndRepairFixesKeepingEveryIntactRow) {
    const TDamage& damage = Damages().at(GetParam());
    SCOPED_TRACE(damage.name);
    TVODDatabase& db = PartsDatabase();
    if (damage.sql) {
        savedIndex = Bytes(".VODIdx");
        db.Execute(damage.sql);
    }
    db.Close();
    damage.write(*this);
    db.Open();
    const std::vector<uint8_t> rows = Bytes(".VODTbl"), index = Bytes(".VODIdx"),
                               blobs = Bytes(".VODBlb");

    auto check = [&](const char* ending) {
        std::vector<std::string> findings = Findings();
        for (const std::string& expected : damage.findings) {
            bool found = false;
            for (const std::string& line : findings)
                found =
                    found || (line.rfind(expected, 0) == 0 && line.size() >= std::strlen(ending) &&
                              line.compare(line.size() - std::strlen(ending), std::strlen(ending),
                                           ending) == 0);
            EXPECT_TRUE(found) << expected << "\n in: " << testing::PrintToString(findings);
        }
        for (const std::string& line : findings)
            EXPECT_EQ(line.compare(line.size() - std::strlen(ending), std::strlen(ending), ending),
                      0)
                << line;
    };
    EXPECT_TRUE(Run("VERIFY TABLE Parts"));
    check(" - Not Fixed");
    EXPECT_EQ(Bytes(".VODTbl"), rows);
    EXPECT_EQ(Bytes(".VODIdx"), index);
    EXPECT_EQ(Bytes(".VODBlb"), blobs);

    EXPECT_TRUE(Run("REPAIR TABLE Parts"));
    check(" - Fixed");

    EXPECT_FALSE(Run("VERIFY TABLE Parts"));
    EXPECT_TRUE(Findings().empty()) << testing::PrintToString(log);
    std::vector<TRow> expected;
    for (int i = 1; i <= kRows; ++i) {
        if (damage.gone.count(i))
            continue;
        auto changed = damage.changed.find(i);
        expected.push_back(changed != damage.changed.end() ? changed->second : Expected(i));
    }
    EXPECT_EQ(Rows("SELECT * FROM Parts ORDER BY ID"), expected);
    const int n = static_cast<int>(expected.size());
    EXPECT_EQ(Count("WHERE Label LIKE '%'"), n);
    EXPECT_EQ(Count("WHERE ID >= 0"), n);
    EXPECT_EQ(Count("WHERE Code >= 0"), n);
    for (const TRow& row : expected)
        EXPECT_EQ(Count("WHERE Code = " + row[1]), 1) << row[0];
    for (int id : damage.gone) {
        EXPECT_EQ(Count("WHERE ID = " + std::to_string(id)), 0) << id;
        EXPECT_EQ(Count("WHERE Code = " + std::to_string(10 * id)), 0) << id;
    }
}

TEST_F(MaintenanceTest, ATableLeftRefusingToOpenIsRepairedWithEveryRow) {
    TVODDatabase& db = PartsDatabase();
    db.Close();
    // The row file's header says a save was under way (offset 53).
    const uint8_t flag = 1;
    WriteAt(".VODTbl", 53, &flag, 1);
    db.Open();
    std::string refused = ErrorOf([&] { Rows("SELECT * FROM Parts"); });
    EXPECT_EQ(refused.rfind("EVODError 100 ", 0), 0u) << refused;
    EXPECT_NE(refused.find("repair"), std::string::npos) << refused;
    // VERIFY can open it to say why, and leaves it as it is.
    EXPECT_TRUE(Run("VERIFY TABLE Parts"));
    EXPECT_EQ(Findings().size(), 1u);
    refused = ErrorOf([&] { Rows("SELECT * FROM Parts"); });
    EXPECT_EQ(refused.rfind("EVODError 100 ", 0), 0u) << refused;

    EXPECT_TRUE(Run("REPAIR TABLE Parts"));
    std::vector<TRow> expected;
    for (int i = 1; i <= kRows; ++i)
        expected.push_back(Expected(i));
    EXPECT_EQ(Rows("SELECT * FROM Parts ORDER BY ID"), expected);
    EXPECT_FALSE(Run("VERIFY TABLE Parts"));
}

// (A writer would wait for the verification's read lock to go, which is
// what keeps it from writing; its wait is too long for a unit test.)
TEST_F(MaintenanceTest, OtherSessionsReadWhileATableIsVerified) {
    PartsDatabase();
    NewSession("S2");
    TVODDatabase& other = NewDatabase("DB2", "Demo", "S2");
    other.Open();
    Manager(*sessions.front()).Progress->Interval = 0;
    auto verify = DemoQuery("VERIFY TABLE Parts");
    std::string count;
    verify->OnProgress = [&](TObject*, int32_t, bool&) {
        if (!count.empty())
            return;
        count = ErrorOf([&] {
            auto query = std::make_unique<TVODQuery>(nullptr);
            query->SetSessionName("S2");
            query->SetDatabaseName("DB2");
            query->SQL().SetText("SELECT COUNT(*) AS N FROM Parts WHERE Label LIKE '%'");
            query->Open();
            EXPECT_EQ(query->FieldByName("N")->AsInteger(), kRows);
        });
    };
    verify->ExecuteStatement();
    EXPECT_FALSE(verify->ExecutionResult());
    EXPECT_EQ(count, "no error");
    // Once it is done the other session writes.
    other.Execute("INSERT INTO Parts (ID, Code) VALUES (99, 1)");
    EXPECT_EQ(Count(""), kRows + 1);
}

TEST_F(MaintenanceTest, StoppingTheLogicalPassLeavesTheFilesAsTheyWere) {
    TVODDatabase& db = PartsDatabase();
    db.Close();
    WriteInt(".VODTbl", SlotOffset(7, "Code") + 1, -7);
    db.Open();
    const std::vector<uint8_t> rows = Bytes(".VODTbl"), index = Bytes(".VODIdx");
    // Every progress step is reported (the component's interval is at least
    // 100 ms, longer than this whole small table takes).
    Manager(*sessions.front()).Progress->Interval = 0;
    log.clear();
    auto query = DemoQuery("REPAIR TABLE Parts");
    bool logical = false;
    int stops = 0;
    query->OnStatusMessage = [&](TObject*, const std::string& text) {
        logical = logical || text.find("(logical)") != std::string::npos;
        status.push_back(text);
    };
    query->OnProgress = [&](TObject*, int32_t, bool& go) {
        if (logical) {
            go = false;
            ++stops;
        }
    };
    query->OnLogMessage = [this](TObject*, const std::string& text) { log.push_back(text); };
    query->ExecuteStatement();
    EXPECT_TRUE(logical);
    EXPECT_GE(stops, 1);
    EXPECT_EQ(Bytes(".VODTbl"), rows);
    EXPECT_EQ(Bytes(".VODIdx"), index);
    EXPECT_NE(
        std::find(status.begin(), status.end(), "The verify of the table Parts did not complete"),
        status.end())
        << testing::PrintToString(status);
    // The row that breaks the check is still there for the next repair.
    EXPECT_EQ(Count("WHERE ID = 7"), 1);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageTest,
                         ::testing::Range(0, static_cast<int>(Damages().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(Damages().at(info.param).name);
                         });

class OptimizeTest : public DemoComponentsTest {};

TEST_F(OptimizeTest, OptimizeLeavesTheSameRowsInTheIndexOrder) {
    TVODDatabase& db = DemoDatabase(25);
    db.Execute("DELETE FROM Companies WHERE ID IN (3, 22, 23, 24, 25)");
    db.Execute("UPDATE Companies SET Notes = 'changed note' WHERE ID = 7");
    auto& demo = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    const auto before = enginetest::PhysicalRows(demo, "Companies");
    ASSERT_EQ(before.size(), 20u);

    db.Execute("OPTIMIZE TABLE Companies USING Name");
    const auto byName = enginetest::PhysicalRows(demo, "Companies");
    EXPECT_EQ(enginetest::ByID(byName), enginetest::ByID(before));
    std::vector<std::string> names;
    for (const auto& row : byName)
        names.push_back(row[1]);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << testing::PrintToString(names);
    EXPECT_NE(byName, before);
    // No file of the copy stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(DemoPath())) {
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(file.rfind("Companies.", 0) == 0 || file.rfind("Sites.", 0) == 0 ||
                    file.rfind("VODDatabase.", 0) == 0)
            << file;
    }
    // Without an index the primary key gives the order; new rows get new IDs
    // and the indexes answer as before.
    db.Execute("OPTIMIZE TABLE Companies");
    EXPECT_EQ(enginetest::PhysicalRows(demo, "Companies"), enginetest::ByID(before));
    db.Execute("INSERT INTO Companies (ID, Name) VALUES (100, 'Company 100')");
    NewSession("S2");
    TVODDatabase& other = NewDatabase("DB2", "Demo", "S2");
    other.Open();
    EXPECT_EQ(enginetest::PhysicalRows(
                  dynamic_cast<TVODLocalDatabaseManager&>(*other.DatabaseManager()), "Companies")
                  .size(),
              21u);
    auto query = DemoQuery("SELECT ID FROM Companies WHERE Name = 'Company 7'");
    query->Open();
    EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 7);
    EXPECT_FALSE(demo.VerifyTable("Companies", false));
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// Seeded damage to the row, index and BLOB files of Parts (bytes flipped, a
// block zeroed, the file cut short), then what a user does: read every row,
// VERIFY, and REPAIR when VERIFY reported something. Each case must end
// with the right rows, an engine error, or a VERIFY that reports the
// damage; the only damage allowed to pass unseen changes a value that no
// index, constraint or BLOB reference covers (Label, and the BLOB's bytes),
// as the formats hold no checksum. A repair must leave a table that
// verifies clean. VOD_FUZZ_ROUNDS runs more cases.
class DamagedFilesTest : public MaintenanceTest {};

TEST_F(DamagedFilesTest, EveryCaseEndsWithTheRowsAnErrorOrAReport) {
    const char* roundsText = std::getenv("VOD_FUZZ_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 60;
    TVODDatabase& db = PartsDatabase();
    std::vector<TRow> expected;
    for (int i = 1; i <= kRows; ++i)
        expected.push_back(Expected(i));
    db.Close();
    const std::vector<std::string> extensions = {".VODTbl", ".VODIdx", ".VODBlb"};
    std::map<std::string, std::vector<uint8_t>> clean;
    for (const std::string& extension : extensions)
        clean[extension] = Bytes(extension);

    std::mt19937 random(20261213u);
    std::map<std::string, int> outcomes;
    for (int round = 0; round < rounds; ++round) {
        const std::string extension = extensions[random() % extensions.size()];
        std::vector<uint8_t> bytes = clean[extension];
        std::string what;
        switch (random() % 3) {
            case 0: {
                const int flips = 1 + static_cast<int>(random() % 8);
                what = "flips at";
                for (int f = 0; f < flips; ++f) {
                    const size_t at = random() % bytes.size();
                    bytes[at] ^= static_cast<uint8_t>(1 + random() % 255);
                    what += " " + std::to_string(at) + "=" + std::to_string(bytes[at]);
                }
                break;
            }
            case 1: {
                const size_t start = (random() % (bytes.size() / 512)) * 512;
                std::fill(bytes.begin() + start,
                          bytes.begin() + std::min(bytes.size(), start + 512), 0);
                what = "zeroed block at " + std::to_string(start);
                break;
            }
            default:
                bytes.resize(random() % bytes.size());
                what = "cut to " + std::to_string(bytes.size());
                break;
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + extension + " " + what);
        for (const std::string& other : extensions) {
            const std::vector<uint8_t>& content = other == extension ? bytes : clean[other];
            std::ofstream(File(other), std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(content.data()),
                       static_cast<std::streamsize>(content.size()));
        }
        db.Open();
        std::vector<TRow> read;
        const std::string error = ErrorOf([&] { read = Rows("SELECT * FROM Parts ORDER BY ID"); });
        bool reported = false;
        const std::string verified = ErrorOf([&] { reported = Run("VERIFY TABLE Parts"); });
        EXPECT_TRUE(verified == "no error" || verified.rfind("EVODError ", 0) == 0) << verified;
        std::string outcome;
        if (error != "no error") {
            EXPECT_EQ(error.rfind("EVODError ", 0), 0u) << error;
            outcome = reported ? "error, reported by VERIFY" : "error";
        } else if (read == expected) {
            outcome = reported ? "right rows, reported by VERIFY" : "right rows";
        } else if (reported) {
            outcome = "other rows, reported by VERIFY";
        } else {
            // Only values that nothing covers may differ unseen.
            outcome = "other rows, unseen";
            EXPECT_EQ(read.size(), expected.size());
            for (size_t r = 0; r < std::min(read.size(), expected.size()); ++r) {
                EXPECT_EQ(read[r][0], expected[r][0]);
                EXPECT_EQ(read[r][1], expected[r][1]);
            }
        }
        ++outcomes[outcome];
        if (reported) {
            const std::string repaired = ErrorOf([&] { Run("REPAIR TABLE Parts"); });
            EXPECT_TRUE(repaired == "no error" || repaired.rfind("EVODError ", 0) == 0) << repaired;
            if (repaired == "no error") {
                ++outcomes["repaired"];
                EXPECT_FALSE(Run("VERIFY TABLE Parts")) << testing::PrintToString(log);
                const std::string after =
                    ErrorOf([&] { read = Rows("SELECT * FROM Parts ORDER BY ID"); });
                EXPECT_EQ(after, "no error");
            }
        }
        db.Close();
        if (HasFailure())
            break;
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("[   FUZZ   ] %s: %d\n", outcome.c_str(), count);
}

}  // namespace
}  // namespace comptest
