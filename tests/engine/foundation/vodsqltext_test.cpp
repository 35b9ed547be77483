/*
 * Checks the preparation of SQL text, the word scanner, and the splitting of collation and dotted
 * names. PrepareQueryText and NextSQLWord take a one-based position by reference and move it past
 * what they have read, so a caller can walk through a text by calling again with the same
 * variable. Parameter names come back through a callback, in the order of their markers, while the
 * rewritten text is the return value.
 */
#include "engine/foundation/vodsqltext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Prepares a whole text and checks that the position ends one past the last character. Script mode
// stops at a semicolon, so the test for it calls PrepareQueryText directly.
std::string Prepare(std::string_view text, std::vector<std::string>* names = nullptr,
                    TVODQueryTextOptions options = {}) {
    int32_t position = 1;
    std::string result = PrepareQueryText(
        text, position,
        [&](const std::string& name) {
            if (names)
                names->push_back(name);
        },
        options);
    EXPECT_EQ(position, static_cast<int32_t>(text.size()) + 1) << text;
    return result;
}

}  // namespace

TEST(QueryText, ParameterMarkersBecomeQuestionMarks) {
    std::vector<std::string> names;
    EXPECT_EQ(Prepare("SELECT * FROM t WHERE a = :a AND b = :x1", &names),
              "SELECT * FROM t WHERE a = ? AND b = ?");
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x1"}));
    names.clear();
    // The quotes around the name are dropped from the reported name, and the semicolon after it is
    // copied.
    EXPECT_EQ(Prepare("WHERE c = :\"my name\";", &names), "WHERE c = ?;");
    EXPECT_EQ(names, (std::vector<std::string>{"my name"}));
}

TEST(QueryText, QuotesCommentsAndBareColonsAreCopied) {
    std::vector<std::string> names;
    // Each text holds something that could be taken for a marker or an escape. The doubled quote
    // in 'it''s :a' keeps the literal open, an unclosed quote runs to the end, a colon followed by
    // a space names nothing, and the braces stay because escapes are off by default.
    const char* unchanged[] = {
        "SELECT ':a' FROM t",       "SELECT \"x:y\" FROM t", "SELECT 'it''s :a' FROM t",
        "SELECT 1 -- :a\r\nFROM t", "SELECT /* :a */ 1",     "a = : b",
        "SELECT 'open :a",          "x = 1; y = 2",          "{d '2024-01-01'}",
    };
    for (const char* text : unchanged)
        EXPECT_EQ(Prepare(text, &names), text);
    EXPECT_TRUE(names.empty());
}

TEST(QueryText, ScriptModeKeepsMarkersAndStopsAtTheTerminator) {
    TVODQueryTextOptions script;
    script.ScriptMode = true;
    int32_t position = 1;
    std::vector<std::string> names;
    std::string text = "UPDATE t SET a = :a; SELECT 1";
    EXPECT_EQ(PrepareQueryText(
                  text, position, [&](const std::string& n) { names.push_back(n); }, script),
              "UPDATE t SET a = :a");
    EXPECT_TRUE(names.empty());
    // The terminator is the 20th character; it is consumed but not returned, so the position is 21
    // and the next statement starts with its space.
    EXPECT_EQ(text.substr(static_cast<size_t>(position) - 1), " SELECT 1");
}

TEST(QueryText, EscapesAndSingleWords) {
    TVODQueryTextOptions escapes;
    escapes.ProcessEscapes = true;
    // The braces and the word after the opening one go, but the spaces on both sides of them stay,
    // hence the double spaces.
    EXPECT_EQ(Prepare("SELECT {fn UCASE(a)} WHERE d = {d '2024-01-01'}", nullptr, escapes),
              "SELECT  UCASE(a) WHERE d =  '2024-01-01'");
    int32_t position = 1;
    std::string word;
    const std::string text = "PROCEDURE MyProc(x)";
    NextSQLWord(text, position, word);
    EXPECT_EQ(word, "PROCEDURE");
    // The position stops right after the nine letters, on the space, which the next call skips.
    EXPECT_EQ(position, 10);
    NextSQLWord(text, position, word);
    EXPECT_EQ(word, "MyProc");
    NextSQLWord(text, position, word);
    EXPECT_EQ(word, "(");
    position = 1;
    // Leading spaces and the comment are skipped, and a quoted text comes back as one word with
    // its quotes.
    NextSQLWord("  -- note\n 'a b' c", position, word);
    EXPECT_EQ(word, "'a b'");
    // A position past the end clears the word, which still held the quoted text, and raises
    // nothing.
    position = 100;
    NextSQLWord(text, position, word);
    EXPECT_EQ(word, "");
}

TEST(CollationName, SuffixesInAnyCaseAndOrder) {
    struct Case {
        const char* name;
        const char* base;
        bool ci, ai, ki, wi;
    } cases[] = {
        {"ENU_CI_AI", "ENU", true, true, false, false},
        {"ANSI", "ANSI", false, false, false, false},
        {"deu_wi_ki_ci", "deu", true, false, true, true},
        {"ENU_ai", "ENU", false, true, false, false},
    };
    for (const auto& c : cases) {
        std::string base;
        // The flags have no starting value, so SplitCollationName must write all four, the false
        // ones too.
        bool ci, ai, ki, wi;
        SplitCollationName(c.name, base, ci, ai, ki, wi);
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(ci, c.ci) << c.name;
        EXPECT_EQ(ai, c.ai) << c.name;
        EXPECT_EQ(ki, c.ki) << c.name;
        EXPECT_EQ(wi, c.wi) << c.name;
    }
}

TEST(QualifiedName, JoinAndSplit) {
    // The schema is left out when it equals the default, in any case, and no database is given.
    // Once there is a database, an empty schema is filled in with the default, so the parts keep
    // their places.
    EXPECT_EQ(JoinQualifiedName("", "Default", "Customers", "Name", "Default"), "Customers.Name");
    EXPECT_EQ(JoinQualifiedName("", "default", "Customers", "", "Default"), "Customers");
    EXPECT_EQ(JoinQualifiedName("Demo", "", "Customers", "Name", "Default"),
              "Demo.Default.Customers.Name");
    EXPECT_EQ(JoinQualifiedName("", "Sales", "Orders", "", "Default"), "Sales.Orders");
    // Parts are filled from the right: a single name is p4, and dots beyond the third stay in p1,
    // so "x.a.b.c.d" gives "x.a" and "...." gives ".".
    struct Case {
        const char* text;
        const char *p1, *p2, *p3, *p4;
    } cases[] = {
        {"Demo.Default.Customers", "", "Demo", "Default", "Customers"},
        {"Customers", "", "", "", "Customers"},
        {"a.b.c.d", "a", "b", "c", "d"},
        {"x.a.b.c.d", "x.a", "b", "c", "d"},
        {"", "", "", "", ""},
        {"a..b", "", "a", "", "b"},
        {".a", "", "", "", "a"},
        {"a.", "", "", "a", ""},
        {"...", "", "", "", ""},
        {"....", ".", "", "", ""},
    };
    for (const auto& c : cases) {
        // The question marks make an output that was never written show up, where an empty string
        // would pass unnoticed.
        std::string p1 = "?", p2 = "?", p3 = "?", p4 = "?";
        SplitQualifiedName(c.text, p1, p2, p3, p4);
        EXPECT_EQ(p1, c.p1) << c.text;
        EXPECT_EQ(p2, c.p2) << c.text;
        EXPECT_EQ(p3, c.p3) << c.text;
        EXPECT_EQ(p4, c.p4) << c.text;
    }
}
