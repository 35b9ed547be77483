/*
 * Compiles SQL against a small in-memory catalog and checks how names, wildcards and collations
 * resolve, how stored column and check rules report errors and dependencies, and how query shapes
 * are classified. The fixture wires parser, validater, builder and stored-SQL compiler into one
 * configuration, then adds a database, a loaded catalog and a table. Tests compile a statement and
 * walk its token tree, or pass its query node to the shape functions. Objects are created through
 * their lists, filled in and then handed over to them, while catalogs belong to the test and must
 * be detached before they go away.
 */
#include "engine/sql/vodexpr_catalog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_root.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_valid.h"

namespace {

// The catalog constant is a bit number, so it is shifted into a mask here for comparison with a
// column's Collation.
constexpr uint32_t kCI = 1u << kCollationCaseInsensitiveBit;

// A configuration with the SQL language installed, one database "Demo"
// whose loaded catalog holds Companies (__RowID, ID, Name).
class CatalogExprTest : public ::testing::Test {
protected:
    // The configuration receives plain pointers to the four language parts, and they have to be in
    // place before anything compiles.
    CatalogExprTest() {
        config.Parser = &parser;
        config.Validater = &validater;
        config.Builder = &builder;
        config.StoredSQLCompiler = &compiler;
        // ANSI is the one collation added here. ANSI_CI and ANSI_AI_CI therefore resolve as this
        // entry plus suffixes, while a name like Klingon finds nothing.
        std::unique_ptr<TVODConfigObject> ansi = config.Collations().NewItem();
        ansi->SetName("ANSI");
        config.Collations().Add(ansi.release());
        demo = AddDatabase("Demo", &catalog);
        // A catalog that is not marked as loaded refuses lookups with an error; the test with the
        // unloaded database depends on that.
        catalog.SetCatalogLoaded(true);
        companies = AddTable(catalog, "Companies");
        AddColumn(*companies, "ID", kDataTypeInteger, 0, 0);
        AddColumn(*companies, "Name", kDataTypeChar, 40, kCI);
        // The callbacks only log, so a test can compare the exact sequence of opens and closes.
        config.OnOpenDatabase = [this](TVODDatabaseContainer& d) {
            calls.push_back("open " + d.Name());
        };
        config.OnCloseDatabase = [this](TVODDatabaseContainer& d) {
            calls.push_back("close " + d.Name());
        };
    }

    // The databases belong to the configuration, but their catalogs do not. The catalog member is
    // destroyed before the configuration, so the link is cut first to keep a database from holding
    // a pointer to a destroyed catalog.
    ~CatalogExprTest() override {
        for (TVODDatabaseContainer* d : databases)
            d->SetCatalog(nullptr);
    }

    // Databases are created with an owning user, here the system user, unlike tables and columns,
    // which come from a plain NewItem.
    TVODDatabaseContainer* AddDatabase(const std::string& name, TVODCatalog* target) {
        std::unique_ptr<TVODConfigObject> made =
            config.Databases().NewOwnedItem(config.SystemUser());
        auto* database = static_cast<TVODDatabaseContainer*>(made.get());
        database->SetName(name);
        config.Databases().Add(database);
        // Released only after Add has returned: if Add threw, the smart pointer would still own
        // the object. The table, column and index helpers keep the same order.
        made.release();
        // Both directions are set: the database finds its catalog by this link, and the catalog
        // finds its database through its parent.
        database->SetCatalog(target);
        target->SetParent(database);
        databases.push_back(database);
        return database;
    }

    static TVODBaseTable* AddTable(TVODCatalog& in, const std::string& name) {
        TVODBaseTables& list = in.DefaultSchema().BaseTables();
        std::unique_ptr<TVODConfigObject> made = list.NewItem();
        auto* table = static_cast<TVODBaseTable*>(made.get());
        table->SetName(name);
        // The row ID column goes in first and takes position 0, so columns added later count from
        // 1. The position checks in the tests rely on this.
        table->AddRowIDColumn();
        table->SetLockSlot(in.GetFreeTableSlot());
        list.Add(table);
        made.release();
        return table;
    }

    static TVODColumn* AddColumn(TVODBaseTable& table, const std::string& name, int32_t type,
                                 int32_t length, uint32_t collation) {
        std::unique_ptr<TVODConfigObject> made = table.Columns().NewItem();
        auto* column = static_cast<TVODColumn*>(made.get());
        column->SetName(name);
        column->SetDataType(type);
        // Zero stands for "no length given", as for the integer columns, and then the setter is
        // not called at all.
        if (length)
            column->SetLength(length);
        column->SetCollation(collation);
        table.Columns().Add(column);
        made.release();
        return column;
    }

    // Compiles at once and lets errors through. The tokens belong to the returned statement, so
    // callers keep it in a variable for as long as they look at the tree.
    std::unique_ptr<TVODCatalogStatement> Statement(const std::string& text) {
        auto statement = std::make_unique<TVODCatalogStatement>(nullptr);
        statement->SetCatalog(&catalog);
        statement->SetText(text);
        statement->Compile();
        return statement;
    }

    // Every failure must carry the Compile error code, not just some engine error. Text that
    // compiles returns "no error", which then fails the caller's check on the message.
    std::string Error(const std::string& text) {
        try {
            Statement(text);
        } catch (const EVODException& e) {
            EXPECT_EQ(e.ErrorCode(), voderr::Compile) << e.ErrorMsg();
            return e.ErrorMsg();
        }
        return "no error";
    }

    // The first select list of the tree.
    static const TVODExprToken* SelectList(const TVODExprToken* root) {
        // Walks depth first with its own stack. Children are pushed in reverse, so they come off
        // as left, right, then the items in order, and the first select item met is the first in
        // the tree. For a union this gives the list of the first SELECT.
        std::vector<const TVODExprToken*> stack{root};
        while (!stack.empty()) {
            const TVODExprToken* at = stack.back();
            stack.pop_back();
            if (!at)
                continue;
            // The item's parent is the list itself, which spares the walk from knowing where a
            // query keeps it. A tree without select items gives null.
            if (at->Kind == etkSelectItem)
                return at->Parent;
            for (int32_t i = at->ItemCount() - 1; i >= 0; --i)
                stack.push_back(at->Item(i));
            stack.push_back(at->Right());
            stack.push_back(at->Left());
        }
        return nullptr;
    }

    // The order of these members matters. Destruction runs backwards, so the catalog goes before
    // the configuration it was built with, and the configuration goes before the language parts it
    // points to.
    TVODExprParser parser;
    TVODExprValidater validater;
    TVODExprBuilder builder;
    TVODCatalogSQLCompiler compiler;
    TVODConfig config;
    TVODCatalog catalog{&config};
    TVODDatabaseContainer* demo = nullptr;
    TVODBaseTable* companies = nullptr;
    // Not owning; kept so that the destructor can detach each database, including those added by
    // single tests.
    std::vector<TVODDatabaseContainer*> databases;
    std::vector<std::string> calls;
};

TEST_F(CatalogExprTest, WildcardExpandsToTheVisibleColumnsQualifiedByAlias) {
    for (auto [text, qualifier] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT * FROM Companies c", "c"}, {"SELECT * FROM Companies", "Companies"}}) {
        auto statement = Statement(text);
        const TVODExprToken* list = SelectList(statement->Tree());
        ASSERT_NE(list, nullptr) << text;
        // The table has three columns, but the row ID is left out of the expansion, so two remain.
        ASSERT_EQ(list->ItemCount(), 2) << text;
        for (int32_t i = 0; i < 2; ++i) {
            const TVODExprToken* item = list->Item(i);
            // On a select item this is its place in the list, counted from 0. On a column
            // reference the same field holds the column's position in its table, where ID is 1.
            EXPECT_EQ(item->ObjectID, i) << text;
            ASSERT_NE(item->Item(0), nullptr);
            EXPECT_EQ(item->Item(0)->Name, i == 0 ? "ID" : "Name") << text;
            // The qualifier of a column reference is kept in SchemaName. It is the alias if the
            // query gives one, otherwise the table name.
            EXPECT_EQ(item->Item(0)->SchemaName, qualifier) << text;
        }
        // The expanded reference carries the column's own collation, just as a reference written
        // out by hand would.
        EXPECT_EQ(list->Item(1)->Item(0)->Collation, kCI);
    }
}

TEST_F(CatalogExprTest, UnknownNamesRaiseAtTheirPosition) {
    std::string column = Error("SELECT Nope FROM Companies");
    // Finding the prefix at offset 0 shows that the message starts with it. "SELECT " is seven
    // characters long, so Nope stands at column 8; Nowhere follows 15 characters and stands at
    // column 16.
    EXPECT_EQ(column.find("An error was found in the statement at line 1 and column 8 ("), 0u)
        << column;
    EXPECT_NE(column.find("Nope"), std::string::npos) << column;
    std::string table = Error("SELECT ID FROM Nowhere");
    EXPECT_EQ(table.find("An error was found in the statement at line 1 and column 16 ("), 0u)
        << table;
    EXPECT_NE(table.find("Nowhere"), std::string::npos) << table;
    // One prefix, no nesting of the message.
    EXPECT_EQ(table.find("An error was found", 1), std::string::npos) << table;
}

TEST_F(CatalogExprTest, CollationSuffixesSetTheirBits) {
    // Neither the collation name nor the suffix depends on the case of its letters.
    auto statement = Statement("SELECT Name COLLATE aNsI_Ci FROM Companies");
    const TVODExprToken* list = SelectList(statement->Tree());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Item(0)->Collation & kCI, kCI);
    auto other = Statement("SELECT Name COLLATE ANSI_AI_CI FROM Companies");
    // Compared for equality and not masked, so the two suffixes must set exactly these two bits.
    EXPECT_EQ(SelectList(other->Tree())->Item(0)->Collation,
              kCI | (1u << kCollationAccentInsensitiveBit));
    std::string error = Error("SELECT Name COLLATE Klingon FROM Companies");
    EXPECT_NE(error.find("Klingon"), std::string::npos) << error;
}

// Each column reference of one statement, named with or without its table,
// takes the type and position of its own column: a column found while its
// table is chosen serves that reference alone, not the qualified ones that
// follow it nor a column of the same name in another table.
TEST_F(CatalogExprTest, EachColumnReferenceTakesItsOwnColumn) {
    // Both tables have a Name column, with different length and collation, while ID and Code each
    // exist in one table only. A result taken from the wrong table therefore shows in at least one
    // of the compared fields.
    TVODBaseTable* sites = AddTable(catalog, "Sites");
    AddColumn(*sites, "Code", kDataTypeSmallInt, 0, 0);
    AddColumn(*sites, "Name", kDataTypeChar, 12, 0);
    auto statement = Statement(
        "SELECT s.Name, Code FROM Companies c, Sites s "
        "WHERE ID = 1 AND s.Name = 'x' AND Code = 2 AND c.Name > '' AND s.Code < 9");
    struct Expected {
        const char* qualifier;
        const char* name;
        int32_t dataType;
        int32_t length;
        uint32_t collation;
        int32_t position;
    };
    // Keyed by alias and column name, with no pair listed twice, so a reference can match one row
    // at most. Positions start at 1 because the row ID holds 0.
    const std::vector<Expected> expected = {{"c", "ID", kDataTypeInteger, 0, 0, 1},
                                            {"c", "Name", kDataTypeChar, 40, kCI, 2},
                                            {"s", "Code", kDataTypeSmallInt, 0, 0, 1},
                                            {"s", "Name", kDataTypeChar, 12, 0, 2}};
    int32_t seen = 0;
    // The same walk as in SelectList, but it runs over the complete tree and does not stop at the
    // first hit.
    std::vector<const TVODExprToken*> stack{statement->Tree()};
    while (!stack.empty()) {
        const TVODExprToken* at = stack.back();
        stack.pop_back();
        if (!at)
            continue;
        // Only references already tied to a table are looked at; the total at the end catches
        // those that were left out.
        if (at->Kind == etkColumnRef && at->Reference) {
            const std::string table =
                at->Reference->Alias.empty() ? at->Reference->Name : at->Reference->Alias;
            bool matched = false;
            for (const Expected& e : expected)
                if (table == e.qualifier && at->Name == e.name) {
                    matched = true;
                    ++seen;
                    EXPECT_EQ(at->DataType, e.dataType) << table << "." << at->Name;
                    EXPECT_EQ(at->Length, e.length) << table << "." << at->Name;
                    EXPECT_EQ(at->Collation, e.collation) << table << "." << at->Name;
                    EXPECT_EQ(at->ObjectID, e.position) << table << "." << at->Name;
                }
            EXPECT_TRUE(matched) << table << "." << at->Name;
        }
        for (int32_t i = at->ItemCount() - 1; i >= 0; --i)
            stack.push_back(at->Item(i));
        stack.push_back(at->Right());
        stack.push_back(at->Left());
    }
    // Two references in the select list and five in the WHERE clause. Without this count the test
    // would also pass if the walk met no column at all.
    EXPECT_EQ(seen, 7);
}

// The token is built by hand, with no statement around it. Neither qualifier is a table in the
// catalog, so both must lead to the default table passed in, and the lower-case spelling must work
// as well. Name is column 2 behind the row ID and ID.
TEST_F(CatalogExprTest, RowQualifiersResolveAgainstTheDefaultTable) {
    for (const char* qualifier : {"OldRow", "newrow"}) {
        TVODExprToken token(etkColumnRef, 0);
        token.Name = "Name";
        token.SchemaName = qualifier;
        ResolveCatalogName(catalog, token, etkColumnRef, "Companies", "", nullptr, nullptr);
        EXPECT_EQ(token.ObjectID, 2);
        EXPECT_EQ(token.DataType, kDataTypeChar);
        EXPECT_EQ(token.Length, 40);
    }
}

TEST_F(CatalogExprTest, StoredColumnRulesCompileAgainstTheirTable) {
    TVODColumn* amount = AddColumn(*companies, "Amount", kDataTypeInteger, 0, 0);
    amount->SetHasDefault(true);
    // Fails in the parser, before any type is looked at. The message has to name the column and
    // the kind of rule, since stored text has no statement the reader could look up.
    amount->SetDefaultText("1 +* 2");
    try {
        amount->Compile();
        ADD_FAILURE() << "bad default compiled";
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), voderr::Compile);
        EXPECT_EQ(e.ErrorMsg().find(
                      "An error was found in the Amount column default expression at line 1 and "
                      "column "),
                  0u)
            << e.ErrorMsg();
        std::string shown = e.what();
        // Equal first and last positions mean that the prefix does not occur twice, so the error
        // was not wrapped inside another error on its way out.
        EXPECT_EQ(shown.find("VadorirOR Error #"), shown.rfind("VadorirOR Error #")) << shown;
    }

    // The rule must give the column's type.
    amount->SetDefaultText("'abc'");
    // This text parses, but it gives a string for an integer column.
    EXPECT_THROW(amount->Compile(), EVODException);
    // A default may refer to another column of its table. The same column object compiles here
    // after two failures, so a failed attempt must leave nothing behind that blocks the next.
    amount->SetDefaultText("ID + 1");
    EXPECT_NO_THROW(amount->Compile());

    TVODColumn* twice = AddColumn(*companies, "Twice", kDataTypeInteger, 0, 0);
    twice->SetComputed(true);
    twice->SetComputeText("ID * 2");
    // A computed column keeps its compiled expression, and compiling also collects the columns it
    // uses: "ID * 2" gives the single entry ID.
    twice->Compile();
    ASSERT_NE(twice->GetComputedExpression(), nullptr);
    EXPECT_EQ(twice->GetComputedExpression()->GetDescription(), "Twice computed column expression");
    ASSERT_NE(twice->ReferencedColumns(), nullptr);
    ASSERT_EQ(twice->ReferencedColumns()->Count(), 1);
    EXPECT_EQ(twice->ReferencedColumns()->GetItem(0)->Name(), "ID");
}

TEST_F(CatalogExprTest, GeneratedAndCheckRulesKnowWhatTheyUse) {
    TVODColumn* b = AddColumn(*companies, "B", kDataTypeInteger, 0, 0);
    TVODColumn* g = AddColumn(*companies, "G", kDataTypeInteger, 0, 0);
    g->SetGenerated(true);
    g->SetGenerateText("B + 1");
    g->Compile();
    ASSERT_NE(g->ReferencedColumns(), nullptr);
    ASSERT_EQ(g->ReferencedColumns()->Count(), 1);
    // Compares pointers, so the entry must be the table's own column object and not a copy with
    // the same name.
    EXPECT_EQ(g->ReferencedColumns()->GetItem(0), b);
    // A generated column records what it depends on, as a computed one does, but offers no
    // computed expression.
    EXPECT_EQ(g->GetComputedExpression(), nullptr);

    std::unique_ptr<TVODConfigObject> made = companies->Constraints().NewItem();
    auto* check = static_cast<TVODConstraint*>(made.get());
    check->SetName("Positive");
    check->SetConstraintType(vodconstraint::Check);
    check->SetCheckText("B > 0");
    // The check joins the table's list before it compiles, because its text names columns of that
    // table.
    companies->Constraints().Add(check);
    made.release();
    EXPECT_NO_THROW(check->Compile());
    // Changes the text of the same constraint, so the second Compile has to work from the new text
    // and not from the earlier result.
    check->SetCheckText("Nope > 0");
    try {
        check->Compile();
        ADD_FAILURE() << "an unknown column compiled";
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorMsg().find("An error was found in the Positive check constraint "
                                    "expression at line 1 and column 1 ("),
                  0u)
            << e.ErrorMsg();
    }
}

TEST_F(CatalogExprTest, AnotherDatabaseIsOpenedOnceAndReleased) {
    // Lives in the test and outlasts both statements compiled against it, since locals are
    // destroyed in reverse order.
    TVODCatalog other(&config);
    other.SetCatalogLoaded(true);
    AddDatabase("Other", &other);
    AddTable(other, "Sites");
    {
        auto statement = Statement("SELECT * FROM Other.Sites");
        // Compiling alone opens the other database, and the log shows one open. It stays open
        // until the references are released, which adds one matching close.
        EXPECT_EQ(calls, (std::vector<std::string>{"open Other"}));
        statement->ReleaseReferences();
        EXPECT_EQ(calls, (std::vector<std::string>{"open Other", "close Other"}));
    }
    calls.clear();
    // Naming the statement's own database explicitly must not count as a foreign one, so neither
    // callback runs.
    auto same = Statement("SELECT * FROM Demo.Companies");
    same->ReleaseReferences();
    EXPECT_TRUE(calls.empty());
}

// Tables T (A, B) for the query shapes.
class QueryShapeTest : public CatalogExprTest {
protected:
    // Runs after the base constructor, when catalog and configuration are ready. A gets position 1
    // and B position 2.
    QueryShapeTest() {
        t = AddTable(catalog, "T");
        a = AddColumn(*t, "A", kDataTypeInteger, 0, 0);
        b = AddColumn(*t, "B", kDataTypeInteger, 0, 0);
    }

    // Each pair is a column and whether it sorts descending. The index is filled before it joins
    // the table, and its place in the list becomes the number that CanQueryTableDirectly reports.
    TVODIndex* AddIndex(const std::string& name, int32_t type,
                        const std::vector<std::pair<TVODColumn*, bool>>& columns) {
        std::unique_ptr<TVODConfigObject> made = t->Indexes().NewItem();
        auto* index = static_cast<TVODIndex*>(made.get());
        index->SetName(name);
        index->SetIndexType(type);
        for (auto [column, descending] : columns)
            index->Columns().AddColumn(*column, descending);
        t->Indexes().Add(index);
        made.release();
        return index;
    }

    // The query node of a compiled SELECT.
    const TVODExprToken& Query(TVODCatalogStatement& statement) {
        // The parent of the first select list is the query node. The returned reference points
        // into the statement's tree, so the statement must outlive it.
        const TVODExprToken* list = SelectList(statement.Tree());
        EXPECT_NE(list, nullptr);
        return *list->Parent;
    }

    // Turns an index into plain names for comparison: a leading minus marks a descending column,
    // and the single entry "none" stands for an index that does not exist.
    std::vector<std::string> IndexColumns(TVODVirtualTable& table, const std::string& name) {
        std::vector<std::string> names;
        auto* index = static_cast<TVODIndex*>(table.Indexes().FindByName(name, false));
        if (!index)
            return {"none"};
        for (int32_t i = 0; i < index->Columns().Count(); ++i) {
            const TVODIndexColumn* column = index->Columns().GetIndexColumn(i);
            names.push_back((column->Descending() ? "-" : "") + column->GetColumn()->Name());
        }
        return names;
    }

    TVODBaseTable* t = nullptr;
    TVODColumn* a = nullptr;
    TVODColumn* b = nullptr;
};

TEST_F(QueryShapeTest, CanQueryTableDirectly) {
    struct Case {
        const char* text;
        bool direct;
        int32_t indexNo;
    };
    // No primary key yet: without ORDER BY the index is 0.
    int32_t indexNo = -2;
    auto plain = Statement("SELECT A FROM T");
    EXPECT_TRUE(CanQueryTableDirectly(catalog, Query(*plain), indexNo));
    EXPECT_EQ(indexNo, 0);

    // The order of these calls fixes the numbers expected below: ByB is 0, PK is 1 and ADesc is 2.
    AddIndex("ByB", kIndexTypeIndex, {{b, false}});
    AddIndex("PK", kIndexTypePrimaryKey, {{a, false}});
    AddIndex("ADesc", kIndexTypeIndex, {{a, true}});
    // Without ORDER BY the primary key is chosen, hence 1 for "SELECT A, B". ORDER BY A DESC needs
    // ADesc, number 2. DISTINCT A can use the key on A, but DISTINCT A, B has no index over both
    // columns. A collation that differs from the indexed one rules the index out, and so do GROUP
    // BY and aggregates.
    for (Case c :
         {Case{"SELECT DISTINCT A FROM T", true, 1}, Case{"SELECT DISTINCT A, B FROM T", false, -1},
          Case{"SELECT A FROM T ORDER BY A DESC", true, 2},
          Case{"SELECT A FROM T ORDER BY A COLLATE ANSI_CI DESC", false, -1},
          Case{"SELECT A FROM T ORDER BY B", true, 0},
          Case{"SELECT A FROM T GROUP BY A", false, -1}, Case{"SELECT A, B FROM T", true, 1},
          Case{"SELECT COUNT(*) FROM T", false, -1}}) {
        auto statement = Statement(c.text);
        indexNo = -2;
        EXPECT_EQ(CanQueryTableDirectly(catalog, Query(*statement), indexNo), c.direct) << c.text;
        // The number is compared only for direct queries; the -1 in the other rows just fills the
        // field.
        if (c.direct) {
            EXPECT_EQ(indexNo, c.indexNo) << c.text;
        }
    }
}

TEST_F(QueryShapeTest, DefineResultTable) {
    // The key mixes directions, B ascending and A descending, so the tests can tell whether a
    // direction was carried over from it.
    AddIndex("PK", kIndexTypePrimaryKey, {{b, false}, {a, true}});
    using Names = std::vector<std::string>;
    struct Case {
        const char* text;
        Names distinct, orderBy, groupBy;
    };
    // Without ORDER BY the result is ordered after the primary key, but in select-list order:
    // "SELECT A, B" gives A descending, then B. An explicit ORDER BY B replaces that, even when B
    // is not selected. Set operations build the distinct index on the selected columns, the ALL
    // forms of EXCEPT and INTERSECT included; UNION ALL is the exception. A grouped query gets the
    // grouping index alone.
    for (const Case& c : std::vector<Case>{
             {"SELECT DISTINCT A, B FROM T ORDER BY B", {"A", "B"}, {"B"}, {"none"}},
             {"SELECT A, B FROM T", {"none"}, {"-A", "B"}, {"none"}},
             {"SELECT A FROM T UNION ALL SELECT B FROM T", {"none"}, {"-A"}, {"none"}},
             {"SELECT A FROM T UNION SELECT B FROM T", {"A"}, {"-A"}, {"none"}},
             {"SELECT A FROM T EXCEPT SELECT B FROM T", {"A"}, {"-A"}, {"none"}},
             {"SELECT A FROM T EXCEPT ALL SELECT B FROM T", {"A"}, {"-A"}, {"none"}},
             {"SELECT A FROM T INTERSECT SELECT B FROM T", {"A"}, {"-A"}, {"none"}},
             {"SELECT A FROM T INTERSECT ALL SELECT B FROM T", {"A"}, {"-A"}, {"none"}},
             {"SELECT A, COUNT(*) FROM T GROUP BY A", {"none"}, {"none"}, {"A"}},
             {"SELECT A FROM T ORDER BY B", {"none"}, {"B"}, {"none"}}}) {
        auto statement = Statement(c.text);
        // A fresh table for each case, so columns and indexes of one query cannot appear in the
        // next.
        TVODBaseTable result(&config, &catalog);
        result.SetName("Result");
        DefineResultTable(catalog, Query(*statement), result, true, true);
        // The result table has its own row ID at position 0, so the first select item is column 1.
        EXPECT_EQ(result.Columns().GetItem(0)->Name(), "__RowID") << c.text;
        EXPECT_EQ(IndexColumns(result, "__Distinct"), c.distinct) << c.text;
        EXPECT_EQ(IndexColumns(result, "__OrderBy"), c.orderBy) << c.text;
        EXPECT_EQ(IndexColumns(result, "__GroupBy"), c.groupBy) << c.text;
    }

    // A hidden ORDER BY item is a column of its own but orders nothing
    // through the select list; columns over a table carry their source.
    auto sourced = Statement("SELECT Name FROM Companies");
    TVODBaseTable result(&config, &catalog);
    result.SetName("Result");
    DefineResultTable(catalog, Query(*sourced), result, true, true);
    EXPECT_EQ(static_cast<TVODColumn*>(result.Columns().GetItem(1))->SourcePath(),
              "Companies.Name");

    // Source columns in the primary key are flagged.
    std::unique_ptr<TVODConfigObject> made = companies->Constraints().NewItem();
    auto* key = static_cast<TVODConstraint*>(made.get());
    key->SetName("PrimaryKey");
    key->SetConstraintType(vodconstraint::PrimaryKey);
    // The lookup returns a general object and is cast back to a column; the constraint refers to
    // the table's existing ID column.
    key->Columns()->AddColumn(
        *static_cast<TVODColumn*>(companies->Columns().FindByName("ID", true)));
    companies->Constraints().Add(key);
    made.release();
    auto keyed = Statement("SELECT ID, Name FROM Companies");
    TVODBaseTable keyedResult(&config, &catalog);
    keyedResult.SetName("Result");
    DefineResultTable(catalog, Query(*keyed), keyedResult, true, true);
    // ID is column 1 and belongs to the key; Name is column 2 and must stay unflagged, so the mark
    // follows the source column and not the table.
    EXPECT_TRUE(static_cast<TVODColumn*>(keyedResult.Columns().GetItem(1))->SourceInPrimaryKey());
    EXPECT_FALSE(static_cast<TVODColumn*>(keyedResult.Columns().GetItem(2))->SourceInPrimaryKey());
}

TEST_F(QueryShapeTest, SourceInAnUnloadedDatabaseIsRefused) {
    // Left without SetCatalogLoaded, while the database itself is registered. The name Other is
    // therefore found, and only its catalog is missing.
    TVODCatalog other(&config);
    AddDatabase("Other", &other);
    // The query is put together from tokens, so FindQuerySourceTable meets the unloaded catalog
    // itself and no compile step comes before it.
    TVODExprToken query(etkQuery, 0);
    // Makes the clause slots first, so that the FROM clause can be placed at its index; the others
    // stay empty.
    query.SetItemCount(eqiOptions);
    auto from = std::make_unique<TVODExprToken>(etkClause, 0);
    auto table = std::make_unique<TVODExprToken>(etkTableRef, 0);
    table->Name = "Sites";
    table->DatabaseName = "Other";
    // Ownership passes to the clause, and on the next line the clause passes to the query, so
    // names have to be set before the move.
    from->AddItem(std::move(table));
    query.SetItem(eqiFrom, std::move(from));
    try {
        FindQuerySourceTable(catalog, query, true);
        ADD_FAILURE() << "an unloaded catalog answered";
    } catch (const EVODException& e) {
        EXPECT_NE(e.ErrorMsg().find("The catalog was not read properly"), std::string::npos)
            << e.ErrorMsg();
    }
}

TEST_F(QueryShapeTest, ShapeTests) {
    // An index on A alone makes the difference between MAX(A), which can be answered from an
    // index, and MAX(B), which cannot.
    AddIndex("ByA", kIndexTypeIndex, {{a, false}});
    struct Case {
        const char* text;
        bool needsDistinct, setOperation, nextSet, aggregateOnly, fromIndex, groupBy, orderBy;
    };
    // Query returns the first SELECT of a union. That node reports a following set query but no
    // set operation of its own. UNION needs distinct rows although the word DISTINCT is absent,
    // whereas UNION ALL does not. COUNT(*) alone can be answered from an index, but with GROUP BY
    // the query is no longer aggregate-only.
    for (Case c : {Case{"SELECT A FROM T", false, false, false, false, false, false, false},
                   Case{"SELECT DISTINCT A FROM T ORDER BY A", true, false, false, false, false,
                        false, true},
                   Case{"SELECT A FROM T UNION ALL SELECT B FROM T", false, false, true, false,
                        false, false, false},
                   Case{"SELECT A FROM T UNION SELECT B FROM T", true, false, true, false, false,
                        false, false},
                   Case{"SELECT COUNT(*) FROM T", false, false, false, true, true, false, false},
                   Case{"SELECT MAX(A) FROM T", false, false, false, true, true, false, false},
                   Case{"SELECT MAX(B) FROM T", false, false, false, true, false, false, false},
                   Case{"SELECT A, COUNT(*) FROM T GROUP BY A", false, false, false, false, false,
                        true, false}}) {
        auto statement = Statement(c.text);
        const TVODExprToken& query = Query(*statement);
        EXPECT_EQ(QueryNeedsDistinct(query), c.needsDistinct) << c.text;
        EXPECT_EQ(QueryHasSetOperation(query), c.setOperation) << c.text;
        EXPECT_EQ(QueryHasNextSetQuery(query), c.nextSet) << c.text;
        EXPECT_EQ(QueryIsAggregateOnly(query), c.aggregateOnly) << c.text;
        EXPECT_EQ(QueryCanAnswerFromIndex(catalog, query), c.fromIndex) << c.text;
        EXPECT_EQ(QueryHasGroupBy(query), c.groupBy) << c.text;
        EXPECT_EQ(QueryHasOrderBy(query), c.orderBy) << c.text;
        // These three hold for all rows, since each query has a FROM clause and none uses INTO or
        // RANGE.
        EXPECT_FALSE(QueryHasNoFrom(query)) << c.text;
        EXPECT_FALSE(QueryHasInto(query)) << c.text;
        EXPECT_FALSE(QueryHasRangeOption(query)) << c.text;
    }
}

}  // namespace
