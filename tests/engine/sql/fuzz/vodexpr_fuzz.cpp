// Seeded mutation run over the SQL layer: texts of every query, statement
// and filter shape, cut, spliced, flipped and salted with keywords, quotes,
// comment openers, NUL, 0xFF and long digit runs, each compiled as a
// filter, a query and a statement, parsed only and validated against the
// fake catalog of the validater tests.
//
// A finding is an exception other than the compile error 700, a validated
// or parsed tree whose rendering does not compile again to the same
// rendering, a referenced database opened more often than released, or an
// input that takes over two seconds. Each finding prints its input.
//
//   engine_sql_fuzz [seed [rounds]]
//
// CTest runs a short fixed-seed run; a longer run takes other arguments.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/vodexpr_build.h"
#include "tests/engine/sql/sqlparse_fixture.h"
#include "tests/engine/sql/sqlvalid_fixture.h"

namespace {

using validtest::TFakeCatalogExpr;
using TMode = TFakeCatalogExpr::TMode;

// Feeds correct and damaged SQL texts to the parser, the validater and the builder and counts what
// goes wrong. TMutator copies a text from the corpus and edits it; TFuzzRun takes each text
// through all three modes, parsed only and then validated, and compiles its own rendering again.
// The unchanged corpus runs first, then the mutated texts until the rounds or the limit on
// findings are reached. One parser, validater and builder serve the whole run, and the count of
// findings decides the exit code.
const char* const kFilters[] = {
    "_ID + 1 > 0 AND (_Name = 'it''s' OR _Status BETWEEN 1 AND 5)",
    "_Name LIKE 'a\\_%' ESCAPE '\\' AND _Notes CONTAINS 'red' AND NOT _Active",
    "_Founded + INTERVAL '1-2' YEAR TO MONTH < DATE '2024-01-31' OR _Created IS NULL",
    "CASE _Status WHEN 1 THEN 'a' ELSE _Name END || 'x' = UPPER(SUBSTRING(_Name FROM 2 FOR 3))",
    "_ID IN (1, 2, 3) AND _ID NOT IN (SELECT _ID FROM Sites WHERE _Town = 'Bonn')",
    "CAST(_Amount AS VARCHAR(20)) <> '1.5' AND (_Created - _Founded) DAY TO SECOND > "
    "INTERVAL '1 02:03:04' DAY TO SECOND",
    "EXISTS (SELECT * FROM Sites S WHERE S._fkCompanies = _ID) AND X'0AFF' = X'0AFF'",
    "_Name COLLATE ANSI_CI = 'smith' AND TIME '10:20:30' < TIME '11:00' AND 1.5E3 > -2",
};

// The shape of a text does not fix its mode: queries are also compiled as filters and statements,
// where a compile error is an accepted answer.
const char* const kQueries[] = {
    "SELECT C._Name, S._Town FROM Companies C LEFT OUTER JOIN Sites S ON S._fkCompanies = C._ID "
    "WHERE S._Town = 'Bonn' ORDER BY 2 DESC",
    "SELECT D.X FROM (SELECT _ID + 1 AS X FROM Companies WHERE _ID > 1) D WHERE D.X < 5",
    "SELECT _Name FROM Companies UNION SELECT _Town FROM Sites ORDER BY 1",
    "SELECT _ID FROM Companies EXCEPT SELECT 3 FROM Sites INTERSECT ALL (SELECT _ID FROM Sites)",
    "SELECT _Town, COUNT(*) AS N FROM Sites GROUP BY _Town HAVING COUNT(*) > (SELECT COUNT(*) "
    "FROM Companies) ORDER BY N DESC",
    "SELECT AVG(_ID), STDDEV(_Status), MIN(_Name), COUNT(DISTINCT _Status) FROM Companies",
    "SELECT DISTINCT _Town COLLATE DEU AS T FROM Sites RANGE 1 TO 10",
    "SELECT CAST(_Created AS VARCHAR(30) DATE FORMAT 'yyyy-mm-dd' TIME FORMAT 'hh:nn' AM "
    "LITERAL 'a''m' PM LITERAL 'pm') FROM Companies",
    "SELECT _ID FROM Companies WHERE (SELECT 1 FROM Sites) IN (5, 6) AND 10 - 2 - 3 = 5",
    "SELECT * FROM Companies C, Sites S WHERE S._fkCompanies = C._ID",
};

// Only the INSERT, UPDATE and DELETE texts are rendered and compiled again; the others exercise
// parsing and validation alone, as Renders decides.
const char* const kStatements[] = {
    "INSERT INTO Sites (_ID, _Name) VALUES (1, 'it''s')",
    "INSERT INTO Sites (_ID, _Town) SELECT _ID, _Name FROM Companies WHERE _ID > 1",
    "UPDATE Sites SET _Town = 'x', _ID = _ID + 1 WHERE _ID IN (SELECT _ID FROM Companies)",
    "DELETE FROM Sites WHERE _Town LIKE 'B%'",
    "CREATE TABLE T (A VARCHAR(10), B DECIMAL(10, 2), C CHAR(5), PRIMARY KEY (A))",
    "CREATE VIEW V AS SELECT _ID FROM Companies WHERE _ID > 1",
    "CREATE PROCEDURE P (IN A INTEGER, OUT B VARCHAR(10)) BEGIN DECLARE C INTEGER ARRAY[3]; "
    "SET C[1] = A + 1; IF C[1] > 2 THEN SET B = 'x'; ELSE WHILE A < 3 DO SET A = A + 1; END "
    "WHILE; END IF; END",
    "CREATE FUNCTION F (A INTEGER) RETURNS INTEGER BEGIN DECLARE B INTEGER DEFAULT 0; LOOP SET "
    "B = B + 1; IF B > A THEN LEAVE; END IF; END LOOP; RETURN B; END",
    "CREATE TABLE T2 AS SELECT _ID, _Name FROM Companies WITH DATA",
    "ALTER TABLE T ADD COLUMN D TIMESTAMP DEFAULT CURRENT_TIMESTAMP",
    "GRANT SELECT, INSERT ON Companies TO Someone",
};

// Most words carry their own spaces so that they stay separate tokens when they land inside a
// text. Others open something and leave it open, such as a quote or a comment. The number of 20
// nines is above the largest unsigned 64-bit value, 18446744073709551615, and 1e999 is beyond the
// range of a double.
const char* const kSalt[] = {"SELECT ",
                             " FROM ",
                             " WHERE ",
                             " AND ",
                             " OR ",
                             " NOT ",
                             "CASE ",
                             " WHEN ",
                             " THEN ",
                             " END",
                             "BEGIN ",
                             " IF ",
                             " LOOP ",
                             " UNION ",
                             " ORDER BY ",
                             " GROUP BY ",
                             " HAVING ",
                             " COLLATE DEU",
                             " INTERVAL '1' DAY",
                             " DATE '",
                             "CAST(",
                             " AS ",
                             " IN (",
                             " BETWEEN ",
                             " LIKE ",
                             " ESCAPE ",
                             " NULL",
                             " RANGE ",
                             " JOIN ",
                             " ON ",
                             "(",
                             ")",
                             ",",
                             "'",
                             "\"",
                             "/*",
                             "*/",
                             "--",
                             "",
                             "\xFF",
                             "99999999999999999999",
                             "1e999",
                             "?",
                             "*",
                             "||",
                             ".",
                             "((((((((((",
                             "VARCHAR(99999999999)",
                             "-",
                             "E",
                             "X'",
                             ";"};

// Builds a fresh list on each call, so main and the mutator each have their own. Adding or
// removing a text changes what a given seed produces, because the texts are picked by index modulo
// the size.
std::vector<std::string> Corpus() {
    std::vector<std::string> texts;
    for (const char* text : kFilters)
        texts.emplace_back(text);
    for (const char* text : kQueries)
        texts.emplace_back(text);
    for (const char* text : kStatements)
        texts.emplace_back(text);
    return texts;
}

// Source of the damaged texts. All choices come from one generator started with the seed, so an
// extra draw anywhere shifts every later text of the run.
class TMutator {
public:
    explicit TMutator(uint64_t seed) : random_(seed), corpus_(Corpus()) {}

    std::string Next() {
        // A copy, so that the edits pile up on this text while the corpus stays as it was.
        std::string text = corpus_[Below(corpus_.size())];
        // One to four edits, each working on the result of the one before.
        const size_t edits = 1 + Below(4);
        for (size_t e = 0; e < edits; ++e)
            Mutate(text);
        return text;
    }

private:
    // Answers a number from 0 to bound - 1. A bound of 0 gives 0, since the remainder by zero is
    // undefined.
    size_t Below(size_t bound) { return bound == 0 ? 0 : random_() % bound; }

    void Mutate(std::string& text) {
        // The position may be the very end, where insert and substr are still valid. The span
        // stops at the end of the text and at 24 bytes: in a text of 10 bytes, position 7 allows 0
        // to 3, and position 10 only 0, so that a cut there changes nothing.
        const size_t at = Below(text.size() + 1);
        const size_t span = Below(std::min<size_t>(24, text.size() - at) + 1);
        switch (Below(6)) {
            case 0:  // cut a span
                text.erase(at, span);
                break;
            case 1:  // repeat a span somewhere
                // substr makes its copy before insert moves anything, so source and target may
                // overlap.
                text.insert(Below(text.size() + 1), text.substr(at, span));
                break;
            case 2: {  // splice a span of another text
                const std::string& other = corpus_[Below(corpus_.size())];
                // Always inside the other text, which may be the same one this text came from. Up
                // to 39 bytes are asked for, and substr shortens the piece where the text ends
                // sooner.
                const size_t from = Below(other.size());
                text.insert(at, other.substr(from, Below(40)));
                break;
            }
            case 3:  // flip a byte
                // Earlier cuts can leave nothing, and with an empty text Below would answer 0 and
                // the write would hit the string's terminator.
                if (!text.empty())
                    text[Below(text.size())] = static_cast<char>(Below(256));
                break;
            case 4: {  // salt with a word; the empty one stands for NUL
                const size_t pick = Below(std::size(kSalt));
                // A C string ends at its first NUL, so the list cannot carry one. The overload
                // with a count and a character puts a real NUL byte into the text.
                if (kSalt[pick][0] == '\0')
                    text.insert(at, 1, '\0');
                else
                    text.insert(at, kSalt[pick]);
                break;
            }
            default:  // a long digit run
                // One digit repeated 1 to 40 times, dropped anywhere, so it can lengthen a number,
                // a name or a quoted text.
                text.insert(at, std::string(1 + Below(40), static_cast<char>('0' + Below(10))));
                break;
        }
    }

    std::mt19937_64 random_;
    std::vector<std::string> corpus_;
};

// Texts made printable for a report: control bytes and bytes above 0x7E
// as \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    // Read as unsigned, because a plain char may be signed and 0xFF would then be printed as a
    // negative number widened to int.
    for (unsigned char ch : text) {
        // The backslash is escaped too, as \x5C, so that an escape in the report cannot be
        // mistaken for the same characters in the input. A line feed comes out as \x0A.
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            // Each escape takes four characters and the terminator, which fits the eight bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", ch);
            out += escaped;
        }
    }
    return out;
}

const char* ModeName(TMode mode) {
    return mode == TMode::Filter ? "filter" : mode == TMode::Query ? "query" : "statement";
}

// Check is the way in, and the counters are what main reads afterwards. Failures are gathered
// through Report instead of being thrown, so one bad input does not end the run.
class TFuzzRun {
public:
    // Counts reports, not inputs: one text can add several, by mode, by stage and by kind of
    // failure.
    int Findings = 0;
    // Inputs that parsed and that validated, whose renderings were checked.
    long ParsedTrees = 0;
    // Raised before the round trip is checked, so trees whose rendering then fails are included.
    long ValidatedTrees = 0;

    void Check(const std::string& text) {
        for (TMode mode : {TMode::Filter, TMode::Query, TMode::Statement}) {
            // The time covers both passes of one mode, with the rendering and second compile of
            // each, and is compared once they have returned.
            const auto start = std::chrono::steady_clock::now();
            ParseOnly(text, mode);
            Validated(text, mode);
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent > std::chrono::seconds(2))
                Report(text, mode, "took over two seconds");
        }
    }

private:
    void Report(const std::string& text, TMode mode, const std::string& finding) {
        ++Findings;
        // Findings go to stderr and the summary of main to stdout. The input passes through
        // Printable, without which a NUL in it would end the %s early.
        std::fprintf(stderr, "FINDING (%s): %s\n  input: \"%s\"\n", ModeName(mode), finding.c_str(),
                     Printable(text).c_str());
    }

    // Gives the parser call that fits the mode, with the contexts allowed there. Both the first
    // compile and that of the rendering use it, so a tree is read back under the rules it was
    // first read with.
    static sqltest::TTestExpr::TEntry Entry(TMode mode) {
        switch (mode) {
            case TMode::Filter:
                return [](TVODExprParser& p) {
                    return p.ParseWholeExpression(ectxFilterExpr | ectxQueries |
                                                  ectxColumnQualifier | ectxRowValues);
                };
            case TMode::Query:
                return [](TVODExprParser& p) {
                    PVODExprToken query = p.ParseQueryExpression(
                        ectxDynamicParams | ectxQueries | ectxSchemaQualifier |
                        ectxColumnQualifier | ectxInto | ectxRowValues);
                    // The query call does not itself ask for the end of the text here, so anything
                    // left behind a complete query has to be turned into an error.
                    if (!p.IsTokenKind(elxEnd))
                        p.RaiseExpected("end of statement");
                    return query;
                };
            // Stands for TMode::Statement; as the default it also makes every path return a value.
            default:
                return [](TVODExprParser& p) {
                    return p.ParseStatement(ectxDynamicParams | ectxQueries | ectxSchemaQualifier |
                                            ectxColumnQualifier);
                };
        }
    }

    // Whether the builder writes the tree as a whole text: expressions,
    // queries and the three data statements.
    static bool Renders(const TVODExprToken* tree) {
        if (!tree)
            return false;
        // Anything that is not a statement node counts as renderable. Of the statements, a DELETE
        // goes on to the round trip, while other codes end after their compile.
        if (tree->Kind != etkStatement)
            return true;
        return tree->Code == estInsert || tree->Code == estUpdate || tree->Code == estDelete;
    }

    // Compiles, answering false on error 700; any other failure is a
    // finding and answers false too.
    template <class TCompile>
    bool Compiles(const std::string& text, TMode mode, const char* stage, TCompile compile) {
        // Runs the step under guard, so that every exception ends here and the run can go on with
        // the next input.
        try {
            compile();
            return true;
        } catch (const EVODException& e) {
            // Error 700 is the proper answer to a damaged text and is passed over; other codes are
            // reported with the stage they came from.
            if (e.ErrorCode() != voderr::Compile)
                Report(text, mode,
                       std::string(stage) + " raised " + std::to_string(e.ErrorCode()) + ": " +
                           e.ErrorMsg());
        } catch (const std::exception& e) {
            Report(text, mode, std::string(stage) + " raised a foreign exception: " + e.what());
        } catch (...) {
            Report(text, mode, std::string(stage) + " raised an unknown exception");
        }
        return false;
    }

    std::string Render(const TVODExprToken* tree) {
        std::string rendered;
        // Both trees of a round trip are rendered here with the same three flags, since texts
        // built with different ones could not be compared.
        BuildTokenText(builder_, tree, false, false, false, rendered);
        return rendered;
    }

    // The rendering of a compiled tree must compile again (compileAgain
    // answers the second tree, or nil when it raised 700) and render the same.
    template <class TCompileAgain>
    void CheckRoundTrip(const std::string& text, TMode mode, const char* kind,
                        const TVODExprToken* tree, TCompileAgain compileAgain) {
        // The comparison is between the first and the second rendering, not with the input, which
        // may differ in spacing or notation. The rendering is taken before compileAgain runs.
        const std::string rendered = Render(tree);
        const TVODExprToken* again = compileAgain(rendered);
        // Also reached when the second compile raised something other than 700; Compiles has then
        // reported that already, and the input counts twice.
        if (!again)
            Report(text, mode,
                   std::string("the ") + kind + " rendering does not compile: \"" +
                       Printable(rendered) + "\"");
        else if (Render(again) != rendered)
            Report(text, mode,
                   std::string("the ") + kind + " rendering renders differently: \"" +
                       Printable(rendered) + "\" then \"" + Printable(Render(again)) + "\"");
    }

    void ParseOnly(const std::string& text, TMode mode) {
        sqltest::TTestExpr first(parser_, Entry(mode), "expression");
        first.SetText(text);
        // The order matters: the tree is looked at only after a compile that succeeded.
        if (!Compiles(text, mode, "parse", [&] { first.Compile(); }) || !Renders(first.Tree()))
            return;
        ++ParsedTrees;
        // Declared outside the lambda because the tree it answers belongs to this object and is
        // rendered after the lambda has returned.
        sqltest::TTestExpr second(parser_, Entry(mode), "expression");
        CheckRoundTrip(text, mode, "parsed", first.Tree(), [&](const std::string& rendered) {
            second.SetText(rendered);
            const bool ok =
                Compiles(rendered, mode, "parse of the rendering", [&] { second.Compile(); });
            return ok ? second.Tree() : nullptr;
        });
    }

    void Validated(const std::string& text, TMode mode) {
        TFakeCatalogExpr first(parser_, validater_, mode);
        first.SetText(text);
        // The owner's release pass follows a compile that succeeded; a
        // failed one released already.
        const bool compiled = Compiles(text, mode, "validation", [&] {
            // Both calls stand in one guarded step, so an error raised while releasing is reported
            // like one from the compile.
            first.Compile();
            validater_.ReleaseReferences();
        });
        // Done before the early return, so that failed compiles must also have closed what they
        // opened.
        CheckBalanced(text, mode, first);
        if (!compiled || !Renders(first.Tree()))
            return;
        ++ValidatedTrees;
        // Has its own open and close counts but shares the validater, whose references of the
        // first compile have been released by now.
        TFakeCatalogExpr second(parser_, validater_, mode);
        CheckRoundTrip(text, mode, "validated", first.Tree(), [&](const std::string& rendered) {
            second.SetText(rendered);
            const bool ok = Compiles(rendered, mode, "validation of the rendering", [&] {
                second.Compile();
                validater_.ReleaseReferences();
            });
            CheckBalanced(rendered, mode, second);
            return ok ? second.Tree() : nullptr;
        });
    }

    void CheckBalanced(const std::string& text, TMode mode, const TFakeCatalogExpr& expr) {
        // Tests for a difference either way: two opened and one closed is a finding, and so is one
        // opened and two closed.
        if (expr.OpenCount != expr.CloseCount)
            Report(text, mode,
                   "opened " + std::to_string(expr.OpenCount) + " referenced databases, closed " +
                       std::to_string(expr.CloseCount));
    }

    // Shared by every input of the run, so a finding may depend on texts that came before it.
    // Running the same seed again repeats those as well.
    TVODExprParser parser_;
    TVODExprValidater validater_;
    TVODExprBuilder builder_;
};

}  // namespace

int main(int argc, char** argv) {
    // An argument that is not a number gives 0, which is a valid seed.
    const uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    // A text without digits gives 0 rounds; then, as with a negative number, only the unchanged
    // corpus is run.
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2000;
    TMutator mutator(seed);
    TFuzzRun run;
    // The unedited texts go first, so a fault in ordinary SQL shows up without any mutation. The
    // limit on findings does not apply to this loop.
    for (const std::string& text : Corpus())
        run.Check(text);
    // The limit is looked at between inputs, and one input can add several findings, so the total
    // may end above 50.
    for (long round = 0; round < rounds && run.Findings < 50; ++round)
        run.Check(mutator.Next());
    // Prints the rounds asked for, even when the limit on findings stopped the loop sooner. The
    // cast fits the seed to %llu, since uint64_t may be a different type of the same width.
    std::printf("seed %llu, %ld rounds: %ld parsed and %ld validated trees rendered, %d findings\n",
                static_cast<unsigned long long>(seed), rounds, run.ParsedTrees, run.ValidatedTrees,
                run.Findings);
    return run.Findings == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
