/*
 * These tests pin the exact results of the text layer: character sets, word extraction, stop words
 * under a collation, word lists, a string builder, a string list and free text functions. Most
 * build a small input, call one function and compare with a literal. The larger ones loop over
 * every byte, stop word or locale and check one function against another, so two paths to the same
 * answer cannot drift apart. Text is single-byte, with bytes above 127 read by the Windows code
 * page. Positions passed to and returned by the free functions count from 1, while the builder and
 * the lists count from 0.
 */
#include "engine/foundation/vodstring.h"

#include <gtest/gtest.h>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodstream.h"
#include "platform/os/locale.h"

namespace vodstring_test {

// The collation value holds a locale id with flag bits or-ed in. This one has the flag alone, so
// it is the binary collation that ignores case; or-ing in 1033 or 1055 adds a locale.
constexpr uint32_t kCI = 1u << kCollationCaseInsensitiveBit;

// ---- character sets and words ----------------------------------------------

TEST(CharSets, MembersOfTheGlobalSets) {
    // 0x8A is a capital S with caron in Windows-1252 but a control code in Latin-1, so this fails
    // if the set is built from the wrong table.
    EXPECT_TRUE(LetterChars.Contains('\x8A'));
    EXPECT_FALSE(LetterChars.Contains('\xD7'));  // multiplication sign
    EXPECT_TRUE(WordSeparatorChars.Contains('\xD7'));
    // Digits do not separate words, which keeps "R2D2" one word for ExtractNextWord to drop whole.
    EXPECT_FALSE(WordSeparatorChars.Contains('5'));
    EXPECT_FALSE(WordSeparatorChars.Contains('\xFF'));
    // A space belongs to IdentChars, so names of several words pass IsIdentifier.
    EXPECT_TRUE(IdentChars.Contains(' '));
    EXPECT_FALSE(IdentStartChars.Contains('1'));
    EXPECT_TRUE(BlankChars.Contains('\0'));
    EXPECT_TRUE(CommaTextDelimiters.Contains(','));
    TVODCharSet set;
    set.IncludeRange('z', 'a');  // nothing when last < first
    EXPECT_FALSE(set.Contains('m'));
    // Both ends are included. 0xFF is the last byte value, where a loop with a byte counter would
    // wrap round instead of ending.
    set.IncludeRange('\xF0', '\xFF');
    EXPECT_TRUE(set.Contains('\xFF'));
}

TEST(ExtractNextWord, SkipsStopWordsShortWordsAndDigits) {
    std::string text = "The R2D2 unit, an old-timer";
    // The position counts from 1 and is passed by reference: each call moves it past the word it
    // returns, so the same variable must go into the next call.
    int32_t pos = 1;
    std::vector<std::string> words;
    std::string word;
    do {
        ExtractNextWord(kCI, text, pos, word, false);
        // The empty word that signals the end of the text is stored too, which is why the expected
        // list closes with "". The hyphen separates, so "old-timer" gives two words.
        words.push_back(word);
    } while (!word.empty());
    EXPECT_EQ(words, (std::vector<std::string>{"unit", "old", "timer", ""}));

    pos = 1;
    // With the last argument true, an asterisk is part of a word. "ab*" comes back whole, the
    // single letter x is skipped, and a lone "*" still counts as a word.
    ExtractNextWord(kCI, "ab* x *", pos, word, true);
    EXPECT_EQ(word, "ab*");
    ExtractNextWord(kCI, "ab* x *", pos, word, true);
    EXPECT_EQ(word, "*");
    ExtractNextWord(kCI, "ab* x *", pos, word, true);
    EXPECT_EQ(word, "");
}

TEST(IsStopWord, FindsEveryListedWordCaseInsensitively) {
    for (const char* stop : StopWords) {
        std::string lower = stop;
        // The cast to unsigned char is needed because std::tolower is undefined for the negative
        // values a signed char can hold.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(IsStopWord(kCI, lower)) << stop;
        // The table is stored in upper case, so collation 0, which minds case, finds the words as
        // listed and refuses "the" below.
        EXPECT_TRUE(IsStopWord(0, stop)) << stop;
    }
    EXPECT_FALSE(IsStopWord(0, "the"));
    EXPECT_FALSE(IsStopWord(kCI, "unit"));
    EXPECT_TRUE(IsStopWord(1033 | kCI, "hers"));
}

// The binary collations answer as a collated comparison with each listed
// word would: case, trailing blanks, lengths around the shortest and longest
// word, letters beyond ASCII and near misses.
TEST(IsStopWord, BinaryCollationsAnswerAsTheirComparison) {
    const std::vector<std::string> words = {
        "THE",        "the",   "The",     "THE  ",  "the ",        " THE",        "TH",
        "T",          "",      "THEE",    "THEM",   "FURTHERMORE", "furthermore", "FURTHERMORES",
        "FURTHERMOR", "ABOUT", "ABOUTS",  "YOURS",  "YOURSE",      "\xC9TC",      "\xE9tc",
        "ETC",        "etc",   "YOU\xA0", "ARE\tN", "AAA",         "ZZZ",         "AND*",
        "THIX",       "thIS",  "tHIS",    "ALS",    "ALSO",        "alsO",        "WHOSE"};
    for (uint32_t collation : {0u, kCI}) {
        for (const std::string& word : words) {
            // The expected answer comes from a plain scan of the table with the collated
            // comparison. It is slow but has no shortcuts, so any faster lookup inside IsStopWord
            // must agree with it for every word here.
            bool listed = false;
            for (const char* stop : StopWords)
                listed = listed || CompareTextCollated(collation, stop, word, 0, false) == 0;
            EXPECT_EQ(IsStopWord(collation, word), listed) << collation << " '" << word << "'";
        }
    }
    // Trailing blanks do not count in a comparison even when case does, so "THE  " equals "THE".
    EXPECT_TRUE(IsStopWord(0, "THE  "));
    EXPECT_TRUE(IsStopWord(kCI, "Furthermore"));
    EXPECT_FALSE(IsStopWord(0, "Furthermore"));
}

// The collation decides, whatever order it gives the table: every listed
// word under every supported locale, with and without case insensitivity;
// lower case wherever case is ignored, except where the locale makes i and
// I two letters (Turkish and Azeri, whose lower-case words with i differ).
TEST(IsStopWord, EveryLocaleFindsTheListedWords) {
    for (const oslocale::LocaleInfo& locale : oslocale::SupportedLocales()) {
        SCOPED_TRACE(locale.id);
        bool dotlessI = CompareTextCollated(locale.id | kCI, "i", "I", 0, false) != 0;
        for (const char* stop : StopWords) {
            std::string lower = stop;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(IsStopWord(locale.id, stop)) << stop;
            EXPECT_TRUE(IsStopWord(locale.id | kCI, stop)) << stop;
            if (!dotlessI || lower.find('i') == std::string::npos) {
                EXPECT_TRUE(IsStopWord(locale.id | kCI, lower)) << lower;
            }
        }
    }
    // Some locales reorder the alphabet: Lithuanian (1063) sorts Y next to I, so a search that
    // relied on the byte order of the table could miss YOU.
    EXPECT_TRUE(IsStopWord(1063, "YOU"));
    EXPECT_TRUE(IsStopWord(1034, "ALTHOUGH"));
    EXPECT_TRUE(IsStopWord(1091, "WHICH"));
    EXPECT_TRUE(IsStopWord(1055 | kCI, "HIS"));
    EXPECT_FALSE(IsStopWord(1055 | kCI, "his"));
}

TEST(TVODWordList, SortedWithoutDuplicatesAndPrefixSearch) {
    TVODWordList list(kCI);
    int32_t index = -1;
    // FindWord returns a comparison result, 0 for a match, and sets index to the match or to the
    // place where the word would be inserted. In an empty list that is 1 and index 0.
    EXPECT_EQ(list.FindWord("x", 0, index), 1);
    EXPECT_EQ(index, 0);
    // "Apple" equals "apple" under this collation, so it is not added and the first spelling
    // stays. Three words remain, in the order apple, melon, pear.
    for (const char* w : {"pear", "apple", "Apple", "melon"})
        list.AddWord(w);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0).Text, "apple");
    EXPECT_EQ(list.Items(2).Text, "pear");
    EXPECT_NE(list.FindWord("banana", 0, index), 0);
    // "banana" belongs between apple (0) and melon (1). "zebra" gets 3, equal to Count, meaning it
    // goes at the end.
    EXPECT_EQ(index, 1);
    EXPECT_NE(list.FindWord("zebra", 0, index), 0);
    EXPECT_EQ(index, 3);
    // The number is how many leading characters to compare: with 3, "mel" matches "melon", while 0
    // compares whole words and finds nothing.
    EXPECT_TRUE(list.ContainsWord("mel", 3));
    EXPECT_FALSE(list.ContainsWord("mel", 0));

    TVODWordList other(kCI);
    other.AddWord("PEAR");
    // The result holds the words of list that are missing from other, compared by collation, so
    // "PEAR" removes "pear". The source list stays usable for the checks that follow.
    auto rest = list.Subtract(other);
    ASSERT_EQ(rest->Count(), 2);
    EXPECT_EQ(rest->Items(1).Text, "melon");
    EXPECT_FALSE(list.HasTrailingWildcard());
    list.AddWord("ki*");
    EXPECT_TRUE(list.HasTrailingWildcard());
    EXPECT_FALSE(list.HasInnerWildcard());
    EXPECT_THROW(list.InsertAt(99, std::make_unique<TVODWord>()), Exception);
}

TEST(TVODWord, WildcardFlags) {
    TVODWord w;
    // SetText works out both flags from the text. The first asterisk is followed by more text and
    // counts as inner, the last one as trailing. Setting "ab" afterwards must clear both, not just
    // leave them.
    w.SetText("a*b*");
    EXPECT_TRUE(w.InnerWildcard);
    EXPECT_TRUE(w.TrailingWildcard);
    w.SetText("ab");
    EXPECT_FALSE(w.InnerWildcard);
    EXPECT_FALSE(w.TrailingWildcard);
}

// ---- string builder and strings list ------------------------------------------

TEST(TVODStringBuilder, EditsByZeroBasedIndex) {
    TVODStringBuilder b("abc");
    b.InsertChar(0, 'x');
    EXPECT_EQ(b.Text(), "xabc");
    b.DeleteChars(1, 2);
    EXPECT_EQ(b.Text(), "xc");
    b.SetChar(1, 'y');
    EXPECT_EQ(b.Text(), "xy");
    // An index equal to the length, here 2, is allowed and appends. One beyond it raises, as the
    // next test shows.
    b.InsertText(2, "zz");
    b.InsertText(1, "");
    std::string s;
    b.GetText(s);
    EXPECT_EQ(s, "xyzz");
    b.SetLength(6);
    // Growing fills with zero bytes. The explicit length 6 is needed because a string built from
    // the bare literal would stop at the first zero.
    EXPECT_EQ(b.Text(), std::string("xyzz\0\0", 6));
    b.SetLength(0);
    EXPECT_EQ(b.Text(), "");

    TVODStringBuilder big;
    // Ten thousand single appends make the buffer grow many times over. Index 9999 must hold 'p',
    // since 9999 % 26 is 15.
    for (int i = 0; i < 10000; ++i)
        big.AppendChar(static_cast<char>('a' + i % 26));
    EXPECT_EQ(big.Length(), 10000);
    EXPECT_EQ(big.GetChar(9999), 'a' + 9999 % 26);
    EXPECT_EQ(big.Text().substr(0, 3), "abc");
}

TEST(TVODStringBuilder, EditsOutsideTheTextRaise) {
    TVODStringBuilder b("abc");
    EXPECT_THROW(b.GetChar(3), Exception);
    EXPECT_THROW(b.SetChar(-1, 'x'), Exception);
    EXPECT_THROW(b.InsertText(4, "x"), Exception);
    // The start is valid but the range is not: two characters from index 2 would end at 4, past
    // the length of 3.
    EXPECT_THROW(b.DeleteChars(2, 2), Exception);
    EXPECT_THROW(b.DeleteChars(-1, 1), Exception);
    // A count of 0 is accepted before the index is looked at, so even index 5 does not raise.
    b.DeleteChars(5, 0);  // nothing for a count of 0
    EXPECT_EQ(b.Text(), "abc");
}

TEST(TVODStringsList, CommaText) {
    TVODStringsList list;
    // Quotes protect the comma inside "y,z", and two commas in a row give an empty item.
    list.SetCommaText(R"(x,"y,z",,w)");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Items(0), "x");
    EXPECT_EQ(list.Items(1), "y,z");
    EXPECT_EQ(list.Items(2), "");
    EXPECT_EQ(list.Items(3), "w");
    // Each call replaces the earlier items. A comma at the very end adds no empty item, unlike one
    // in the middle.
    list.SetCommaText("a,");
    EXPECT_EQ(list.Count(), 1);
    list.SetCommaText("");
    EXPECT_EQ(list.Count(), 0);
    // A doubled quote inside quotes stands for one quote. The closing quote ends the item, so c
    // starts a new one without a comma, and a quote left open takes the rest of the text.
    list.SetCommaText(R"("a""b"c,"open)");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0), "a\"b");
    EXPECT_EQ(list.Items(1), "c");
    EXPECT_EQ(list.Items(2), "open");
}

TEST(TVODStringsList, QuotingNamesAndSearch) {
    TVODStringsList list;
    std::string q;
    // Quotes are added where the item needs them, here for a blank or a quote, and inner quotes
    // are doubled so that SetCommaText can read the item back.
    list.QuoteItem("a b", q);
    EXPECT_EQ(q, "\"a b\"");
    list.QuoteItem("abc", q);
    EXPECT_EQ(q, "abc");
    list.QuoteItem("a\"b", q);
    EXPECT_EQ(q, "\"a\"\"b\"");

    list.Add("key=val=x");
    list.Add("plain");
    list.Add("name");
    std::string name, value;
    // The split is at the first equals sign, so the value keeps the second one. An item without a
    // sign gives two empty texts, which also overwrites what the variables held before.
    list.GetName(0, name);
    list.GetValue(0, value);
    EXPECT_EQ(name, "key");
    EXPECT_EQ(value, "val=x");
    list.GetName(1, name);
    list.GetValue(1, value);
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, "");
    // The search ignores case and trailing blanks but compares whole items, so "nam" does not find
    // "name".
    EXPECT_EQ(list.IndexOf("NAME  "), 2);
    EXPECT_EQ(list.IndexOf("nam"), -1);
    std::string text;
    list.GetText(text);
    EXPECT_EQ(text, "key=val=x\r\nplain\r\nname");
    list.AssignStringList(std::vector<std::string>{"p", "q"});
    EXPECT_EQ(list.Count(), 2);
}

TEST(TVODStringsList, StreamForm) {
    TVODStringsList list;
    list.Add("a");
    list.Add("bc");
    TVODMemoryStream s;
    list.SaveToStream(s);
    // The layout is a 4-byte little-endian count, then for each item a 4-byte length and its
    // bytes, with no terminator: 4 + 4 + 1 + 4 + 2 = 15 bytes here. Changing it breaks the reading
    // of streams already saved.
    EXPECT_EQ(TVODBytes(s.Memory(), s.Memory() + s.GetSize()),
              (TVODBytes{2, 0, 0, 0, 1, 0, 0, 0, 'a', 2, 0, 0, 0, 'b', 'c'}));
    TVODStringsList read;
    // Writing leaves the position at the end, so it must go back to 0 before anything can be read.
    s.SetPosition(0);
    read.LoadFromStream(s);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Items(1), "bc");

    // A count the stream cannot hold is refused rather than allocated.
    s.Clear();
    s.WriteInteger(0x7FFFFFFF);
    s.SetPosition(0);
    EXPECT_THROW(read.LoadFromStream(s), Exception);
    s.Clear();
    s.WriteInteger(-1);
    s.SetPosition(0);
    EXPECT_THROW(read.LoadFromStream(s), Exception);
}

// ---- text utilities -------------------------------------------------------------

TEST(TextUtilities, QuotingAndEscaping) {
    EXPECT_EQ(QuoteText("O'Neil", '\''), "'O''Neil'");
    EXPECT_EQ(QuoteText("", '"'), "\"\"");
    EXPECT_EQ(DoubleChar('\'', "a'b'"), "a''b''");
    EXPECT_EQ(UndoubleChar('"', "\"\"\"\""), "\"\"");
    // Each pair becomes one character and a leftover single one is kept, so three quotes give two.
    EXPECT_EQ(UndoubleChar('"', "\"\"\""), "\"\"");
    std::string xml = "<a href=\"x\">Tom & Jerry's</a>";
    EXPECT_EQ(EscapeXMLText("a<b"), "a&ltb");
    EXPECT_EQ(UnescapeXMLText(EscapeXMLText(xml)), xml);
    // Entities are recognised without a semicolon, so one that follows stays in the text, and an
    // unknown "&x" is left as it is.
    EXPECT_EQ(UnescapeXMLText("&amp;&x&quot"), "&;&x\"");
    // A hyphen also starts a new word, and upper-casing follows the code page: y with diaeresis,
    // 0xFF, becomes 0x9F.
    EXPECT_EQ(CapitalizeWords("hello wide-world \xFF"), "Hello Wide-World \x9F");
}

TEST(TextUtilities, Identifiers) {
    // Each refused character becomes one underscore, so the length stays the same. The leading
    // digit is replaced, although a digit is fine further on, and the blank is kept.
    EXPECT_EQ(MakeIdentifier("1st place!"), "_st place_");
    EXPECT_TRUE(IsIdentifier("_st place_"));
    EXPECT_FALSE(IsIdentifier(""));
    EXPECT_FALSE(IsIdentifier("1a"));
    EXPECT_TRUE(IsIdentifier("\xC4rger.x-1"));
    // Bytes above 127 are letters or not by the code page, at either place.
    EXPECT_TRUE(IsIdentifier("\xFF\xE9"));
    // The literal is split because a hex escape takes every hex digit that follows, and "\x80a"
    // would be read as one oversized escape.
    EXPECT_FALSE(IsIdentifier("\x80" "a"));
    EXPECT_FALSE(IsIdentifier("a\x80"));
    EXPECT_FALSE(IsIdentifier("-a"));
    EXPECT_TRUE(IsIdentifier("a b"));
    // Every byte, first and after a letter, as the two character sets say.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        EXPECT_EQ(IsIdentifier(std::string(1, ch)), IdentStartChars.Contains(ch)) << c;
        EXPECT_EQ(IsIdentifier(std::string("a") + ch), IdentChars.Contains(ch)) << c;
    }
    EXPECT_TRUE(IsIdentChar('7'));
    // This predicate is narrower than the IdentChars set: "-" is refused here, though IsIdentifier
    // accepts it after the first character.
    EXPECT_FALSE(IsIdentChar('-'));
    // The scanner's class table: a name starts with a letter of the code
    // page or "_", and goes on with those and the digits.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool starts = LetterChars.Contains(ch) || ch == '_';
        EXPECT_EQ(IsIdentStartChar(ch), starts) << c;
        EXPECT_EQ(IdentStartChars.Contains(ch), starts) << c;
        EXPECT_EQ(IsIdentChar(ch), starts || DigitChars.Contains(ch)) << c;
    }
    EXPECT_TRUE(IsBlankChar('\t'));
    EXPECT_TRUE(IsLineBreakChar('\n'));
    EXPECT_TRUE(IsSignChar('-'));
    EXPECT_TRUE(IsExponentChar('e'));
}

TEST(TextUtilities, SearchingAndMeasuring) {
    EXPECT_EQ(TextPos("b", "abcb"), 2);
    EXPECT_EQ(TextLastPos("b", "abcb"), 4);
    EXPECT_EQ(TextPos("x", "abc"), 0);
    // 0 means not found, and an empty search text is never found, so callers need no check of
    // their own.
    EXPECT_EQ(TextPos("", "abc"), 0);
    // Matches do not overlap: after the pair at 1 the search goes on at 3, so five letters hold
    // two.
    EXPECT_EQ(CountTextOccurrences("aa", "aaaaa"), 2);
    EXPECT_EQ(TrimmedTextLength("ab  "), 2);
    EXPECT_EQ(TrimmedCharCount("   ", 3), 0);
    EXPECT_EQ(TextRight("abcdef", 2), "ef");
    EXPECT_EQ(TextRight("ab", 5), "ab");
    EXPECT_EQ(TextRight("ab", -1), "");
}

TEST(TextUtilities, PaddingTrimmingSplitting) {
    // PadLeftTo gives exactly the width and cuts a longer text, while ZeroPadLeft leaves it whole
    // so that no digits are lost.
    EXPECT_EQ(PadLeftTo("12345", 3, ' '), "123");
    EXPECT_EQ(PadLeftTo("7", 3, '*'), "**7");
    EXPECT_EQ(ZeroPadLeft("12345", 3), "12345");
    EXPECT_EQ(ZeroPadLeft("5", 3), "005");
    // The fraction is filled to three digits, with the separator added when it is missing. A
    // longer fraction is not cut.
    EXPECT_EQ(PadFraction("1.5", 3, '.'), "1.500");
    EXPECT_EQ(PadFraction("7", 3, '.'), "7.000");
    EXPECT_EQ(PadFraction("1.23456", 3, '.'), "1.23456");
    EXPECT_EQ(TrimTrailingText("abc\r\n\r\n", "\r\n"), "abc");
    EXPECT_EQ(TrimTrailingText("\r\n", "\r\n"), "");
    EXPECT_EQ(TrimTrailingChar("xxx", 'x'), "");
    EXPECT_EQ(TrimChar("xaxx", 'x'), "a");
    EXPECT_EQ(TrimLeadingChar("xxab", 'x'), "ab");
    EXPECT_EQ(TrimBlanks("\t a b \r\n"), "a b");
    EXPECT_EQ(TrimBlanks("  "), "");
    EXPECT_EQ(TrimTrailingBlanks(" a \n"), " a");
    // One zero is kept when there is nothing else, so a number does not turn into an empty text.
    EXPECT_EQ(TrimLeadingZeros("000"), "0");
    EXPECT_EQ(TrimLeadingZeros("0012"), "12");
    EXPECT_EQ(TrimLeadingZeros(""), "");
    EXPECT_EQ(RepeatText("ab", 3), "ababab");
    EXPECT_EQ(RepeatText("ab", -1), "");

    std::string text = "a-b-c", head;
    // The token moves into head, and both it and the delimiter are removed from text. Without a
    // delimiter the whole text moves, so a loop can end when text is empty.
    SplitOffToken(text, '-', head);
    EXPECT_EQ(head, "a");
    EXPECT_EQ(text, "b-c");
    text = "abc";
    SplitOffToken(text, '-', head);
    EXPECT_EQ(head, "abc");
    EXPECT_EQ(text, "");

    TVODStringBuilder b;
    // The delimiter goes in front of a part, and just when the builder already holds text, so the
    // first part gets none.
    AppendDelimited("x", b, ", ");
    AppendDelimited("y", b, ", ");
    EXPECT_EQ(b.Text(), "x, y");
    // The number limits how many items are joined, and a limit above the item count is harmless.
    EXPECT_EQ(JoinWithCRLF({"a", "b", "c"}, 2), "a\r\nb");
    EXPECT_EQ(JoinWithCRLF({"a"}, 5), "a");
}

TEST(TextUtilities, Replacing) {
    EXPECT_EQ(ReplaceAllText("aXbxc", "x", "--", true), "a--b--c");
    EXPECT_EQ(ReplaceAllText("aXbxc", "x", "--", false), "aXb--c");
    // An empty search text changes nothing; a match of length 0 would otherwise be found without
    // end.
    EXPECT_EQ(ReplaceAllText("aaa", "", "b", false), "aaa");
    // Position 7, counted from 1, is the w. A position past the end, like 99 below, appends the
    // new text.
    EXPECT_EQ(ReplaceTextAt("hello world", "world", 7, "there"), "hello there");
    EXPECT_EQ(ReplaceTextAt("abc", "x", 99, "Z"), "abcZ");
}

TEST(TextUtilities, WrapTextLines) {
    TVODCharSet blank;
    // The caller chooses the break characters. The one a line is broken at is replaced by the
    // break text, not kept.
    blank.Include(' ');
    // Breaks at the last blank once the width is reached.
    EXPECT_EQ(WrapTextLines("aaa bbb ccc", "\n", blank, 5, false), "aaa\nbbb\nccc");
    // Without a break character the line runs on unless forced.
    EXPECT_EQ(WrapTextLines("abcdefgh", "\n", blank, 3, false), "abcdefgh");
    EXPECT_EQ(WrapTextLines("abcdefgh", "\n", blank, 3, true), "abc\ndef\ngh");
    // Existing line breaks restart the count.
    EXPECT_EQ(WrapTextLines("ab\ncd ef", "|", blank, 4, false), "ab\ncd|ef");
    // A width of 0 turns wrapping off, even when breaks are forced.
    EXPECT_EQ(WrapTextLines("abc", "\n", blank, 0, true), "abc");
}

TEST(TextUtilities, SpecialTests) {
    std::string guid = NewGUIDText();
    // {8-4-4-4-12} upper-case hexadecimal digits.
    auto isGuidText = [](const std::string& t) {
        // 38 is 32 digits, 4 dashes and 2 braces.
        if (t.size() != 38 || t.front() != '{' || t.back() != '}')
            return false;
        for (size_t i = 1; i < 37; ++i) {
            // The brace takes index 0, so the first group of 8 digits fills 1 to 8 and the dash
            // sits at 9.
            bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            char c = t[i];
            if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(isGuidText(guid)) << guid;
    // One lower-case digit must fail, which shows that the helper itself is strict enough for the
    // check above to mean something.
    EXPECT_FALSE(isGuidText("{0000000a-0000-0000-0000-000000000000}"));
    EXPECT_NE(guid, NewGUIDText());
    EXPECT_TRUE(HasUTF16LEMark({0xFF, 0xFE, 0x41}));
    EXPECT_FALSE(HasUTF16LEMark({0xFF}));
    EXPECT_TRUE(HasZeroInFirstTwoBytes({0x41, 0x00}));
    // Both mark tests need two bytes, so a single zero byte is answered with false.
    EXPECT_FALSE(HasZeroInFirstTwoBytes({0x00}));
}

}  // namespace vodstring_test
