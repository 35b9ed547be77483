// Indexes: key sizes and page sizes, finding an index for a condition,
// validation, word lists and the index texts.

#include "engine/catalog/vodconfig_indexes.h"

#include <gtest/gtest.h>

#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/foundation/vodstring.h"
#include "table_fixture.h"

namespace {

// Gives each index test a fresh table T without indexes, so the positions that the tests expect
// follow the order of their own AddIndex calls, starting at 0. V and W are CHAR columns whose
// lengths of 200 and 250 fall on either side of what a 1024-byte index page can hold. Text is an
// ANSI CLOB for text indexes, and Kind is a short CHAR column that can serve as a filter type.
class IndexTest : public TableFixture {
protected:
    IndexTest() {
        table = NewTable("T");
        AddColumn(*table, {"A", kDataTypeInteger});
        AddColumn(*table, {"B", kDataTypeInteger});
        AddColumn(*table, {"V", kDataTypeChar, 200});
        AddColumn(*table, {"W", kDataTypeChar, 250});
        AddColumn(*table, {"Text", kDataTypeBlob, 0, kSubTypeCLOB, kAnsi});
        AddColumn(*table, {"Kind", kDataTypeChar, 10});
    }
    TVODBaseTable* table;
};

TEST_F(IndexTest, KeyAndMinimumPageSizes) {
    // An integer column takes 5 bytes of key, so two take 10. A CHAR column takes its length plus
    // 3, as in 200 + 3 = 203. A text index is sized by its word length, not by its column: 30 + 3
    // = 33.
    struct Case {
        int32_t type;
        std::vector<std::string> columns;
        int32_t keySize;
        int32_t minPageSize;
    } cases[] = {
        {kIndexTypeIndex, {"A"}, 5, 72},
        {kIndexTypeIndex, {"A", "B"}, 10, 96},
        {kIndexTypeIndex, {"V"}, 203, 864},
        {kIndexTypeText, {"Text"}, 33, 184},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The suffix keeps the names distinct. Since n is raised here, a failure message shows the
        // case number counted from 1.
        TVODIndex* index = AddIndex(*table, "I" + std::to_string(n++), c.type, c.columns);
        EXPECT_EQ(index->Columns().KeySize(), c.keySize) << n;
        EXPECT_EQ(index->Columns().MinPageSize(), c.minPageSize) << n;
    }
}

// A loaded index sizes its keys from the loaded columns and from the word
// length that its stream holds after them, once the whole index is read.
TEST_F(IndexTest, ALoadedTableSizesEachIndexsKeysAsTheSavedOneDid) {
    AddIndex(*table, "ByA", kIndexTypeIndex, {"A"});
    // A leading minus makes the column descending.
    AddIndex(*table, "ByAB", kIndexTypeUnique, {"A", "-B"});
    AddIndex(*table, "ByVW", kIndexTypeIndex, {"V", "W"});
    TVODIndex* words = AddIndex(*table, "Words", kIndexTypeText, {"Text"});
    // 61 differs from the default of 30, so the loaded index can match only if it takes the word
    // length from the stream.
    words->SetWordLength(61);
    TVODMemoryStream stream;
    table->SaveToStream(stream, false);
    stream.SetPosition(0);
    // The new table is not added to the list. The unique_ptr owns it, and loaded is a view of it.
    std::unique_ptr<TVODConfigObject> made = tables.NewItem();
    auto* loaded = static_cast<TVODBaseTable*>(made.get());
    loaded->LoadFromStream(stream);
    ASSERT_EQ(loaded->Indexes().Count(), table->Indexes().Count());
    for (int32_t i = 0; i < table->Indexes().Count(); ++i) {
        const TVODIndexColumns& saved = table->Indexes().GetIndex(i)->Columns();
        const TVODIndexColumns& read = loaded->Indexes().GetIndex(i)->Columns();
        // Guards the comparison below, which would also hold if both sizes were 0.
        EXPECT_GT(saved.KeySize(), 0) << i;
        EXPECT_EQ(read.KeySize(), saved.KeySize()) << i;
        EXPECT_EQ(read.MinPageSize(), saved.MinPageSize()) << i;
    }
    // Index 3 is Words, the fourth one added, with its 61-letter words.
    EXPECT_EQ(loaded->Indexes().GetIndex(3)->Columns().KeySize(), 61 + 3);
}

// A copy takes its source's key sizes instead of sizing the keys itself,
// and sizes them again at its own next change.
TEST_F(IndexTest, ACopiedIndexKeepsItsSourcesKeySizesAndSizesItsOwnChanges) {
    TVODIndex* source = AddIndex(*table, "ByAV", kIndexTypeIndex, {"A", "V"});
    AddIndex(*table, "Copy", kIndexTypeIndex, {"B"});
    TVODIndex* copy = table->Indexes().GetIndex(table->Indexes().Count() - 1);
    copy->Columns().Assign(source->Columns(), false);
    // Assign replaces the copy's own column B, so the size is that of A and V: 5 + 203 = 208.
    EXPECT_EQ(copy->Columns().KeySize(), 208);
    EXPECT_EQ(copy->Columns().MinPageSize(), source->Columns().MinPageSize());
    copy->Columns().AddColumn(*Column(*table, "B"));
    // Adding B brings 5 more bytes, which gives 213.
    EXPECT_EQ(copy->Columns().KeySize(), 213);
    // Removes A and its 5 bytes. The result is 208 again, but now for V and B.
    copy->Columns().Delete(0);
    EXPECT_EQ(copy->Columns().KeySize(), 208);
}

TEST_F(IndexTest, PageSizeMustHoldTheKey) {
    // Must come before the indexes are added, as each is checked against the page size when it is
    // added. V needs 864 bytes and fits into 1024, while W needs 1064 and does not.
    table->SetIndexPageSize(1024);
    EXPECT_NO_THROW(AddIndex(*table, "ByV", kIndexTypeIndex, {"V"}));
    EXPECT_METADATA_ERROR(AddIndex(*table, "ByW", kIndexTypeIndex, {"W"}),
                          "The index page size is below the required of 1064");
}

TEST_F(IndexTest, ColumnKindsThatCannotBeIndexed) {
    EXPECT_METADATA_ERROR(AddIndex(*table, "TI", kIndexTypeText, {"A"}),
                          "Columns that are not CHAR, VARCHAR, or CLOB columns cannot be "
                          "included in a text index");
    EXPECT_METADATA_ERROR(AddIndex(*table, "PI", kIndexTypeIndex, {"Text"}),
                          "BLOB columns cannot be included in a non-text index");
}

TEST_F(IndexTest, TextIndexSettings) {
    TVODIndex* index = AddIndex(*table, "Words", kIndexTypeText, {"Text"});
    // Validation names the default generator when none was named.
    EXPECT_EQ(index->WordGeneratorName(), config->DefaultWordGenerator()->Name());
    // The text index took the column's ANSI collation and added the case-insensitive bit, which is
    // why the text below says ANSI_CI.
    EXPECT_TRUE(CollationHasFlag(index->Columns().GetIndexColumn(0)->Collation(),
                                 kCollationCaseInsensitiveBit));
    index->SetFilterTypeColumn(Column(*table, "Kind"));
    EXPECT_EQ(index->GetCreateSQL(false, false),
              "CREATE TEXT INDEX \"Words\" ON \"T\" (\"Text\" COLLATE \"ANSI_CI\")\r\n"
              "INDEXED WORD LENGTH 30\r\nFILTER TYPE COLUMN \"Kind\"\r\nWORD GENERATOR \"" +
                  config->DefaultWordGenerator()->Name() + "\"");
    EXPECT_EQ(index->GetDropSQL(false, false), "DROP INDEX \"Words\" FROM \"T\"");

    struct Case {
        int32_t length;
        const char* error;
    } cases[] = {{0, "The word size is below the minimum of 1"},
                 {1024, ""},
                 {1025, "The word size is above the maximum of 1024"}};
    // A word length of 1024 makes a key of 1027 bytes, so the page is enlarged first. Otherwise
    // the page size could fail the case that must pass.
    table->SetIndexPageSize(8192);
    for (const Case& c : cases) {
        index->SetWordLength(c.length);
        // A case without an error text is one that must validate.
        if (*c.error)
            EXPECT_METADATA_ERROR(index->Validate(), c.error);
        else
            EXPECT_NO_THROW(index->Validate());
    }
    // The last case left 1025 behind. A valid length is put back so that the integer filter column
    // is the one thing wrong.
    index->SetWordLength(30);
    index->SetFilterTypeColumn(Column(*table, "A"));
    EXPECT_METADATA_ERROR(index->Validate(), "The text filter type column must be a CHAR column");
}

TEST_F(IndexTest, WordListIsSortedAndCutToTheWordLength) {
    TVODIndex* index = AddIndex(*table, "Words", kIndexTypeText, {"Text"});
    index->SetWordLength(5);
    std::unique_ptr<TVODWordList> words =
        index->BuildWordList("zebra apples Apple elephants", false);
    std::vector<std::string> got;
    for (int32_t i = 0; i < words->Count(); ++i)
        got.push_back(words->Items(i).Text);
    // Case-insensitive: "apples" and "Apple" cut to five letters are one word.
    ASSERT_EQ(got.size(), 3u);
    // The comparison ignores case because the test leaves open whether the spelling of "apples" or
    // of "Apple" is kept. "elephants" is cut to "eleph" in the same way.
    EXPECT_TRUE(TextEqualCI(got[0], "apple"));
    EXPECT_TRUE(TextEqualCI(got[1], "eleph"));
    EXPECT_TRUE(TextEqualCI(got[2], "zebra"));
    // Without a text filter of the type the text passes unchanged.
    std::string filtered;
    index->FilterText("pdf", "raw text", filtered);
    EXPECT_EQ(filtered, "raw text");
}

TEST_F(IndexTest, FindIndexPrefersTheSmallerKey) {
    AddIndex(*table, "AB", kIndexTypeIndex, {"A", "B"});
    AddIndex(*table, "A1", kIndexTypeIndex, {"A"});
    AddIndex(*table, "AdescB", kIndexTypeIndex, {"-A", "B"});
    const TVODIndexes& indexes = table->Indexes();
    // Column names match without regard to case. AB and A1 both start with an ascending A, and A1
    // at position 1 wins with a key of 5 bytes against 10.
    EXPECT_EQ(indexes.FindIndex({{"a", 0}}, false), 1);
    // A row value needs every item and one direction throughout.
    EXPECT_EQ(indexes.FindIndex({{"A", 0}, {"B", 0}}, true), 0);
    // B is in two indexes but leads neither, so neither can serve a condition on B alone.
    EXPECT_EQ(indexes.FindIndex({{"B", 0}}, false), -1);
    // No index holds both A and V, and a row value cannot make do with A.
    EXPECT_EQ(indexes.FindIndex({{"A", 0}, {"V", 0}}, true), -1);

    // A second table keeps the uniform indexes of T out of the search, so Mixed is the sole
    // candidate.
    TVODBaseTable* mixed = NewTable("M");
    AddColumn(*mixed, {"A", kDataTypeInteger});
    AddColumn(*mixed, {"B", kDataTypeInteger});
    AddIndex(*mixed, "Mixed", kIndexTypeIndex, {"A", "-B"});
    // Mixed directions do no harm while just the leading column is used. The row value below needs
    // both columns, which run in opposite directions, and gets no index.
    EXPECT_EQ(mixed->Indexes().FindIndex({{"A", 0}}, false), 0);
    EXPECT_EQ(mixed->Indexes().FindIndex({{"A", 0}, {"B", 0}}, true), -1);
}

TEST_F(IndexTest, FindIndexComparesCollationsOfCharColumnsOnly) {
    AddIndex(*table, "ByV", kIndexTypeIndex, {"V"});
    EXPECT_EQ(table->Indexes().FindIndex({{"V", kAnsi}}, false), 0);
    EXPECT_EQ(table->Indexes().FindIndex({{"V", kAnsiCI}}, false), -1);
    AddIndex(*table, "ByA", kIndexTypeIndex, {"A"});
    // A is an integer, so the collation in the condition is ignored and ByA at position 1 is
    // found.
    EXPECT_EQ(table->Indexes().FindIndex({{"A", kAnsiCI}}, false), 1);
}

TEST_F(IndexTest, FindTextIndexIgnoresTheInheritedCaseBit) {
    AddIndex(*table, "ByV", kIndexTypeIndex, {"V"});
    AddIndex(*table, "Words", kIndexTypeText, {"Text"});
    // The column is ANSI; its text index inherited ANSI with bit 20.
    EXPECT_EQ(table->Indexes().FindTextIndex({{"text", kAnsi}}, false), 1);
    EXPECT_EQ(table->Indexes().FindTextIndex({{"Text", kAnsiCI}}, false), 1);
    // V has an ordinary index, which a search for a text index passes over.
    EXPECT_EQ(table->Indexes().FindTextIndex({{"V", kAnsi}}, false), -1);
    // An explicit collation is compared as it stands.
    table->Indexes().GetIndex(1)->Columns().GetIndexColumn(0)->SetCollation(kAnsi);
    // The index column now holds ANSI explicitly, so the case-insensitive request that matched
    // above no longer does, and plain ANSI still matches.
    EXPECT_EQ(table->Indexes().FindTextIndex({{"Text", kAnsiCI}}, false), -1);
    EXPECT_EQ(table->Indexes().FindTextIndex({{"Text", kAnsi}}, false), 1);
}

TEST_F(IndexTest, KeyIndexesFollowTheColumnsCollation) {
    TVODIndex* key = AddKey(*table, "UV", vodconstraint::Unique, {"V"})->GetIndex();
    TVODIndex* plain = AddIndex(*table, "ByV", kIndexTypeIndex, {"V"});
    // Changed after both indexes exist. The unique key's index takes on the new collation as an
    // explicit one, while the plain index over the same column keeps ANSI.
    Column(*table, "V")->SetCollation(kAnsiCI);
    EXPECT_EQ(key->Columns().GetIndexColumn(0)->Collation(), kAnsiCI);
    EXPECT_FALSE(key->Columns().GetIndexColumn(0)->InheritedCollation());
    EXPECT_EQ(plain->Columns().GetIndexColumn(0)->Collation(), kAnsi);
}

TEST_F(IndexTest, ConstraintIndexesAreRenderedByTheirConstraint) {
    TVODConstraint* key = AddKey(*table, "PK", vodconstraint::PrimaryKey, {"A"});
    TVODIndex* index = key->GetIndex();
    // CREATE INDEX text for a constraint's index would repeat what the constraint's own clause
    // already creates, so it is empty. CheckNotSystem refuses such an index too, but lets an
    // ordinary one pass.
    EXPECT_EQ(index->GetCreateSQL(false, false), "");
    EXPECT_VOD_ERROR(index->CheckNotSystem(), 200, "");
    TVODIndex* plain = AddIndex(*table, "ByB", kIndexTypeIndex, {"-B"});
    EXPECT_NO_THROW(plain->CheckNotSystem());
    EXPECT_EQ(plain->GetCreateSQL(false, false), "CREATE INDEX \"ByB\" ON \"T\" (\"B\" DESC)");
    // The table is validated before its indexes are looked up by position below.
    table->Validate();
    EXPECT_TRUE(index->IsPrimaryKeyIndex());
    // The index's position leads to its counterpart in the list from GetIndexes, which must carry
    // the primary key mark as well.
    EXPECT_TRUE(table->GetIndexes().Index(index->Position()).IsPrimaryKey());
}

}  // namespace
