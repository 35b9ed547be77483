/*
 * Turns a filter text such as "Qty > 5 and Name like 'A%'" into a short list of conditions and
 * tests stored rows against them. Compile cuts the text into words, files each word in the current
 * condition by its position, then converts the value texts to typed constants once, so that
 * testing a row only has to read cells. RowMatches joins the results through the link kept in each
 * condition. Columns, cell texts and errors are reached through the TkwmStrCells passed to each
 * call. Conditions hold column indexes, not captions, so a change in the order of the columns
 * calls for a new Compile.
 */
#include "querygen/kwmstrtable_filter.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

namespace {

struct TestWord {
    const char* Word;
    int32_t Code;
};

// Symbols match exactly; the word tests ignore letter case.
constexpr TestWord kTests[] = {
    {"between", ftBetween}, {"=", ftEqual}, {"<>", ftNotEqual},  {">", ftGreater},
    {">=", ftGreaterEqual}, {"<", ftLess},  {"<=", ftLessEqual}, {"like", ftLike},
    {"in", ftIn},           {"is", ftIs},   {"is not", ftIsNot},
};

// Returns ftNone for an unknown word, which StoreWord turns into an error.
int32_t TestCodeOf(const std::string& word) {
    for (const TestWord& t : kTests) {
        if (AnsiSameText(word, t.Word)) {
            return t.Code;
        }
    }
    return ftNone;
}

// Relies on the test codes being contiguous from ftBetween to ftIsNot; a new code has to lie
// between these two to be accepted.
bool IsValidTest(int32_t code) {
    return code >= ftBetween && code <= ftIsNot;
}

// A value text read as a constant of the column's type: only "true" is
// true, text constants and dates lose their quotes; numbers and dates read
// as the cells do.
Variant ConvertValueText(const std::string& text, TkwmStrType type, const TkwmStrCells& cells) {
    switch (type) {
        case sgBoolean:
            return Variant(AnsiLowerCase(text) == "true");
        case sgString:
        case sgMemo:
            return Variant(AnsiDequotedStr(text, '\''));
        case sgInteger:
        case sgFloat:
        case sgCurrency:
            return ParseStrCell(text, type, false);
        case sgDateTime:
        case sgDate:
        case sgTime:
            // A date or time may come quoted, so that its blank does not cut
            // it into two words ('04/01/2007 10:00').
            return ParseStrCell(AnsiDequotedStr(text, '\''), type, false);
    }
    cells.TableError("Invalid field type found");
    return Variant::Null();
}

// A cell read for comparison: empty text stays empty text for the text
// types and is null for every other type.
Variant CellValue(const std::string& text, TkwmStrType type, bool lowerText) {
    if (text.empty()) {
        return IsTextStrType(type) ? Variant(std::string()) : Variant::Null();
    }
    return ParseStrCell(text, type, lowerText);
}

// Handles the tests that need one value. Between is put together from two calls and "in" from one
// call per item; like has its own function, so these codes give false here.
bool Compare(const Variant& cell, int32_t test, const Variant& value) {
    const TVariantRelationship r = VarCompareValue(cell, value);
    switch (test) {
        case ftEqual:
        case ftIs:
            return r == vrEqual;
        case ftNotEqual:
        case ftIsNot:
            // Anything but vrEqual counts as different, so a pair that has no order passes this
            // test and fails the four ordering tests.
            return r != vrEqual;
        case ftGreater:
            return r == vrGreaterThan;
        case ftGreaterEqual:
            return r == vrGreaterThan || r == vrEqual;
        case ftLess:
            return r == vrLessThan;
        case ftLessEqual:
            return r == vrLessThan || r == vrEqual;
        default:
            return false;
    }
}

// "%x%" contains, "x%" starts with, "%x" ends with, else equals; the
// pattern is the value without any "%".
bool Like(const std::string& cell, const std::string& value) {
    const std::string pattern = StringReplace(value, "%", "", rfReplaceAll);
    // Pos counts from 1 and gives 0 when the pattern is absent, which rules out all four forms at
    // once.
    const int p = Pos(pattern, cell);
    if (p == 0) {
        return false;
    }
    const bool leading = !value.empty() && value.front() == '%';
    const bool trailing = !value.empty() && value.back() == '%';
    if (leading && trailing) {
        return true;
    }
    if (trailing) {
        return p == 1;
    }
    if (leading) {
        // The end is compared directly because p is only the first occurrence: for "%ab" and the
        // cell "abab" p is 1, yet the cell does end with "ab".
        return cell.size() >= pattern.size() &&
               cell.compare(cell.size() - pattern.size(), pattern.size(), pattern) == 0;
    }
    return cell == pattern;
}

}  // namespace

// Doubles as the check for a link word: flNone means an ordinary word. A quoted 'and' arrives with
// its quotes and so stays a value.
TkwmFilterLink FilterLinkOf(const std::string& Word) {
    const std::string w = AnsiLowerCase(Trim(Word));
    if (w == "and") {
        return flAnd;
    }
    if (w == "or") {
        return flOr;
    }
    return flNone;
}

// With count_ at 0, RowMatches accepts every row.
void TkwmStrFilter::Clear() {
    conditions_.fill(TkwmFilterCondition());
    count_ = 0;
}

// The order matters: PrepareValues needs the column types, tests and value texts that Parse leaves
// in the conditions.
void TkwmStrFilter::Compile(const std::string& Text, const TkwmStrCells& Cells,
                            bool CaseInsensitive, bool NoPartialCompare) {
    Parse(Text, Cells, CaseInsensitive, NoPartialCompare);
    PrepareValues(Cells);
}

// Position says what the next word is: 1 a column, 2 a test, 3 a value, 4 a link; a link word
// starts the next condition at 1. The old conditions are cleared first, so an error raised midway
// leaves the filter partly built.
void TkwmStrFilter::Parse(const std::string& Text, const TkwmStrCells& Cells, bool CaseInsensitive,
                          bool NoPartialCompare) {
    Clear();
    caseInsensitive_ = CaseInsensitive;
    noPartialCompare_ = NoPartialCompare;
    count_ = 1;
    int32_t position = 1;
    // 0 outside a between value; 1 while reading it before its "and";
    // 2 once that "and" has been taken into the value.
    int between = 0;

    size_t start = 0;
    while (start < Text.size() && Text[start] == ' ') {
        ++start;
    }
    // The added blank ends the last word, and makes text[i + 1] valid for every character before
    // it.
    const std::string text = Text.substr(start) + " ";

    auto endWord = [&](std::string word) -> bool {
        if (word.empty()) {
            return true;
        }
        TkwmFilterCondition& condition = conditions_[count_ - 1];
        if (position == 1 && AnsiSameText(word, "not")) {
            condition.Negate = true;
            return true;
        }
        // "is" has already been stored as ftIs when "not" arrives. Stepping back to position 2
        // stores the test again, as "is not", and the step forward below returns to 3 for the
        // "null".
        if (AnsiSameText(word, "not") && condition.Test == ftIs) {
            word = "IS NOT";
            --position;
        }
        const TkwmFilterLink link = FilterLinkOf(word);
        if (between == 2 && link != flNone) {
            // The link after a between value ends the condition as usual.
            between = 0;
            position = 4;
        }
        StoreWord(word, position, Cells);
        if (between == 0) {
            // While a between value is read the position stays at 3, so its words gather in one
            // text. In "x between 1 and 5 and y = 2" the first "and" gives the value "1 and 5",
            // and the second ends the condition.
            if (position == 2 && condition.Test == ftBetween) {
                between = 1;
                ++position;
            } else if (link != flNone) {
                // The last condition's link is already stored by now, but RowMatches reads only
                // links that have a condition after them.
                if (count_ == kMaxConditions) {
                    return false;  // a sixth condition and all after it are ignored
                }
                ++count_;
                position = 1;
            } else {
                ++position;
            }
        } else if (between == 1 && link != flNone) {
            between = 2;
        }
        return true;
    };

    bool inQuotes = false;
    bool inBrackets = false;
    std::string word;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool last = i + 1 == text.size();
        // A doubled quote inside a constant switches the flag off and on again, so 'O''Brien'
        // stays one word.
        if (c == '\'') {
            inQuotes = !inQuotes;
        } else if (c == '(') {
            inBrackets = true;
        } else if (c == ')') {
            inBrackets = false;
        }
        // Blanks inside quotes or brackets belong to the word, which keeps an "in" list such as
        // (1, 2) together.
        if (c > ' ' || inQuotes || inBrackets) {
            word += static_cast<char>(c);
            // An unclosed quote or bracket must not swallow the last word.
            if (!last) {
                continue;
            }
        } else if (!(last || (c == ' ' && static_cast<unsigned char>(text[i + 1]) > ' '))) {
            continue;  // runs of blanks and other control characters vanish
        }
        if (!endWord(std::move(word))) {
            break;
        }
        // A moved-from string has no specified content, so it must be emptied before the next word
        // is gathered.
        word.clear();
    }
}

// Position 1 must come before 3 for the same condition, since reading a value depends on the
// column type and the test.
void TkwmStrFilter::StoreWord(const std::string& Word, int32_t Position,
                              const TkwmStrCells& Cells) {
    TkwmFilterCondition& condition = conditions_[count_ - 1];
    switch (Position) {
        case 1: {
            const int32_t column = Cells.IndexOfStore(Word);
            if (column < 0) {
                Cells.TableError("Column [" + Word + "] not found");
            }
            condition.Column = column;
            condition.ColumnType = Cells.StoreType(column);
            break;
        }
        case 2:
            condition.Test = TestCodeOf(Word);
            if (condition.Test == ftNone) {
                Cells.TableError("Unknown filter test specified");
            }
            break;
        case 3: {
            // A word that is a column caption makes this a comparison of two columns. Quotes
            // prevent that, as they stay on the word and no caption can contain them.
            condition.CompareColumn = Cells.IndexOfStore(Word);
            const std::string lower = AnsiLowerCase(Word);
            if (condition.Test == ftIs || condition.Test == ftIsNot) {
                if (lower != "null") {
                    Cells.TableError("\"IS\" or \"IS NOT\" must be followed by NULL");
                }
                condition.ValueText.clear();
            } else if (condition.ColumnType == sgString && !noPartialCompare_ &&
                       condition.Test == ftEqual && Word.size() >= 2 &&
                       Word[Word.size() - 2] == '*') {
                // The character before the closing quote is the star: 'Jo*' has five characters,
                // Word[3] is '*', and the value becomes 'Jo%' with the test like.
                condition.Test = ftLike;
                condition.ValueText = Word.substr(0, Word.size() - 2) + "%'";
            } else if (lower == "current_date") {
                // The clock is read here, while parsing, so all rows are compared with the same
                // moment until the filter is compiled again.
                condition.ValueText = DateToStr(Date());
            } else if (lower == "current_time") {
                condition.ValueText = TimeToStr(Time());
            } else if (lower == "current_timestamp") {
                condition.ValueText = DateTimeToStr(Now());
            } else {
                if (!condition.ValueText.empty()) {
                    condition.ValueText += ' ';
                }
                condition.ValueText += Word;
            }
            // Cells are lowered when they are read, so the constant must be lowered too or the two
            // would not meet.
            if (IsTextStrType(condition.ColumnType) && caseInsensitive_) {
                condition.ValueText = AnsiLowerCase(condition.ValueText);
            }
            break;
        }
        case 4:
            condition.Link = FilterLinkOf(Word);
            break;
        default:
            break;
    }
}

void TkwmStrFilter::PrepareValues(const TkwmStrCells& Cells) {
    for (int32_t i = 0; i < count_; ++i) {
        TkwmFilterCondition& c = conditions_[i];
        // The value of a column comparison differs from row to row and is read in
        // ConditionMatches.
        if (c.CompareColumn != -1) {
            continue;
        }
        c.Values.clear();
        if (c.ValueText.empty() || AnsiSameText(c.ValueText, "null")) {
            // Null is tested as empty text. The type becomes sgString so that an empty cell of a
            // number or date column reads as "" and equals it, instead of reading as a null
            // Variant.
            c.Values.push_back(Variant(std::string()));
            c.ColumnType = sgString;
        } else if (c.Test == ftBetween) {
            // Pos counts from 1: in "1 and 5" p is 2, so the low text is the first character and
            // the high text starts at index 6, after the five characters of " and ".
            const int p = Pos(" and ", AnsiLowerCase(c.ValueText));
            const std::string low = p == 0 ? c.ValueText : c.ValueText.substr(0, p - 1);
            const std::string high = p == 0 ? std::string() : c.ValueText.substr(p - 1 + 5);
            c.Values.push_back(ConvertValueText(low, c.ColumnType, Cells));
            c.Values.push_back(ConvertValueText(high, c.ColumnType, Cells));
        } else if (c.Test == ftIn) {
            std::string list = c.ValueText;
            if (!list.empty() && list.front() == '(') {
                list.erase(0, 1);
            }
            if (!list.empty() && list.back() == ')') {
                list.pop_back();
            }
            size_t from = 0;
            while (true) {
                const size_t comma = list.find(',', from);
                // After the last comma the length is npos minus from, which substr cuts at the end
                // of the list.
                c.Values.push_back(
                    ConvertValueText(list.substr(from, comma - from), c.ColumnType, Cells));
                if (comma == std::string::npos) {
                    break;
                }
                from = comma + 1;
            }
        } else {
            c.Values.push_back(ConvertValueText(c.ValueText, c.ColumnType, Cells));
        }
    }
}

bool TkwmStrFilter::ConditionMatches(const TkwmFilterCondition& Condition, int32_t PhysicalRow,
                                     const TkwmStrCells& Cells) const {
    if (!IsValidTest(Condition.Test)) {
        Cells.TableError("Invalid test specified in filter");
    }
    const bool lower = caseInsensitive_;
    const Variant cell =
        CellValue(Cells.StoredCellText(Condition.Column, PhysicalRow), Condition.ColumnType, lower);
    std::vector<Variant> compared;
    const std::vector<Variant>* values = &Condition.Values;
    if (Condition.CompareColumn != -1) {
        // The other column's text is read with the type of the condition's own column, so that
        // both sides compare as the same kind of value.
        compared.push_back(CellValue(Cells.StoredCellText(Condition.CompareColumn, PhysicalRow),
                                     Condition.ColumnType, lower));
        values = &compared;
    }
    // Values are filled by PrepareValues; a condition without them matches no row, even a negated
    // one.
    if (values->empty()) {
        return false;
    }
    bool result = false;
    switch (Condition.Test) {
        case ftBetween:
            // Both limits are included, and the lower one has to come first: between 5 and 1
            // matches nothing.
            result = values->size() >= 2 && Compare(cell, ftGreaterEqual, (*values)[0]) &&
                     Compare(cell, ftLessEqual, (*values)[1]);
            break;
        case ftLike:
            result = Like(VarToStr(cell), VarToStr(values->front()));
            break;
        case ftIn:
            for (const Variant& item : *values) {
                if (Compare(cell, ftEqual, item)) {
                    result = true;
                    break;
                }
            }
            break;
        default:
            result = Compare(cell, Condition.Test, values->front());
            break;
    }
    return Condition.Negate ? !result : result;
}

// Links are applied strictly from left to right, with no precedence of "and" over "or": "a or b
// and c" means (a or b) and c, so a true with b and c false gives false. Every condition is
// evaluated, even when the result is already settled.
bool TkwmStrFilter::RowMatches(int32_t PhysicalRow, const TkwmStrCells& Cells) const {
    bool result = true;
    for (int32_t i = 0; i < count_; ++i) {
        const bool matches = ConditionMatches(conditions_[i], PhysicalRow, Cells);
        if (i == 0) {
            result = matches;
        } else if (conditions_[i - 1].Link == flAnd) {
            result = result && matches;
        } else if (conditions_[i - 1].Link == flOr) {
            result = result || matches;
        }
    }
    return result;
}
