// The Information tables of a database: registration, the rows of the
// table-related tables, refilling after catalog changes, a failing fill,
// and what a user without rights sees.

#include <stdexcept>

#include "engine/catalog/vodconfig_root.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

using TRow = TSystemTableRow;

// Opens Information tables through SystemTableRows and checks their rows as maps from column name
// to text, where a null column has no entry. Where and One pick rows out of a list already read,
// while InformationTable reaches the table's definition, whose Filled flag and RowFiller decide
// whether and how the next open builds the rows. A catalog change clears the flag, so tests that
// look at refilling first read the table, then change the catalog, then read again. Other tests
// compare what two sessions see of the same database.
class InformationTableTest : public DemoFixture {
protected:
    static std::vector<TRow> Rows(TVODLocalDatabaseManager& database, const std::string& name) {
        return SystemTableRows(database, "Information", name);
    }

    // The rows whose column equals value.
    static std::vector<TRow> Where(const std::vector<TRow>& rows, const std::string& column,
                                   const std::string& value) {
        // Keeps the order of the rows. A row in which the column is null has no entry for it and
        // never matches, so nested calls narrow the list by one condition after another.
        std::vector<TRow> found;
        for (const TRow& row : rows)
            if (row.count(column) && row.at(column) == value)
                found.push_back(row);
        return found;
    }

    // Answers the first row with that table and name. The name column can be chosen because some
    // tables keep the name under another heading, such as ConstraintName or IndexName.
    static TRow One(const std::vector<TRow>& rows, const std::string& table,
                    const std::string& name, const char* nameColumn = "Name") {
        for (const TRow& row : rows)
            if (row.at("TableName") == table && row.at(nameColumn) == name)
                return row;
        // The failure is recorded but the caller goes on with an empty row, so its next at()
        // throws and ends the test as well.
        ADD_FAILURE() << "no row " << table << "." << name;
        return {};
    }

    // The lookup result is dereferenced unchecked, so the name must be that of a registered table.
    static TVODBaseTable& InformationTable(TVODLocalDatabaseManager& database,
                                           const std::string& name) {
        return *static_cast<TVODBaseTable*>(
            database.Catalog().InformationSchema().BaseTables().FindByName(name, true));
    }
};

TEST_F(InformationTableTest, TheDatabaseRegistersTheTwentyThreeTablesInOrder) {
    std::vector<std::string> names;
    // A reference to the live list, kept across the second OpenDatabase below, so that the count
    // at the end would show tables registered twice.
    TVODBaseTables& tables = demo->Catalog().InformationSchema().BaseTables();
    for (int32_t i = 0; i < tables.Count(); ++i) {
        names.push_back(tables.GetItem(i)->GetName());
        EXPECT_TRUE(tables.GetItem(i)->IsSystem() && tables.GetItem(i)->IsTransient() &&
                    tables.GetItem(i)->IsReadOnly());
    }
    // The whole list is compared, so a new, missing or moved table fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"SchemaObjects",       "SchemaDifference",
                                               "Dependencies",        "Tables",
                                               "TemporaryTables",     "TablePrivileges",
                                               "TableColumns",        "Constraints",
                                               "ConstraintColumns",   "Indexes",
                                               "IndexColumns",        "Triggers",
                                               "TriggerColumns",      "Views",
                                               "TemporaryViews",      "ViewPrivileges",
                                               "ViewColumns",         "Procedures",
                                               "ProcedurePrivileges", "ProcedureParams",
                                               "Functions",           "FunctionPrivileges",
                                               "FunctionParams"}));
    // Opening again registers nothing twice; the tables not filled yet
    // open empty.
    OpenDatabase(*session, "Demo");
    EXPECT_EQ(tables.Count(), 23);
    EXPECT_TRUE(Rows(*demo, "Views").empty());
    EXPECT_TRUE(Rows(*demo, "Triggers").empty());
}

// Checks which describing columns each type fills in and which it leaves null, first on the demo's
// Companies and then on one column per further type.
TEST_F(InformationTableTest, TableColumnsDescribeTypesPositionsAndNullability) {
    RunSQL(*demo,
           "CREATE TABLE Measures (M FLOAT, Code CHAR(4), Raw VARBYTE(8), Data BLOB, "
           "Big BIGINT, Stamp TIMESTAMP)");
    // Read once, after Measures was created; the checks of both tables below use this same list.
    std::vector<TRow> rows = Rows(*demo, "TableColumns");
    std::vector<TRow> companies = Where(rows, "TableName", "Companies");
    ASSERT_EQ(companies.size(), 7u);
    // The internal row ID is in no table's list, and the first declared column has position 1.
    EXPECT_TRUE(Where(rows, "Name", "__RowID").empty());
    EXPECT_EQ(companies[0].at("Name"), "ID");
    EXPECT_EQ(companies[0].at("OrdinalPos"), "1");
    EXPECT_EQ(companies[0].at("Nullable"), "FALSE");

    const TVODColumn& nameColumn =
        *static_cast<TVODColumn*>(Table(*demo, "Companies").Columns().FindByName("Name", true));
    TRow name = One(rows, "Companies", "Name");
    EXPECT_EQ(name.at("Type"), "VarChar");
    EXPECT_EQ(name.at("Length"), "40");
    // The first check ties the text to the collation held by the catalog's column, the second pins
    // the name itself.
    EXPECT_EQ(name.at("Collation"), session->GetCollationName(nameColumn.GetCollation()));
    EXPECT_EQ(name.at("Collation"), "ANSI_CI");
    EXPECT_EQ(name.at("Nullable"), "TRUE");
    // Each count is 0 or 1, so a sum of 0 means that both columns are null.
    EXPECT_EQ(name.count("Precision") + name.count("Scale"), 0u);
    EXPECT_NE(name.at("CreateSQL").find("Name"), std::string::npos);

    TRow amount = One(rows, "Companies", "Amount");
    EXPECT_EQ(amount.at("Type"), "Decimal");
    EXPECT_EQ(amount.at("Precision"), "19");
    EXPECT_EQ(amount.at("Scale"), "2");
    EXPECT_EQ(amount.count("Length") + amount.count("Collation"), 0u);

    // A CLOB has a collation and a compression but no length, unlike the VARCHAR above.
    TRow notes = One(rows, "Companies", "Notes");
    EXPECT_EQ(notes.at("Type"), "CLOB");
    EXPECT_TRUE(notes.count("Collation"));
    EXPECT_TRUE(notes.count("BlobCompression"));
    EXPECT_EQ(notes.count("Length"), 0u);

    // Each type with the columns its rule gives, and nothing else.
    struct Case {
        const char* Column;
        const char* Type;
        bool Collation;
        // For this and the next two fields, nullptr means that the column must be null in the row.
        const char* Length;
        const char* Precision;
        const char* Scale;
    };
    // Two cases are easy to get wrong: a FLOAT gives a precision but no scale, and a BIGINT gives
    // a scale of 0 but no precision. A BLOB has no collation, though a CLOB does.
    for (const Case& c : {Case{"M", "Float", false, nullptr, "16", nullptr},
                          Case{"Code", "Char", true, "4", nullptr, nullptr},
                          Case{"Raw", "VarByte", false, "8", nullptr, nullptr},
                          Case{"Data", "BLOB", false, nullptr, nullptr, nullptr},
                          Case{"Big", "BigInt", false, nullptr, nullptr, "0"},
                          Case{"Stamp", "Timestamp", false, nullptr, nullptr, nullptr}}) {
        SCOPED_TRACE(c.Column);
        TRow row = One(rows, "Measures", c.Column);
        EXPECT_EQ(row.at("Type"), c.Type);
        EXPECT_EQ(row.count("Collation") != 0, c.Collation);
        // With a value, a null column is compared as "<null>" and so fails with a readable
        // message; without one, the column must be absent.
        auto expect = [&](const char* column, const char* value) {
            if (value)
                EXPECT_EQ(row.count(column) ? row.at(column) : "<null>", value);
            else
                EXPECT_EQ(row.count(column), 0u) << column;
        };
        expect("Length", c.Length);
        expect("Precision", c.Precision);
        expect("Scale", c.Scale);
    }
    // Positions start again at 1 in each table.
    EXPECT_EQ(One(rows, "Measures", "M").at("OrdinalPos"), "1");
}

// Follows the links between the tables in both directions: an index names the constraint that owns
// it, the constraint names the index that enforces it, and a foreign key names the constraint it
// targets.
TEST_F(InformationTableTest, KeysConstraintsAndIndexesAreListedWithoutInternalOnes) {
    // This table declares no key, so any row it had in Indexes or Constraints would come from an
    // internal one.
    RunSQL(*demo, "CREATE TABLE Notes (Body VARCHAR(20))");
    std::vector<TRow> constraints = Rows(*demo, "Constraints");
    std::vector<TRow> indexes = Rows(*demo, "Indexes");
    std::vector<TRow> indexColumns = Rows(*demo, "IndexColumns");
    std::vector<TRow> constraintColumns = Rows(*demo, "ConstraintColumns");
    for (const auto* rows : {&constraints, &indexes, &indexColumns})
        for (const TRow& row : *rows)
            for (const auto& [column, value] : row)
                EXPECT_NE(value, "__PrimaryKey") << column;
    // The table without a declared key lists nothing of its internal one.
    EXPECT_TRUE(Where(indexes, "TableName", "Notes").empty());
    EXPECT_TRUE(Where(constraints, "TableName", "Notes").empty());

    std::vector<TRow> keys = Where(Where(indexes, "TableName", "Companies"), "Type", "Primary Key");
    ASSERT_EQ(keys.size(), 1u);
    // The key's name is taken from its index, so the test does not depend on how an unnamed key is
    // called.
    const std::string keyName = keys[0].at("OwnerConstraint");
    TRow key = One(constraints, "Companies", keyName);
    EXPECT_EQ(key.at("Type"), "Primary Key");
    EXPECT_EQ(key.at("EnforcingIndex"), keys[0].at("Name"));
    TRow keyColumn = One(constraintColumns, "Companies", keyName, "ConstraintName");
    EXPECT_EQ(keyColumn.at("ColumnName"), "ID");
    // Columns of a constraint are counted from 0, while those of a table are counted from 1.
    EXPECT_EQ(keyColumn.at("OrdinalPos"), "0");

    // This is the index called Notes on Companies, not the table Notes created above.
    TRow text = One(indexes, "Companies", "Notes");
    EXPECT_EQ(text.at("Type"), "Text Index");
    EXPECT_TRUE(text.count("IndexedWordLength") && text.count("WordGenerator"));
    EXPECT_EQ(text.count("OwnerConstraint"), 0u);
    TRow plain = One(indexes, "Companies", "Status");
    EXPECT_EQ(plain.at("Type"), "Index");
    EXPECT_EQ(plain.count("OwnerConstraint") + plain.count("WordGenerator"), 0u);

    TRow nameColumn = One(indexColumns, "Companies", "Name", "IndexName");
    EXPECT_EQ(nameColumn.at("ColumnName"), "Name");
    EXPECT_EQ(nameColumn.at("Descending"), "FALSE");
    EXPECT_EQ(nameColumn.at("Collation"), "ANSI_CI");
    // Status is not a text column, so its index column has no collation, unlike the one on Name.
    EXPECT_EQ(One(indexColumns, "Companies", "Status", "IndexName").count("Collation"), 0u);

    std::vector<TRow> foreign =
        Where(Where(constraints, "TableName", "Sites"), "Type", "Foreign Key");
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(foreign[0].at("TargetTable"), "Companies");
    // The target is the primary key of Companies found above, given by its constraint name.
    EXPECT_EQ(foreign[0].at("TargetTableConstraint"), keyName);
    EXPECT_EQ(foreign[0].at("UpdateAction"), "No Action");
    EXPECT_EQ(foreign[0].at("DeleteAction"), "No Action");
    // The enforcing index belongs to Sites, the table that holds the key, and not to the table it
    // references.
    EXPECT_EQ(One(indexes, "Sites", foreign[0].at("EnforcingIndex")).at("Type"), "Foreign Key");
}

TEST_F(InformationTableTest, TablesAndPrivilegesListEveryTableForTheAdministrator) {
    std::vector<TRow> tables = Rows(*demo, "Tables");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].at("Name"), "Companies");
    EXPECT_EQ(tables[0].at("ReadOnly"), "FALSE");
    EXPECT_EQ(tables[0].at("Published"), "FALSE");
    // A table that is not published has no publishing time at all, rather than an empty text.
    EXPECT_EQ(tables[0].count("PublishedOn"), 0u);
    EXPECT_EQ(tables[0].at("CreateSQL").rfind("CREATE TABLE", 0), 0u);
    EXPECT_FALSE(tables[0].at("Version").empty());
    std::vector<TRow> privileges = Where(Rows(*demo, "TablePrivileges"), "Name", "Sites");
    // Public holds Select on the demo's tables, which is why the test of a restricted user has to
    // revoke its rights explicitly.
    EXPECT_FALSE(Where(Where(privileges, "GrantedTo", "Public"), "Privilege", "Select").empty());
}

// The flag goes from filled to unfilled when the index is created and the rows appear at the next
// read; creating the index does not refill the table by itself.
TEST_F(InformationTableTest, ACatalogChangeRefillsTheNextOpen) {
    // This read also fills the table, which the next check needs.
    EXPECT_TRUE(Where(Rows(*demo, "Indexes"), "Name", "Town").empty());
    EXPECT_TRUE(InformationTable(*demo, "Indexes").Filled);
    RunSQL(*demo, "CREATE INDEX Town ON Companies (Town)");
    EXPECT_FALSE(InformationTable(*demo, "Indexes").Filled);
    std::vector<TRow> town = Where(Rows(*demo, "Indexes"), "Name", "Town");
    ASSERT_EQ(town.size(), 1u);
    EXPECT_EQ(town[0].at("TableName"), "Companies");
    // Unchanged, the next open keeps the rows it has.
    EXPECT_EQ(Rows(*demo, "Indexes").size(), Rows(*demo, "Indexes").size());
}

// Swaps in a filler that throws, checks what the failed open leaves behind, and then puts the real
// one back to see that the table recovers.
TEST_F(InformationTableTest, AFailingFillLeavesTheTableUnfilledAndTheUserStackAsItWas) {
    TVODBaseTable& columns = InformationTable(*demo, "TableColumns");
    ASSERT_FALSE(Rows(*demo, "TableColumns").empty());
    // The new index only serves to clear the Filled flag. Otherwise the next open would keep the
    // rows it has and never call the filler.
    RunSQL(*demo, "CREATE INDEX Town ON Companies (Town)");
    // Kept so that the real filler can be restored after the failure.
    std::function<void()> fill = columns.RowFiller;
    columns.RowFiller = [] { throw std::runtime_error("fill failed"); };
    // Both pointers are taken before the failing open, because an exception that leaves the filler
    // must not change the current user or the stacked one.
    TVODUser* user = session->CurrentUser();
    TVODUser* stacked = session->GetStackedUser();
    EXPECT_THROW(Rows(*demo, "TableColumns"), std::runtime_error);
    EXPECT_FALSE(columns.Filled);
    EXPECT_EQ(session->CurrentUser(), user);
    EXPECT_EQ(session->GetStackedUser(), stacked);
    // The next open tries again.
    columns.RowFiller = fill;
    EXPECT_EQ(Where(Rows(*demo, "TableColumns"), "TableName", "Companies").size(), 7u);
    EXPECT_TRUE(columns.Filled);
}

// Takes one table away from Public and checks that a user who has no other right to it finds no
// trace of it, while the administrator still does.
TEST_F(InformationTableTest, AUserSeesOnlyTheTablesItMayRead) {
    // The column and its primary key give the table something to list in each of the six tables
    // checked below, so an empty result there is the work of the rights.
    RunSQL(*demo, "CREATE TABLE Hidden (Secret VARCHAR(10), PRIMARY KEY (Secret))");
    demo->BeginCatalogUpdate();
    // Public's rights would otherwise reach the reader too; they are revoked inside a catalog
    // update, before the reader's session opens the database.
    Table(*demo, "Hidden").RevokePrivilege(*session->Config()->PublicRole(), 0);
    demo->EndCatalogUpdate();
    AddReader(*session, "Demo", "Reader", "Reader-pass1");
    TVODLocalSessionManager& reader = DiskSession("R", "Reader", "Reader-pass1");
    TVODLocalDatabaseManager& database = OpenDatabase(reader, "Demo");
    // These two tables keep the table's name under Name; the four in the next loop keep it under
    // TableName.
    for (const char* name : {"Tables", "TablePrivileges"})
        EXPECT_TRUE(Where(Rows(database, name), "Name", "Hidden").empty()) << name;
    for (const char* name : {"TableColumns", "Constraints", "Indexes", "IndexColumns"})
        EXPECT_TRUE(Where(Rows(database, name), "TableName", "Hidden").empty()) << name;
    // The counterpart to the empty results: the reader still gets all seven columns of a table it
    // may read.
    EXPECT_EQ(Where(Rows(database, "TableColumns"), "TableName", "Companies").size(), 7u);
    // The reader sees only its own grants and those of its roles.
    for (const TRow& row : Rows(database, "TablePrivileges"))
        EXPECT_TRUE(row.at("GrantedTo") == "Reader" || row.at("GrantedTo") == "Public");
    // The administrator, in a session of its own, still sees it: each
    // session fills its own copy.
    EXPECT_EQ(Where(Rows(*demo, "Tables"), "Name", "Hidden").size(), 1u);
    // Read again after the administrator's session has listed the table, to show that its rows do
    // not reach the reader.
    EXPECT_TRUE(Where(Rows(database, "Tables"), "Name", "Hidden").empty());
}

// An open that finds nothing to list must succeed with no rows, and the Information tables must
// not list themselves.
TEST_F(InformationTableTest, ADatabaseWithoutTablesGivesEmptyTables) {
    RunConfigSQL(*session, "CREATE DATABASE Empty PATH '" + folder.Path() + "/Empty/'");
    TVODLocalDatabaseManager& empty = OpenDatabase(*session, "Empty");
    for (const char* name : {"Tables", "TableColumns", "Indexes", "Constraints"})
        EXPECT_TRUE(Rows(empty, name).empty()) << name;
}

}  // namespace
}  // namespace enginetest
