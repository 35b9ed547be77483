// Columns whose values the engine derives or converts (computed and
// generated columns, decimals) read back through SQL as they were defined,
// in the session that wrote them and after the engine restarted.

#include <fstream>

#include "platform/db/fields.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/recordbuffer.h"

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class QueryColumnsTest : public DemoComponentsTest {
protected:
    TVODQuery& NewQuery(const std::string& sql) { return Keep(DemoQuery(sql)); }

    // The rows of a query, each as its fields' texts joined by "|".
    std::vector<std::string> Rows(const std::string& sql) {
        TVODQuery& query = NewQuery(sql);
        query.Open();
        std::vector<std::string> rows;
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            for (int32_t i = 0; i < query.Fields()->Count(); ++i)
                row += (i ? "|" : "") + (*query.Fields())[i]->AsString();
            rows.push_back(row);
        }
        query.Close();
        return rows;
    }

    // Frees every component and stops the engine, then connects database
    // component "DB" to Demo again.
    TVODDatabase& Restart() {
        dataSets.clear();
        databases.clear();
        sessions.clear();
        Instance().SetActive(false);
        NewSession();
        return NewDatabase("DB", "Demo");
    }
};

// A computed column takes no place in the row: the stored column after it
// keeps its own value, whether or not the computed expression has been
// compiled when the row is read.
TEST_F(QueryColumnsTest, ComputedColumnsReadTheirExpressionNotTheirNeighbour) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE C (ID INTEGER, D INTEGER COMPUTED ALWAYS AS ID * 2, V VARCHAR(10))");
    db.Execute("INSERT INTO C (ID, V) VALUES (21, 'abc')");
    EXPECT_EQ((std::vector<std::string>{"21|42|abc"}), Rows("SELECT ID, D, V FROM C"));

    TVODDatabase& again = Restart();
    EXPECT_EQ((std::vector<std::string>{"21|42|abc"}), Rows("SELECT ID, D, V FROM C"));
    again.Execute("UPDATE C SET V = 'xyz'");
    EXPECT_EQ((std::vector<std::string>{"21|42|xyz"}), Rows("SELECT ID, D, V FROM C"));
    again.Execute("UPDATE C SET ID = 5");
    EXPECT_EQ((std::vector<std::string>{"5|10|xyz"}), Rows("SELECT * FROM C"));

    Restart();
    EXPECT_EQ((std::vector<std::string>{"5|10|xyz"}), Rows("SELECT ID, D, V FROM C"));
}

// An UPDATE recomputes the generated columns that read a changed column,
// and a generated column that reads another (Z reads Y, defined after it)
// after that one; the others keep their stored values.
TEST_F(QueryColumnsTest, UpdateRecomputesGeneratedColumnsInDependencyOrder) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE T (ID INTEGER, Z INTEGER GENERATED ALWAYS AS (Y + 1), X INTEGER, "
        "Y INTEGER GENERATED ALWAYS AS (X * 2), W INTEGER GENERATED ALWAYS AS (ID * 10), "
        "N VARCHAR(10))");
    db.Execute("INSERT INTO T (ID, X, N) VALUES (1, 3, 'a'), (2, 4, 'b')");
    EXPECT_EQ((std::vector<std::string>{"1|3|6|7|10|a", "2|4|8|9|20|b"}),
              Rows("SELECT ID, X, Y, Z, W, N FROM T ORDER BY ID"));

    EXPECT_EQ(db.Execute("UPDATE T SET X = 50 WHERE ID = 1"), 1);
    EXPECT_EQ((std::vector<std::string>{"1|50|100|101|10|a", "2|4|8|9|20|b"}),
              Rows("SELECT ID, X, Y, Z, W, N FROM T ORDER BY ID"));
    db.Execute("UPDATE T SET N = 'c', ID = ID + 2");
    EXPECT_EQ((std::vector<std::string>{"3|50|100|101|30|c", "4|4|8|9|40|c"}),
              Rows("SELECT ID, X, Y, Z, W, N FROM T ORDER BY ID"));
    db.Execute("UPDATE T SET X = NULL WHERE ID = 4");
    EXPECT_EQ((std::vector<std::string>{"4|||"}), Rows("SELECT ID, X, Y, Z FROM T WHERE ID = 4"));

    Restart();
    EXPECT_EQ((std::vector<std::string>{"3|50|100|101|30|c", "4||||40|c"}),
              Rows("SELECT ID, X, Y, Z, W, N FROM T ORDER BY ID"));
}

// A generated column is stored as its expression gives it for the row as
// written, also when it reads a computed column (or a chain of them, or a
// generated column that reads one) whose value follows from a column the
// statement set. Each case makes its table, writes it and reads it back.
TEST_F(QueryColumnsTest, GeneratedColumnsFollowTheComputedColumnsTheyRead) {
    TVODDatabase& db = DemoDatabase(0);
    const std::string computedThenGenerated =
        "CREATE TABLE G (ID INTEGER, D INTEGER COMPUTED ALWAYS AS ID * 2, "
        "E INTEGER GENERATED ALWAYS AS (D + 1), V VARCHAR(10))";
    const std::string rowsOneAndTwo = "INSERT INTO G (ID, V) VALUES (1, 'a'), (2, 'b')";
    const std::string readBack = "SELECT ID, D, E, V FROM G ORDER BY V";
    struct Case {
        const char* name;
        std::string create;
        std::vector<std::string> statements;
        std::string query;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"update of the column read",
         computedThenGenerated,
         {rowsOneAndTwo, "UPDATE G SET ID = 7 WHERE ID = 2"},
         readBack,
         {"1|2|3|a", "7|14|15|b"}},
        {"update of every row",
         computedThenGenerated,
         {rowsOneAndTwo, "UPDATE G SET ID = ID + 10"},
         readBack,
         {"11|22|23|a", "12|24|25|b"}},
        {"the condition reads the computed column first",
         computedThenGenerated,
         {rowsOneAndTwo, "UPDATE G SET ID = 7 WHERE D = 4"},
         readBack,
         {"1|2|3|a", "7|14|15|b"}},
        {"the new value reads the computed column",
         computedThenGenerated,
         {rowsOneAndTwo, "UPDATE G SET ID = D WHERE ID = 2"},
         readBack,
         {"1|2|3|a", "4|8|9|b"}},
        {"update of another column",
         computedThenGenerated,
         {rowsOneAndTwo, "UPDATE G SET V = 'c' WHERE ID = 2"},
         readBack,
         {"1|2|3|a", "2|4|5|c"}},
        {"insert with and without the column read",
         computedThenGenerated,
         {"INSERT INTO G (ID, V) VALUES (3, 'a')", "INSERT INTO G (V) VALUES ('b')",
          "UPDATE G SET ID = 5 WHERE V = 'b'"},
         readBack,
         {"3|6|7|a", "5|10|11|b"}},
        {"update to NULL",
         computedThenGenerated,
         {rowsOneAndTwo, "UPDATE G SET ID = NULL WHERE ID = 2"},
         readBack,
         {"1|2|3|a", "NULL|NULL|NULL|b"}},
        {"a chain of two computed columns",
         "CREATE TABLE G (ID INTEGER, D INTEGER COMPUTED ALWAYS AS ID * 2, "
         "F INTEGER COMPUTED ALWAYS AS D + 10, E INTEGER GENERATED ALWAYS AS (F + 1), "
         "V VARCHAR(10))",
         {rowsOneAndTwo, "UPDATE G SET ID = 7 WHERE ID = 2"},
         "SELECT ID, D, F, E FROM G ORDER BY V",
         {"1|2|12|13", "7|14|24|25"}},
        {"a generated column reading a generated one",
         "CREATE TABLE G (ID INTEGER, H INTEGER GENERATED ALWAYS AS (E * 10), "
         "D INTEGER COMPUTED ALWAYS AS ID * 2, E INTEGER GENERATED ALWAYS AS (D + 1), "
         "V VARCHAR(10))",
         {rowsOneAndTwo, "UPDATE G SET ID = 7 WHERE ID = 2"},
         "SELECT ID, D, E, H FROM G ORDER BY V",
         {"1|2|3|30", "7|14|15|150"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute(c.create);
        for (const std::string& statement : c.statements)
            db.Execute(statement);
        EXPECT_EQ(QueryRows(c.query), c.rows);
        db.Execute("DROP TABLE G");
    }
}

// A row edited and posted through a table component, and one appended
// through it, store the generated column from the computed one.
TEST_F(QueryColumnsTest, GeneratedColumnsFollowARowPostedThroughATable) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE G (ID INTEGER, D INTEGER COMPUTED ALWAYS AS ID * 2, "
        "E INTEGER GENERATED ALWAYS AS (D + 1), V VARCHAR(10))");
    db.Execute("INSERT INTO G (ID, V) VALUES (1, 'a'), (2, 'b')");
    TVODTable& table = Keep(OpenDemoTable("G"));
    ASSERT_TRUE(table.Locate("V", Variant("b"), TLocateOptions{}));
    table.Edit();
    table.FieldByName("ID")->SetAsInteger(7);
    table.Post();
    table.Append();
    table.FieldByName("ID")->SetAsInteger(4);
    table.FieldByName("V")->SetAsString("c");
    table.Post();
    table.Close();
    EXPECT_EQ(QueryRows("SELECT ID, D, E, V FROM G ORDER BY V"),
              (std::vector<std::string>{"1|2|3|a", "7|14|15|b", "4|8|9|c"}));
}

// A decimal keeps four decimals at most: a larger scale is refused where it
// is written, before anything is made, never dropped to 0.
TEST_F(QueryColumnsTest, DecimalScaleAboveFourIsRefusedAndFourIsExact) {
    TVODDatabase& db = DemoDatabase(0);
    for (const char* sql :
         {"CREATE TABLE X (A DECIMAL(19,5))", "CREATE TABLE X (ID INTEGER, A NUMERIC(10, 12))",
          "SELECT CAST(1.23456 AS DECIMAL(19,5)) AS V FROM Companies"}) {
        const std::string error = ErrorOf([&] { db.Execute(sql); });
        EXPECT_NE(error.find("EVODError 700 "), std::string::npos) << sql << ": " << error;
        EXPECT_NE(error.find("the scale is above the maximum of 4"), std::string::npos) << error;
    }
    EXPECT_EQ(ErrorOf([&] { Rows("SELECT * FROM X"); }).substr(0, 14), "EVODError 700 ");

    db.Execute("CREATE TABLE X (ID INTEGER, A DECIMAL(19,4))");
    const std::string added =
        ErrorOf([&] { db.Execute("ALTER TABLE X ADD COLUMN B DECIMAL(19,5)"); });
    EXPECT_NE(added.find("the scale is above the maximum of 4"), std::string::npos) << added;
    db.Execute("INSERT INTO X (ID, A) VALUES (1, 1.2345), (2, -123456789.0001)");
    EXPECT_EQ((std::vector<std::string>{"1|1.2345", "2|-123456789.0001"}),
              Rows("SELECT ID, CAST(A AS VARCHAR(30)) FROM X ORDER BY ID"));
    Restart();
    EXPECT_EQ((std::vector<std::string>{"1|1.2345|2.469", "2|-123456789.0001|-246913578.0002"}),
              Rows("SELECT ID, CAST(A AS VARCHAR(30)), CAST(A * 2 AS VARCHAR(30)) FROM X "
                   "ORDER BY ID"));
}

// A decimal field reads as its BCD record says, through every accessor: in
// a stored table, in an ordered result and in a select list that computes,
// at each scale, with nulls, signs and the currency range's ends; an edited
// value reads back before and after its post, and an OnValidate handler
// reads the value being written, not the row's.
TEST_F(QueryColumnsTest, DecimalFieldsReadWhatTheirBcdRecordHolds) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE X (ID INTEGER, A DECIMAL(19,0), B DECIMAL(19,2), C DECIMAL(10,3), "
        "D DECIMAL(19,4))");
    db.Execute(
        "INSERT INTO X (ID, A, B, C, D) VALUES (1, 7, 7.25, 1.125, 0.0001), "
        "(2, -7, -7.25, -1.125, -0.0001), (3, NULL, 0, NULL, 0), "
        "(4, 922337203685477, 92233720368547.75, 9999999.999, 99999999999.9999), "
        "(5, -922337203685477, -92233720368547.75, -9999999.999, -99999999999.9999), "
        "(6, 12, 0.5, 0.005, 2.5)");
    const auto recordOf = [](TField& field, bool& isNull) {
        uint8_t buffer[sizeof(recordbuffer::TBcd)] = {};
        isNull = !field.GetData(buffer);
        int64_t scaled = 0;
        if (!isNull) {
            EXPECT_TRUE(recordbuffer::BcdToCurrency(recordbuffer::ReadBcd(buffer), scaled))
                << field.FieldName();
        }
        return scaled;
    };
    int32_t decimalsRead = 0;
    const auto checkRows = [&](TDataSet& dataSet, const std::string& what) {
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            for (int32_t i = 0; i < dataSet.Fields()->Count(); ++i) {
                TField& field = *(*dataSet.Fields())[i];
                if (field.DataType() != ftBCD)
                    continue;
                SCOPED_TRACE(what + " " + field.FieldName() + " of " +
                             dataSet.FieldByName("ID")->AsString());
                bool isNull = false;
                const int64_t scaled = recordOf(field, isNull);
                ASSERT_EQ(field.IsNull(), isNull);
                EXPECT_EQ(field.AsCurrency().Scaled, isNull ? 0 : scaled);
                EXPECT_EQ(field.AsString(),
                          isNull ? "" : FloatToStr(Currency::FromScaled(scaled).ToDouble()));
                ++decimalsRead;
            }
        }
    };
    const std::string select =
        "SELECT ID, A, B, C, D, B * 3 AS E, D / 7 AS F, A - C AS G, CAST(B AS DECIMAL(19,1)) AS H "
        "FROM X";
    for (const std::string& sql : {select, select + " ORDER BY C DESC, ID"}) {
        TVODQuery& query = NewQuery(sql);
        query.Open();
        checkRows(query, sql);
        query.Close();
    }
    EXPECT_EQ(decimalsRead, 2 * 6 * 8);
    EXPECT_EQ((std::vector<std::string>{
                  "1|7|7.25|1.125|0.0001", "2|-7|-7.25|-1.125|-0.0001", "3||0||0",
                  "4|922337203685477|92233720368547.8|9999999.999|99999999999.9999",
                  "5|-922337203685477|-92233720368547.8|-9999999.999|-99999999999.9999",
                  "6|12|0.5|0.005|2.5"}),
              Rows("SELECT ID, A, B, C, D FROM X ORDER BY ID"));

    auto table = OpenDemoTable("X");
    checkRows(*table, "table");
    TField& b = *table->FieldByName("B");
    std::vector<int64_t> validated;
    b.OnValidate = [&](TField* sender) { validated.push_back(sender->AsCurrency().Scaled); };
    table->First();
    table->Edit();
    b.SetAsCurrency(Currency::FromScaled(-123400));
    EXPECT_EQ(validated, (std::vector<int64_t>{-123400}));
    EXPECT_EQ(b.AsCurrency().Scaled, -123400);
    table->Post();
    EXPECT_EQ(b.AsString(), "-12.34");
    checkRows(*table, "edited table");
    table->Close();
    EXPECT_EQ((std::vector<std::string>{"1|-12.34"}), Rows("SELECT ID, B FROM X WHERE ID = 1"));
}

// Text and whole-number fields read as their records say, through every
// accessor: in a stored table, an ordered result and a select list that
// computes, with nulls, empty and full-width texts, a zero byte inside a
// text, and each integer width's ends; an edited value reads back before
// and after its post, an OnValidate handler reads the value being written,
// and a calculated field reads its own record.
TEST_F(QueryColumnsTest, TextAndIntegerFieldsReadWhatTheirRecordsHold) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE X (ID INTEGER, S SMALLINT, B BIGINT, V VARCHAR(5), C CHAR(3))");
    db.Execute(
        "INSERT INTO X (ID, S, B, V, C) VALUES (1, 7, 7, 'abcde', 'xyz'), "
        "(2, -32768, -9223372036854775808, '', ''), (3, 32767, 9223372036854775807, NULL, NULL), "
        "(-2147483648, NULL, NULL, 'a', 'b'), (2147483647, 0, 0, ' ', ' ')");
    // A zero byte stored inside a text: the record ends the text there.
    db.Execute(std::string("INSERT INTO X (ID, V, C) VALUES (4, 'ab") + '\0' + "cd', 'q" + '\0' +
               "r')");
    const auto recordText = [](TField& field, bool& isNull) {
        std::vector<uint8_t> buffer(field.DataSize() + 1, 0);
        isNull = !field.GetData(buffer.data());
        return isNull ? std::string() : recordbuffer::ReadText(buffer.data(), field.Size());
    };
    const auto recordInteger = [](TField& field, bool& isNull) -> int64_t {
        uint8_t buffer[8] = {};
        isNull = !field.GetData(buffer);
        if (isNull)
            return 0;
        switch (field.DataType()) {
            case ftSmallint:
                return recordbuffer::ReadSmallInt(buffer);
            case ftLargeint:
                return recordbuffer::ReadInt64(buffer);
            default:
                return recordbuffer::ReadInteger(buffer);
        }
    };
    int32_t textsRead = 0;
    int32_t integersRead = 0;
    std::vector<std::string> seen;
    const auto checkRows = [&](TDataSet& dataSet, const std::string& what) {
        seen.clear();
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            std::string row;
            for (int32_t i = 0; i < dataSet.Fields()->Count(); ++i) {
                TField& field = *(*dataSet.Fields())[i];
                SCOPED_TRACE(what + " " + field.FieldName() + " of " +
                             dataSet.FieldByName("ID")->AsString());
                bool isNull = false;
                const TFieldType type = field.DataType();
                if (type != ftSmallint && type != ftInteger && type != ftLargeint) {
                    const std::string text = recordText(field, isNull);
                    ASSERT_EQ(field.IsNull(), isNull);
                    EXPECT_EQ(field.AsString(), text);
                    ++textsRead;
                } else {
                    const int64_t value = recordInteger(field, isNull);
                    ASSERT_EQ(field.IsNull(), isNull);
                    EXPECT_EQ(field.AsLargeInt(), value);
                    EXPECT_EQ(field.AsString(), isNull ? "" : std::to_string(value));
                    ++integersRead;
                }
                row += (i > 0 ? "|" : "") + (field.IsNull() ? "-" : field.AsString());
            }
            seen.push_back(row);
        }
    };
    const std::vector<std::string> expected = {
        "-2147483648|-|-|a|b  ",           "1|7|7|abcde|xyz", "2|-32768|-9223372036854775808||   ",
        "3|32767|9223372036854775807|-|-", "4|-|-|ab|q",      "2147483647|0|0| |   "};
    const std::string select = "SELECT ID, S, B, V, C FROM X";
    for (const std::string& sql : {select + " ORDER BY ID", select + " ORDER BY V DESC, ID"}) {
        TVODQuery& query = NewQuery(sql);
        query.Open();
        checkRows(query, sql);
        if (sql == select + " ORDER BY ID") {
            EXPECT_EQ(seen, expected);
        }
        query.Close();
    }
    TVODQuery& computed = NewQuery(
        "SELECT ID, CAST(S AS INTEGER) + 1 AS S1, B + 0 AS B1, V || C AS VC FROM X ORDER BY ID");
    computed.Open();
    checkRows(computed, "computed");
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "-2147483648|-|-|ab  ", "1|8|7|abcdexyz", "2|-32767|-9223372036854775808|   ",
                  "3|32768|9223372036854775807|-", "4|-|-|ab", "2147483647|1|0|    "}));
    computed.Close();
    EXPECT_EQ(textsRead, 2 * 6 * 2 + 6);
    EXPECT_EQ(integersRead, 2 * 6 * 3 + 6 * 3);

    // Persistent fields, with a calculated one of each kind.
    auto table = DemoTable("X");
    const auto addField = [&](TField* field, const std::string& name, int32_t size,
                              TFieldKind kind) {
        field->SetFieldName(name);
        if (size > 0)
            field->SetSize(size);
        field->SetFieldKind(kind);
        field->SetDataSet(table.get());
        return field;
    };
    addField(new TIntegerField(table.get()), "ID", 0, fkData);
    addField(new TSmallintField(table.get()), "S", 0, fkData);
    addField(new TLargeintField(table.get()), "B", 0, fkData);
    addField(new TStringField(table.get()), "V", 5, fkData);
    addField(new TStringField(table.get()), "C", 3, fkData);
    TField* twice = addField(new TIntegerField(table.get()), "Twice", 0, fkCalculated);
    TField* label = addField(new TStringField(table.get()), "Label", 4, fkCalculated);
    table->OnCalcFields = [&](TDataSet* dataSet) {
        TField* small = dataSet->FieldByName("S");
        if (!small->IsNull()) {
            twice->SetAsInteger(small->AsInteger() * 2);
            label->SetAsString("#" + small->AsString());
        }
    };
    table->Open();
    checkRows(*table, "table");
    EXPECT_EQ(textsRead, 2 * 6 * 2 + 6 + 6 * 3);
    EXPECT_EQ(integersRead, 2 * 6 * 3 + 6 * 3 + 6 * 4);
    table->Locate("ID", Variant(3), {});
    EXPECT_EQ(twice->AsString(), "65534");
    EXPECT_EQ(label->AsString(), "#327");
    table->Locate("ID", Variant(4), {});
    EXPECT_TRUE(twice->IsNull());
    EXPECT_EQ(label->AsString(), "");
    table->First();
    EXPECT_EQ(twice->AsString(), "14");
    EXPECT_EQ(label->AsString(), "#7");
    TField& v = *table->FieldByName("V");
    TField& s = *table->FieldByName("S");
    std::vector<std::string> validated;
    v.OnValidate = [&](TField* sender) { validated.push_back(sender->AsString()); };
    s.OnValidate = [&](TField* sender) { validated.push_back(sender->AsString()); };
    table->Edit();
    v.SetAsString("new");
    s.SetAsInteger(-5);
    EXPECT_EQ(validated, (std::vector<std::string>{"new", "-5"}));
    EXPECT_EQ(v.AsString(), "new");
    EXPECT_EQ(s.AsInteger(), -5);
    EXPECT_EQ(table->FieldByName("B")->AsLargeInt(), 7);
    table->Post();
    EXPECT_EQ(v.AsString(), "new");
    EXPECT_EQ(twice->AsString(), "-10");
    EXPECT_EQ(label->AsString(), "#-5");
    table->Append();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.AsString(), "");
    EXPECT_TRUE(s.IsNull());
    table->Cancel();
    table->Close();
    EXPECT_EQ((std::vector<std::string>{"1|-5|new"}), Rows("SELECT ID, S, V FROM X WHERE ID = 1"));
}

// Resident memory of this process in bytes.
int64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Page and block sizes from SQL are bounded, as every cached page takes that
// many bytes; buffer sizes are caps that the caches grow towards as rows
// are read, so a huge one costs nothing until the rows are there.
TEST_F(QueryColumnsTest, TableSizeClausesAreBoundedAndBufferSizesAreOnlyCaps) {
    TVODDatabase& db = DemoDatabase(0);
    struct Case {
        const char* clause;
        const char* message;
    } cases[] = {
        {"INDEX PAGE SIZE 2147483647", "the index page size is above the maximum of 65536"},
        {"INDEX PAGE SIZE 1000000000", "the index page size is above the maximum of 65536"},
        {"INDEX PAGE SIZE 65544", "the index page size is above the maximum of 65536"},
        {"BLOB BLOCK SIZE 2147483647", "the BLOB block size is above the maximum of 65536"},
        {"PUBLISH BLOCK SIZE 1000000", "the published updates log block size is above"},
    };
    for (const Case& c : cases) {
        const std::string create = ErrorOf(
            [&] { db.Execute(std::string("CREATE TABLE Big (ID INTEGER, B CLOB) ") + c.clause); });
        EXPECT_EQ(create.substr(0, 14), "EVODError 700 ") << c.clause << ": " << create;
        EXPECT_NE(create.find(c.message), std::string::npos) << create;
        EXPECT_EQ(ErrorOf([&] { Rows("SELECT * FROM Big"); }).substr(0, 14), "EVODError 700 ");
    }
    db.Execute("CREATE TABLE Big (ID INTEGER, B CLOB) INDEX PAGE SIZE 65536 BLOB BLOCK SIZE 65536");
    for (const Case& c : cases) {
        const std::string alter =
            ErrorOf([&] { db.Execute(std::string("ALTER TABLE Big ") + c.clause); });
        EXPECT_NE(alter.find(c.message), std::string::npos) << c.clause << ": " << alter;
    }
    db.Execute("CREATE INDEX ByID ON Big (ID)");
    db.Execute("INSERT INTO Big (ID, B) VALUES (1, NULL), (2, NULL)");
    EXPECT_EQ((std::vector<std::string>{"2|"}), Rows("SELECT ID, B FROM Big WHERE ID = 2"));

    const int64_t before = ResidentBytes();
    db.Execute(
        "CREATE TABLE Capped (ID INTEGER, B CLOB) MAX ROW BUFFER SIZE 2147483647 "
        "MAX INDEX BUFFER SIZE 2147483647 MAX BLOB BUFFER SIZE 2147483647");
    db.Execute("CREATE INDEX ByID ON Capped (ID)");
    db.Execute("INSERT INTO Capped (ID, B) VALUES (1, 'x'), (2, 'y')");
    EXPECT_EQ((std::vector<std::string>{"1|x", "2|y"}),
              Rows("SELECT ID, CAST(B AS VARCHAR(5)) FROM Capped ORDER BY ID"));
    EXPECT_LT(ResidentBytes() - before, 256LL << 20);
}

// A result names its columns the same way however long its select list:
// repeated names are numbered, an alias that a numbered name would take
// pushes the numbering on, and the row ID's name is never taken. A short
// list and the same list padded past sixteen items are named alike.
TEST_F(QueryColumnsTest, RepeatedColumnNamesAreNumberedAlikeInShortAndLongLists) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("INSERT INTO Companies (ID, Name) VALUES (7, 'Seven')");
    const std::string items =
        "SELECT ID, id, ID, 1, 2 AS Expression1, 3, Name AS __RowID, Name AS name1";
    std::string padding;
    for (int32_t i = 0; i < 20; ++i)
        padding += ", 0";
    const std::vector<std::string> expected = {
        "ID", "id1", "ID2", "Expression", "Expression1", "Expression2", "__RowID1", "name1"};
    for (const std::string& sql :
         {items + " FROM Companies", items + padding + " FROM Companies"}) {
        TVODQuery& query = NewQuery(sql);
        query.Open();
        ASSERT_GE(query.Fields()->Count(), static_cast<int32_t>(expected.size())) << sql;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ((*query.Fields())[static_cast<int32_t>(i)]->FieldName(), expected[i]) << sql;
        EXPECT_EQ((*query.Fields())[2]->AsString(), "7") << sql;
        EXPECT_EQ((*query.Fields())[7]->AsString(), "Seven") << sql;
        query.Close();
    }
}

}  // namespace
}  // namespace comptest
