// Cursor streams through cursors of a real session on disk: the bytes of
// a saved table, rows with NULLs, CLOBs and a large BLOB carried into an
// empty copy, filtered saves, and damaged streams that must fail cleanly
// and leave the table as it was.

#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/foundation/voddigest.h"
#include "engine/storage/vodenginemgr.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

// Drives SaveToStream and LoadFromStream on real tables and compares the outcome with hand-built
// bytes, with a second table, or with the unchanged target. TStreamBuilder writes the format
// independently of the engine: a header chunk, a columns chunk, then row chunks, each led by a
// 4-byte length. The fixture opens a fresh database per test and sets the signature that saved
// headers carry. Tests must place the stream position themselves before a load, since saving
// leaves it at the end and a total-length prefix has to be skipped.
constexpr char kSignature[] = "Custom signature of this engine";

class CursorStreamTest : public QueryFixture {
protected:
    // Runs before SetUp, so the signature is in place before the session opens and before any
    // stream is saved or checked.
    CursorStreamTest() { engine.Settings().SetSignature(kSignature); }

    void SetUp() override {
        session = &DiskSession();
        RunConfigSQL(*session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        db = &OpenDatabase(*session, "D");
    }

    // The caller owns the cursor. Many tests use it as a temporary, so it is gone at the end of
    // the statement, before the table is queried.
    std::unique_ptr<TVODCursor> Cursor(const std::string& table, bool readOnly = false) {
        return std::unique_ptr<TVODCursor>(db->OpenTableCursor("", table, readOnly));
    }

    // Needs a table with an ID column; the ordering makes two tables comparable whatever order
    // their rows were stored in.
    TRows Rows(const std::string& table) {
        return Query(*db, "SELECT * FROM " + table + " ORDER BY ID");
    }

    // Counts over the session's whole log, so a test that provokes several failures has to compare
    // with a count taken beforehand.
    int32_t LoggedUnder(int32_t code) {
        int32_t count = 0;
        for (const TVODLogEvent& event : enginetest::LogEvents(*session))
            count += event.Function == code ? 1 : 0;
        return count;
    }

    // Set by SetUp from references the base fixture hands out; this class doesn't delete them.
    TVODLocalSessionManager* session = nullptr;
    TVODLocalDatabaseManager* db = nullptr;
};

// Builds stream bytes chunk by chunk.
struct TStreamBuilder {
    // Copies the value in the host's byte order, without conversion.
    void Int32(int32_t value) {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        Bytes.insert(Bytes.end(), bytes, bytes + 4);
    }
    // The length prefix counts the content only, not its own four bytes.
    void Chunk(const std::vector<uint8_t>& content) {
        Int32(static_cast<int32_t>(content.size()));
        Bytes.insert(Bytes.end(), content.begin(), content.end());
    }
    // The content is the digest of the signature text followed by an 8-byte version: 24 bytes,
    // given the 54-byte stream the empty-table test expects.
    static std::vector<uint8_t> Header(const std::string& signature) {
        TVODDigest digest;
        digest.DigestText(signature);
        std::vector<uint8_t> content(digest.Digest().begin(), digest.Digest().end());
        const int64_t version = 21300;
        const auto* v = reinterpret_cast<const uint8_t*>(&version);
        content.insert(content.end(), v, v + 8);
        return content;
    }
    // A negative count means the real number of names; passing one explicitly lets a test announce
    // a count that doesn't match, such as 0.
    static std::vector<uint8_t> Columns(const std::vector<std::string>& names, int32_t count = -1) {
        TStreamBuilder b;
        b.Int32(count < 0 ? static_cast<int32_t>(names.size()) : count);
        for (const std::string& name : names) {
            b.Int32(static_cast<int32_t>(name.size()));
            b.Bytes.insert(b.Bytes.end(), name.begin(), name.end());
        }
        return b.Bytes;
    }
    // (ID INTEGER, Name VARCHAR) rows with non-NULL values.
    static std::vector<uint8_t> Rows(const std::vector<std::pair<int32_t, std::string>>& rows) {
        TStreamBuilder b;
        for (const auto& [id, name] : rows) {
            // A zero byte before a value marks it as not NULL. The row {2, "two"} takes 1 + 4 + 1
            // + 4 + 3 = 13 bytes.
            b.Bytes.push_back(0);
            b.Int32(id);
            b.Bytes.push_back(0);
            b.Int32(static_cast<int32_t>(name.size()));
            b.Bytes.insert(b.Bytes.end(), name.begin(), name.end());
        }
        return b.Bytes;
    }
    // Replaces what the stream held and rewinds it, so one builder can refill the same stream
    // after a load has consumed it.
    void Into(TVODMemoryStream& stream) const {
        stream.Clear();
        stream.WriteData(Bytes.data(), static_cast<int32_t>(Bytes.size()));
        stream.SetPosition(0);
    }
    // Open to the tests, which resize or append to it directly to break the framing that Chunk
    // keeps.
    std::vector<uint8_t> Bytes;
};

TEST_F(CursorStreamTest, AnEmptyTableSavesHeaderAndColumnsOnly) {
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, Name VARCHAR(20))");
    TVODMemoryStream stream;
    Cursor("T")->SaveToStream(stream, true);

    TStreamBuilder expected;
    // The total length leaves out its own four bytes: 4 + 24 for the header chunk and 4 + 18 for
    // the columns chunk make 50, and 54 with the prefix.
    expected.Int32(50);
    expected.Chunk(TStreamBuilder::Header(kSignature));
    expected.Chunk(TStreamBuilder::Columns({"ID", "Name"}));
    ASSERT_EQ(stream.GetSize(), 54);
    EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + 54), expected.Bytes);

    // Loading it (past the total length) inserts nothing.
    stream.SetPosition(4);
    Cursor("T")->LoadFromStream(stream, 0);
    EXPECT_TRUE(Rows("T").empty());
}

TEST_F(CursorStreamTest, RowsWithNullsClobsAndALargeBlobLoadIntoACopy) {
    for (const char* name : {"T", "C"})
        RunSQL(*db, std::string("CREATE TABLE ") + name +
                        " (ID INTEGER, Name VARCHAR(20), Amount DECIMAL(10,2), Notes CLOB, "
                        "Data BLOB, PRIMARY KEY (ID))");
    {
        std::unique_ptr<TVODCursor> cursor = Cursor("T");
        auto& local = static_cast<TVODLocalCursor&>(*cursor);
        std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
        // The 1000 inserts form one bulk update, committed after the loop; the enclosing block
        // then frees the cursor before the table is saved.
        local.BeginBulkUpdate();
        for (int32_t id = 1; id <= 1000; ++id) {
            // The same row object serves every insert, so it is reset first; otherwise a column
            // skipped for this id could keep the previous id's value.
            cursor->InitializeRow(*row);
            TVODCursorRowValues& values = *row->RowValues;
            values.GetValue(1)->SetAsInteger(id);
            // Skipped columns stay NULL in differing patterns: id 7 has no Name, id 8 no Amount
            // and id 9 no Data. Even multiples of 50 get a BLOB of zero length, which is not the
            // same as NULL.
            if (id % 7 != 0)
                values.GetValue(2)->SetAsString("Name " + std::to_string(id));
            if (id % 3 == 0)
                values.GetValue(3)->SetAsDecimal(int64_t{id} * 12345);
            values.GetValue(4)->SetAsString("clob text " + std::to_string(id));
            // One 300 KB BLOB, with rows after it in the same save.
            if (id == 998)
                values.GetValue(5)->SetAsBytes(TVODBytes(300 * 1024, 0x5A));
            else if (id % 2 == 0)
                values.GetValue(5)->SetAsBytes(TVODBytes(id % 50, 0x01));
            cursor->InsertRow(*row);
        }
        local.CommitBulkUpdate();
    }
    TVODMemoryStream stream;
    // Saved without the total length, so the load can start at position 0.
    Cursor("T")->SaveToStream(stream, false);
    stream.SetPosition(0);
    Cursor("C")->LoadFromStream(stream, 0);

    const TRows copied = Rows("C");
    // Equality alone would also hold for two empty tables, so the count is checked first.
    ASSERT_EQ(copied.size(), 1000u);
    EXPECT_EQ(copied, Rows("T"));
    EXPECT_EQ(Query(*db, "SELECT CHAR_LENGTH(Data) FROM C WHERE ID = 998"),
              (TRows{{std::to_string(300 * 1024)}}));
}

TEST_F(CursorStreamTest, AFilteredCursorSavesOnlyTheRowsItShows) {
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, Name VARCHAR(20))");
    RunSQL(*db, "CREATE TABLE C (ID INTEGER, Name VARCHAR(20))");
    for (int32_t id = 1; id <= 20; ++id)
        Run(*db, "INSERT INTO T VALUES (" + std::to_string(id) + ", 'n')");
    TVODMemoryStream stream;
    {
        std::unique_ptr<TVODCursor> cursor = Cursor("T", true);
        cursor->ActivateFilter(cursor->CreateFilter("ID > 15", false, false, false));
        cursor->SaveToStream(stream, true);
    }
    stream.SetPosition(0);
    // Reading the total length also moves the position to the header chunk, where the load has to
    // begin; the value then goes in as the load's size.
    const int32_t size = stream.ReadInteger();
    Cursor("C")->LoadFromStream(stream, size);
    EXPECT_EQ(Query(*db, "SELECT ID FROM C ORDER BY ID"),
              (TRows{{"16"}, {"17"}, {"18"}, {"19"}, {"20"}}));
}

TEST_F(CursorStreamTest, DamagedStreamsFailWithStreamErrorsAndChangeNothing) {
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, Name VARCHAR(20))");
    Run(*db, "INSERT INTO T VALUES (1, 'kept')");
    const std::vector<uint8_t> header = TStreamBuilder::Header(kSignature);
    const std::vector<uint8_t> columns = TStreamBuilder::Columns({"ID", "Name"});
    // 28 bytes in all: 13 for the first row and 15 for the second.
    const std::vector<uint8_t> rows = TStreamBuilder::Rows({{2, "two"}, {3, "three"}});
    const std::string prefix = "1003 An error occurred in the cursor stream (";

    struct Case {
        const char* what;
        std::function<void(TStreamBuilder&)> build;
        // Compared as a prefix of the message, so "401" checks just the error number.
        std::string error;
    };
    const std::vector<Case> cases = {
        {"foreign signature",
         [&](TStreamBuilder& b) {
             b.Chunk(TStreamBuilder::Header("another engine"));
             b.Chunk(columns);
             b.Chunk(rows);
         },
         prefix + "The stream signature is invalid)"},
        {"first chunk of 300000 bytes",
         [&](TStreamBuilder& b) {
             // All the announced bytes follow, so this case is not a stream that ends early.
             b.Int32(300000);
             b.Bytes.resize(b.Bytes.size() + 300000, 0);
         },
         prefix + "The stream data is truncated or invalid)"},
        {"column count 0",
         [&](TStreamBuilder& b) {
             b.Chunk(header);
             b.Chunk(TStreamBuilder::Columns({}, 0));
             b.Chunk(rows);
         },
         prefix + "The stream column count is invalid)"},
        {"row chunk cut inside a row",
         [&](TStreamBuilder& b) {
             b.Chunk(header);
             b.Chunk(columns);
             // The chunk length is right for the 25 bytes left, but the last name announces 5
             // characters and has 2. The first row is whole and still must not stay in the table.
             b.Chunk(std::vector<uint8_t>(rows.begin(), rows.end() - 3));
         },
         prefix + "The stream data is truncated or invalid)"},
        {"stream cut inside a row chunk",
         [&](TStreamBuilder& b) {
             b.Chunk(header);
             b.Chunk(columns);
             b.Chunk(rows);
             // Here the chunk announces 28 bytes and the stream ends after 23.
             b.Bytes.resize(b.Bytes.size() - 5);
         },
         prefix + "The stream data is truncated or invalid)"},
        {"partial length after a row chunk",
         [&](TStreamBuilder& b) {
             b.Chunk(header);
             b.Chunk(columns);
             b.Chunk(rows);
             // Both rows arrive intact before the stray byte, so the load has to undo rows it
             // could already have read.
             b.Bytes.push_back(7);
         },
         prefix + "The stream data is truncated or invalid)"},
        {"unknown column",
         [&](TStreamBuilder& b) {
             b.Chunk(header);
             b.Chunk(TStreamBuilder::Columns({"ID", "Nope"}));
             b.Chunk(rows);
         },
         "401"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStreamBuilder b;
        c.build(b);
        TVODMemoryStream stream;
        b.Into(stream);
        // Earlier cases have logged failures too, so each one checks for exactly one more event.
        const int32_t logged = LoggedUnder(240);
        const std::string error = ErrorOf([&] { Cursor("T")->LoadFromStream(stream, 0); });
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(LoggedUnder(240), logged + 1);
        EXPECT_EQ(Rows("T"), (TRows{{"1", "kept"}}));
    }

    // The default signature is accepted next to the configured one.
    TStreamBuilder good;
    good.Chunk(TStreamBuilder::Header(kVODDefaultSignature));
    good.Chunk(columns);
    good.Chunk(rows);
    TVODMemoryStream stream;
    good.Into(stream);
    Cursor("T")->LoadFromStream(stream, 0);
    EXPECT_EQ(Rows("T"), (TRows{{"1", "kept"}, {"2", "two"}, {"3", "three"}}));

    // A read-only cursor refuses to load.
    good.Into(stream);
    EXPECT_EQ(ErrorOf([&] { Cursor("T", true)->LoadFromStream(stream, 0); }).substr(0, 5), "1000 ");
}

// VOD_FUZZ_ROUNDS runs more cases (2000 make a thorough run).
TEST_F(CursorStreamTest, RandomDamageGivesEngineErrorsOnlyAndKeepsTheTable) {
    const char* roundsText = std::getenv("VOD_FUZZ_ROUNDS");
    // Unset gives 150 rounds; text that isn't a number reads as 0 and is raised to 1.
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 150;
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, Name VARCHAR(20), Notes CLOB, At TIMESTAMP)");
    for (int32_t id = 1; id <= 6; ++id)
        Run(*db, "INSERT INTO T VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) +
                     "', 'some clob', TIMESTAMP '2020-01-02 03:04:05')");
    TVODMemoryStream saved;
    Cursor("T", true)->SaveToStream(saved, false);
    const std::vector<uint8_t> original(saved.Memory(), saved.Memory() + saved.GetSize());
    // Loads that happen to stay valid add rows: every other load, valid
    // or not, must leave the count where it was.
    std::mt19937 random(47);
    // One cursor serves all rounds, so it must also stay usable after a failed load.
    std::unique_ptr<TVODCursor> cursor = Cursor("T");
    int32_t expected = 6;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = original;
        // One to four bytes are overwritten; a write may repeat a position or happen to store the
        // value already there.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        // About a third of the streams are also cut, to anything from empty to one byte short.
        if (random() % 3 == 0)
            bytes.resize(random() % bytes.size());
        TVODMemoryStream stream;
        stream.WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.SetPosition(0);
        // Just engine exceptions are caught, so any other kind escapes and fails the test.
        try {
            cursor->LoadFromStream(stream, 0);
            // A load that succeeds sets the new baseline, since its rows stay in the table for the
            // later rounds.
            expected = cursor->GetRowCount();
        } catch (const EVODException&) {
            // The fixed seed repeats the same damage on each run, and a longer run begins with the
            // same rounds, so the round number is enough to reproduce a failure.
            ASSERT_EQ(cursor->GetRowCount(), expected) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace querytest
