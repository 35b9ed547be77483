/*
 * Checks a list of strings with attached objects: its text formats, sorting and duplicate rules,
 * name and value lines, change events, and saving and loading. Most tests fill a list from text
 * and compare its lines with an expected vector. Case sensitivity, the sorted flag and the
 * duplicate rule act together, so the order in which a test switches them matters. Errors such as
 * a bad index or a positional change to a sorted list throw and leave the lines as they were.
 */
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/textcase.h"

namespace {

std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

using V = std::vector<std::string>;

TEST(StringList, TextReadsEveryLineBreakAndWritesCrLf) {
    struct Case {
        std::string text;
        V lines;
    };
    // CR, LF and the pair CR LF each count as one break. A break ends a line instead of starting
    // one, so a final break adds no empty line: "" gives no lines and "\r\n" gives one empty line.
    // In "a\r\r\nb" the first CR ends a, and the pair after it ends an empty line.
    const Case cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"x\n\r", {"x", ""}},  // LF then a lone CR: two breaks
        // Long lines, with the nearer break of either kind first, and a NUL
        // that is text like any other character.
        {std::string(70, 'p') + "\r" + std::string(40, 'q') + "\n" + std::string(3, 'r'),
         {std::string(70, 'p'), std::string(40, 'q'), "rrr"}},
        {std::string(33, 's') + "\n" + std::string(65, 't') + "\r\n",
         {std::string(33, 's'), std::string(65, 't')}},
        {std::string("u\0v", 3) + std::string(50, 'w'),
         {std::string("u\0v", 3) + std::string(50, 'w')}},
        // Several breaks of one kind before one of the other, both ways.
        {"a\rb\rc\nd\re\r\nf", {"a", "b", "c", "d", "e", "f"}},
        {"a\nb\nc\rd\ne\n\rf", {"a", "b", "c", "d", "e", "", "f"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Lines(list), c.lines) << c.text;
    }
    TStringList list;
    list.Add("a");
    list.Add("b");
    // The last line gets its break too.
    EXPECT_EQ(list.Text(), "a\r\nb\r\n");
}

TEST(StringList, SortedCaseInsensitiveIgnoresDuplicates) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(dupIgnore);
    EXPECT_EQ(list.Add("Sites"), 0);
    // The comparison ignores case unless told otherwise, so nothing is added and the first
    // spelling stays.
    EXPECT_EQ(list.Add("sites"), 0);  // the existing line's index
    list.Add("");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(Lines(list), (V{"", "Sites"}));
}

TEST(StringList, DuplicatesAndCaseRulesOfSortedLists) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(dupError);
    list.Add("b");
    EXPECT_THROW(list.Add("B"), EListError);
    // From here B and b are different lines, so the B refused above is accepted.
    list.SetCaseSensitive(true);
    list.Add("B");
    list.Add("a");
    EXPECT_EQ(Lines(list), (V{"B", "a", "b"}));  // byte order when case counts
    EXPECT_EQ(list.IndexOf("c"), -1);
    list.SetDuplicates(dupAccept);
    list.Add("a");
    EXPECT_EQ(list.Count(), 4);
    int32_t index = -1;
    // The lines are now B, a, a, b. For a missing text Find still sets the index: aa belongs after
    // both a lines and before b, at 3.
    EXPECT_TRUE(list.Find("a", index));
    EXPECT_EQ(index, 1);  // the first of equal lines
    EXPECT_FALSE(list.Find("aa", index));
    EXPECT_EQ(index, 3);           // where it would go
    list.SetCaseSensitive(false);  // re-sorts under the new rule
    // b and B are equal under this rule and may stand in either order, so the full text is
    // compared in upper case.
    EXPECT_EQ(list.CommaText().substr(0, 4), "a,a,");
    EXPECT_EQ(UpperCase(list.CommaText()), "A,A,B,B");
}

TEST(StringList, SortedListRefusesPositionalChangesWithoutLosingLines) {
    TStringList list;
    list.SetCommaText("c,a,b");
    list.SetSorted(true);
    EXPECT_EQ(Lines(list), (V{"a", "b", "c"}));
    // Each of these calls names a position, which would let the caller break the order the list
    // keeps.
    EXPECT_THROW(list.Insert(0, "z"), EListError);
    EXPECT_THROW(list.SetStrings(0, "z"), EListError);
    EXPECT_THROW(list.Exchange(0, 1), EListError);
    EXPECT_THROW(list.Move(0, 2), EListError);
    EXPECT_EQ(Lines(list), (V{"a", "b", "c"}));
}

TEST(StringList, MoveExchangeDeleteAndIndexErrors) {
    TStringList list;
    TObject tagged;
    list.SetCommaText("a,b,c,d");
    list.SetObjects(0, &tagged);
    // The target is the index after the line has been taken out, so a ends up at 2. Its object
    // travels with it.
    list.Move(0, 2);
    EXPECT_EQ(Lines(list), (V{"b", "c", "a", "d"}));
    EXPECT_EQ(list.Objects(2), &tagged);
    EXPECT_EQ(list.IndexOfObject(&tagged), 2);
    list.Move(3, 0);
    EXPECT_EQ(Lines(list), (V{"d", "b", "c", "a"}));
    list.Exchange(0, 3);
    EXPECT_EQ(Lines(list), (V{"a", "b", "c", "d"}));
    list.Delete(1);
    EXPECT_EQ(Lines(list), (V{"a", "c", "d"}));
    EXPECT_THROW(list.Delete(3), EListError);
    EXPECT_THROW(list[-1], EListError);
    EXPECT_THROW(list.Move(0, 3), EListError);
    EXPECT_THROW(list.Insert(4, "x"), EListError);
    list.Insert(3, "e");
    EXPECT_EQ(list[3], "e");
}

TEST(StringList, CommaTextQuotesWhatNeedsQuoting) {
    TStringList list;
    for (const char* s : {"plain", "two words", "a,b", "say \"hi\"", ""})
        list.Add(s);
    // Blanks, commas and quotes force quoting, and inner quotes are doubled. The empty last line
    // shows only as the trailing comma.
    EXPECT_EQ(list.CommaText(), "plain,\"two words\",\"a,b\",\"say \"\"hi\"\"\",");
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(Lines(back), Lines(list));

    // A lone empty line must be written as a quoted pair, because an empty text reads back as no
    // lines at all.
    TStringList single;
    single.Add("");
    EXPECT_EQ(single.CommaText(), "\"\"");
}

TEST(StringList, CommaTextReading) {
    struct Case {
        std::string text;
        V lines;
    };
    // Blanks around items are dropped, a comma at the end adds an empty item, and a NUL ends the
    // reading.
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {"a b", {"a", "b"}},  // blanks split outside quotes
        {"  a ,  b  ", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"x, y\",z", {"x, y", "z"}},
        {"\"un\"\"quoted", {"un\"quoted"}},  // an unclosed quote runs to the end
        {"", {}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(Lines(list), c.lines) << c.text;
    }
}

TEST(StringList, DelimitedTextWithOwnDelimiterAndStrictMode) {
    TStringList list;
    list.SetDelimiter(';');
    list.SetQuoteChar('\'');
    // Without strict mode a blank splits as well as the delimiter, and the quotes protect the
    // delimiter inside.
    list.SetDelimitedText("a b;'c;d'");
    EXPECT_EQ(Lines(list), (V{"a", "b", "c;d"}));
    // Now only the delimiter splits, and blanks stay part of the lines, as in " c".
    list.SetStrictDelimiter(true);
    list.SetDelimitedText("a b; c");
    EXPECT_EQ(Lines(list), (V{"a b", " c"}));
    EXPECT_EQ(list.DelimitedText(), "a b; c");
    // Uses comma and double quote whatever the list's own settings are, and quotes lines with
    // blanks even though strict mode is on.
    EXPECT_EQ(list.CommaText(), "\"a b\",\" c\"");
    EXPECT_EQ(list.Delimiter(), ';');  // restored after CommaText
}

TEST(StringList, NamesAndValues) {
    TStringList list;
    list.SetText("Host=local\nPort=\nnovalue\nkey=a=b");
    EXPECT_EQ(list.Values("host"), "local");
    // The line is divided at the first separator, so the value may contain more of them.
    EXPECT_EQ(list.Values("key"), "a=b");
    EXPECT_EQ(list.Values("novalue"), "");
    EXPECT_EQ(list.IndexOfName("PORT"), 1);
    // A line without a separator has no name, so it cannot be found by one.
    EXPECT_EQ(list.IndexOfName("novalue"), -1);
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.ValueFromIndex(3), "a=b");
    // SetValues replaces the line of a known name, adds a line for a new one, and deletes the line
    // when the value is empty, as for Host.
    list.SetValues("Port", "80");
    list.SetValues("User", "me");
    list.SetValues("Host", "");
    EXPECT_EQ(Lines(list), (V{"Port=80", "novalue", "key=a=b", "User=me"}));
    list.SetNameValueSeparator(':');
    list.Add("x:1");
    EXPECT_EQ(list.Values("x"), "1");
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOfName("X"), -1);
}

TEST(StringList, ChangeEventsFireAroundChangesAndOnceAroundABracket) {
    TStringList list;
    std::vector<std::string> events;
    list.OnChanging = [&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        events.push_back("changing");
    };
    list.OnChange = [&](TObject*) { events.push_back("change " + std::to_string(list.Count())); };
    list.Add("a");
    EXPECT_EQ(events, (V{"changing", "change 1"}));
    events.clear();
    list.BeginUpdate();
    list.Add("b");
    list.Add("c");
    // Brackets nest: the inner EndUpdate stays silent, and only the outermost one fires OnChange.
    // By then b and c remain, hence a count of 2.
    list.BeginUpdate();
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(events, (V{"changing"}));
    list.EndUpdate();
    EXPECT_EQ(events, (V{"changing", "change 2"}));
    events.clear();
    list.SetText("x\ny\nz");  // one bracket
    EXPECT_EQ(events, (V{"changing", "change 3"}));
}

TEST(StringList, SortAndCustomSort) {
    TStringList list;
    list.SetCommaText("b,C,a,B,c,A");
    // Under this rule a and A are equal and their order is open, so the loop checks neighbours
    // instead of a fixed list.
    list.Sort();
    // Case-insensitive order; no line is lost or duplicated.
    for (int i = 0; i + 1 < list.Count(); ++i) {
        EXPECT_LE(AnsiCompareText(list[i], list[i + 1]), 0);
    }
    list.SetCaseSensitive(true);
    list.Sort();
    EXPECT_EQ(Lines(list), (V{"A", "B", "C", "a", "b", "c"}));
    // The comparison receives the list and two indexes into it. Swapping them reverses the order.
    list.CustomSort([](TStringList& l, int32_t i, int32_t j) {
        return AnsiCompareText(l[j], l[i]);  // descending, case ignored
    });
    for (int i = 0; i + 1 < list.Count(); ++i) {
        EXPECT_GE(AnsiCompareText(list[i], list[i + 1]), 0);
    }
    TStringList big;
    // 503 is prime and does not divide 7919, so the 500 values are distinct and come in scrambled
    // order. They are compared as text, not as numbers.
    for (int i = 0; i < 500; ++i)
        big.Add(std::to_string((i * 7919) % 503));
    big.SetSorted(true);
    for (int i = 0; i + 1 < big.Count(); ++i)
        EXPECT_LE(AnsiCompareText(big[i], big[i + 1]), 0);
    EXPECT_EQ(big.Count(), 500);
}

TEST(StringList, AssignAndAddStringsCopyLinesAndObjects) {
    TObject tag;
    TStringList source;
    source.AddObject("one", &tag);
    source.Add("two");
    TStringList target;
    target.Add("old");
    // Assign replaces the old content, while AddStrings below appends, giving 2 + 2 lines.
    target.Assign(&source);
    EXPECT_EQ(Lines(target), (V{"one", "two"}));
    EXPECT_EQ(target.Objects(0), &tag);
    target.AddStrings(source);
    EXPECT_EQ(target.Count(), 4);
    TComponent notAList(nullptr);
    EXPECT_THROW(target.Assign(&notAList), EConvertError);
}

TEST(StringList, SavesAndLoadsThroughStreamsAndFiles) {
    TStringList list;
    list.SetCommaText("a,\"b c\",\xA7");
    TMemoryStream stream;
    list.SaveToStream(stream);
    // Each line takes its own bytes plus CR LF: 3 for a, 5 for the unquoted b c and 3 for the
    // single byte \xA7.
    EXPECT_EQ(stream.Size(), 11);
    // Saving leaves the position at the end, so the stream is rewound before it is loaded.
    stream.SetPosition(0);
    TStringList back;
    back.LoadFromStream(stream);
    EXPECT_EQ(Lines(back), Lines(list));

    const std::string path = ::testing::TempDir() + "stringlist_test.txt";
    list.SaveToFile(path);
    TStringList fromFile;
    fromFile.LoadFromFile(path);
    EXPECT_EQ(Lines(fromFile), Lines(list));
    EXPECT_THROW(fromFile.LoadFromFile(path + ".missing"), EFOpenError);
    std::remove(path.c_str());
}

}  // namespace
