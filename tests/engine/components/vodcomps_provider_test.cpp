/*
 * Drives table and query components through their PS* calls, the interface by which a data
 * provider starts transactions, runs statements, passes parameters and reads keys, order and index
 * definitions. The fixture's demo database supplies the rows. Many checks pair a call's result
 * with the state left on the dataset: its flags, whether it is open, and the range in force. Most
 * tests are tables of cases run in sequence on one database, so a case that changes rows or ranges
 * sets the starting point of the next.
 */
#include <stdexcept>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

// In DatabaseFlags this bit has the value 32 and sits beside the value 1 of an open dataset, so an
// open table inside a provider transaction reads 33 and a closed one 32.
constexpr uint8_t kProviderBit = 1u << 5;

class ProviderTest : public DemoComponentsTest {
protected:
    // The number of rows of Companies, read through a query of its own.
    int32_t CompanyCount() {
        TVODQuery& count = Keep(DemoQuery("SELECT COUNT(*) AS N FROM Companies"));
        count.ExecuteStatement();
        const int32_t n = count.FieldByName("N")->AsInteger();
        count.Close();
        return n;
    }

    // Renders the default order as text that a case table can hold: all order fields, then the
    // descending ones again after " desc ". "Name;ID desc Name" therefore means Name descending,
    // then ID ascending. A null definition becomes "none", which keeps it apart from an empty
    // field list.
    static std::string Order(TDataSet& DataSet) {
        std::unique_ptr<TIndexDef> order = DataSet.PSGetDefaultOrder();
        if (order == nullptr)
            return "none";
        return order->Fields + (order->DescFields.empty() ? "" : " desc " + order->DescFields);
    }
};

using Ids = std::vector<std::string>;

// Runs start, delete and end for a closed and an open table, once rolled back and once committed,
// and checks that the provider bit is held exactly between start and end.
TEST_F(ProviderTest, TransactionsRunThroughTheProviderBit) {
    TVODDatabase& db = DemoDatabase(3);
    auto& companies = Keep(DemoTable("Companies"));
    struct Case {
        bool open;
        bool commit;
        int32_t rowsAfter;
    };
    // The counts depend on the order of the cases: a rollback keeps the 3 rows, a commit takes
    // them to 2, the next rollback stays at 2 and the last commit leaves 1.
    const Case cases[] = {{false, false, 3}, {false, true, 2}, {true, false, 2}, {true, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.open ? "open" : "closed") +
                     (c.commit ? " commit" : " rollback"));
        companies.SetActive(c.open);
        // The open bit must survive the transaction, so it is part of both expectations: 33 falls
        // back to 1 for the open table, 32 to 0 for the closed one.
        const uint8_t base = c.open ? 1 : 0;
        EXPECT_FALSE(companies.PSInTransaction());
        companies.PSStartTransaction();
        EXPECT_EQ(companies.DatabaseFlags(), base | kProviderBit);
        EXPECT_TRUE(db.InTransaction());
        EXPECT_TRUE(companies.PSInTransaction());
        // A statement inside the transaction keeps the bit held.
        EXPECT_EQ(companies.PSExecuteStatement(
                      "DELETE FROM Companies WHERE ID = (SELECT MIN(ID) FROM Companies)", nullptr),
                  1);
        EXPECT_EQ(companies.DatabaseFlags(), base | kProviderBit);
        companies.PSEndTransaction(c.commit);
        EXPECT_EQ(companies.DatabaseFlags(), base);
        EXPECT_FALSE(db.InTransaction());
        EXPECT_EQ(CompanyCount(), c.rowsAfter);
    }
}

// Checks that a provider call that raises does not leave the provider bit behind, whether the
// failure comes at the start, at the end or in a statement.
TEST_F(ProviderTest, FailuresReleaseTheProviderBit) {
    TVODDatabase& db = DemoDatabase(3);
    auto& companies = Keep(DemoTable("Companies"));

    // Starting while the database already runs a transaction.
    db.StartTransaction(std::vector<std::string>{}, -1);
    EXPECT_EQ(ErrorOf([&] { companies.PSStartTransaction(); }),
              "EDatabaseError Database 'DB' already has an active transaction");
    EXPECT_EQ(companies.DatabaseFlags(), 0);
    // Without this rollback the start further down would meet the same active transaction and
    // raise again.
    db.Rollback();

    // Ending a transaction that was ended behind the dataset's back.
    companies.Open();
    companies.PSStartTransaction();
    db.Rollback();
    EXPECT_EQ(ErrorOf([&] { companies.PSEndTransaction(true); }),
              "EDatabaseError Database 'DB' has no active transaction");
    // The bit is given up although the end raised: the flags go from 33 to 1, and only the open
    // table still counts.
    EXPECT_EQ(companies.DatabaseFlags(), 1);
    companies.Close();
    // With the table closed and no provider bit held, the complaint is about a closed database, no
    // longer about a missing transaction.
    EXPECT_EQ(ErrorOf([&] { companies.PSEndTransaction(false); }),
              "EDatabaseError Cannot perform this operation on a closed database");
    EXPECT_EQ(companies.DatabaseFlags(), 0);

    // A statement the engine refuses leaves the bits as they were.
    for (bool open : {false, true}) {
        companies.SetActive(open);
        // The first 14 characters cover the exception class, the code and the blank after it, so
        // the wording of the message may vary while a longer code starting with 700 would not
        // match.
        EXPECT_EQ(ErrorOf([&] {
                      companies.PSExecuteStatement("DELETE Companies", nullptr);
                  }).substr(0, 14),
                  "EVODError 700 ");
        EXPECT_EQ(companies.DatabaseFlags(), open ? 1 : 0);
    }

    // The session is looked up by name; nothing is opened to answer.
    companies.Close();
    // With the database closed, the question must be answered with false, and asking it must not
    // reconnect; the Connected check that follows would show that.
    db.Close();
    EXPECT_FALSE(companies.PSInTransaction());
    EXPECT_FALSE(db.Connected());
    auto& stray = Keep(DemoTable("Companies"));
    stray.SetSessionName("Nobody");
    EXPECT_EQ(ErrorOf([&] { stray.PSInTransaction(); }),
              "EDatabaseError Session name 'Nobody' is not valid");
}

// Covers the return value of a statement run through the table, which is the number of rows
// affected, and the query handed out when the caller asks for a result set.
TEST_F(ProviderTest, ExecuteStatementWithParametersAndResultSets) {
    DemoDatabase(3);
    auto& companies = Keep(DemoTable("Companies"));

    // Parameters of unknown direction go in as input.
    TParams params;
    params.CreateParam(ftString, "N", ptUnknown)->SetAsString("Renamed");
    params.CreateParam(ftInteger, "I", ptUnknown)->SetAsInteger(2);
    EXPECT_EQ(companies.PSExecuteStatement("UPDATE Companies SET Name = :N WHERE ID = :I", &params),
              1);

    struct Case {
        const char* sql;
        bool withParam;
        Ids ids;
        Ids names;
    };
    // Both cases read the table after the update above, so row 2 is "Renamed" in the first and is
    // the row left out by the second.
    const Case cases[] = {
        {"SELECT ID, Name FROM Companies WHERE ID >= :I ORDER BY ID",
         true,
         {"2", "3"},
         {"Renamed", "Company 3"}},
        {"SELECT ID, Name FROM Companies WHERE ID <> 2 ORDER BY ID DESC",
         false,
         {"3", "1"},
         {"Company 3", "Company 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TParams one;
        // Built for both cases but passed only where the statement has a parameter; the other case
        // passes a null list.
        one.CreateParam(ftInteger, "I", ptInput)->SetAsInteger(2);
        std::unique_ptr<TDataSet> result;
        companies.PSExecuteStatement(c.sql, c.withParam ? &one : nullptr, &result);
        ASSERT_NE(result, nullptr);
        // The result has no owner component, so the unique_ptr alone is responsible for freeing
        // it.
        EXPECT_EQ(result->Owner(), nullptr);
        ASSERT_TRUE(result->Active());
        EXPECT_EQ(Column(*result, "ID"), c.ids);
        EXPECT_EQ(Column(*result, "Name"), c.names);
        // Even with the result set still open, the table that ran the statement holds no flag of
        // its own.
        EXPECT_EQ(companies.DatabaseFlags(), 0);
    }

    // A statement without a result leaves the handed-out query closed.
    std::unique_ptr<TDataSet> none;
    EXPECT_EQ(companies.PSExecuteStatement("DELETE FROM Companies WHERE ID = 3", nullptr, &none),
              1);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->Active());
    EXPECT_EQ(CompanyCount(), 2);
}

// Table parameters act as an equality range on the named field, and an empty or null list removes
// the range.
TEST_F(ProviderTest, TableParametersSetARangeAndNoneCancelsIt) {
    DemoDatabase(10);
    auto& companies = Keep(DemoTable("Companies"));
    struct Case {
        // Parameter name ("" for unnamed) and value; no parameters cancel.
        std::vector<std::pair<std::string, int>> params;
        Ids ids;
    };
    // The sequence matters: the first case finds the table closed, and the last must remove the
    // range left by the third. An unnamed parameter lands on ID, names match regardless of case,
    // and 11 lies beyond the ten rows, giving an empty result.
    const Case cases[] = {
        {{{"ID", 4}}, {"4"}},
        {{{"", 7}}, {"7"}},
        {{{"id", 11}}, {}},
        {{}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        TParams params;
        for (const auto& [name, value] : c.params)
            params.CreateParam(ftInteger, name, ptInput)->SetAsInteger(value);
        companies.PSSetParams(&params);
        ASSERT_TRUE(companies.Active());  // parameters open a closed table
        EXPECT_EQ(companies.State(), dsBrowse);
        // A range that matches no row still counts as set, as with ID 11; only the case without
        // parameters reports none.
        EXPECT_EQ(companies.Cursor()->IsRangeSet(), !c.params.empty());
        EXPECT_EQ(Column(companies, "ID"), c.ids);
    }

    // A parameter naming no field raises and keeps the range in force.
    TParams two;
    two.CreateParam(ftInteger, "ID", ptInput)->SetAsInteger(2);
    companies.PSSetParams(&two);
    TParams bad;
    bad.CreateParam(ftInteger, "Nope", ptInput)->SetAsInteger(5);
    EXPECT_EQ(ErrorOf([&] { companies.PSSetParams(&bad); }),
              "EDatabaseError Field 'Nope' not found");
    // The failed call must not strand the table in a key-editing state, so both the state and the
    // single row of the earlier range are checked.
    EXPECT_EQ(companies.State(), dsBrowse);
    EXPECT_EQ(Column(companies, "ID"), Ids{"2"});
    companies.PSSetParams(nullptr);
    EXPECT_EQ(companies.RecordCount(), 10);

    // Without parameters a closed table stays closed.
    companies.Close();
    companies.PSSetParams(nullptr);
    EXPECT_FALSE(companies.Active());
}

// Compares the default order and key fields a provider is told for tables with a primary key, with
// only a unique constraint, and with neither.
TEST_F(ProviderTest, TableOrderKeysAndIndexDefinitions) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute(
        "CREATE TABLE Pairs (A INTEGER, B VARCHAR(10), C INTEGER, CONSTRAINT PairsAC UNIQUE (A, "
        "C))");
    db.Execute("CREATE INDEX PairsB ON Pairs (B DESC)");
    db.Execute("CREATE TABLE Loose (X INTEGER)");
    db.Execute("CREATE INDEX LooseX ON Loose (X)");
    struct Case {
        const char* table;
        const char* indexName;
        const char* indexFields;
        const char* keyField;  // marked pfInKey, "" for none
        const char* order;
        const char* keys;
    };
    // The order follows the selected index, else the primary key, else the unique constraint. The
    // keys ignore the selected index: a field marked pfInKey wins, so Companies reports Town
    // instead of ID; otherwise the primary key or unique constraint supplies them, and Loose has
    // none until X is marked.
    const Case cases[] = {
        {"Companies", "", "", "", "ID", "ID"},
        {"Companies", "Name", "", "", "Name", "ID"},
        {"Companies", "", "Status", "Town", "Status", "Town"},
        {"Pairs", "", "", "", "A;C", "A;C"},
        {"Pairs", "PairsB", "", "", "B desc B", "A;C"},
        {"Loose", "", "", "", "none", ""},
        {"Loose", "LooseX", "", "X", "X", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.indexName + c.indexFields);
        auto& table = Keep(DemoTable(c.table));
        table.SetIndexName(c.indexName);
        if (*c.indexFields != '\0')
            table.SetIndexFieldNames(c.indexFields);
        table.Open();
        if (*c.keyField != '\0')
            table.FieldByName(c.keyField)->ProviderFlags.Include(pfInKey);
        EXPECT_EQ(Order(table), c.order);
        EXPECT_EQ(table.PSGetKeyFields(), c.keys);
        EXPECT_EQ(table.PSGetTableName(), c.table);
    }

    // Index definitions by option; the text index is never listed.
    auto& companies = Keep(DemoTable("Companies"));
    // Joins the field lists of the returned definitions with commas, in the order they come back.
    auto names = [&](TIndexOptions types) {
        std::unique_ptr<TIndexDefs> defs = companies.PSGetIndexDefs(types);
        std::string list;
        for (int32_t i = 0; i < defs->Count(); ++i)
            list += (list.empty() ? "" : ",") + defs->Items(i)->Fields;
        return list;
    };
    // An empty option set means no filter. The primary index is found under ixPrimary alone, so
    // asking for ixUnique yields nothing here.
    EXPECT_EQ(names({}), "ID,Name,Status");
    EXPECT_EQ(names({ixPrimary}), "ID");
    EXPECT_EQ(names({ixUnique}), "");

    // The command text names the table; an empty one changes nothing.
    companies.PSSetCommandText("Sites");
    EXPECT_EQ(companies.TableName(), "Sites");
    companies.PSSetCommandText("");
    EXPECT_EQ(companies.TableName(), "Sites");
}

// Checks what a query reports from its SQL text, then takes one query through changes of text,
// parameters and execution.
TEST_F(ProviderTest, QueryTableOrderParamsAndExecute) {
    DemoDatabase(3);
    struct Case {
        const char* sql;
        bool open;
        const char* table;
        const char* order;
    };
    // A column number in ORDER BY is resolved only while the query is open: ORDER BY 2 gives Town
    // then, and "none" when closed. A plain name on a closed query is taken as written, hence the
    // lower-case "town". An expression gives no order, and a join reports its first table.
    const Case cases[] = {
        {"SELECT * FROM Companies ORDER BY Name DESC, ID", true, "Companies", "Name;ID desc Name"},
        {"SELECT c.ID, c.Town FROM Companies c ORDER BY 2, c.ID DESC", true, "Companies",
         "Town;ID desc ID"},
        {"SELECT c.ID, c.Town FROM Companies c ORDER BY 2", false, "Companies", "none"},
        {"SELECT ID FROM Companies ORDER BY town", false, "Companies", "town"},
        {"SELECT ID, UPPER(Name) AS U FROM Companies ORDER BY UPPER(Name)", true, "Companies",
         "none"},
        {"SELECT s.Town FROM Sites s JOIN Companies c ON c.ID = s.CompanyID", true, "Sites",
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto& query = Keep(DemoQuery(c.sql));
        if (c.open)
            query.Open();
        EXPECT_EQ(query.PSGetTableName(), c.table);
        EXPECT_EQ(Order(query), c.order);
    }

    // The command text, parameters and execution of one query.
    auto& query = Keep(DemoQuery("SELECT * FROM Companies"));
    query.Open();
    // Empty text is ignored and leaves the query open, whereas the real text below closes it and
    // rebuilds the parameter list.
    query.PSSetCommandText("");
    EXPECT_TRUE(query.Active());
    query.PSSetCommandText("UPDATE Companies SET Status = 7 WHERE ID >= :Low");
    EXPECT_FALSE(query.Active());
    // The addresses are compared because the provider gets the query's own list, not a copy.
    ASSERT_EQ(query.PSGetParams(), &query.Params());
    ASSERT_EQ(query.ParamCount(), 1);
    TParams given;
    given.CreateParam(ftInteger, "Low", ptInput)->SetAsInteger(2);
    query.PSSetParams(&given);
    EXPECT_EQ(query.Params().Items(0)->AsInteger(), 2);
    // Unlike on a table, a null list cancels nothing here: Low stays 2, so the update reaches IDs
    // 2 and 3.
    query.PSSetParams(nullptr);
    EXPECT_EQ(query.Params().Items(0)->AsInteger(), 2);
    query.PSExecute();
    EXPECT_EQ(query.RowsAffected(), 2);

    // A parameter list replaces the query's list and closes an open query.
    query.PSSetCommandText("SELECT ID FROM Companies WHERE Status = :S");
    query.Params().Items(0)->SetAsInteger(7);
    query.Open();
    EXPECT_EQ(Column(query, "ID"), (Ids{"2", "3"}));
    TParams other;
    other.CreateParam(ftInteger, "S", ptInput)->SetAsInteger(1);
    query.PSSetParams(&other);
    EXPECT_FALSE(query.Active());
    query.Open();
    EXPECT_EQ(Column(query, "ID"), Ids{"1"});
}

// A change made by another statement stays invisible to the open table until PSReset, which must
// also keep the current record.
TEST_F(ProviderTest, ResetShowsTheTableAsItIsNowOnTheSameRecord) {
    TVODDatabase& db = DemoDatabase(3);
    auto& companies = Keep(OpenDemoTable("Companies"));
    // Leaves the first record, so that a reset which merely went back to the top would show ID 1
    // and fail.
    companies.Next();
    db.Execute("UPDATE Companies SET Name = 'Changed' WHERE ID = 2");
    // Proves that the old value is still shown; without this the checks after the reset could pass
    // even if it did nothing.
    ASSERT_EQ(companies.FieldByName("Name")->AsString(), "Company 2");
    companies.PSReset();
    EXPECT_EQ(companies.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(companies.FieldByName("Name")->AsString(), "Changed");
    EXPECT_EQ(companies.State(), dsBrowse);
}

// Checks how exceptions become update errors, and how the answer of OnUpdateRecord decides the
// result of PSUpdateRecord.
TEST_F(ProviderTest, UpdateErrorsAndUpdateRecordHandler) {
    DemoDatabase(1);
    auto& companies = Keep(OpenDemoTable("Companies"));
    EXPECT_TRUE(companies.PSIsSQLSupported());
    EXPECT_FALSE(companies.PSIsSQLBased());
    EXPECT_EQ(companies.PSGetQuoteChar(), "\"");

    const EVODException engine(101, "There was an error updating the table Companies");
    struct Case {
        const std::exception* error;
        int32_t code;
    };
    const EVODError converted(engine);
    const std::runtime_error other("out of paper");
    // An engine exception and the component error made from it both yield code 101; an exception
    // without an engine code yields 0.
    const Case cases[] = {{&engine, 101}, {&converted, 101}, {&other, 0}};
    const EUpdateError previous("earlier", "", 55, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error->what());
        // The cast gives both list elements the same pointer type, which the loop needs to deduce
        // its list. With a previous error, its code 55 is carried over as PreviousError; without
        // one the value is 0.
        for (const EUpdateError* prev : {static_cast<const EUpdateError*>(nullptr), &previous}) {
            EUpdateError update = companies.PSGetUpdateException(*c.error, prev);
            EXPECT_EQ(update.Message(), c.error->what());
            EXPECT_EQ(update.ErrorCode(), c.code);
            EXPECT_EQ(update.PreviousError(), prev != nullptr ? 55 : 0);
        }
    }
    EXPECT_EQ(std::string(engine.what()),
              "VadorirOR Error #101 There was an error updating the table Companies");

    // The handler starts from a failed action; only applied counts.
    EXPECT_FALSE(companies.PSUpdateRecord(ukInsert, nullptr));
    std::vector<std::string> seen;
    TUpdateAction answer = uaApplied;
    // Captures answer by reference, so assigning it between calls changes what the handler
    // replies.
    companies.OnUpdateRecord = [&](TDataSet* DataSet, TUpdateKind Kind, TUpdateAction& Action) {
        seen.push_back(std::to_string(static_cast<int>(Kind)) + " " +
                       std::to_string(static_cast<int>(Action)) +
                       (DataSet == &companies ? " self" : " other"));
        Action = answer;
    };
    EXPECT_TRUE(companies.PSUpdateRecord(ukDelete, nullptr));
    answer = uaSkip;
    EXPECT_FALSE(companies.PSUpdateRecord(ukModify, nullptr));
    // The second call starts from action 0 again although the first ended as applied. Two entries
    // also show that the call made before the handler was set recorded nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"2 0 self", "0 0 self"}));
}

}  // namespace
}  // namespace comptest
