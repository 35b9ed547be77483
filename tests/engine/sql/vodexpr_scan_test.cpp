/*
 * Checks how SQL text is cut into tokens, where each token is said to stand, and how words are
 * looked up as keywords. Most scanner tests set a text on one shared expression and let ScanAll
 * collect every token, or let ScanError catch the message raised on the way. Others step the
 * parser by hand, because keyword lookups and spans depend on its current token. The keyword
 * tables are tested without a parser, for their order and for their lookup.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/vodcollate.h"
#include "engine/sql/vodexpr_keywords.h"
#include "platform/rtl/textcase.h"
#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_scan_test {

struct TScanned {
    int Kind;
    std::string Value;
    int32_t Line;
    int32_t Column;
};

// BeginParse already stands on the first token, so each one is copied before NextToken moves on.
// The end token is not stored, so an empty text gives an empty list; scanning errors pass to the
// caller.
std::vector<TScanned> ScanAll(TVODExprParser& parser, TVODCompiledExpr& expr) {
    std::vector<TScanned> tokens;
    parser.BeginParse(expr);
    while (!parser.IsTokenKind(elxEnd)) {
        tokens.push_back(
            {parser.TokenKind(), parser.TokenValue(), parser.TokenLine(), parser.TokenColumn()});
        parser.NextToken();
    }
    return tokens;
}

class ScannerTest : public ::testing::Test {
protected:
    std::vector<TScanned> Scan(const std::string& text) {
        expr.SetText(text);
        return ScanAll(parser, expr);
    }
    // The message of the error raised while scanning text.
    std::string ScanError(const std::string& text) {
        expr.SetText(text);
        try {
            ScanAll(parser, expr);
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), 700);
            return e.ErrorMsg();
        }
        return "no error";
    }

    TVODExprParser parser;
    TTestExpr expr{parser, nullptr, "expression"};
};

TEST_F(ScannerTest, TokenKindsAndValues) {
    struct Case {
        std::string text;
        int kind;
        std::string value;
    };
    // Only the first token of each text is compared. X starts a hex literal only with a quote
    // right behind it, so Xray and a lone X are identifiers. A point or an exponent turns an
    // integer into a number, and 1.2.3 stays one token here. A single character such as ? is its
    // own kind.
    const Case cases[] = {
        {"O''Brien", elxIdentifier, "O"},  // unquoted: the identifier stops at the quote
        {"'O''Brien'", elxString, "O'Brien"},
        {"\"First Name\"", elxQuotedIdentifier, "First Name"},
        {"\"a\"\"b\"", elxQuotedIdentifier, "a\"b"},
        {"X'0AFF'", elxHexBytes, "0AFF"},
        {"Xray", elxIdentifier, "Xray"},
        {"X", elxIdentifier, "X"},
        {"#65", elxCharCode, "#65"},
        {"#", elxCharCode, "#"},
        {"12", elxInteger, "12"},
        {"12.5", elxNumber, "12.5"},
        {"12E3", elxNumber, "12E3"},
        {"12e-3", elxNumber, "12e-3"},
        {".5", elxNumber, ".5"},
        {"1.2.3", elxNumber, "1.2.3"},
        {"\xC4pfel_1", elxIdentifier, "\xC4pfel_1"},
        {"?", '?', "?"},
    };
    for (const auto& c : cases) {
        auto tokens = Scan(c.text);
        ASSERT_FALSE(tokens.empty()) << c.text;
        EXPECT_EQ(tokens[0].Kind, c.kind) << c.text;
        EXPECT_EQ(tokens[0].Value, c.value) << c.text;
    }
}

TEST_F(ScannerTest, SplitsWhereTheRulesSay) {
    // The minus is a token of its own, not the sign of the 3.
    auto tokens = Scan("5-3");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].Kind, elxInteger);
    EXPECT_EQ(tokens[1].Kind, '-');
    EXPECT_EQ(tokens[2].Value, "3");

    // The blank parts X from the quote, so this is a name and a plain string, not hex bytes.
    tokens = Scan("X 'ab'");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].Kind, elxIdentifier);
    EXPECT_EQ(tokens[1].Kind, elxString);

    tokens = Scan("a<>b");  // two-character operators are separate tokens
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[1].Kind, '<');
    EXPECT_EQ(tokens[2].Kind, '>');
}

TEST_F(ScannerTest, CommentsAndLineBreaksCountLinesAndColumns) {
    auto tokens = Scan("a -- note\r\n  b /* x */ c");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].Value, "b");
    EXPECT_EQ(tokens[1].Line, 2);
    EXPECT_EQ(tokens[1].Column, 3);
    // Columns count from 1 and include the comment: b is at 3, the comment fills 5 to 11, and c
    // follows the blank at 12.
    EXPECT_EQ(tokens[2].Line, 2);
    EXPECT_EQ(tokens[2].Column, 13);

    // CR LF, a lone CR and a lone LF each start one line.
    tokens = Scan("a\r\nb\rc\nd");
    ASSERT_EQ(tokens.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tokens[i].Line, i + 1);
        EXPECT_EQ(tokens[i].Column, 1);
    }

    // A string literal may span lines; the next token is on its last line.
    tokens = Scan("'x\ny' z");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].Value, "x\ny");
    EXPECT_EQ(tokens[1].Line, 2);
    EXPECT_EQ(tokens[1].Column, 4);
}

// When the text runs out, the error stands at its last character: column 8 for the c of a = 'abc.
// A quoted identifier, unlike a string, may not span lines, so its error stands at the line break,
// column 7 after the six characters of "First. A comment that ends in * has its own message, since
// only the / is lacking.
TEST_F(ScannerTest, UnterminatedTokensAreReported) {
    EXPECT_EQ(ScanError("a = 'abc"), Error700("Missing '", 1, 8));
    EXPECT_EQ(ScanError("\"First\r\nName\""), Error700("Missing \"", 1, 7));
    EXPECT_EQ(ScanError("X'0A"), Error700("Missing '", 1, 4));
    EXPECT_EQ(ScanError("a /* open"), Error700("Missing /", 1, 9));
    EXPECT_EQ(ScanError("a /* open *"), Error700("Expected / but instead found ", 1, 11));
}

TEST(KeywordTables, AreSortedForBinarySearch) {
    // Equal neighbours fail too, so a word may stand in a table only once.
    auto sorted = [](const TVODKeyword* table, int32_t count) {
        for (int32_t i = 1; i < count; ++i)
            if (TextCompareCI(table[i - 1].Word, table[i].Word) >= 0)
                return false;
        return true;
    };
    EXPECT_TRUE(sorted(FunctionNames, kFunctionNameCount));
    EXPECT_TRUE(sorted(StatementKeywords, kStatementKeywordCount));
    EXPECT_TRUE(sorted(ProceduralKeywords, kProceduralKeywordCount));
    // The lookup upper-cases only the word it seeks.
    auto upper = [](const TVODKeyword* table, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            if (AnsiUpperCase(table[i].Word) != table[i].Word)
                return false;
        return true;
    };
    EXPECT_TRUE(upper(FunctionNames, kFunctionNameCount));
    EXPECT_TRUE(upper(StatementKeywords, kStatementKeywordCount));
    EXPECT_TRUE(upper(ProceduralKeywords, kProceduralKeywordCount));
    for (int32_t i = 1; i < kDataTypeWordCount; ++i)
        EXPECT_LT(TextCompareCI(DataTypeWords[i - 1], DataTypeWords[i]), 0) << DataTypeWords[i];
}

TEST(KeywordTables, LookupIgnoresCaseAndFindsEveryEntry) {
    // 0 means not found. Case and trailing blanks of the sought word are ignored, but one
    // character more or less is no match.
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, "char_length"), 69);
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, "Char_Length"), 69);
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, "CHARLENGTH"), 0);
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, "char_length  "), 69);
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, "CHAR_LENGTH_"), 0);
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, "CHAR_LENGT"), 0);
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, ""), 0);
    EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, std::string(40, 'A')), 0);
    EXPECT_EQ(FindKeywordCode(StatementKeywords, kStatementKeywordCount, "s\xC9LECT"), 0);
    // The loops run over the whole array while the lookup sees only the given count, so a count
    // that is too small shows up as well.
    for (const auto& entry : FunctionNames)
        EXPECT_EQ(FindKeywordCode(FunctionNames, kFunctionNameCount, entry.Word), entry.Code);
    for (const auto& entry : StatementKeywords)
        EXPECT_EQ(FindKeywordCode(StatementKeywords, kStatementKeywordCount, entry.Word),
                  entry.Code);
    for (const auto& entry : ProceduralKeywords)
        EXPECT_EQ(FindKeywordCode(ProceduralKeywords, kProceduralKeywordCount, entry.Word),
                  entry.Code);
}

TEST_F(ScannerTest, LookupWorksOnTheCurrentTokenOnly) {
    expr.SetText("\"ABS\" abs select Prepare");
    parser.BeginParse(expr);
    EXPECT_FALSE(parser.IsKeyword("ABS"));  // a quoted identifier is never a keyword
    parser.NextToken();
    EXPECT_EQ(parser.LookupFunctionCode(), efnAbs);
    EXPECT_TRUE(parser.PeekKeyword("SELECT"));
    EXPECT_EQ(parser.TokenValue(), "abs");  // peeking does not move
    parser.NextToken();
    EXPECT_EQ(parser.LookupStatementCode(), estSelect);
    parser.NextToken();
    EXPECT_EQ(parser.LookupProceduralCode(), 199);
}

// A keyword matches a word of the same letters in any case and nothing
// else: not a letter of another alphabet, nor a byte that differs from the
// keyword's by the case bit alone without being a letter. A keyword of
// Windows-1252 letters and one ending in blanks follow the engine's name
// comparison.
TEST_F(ScannerTest, KeywordsMatchTheSameLettersInAnyCase) {
    struct Case {
        const char* text;
        const char* keyword;
        bool matches;
    };
    // '_' is 0x5F and DEL 0x7F, '1' is 0x31 and the control byte 0x11: both pairs differ by 0x20,
    // as a letter's two cases do. The literal with DEL is split because \x would otherwise take
    // the B as a hex digit.
    const Case cases[] = {
        {"select", "SELECT", true},
        {"SeLeCt", "SELECT", true},
        {"FROM", "from", true},
        {"selects", "SELECT", false},
        {"selecu", "SELECT", false},
        {"s\xC9lect", "SELECT", false},  // É is no E
        {"A_B",
         "A\x7F"
         "B",
         false},                           // '_' and DEL differ by the case bit
        {"A1", "A\x11", false},            // so do '1' and a control byte
        {"\xE9t\xE9", "\xC9T\xC9", true},  // é and É: one letter in two cases
        {"\xE9t\xE9", "ETE", false},
        {"order", "ORDER ", true},  // trailing blanks of a keyword ignored
        {"orde", "ORDER ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.keyword);
        expr.SetText(c.text);
        parser.BeginParse(expr);
        // The whole text must be one token first; were É to end the identifier, the token would be
        // a bare s and the mismatch would prove nothing.
        ASSERT_EQ(parser.TokenKind(), elxIdentifier);
        ASSERT_EQ(parser.TokenValue(), c.text);  // one token
        EXPECT_EQ(parser.IsKeyword(c.keyword), c.matches);
    }
}

TEST_F(ScannerTest, SpansIncludeTrailingBlanksAndNest) {
    expr.SetText("a + b  , c");
    parser.BeginParse(expr);
    parser.BeginSpan();
    parser.NextToken();
    parser.BeginSpan();
    parser.NextToken();
    parser.NextToken();
    std::string inner, outer;
    // EndSpan closes the span begun last, so the inner one must be taken first. Both end where the
    // current token, the comma, starts, which is why the two blanks after b belong to them.
    parser.EndSpan(inner);
    parser.EndSpan(outer);
    EXPECT_EQ(inner, "+ b  ");
    EXPECT_EQ(outer, "a + b  ");
}

}  // namespace vodexpr_scan_test
}  // namespace sqltest
