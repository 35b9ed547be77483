// What an ALTER TABLE of a definition needs (its alteration flags) and the
// text that turns a stored definition into another.

#include "engine/catalog/vodconfig_textfilters.h"
#include "table_fixture.h"

namespace vodconfig_alter_test {

// The ALTER flags, read unqualified by this file's tests only.
using namespace vodalter;

// Compares a stored definition with a changed one in two ways. For flags, the changed object is
// asked how it differs from the stored one; for text, the stored object is given the target in
// PrepareSQL and then holds the result for GetAlterSQL.
class AlterDefinitionTest : public TableFixture {
protected:
    // T (A VARCHAR(20), B INTEGER) and a copy of it to change.
    void SetUp() override {
        table = NewTable("T");
        AddColumn(*table, {"A", kDataTypeChar, 20});
        AddColumn(*table, {"B", kDataTypeInteger});
    }

    // The flags of column A changed by change, on a fresh column with A's ID.
    uint32_t ColumnFlags(const std::function<void(TVODColumn&)>& change) {
        // The changed column is never added to the table and is freed on return, so T keeps its
        // columns and the next call starts from the same A. The comparison can still mark indexes
        // of T for a rebuild.
        TVODColumn& old = *Column(*table, "A");
        std::unique_ptr<TVODColumn> fresh = MakeColumn(table->Columns(), {"A", kDataTypeChar, 20});
        fresh->SetID(old.ID());
        change(*fresh);
        return fresh->GetAlterChanges(old, *table);
    }

    // Turns bit numbers into a mask: Bits({7, 9}) is 0x80 + 0x200 = 0x280.
    static uint32_t Bits(std::initializer_list<int> bits) {
        uint32_t flags = 0;
        for (int bit : bits)
            flags |= 1u << bit;
        return flags;
    }

    // Held by the fixture's table list, so it needs no cleanup here.
    TVODBaseTable* table = nullptr;
};

TEST_F(AlterDefinitionTest, ColumnChangesNameTheStepsTheyNeed) {
    auto collation = [](TVODColumn& c) { c.SetCollation(kAnsiCI); };
    auto type = [](TVODColumn& c) { c.SetDataType(kDataTypeInteger); };
    auto notNull = [](TVODColumn& c) { c.SetNotNull(true); };
    // Bits 7 and 9 come up for all three changes. NOT NULL adds 13 and 18, and the type change
    // adds 0 and 2.
    EXPECT_EQ(ColumnFlags(collation), Bits({7, 9}));
    EXPECT_EQ(ColumnFlags(notNull), Bits({7, 9, 13, 18}));
    EXPECT_EQ(ColumnFlags(type), Bits({0, 2, 7, 9}));

    // A plain index over A is rebuilt on a type change, not on a collation
    // change; a key over A is altered on both.
    TVODIndex* byA = AddIndex(*table, "ByA", kIndexTypeIndex, {"A"});
    TVODIndex* wordsOfA = AddIndex(*table, "WordsOfA", kIndexTypeText, {"A"});
    // The flags match those before the indexes existed. Both rebuild marks must be read before the
    // type change below, because that comparison sets them on the indexes.
    EXPECT_EQ(ColumnFlags(collation), Bits({7, 9}));
    EXPECT_FALSE(byA->RebuildRequired());
    EXPECT_FALSE(wordsOfA->RebuildRequired());
    // With indexes over A in place, the same type change adds bits 3 and 11.
    EXPECT_EQ(ColumnFlags(type), Bits({0, 2, 3, 7, 9, 11}));
    EXPECT_TRUE(byA->RebuildRequired());
    EXPECT_TRUE(wordsOfA->RebuildRequired());
    AddKey(*table, "UniqueA", vodconstraint::Unique, {"A"});
    // The unique key makes the collation change costlier: bits 0, 3, 13 and 15 join the 7 and 9
    // seen above.
    EXPECT_EQ(ColumnFlags(collation), Bits({0, 3, 7, 9, 13, 15}));
}

TEST_F(AlterDefinitionTest, StorageAndConstraintChanges) {
    struct Case {
        std::function<void(TVODBaseTable&)> change;
        uint32_t flags;
    };
    // Encryption covers a page size change made with it: together they give only bits 0 and 1,
    // while the page size alone gives 0, 3 and 4.
    for (const Case& c : std::initializer_list<Case>{
             {[](TVODBaseTable& t) { t.SetEncrypted(true); }, Bits({0, 1})},
             {[](TVODBaseTable& t) {
                  t.SetEncrypted(true);
                  t.SetIndexPageSize(8192);
              },
              Bits({0, 1})},
             {[](TVODBaseTable& t) { t.SetIndexPageSize(8192); }, Bits({0, 3, 4})},
             {[](TVODBaseTable& t) { t.SetBlobBlockSize(1024); }, Bits({0, 2})},
             {[](TVODBaseTable& t) { t.SetPublishCompression(3); }, Bits({0, 5})},
         }) {
        TVODBaseTable* copy = NewTable("Copy");
        copy->Assign(*table, false);
        c.change(*copy);
        EXPECT_EQ(copy->GetStorageChanges(*table), c.flags);
    }

    TVODConstraint* key = AddKey(*table, "PK", vodconstraint::PrimaryKey, {"A"});
    std::unique_ptr<TVODConfigObject> made = table->Constraints().NewItem();
    auto& changed = *static_cast<TVODConstraint*>(made.get());
    changed.Assign(*key, false);
    // A copy without changes already yields bit 13, so 0x2000 is the base in each comparison
    // below.
    EXPECT_EQ(changed.CompareForAlter(*key), 0x2000u);
    changed.Columns()->AddColumn(*Column(*table, "B"));
    // The second key column adds 0x8009, which is bits 0, 3 and 15.
    EXPECT_EQ(changed.CompareForAlter(*key), 0x2000u | 0x8009u);
    EXPECT_METADATA_ERROR(key->CheckSameType(vodconstraint::Unique),
                          "You cannot alter the constraint type");

    TVODBaseTable* other = NewTable("O");
    AddColumn(*other, {"A", kDataTypeChar, 20});
    // AddForeignKey finds the primary key over A made above, so this cannot move ahead of it.
    TVODConstraint* foreign = AddForeignKey(*other, "FK", {"A"}, *table, {"A"});
    std::unique_ptr<TVODConfigObject> made2 = other->Constraints().NewItem();
    auto& action = *static_cast<TVODConstraint*>(made2.get());
    action.Assign(*foreign, false);
    action.SetDeleteAction(vodaction::Cascade);
    // A new delete action adds only bit 15, without the bits 0 and 3 that a change of key columns
    // brings.
    EXPECT_EQ(action.CompareForAlter(*foreign), 0x2000u | 0x8000u);

    std::unique_ptr<TVODConfigObject> made3 = table->Constraints().NewItem();
    auto& check = *static_cast<TVODConstraint*>(made3.get());
    check.SetConstraintType(vodconstraint::Check);
    check.SetCheckText("B > 0");
    std::unique_ptr<TVODConfigObject> made4 = table->Constraints().NewItem();
    auto& stricter = *static_cast<TVODConstraint*>(made4.get());
    stricter.SetConstraintType(vodconstraint::Check);
    stricter.SetCheckText("B > 1");
    // Neither check constraint was added to the table; the comparison works on loose objects. A
    // different check text adds bit 18.
    EXPECT_EQ(stricter.CompareForAlter(check), 0x2000u | 0x40000u);
}

TEST_F(AlterDefinitionTest, AlterTextOfAWidenedColumnAndAnIndexPageSize) {
    TVODBaseTable* target = NewTable("Target");
    target->Assign(*table, false);
    target->SetName("T");
    Column(*target, "A")->SetLength(50);
    target->SetIndexPageSize(8192);
    // Only differences reach the text: B is the same on both sides and is not mentioned, and the
    // column clause comes before the page size.
    table->PrepareSQL(vodsql::Alter, target, ';');
    EXPECT_EQ(table->GetAlterSQL(),
              "ALTER TABLE \"T\"\r\nALTER COLUMN \"A\" AS VARCHAR(50) COLLATE \"ANSI\"\r\n"
              "INDEX PAGE SIZE 8192;");
}

TEST_F(AlterDefinitionTest, AlterTextOfATextIndexNamesEachChangedSetting) {
    AddColumn(*table, {"Kind", kDataTypeChar, 10});
    AddColumn(*table, {"Sort", kDataTypeChar, 10});
    // Declared outside the loop so that it outlives each index pointing at it.
    TVODWordGenerator stems(config.get());
    stems.SetName("Stems");
    using TChange = std::function<void(TVODIndex&)>;
    // Returns a setter that looks the column up when it runs, so one helper serves both the stored
    // and the target side.
    auto filter = [this](const char* name) {
        return [this, name](TVODIndex& index) { index.SetFilterTypeColumn(Column(*table, name)); };
    };
    const TChange none = [](TVODIndex&) {};
    // The stored change is applied before the target is copied and the target change after it, so
    // changes lists just the clauses that the second one causes.
    struct Case {
        TChange stored, target;
        std::string changes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {none, filter("Kind"), "\r\nFILTER TYPE COLUMN \"Kind\""},
             {filter("Kind"), filter("Sort"), "\r\nFILTER TYPE COLUMN \"Sort\""},
             {filter("Kind"), [](TVODIndex& i) { i.SetFilterTypeColumn(nullptr); },
              "\r\nFILTER TYPE COLUMN \"\""},
             {none, [&](TVODIndex& i) { i.SetWordGenerator(&stems); },
              "\r\nWORD GENERATOR \"Stems\""},
             {none, [](TVODIndex& i) { i.SetWordGenerator(nullptr); }, "\r\nWORD GENERATOR \"\""},
             {none,
              [&](TVODIndex& i) {
                  i.SetWordLength(40);
                  i.SetFilterTypeColumn(Column(*table, "Kind"));
                  i.SetWordGenerator(&stems);
              },
              "\r\nINDEXED WORD LENGTH 40\r\nFILTER TYPE COLUMN \"Kind\"\r\nWORD GENERATOR "
              "\"Stems\""},
         }) {
        SCOPED_TRACE(c.changes);
        TVODIndex* words = AddIndex(*table, "Words", kIndexTypeText, {"A"});
        // Starting from the default generator makes a target without one a real difference, which
        // is written as an empty quoted name.
        words->SetWordGenerator(config->DefaultWordGenerator());
        c.stored(*words);
        std::unique_ptr<TVODConfigObject> made = table->Indexes().NewItem();
        auto& target = *static_cast<TVODIndex*>(made.get());
        target.Assign(*words, false);
        c.target(target);
        words->PrepareSQL(vodsql::Alter, &target, ';');
        // The opening is the same in each case. Column A was made with the plain ANSI collation,
        // yet a text index lists it as ANSI_CI, and the text carries no closing semicolon.
        EXPECT_EQ(words->GetAlterSQL(),
                  "ALTER TEXT INDEX \"Words\" ON \"T\" (\"A\" COLLATE \"ANSI_CI\")" + c.changes);
        // Removes the index so that the next case can add its own "Words"; the pointer must not be
        // used after this.
        table->Indexes().Delete(words->Position());
    }
}

TEST_F(AlterDefinitionTest, ARenamedPrimaryKeyIsRenamedFirst) {
    TVODConstraint* key = AddKey(*table, "A", vodconstraint::PrimaryKey, {"A"});
    std::unique_ptr<TVODConfigObject> made = table->Constraints().NewItem();
    auto& renamed = *static_cast<TVODConstraint*>(made.get());
    renamed.Assign(*key, false);
    renamed.SetName("B");
    key->PrepareSQL(vodsql::Alter, &renamed, ';');
    // The second clause already uses the new name, so the rename has to come first. The "A" in
    // parentheses is the column, which shares the key's old name and stays unchanged.
    EXPECT_EQ(key->GetAlterSQL(),
              "RENAME CONSTRAINT \"A\" TO \"B\",\r\nALTER CONSTRAINT \"B\" AS PRIMARY KEY (\"A\")");
    // Preparing a constraint against itself finds no difference and replaces the earlier text with
    // an empty one.
    key->PrepareSQL(vodsql::Alter, key, ';');
    EXPECT_EQ(key->GetAlterSQL(), "");
}

}  // namespace vodconfig_alter_test
