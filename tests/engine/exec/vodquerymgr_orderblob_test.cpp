// Ordered results that carry CLOB and BLOB values: every value reaches the
// result whole, whether it fits one BLOB block, fills it exactly or spans
// several, whether the result stays in memory or goes to disk, and after
// the source's values were rewritten longer and shorter in place.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/vodspillfilemgr.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace orderblob_test {

// BLOB blocks of 512 bytes: a start block carries 495 bytes of data, a
// continuation block 503.
constexpr int32_t kStartPayload = 495;
constexpr int32_t kContinuationPayload = 503;

// A value of exactly length bytes that differs from every other row's.
std::string Body(int32_t id, int32_t length) {
    std::string text(static_cast<size_t>(length), static_cast<char>('a' + id % 26));
    const std::string tag = std::to_string(id) + ":";
    if (length >= static_cast<int32_t>(tag.size()) + 1)
        text.replace(0, tag.size(), tag);
    if (length >= 2)
        text.back() = static_cast<char>('A' + id % 26);
    return text;
}

struct TDoc {
    int32_t Id;
    std::string Key;  // the ORDER BY key; repeated keys are ties
    int32_t Length;   // -1: NULL
};

class OrderedBlobsTest : public QueryFixture {
protected:
    // With compression, both large-object columns store their values
    // compressed at that level.
    TVODLocalDatabaseManager& Docs(const std::vector<TDoc>& docs, int32_t compression = 0) {
        TVODLocalDatabaseManager& demo = DemoSession();
        const std::string compressed =
            compression > 0 ? " COMPRESSION " + std::to_string(compression) : "";
        Run(demo, "CREATE TABLE Docs (ID INTEGER NOT NULL, K VARCHAR(10), Body CLOB" + compressed +
                      ", Data BLOB" + compressed + ", PRIMARY KEY (ID)) BLOB BLOCK SIZE 512");
        for (const TDoc& doc : docs)
            Run(demo, "INSERT INTO Docs (ID, K, Body, Data) VALUES (" + std::to_string(doc.Id) +
                          ", '" + doc.Key + "', " + Literal(doc.Id, doc.Length) + ", " +
                          Bytes(doc.Id + 1000, doc.Length) + ")");
        return demo;
    }

    static std::string Literal(int32_t id, int32_t length) {
        return length < 0 ? "NULL" : "'" + Body(id, length) + "'";
    }
    // A BLOB literal of the same bytes; a BLOB reads back as their hex.
    static std::string Bytes(int32_t id, int32_t length) {
        return length < 0 ? "NULL" : "X'" + Hex(id, length) + "'";
    }
    static std::string Hex(int32_t id, int32_t length) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char c : Body(id, length)) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return hex;
    }
    static std::string Shown(int32_t id, int32_t length) {
        return length < 0 ? "NULL" : Body(id, length);
    }

    // The rows an ORDER BY K DESC should show: keys descending, ties in the
    // order the rows were inserted.
    static TRows Expected(std::vector<TDoc> docs) {
        std::stable_sort(docs.begin(), docs.end(),
                         [](const TDoc& a, const TDoc& b) { return a.Key > b.Key; });
        TRows rows;
        for (const TDoc& doc : docs)
            rows.push_back({std::to_string(doc.Id), doc.Key, Shown(doc.Id, doc.Length),
                            doc.Length < 0 ? "NULL" : Hex(doc.Id + 1000, doc.Length)});
        return rows;
    }

    static TRows Ordered(TVODLocalDatabaseManager& demo) {
        return CopiedQuery(demo, "SELECT ID, K, Body, Data FROM Docs ORDER BY K DESC");
    }
};

// Lengths around each block boundary, empty and NULL, with repeated keys,
// at the default budget, at one whose memory beside the result's caches
// the values outgrow part way (those kept so far are then written out,
// and the rest goes to the BLOB file), at one the result outgrows part
// way, and with no memory at all for result tables.
TEST_F(OrderedBlobsTest, EveryValueArrivesWholeInOrderAtEveryBudget) {
    const std::vector<int32_t> lengths = {-1,
                                          0,
                                          1,
                                          kStartPayload - 1,
                                          kStartPayload,
                                          kStartPayload + 1,
                                          kStartPayload + kContinuationPayload,
                                          kStartPayload + kContinuationPayload + 1,
                                          20000};
    std::vector<TDoc> docs;
    for (int32_t i = 0; i < 120; ++i)
        docs.push_back(
            {i + 1, "k" + std::to_string(i % 7), lengths[static_cast<size_t>(i) % lengths.size()]});
    TVODLocalDatabaseManager& demo = Docs(docs);
    const TRows expected = Expected(docs);
    int64_t caches = 0;
    {
        std::unique_ptr<TVODLocalStatementManager> statement(
            &Prepare(demo, "SELECT ID, K, Body, Data FROM Docs ORDER BY K DESC"));
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        auto& result = *statement->QueryManager()->ResultTable();
        caches = static_cast<int64_t>(result.GetMaxRowBufferSize()) +
                 result.GetMaxIndexBufferSize() + result.GetMaxBlobBufferSize();
    }
    auto& files = dynamic_cast<TVODSpillFileManager&>(demo.Session().TemporaryFileManager());
    for (int64_t budget :
         {int64_t{16} << 20, caches + (int64_t{1} << 20), int64_t{48} << 10, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        std::unique_ptr<TVODLocalStatementManager> statement(
            &Prepare(demo, "SELECT ID, K, Body, Data FROM Docs ORDER BY K DESC"));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        // The values kept in memory stop at the budget.
        EXPECT_LE(files.MemoryHeld(), budget);
        const TRows rows = ReadRows(*cursor);
        ASSERT_EQ(rows.size(), expected.size()) << budget;
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i], expected[i]) << "budget " << budget << ", row " << i;
    }
}

// Values rewritten in place, each chain reused longer, shorter and at the
// same length, reach the result as they now stand.
TEST_F(OrderedBlobsTest, RewrittenValuesArriveAsTheyNowStand) {
    const int32_t two = kStartPayload + 10;
    const int32_t three = kStartPayload + kContinuationPayload + 10;
    std::vector<TDoc> docs = {{1, "a", 10}, {2, "b", three}, {3, "c", three}, {4, "d", two}};
    TVODLocalDatabaseManager& demo = Docs(docs);
    const std::vector<TDoc> changes = {
        {1, "a", three}, {2, "b", 10}, {3, "c", three + 5}, {4, "d", 0}};
    for (const TDoc& change : changes)
        Run(demo, "UPDATE Docs SET Body = '" + Body(change.Id + 50, change.Length) +
                      "', Data = " + Bytes(change.Id + 1050, change.Length) +
                      " WHERE ID = " + std::to_string(change.Id));
    demo.Session().Settings->SetTempTablesMemoryBudget(0);
    TRows expected;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        expected.push_back({std::to_string(it->Id), it->Key, Body(it->Id + 50, it->Length),
                            Hex(it->Id + 1050, it->Length)});
    EXPECT_EQ(Ordered(demo), expected);
}

// Compressed columns: each value reaches the result and reads back whole,
// however well it compresses, at the default budget and with none.
TEST_F(OrderedBlobsTest, CompressedValuesArriveWholeInOrder) {
    const std::vector<int32_t> lengths = {-1, 0, 1, 40, kStartPayload + 1, 5000};
    std::vector<TDoc> docs;
    for (int32_t i = 0; i < 36; ++i)
        docs.push_back(
            {i + 1, "k" + std::to_string(i % 4), lengths[static_cast<size_t>(i) % lengths.size()]});
    TVODLocalDatabaseManager& demo = Docs(docs, 6);
    const TRows expected = Expected(docs);
    for (int64_t budget : {int64_t{16} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        EXPECT_EQ(Ordered(demo), expected) << "budget " << budget;
    }
}

}  // namespace orderblob_test
}  // namespace querytest
