/*
 * Checks what a dataset answers through its PS methods, and two functions that read a table name
 * and a sort order out of SQL text. The fixture chains an in-memory dataset, a data source and a
 * link, so a reread shows up as a change in the link's record count. The SQL tests need no
 * dataset: they run lists of statements against expected results.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/params.h"
#include "platform/db/sqlparts.h"
#include "tests/support/vectordataset.h"

namespace {

// A vector dataset with index definitions, answering PSGetIndexDefs from
// them as a dataset with indexes does.
class TIndexedVectorDataSet : public TVectorDataSet {
public:
    TIndexDefs Indexes{this};
    std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) override {
        return GetIndexDefs(Indexes, IndexTypes);
    }
    // Counts the calls instead of rebuilding anything, so a test can tell how often the
    // definitions were asked to be brought up to date.
    void UpdateIndexDefs() override { ++IndexUpdates; }
    int IndexUpdates = 0;
};

class DataSetProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.Columns = {{"ID", ftInteger, 0}, {"Name", ftString, 10}, {"Town", ftString, 10}};
        ds.AddRow({"1", "Ann", "Ely"});
        ds.AddRow({"2", "Bob", "Ely"});
        source.SetDataSet(&ds);
        link.SetDataSource(&source);
        // Five buffers for two rows leave room in the window, so a row added later becomes visible
        // in RecordCount after a reread.
        link.SetBufferCount(5);
    }

    // Members are destroyed in reverse order, so the link goes before the source and the source
    // before the dataset it points to.
    TIndexedVectorDataSet ds;
    TDataSource source{nullptr};
    TDataLink link;
};

// Turns the outcome into text so that success and failure compare alike. An exception other than
// EDatabaseError passes through and fails the test.
std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return "no error";
}

TEST_F(DataSetProviderTest, PlainDatasetKnowsNoSQLTableOrderOrTransaction) {
    ds.Open();
    EXPECT_FALSE(ds.PSIsSQLSupported());
    EXPECT_FALSE(ds.PSIsSQLBased());
    EXPECT_EQ(ds.PSGetQuoteChar(), "");
    EXPECT_EQ(ds.PSGetTableName(), "");
    EXPECT_EQ(ds.PSGetDefaultOrder(), nullptr);
    EXPECT_EQ(ds.PSGetParams(), nullptr);
    EXPECT_FALSE(ds.PSInTransaction());
    EXPECT_FALSE(ds.PSUpdateRecord(ukModify, nullptr));

    EXPECT_EQ(ErrorOf([&] { ds.PSExecuteStatement("DELETE FROM T", nullptr); }),
              "This dataset cannot execute SQL statements");
    EXPECT_EQ(ErrorOf([&] { ds.PSExecute(); }), "This dataset cannot be executed");
    // An empty list and a null pointer are both accepted; the refusal comes only once the list
    // holds a parameter.
    TParams params;
    EXPECT_EQ(ErrorOf([&] { ds.PSSetParams(&params); }), "no error");
    EXPECT_EQ(ErrorOf([&] { ds.PSSetParams(nullptr); }), "no error");
    params.CreateParam(ftInteger, "ID", ptInput);
    EXPECT_EQ(ErrorOf([&] { ds.PSSetParams(&params); }), "This dataset takes no parameters");
}

TEST_F(DataSetProviderTest, KeyFieldsAreTheFieldsMarkedAsKeyInFieldOrder) {
    ds.Open();
    EXPECT_EQ(ds.PSGetKeyFields(), "");
    // Town is marked before ID on purpose: the result "ID;Town" then shows that field order
    // counts, not the order of marking.
    ds.FieldByName("Town")->ProviderFlags.Include(pfInKey);
    ds.FieldByName("ID")->ProviderFlags.Include(pfInKey);
    EXPECT_EQ(ds.PSGetKeyFields(), "ID;Town");
}

TEST_F(DataSetProviderTest, IndexDefsAreSelectedByAnyOfTheAskedOptions) {
    ds.Indexes.Add("PK", "ID", {ixPrimary});
    ds.Indexes.Add("ByName", "Name", {ixUnique, ixCaseInsensitive});
    ds.Indexes.Add("ByTown", "Town", {});
    ds.Indexes.Add("ByTownDesc", "Town", {ixDescending});
    struct Case {
        TIndexOptions types;
        std::vector<std::string> names;
    };
    // An empty set asks for all definitions. Otherwise one shared option is enough: descending
    // plus case-insensitive selects ByName for the second and ByTownDesc for the first, but not
    // ByTown, which has no options.
    const Case cases[] = {
        {{}, {"PK", "ByName", "ByTown", "ByTownDesc"}},
        {{ixUnique}, {"ByName"}},
        {{ixPrimary, ixUnique}, {"PK", "ByName"}},
        {{ixDescending, ixCaseInsensitive}, {"ByName", "ByTownDesc"}},
        {{ixExpression}, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TIndexDefs> selected = ds.PSGetIndexDefs(c.types);
        std::vector<std::string> names;
        for (int32_t i = 0; i < selected->Count(); ++i)
            names.push_back(selected->Items(i)->Name);
        EXPECT_EQ(names, c.names) << c.types.Bits();
    }
    // The definitions are brought up to date first, once, and the copies
    // carry every setting.
    EXPECT_EQ(ds.IndexUpdates, 1);
    // Changed after the earlier selections, so the next one must copy the current settings rather
    // than hand back an older result.
    ds.Indexes.Items(1)->DescFields = "Name";
    std::unique_ptr<TIndexDefs> unique = ds.PSGetIndexDefs({ixUnique});
    EXPECT_EQ(unique->Items(0)->Fields, "Name");
    EXPECT_EQ(unique->Items(0)->DescFields, "Name");
    EXPECT_EQ(unique->Items(0)->Options, (TIndexOptions{ixUnique, ixCaseInsensitive}));
    // A plain dataset has no index definitions.
    TVectorDataSet plain;
    EXPECT_EQ(plain.PSGetIndexDefs({})->Count(), 0);
}

TEST_F(DataSetProviderTest, UpdateExceptionKeepsMessageAndCodesOfTheErrorsBeforeIt) {
    const std::runtime_error failure("disk full");
    // A plain runtime_error carries no code and there is no earlier error, so both codes are 0.
    EUpdateError first = ds.PSGetUpdateException(failure, nullptr);
    EXPECT_EQ(first.Message(), "disk full");
    EXPECT_EQ(first.ErrorCode(), 0);
    EXPECT_EQ(first.PreviousError(), 0);

    const EUpdateError coded("Key violation", "Orders", 42, 0);
    // PreviousError is taken from the error passed as second argument: first had code 0, so second
    // reports 0 beside its own 42, and third, built on second, reports 42.
    EUpdateError second = ds.PSGetUpdateException(coded, &first);
    EXPECT_EQ(second.Message(), "Key violation");
    EXPECT_EQ(second.Context(), "Orders");
    EXPECT_EQ(second.ErrorCode(), 42);
    EXPECT_EQ(second.PreviousError(), 0);
    EUpdateError third = ds.PSGetUpdateException(failure, &second);
    EXPECT_EQ(third.PreviousError(), 42);
}

TEST_F(DataSetProviderTest, ResetRereadsTheRecordsOfAnOpenDatasetInBrowseState) {
    ds.PSReset();  // closed: nothing to do
    ds.Open();
    ds.Next();
    // The row goes straight into the storage behind the open dataset, so the link still counts 2
    // until PSReset rereads. The reread keeps Bob as the active record.
    ds.AddRow({"3", "Cid", "Ely"});
    EXPECT_EQ(link.RecordCount(), 2);
    ds.PSReset();
    EXPECT_EQ(link.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Bob");

    // A pending edit is left alone.
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Bea");
    ds.PSReset();
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Bea");
    ds.Cancel();
}

// ---- reading a SELECT's text -----------------------------------------------------------

TEST(SQLPartsTest, TableNameIsTheFirstOutermostTableAfterFrom) {
    struct Case {
        const char* sql;
        const char* table;
    };
    // Quoted names lose their quotes and doubled quotes become single, and qualified parts are
    // joined by a dot. A FROM inside brackets, a string or a comment does not count. A derived
    // table, a statement other than SELECT or an unclosed string gives an empty name.
    const Case cases[] = {
        {"SELECT * FROM Companies", "Companies"},
        {"select ID, Name from companies c where ID > 5 order by Name", "companies"},
        {"SELECT * FROM \"My \"\"Table\"\"\" WHERE X = 1", "My \"Table\""},
        {"SELECT * FROM Sales.Orders o JOIN Customers c ON o.C = c.ID", "Sales.Orders"},
        {"SELECT * FROM \"Sales\".\"Orders\"", "Sales.Orders"},
        {"SELECT * FROM A, B", "A"},
        {"SELECT (SELECT MAX(ID) FROM Inner1) AS M, 'FROM Quoted' FROM Outer1", "Outer1"},
        {"-- FROM Comment\nSELECT /* FROM Other */ X FROM T1", "T1"},
        {"SELECT * FROM (SELECT * FROM T) D", ""},
        {"SELECT 1", ""},
        {"SELECT * FROM", ""},
        {"UPDATE T SET X = 1", ""},
        {"INSERT INTO T SELECT * FROM U", ""},
        {"", ""},
        {"SELECT 'unclosed FROM T", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTableNameFromSQL(c.sql), c.table) << c.sql;
}

TEST(SQLPartsTest, OrderByGivesColumnsPositionsAndDirections) {
    struct Case {
        const char* sql;
        bool readable;
        // "Name", "#2" for a position, "-" in front for descending.
        std::vector<std::string> items;
    };
    // A qualifier such as c. is dropped, and COLLATE and RANGE do not stop the reading. An
    // expression, a trailing comma, position 0, a fraction or a number too large for 32 bits makes
    // the whole clause unreadable.
    const Case cases[] = {
        {"SELECT * FROM T ORDER BY Name", true, {"Name"}},
        {"SELECT * FROM T ORDER BY c.Name DESC, ID ASC", true, {"-Name", "ID"}},
        {"SELECT * FROM T ORDER BY 2 DESCENDING, \"Town Name\" ASCENDING",
         true,
         {"-#2", "Town Name"}},
        {"SELECT * FROM T ORDER BY Name COLLATE ANSI_CI DESC;", true, {"-Name"}},
        {"SELECT * FROM T ORDER BY ID RANGE 1 TO 10", true, {"ID"}},
        {"SELECT A FROM T UNION SELECT A FROM U ORDER BY A DESC", true, {"-A"}},
        {"SELECT (SELECT X FROM U ORDER BY Y) FROM T ORDER BY Z", true, {"Z"}},
        {"SELECT * FROM T WHERE Name = 'ORDER BY X'", false, {}},
        {"SELECT * FROM T", false, {}},
        {"SELECT * FROM T ORDER BY UPPER(Name)", false, {}},
        {"SELECT * FROM T ORDER BY ID + 1", false, {}},
        {"SELECT * FROM T ORDER BY Name, ", false, {}},
        {"SELECT * FROM T ORDER BY 0", false, {}},
        {"SELECT * FROM T ORDER BY 1.5", false, {}},
        {"SELECT * FROM T ORDER BY 99999999999", false, {}},
        {"SELECT * FROM T ORDER BY CASE WHEN A THEN 1 END", false, {}},
    };
    for (const Case& c : cases) {
        // Starts with a leftover item, so the comparison below also proves that the list is
        // emptied, even when the function returns false.
        std::vector<TSQLOrderItem> items{{"stale", 0, false}};
        EXPECT_EQ(GetOrderByFromSQL(c.sql, items), c.readable) << c.sql;
        // Writes each item in the short form of the cases: a position above 0 takes precedence
        // over the name, so position 2 descending becomes "-#2".
        std::vector<std::string> written;
        for (const TSQLOrderItem& item : items)
            written.push_back(
                (item.Descending ? "-" : "") +
                (item.Position > 0 ? "#" + std::to_string(item.Position) : item.Name));
        EXPECT_EQ(written, c.items) << c.sql;
    }
}

}  // namespace
