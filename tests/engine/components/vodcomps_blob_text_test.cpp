// The contents of BLOB and CLOB fields read back whole: AsString, AsVariant,
// BlobSize and a read stream give the same bytes for every kind of column
// (text, binary, compressed, in an encrypted table), for NULL and empty
// values and for values around the size of one BLOB block, from the table
// and from an ordered query's result, and reading never changes the row.

#include <functional>
#include <string>
#include <vector>

#include "platform/db/fields.h"
#include "platform/db/variantglue.h"
#include "platform/rtl/streams.h"

#include "tests/engine/components/components_fixture.h"

namespace blob_text_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;
using comptest::OpenDemoTable;

// With 512-byte BLOB blocks a start block holds 495 bytes of data (after
// its 17-byte header) and a continuation block 503.
constexpr int32_t kStartPayload = 495;

// length bytes that differ from row to row, with every byte value (zero
// bytes and those above 127 included) once the value is long enough.
std::string Contents(int32_t seed, int32_t length) {
    std::string text(static_cast<size_t>(length), '\0');
    for (int32_t i = 0; i < length; ++i)
        text[static_cast<size_t>(i)] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
    return text;
}

// A short stand-in for a value in a row list, so that a failure prints
// lengths and digests instead of kilobytes of bytes.
std::string Digest(const std::string& value) {
    return std::to_string(value.size()) + ":" + std::to_string(std::hash<std::string>{}(value));
}

struct TColumnKind {
    const char* name;
    const char* type;        // the column's type and options
    const char* attributes;  // the table's
    bool text;               // a CLOB: no zero bytes in its values
};

class BlobTextTest : public DemoComponentsTest {
protected:
    // The value a length stands for: -1 is NULL.
    static std::string Value(const TColumnKind& kind, int32_t seed, int32_t length) {
        std::string value = Contents(seed, std::max(length, 0));
        if (kind.text)
            for (char& ch : value)
                if (ch == '\0')
                    ch = ' ';
        return value;
    }

    // Every way a field gives its whole contents must agree; answers them.
    static std::string ReadField(TDataSet& dataSet, TField& field) {
        const std::string text = field.AsString();
        EXPECT_EQ(field.IsNull() ? std::string() : vglue::ToString(field.AsVariant()), text);
        auto* blob = dynamic_cast<TBlobField*>(&field);
        EXPECT_NE(blob, nullptr);
        if (blob == nullptr)
            return text;
        EXPECT_EQ(blob->BlobSize(), static_cast<int64_t>(text.size()));
        TStringStream saved;
        blob->SaveToStream(&saved);
        EXPECT_EQ(saved.DataString(), text);
        std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(&field, bmRead);
        std::string streamed(static_cast<size_t>(stream->Size()), '\0');
        stream->SetPosition(0);
        EXPECT_EQ(stream->Read(streamed.data(), static_cast<int64_t>(streamed.size())),
                  static_cast<int64_t>(streamed.size()));
        EXPECT_EQ(streamed, text);
        // Read twice, the value is the same.
        EXPECT_EQ(field.AsString(), text);
        return text;
    }

    // "ID|NULL" or "ID|<digest of the contents>" for each row from the
    // first on.
    static std::vector<std::string> Rows(TDataSet& dataSet) {
        std::vector<std::string> rows;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            TField& field = *dataSet.FieldByName("C");
            const std::string text = ReadField(dataSet, field);
            rows.push_back(dataSet.FieldByName("ID")->AsString() + "|" +
                           (field.IsNull() ? "NULL" : Digest(text)));
            EXPECT_EQ(dataSet.State(), dsBrowse);
            EXPECT_FALSE(dataSet.Modified());
        }
        return rows;
    }
};

TEST_F(BlobTextTest, EveryKindAndSizeReadsBackTheSameThroughEveryAccessor) {
    TVODDatabase& db = DemoDatabase(0);
    const TColumnKind kinds[] = {
        {"clob", "CLOB", "", true},
        {"blob", "BLOB", "", false},
        {"compressed", "CLOB COMPRESSION 6", "", true},
        {"encrypted", "BLOB", " ENCRYPTED", false},
        {"encrypted compressed", "BLOB COMPRESSION 9", " ENCRYPTED", false},
    };
    // NULL, empty, one byte, a start block's data exactly and one byte
    // more, and a chain of several blocks.
    const std::vector<int32_t> lengths = {-1,           0, 1, kStartPayload, kStartPayload + 1,
                                          3 * 503 + 17, 2};
    int32_t number = 0;
    for (const TColumnKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string name = "T" + std::to_string(number++);
        db.Execute("CREATE TABLE " + name + " (ID INTEGER NOT NULL, C " + kind.type +
                   ", K INTEGER, PRIMARY KEY (ID))" + kind.attributes + " BLOB BLOCK SIZE 512");
        std::vector<std::string> expected;
        {
            auto table = OpenDemoTable(name);
            for (size_t i = 0; i < lengths.size(); ++i) {
                const int32_t id = static_cast<int32_t>(i) + 1;
                table->Append();
                table->FieldByName("ID")->SetAsInteger(id);
                // K orders the rows backwards.
                table->FieldByName("K")->SetAsInteger(100 - id);
                if (lengths[i] >= 0)
                    table->FieldByName("C")->SetAsString(Value(kind, id, lengths[i]));
                table->Post();
                expected.push_back(std::to_string(id) + "|" +
                                   (lengths[i] < 0 ? "NULL" : Digest(Value(kind, id, lengths[i]))));
            }
        }
        // An empty value is written by SQL: an empty text through the field
        // leaves the value NULL.
        db.Execute("UPDATE " + name + " SET C = " + (kind.text ? "''" : "CAST(X'' AS BLOB)") +
                   " WHERE ID = 2");
        auto table = OpenDemoTable(name);
        EXPECT_EQ(Rows(*table), expected);
        // The ordered result holds copies of the values in a table of its
        // own, read back through the same accessors.
        auto ordered = DemoQuery("SELECT ID, C FROM " + name + " ORDER BY K");
        ordered->Open();
        EXPECT_EQ(Rows(*ordered), std::vector<std::string>(expected.rbegin(), expected.rend()));
        ordered->Close();
        // A row read often is still the row: moving back finds it again.
        table->Last();
        EXPECT_EQ(Digest(ReadField(*table, *table->FieldByName("C"))), Digest(Value(kind, 7, 2)));
        table->Prior();
        EXPECT_EQ(Digest(ReadField(*table, *table->FieldByName("C"))),
                  Digest(Value(kind, 6, 3 * 503 + 17)));
    }
}

// The text read of a field in an edit shows what was written and not yet
// posted, and does not let the written value go: posting stores it.
TEST_F(BlobTextTest, AnEditedValueReadsAsWrittenAndIsPostedWhole) {
    TVODDatabase& db = DemoDatabase(3);
    (void)db;
    auto table = OpenDemoTable("Companies");
    TField& notes = *table->FieldByName("Notes");
    ASSERT_EQ(notes.AsString(), "note 1 alpha");
    table->Edit();
    const std::string longer(2 * kStartPayload, 'x');
    notes.SetAsString(longer);
    EXPECT_EQ(notes.AsString(), longer);
    EXPECT_EQ(notes.AsString(), longer);
    table->Post();
    EXPECT_EQ(notes.AsString(), longer);
    table->Next();
    EXPECT_EQ(notes.AsString(), "note 2 alpha");
    table->Edit();
    notes.SetAsString("");
    EXPECT_EQ(notes.AsString(), "");
    table->Cancel();
    EXPECT_EQ(notes.AsString(), "note 2 alpha");
    table->Close();
    auto again = OpenDemoTable("Companies");
    EXPECT_EQ(again->FieldByName("Notes")->AsString(), longer);
}

// A text read while a read stream holds the value loaded answers its
// contents and leaves the stream's copy whole, in the table and in an
// ordered result, on each row as the cursor moves on.
TEST_F(BlobTextTest, ATextReadBesideAnOpenReadStreamLeavesTheStreamWhole) {
    DemoDatabase(3);
    auto table = OpenDemoTable("Companies");
    auto ordered = DemoQuery("SELECT ID, Notes FROM Companies ORDER BY ID DESC");
    ordered->Open();
    for (TDataSet* dataSet :
         {static_cast<TDataSet*>(table.get()), static_cast<TDataSet*>(ordered.get())}) {
        SCOPED_TRACE(dataSet == table.get() ? "table" : "ordered result");
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
            TField& notes = *dataSet->FieldByName("Notes");
            const std::string expected =
                "note " + dataSet->FieldByName("ID")->AsString() + " alpha";
            std::unique_ptr<TStream> stream = dataSet->CreateBlobStream(&notes, bmRead);
            EXPECT_EQ(notes.AsString(), expected);
            ASSERT_EQ(stream->Size(), static_cast<int64_t>(expected.size()));
            std::string streamed(expected.size(), '\0');
            stream->SetPosition(0);
            EXPECT_EQ(stream->Read(streamed.data(), static_cast<int64_t>(streamed.size())),
                      static_cast<int64_t>(streamed.size()));
            EXPECT_EQ(streamed, expected);
            stream.reset();
            EXPECT_EQ(notes.AsString(), expected);
        }
    }
    ordered->Close();
}

// A row of more large objects than rows mostly have keeps each one apart:
// every column reads back its own contents from the table, from a select
// of the row by key and from an ordered result (each copies the values
// into a table of its own), after a change through SQL and through the
// table component, and in a fresh open.
TEST_F(BlobTextTest, EachOfManyLargeObjectsInARowKeepsItsOwnContents) {
    TVODDatabase& db = DemoDatabase(0);
    const std::vector<std::string> columns = {"C1", "B2", "C3", "B4", "C5", "B6"};
    db.Execute(
        "CREATE TABLE Many (ID INTEGER NOT NULL, C1 CLOB, B2 BLOB, C3 CLOB COMPRESSION 6, "
        "B4 BLOB, C5 CLOB, B6 BLOB, K INTEGER, PRIMARY KEY (ID)) BLOB BLOCK SIZE 512");
    // Column c of row id: text columns hold no zero bytes; the lengths
    // differ, a chain of several blocks among them.
    auto value = [&](int32_t id, size_t c) {
        std::string text = Contents(id * 10 + static_cast<int32_t>(c),
                                    static_cast<int32_t>(c) * 301 + id * 17 + 3);
        if (columns[c][0] == 'C')
            for (char& ch : text)
                if (ch == '\0')
                    ch = ' ';
        return text;
    };
    std::vector<std::vector<std::string>> expected(3);
    {
        auto table = OpenDemoTable("Many");
        for (int32_t id = 1; id <= 3; ++id) {
            table->Append();
            table->FieldByName("ID")->SetAsInteger(id);
            table->FieldByName("K")->SetAsInteger(10 - id);
            for (size_t c = 0; c < columns.size(); ++c) {
                table->FieldByName(columns[c])->SetAsString(value(id, c));
                expected[static_cast<size_t>(id - 1)].push_back(Digest(value(id, c)));
            }
            table->Post();
        }
    }
    auto digests = [&](TDataSet& dataSet) {
        std::vector<std::string> row;
        for (const std::string& column : columns)
            row.push_back(Digest(ReadField(dataSet, *dataSet.FieldByName(column))));
        return row;
    };
    auto checkAll = [&](const char* when) {
        SCOPED_TRACE(when);
        auto table = OpenDemoTable("Many");
        for (int32_t id = 1; id <= 3; ++id) {
            ASSERT_FALSE(table->Eof());
            EXPECT_EQ(digests(*table), expected[static_cast<size_t>(id - 1)]);
            table->Next();
        }
        for (int32_t id = 1; id <= 3; ++id) {
            auto byKey = DemoQuery("SELECT * FROM Many WHERE ID = " + std::to_string(id));
            byKey->Open();
            ASSERT_FALSE(byKey->Eof());
            EXPECT_EQ(digests(*byKey), expected[static_cast<size_t>(id - 1)]);
            byKey->Close();
        }
        auto ordered = DemoQuery("SELECT * FROM Many ORDER BY K");
        ordered->Open();
        for (int32_t id = 3; id >= 1; --id) {
            ASSERT_FALSE(ordered->Eof());
            EXPECT_EQ(digests(*ordered), expected[static_cast<size_t>(id - 1)]);
            ordered->Next();
        }
    };
    checkAll("as written");
    // The last two columns, the ones past the first few, changed.
    db.Execute("UPDATE Many SET B6 = CAST(X'0102' AS BLOB) WHERE ID = 2");
    expected[1][5] = Digest(std::string("\x01\x02"));
    {
        auto table = OpenDemoTable("Many");
        table->Next();
        table->Next();
        table->Edit();
        table->FieldByName("C5")->SetAsString("fifth of three");
        table->Post();
        expected[2][4] = Digest("fifth of three");
    }
    checkAll("after the changes");
}

}  // namespace blob_text_test
