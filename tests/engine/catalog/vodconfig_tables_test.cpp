// Base tables: storage settings and their checks, the internal key, foreign
// key links, CREATE text, the structure checksum, lock ranges and the
// stream form with its version gates and its defences against damage.

#include "engine/catalog/vodconfig_tables.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <new>
#include <random>

#include "engine/catalog/vodconfig_layouts.h"
#include "engine/foundation/vodstream.h"
#include "table_fixture.h"
#include "tests/support/test_build.h"

namespace {

class TableTest : public TableFixture {};

// The setters do not refuse a value; they round it and leave the refusal to Validate. In these
// cases page and block sizes go up to a multiple of 8: 1030 becomes 1032, 60 becomes 64, and 50
// becomes 56, which Validate then finds below 64. Buffer sizes that are too small are raised, 10
// to 4096 for rows and 100 to 8192 for indexes. Compression is stored as given, and 9 passes while
// 10 is refused.
TEST_F(TableTest, StorageSettingsAreRoundedAndChecked) {
    TVODBaseTable* table = NewTable("T");
    AddColumn(*table, {"A", kDataTypeInteger});
    // The stored value is checked even where an error is expected, since the bad value stays in
    // the table until Validate sees it. An empty error text means that Validate must pass.
    struct Case {
        std::function<void(TVODBaseTable&)> set;
        std::function<int32_t(const TVODBaseTable&)> get;
        int32_t stored;
        const char* error;
    } cases[] = {
        {[](TVODBaseTable& t) { t.SetIndexPageSize(1000); },
         [](const TVODBaseTable& t) { return t.GetIndexPageSize(); }, 1000,
         "The index page size is below the minimum of 1024"},
        {[](TVODBaseTable& t) { t.SetIndexPageSize(1030); },
         [](const TVODBaseTable& t) { return t.GetIndexPageSize(); }, 1032, ""},
        {[](TVODBaseTable& t) { t.SetMaxIndexBufferSize(100); },
         [](const TVODBaseTable& t) { return t.GetMaxIndexBufferSize(); }, 8192, ""},
        {[](TVODBaseTable& t) { t.SetMaxRowBufferSize(10); },
         [](const TVODBaseTable& t) { return t.GetMaxRowBufferSize(); }, 4096, ""},
        {[](TVODBaseTable& t) { t.SetBlobBlockSize(60); },
         [](const TVODBaseTable& t) { return t.GetBlobBlockSize(); }, 64, ""},
        {[](TVODBaseTable& t) { t.SetPublishBlockSize(50); },
         [](const TVODBaseTable& t) { return t.GetPublishBlockSize(); }, 56,
         "The published updates log block size is below the minimum of 64"},
        {[](TVODBaseTable& t) { t.SetPublishCompression(10); },
         [](const TVODBaseTable& t) { return t.PublishCompression(); }, 10,
         "The compression 10 is invalid"},
        {[](TVODBaseTable& t) { t.SetPublishCompression(9); },
         [](const TVODBaseTable& t) { return t.PublishCompression(); }, 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case gets a table of its own, so one refused setting cannot colour the next case.
        // The table is never added to the list, so made keeps ownership and frees it at the end of
        // the turn.
        std::unique_ptr<TVODConfigObject> made = tables.NewItem();
        auto* fresh = static_cast<TVODBaseTable*>(made.get());
        fresh->SetName("F");
        fresh->AddRowIDColumn();
        c.set(*fresh);
        EXPECT_EQ(c.get(*fresh), c.stored);
        if (*c.error)
            EXPECT_METADATA_ERROR(fresh->Validate(), c.error);
        else
            EXPECT_NO_THROW(fresh->Validate());
    }
    // The raised value, not the requested 100, must also reach the CREATE text, or a table made
    // from that text would differ from this one.
    table->SetMaxIndexBufferSize(100);
    EXPECT_NE(table->GetCreateSQL(true, false).find("\r\nMAX INDEX BUFFER SIZE 8192\r\n"),
              std::string::npos);
}

// FitIndexPageSize raises a table's page size until the given index fits. The size goes from 1024
// to 8192 rather than to the exact need of 4160, because 4096 is still too small and 8192 is the
// next power of two.
TEST_F(TableTest, IndexPageSizeFitsAWorkIndex) {
    TVODBaseTable* table = NewTable("T");
    AddColumn(*table, {"Wide", kDataTypeChar, 1024});
    // The page is made large enough for the index before the index is added, and only afterwards
    // set too small on purpose.
    table->SetIndexPageSize(8192);
    TVODIndex* index = AddIndex(*table, "ByWide", kIndexTypeIndex, {"Wide"});
    EXPECT_EQ(index->Columns().MinPageSize(), 4160);  // (1027 + 10) x 4 + 11 -> 4160
    table->SetIndexPageSize(1024);
    table->FitIndexPageSize(*index);
    EXPECT_EQ(table->GetIndexPageSize(), 8192);
    // A second call must change nothing: a page that already holds 4160 bytes is not enlarged
    // again.
    table->FitIndexPageSize(*index);
    EXPECT_EQ(table->GetIndexPageSize(), 8192);
}

// Lookup ignores case and goes through the table column behind each index column. Renaming Town to
// City therefore changes what the index answers at once, with no rebuild of the index. With false
// as the second argument, a name that is not found gives null.
TEST_F(TableTest, IndexColumnsAreFoundByTheirColumnsCurrentName) {
    TVODBaseTable* table = NewTable("T");
    AddColumn(*table, {"Town", kDataTypeChar, 20});
    AddColumn(*table, {"Name", kDataTypeChar, 20});
    TVODIndex* index = AddIndex(*table, "ByName", kIndexTypeIndex, {"Name", "Town"});
    TVODIndexColumns& columns = index->Columns();
    EXPECT_EQ(columns.FindByName("NAME", false), columns.GetItem(0));
    EXPECT_EQ(columns.FindByName("town", false), columns.GetItem(1));
    // An index column holds no name of its own: it answers its column's.
    Column(*table, "Town")->SetName("City");
    EXPECT_EQ(columns.FindByName("Town", false), nullptr);
    EXPECT_EQ(columns.FindByName("city", false), columns.GetItem(1));
    EXPECT_EQ(table->Columns().FindByName("CITY", false), Column(*table, "City"));
}

TEST_F(TableTest, ColumnCountIsLimited) {
    TVODBaseTable* table = NewTable("T");
    // The loop starts at 1 because NewTable already brings one column, the row ID. Adding
    // kVODMaxColumns - 1 more fills the table exactly, and the next one must raise error 405.
    for (int32_t i = 1; i < kVODMaxColumns; ++i)
        AddColumn(*table, {"C" + std::to_string(i), kDataTypeInteger});
    EXPECT_EQ(table->Columns().Count(), kVODMaxColumns);
    EXPECT_VOD_ERROR(AddColumn(*table, {"Extra", kDataTypeInteger}), 405, "");
}

// EnsurePrimaryKey gives a table without a key an internal one on its first column, the row ID,
// together with an index that the constraint owns. RemoveRowIDPrimaryKey takes both away again, so
// the two calls must stay in step.
TEST_F(TableTest, TableWithoutKeyGetsTheInternalOne) {
    TVODBaseTable* table = NewTable("T");
    AddColumn(*table, {"A", kDataTypeInteger});
    table->EnsurePrimaryKey();
    ASSERT_EQ(table->Constraints().Count(), 1);
    TVODConstraint* key = table->Constraints().GetConstraint(0);
    EXPECT_EQ(key->Name(), "__PrimaryKey");
    // The qualified call asks for the base class's answer, whatever a derived class may reply to
    // the same question.
    EXPECT_TRUE(key->TVODConfigObject::IsInternal());
    EXPECT_EQ(key->Columns()->GetConstraintColumn(0)->ColumnID(),
              table->Columns().GetColumn(0)->ID());
    ASSERT_EQ(table->Indexes().Count(), 1);
    // The link is held in both directions: the constraint finds its index, and the index carries
    // the constraint's ID. Both must be set, or removing the key could leave the index behind.
    EXPECT_EQ(key->GetIndex(), table->Indexes().GetIndex(0));
    EXPECT_EQ(table->Indexes().GetIndex(0)->OwnerConstraintID(), key->ID());
    // Internal names begin with two underscores, so finding none shows that neither the internal
    // key nor its index leaks into the CREATE text.
    std::string text = table->GetCreateSQL(true, false);
    EXPECT_EQ(text.find("__"), std::string::npos) << text;
    // Ensuring twice must not add a second key.
    table->EnsurePrimaryKey();
    EXPECT_EQ(table->Constraints().Count(), 1);
    EXPECT_TRUE(table->RemoveRowIDPrimaryKey(false));
    EXPECT_EQ(table->Constraints().Count() + table->Indexes().Count(), 0);
    // With the key already gone there is nothing left to remove, and the result says so instead of
    // raising an error.
    EXPECT_FALSE(table->RemoveRowIDPrimaryKey(false));
}

// The whole text is compared, so the order of the clauses and the line ends are part of what is
// fixed. The row ID column that NewTable adds does not appear in it, and the storage settings are
// written out even though the test sets none of them.
TEST_F(TableTest, CreateText) {
    TVODBaseTable* table = NewTable("T");
    AddColumn(*table, {"ID", kDataTypeInteger});
    AddColumn(*table, {"Name", kDataTypeChar, 40});
    AddKey(*table, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
    EXPECT_EQ(table->GetCreateSQL(true, false),
              "CREATE TABLE \"T\"\r\n(\r\n\"ID\" INTEGER,\r\n"
              "\"Name\" VARCHAR(40) COLLATE \"ANSI\",\r\n"
              "CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"ID\")\r\n)\r\n"
              "VERSION 1.00\r\nREADWRITE\r\nUNENCRYPTED\r\n"
              "INDEX PAGE SIZE 4096\r\nBLOB BLOCK SIZE 512\r\nPUBLISH BLOCK SIZE 512\r\n"
              "PUBLISH COMPRESSION 0\r\nMAX ROW BUFFER SIZE 32768\r\n"
              "MAX INDEX BUFFER SIZE 65536\r\nMAX BLOB BUFFER SIZE 32768\r\n"
              "MAX PUBLISH BUFFER SIZE 32768");
    // Description and attributes are optional clauses: they were absent above and appear only once
    // they are set. READONLY and ENCRYPTED replace their counterparts in the same places.
    table->SetDescription("People");
    table->SetReadOnly(true);
    table->SetEncrypted(true);
    table->SetAttributes("x");
    std::string text = table->GetCreateSQL(true, false);
    EXPECT_NE(text.find(")\r\nDESCRIPTION 'People'\r\nVERSION 1.00\r\nREADONLY\r\nENCRYPTED\r\n"),
              std::string::npos);
    // The tail is 16 characters long: 2 for the line end, 10 for the word, 1 blank and 3 for the
    // quoted x. Comparing it proves that ATTRIBUTES is the last clause.
    EXPECT_EQ(text.substr(text.size() - 16), "\r\nATTRIBUTES 'x'");
    EXPECT_EQ(table->GetDropSQL(true, false), "DROP TABLE \"T\"");
}

// PrepareSQL works out a text for the chosen action and GetAlterSQL hands it back, so each check
// must follow its own PrepareSQL call. The character passed last separates statements. A column or
// constraint gives only its clause of an ALTER TABLE, whereas a table or index gives whole
// statements.
TEST_F(TableTest, ScriptTextsOfCreateAndDrop) {
    TVODBaseTable* table = NewTable("T");
    TVODColumn* id = AddColumn(*table, {"ID", kDataTypeInteger});
    TVODConstraint* key = AddKey(*table, "PK", vodconstraint::PrimaryKey, {"ID"});
    // A leading minus in the fixture's column lists asks for a descending column, which shows up
    // as DESC in the text.
    TVODIndex* index = AddIndex(*table, "ByID", kIndexTypeIndex, {"-ID"});
    table->PrepareSQL(vodsql::Create, nullptr, '!');
    EXPECT_EQ(table->GetAlterSQL(), table->GetCreateSQL(true, false) +
                                        "!\r\n\r\nCREATE INDEX \"ByID\" ON \"T\" (\"ID\" DESC)");
    id->PrepareSQL(vodsql::Create, nullptr, '!');
    EXPECT_EQ(id->GetAlterSQL(), "ADD COLUMN \"ID\" INTEGER");
    key->PrepareSQL(vodsql::Create, nullptr, '!');
    EXPECT_EQ(key->GetAlterSQL(), "ADD CONSTRAINT \"PK\" PRIMARY KEY (\"ID\")");
    key->PrepareSQL(vodsql::Drop, nullptr, '!');
    EXPECT_EQ(key->GetAlterSQL(), "DROP CONSTRAINT \"PK\"");
    index->PrepareSQL(vodsql::Drop, nullptr, '!');
    EXPECT_EQ(index->GetAlterSQL(), "DROP INDEX \"ByID\" FROM \"T\"");
    // A table against itself needs no change.
    table->PrepareSQL(vodsql::Alter, table, '!');
    EXPECT_EQ(table->GetAlterSQL(), "");
}

// UpdateStructureChecksum stores the value that GetStructureChecksum reads, and
// ComputeStructureChecksum works it out from the present state. Descriptions must stay out of it,
// while a column length going from 40 to 41 must change it.
TEST_F(TableTest, ChecksumFollowsTheStructureOnly) {
    TVODBaseTable* table = NewTable("T");
    TVODColumn* column = AddColumn(*table, {"Name", kDataTypeChar, 40});
    table->UpdateStructureChecksum();
    uint32_t first = table->GetStructureChecksum();
    column->SetDescription("changed");
    table->SetDescription("changed too");
    EXPECT_EQ(table->ComputeStructureChecksum(), first);
    column->SetLength(41);
    EXPECT_NE(table->ComputeStructureChecksum(), first);
}

// Kinds 1 and 2 share one range and kinds 3 and 4 share another, so locks of a pair meet on the
// same bytes. The first range covers 20481 to 24576. Kind 5 is a single byte that lies outside
// both ranges. The kinds on either side, 0 and 6, give offset 0 and length 0 instead of an error.
TEST_F(TableTest, LockRangesOfSlotThree) {
    TVODBaseTable* table = NewTable("T", 3);
    struct Case {
        int32_t kind;
        int64_t offset, length;
    } cases[] = {{1, 20481, 4096},
                 {2, 20481, 4096},
                 {3, 16801793, 4096},
                 {4, 16801793, 4096},
                 {5, 16789507, 1},
                 {0, 0, 0},
                 {6, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(table->GetLockOffset(c.kind), c.offset) << c.kind;
        EXPECT_EQ(table->GetLockLength(c.kind), c.length) << c.kind;
    }
}

// A table has no ID before it joins the list, so a foreign key to itself cannot know its target
// yet. Add must hand the new ID on to both ends: the target of the foreign key and the source
// entry kept by the primary key.
TEST_F(TableTest, SelfReferenceTakesTheTablesIDWhenAdded) {
    std::unique_ptr<TVODConfigObject> made = tables.NewItem();
    auto* table = static_cast<TVODBaseTable*>(made.get());
    table->SetName("Tree");
    table->AddRowIDColumn();
    AddColumn(*table, {"ID", kDataTypeInteger});
    AddColumn(*table, {"Parent", kDataTypeInteger});
    AddKey(*table, "PK", vodconstraint::PrimaryKey, {"ID"});
    TVODConstraint* fk = AddForeignKey(*table, "Up", {"Parent"}, *table, {"ID"});
    EXPECT_EQ(fk->TargetTableID(), 0);
    // The pointer is released only after Add has returned. If Add raised an error, made would
    // still own the table and free it.
    tables.Add(table);
    made.release();
    EXPECT_NE(table->ID(), 0);
    EXPECT_EQ(fk->TargetTableID(), table->ID());
    EXPECT_EQ(table->Constraints().GetConstraint(0)->SourceConstraints()->GetSource(0)->TableID(),
              table->ID());
    table->BuildReferencedTables();
    ASSERT_EQ(table->GetReferencedTables().Count(), 1);
    EXPECT_TRUE(table->ReferencedByForeignKeys());
    // A reference to itself lists the table once among its referenced tables but does not count as
    // a dependency. Otherwise such a table would have to come after itself in any order built on
    // DependsOn.
    EXPECT_FALSE(table->DependsOn(*table));
}

TEST_F(TableTest, ReferencedTablesAndDependencies) {
    // C references B and A; B references A; A references C: a cycle.
    TVODBaseTable* a = NewTable("A", 5);
    TVODBaseTable* b = NewTable("B", 2);
    TVODBaseTable* c = NewTable("C", 9);
    for (TVODBaseTable* t : {a, b, c}) {
        AddColumn(*t, {"ID", kDataTypeInteger});
        AddColumn(*t, {"Ref", kDataTypeInteger});
        AddColumn(*t, {"Ref2", kDataTypeInteger});
        AddKey(*t, "PK", vodconstraint::PrimaryKey, {"ID"});
    }
    AddForeignKey(*c, "ToB", {"Ref"}, *b, {"ID"});
    AddForeignKey(*c, "ToA", {"Ref2"}, *a, {"ID"});
    AddForeignKey(*b, "ToA", {"Ref"}, *a, {"ID"});
    // The list covers both directions. C yields the tables it points to, and A further down yields
    // the tables that point to it. B in slot 2 comes before A in slot 5.
    c->BuildReferencedTables();
    std::vector<std::string> names;
    for (int32_t i = 0; i < c->GetReferencedTables().Count(); ++i)
        names.push_back(c->GetReferencedTables().GetTable(i)->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));
    a->BuildReferencedTables();
    names.clear();
    for (int32_t i = 0; i < a->GetReferencedTables().Count(); ++i)
        names.push_back(a->GetReferencedTables().GetTable(i)->Name());
    // A is referenced by B and C, each listed once in lock-slot order.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(c->DependsOn(*a));
    EXPECT_TRUE(b->DependsOn(*a));
    // Dependency runs one way only: B needs A, but A does not need B until the key to C closes the
    // cycle.
    EXPECT_FALSE(a->DependsOn(*b));
    AddForeignKey(*a, "ToC", {"Ref"}, *c, {"ID"});
    EXPECT_TRUE(a->DependsOn(*b));  // through C
    EXPECT_TRUE(b->DependsOn(*c));  // the walk ends on the cycle
    // A table that cannot be reached makes the walk visit the whole cycle without success. It must
    // remember where it has been, or it would never return false.
    EXPECT_FALSE(b->DependsOn(*NewTable("Lonely")));
}

// Tables are sorted by their next update position first. Among equal positions a table goes behind
// those it depends on, and the rest keep the order they were in.
TEST_F(TableTest, LoadPositionOrderKeepsIndependentTiesAndPutsDependentsLast) {
    TVODBaseTable* self1 = NewTable("S1");
    TVODBaseTable* self2 = NewTable("S2");
    TVODBaseTable* parentTable = NewTable("P");
    TVODBaseTable* childTable = NewTable("C");
    for (TVODBaseTable* t : {self1, self2, parentTable, childTable}) {
        AddColumn(*t, {"ID", kDataTypeInteger});
        AddColumn(*t, {"Ref", kDataTypeInteger});
        AddKey(*t, "PK", vodconstraint::PrimaryKey, {"ID"});
        // Equal positions leave only the dependencies and the original order to decide the first
        // sort.
        t->SetNextUpdatePosition(10);
    }
    AddForeignKey(*self1, "Self", {"Ref"}, *self1, {"ID"});
    AddForeignKey(*self2, "Self", {"Ref"}, *self2, {"ID"});
    AddForeignKey(*childTable, "Up", {"Ref"}, *parentTable, {"ID"});
    TVODReferencedTables list(config.get(), &catalog);
    // The child is put in first and its parent last, so a sort that merely kept the order would
    // fail. S2 comes in before S1, and they must stay that way round, since their references to
    // themselves tie neither of them to another table.
    for (TVODBaseTable* t : {childTable, self2, self1, parentTable})
        list.Add(t);
    list.SortByLoadPosition();
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.push_back(list.GetTable(i)->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"S2", "S1", "P", "C"}));
    // The position outweighs the dependency: with 1 against 10 the child moves to the front even
    // though its parent now comes later.
    childTable->SetNextUpdatePosition(1);
    list.SortByLoadPosition();
    EXPECT_EQ(list.GetTable(0)->Name(), "C");
}

TEST_F(TableTest, DependentsAndCircularReferences) {
    TVODBaseTable* a = NewTable("A");
    TVODBaseTable* b = NewTable("B");
    for (TVODBaseTable* t : {a, b}) {
        AddColumn(*t, {"ID", kDataTypeInteger});
        AddColumn(*t, {"Ref", kDataTypeInteger});
        AddKey(*t, "PK", vodconstraint::PrimaryKey, {"ID"});
    }
    TVODIndex* byRef = AddIndex(*a, "ByRef", kIndexTypeIndex, {"Ref"});
    TVODColumn* ref = Column(*a, "Ref");
    // BuildDependents fills the list that GetDependents reads. The index on Ref is its only entry,
    // and that one entry is enough for CheckNotReferenced to raise error 201.
    ref->BuildDependents();
    ASSERT_EQ(ref->GetDependents().Count(), 1);
    EXPECT_EQ(ref->GetDependents().GetItem(0), byRef);
    EXPECT_VOD_ERROR(ref->CheckNotReferenced("drop"), 201, "");
    EXPECT_FALSE(a->HasCircularReference());
    // Without a cycle there is nothing to postpone, so the text that follows the CREATE statement
    // is empty.
    EXPECT_EQ(a->GetPostCreateSQL(), "");

    AddForeignKey(*b, "ToA", {"Ref"}, *a, {"ID"});
    AddForeignKey(*a, "ToB", {"Ref"}, *b, {"ID"});
    // The tables have already answered questions about their references, so both are reset after
    // the new keys are in place and before they are asked again.
    a->ResetAllReferences();
    b->ResetAllReferences();
    EXPECT_TRUE(a->HasCircularReference());
    // When two tables point at each other, neither can be created first with its foreign key in
    // place. The key is left for an ALTER TABLE after the CREATE, and for the same reason it is
    // dropped before the table is.
    EXPECT_EQ(a->GetPostCreateSQL(),
              "ALTER TABLE \"A\"\r\nADD CONSTRAINT \"ToB\" FOREIGN KEY (\"Ref\") REFERENCES "
              "\"B\" (\"ID\")\r\n   ON UPDATE NO ACTION ON DELETE NO ACTION");
    EXPECT_EQ(a->GetPreDropSQL(), "ALTER TABLE \"A\"\r\nDROP CONSTRAINT \"ToB\"");
    // Dropping A detaches its key from B's primary key.
    a->DetachForeignKeys();
    // Detaching from A changes B as well: its primary key loses the entry for A's foreign key, and
    // B is marked so that its references are seen to have changed.
    EXPECT_TRUE(b->ReferencesChanged());
    EXPECT_EQ(b->Constraints().GetConstraint(0)->SourceConstraints()->Count(), 0);
}

// ---- streams ------------------------------------------------------------

class TableStreamTest : public TableFixture {
protected:
    // Every kind of part a table stream holds.
    TVODBaseTable* BuildFullTable() {
        // The parent must exist first, with its primary key, because the foreign key of the second
        // table points at it.
        TVODBaseTable* parentTable = NewTable("P");
        AddColumn(*parentTable, {"ID", kDataTypeInteger});
        AddKey(*parentTable, "PK", vodconstraint::PrimaryKey, {"ID"});

        TVODBaseTable* table = NewTable("Orders");
        TVODColumn* id = AddColumn(*table, {"ID", kDataTypeInteger});
        id->SetIdentity(true);
        id->SetIdentitySeed(100);
        TVODColumn* name = AddColumn(*table, {"Name", kDataTypeChar, 40, 0, kAnsiCI});
        name->SetNotNull(true);
        name->SetErrorCode(7001);
        name->SetErrorMessage("A name is needed");
        TVODColumn* amount = AddColumn(*table, {"Amount", kDataTypeDecimal});
        amount->SetScale(2);
        amount->SetHasDefault(true);
        amount->SetDefaultText("0");
        std::unique_ptr<TVODColumn> twice =
            MakeColumn(table->Columns(), {"Twice", kDataTypeDecimal});
        // The computed column is completed before it joins the list, so the list receives it with
        // its expression in place. The column it reads, Amount, is already there.
        twice->SetComputed(true);
        twice->SetComputeText("Amount * 2");
        table->Columns().Add(twice.release());
        AddColumn(*table, {"PID", kDataTypeInteger});
        AddColumn(*table, {"Notes", kDataTypeBlob, 0, kSubTypeCLOB});
        AddColumn(*table, {"Kind", kDataTypeChar, 8});
        AddKey(*table, "PK", vodconstraint::PrimaryKey, {"ID"});
        AddKey(*table, "UniqueName", vodconstraint::Unique, {"Name"});
        AddForeignKey(*table, "ToP", {"PID"}, *parentTable, {"ID"});
        std::unique_ptr<TVODConfigObject> made = table->Constraints().NewItem();
        auto* check = static_cast<TVODConstraint*>(made.get());
        check->SetName("Positive");
        check->SetConstraintType(vodconstraint::Check);
        check->SetCheckText("Amount >= 0");
        check->SetErrorCode(7002);
        // As long as Add has not returned, made owns the constraint, so an error there does not
        // leak it.
        table->Constraints().Add(check);
        made.release();
        AddIndex(*table, "ByName", kIndexTypeIndex, {"-Name"});
        AddIndex(*table, "ByAmount", kIndexTypeIndex, {"Amount", "ID"});
        TVODIndex* words = AddIndex(*table, "Words", kIndexTypeText, {"Notes"});
        words->SetFilterTypeColumn(Column(*table, "Kind"));
        table->SetDescription("All orders");
        table->SetPublishCompression(3);
        table->SetPublished(true);
        table->Validate();
        // The checksum is taken last, once the structure is final. RoundTripIsExact compares the
        // stored value with a freshly computed one, and an earlier update would leave it stale.
        table->UpdateStructureChecksum();
        return table;
    }
    // The table comes from the list's NewItem, so it has the right surroundings for a load, but it
    // is not added to the list. The caller owns it.
    std::unique_ptr<TVODBaseTable> Fresh() {
        std::unique_ptr<TVODConfigObject> made = tables.NewItem();
        return std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(made.release()));
    }
    static std::vector<uint8_t> Bytes(const TVODMemoryStream& stream) {
        return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
    }
};

TEST_F(TableStreamTest, RoundTripIsExact) {
    TVODBaseTable* table = BuildFullTable();
    TVODMemoryStream first;
    table->SaveToStream(first, false);
    first.SetPosition(0);
    std::unique_ptr<TVODBaseTable> loaded = Fresh();
    loaded->LoadFromStream(first);
    // The reader must stop exactly at the end. Bytes left over would mean that saving and loading
    // disagree about some field.
    EXPECT_EQ(first.GetPosition(), first.GetSize());
    // Equality is asked from both sides, so that a field compared by only one of the two objects
    // does not slip through.
    EXPECT_TRUE(loaded->IsEqual(*table, true));
    EXPECT_TRUE(table->IsEqual(*loaded, true));
    TVODMemoryStream second;
    loaded->SaveToStream(second, false);
    // Saving the loaded table again catches what IsEqual might overlook: any field lost or changed
    // on loading alters the bytes.
    EXPECT_EQ(Bytes(first), Bytes(second));
    EXPECT_EQ(loaded->GetStructureChecksum(), loaded->ComputeStructureChecksum());
    // Column 0 is the row ID, so Name is column 2 and the computed Twice is column 4.
    EXPECT_EQ(loaded->Columns().GetColumn(2)->ErrorMessage(), "A name is needed");
    EXPECT_EQ(loaded->Columns().GetColumn(4)->ComputeExpr()->Text(), "Amount * 2");
    EXPECT_EQ(loaded->Columns().RowSize(), table->Columns().RowSize());
}

// Hand-built column, index and constraint streams of older catalogs.
TEST_F(TableStreamTest, OlderVersionGates) {
    TVODBaseTable* table = NewTable("T");
    AddColumn(*table, {"Notes", kDataTypeBlob, 0, kSubTypeCLOB});
    AddColumn(*table, {"A", kDataTypeInteger});
    // The catalog's version decides which fields the loaders expect, here those of 2.02. Each
    // stream below is written by hand, field by field, in that order. A field read too early or
    // too late shifts everything after it.
    catalog.Version = 20200;

    TVODMemoryStream column;
    column.WriteInteger(77);  // ID
    column.WriteString("Old");
    column.WriteString("");
    column.WriteBoolean(false);
    column.WriteBoolean(false);
    for (int32_t v : {kDataTypeChar, 0, 20, 22, 0, 0})
        column.WriteInteger(v);
    column.WriteBoolean(true);   // NotNull; no error code or message before 2.04
    column.WriteBoolean(false);  // Generated
    column.WriteBoolean(false);  // Identity
    column.WriteBoolean(false);
    column.WriteInteger(0);
    column.WriteInteger(1);
    column.WriteBoolean(false);  // Computed
    column.WriteBoolean(false);  // HasDefault
    column.WriteInteger(0);
    column.WriteString("");
    column.WriteBoolean(true);  // SourceInUniqueKey
    column.WriteBoolean(false);
    column.SetPosition(0);
    std::unique_ptr<TVODColumn> old = MakeColumn(table->Columns(), {"X", kDataTypeInteger});
    old->LoadFromStream(column);
    // An empty remainder shows that the loader asked for no error fields. The true values before
    // and after the skipped fields, NotNull and SourceInUniqueKey, would come out wrong if the
    // reading had shifted.
    EXPECT_EQ(column.GetRemaining(), 0);
    EXPECT_EQ(old->Name(), "Old");
    EXPECT_EQ(old->GetLength(), 20);
    EXPECT_TRUE(old->NotNull());
    EXPECT_EQ(old->ErrorCode(), 0);
    EXPECT_TRUE(old->SourceInUniqueKey());

    TVODMemoryStream index;
    index.WriteInteger(88);
    index.WriteString("Words");
    index.WriteString("");
    index.WriteBoolean(false);
    index.WriteBoolean(false);
    index.WriteInteger(kIndexTypeText);
    index.WriteInteger(1);  // one index column
    // An index column is stored without a name, so its ID is followed directly by the flags and by
    // the ID of the table column it stands for.
    index.WriteInteger(89);
    index.WriteBoolean(false);
    index.WriteBoolean(false);
    index.WriteInteger(Column(*table, "Notes")->ID());
    index.WriteInteger(static_cast<int32_t>(kAnsiCI));
    index.WriteBoolean(true);
    index.WriteBoolean(false);
    index.WriteInteger(25);                                    // WordLength
    index.WriteInteger(0);                                     // FilterTypeColumnID
    index.WriteInteger(config->DefaultWordGenerator()->ID());  // before 2.03: the ID
    index.SetPosition(0);
    std::unique_ptr<TVODConfigObject> made = table->Indexes().NewItem();
    auto* words = static_cast<TVODIndex*>(made.get());
    words->LoadFromStream(index);
    EXPECT_EQ(index.GetRemaining(), 0);
    EXPECT_EQ(words->GetWordLength(), 25);
    EXPECT_EQ(words->WordGeneratorID(), config->DefaultWordGenerator()->ID());
    EXPECT_EQ(words->GetWordGenerator(), config->DefaultWordGenerator());
    // The key of a text index follows the word length and not the column: 25 characters plus 3
    // make 28, just as the 1024 characters of the wide column above make 1027.
    EXPECT_EQ(words->Columns().KeySize(), 28);

    // One version later the check constraint still has no error fields. The gate lies at 2.04, so
    // 2.03 is the last version that must read without them.
    catalog.Version = 20300;
    TVODMemoryStream check;
    check.WriteInteger(90);
    check.WriteString("Positive");
    check.WriteString("");
    check.WriteBoolean(false);
    check.WriteBoolean(false);
    check.WriteInteger(vodconstraint::Check);
    check.WriteString("A > 0");  // no error code or message before 2.04
    check.SetPosition(0);
    std::unique_ptr<TVODConfigObject> madeCheck = table->Constraints().NewItem();
    auto* constraint = static_cast<TVODConstraint*>(madeCheck.get());
    constraint->LoadFromStream(check);
    EXPECT_EQ(check.GetRemaining(), 0);
    EXPECT_EQ(constraint->CheckExpr()->Text(), "A > 0");
    EXPECT_EQ(constraint->ErrorCode(), 0);
}

// A catalog before 2.04 keeps a table's version after its structure
// checksum and has no publish mode: the current stream is rearranged so.
TEST_F(TableStreamTest, OlderTablesReadTheirVersionAfterTheChecksum) {
    // The offsets used below depend on this table having a name of one letter and empty
    // description and attributes. A longer name would move every cut.
    TVODBaseTable* table = NewTable("T");
    table->SetObjectVersion(23400);
    table->SetStructureChecksum(0xABCDEF01);
    TVODMemoryStream current;
    table->SaveToStream(current, false);
    std::vector<uint8_t> now = Bytes(current);
    TVODMemoryStream pieces;
    // The qualified call saves only the part that the base class writes, which gives the length of
    // the head. This measuring must happen before the catalog's version is changed, because the
    // lists are written differently afterwards.
    table->TVODPrivilegedCatalogObject::SaveToStream(pieces, false);
    size_t head = static_cast<size_t>(pieces.GetSize());
    table->Columns().SaveToStream(pieces, false);
    table->Indexes().SaveToStream(pieces, false);
    table->Triggers().SaveToStream(pieces, false);
    size_t lists = static_cast<size_t>(pieces.GetSize()) - head;
    // The checksum lies behind the head, 8 bytes of version, the three lists and the 4 bytes of
    // the lock slot.
    size_t checksumAt = head + 8 + lists + 4;
    // The parts before the checksum as 2.03 wrote them: no attributes text
    // (4 bytes after the 15 of ID, "T", description and flags), no version
    // after the privileged part, no error fields in columns.
    std::vector<uint8_t> old(now.begin(), now.begin() + 15);
    // Bytes 15 to 18 hold the length of the empty attributes text. Going on from 19 leaves them
    // out.
    old.insert(old.end(), now.begin() + 19, now.begin() + head);
    // From here on the lists are saved in the 2.03 form, without error fields. The version stays
    // set, because the load below must read by the same rules.
    catalog.Version = 20300;
    TVODMemoryStream lists203;
    table->Columns().SaveToStream(lists203, false);
    table->Indexes().SaveToStream(lists203, false);
    table->Triggers().SaveToStream(lists203, false);
    lists203.WriteInteger(table->LockSlot());
    std::vector<uint8_t> middle = Bytes(lists203);
    old.insert(old.end(), middle.begin(), middle.end());
    // The order of these insertions is the old layout: first the checksum, then the 8 bytes of
    // version taken from behind the head, then the rest. The last 4 bytes of the current stream
    // are dropped, as the old form does not have them.
    old.insert(old.end(), now.begin() + checksumAt, now.begin() + checksumAt + 4);
    old.insert(old.end(), now.begin() + head, now.begin() + head + 8);
    old.insert(old.end(), now.begin() + checksumAt + 4, now.end() - 4);
    TVODMemoryStream stream;
    stream.WriteData(old.data(), static_cast<int32_t>(old.size()));
    stream.SetPosition(0);
    std::unique_ptr<TVODBaseTable> loaded = Fresh();
    loaded->LoadFromStream(stream);
    EXPECT_EQ(stream.GetRemaining(), 0);
    // Version and checksum were given unusual values, so reading them in the wrong order would
    // show here.
    EXPECT_EQ(loaded->ObjectVersion(), 23400);
    EXPECT_EQ(loaded->GetStructureChecksum(), 0xABCDEF01u);
    EXPECT_EQ(loaded->LockSlot(), table->LockSlot());
    EXPECT_EQ(loaded->GetMaxPublishBufferSize(), 32768);
}

// Caps the process's address space at 1 GB above what it uses now for the
// life of a scope, so that a size read from a damaged stream cannot drive
// a large allocation unnoticed. Under AddressSanitizer, whose shadow memory
// needs a far larger address space, the cap is left off.
class AddressSpaceCap {
public:
    // The present size is read from the first number in statm, counted in pages of 4096 bytes.
    // With 50,000 pages the cap would be 204,800,000 + 1,073,741,824 bytes. If the size or the old
    // limit cannot be read, no cap is set and the test runs without one.
    AddressSpaceCap() {
        if (UnderAddressSanitizer())
            return;
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        if (!(statm >> pages) || getrlimit(RLIMIT_AS, &old_) != 0)
            return;
        rlimit capped = old_;
        rlim_t wanted = static_cast<rlim_t>(pages) * 4096 + (rlim_t(1) << 30);
        // A limit that is already as tight as the wanted one stays, since replacing it would only
        // loosen it.
        if (old_.rlim_cur != RLIM_INFINITY && old_.rlim_cur <= wanted)
            return;
        // Only the soft limit is lowered. The hard limit keeps its value, so the destructor can
        // raise the soft one again without special rights.
        capped.rlim_cur = wanted;
        active_ = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    // The old limit is restored only if the constructor really changed it; otherwise old_ may hold
    // nothing but zeros.
    ~AddressSpaceCap() {
        if (active_)
            setrlimit(RLIMIT_AS, &old_);
    }
    // A copy would restore the limit when it dies, while the first object is still meant to hold
    // it down.
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
    rlimit old_{};
    // Stays false on every early return and when setrlimit fails.
    bool active_ = false;
};

TEST_F(TableStreamTest, DamagedStreamsRaiseEngineErrors) {
    TVODBaseTable* table = BuildFullTable();
    // The cap begins after the table is built and lasts to the end of the test, so it covers every
    // load.
    AddressSpaceCap cap;
    TVODMemoryStream whole;
    table->SaveToStream(whole, false);
    std::vector<uint8_t> bytes = Bytes(whole);
    // A damaged stream may end in an engine error, raised by the load or by Validate, and nothing
    // else. Running out of memory is reported as a failure, and any other exception leaves the
    // lambda and fails the test. Only where mustFail is set is a successful load wrong as well.
    auto attempt = [&](const std::vector<uint8_t>& data, bool mustFail) {
        TVODMemoryStream stream;
        stream.WriteData(data.data(), static_cast<int32_t>(data.size()));
        stream.SetPosition(0);
        std::unique_ptr<TVODBaseTable> loaded = Fresh();
        try {
            loaded->LoadFromStream(stream);
            loaded->Validate();
            EXPECT_FALSE(mustFail) << "a prefix of " << data.size() << " bytes loaded";
        } catch (const EVODException&) {
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "a damaged stream drove an allocation";
        }
    };
    // Every truncated prefix and 2,000 single-byte damages (a fraction of
    // a second: the stream is about 1 KB).
    for (size_t n = 0; n < bytes.size(); ++n)
        attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), true);
    // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
    std::mt19937 random(18);
    for (int32_t i = 0; i < 2000; ++i) {
        std::vector<uint8_t> damaged = bytes;
        // The new value can equal the old one or be valid in its place, which is why these
        // attempts are allowed to load.
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        attempt(damaged, false);
    }
}

// A list of many tables, each with its columns, indexes and grants, reads
// back object by object as it was saved; a name that the load finds twice
// (in another case, or with trailing blanks) is refused, in a short list
// and in a long one.
TEST_F(TableStreamTest, ManyTablesReadBackObjectByObject) {
    TVODUser* admin = config->AdministratorUser();
    for (int32_t t = 0; t < 12; ++t) {
        TVODBaseTable* table = NewTable("Table" + std::to_string(t));
        // With the row ID and Notes added, even tables have 7 columns and odd ones 13. The
        // duplicate checks further down need both a short and a long list.
        const int32_t columns = t % 2 == 0 ? 5 : 11;
        for (int32_t c = 0; c < columns; ++c) {
            const bool text = c % 3 == 0;
            AddColumn(*table, {"Col" + std::to_string(c), text ? kDataTypeChar : kDataTypeInteger,
                               text ? 10 + c : 0});
        }
        AddColumn(*table, {"Notes", kDataTypeBlob, 0, kSubTypeCLOB, kAnsi});
        AddIndex(*table, "ByCol1", kIndexTypeIndex, {"Col1"});
        AddIndex(*table, "ByCol0Col2", kIndexTypeIndex, {"Col0", "-Col2"});
        // The word length runs from 20 to 31, so each table's text index has a key size of its own
        // and one read into the wrong table would be noticed.
        AddIndex(*table, "Words", kIndexTypeText, {"Notes"})->SetWordLength(20 + t);
        table->GrantPrivilege(admin, config->PublicRole(), vodpriv::Select);
        table->GrantPrivilege(admin, config->PublicRole(), vodpriv::Insert);
        // Tables 0, 3, 6 and 9 carry a third grant, so a grant list read into the wrong table can
        // be told apart by its length.
        if (t % 3 == 0)
            table->GrantPrivilege(admin, config->AdministratorsRole(), vodpriv::Delete);
    }
    tables.Validate();
    auto grants = [](const TVODBaseTable& table) {
        std::vector<std::string> listed;
        const TVODPrivileges& list = table.Privileges();
        for (int32_t i = 0; i < list.Count(); ++i)
            listed.push_back(list.GetItem(i)->GetName() + ">" + list.GetItem(i)->GranteeName());
        return listed;
    };
    // Validate is part of the load, so the duplicate cases below pass whichever of the two steps
    // refuses the name.
    auto load = [&](TVODBaseTables& into) {
        TVODMemoryStream stream;
        tables.SaveToStream(stream, false);
        stream.SetPosition(0);
        into.SetParent(&catalog);
        into.LoadFromStream(stream);
        EXPECT_EQ(stream.GetPosition(), stream.GetSize());
        into.Validate();
    };
    {
        TVODBaseTables loaded{config.get(), &catalog};
        ASSERT_NO_THROW(load(loaded));
        ASSERT_EQ(loaded.Count(), tables.Count());
        EXPECT_TRUE(loaded.IsEqual(tables, true));
        for (int32_t t = 0; t < tables.Count(); ++t) {
            const auto& saved = *static_cast<const TVODBaseTable*>(tables.GetItem(t));
            const auto& read = *static_cast<const TVODBaseTable*>(loaded.GetItem(t));
            SCOPED_TRACE(saved.Name());
            EXPECT_EQ(read.Name(), saved.Name());
            EXPECT_TRUE(read.IsEqual(saved, true));
            EXPECT_EQ(read.Columns().RowSize(), saved.Columns().RowSize());
            ASSERT_EQ(read.Indexes().Count(), saved.Indexes().Count());
            // The sizes depend on the table columns behind each index, so equal sizes show that
            // the index columns found the right ones again.
            for (int32_t i = 0; i < saved.Indexes().Count(); ++i) {
                EXPECT_EQ(read.Indexes().GetIndex(i)->Columns().KeySize(),
                          saved.Indexes().GetIndex(i)->Columns().KeySize());
                EXPECT_EQ(read.Indexes().GetIndex(i)->Columns().MinPageSize(),
                          saved.Indexes().GetIndex(i)->Columns().MinPageSize());
            }
            EXPECT_EQ(grants(read), grants(saved));
            EXPECT_EQ(grants(read).size(), t % 3 == 0 ? 3u : 2u);
        }
    }
    // Names set without the list's checks, as a damaged file may hold them:
    // the later of the two is reported.
    struct Case {
        int32_t table;
        int32_t column;  // -1: the table itself
        const char* name;
        const char* taken;
    } cases[] = {
        {0, 4, "col1 ", "Col1"},     // seven columns: compared pair by pair
        {0, 2, "COL0", "Col0"},      // the first byte in another case
        {1, 9, "COL3", "Col3"},      // thirteen columns: compared through the sort
        {5, -1, "TABLE4", "Table4"}  // twelve tables
    };
    for (const Case& c : cases) {
        auto* table = static_cast<TVODBaseTable*>(tables.GetItem(c.table));
        // A column of -1 renames the table. The cast gives both branches the same reference type,
        // so the object itself is renamed and not a copy.
        TVODConfigObject& renamed =
            c.column < 0 ? static_cast<TVODConfigObject&>(*table)
                         : *table->Columns().FindByName("Col" + std::to_string(c.column), true);
        // A copy of the name is kept because SetName is about to replace it.
        const std::string before = renamed.Name();
        renamed.SetName(c.name);
        TVODBaseTables loaded{config.get(), &catalog};
        try {
            load(loaded);
            ADD_FAILURE() << c.name << " loaded beside " << c.taken;
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), voderr::AlreadyExists) << e.ErrorMsg();
            // The message must carry the later name as it was spelled, so "col1 " with its blank
            // is followed by a second blank before the words.
            EXPECT_NE(e.ErrorMsg().find(std::string(" ") + c.name + " already exists"),
                      std::string::npos)
                << e.ErrorMsg();
        }
        // The old name is put back so that the next case has only its own duplicate in the list.
        renamed.SetName(before);
    }
}

}  // namespace
