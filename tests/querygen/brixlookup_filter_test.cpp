// The lookup form's column filters over the generator's own row table:
// a date-time condition set through the real filter form keeps exactly the
// rows a user expects, also joined with a text condition.

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/kwmbuttons.h"
#include "controls/kwmdbcolumnfilter.h"
#include "controls/kwmeditssource.h"
#include "controls/kwmfilelookup.h"
#include "platform/rtl/formatsettings.h"
#include "platform/ui/grids.h"
#include "platform/ui/winapi.h"
#include "querygen/brixlookupdata.h"
#include "tests/platform/ui/uievents.h"
#include "tests/platform/ui/uitest.h"
#include "tests/support/vectordataset.h"

namespace {

// A statement answered by a typed table (the engine's query gives typed
// columns); the rows go into the generator's real row table.
class TTypedQuery : public TkwmLookupQuery {
public:
    // The table is borrowed, not owned, so it has to outlive the query.
    explicit TTypedQuery(TVectorDataSet* rows) : rows_(rows) {}
    // The statement is dropped, so whatever SQL the form puts together, the answer is the same
    // table.
    void SetSQL(const std::vector<std::string>&) override {}
    void Prepare() override {}
    void Unprepare() override {}
    void Open() override { rows_->Open(); }
    void Close() override { rows_->Close(); }
    void ExecSQL() override {}
    void SetParam(const std::string&, const Variant&) override {}
    TDataSet* DataSet() override { return rows_; }

private:
    TVectorDataSet* rows_;
};

// Keeps the generator's own row table but replaces its queries. Every query made here shares the
// one table, so opening or closing one query does so for all of them.
class TTypedData : public TkwmLookupData {
public:
    std::unique_ptr<TkwmLookupRows> CreateRows() override { return real->CreateRows(); }
    std::unique_ptr<TkwmLookupQuery> CreateQuery(const std::string&, const std::string&) override {
        return std::make_unique<TTypedQuery>(&table);
    }
    // No catalog is needed, because only CreateRows is passed on to this object.
    std::unique_ptr<TkwmLookupData> real = CreateBrixLookupData(nullptr);
    TVectorDataSet table;
};

class LookupFilterTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        // Day first and without seconds, so 03/01/2007 09:00 is 3 January. The rows below and the
        // typed condition are both written this way.
        FormatSettings.ShortDateFormat = "dd/mm/yyyy";
        FormatSettings.DateSeparator = '/';
        FormatSettings.LongTimeFormat = "hh:nn";
        FormatSettings.ShortTimeFormat = "hh:nn";
        // The real cursor position is saved so TearDown can put it back. A fixed work area keeps
        // the layout independent of the machine's screen.
        pointer = GetCursorPos();
        Screen->SetWorkAreaOverride(Rect(0, 0, 1000, 800));
        SetCursorPos(10, 10);
        data.table.Columns = {{"When", ftDateTime, 0}, {"Name", ftString, 20}};
        data.table.Open();
        for (const auto& [name, when] :
             {std::pair{"alpha", "03/01/2007 09:00"}, std::pair{"alpine", "05/01/2007 11:00"},
              std::pair{"beta", "06/01/2007 12:00"}, std::pair{"zalp", "02/01/2007 10:00"}}) {
            data.table.Append();
            data.table.FieldByName("Name")->SetAsString(name);
            data.table.FieldByName("When")->SetAsString(when);
            data.table.Post();
        }
        // The rows survive the close; the form's query opens the table again and finds all four.
        data.table.Close();
        form = new TkwmFileLookupForm(nullptr, &data);
        // Closing must only hide the form, since TearDown deletes it.
        form->SetWantOnClose(caHide);
    }
    void TearDown() override {
        // The form holds a pointer to data, a member destroyed after TearDown, so the form has to
        // go first.
        delete form;
        SetCursorPos(pointer.X, pointer.Y);
        FormatSettings = saved;
        UiTest::TearDown();
    }
    // Right-clicks a column's title and, in the filter form that drops
    // down, types the value and clicks the filter button.
    void FilterColumn(int32_t col, const char* value) {
        bool opened = false;
        // Scheduled before the click because the check right after the click expects this to have
        // run already, from the event loop that is active while the filter form is open. It
        // captures locals by reference, so it must run before this method returns.
        QTimer::singleShot(20, [&] {
            TkwmDBColumnFilterForm* f = form->ColumnFilter();
            // A failed assert leaves only the lambda; opened then stays false and the check after
            // the click fails too.
            ASSERT_NE(f, nullptr);
            opened = true;
            f->CompValue()->SetFocus();
            Application->ProcessMessages();
            TypeText(value);
            ClickOn(f->FilterOn());
        });
        // Row 0 is the title row, so data rows are not touched.
        ClickOnCell(form->Selections(), col, 0, Qt::RightButton);
        EXPECT_TRUE(opened);
    }
    TFormatSettings saved;
    TPoint pointer{};
    TTypedData data;
    TkwmFileLookupForm* form = nullptr;
};

TEST_F(LookupFilterTest, ADateTimeConditionKeepsOnlyTheMatchingRows) {
    TWatchdog watchdog;
    form->TableName = "Events";
    form->Map = "When,Name";
    form->Setup("");
    form->Show();
    Application->ProcessMessages();
    TkwmLookupRows* rows = form->Rows();
    ASSERT_EQ(rows->RowCount(), 4);
    // Column 1 is Name, by the order in Map. The text matches anywhere: alpha, alpine and zalp
    // stay, beta goes.
    FilterColumn(1, "alp");
    EXPECT_EQ(rows->RowCount(), 3);
    FilterColumn(0, "04/01/2007 10:00");
    // Conditions are joined in column order, not in the order they were set. Of the three names
    // left, alpha (3 January) and zalp (2 January) lie before 4 January 10:00, so only alpine
    // remains.
    EXPECT_EQ(form->FilterText(), "When >= '04/01/2007 10:00' AND Name like '%alp%'");
    ASSERT_EQ(rows->RowCount(), 1);
    EXPECT_EQ(rows->Cell(rows->IndexOfStore("Name"), 0), "alpine");
}

}  // namespace
