// Numbers written in SQL text reach Decimal columns with every digit they
// were written with: stored by INSERT and UPDATE, cast, and compared in a
// WHERE clause, up to the largest values the type holds. A double holds 15
// to 17 digits; a Decimal holds 19.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using DecimalLiteralsTest = DemoComponentsTest;

struct LiteralCase {
    const char* column;   // A DECIMAL(19,4), B DECIMAL(19,2)
    const char* literal;  // as written in the statements
    const char* stored;   // the column's text after storing it; null: refused
};

// Rounded half away from zero to the column's scale; refused with error 1011
// only beyond the type's range.
const LiteralCase kLiteralCases[] = {
    {"A", "922337203685477.5807", "922337203685477.5807"},    // largest (19,4)
    {"A", "-922337203685477.5808", "-922337203685477.5808"},  // smallest (19,4)
    {"A", "922337203685477.5808", nullptr},
    {"A", "-922337203685477.5809", nullptr},
    {"A", "922337203685477.58075", nullptr},              // rounds up past the largest
    {"A", "12345678901.2345", "12345678901.2345"},        // 15 digits
    {"A", "123456789012.3456", "123456789012.3456"},      // 16
    {"A", "-1234567890123.4567", "-1234567890123.4567"},  // 17
    {"A", "12345678901234.5678", "12345678901234.5678"},  // 18
    {"A", "1.00005", "1.0001"},
    {"A", "-1.00005", "-1.0001"},
    {"A", "0.12344999", "0.1234"},
    {"B", "922337203685477.58", "922337203685477.58"},    // largest (19,2)
    {"B", "-922337203685477.58", "-922337203685477.58"},  // smallest (19,2)
    {"B", "922337203685477.59", nullptr},
    {"B", "92233720368547.75", "92233720368547.75"},
    {"B", "92233720368547.7", "92233720368547.7"},
    {"B", "1.005", "1.01"},
    {"B", "-2.675", "-2.68"},
    {"B", "1.00499", "1"},
};

// Each literal stored by INSERT, by UPDATE and through CAST reads back as
// written (rounded to the scale), and a WHERE comparison with the literal
// finds exactly its row; out of range it is refused with 1011 every way.
TEST_F(DecimalLiteralsTest, LiteralsKeepTheirDigitsInDecimalColumns) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE D (ID INTEGER, A DECIMAL(19,4), B DECIMAL(19,2))");
    int id = 0;
    for (const LiteralCase& c : kLiteralCases) {
        const std::string n = std::to_string(++id);
        const std::string column = c.column;
        const std::string type = column == "A" ? "DECIMAL(19,4)" : "DECIMAL(19,2)";
        const std::string insert =
            "INSERT INTO D (ID, " + column + ") VALUES (" + n + ", " + c.literal + ")";
        const std::string update =
            "UPDATE D SET " + column + " = " + c.literal + " WHERE ID = " + n;
        const std::string cast = std::string("SELECT CAST(CAST(") + c.literal + " AS " + type +
                                 ") AS VARCHAR(40)) FROM D WHERE ID = " + n;
        SCOPED_TRACE(insert);
        if (!c.stored) {
            EXPECT_EQ(ErrorOf([&] { db.Execute(insert); }).substr(0, 15), "EVODError 1011 ");
            db.Execute("INSERT INTO D (ID) VALUES (" + n + ")");
            EXPECT_EQ(ErrorOf([&] { db.Execute(update); }).substr(0, 15), "EVODError 1011 ");
            EXPECT_EQ(ErrorOf([&] { QueryRows(cast); }).substr(0, 15), "EVODError 1011 ");
            continue;
        }
        db.Execute(insert);
        const std::string read =
            "SELECT CAST(" + column + " AS VARCHAR(40)) FROM D WHERE ID = " + n;
        EXPECT_EQ(std::vector<std::string>{c.stored}, QueryRows(read));
        EXPECT_EQ(std::vector<std::string>{c.stored}, QueryRows(cast));
        EXPECT_EQ(std::vector<std::string>{n},
                  QueryRows("SELECT ID FROM D WHERE " + column + " = " + c.stored));
        db.Execute("UPDATE D SET " + column + " = 0 WHERE ID = " + n);
        EXPECT_EQ(db.Execute(update), 1);
        EXPECT_EQ(std::vector<std::string>{c.stored}, QueryRows(read));
    }
    // A comparison sees every written digit: the neighbours of the largest
    // value are not equal to it, and the order holds past a double's reach;
    // through the table's rows and through an index alike.
    auto compare = [&] {
        EXPECT_EQ(std::vector<std::string>{"1"},
                  QueryRows("SELECT ID FROM D WHERE A > 922337203685477.5806"));
        EXPECT_TRUE(QueryRows("SELECT ID FROM D WHERE A = 922337203685477.5806").empty());
        EXPECT_EQ(std::vector<std::string>{"2"},
                  QueryRows("SELECT ID FROM D WHERE A < -922337203685477.58079"));
        EXPECT_EQ((std::vector<std::string>{"11", "12"}),
                  QueryRows("SELECT ID FROM D WHERE A IN (-1.0001, 0.1234, 12.5) ORDER BY ID"));
        EXPECT_TRUE(QueryRows("SELECT ID FROM D WHERE A = 0.12341").empty());
        // A list long enough to be sorted and searched, whose first two
        // members are the same double.
        EXPECT_EQ(std::vector<std::string>{"1"},
                  QueryRows("SELECT ID FROM D WHERE A IN (922337203685477.5808, "
                       "922337203685477.5807, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, "
                       "11.5, 12.5, 13.5, 14.5)"));
    };
    compare();
    db.Execute("CREATE INDEX DA ON D (A)");
    compare();
}

// Text converted to a Decimal is read exactly and rounded once to the
// target's scale, half away from zero; a Float is rounded to the scale.
TEST_F(DecimalLiteralsTest, TextCastToDecimalRoundsOnceToTheScale) {
    DemoDatabase(1);
    struct {
        const char* text;
        const char* type;
        const char* expected;
    } cases[] = {
        {"922337203685477.5807", "DECIMAL(19,4)", "922337203685477.5807"},
        {"-922337203685477.5808", "DECIMAL(19,4)", "-922337203685477.5808"},
        {"1.00495", "DECIMAL(19,2)", "1"},
        {"0.00005", "DECIMAL(19,4)", "0.0001"},
        {"-92233720368547.755", "DECIMAL(19,2)", "-92233720368547.76"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::vector<std::string>{c.expected},
                  QueryRows(std::string("SELECT CAST(CAST('") + c.text + "' AS " + c.type +
                       ") AS VARCHAR(40)) FROM Companies"))
            << c.text;
    // A double converts to the scale without stray digits below it.
    EXPECT_EQ(std::vector<std::string>{"92233720368547.75"},
              QueryRows("SELECT CAST(CAST(CAST(92233720368547.75 AS FLOAT) AS DECIMAL(19,2)) AS "
                   "VARCHAR(40)) FROM Companies"));
    EXPECT_EQ(ErrorOf([&] {
                  QueryRows("SELECT CAST('922337203685477.5808' AS DECIMAL(19,4)) FROM Companies");
              }).substr(0, 15),
              "EVODError 1011 ");
}

}  // namespace
}  // namespace comptest
