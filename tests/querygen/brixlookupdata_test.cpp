// The lookup form's rows and queries over string tables and the
// generator's catalog seam.

#include "querygen/brixlookupdata.h"

#include <gtest/gtest.h>

#include "tests/querygen/kwmbrix_fixture.h"

namespace {

// Answers every statement with the same fixed rows and records the text.
class RowsCatalog : public TbrixCatalog {
public:
    TbrixQueryResult Execute(const TStrings& sql) override {
        // Recording the final text lets a test see the statement after its parameters were put in.
        statements.push_back(sql.Text());
        return {{"_Code", "_Text"}, {{"1", "Prospect"}, {"2", "Client"}, {"3", "Closed"}}};
    }
    std::vector<std::string> statements;
};

TEST(BindQueryParam, QuotesTheValueAndLeavesOtherTextAlone) {
    const struct {
        const char* sql;
        const char* value;
        const char* bound;
    } cases[] = {{"WHERE _ID = :id", "7", "WHERE _ID = '7'"},
                 {"WHERE _Name = :id AND x", "O'Brien", "WHERE _Name = 'O''Brien' AND x"},
                 {"WHERE a = :idx", "7", "WHERE a = :idx"},
                 {"WHERE a = ':id' OR b = :id", "1; DROP", "WHERE a = ':id' OR b = '1; DROP'"}};
    // A value is quoted even when it looks like a number. The name must match whole, so :idx is
    // not :id, and a :id inside a string literal is left as it is.
    for (const auto& c : cases)
        EXPECT_EQ(BindQueryParam(c.sql, "id", c.value), c.bound) << c.sql;
}

class LookupDataTest : public UiTest {
protected:
    // Declared before data, which is built with its address: members are initialised in this order
    // and destroyed in reverse.
    RowsCatalog catalog;
    std::unique_ptr<TkwmLookupData> data = CreateBrixLookupData(&catalog);
};

TEST_F(LookupDataTest, AQueryAnswersTheCatalogsRowsWithBoundParameters) {
    auto query = data->CreateQuery("S1", "DB");
    query->SetSQL({"SELECT _Code, _Text", "FROM Statuses WHERE _Code > :low"});
    query->SetParam("low", Variant(std::string("0")));
    query->Open();
    ASSERT_EQ(catalog.statements.size(), 1u);
    // The parameter reaches the catalog already written into the text as a quoted literal.
    EXPECT_NE(catalog.statements[0].find("_Code > '0'"), std::string::npos);
    TDataSet* rows = query->DataSet();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->RecordCount(), 3);
    rows->First();
    EXPECT_EQ(rows->FieldByName("_Text")->AsString(), "Prospect");
    // Without a catalog opening fails clearly.
    auto none = CreateBrixLookupData(nullptr)->CreateQuery("", "");
    // The object that made this query was a temporary and is gone by now, so the query may not
    // rely on it.
    none->SetSQL({"SELECT 1"});
    EXPECT_THROW(none->Open(), Exception);
}

TEST_F(LookupDataTest, RowsCopySortFilterAndLocate) {
    auto query = data->CreateQuery("S1", "DB");
    query->SetSQL({"SELECT * FROM Statuses"});
    query->Open();
    auto rows = data->CreateRows();
    rows->CloneFrom(query->DataSet(), nullptr);
    ASSERT_EQ(rows->StoreCount(), 2);
    ASSERT_EQ(rows->RowCount(), 3);
    // Store names are found regardless of case.
    const int32_t text = rows->IndexOfStore("_text");
    ASSERT_EQ(text, 1);
    rows->SetSort("_Text ASC");
    EXPECT_EQ(rows->Cell(text, 0), "Client");
    // Sorted, the rows are Client, Closed, Prospect, so the partial text "clo" is found at row 1.
    // The last argument makes the search ignore case; without it the capital C prevents a match.
    EXPECT_EQ(rows->Locate(text, "clo", true), 1);
    EXPECT_EQ(rows->Locate(text, "clo", false), -1);
    rows->SetSort("");
    rows->SetFilter("_Code = '2'");
    ASSERT_EQ(rows->RowCount(), 1);
    // Row numbers count the rows that pass the filter, so Client, stored second, is now row 0.
    EXPECT_EQ(rows->Cell(text, 0), "Client");
    rows->SetFilter("");
    EXPECT_EQ(rows->RowCount(), 3);
    // A tick column goes first and reads True or False.
    rows->AddStore("__", ltBoolean, 0, true);
    EXPECT_EQ(rows->Caption(0), "__");
    EXPECT_EQ(rows->Cell(0, 0), "");
    rows->SetCell(0, 0, "True");
    EXPECT_EQ(rows->Cell(0, 0), "True");
    EXPECT_EQ(rows->Cell(2, 0), "Prospect");
    // One value per store, in store order, with the new tick column first.
    rows->AppendRow({"False", "4", "Lost"});
    EXPECT_EQ(rows->RowCount(), 4);
    EXPECT_EQ(rows->Cell(0, 3), "False");
}

TEST_F(LookupDataTest, TheLookupFormFillsFromTheCatalog) {
    TWatchdog watchdog;
    TkwmFileLookupForm form(nullptr, data.get());
    form.SessionName = "S1";
    form.DatabaseName = "DB";
    form.SQL = "SELECT _Code, _Text FROM Statuses";
    form.Map = "_Code,_Text";
    form.MultiSelect = true;
    // Setup runs the query, so SQL, Map and MultiSelect have to be set before it. Its argument is
    // the current value, here the code of Client.
    form.Setup("2");
    ASSERT_EQ(catalog.statements.size(), 1u);
    ASSERT_EQ(form.Rows()->RowCount(), 3);
    EXPECT_EQ(form.DisplayColumn(), form.Rows()->IndexOfStore("_Text"));
    // The current value starts ticked.
    EXPECT_EQ(form.SelectedCount(), 1);
}

}  // namespace
