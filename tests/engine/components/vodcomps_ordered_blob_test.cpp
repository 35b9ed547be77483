// An ordered result that carries CLOB values keeps the values it was built
// with: another session, another process or the reader's own session may
// rewrite, delete and insert source rows (so that their BLOB chains are
// reused, extended, cut short or freed and handed to new rows) after the
// result opened, and every value still reads back exactly as it stood,
// whether the result stayed in memory or went to disk.

#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace ordered_blob_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;

// A note of exactly length characters that differs from every other:
// lengths past 495 fill more than one 512-byte BLOB block.
std::string Note(int32_t seed, int32_t length) {
    if (length <= 0)
        return "";
    std::string text(static_cast<size_t>(length), static_cast<char>('a' + seed % 26));
    const std::string tag = std::to_string(seed) + ":";
    text.replace(0, std::min(tag.size(), text.size()), tag.substr(0, text.size()));
    text.back() = static_cast<char>('A' + seed % 26);
    return text;
}

enum class TWriter { SecondSession, ForkedProcess, OwnSession };
using TParam = std::tuple<TWriter, int64_t>;

// The writer, and the memory budget of the reader's result tables (0: the
// result goes to disk at once).
class OrderedBlobTest : public DemoComponentsTest, public ::testing::WithParamInterface<TParam> {
protected:
    void Write(const std::string& sql) {
        const TWriter writer = std::get<0>(GetParam());
        if (writer == TWriter::OwnSession)
            own_->Execute(sql);
        else
            RunAsOtherWriter(writer == TWriter::ForkedProcess, sql);
    }

    // "ID|Notes" of each row of the dataset from its first row on.
    static std::vector<std::string> IdNotes(TDataSet& dataset) {
        std::vector<std::string> rows;
        for (dataset.First(); !dataset.Eof(); dataset.Next()) {
            TField* notes = dataset.FieldByName("Notes");
            rows.push_back(dataset.FieldByName("ID")->AsString() + "|" +
                           (notes->IsNull() ? "NULL" : notes->AsString()));
        }
        return rows;
    }

    TVODDatabase* own_ = nullptr;
};

TEST_P(OrderedBlobTest, ResultKeepsItsValuesWhenTheSourceChangesAfterItOpened) {
    TVODDatabase& db = DemoDatabase(0);
    own_ = &db;
    Manager(*sessions[0]).Settings->SetTempTablesMemoryBudget(std::get<1>(GetParam()));
    // One block, two, four, empty and NULL; Town orders them 6 down to 1.
    const std::vector<int32_t> lengths = {10, 600, 1500, 0, -1, 1200};
    std::vector<std::string> before;
    for (int32_t id = 1; id <= 6; ++id) {
        const int32_t length = lengths[id - 1];
        const std::string note = length < 0 ? "NULL" : "'" + Note(id, length) + "'";
        db.Execute("INSERT INTO Companies (ID, Name, Town, Notes) VALUES (" + std::to_string(id) +
                   ", 'C" + std::to_string(id) + "', 'T" + std::to_string(7 - id) + "', " + note +
                   ")");
        before.insert(before.begin(),
                      std::to_string(id) + "|" + (length < 0 ? "NULL" : Note(id, length)));
    }
    auto ordered = DemoQuery("SELECT ID, Notes FROM Companies ORDER BY Town");
    ordered->Open();

    // Chains extended, cut short and emptied in place; a row and its chain
    // gone, and new rows whose values take the blocks it freed.
    Write("UPDATE Companies SET Notes = '" + Note(21, 1400) + "' WHERE ID = 1");
    Write("UPDATE Companies SET Notes = '" + Note(22, 20) + "' WHERE ID = 3");
    Write("UPDATE Companies SET Notes = '' WHERE ID = 6");
    Write("UPDATE Companies SET Notes = '" + Note(24, 700) + "' WHERE ID = 5");
    Write("DELETE FROM Companies WHERE ID = 2");
    Write("INSERT INTO Companies (ID, Town, Notes) VALUES (7, 'T0', '" + Note(27, 900) + "')");

    EXPECT_EQ(IdNotes(*ordered), before);
    // Built again, the result shows the commits.
    ordered->Close();
    ordered->Open();
    EXPECT_EQ(IdNotes(*ordered),
              (std::vector<std::string>{"7|" + Note(27, 900), "6|", "5|" + Note(24, 700), "4|",
                                        "3|" + Note(22, 20), "1|" + Note(21, 1400)}));
}

std::string ParamName(const ::testing::TestParamInfo<TParam>& info) {
    static const char* const names[] = {"SecondSession", "ForkedProcess", "OwnSession"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) == 0 ? "OnDisk" : "InMemory");
}

INSTANTIATE_TEST_SUITE_P(Writers, OrderedBlobTest,
                         ::testing::Combine(::testing::Values(TWriter::SecondSession,
                                                              TWriter::ForkedProcess,
                                                              TWriter::OwnSession),
                                            ::testing::Values(int64_t{16} << 20, int64_t{0})),
                         ParamName);

}  // namespace ordered_blob_test
