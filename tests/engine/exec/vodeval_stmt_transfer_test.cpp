// IMPORT TABLE and EXPORT TABLE through SQL in a real session on disk: the
// exact bytes an export writes for the statement's clauses, round trips in
// every format and encoding, failures that leave the table unchanged and
// one log record, a table of another database, file names that would leave
// the store, and a stop through progress.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/sql/vodexpr_catalog.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

using enginetest::LogEvents;
using enginetest::ReadBytes;

// Codes expected in the Function field of the log record that a failed statement leaves, one per
// direction.
constexpr int32_t kImportCode = 126;
constexpr int32_t kExportCode = 127;
// T, C and T2 all share this column list, so a file exported from one fills another column by
// column without naming any.
constexpr char kTableT[] = "(ID INTEGER, Name VARCHAR(20), D DATE, B BOOLEAN, N INTEGER)";

class TransferStatementTest : public QueryFixture {
protected:
    // The database and the store are made through the session first, because the table statements
    // run inside D and name S. The three rows differ in what they exercise: a quote inside text
    // with a NULL at the end, a row without NULLs, and a row that is NULL in everything but ID and
    // N.
    void SetUp() override {
        session = &DiskSession();
        RunConfigSQL(*session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        RunConfigSQL(*session, "CREATE STORE S AS LOCAL PATH '" + StorePath() + "'");
        db = &OpenDatabase(*session, "D");
        RunSQL(*db, std::string("CREATE TABLE T ") + kTableT);
        Run(*db, "INSERT INTO T VALUES (1, 'a\"b', DATE '2000-01-31', TRUE, NULL)");
        Run(*db, "INSERT INTO T VALUES (2, 'c', DATE '2000-02-01', FALSE, 7)");
        Run(*db, "INSERT INTO T VALUES (3, NULL, NULL, NULL, 8)");
    }

    std::string StorePath() const { return folder.Path() + "/S/"; }
    // Gives the file back undecoded, so line ends, quotes and the zero bytes of a wide file all
    // count in a comparison.
    std::string File(const std::string& name) const {
        const std::vector<unsigned char> bytes = ReadBytes(StorePath() + name);
        return std::string(bytes.begin(), bytes.end());
    }
    // A stream does not create directories, so the store's folder is made first. Binary mode keeps
    // "\r\n" as written, and the unnamed stream closes at the end of its statement, before an
    // import opens the file.
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(StorePath());
        std::ofstream(StorePath() + name, std::ios::binary) << bytes;
    }
    // Sorted by ID, so two tables compare equal whatever order their rows were stored in.
    TRows Rows(const std::string& table) {
        return Query(*db, "SELECT * FROM " + table + " ORDER BY ID");
    }
    // The error of a statement in D, and the log records it left.
    std::string Failure(const std::string& sql, std::vector<TVODLogEvent>& records) {
        // The log already holds earlier records, so its length is noted and that many are cut from
        // the front afterwards. With 4 records before and 5 after, just the fifth is returned.
        const size_t before = LogEvents(*session).size();
        const std::string error = ErrorOf([&] { RunSQL(*db, sql); });
        records = LogEvents(*session);
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(before));
        return error;
    }

    TVODLocalSessionManager* session = nullptr;
    TVODLocalDatabaseManager* db = nullptr;
};

// Builds the expected UTF-16 little-endian bytes: the mark FF FE, then each character followed by
// a zero byte, so "1," becomes FF FE 31 00 2C 00. That is enough for the plain ASCII text used
// here.
std::string Wide(const std::string& text) {
    std::string wide = "\xFF\xFE";
    for (char ch : text) {
        wide.push_back(ch);
        wide.push_back('\0');
    }
    return wide;
}

// A NULL is written as an empty field without quotes, which is why row 1 ends in a delimiter. Of
// ';;' the first character alone is used, and an empty delimiter leaves the comma in force.
TEST_F(TransferStatementTest, ExportWritesWhatTheClausesAsk) {
    const struct {
        std::string Clauses;
        // A std::string, since the wide case contains zero bytes that would end a C string early.
        std::string Bytes;
    } cases[] = {
        {"", "1,\"a\"\"b\",2000-01-31,TRUE,\r\n2,\"c\",2000-02-01,FALSE,7\r\n3,,,,8\r\n"},
        {"DELIMITER CHAR ';;' MAX ROWS 2",
         "1;\"a\"\"b\";2000-01-31;TRUE;\r\n2;\"c\";2000-02-01;FALSE;7\r\n"},
        {"(N, ID, B) QUOTE CHAR '' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n' INCLUDE HEADERS",
         "N,ID,B\r\n,1,y\r\n7,2,n\r\n8,3,\r\n"},
        {"DELIMITER CHAR '' DATE FORMAT 'dd.mm.yyyy' DECIMAL CHAR '' MAX ROWS 1",
         "1,\"a\"\"b\",31.01.2000,TRUE,\r\n"},
        {"ENCODING UNICODE MAX ROWS 1", Wide("1,\"a\"\"b\",2000-01-31,TRUE,\r\n")},
        {"FORMAT XML MAX ROWS 1",
         "<row>\r\n<ID>1</ID>\r\n<Name>\"a&quotb\"</Name>\r\n<D>2000-01-31</D>\r\n<B>TRUE</B>\r\n"
         "<N></N>\r\n</row>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Clauses);
        // Every case writes to the same name, so a shorter export also has to replace a longer one
        // completely.
        RunSQL(*db, "EXPORT TABLE T TO \"t.txt\" IN STORE S " + c.Clauses);
        EXPECT_EQ(File("t.txt"), c.Bytes);
    }
    // Nothing is left under the temporary name.
    EXPECT_FALSE(std::filesystem::exists(StorePath() + "t.txt.Tmp"));
}

TEST_F(TransferStatementTest, ExportedFilesImportBackAsEqualRows) {
    // Row 4 adds what each format could damage: a comma for the delimited files, < & > for XML, an
    // apostrophe, a byte above ASCII for the encodings, and a negative number.
    Run(*db, "INSERT INTO T VALUES (4, 'x<&>,''y\xE9', DATE '1999-12-01', FALSE, -3)");
    for (const char* clauses :
         {"", "ENCODING UNICODE", "FORMAT XML", "FORMAT XML ENCODING UNICODE"}) {
        SCOPED_TRACE(clauses);
        // C is created and dropped in each round, so rows from one format cannot make up for rows
        // lost in the next.
        RunSQL(*db, std::string("CREATE TABLE C ") + kTableT);
        RunSQL(*db, std::string("EXPORT TABLE T TO \"f.txt\" IN STORE S ") + clauses);
        RunSQL(*db, std::string("IMPORT TABLE C FROM \"f.txt\" IN STORE S ") + clauses);
        EXPECT_EQ(Rows("C"), Rows("T"));
        RunSQL(*db, "DROP TABLE C");
    }
    // Headers name the columns to fill; a one-column file imports too.
    RunSQL(*db, "CREATE TABLE One (Name VARCHAR(10))");
    // The first line names the column and gives no row. The quoted field with its doubled quote
    // reads as p"q, and the bare r is accepted without quotes.
    WriteFile("one.txt", "Name\r\n\"p\"\"q\"\r\nr\r\n");
    RunSQL(*db, "IMPORT TABLE One FROM \"one.txt\" IN STORE S USE HEADERS");
    EXPECT_EQ(Query(*db, "SELECT Name FROM One ORDER BY Name"), (TRows{{"p\"q"}, {"r"}}));
}

TEST_F(TransferStatementTest, AFailedImportKeepsNoRowAndLogsOnce) {
    const struct {
        const char* File;
        const char* Clauses;
        std::string Error;
    } cases[] = {
        {"5,e,2000-02-01,TRUE,1\r\n6,f,2000-02-30,TRUE,1\r\n", "",
         "904 Error importing the file t.txt into the table T at line 2 and column 5 "
         "(Improperly-formatted date value)"},
        {"<row>\r\n<ID>5</ID>\r\n</row>\r\n<row>\r\n<ID>6</ID>\r\n</rwo>\r\n", "FORMAT XML",
         "904 Error importing the file t.txt into the table T at line 6 and column 1 "
         "(Invalid ending row tag)"},
    };
    const TRows before = Rows("T");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Clauses);
        WriteFile("t.txt", c.File);
        std::vector<TVODLogEvent> records;
        EXPECT_EQ(
            Failure(std::string("IMPORT TABLE T FROM \"t.txt\" IN STORE S ") + c.Clauses, records),
            c.Error);
        // Asserted, not just expected, because the next line reads records[0].
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Function, kImportCode);
        EXPECT_EQ(Rows("T"), before);
    }
}

TEST_F(TransferStatementTest, RefusedStatementsChangeNothingAndLogOnce) {
    RunSQL(*db, "CREATE TABLE R (ID INTEGER) READONLY");
    // The file exists, so the refusal of R comes from the table and not from a missing file.
    WriteFile("t.txt", "9\r\n");
    const struct {
        std::string Sql;
        // Compared as a prefix: "1306 " fixes the code but not the wording, and an empty text
        // matches any error, which leaves the "no error" check to prove that the statement failed.
        std::string Error;
        int32_t Code;
    } cases[] = {
        {"IMPORT TABLE R FROM \"t.txt\" IN STORE S",
         "403 The table R is read-only and this operation cannot be performed (IMPORT TABLE R)",
         kImportCode},
        {"IMPORT TABLE T FROM \"../x.txt\" IN STORE S", "1306 ", kImportCode},
        {"EXPORT TABLE T TO \"../x.txt\" IN STORE S", "1306 ", kExportCode},
        {"EXPORT TABLE Nope TO \"n.txt\" IN STORE S", "", kExportCode},
        {"EXPORT TABLE T TO \"n.txt\" IN STORE Nope", "", kExportCode},
        {"IMPORT TABLE T FROM \"missing.txt\" IN STORE S", "", kImportCode},
    };
    const TRows before = Rows("T");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::vector<TVODLogEvent> records;
        const std::string error = Failure(c.Sql, records);
        EXPECT_NE(error, "no error");
        EXPECT_EQ(error.substr(0, c.Error.size()), c.Error);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Function, c.Code);
    }
    EXPECT_EQ(Rows("T"), before);
    EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM R"), (TRows{{"0"}}));
    // From the store's folder S, "../x.txt" would land here, one level up.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/x.txt"));
    EXPECT_FALSE(std::filesystem::exists(StorePath() + "n.txt"));
    EXPECT_FALSE(std::filesystem::exists(StorePath() + "n.txt.Tmp"));
}

TEST_F(TransferStatementTest, ATableOfAnotherDatabaseLeavesTheCurrentOneAsItWas) {
    RunConfigSQL(*session, "CREATE DATABASE Other PATH '" + folder.Path() + "/Other/'");
    TVODLocalDatabaseManager& other = OpenDatabase(*session, "Other");
    // T2 exists in Other alone and T in D alone, so looking a name up in the wrong database would
    // change the outcome of both imports below.
    RunSQL(other, std::string("CREATE TABLE T2 ") + kTableT);
    RunSQL(*db, "EXPORT TABLE T TO \"t.txt\" IN STORE S");

    // Each statement runs under one context, as a script's statements do.
    TVODEvaluatorContext context;
    context.SetDatabase(db);
    // Compiles under a catalog read and drops the statement's references before that read ends,
    // then executes under the shared context. ErrorOf turns an exception into text, so the
    // expression is released after a failure too, while the statement that owns the tree is still
    // alive.
    auto run = [&](const std::string& sql) {
        TVODCatalogStatement statement(nullptr);
        statement.SetCatalog(&db->Catalog());
        statement.User = session->CurrentUser();
        statement.SetText(sql);
        db->BeginCatalogRead();
        statement.Compile();
        statement.ReleaseReferences();
        db->EndCatalogRead();
        TVODLocalExprEvaluator& evaluator = session->GetEvaluator();
        TVODContextSwap swap(evaluator, &context);
        const std::string error = ErrorOf([&] { evaluator.ExecuteStatement(*statement.Tree()); });
        evaluator.ReleaseExpression(statement.Tree());
        return error;
    };
    // Whatever the import opens in Other it must close again, so the count has to match after the
    // success and after the failure.
    const int32_t opened = other.OpenCount();
    EXPECT_EQ(run("IMPORT TABLE Other.T2 FROM \"t.txt\" IN STORE S"), "no error");
    EXPECT_EQ(context.CurrentDatabase, db);
    EXPECT_EQ(other.OpenCount(), opened);
    EXPECT_EQ(Query(other, "SELECT * FROM T2 ORDER BY ID"), Rows("T"));

    const std::string error = run("IMPORT TABLE Other.T FROM \"t.txt\" IN STORE S");
    EXPECT_EQ(error.substr(0, 4), "401 ") << error;
    EXPECT_EQ(context.CurrentDatabase, db);
    EXPECT_EQ(other.OpenCount(), opened);
}

// The first export runs before the progress handler is set, or it would be stopped as well.
TEST_F(TransferStatementTest, AStopKeepsTheImportedRowsAndThePreviousExport) {
    RunSQL(*db, "EXPORT TABLE T TO \"old.txt\" IN STORE S");
    const std::string old = File("old.txt");
    RunSQL(*db, std::string("CREATE TABLE C ") + kTableT);
    std::vector<std::string> messages;
    session->OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    session->Progress->Interval = 0;
    // Asks for a stop at the first report of 50 per cent or more, which falls after some of the
    // three rows but before the last.
    session->OnProgress = [](int32_t percent, bool& go) { go = percent < 50; };

    RunSQL(*db, "IMPORT TABLE C FROM \"old.txt\" IN STORE S");
    EXPECT_EQ(messages.back(), "The import of the table C did not complete");
    const TRows kept = Rows("C");
    // Unlike a failed import, a stopped one keeps what it has read: at least one row, but fewer
    // than three.
    EXPECT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), Rows("T").size());

    RunSQL(*db, "EXPORT TABLE C TO \"old.txt\" IN STORE S");
    EXPECT_EQ(messages.back(), "The export of the table C did not complete");
    // C holds fewer rows than the old file, so equal bytes show that the stopped export never
    // replaced it.
    EXPECT_EQ(File("old.txt"), old);
    EXPECT_FALSE(std::filesystem::exists(StorePath() + "old.txt.Tmp"));
    session->OnProgress = nullptr;
}

}  // namespace
}  // namespace querytest
