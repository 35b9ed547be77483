// Text import and export through cursors of a real session on disk, over
// memory streams: the delimited and XML texts a user's file holds, their
// encodings, round trips of awkward values, the errors with their line and
// column, and damaged files that must fail cleanly and leave the table.

#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/exec/vodtextfile.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace vodimportexport_test {

// Runs text import and export through real cursors against a database D created afresh for each
// test, with the file's bytes held in memory streams. Tests build tables with SQL, pass text
// through Export and Import, and compare either the exact bytes or the rows read back by a query.
// Each helper call opens its own cursor, and the fixture holds these open until they are cleared,
// so a returned cursor reference must not be used after that.
class ImportExportTest : public QueryFixture {
protected:
    void SetUp() override {
        session = &DiskSession();
        RunConfigSQL(*session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        db = &OpenDatabase(*session, "D");
    }

    // The vector may reallocate as it grows, but each cursor sits behind its own pointer, so
    // references handed out earlier stay valid until cursors is cleared.
    TVODLocalCursor& Cursor(const std::string& table, bool readOnly = false) {
        cursors.emplace_back(db->OpenTableCursor("", table, readOnly));
        return static_cast<TVODLocalCursor&>(*cursors.back());
    }

    // No file of this name is opened, since the streams supply the bytes; the name matters because
    // import errors quote it.
    static TVODTextFileOptions Options(int32_t format = vodtextformat::Delimited,
                                       int32_t encoding = vodtextencoding::Detect) {
        TVODTextFileOptions options;
        options.FileName = "t.txt";
        options.Format = format;
        options.Encoding = encoding;
        return options;
    }

    // The result is built from pointer and size, not as a C string, because UTF-16 output holds
    // zero bytes that would otherwise cut it short.
    std::string Export(const std::string& table, const TVODTextFileOptions& options) {
        TVODMemoryStream stream;
        EXPECT_TRUE(Cursor(table, true).ExportToFile(stream, options));
        return std::string(reinterpret_cast<const char*>(stream.Memory()),
                           static_cast<size_t>(stream.GetSize()));
    }

    bool Import(const std::string& table, const std::string& text,
                const TVODTextFileOptions& options) {
        TVODMemoryStream stream;
        stream.WriteData(text.data(), static_cast<int32_t>(text.size()));
        // Writing leaves the position at the end, so without this rewind the import would start
        // where there is nothing left to read.
        stream.SetPosition(0);
        return Cursor(table).ImportFromFile(stream, options);
    }

    // Ordering by ID makes comparisons independent of storage order, so each table passed here
    // needs an ID column.
    TRows Rows(const std::string& table) {
        return Query(*db, "SELECT * FROM " + table + " ORDER BY ID");
    }

    // Cursors are released while the session and database they were opened from still exist.
    void TearDown() override { cursors.clear(); }

    TVODLocalSessionManager* session = nullptr;
    TVODLocalDatabaseManager* db = nullptr;
    std::vector<std::unique_ptr<TVODCursor>> cursors;
};

constexpr char kTableT[] = "(ID INTEGER, Name VARCHAR(20), D DATE, B BOOLEAN, N INTEGER)";

TEST_F(ImportExportTest, ExportWritesTheDelimitedAndXMLTexts) {
    RunSQL(*db, std::string("CREATE TABLE T ") + kTableT);
    Run(*db, "INSERT INTO T VALUES (1, 'a\"b', DATE '2000-01-31', TRUE, NULL)");
    Run(*db, "INSERT INTO T VALUES (2, 'x<&>''y', DATE '1999-12-01', FALSE, 7)");
    Run(*db, "INSERT INTO T VALUES (3, NULL, NULL, NULL, 8)");

    TVODTextFileOptions semicolons = Options();
    semicolons.Delimiter = ';';
    // The table has three rows, so a limit of two must drop the row with ID 3 from the expected
    // text.
    semicolons.MaxRows = 2;
    TVODTextFileOptions headers = Options();
    headers.Headers = true;
    // The list sets both the choice and the order of columns: N comes before ID although the table
    // declares it last, so row 1, whose N is NULL, becomes ",1".
    headers.Columns = {"N", "ID"};
    TVODTextFileOptions noQuote = Options();
    // A zero quote character turns quoting off, so a"b is written as it stands, with its inner
    // quote not doubled. Only TrueText is replaced here, which is why FALSE keeps its default
    // word.
    noQuote.Quote = 0;
    noQuote.TrueText = "yes";
    noQuote.DateFormat = "dd.mm.yyyy";
    struct Case {
        const char* what;
        TVODTextFileOptions options;
        std::string text;
    };
    // NULL is written as an empty field without quotes, so row 3 is "3,,,,8" and row 1 ends in a
    // bare delimiter. Only the string column is quoted.
    const std::vector<Case> cases = {
        {"defaults", Options(),
         "1,\"a\"\"b\",2000-01-31,TRUE,\r\n"
         "2,\"x<&>'y\",1999-12-01,FALSE,7\r\n"
         "3,,,,8\r\n"},
        {"delimiter and max rows", semicolons,
         "1;\"a\"\"b\";2000-01-31;TRUE;\r\n"
         "2;\"x<&>'y\";1999-12-01;FALSE;7\r\n"},
        {"headers and chosen columns", headers, "\"N\",\"ID\"\r\n,1\r\n7,2\r\n8,3\r\n"},
        {"no quote, own words and dates", noQuote,
         "1,a\"b,31.01.2000,yes,\r\n2,x<&>'y,01.12.1999,FALSE,7\r\n3,,,,8\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Export("T", c.options), c.text);
    }

    TVODTextFileOptions xml = Options(vodtextformat::XML);
    xml.MaxRows = 2;
    xml.Headers = true;
    // Strings keep their quotes inside the element, and the entities are expected without a
    // closing semicolon. A NULL still gets its element, empty, as in <N></N>.
    EXPECT_EQ(Export("T", xml),
              "<columns>\r\n<column>\"ID\"</column>\r\n<column>\"Name\"</column>\r\n"
              "<column>\"D\"</column>\r\n<column>\"B\"</column>\r\n<column>\"N\"</column>\r\n"
              "</columns>\r\n"
              "<row>\r\n<ID>1</ID>\r\n<Name>\"a&quotb\"</Name>\r\n<D>2000-01-31</D>\r\n"
              "<B>TRUE</B>\r\n<N></N>\r\n</row>\r\n"
              "<row>\r\n<ID>2</ID>\r\n<Name>\"x&lt&amp&gt&aposy\"</Name>\r\n<D>1999-12-01</D>\r\n"
              "<B>FALSE</B>\r\n<N>7</N>\r\n</row>\r\n");
}

TEST_F(ImportExportTest, UnicodeExportStartsWithTheMarkAndWritesTwoBytesACharacter) {
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, Name VARCHAR(20))");
    Run(*db, "INSERT INTO T VALUES (1, 'caf\xE9 \x80')");
    const std::string wide =
        Export("T", Options(vodtextformat::Delimited, vodtextencoding::UTF16LE));
    const std::string narrow = "1,\"caf\xE9 \x80\"\r\n";
    // The narrow text has 12 characters, so the wide one must have 2 + 24 = 26 bytes. This is an
    // ASSERT because the substr calls below rely on that length.
    ASSERT_EQ(wide.size(), 2 + 2 * narrow.size());
    EXPECT_EQ(wide.substr(0, 2), "\xFF\xFE");
    // The explicit length is needed because the literal contains zero bytes. Character i starts at
    // byte 2 + 2 * i, so the é at index 6 is found at byte 14 and the euro sign at index 8 at byte
    // 18.
    EXPECT_EQ(wide.substr(2, 6), std::string("1\0,\0\"\0", 6));
    // é is U+00E9; the euro sign of byte 0x80 is U+20AC.
    EXPECT_EQ(wide.substr(2 + 2 * 6, 2), std::string("\xE9\0", 2));
    EXPECT_EQ(wide.substr(2 + 2 * 8, 2), "\xAC\x20");
}

TEST_F(ImportExportTest, EveryExportImportsBackAsEqualRows) {
    const char* columns =
        " (ID INTEGER, Name VARCHAR(40), Amount DECIMAL(12,4), F FLOAT, D DATE, T TIME, "
        "At TIMESTAMP, B BOOLEAN, Notes CLOB)";
    RunSQL(*db, std::string("CREATE TABLE T") + columns);
    // 1.25 and -3.5 are exact in binary, so comparing the float column as text does not depend on
    // rounding.
    Run(*db,
        "INSERT INTO T VALUES (1, 'plain', 12.5, 1.25, DATE '2000-01-31', TIME '13:14:15.167', "
        "TIMESTAMP '2001-02-03 04:05:06.007', TRUE, 'a clob')");
    Run(*db,
        "INSERT INTO T VALUES (2, 'q\"u''o<t>e&s, and ; more', -0.0001, -3.5, DATE '1970-01-01', "
        "TIME '00:00:00', TIMESTAMP '1999-12-31 23:59:59', FALSE, 'line one\r\nline two')");
    Run(*db, "INSERT INTO T VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    // The literal text &amp must itself be escaped on XML export, or it would come back as a
    // single ampersand.
    Run(*db, "INSERT INTO T VALUES (4, 'caf\xE9 \x80', 0, 0, NULL, NULL, NULL, TRUE, '&amp')");
    const TRows expected = Rows("T");
    int copy = 0;
    // Two formats, two encodings and two header settings give the tables C1 to C8. A trace name
    // leads back to its case: C1 to C4 are delimited and C5 to C8 XML, with even numbers having
    // headers.
    for (int32_t format : {vodtextformat::Delimited, vodtextformat::XML})
        for (int32_t encoding : {vodtextencoding::ANSI, vodtextencoding::UTF16LE})
            for (bool headers : {false, true}) {
                const std::string name = "C" + std::to_string(++copy);
                SCOPED_TRACE(name);
                RunSQL(*db, "CREATE TABLE " + name + columns);
                TVODTextFileOptions options = Options(format, encoding);
                options.Headers = headers;
                const std::string text = Export("T", options);
                // The import is not told which encoding was used and has to recognise it from the
                // text. Format and headers stay as exported.
                options.Encoding = vodtextencoding::Detect;
                EXPECT_TRUE(Import(name, text, options));
                EXPECT_EQ(Rows(name), expected) << text;
            }
}

TEST_F(ImportExportTest, ImportReadsLinesFieldsAndHeaders) {
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, Name VARCHAR(20), N INTEGER DEFAULT 5)");
    RunSQL(*db, "CREATE TABLE One (ID INTEGER)");
    TVODTextFileOptions headers = Options();
    headers.Headers = true;
    TVODTextFileOptions two = Options();
    two.MaxRows = 2;
    struct Case {
        const char* what;
        std::string table;
        std::string text;
        TVODTextFileOptions options;
        TRows rows;
    };
    // N defaults to 5, which shows how gaps are filled: a field that is missing, as in row 1, or
    // empty, as in "4,,", leaves the default, while Name, having none, becomes NULL. Unquoted text
    // loses its leading spaces but keeps trailing ones, so "  x y " gives "x y ". A lone \r also
    // ends a line, and the last line needs no ending.
    const std::vector<Case> cases = {
        {"doubled quotes, line ends of every kind, empty lines",
         "T",
         "1,\"a\"\"b\"\r\n\r\n2,  x y \n\n3,\"multi\r\nline\",9\r4,,",
         Options(),
         {{"1", "a\"b", "5"}, {"2", "x y ", "5"}, {"3", "multi\r\nline", "9"}, {"4", "NULL", "5"}}},
        {"a one-column file", "One", "1\r\n2\r\n\r\n3", Options(), {{"1"}, {"2"}, {"3"}}},
        {"headers choose and order the columns; unknown names are ignored",
         "T",
         "N,Nope,ID\r\n8,zzz,1\r\n9,,2\r\n",
         headers,
         {{"1", "NULL", "8"}, {"2", "NULL", "9"}}},
        {"max rows", "T", "1,a\r\n2,b\r\n3,c\r\n", two, {{"1", "a", "5"}, {"2", "b", "5"}}},
        {"XML rows, with unknown elements skipped",
         "T",
         "<other>\r\n<x>1</x>\r\n</other>\r\n<row>\r\n<Name>\"a&amp\"\"b\"</Name>\r\n<ID>1</ID>"
         "\r\n<Nope>1</Nope>\r\n</row>\r\n<row>\r\n<ID>2</ID>\r\n<N/>\r\n</row>\r\n",
         Options(vodtextformat::XML),
         {{"1", "a&\"b", "5"}, {"2", "NULL", "5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share tables, so each starts from an empty one.
        Run(*db, "DELETE FROM " + c.table);
        EXPECT_TRUE(Import(c.table, c.text, c.options));
        EXPECT_EQ(Rows(c.table), c.rows);
    }
}

TEST_F(ImportExportTest, ImportErrorsNameTheLineAndColumnAndKeepNoRow) {
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, D DATE, B BOOLEAN, A DECIMAL(10,2))");
    // This row must outlive each failed import, which is why the count is expected to stay at 1.
    Run(*db, "INSERT INTO T (ID) VALUES (100)");
    const std::string prefix = "904 Error importing the file t.txt into the table T at line ";
    const TVODTextFileOptions xml = Options(vodtextformat::XML);
    struct Case {
        std::string text;
        TVODTextFileOptions options;
        std::string error;
    };
    // Lines and columns count from 1 and point at the start of the bad field or tag: in
    // "2,2000-02-30" the date begins at column 3. The first case has a valid line before the bad
    // one, so it also proves that rows already read are undone. The last text is 7 bytes, ending
    // in half a UTF-16 character; its literal is split so that the digits do not run into the
    // escapes before them.
    const std::vector<Case> cases = {
        {"1,2000-02-28\r\n2,2000-02-30\r\n", Options(),
         prefix + "2 and column 3 (Improperly-formatted date value)"},
        {"1,,maybe\r\n", Options(), prefix + "1 and column 4 (Improperly-formatted boolean value)"},
        {"1,,,1x\r\n", Options(), prefix + "1 and column 5 (Improperly-formatted decimal value)"},
        {"x1,\r\n", Options(), prefix + "1 and column 1 ("},
        {"<row>\r\n<ID>1</ID>\r\n</rwo>\r\n", xml,
         prefix + "3 and column 1 (Invalid ending row tag)"},
        {"<row>\r\n<ID>1</IX>\r\n</row>\r\n", xml,
         prefix + "2 and column 6 (Invalid ending column tag)"},
        {"<row>\r\n<ID><B>1</B></ID>\r\n</row>\r\n", xml,
         prefix + "2 and column 5 (Invalid starting column tag)"},
        {"<row>\r\n<ID 1</ID>\r\n</row>\r\n", xml,
         prefix + "2 and column 1 (Invalid tag character)"},
        {"</row>\r\n", xml, prefix + "1 and column 1 (Invalid ending row tag)"},
        {std::string("\xFF\xFE"
                     "1\0,\0"
                     "2",
                     7),
         Options(), prefix + "0 and column 0 (The import file is truncated or incomplete)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = ErrorOf([&] { Import("T", c.text, c.options); });
        // Only the start is compared, which lets the "x1" case leave the reason after the bracket
        // open.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM T"), (TRows{{"1"}}));
    }

    // A read-only cursor cannot import.
    TVODMemoryStream stream;
    // The text is valid for the table, so the error can come only from the cursor being read-only.
    // The Import helper cannot be used because it opens a writable cursor.
    stream.WriteData("1\r\n", 3);
    stream.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { Cursor("T", true).ImportFromFile(stream, Options()); }).substr(0, 5),
              "1000 ");
}

TEST_F(ImportExportTest, AStopThroughProgressKeepsTheRowsSoFar) {
    RunSQL(*db, "CREATE TABLE T (ID INTEGER)");
    std::string text;
    for (int i = 1; i <= 50; ++i)
        text += std::to_string(i) + "\r\n";
    session->Progress->Interval = 0;
    // Clearing go at 50 percent asks the import to stop. Unlike an error, this makes it return
    // false and keep the rows already added, so the count is checked against loose bounds rather
    // than an exact number.
    session->OnProgress = [&](int32_t percent, bool& go) { go = percent < 50; };
    EXPECT_FALSE(Import("T", text, Options()));
    session->OnProgress = nullptr;
    const TRows rows = Query(*db, "SELECT COUNT(*) FROM T");
    const int count = std::stoi(rows.at(0).at(0));
    EXPECT_GT(count, 10);
    EXPECT_LT(count, 50);
}

// VOD_FUZZ_ROUNDS runs more cases.
TEST_F(ImportExportTest, DamagedFilesGiveEngineErrorsOnlyAndKeepTheTable) {
    const char* roundsText = std::getenv("VOD_FUZZ_ROUNDS");
    // Unset means 30 rounds. atoi gives 0 for text that is not a number, which is raised to one
    // round.
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 30;
    RunSQL(*db, "CREATE TABLE T (ID INTEGER, Name VARCHAR(10), D DATE)");
    Run(*db, "INSERT INTO T VALUES (1, 'kept', DATE '2000-01-01')");
    // The fixed seed makes failures repeatable, and a longer run begins with the same cases as a
    // shorter one.
    std::mt19937 random(47);
    // Damaged text may still import, so success is accepted and may add rows; that is why the
    // count is taken anew before each attempt. On an engine error the count must be unchanged. An
    // exception of another type is not caught and fails the test.
    auto attempt = [&](const std::string& text, int32_t format) {
        const std::string before = Query(*db, "SELECT COUNT(*) FROM T").at(0).at(0);
        try {
            Import("T", text, Options(format));
        } catch (const EVODException&) {
            EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM T").at(0).at(0), before);
        }
        cursors.clear();
    };
    for (int round = 0; round < rounds; ++round) {
        std::string text(random() % 400, '\0');
        // About a quarter of the characters come from digits and the marks both formats use, so
        // that some input gets past the first checks. The index range of 18 takes in the literal's
        // terminating zero; the rest are arbitrary bytes.
        for (char& ch : text)
            ch = static_cast<char>(random() % 4 == 0 ? "0123456789,\"\r\n<>/"[random() % 18]
                                                     : random());
        if (round % 4 == 1)  // odd-length UTF-16
            text = std::string("\xFF\xFE", 2) + text.substr(0, text.size() | 1);
        // Rounds given a UTF-16 mark (1, 5, 9 and so on) are odd, so they go to the XML reader.
        attempt(text, round % 2 == 0 ? vodtextformat::Delimited : vodtextformat::XML);
    }
    // A 10 MB line: one field far longer than the column.
    attempt("2," + std::string(10 * 1024 * 1024, 'x') + "\r\n", vodtextformat::Delimited);
    // Both the Name element and its row are left open, so the text ends in the middle of a 10 MB
    // value.
    attempt("<row><Name>" + std::string(10 * 1024 * 1024, 'x'), vodtextformat::XML);
    // Accepted imports may have added other rows, so the original is checked by its ID and value
    // rather than by a total.
    EXPECT_EQ(Query(*db, "SELECT Name FROM T WHERE ID = 1"), (TRows{{"kept"}}));
}

}  // namespace vodimportexport_test
}  // namespace querytest
