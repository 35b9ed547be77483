// The lookup drop-down over a small in-memory row table and a scripted
// query: what it fetches and shows, the choice it hands back, ticks,
// sorting, jumping, column filters and adding a record.

#include "controls/kwmfilelookup.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <map>

#include "controls/kwmbuttons.h"
#include "controls/kwmdbcolumnfilter.h"
#include "controls/kwmdbgridcelleditor_pickers.h"
#include "controls/kwmeditssource.h"
#include "controls/kwmpickers.h"
#include "controls/lucode.h"
#include "platform/db/field.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"
#include "platform/ui/listboxes.h"
#include "platform/ui/timer.h"
#include "platform/ui/winapi.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uitest.h"
#include "tests/support/vectordataset.h"

namespace {

// A row table with the view rules the form relies on: one sort column,
// filters of "=" and "like" conditions joined by AND.
class TFakeRows : public TkwmLookupRows {
public:
    struct Store {
        std::string caption;
        TkwmLookupType type;
        int32_t size = 0, tag = 0;
        std::vector<std::string> data;
    };
    int32_t StoreCount() const override { return static_cast<int32_t>(stores.size()); }
    std::string Caption(int32_t s) const override { return stores[s].caption; }
    TkwmLookupType StoreType(int32_t s) const override { return stores[s].type; }
    int32_t StoreSize(int32_t s) const override { return stores[s].size; }
    int32_t StoreTag(int32_t s) const override { return stores[s].tag; }
    void SetStoreTag(int32_t s, int32_t tag) override { stores[s].tag = tag; }
    int32_t IndexOfStore(const std::string& caption) const override {
        for (size_t i = 0; i < stores.size(); ++i)
            if (SameText(stores[i].caption, caption))
                return static_cast<int32_t>(i);
        return -1;
    }
    void AddStore(const std::string& caption, TkwmLookupType type, int32_t size,
                  bool first) override {
        Store s{caption, type, size, 0, std::vector<std::string>(Physical())};
        stores.insert(first ? stores.begin() : stores.end(), s);
        Refresh();
    }
    void CloneFrom(TDataSet* source, const std::function<void(int32_t)>& progress) override {
        for (int32_t i = 0; i < source->Fields()->Count(); ++i) {
            TField* f = source->Fields()->Fields(i);
            AddStore(f->FieldName(), f->DataType() == ftInteger ? ltInteger : ltString, f->Size(),
                     false);
        }
        source->First();
        while (!source->Eof()) {
            std::vector<std::string> values;
            for (int32_t i = 0; i < source->Fields()->Count(); ++i)
                values.push_back(source->Fields()->Fields(i)->AsString());
            AppendRow(values);
            source->Next();
        }
        if (progress)
            progress(100);
    }
    void AppendRow(const std::vector<std::string>& values) override {
        for (size_t s = 0; s < stores.size(); ++s)
            stores[s].data.push_back(s < values.size() ? values[s] : "");
        Refresh();
    }
    int32_t RowCount() const override { return static_cast<int32_t>(view.size()); }
    std::string Cell(int32_t s, int32_t row) const override { return stores[s].data[view[row]]; }
    void SetCell(int32_t s, int32_t row, const std::string& text) override {
        stores[s].data[view[row]] = text;
    }
    void SetSort(const std::string& text) override {
        sorts.push_back(text);
        sort = text;
        Refresh();
    }
    void SetFilter(const std::string& text) override {
        filter = text;
        Refresh();
    }
    int32_t Locate(int32_t s, const std::string& value, bool partial) const override {
        for (int32_t row = 0; row < RowCount(); ++row) {
            const std::string cell = Cell(s, row);
            if (partial ? AnsiLowerCase(cell).rfind(AnsiLowerCase(value), 0) == 0
                        : AnsiSameText(cell, value))
                return row;
        }
        return -1;
    }

    std::vector<Store> stores;
    std::vector<int32_t> view;
    std::string sort, filter;
    std::vector<std::string> sorts;

private:
    int32_t Physical() const { return stores.empty() ? 0 : int32_t(stores[0].data.size()); }
    bool Passes(int32_t r) const {
        std::string rest = filter;
        while (!rest.empty()) {
            const size_t and_ = rest.find(" AND ");
            const std::string cond = rest.substr(0, and_);
            rest = and_ == std::string::npos ? "" : rest.substr(and_ + 5);
            const size_t sp1 = cond.find(' '), sp2 = cond.find(' ', sp1 + 1);
            const int32_t s = IndexOfStore(cond.substr(0, sp1));
            const std::string test = cond.substr(sp1 + 1, sp2 - sp1 - 1);
            std::string value = cond.substr(sp2 + 1);
            const std::string cell = AnsiLowerCase(stores[s].data[r]);
            if (test == "=" && !AnsiSameText(stores[s].data[r], value))
                return false;
            if (test == "like") {
                value = AnsiLowerCase(AnsiDequotedStr(value, '\''));
                const bool any = value.front() == '%';
                std::erase(value, '%');
                if (any ? cell.find(value) == std::string::npos : cell.rfind(value, 0) != 0)
                    return false;
            }
        }
        return true;
    }
    void Refresh() {
        view.clear();
        for (int32_t r = 0; r < Physical(); ++r)
            if (Passes(r))
                view.push_back(r);
        if (sort.empty())
            return;
        const size_t sp = sort.rfind(' ');
        const int32_t s = IndexOfStore(sort.substr(0, sp));
        const bool desc = sort.substr(sp + 1) == "DESC";
        std::stable_sort(view.begin(), view.end(), [&](int32_t a, int32_t b) {
            const int c = AnsiCompareText(stores[s].data[a], stores[s].data[b]);
            return desc ? c > 0 : c < 0;
        });
    }
};

class TFakeQuery : public TkwmLookupQuery {
public:
    explicit TFakeQuery(TVectorDataSet* rows, std::map<std::string, int>* addOk)
        : rows_(rows), addOk_(addOk) {}
    void SetSQL(const std::vector<std::string>& lines) override { sql = lines; }
    void Prepare() override {}
    void Unprepare() override {}
    void Open() override {
        log.push_back(sql.empty() ? "" : sql[0]);
        if (!sql.empty() && sql[0] == "SELECT Name,") {
            facts = std::make_unique<TVectorDataSet>();
            facts->Columns = {{"Name", ftString, 20}, {"AddOk", ftInteger, 0}};
            const std::string name = params["ColName"].AsString();
            if (addOk_->count(name))
                facts->AddRow({name, std::to_string((*addOk_)[name])});
            facts->Open();
            current = facts.get();
            return;
        }
        if (OnProgress)
            OnProgress(50);
        rows_->Open();
        current = rows_;
    }
    void Close() override {
        if (current)
            current->Close();
    }
    void ExecSQL() override {
        executed = sql;
        executedParams = params;
    }
    void SetParam(const std::string& name, const Variant& value) override { params[name] = value; }
    TDataSet* DataSet() override { return current; }

    std::vector<std::string> sql, log, executed;
    std::map<std::string, Variant> params, executedParams;

private:
    TVectorDataSet* rows_;
    std::map<std::string, int>* addOk_;
    std::unique_ptr<TVectorDataSet> facts;
    TDataSet* current = nullptr;
};

class TFakeData : public TkwmLookupData {
public:
    std::unique_ptr<TkwmLookupRows> CreateRows() override {
        auto r = std::make_unique<TFakeRows>();
        rows = r.get();
        return r;
    }
    std::unique_ptr<TkwmLookupQuery> CreateQuery(const std::string& session,
                                                 const std::string& database) override {
        names = session + "/" + database;
        auto q = std::make_unique<TFakeQuery>(&table, &addOk);
        query = q.get();
        return q;
    }
    TVectorDataSet table;
    std::map<std::string, int> addOk;
    TFakeRows* rows = nullptr;
    TFakeQuery* query = nullptr;
    std::string names;
};

class FileLookupTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        pointer = GetCursorPos();
        Screen->SetWorkAreaOverride(Rect(0, 0, 1000, 800));
        SetCursorPos(10, 10);
        data.table.Columns = {{"CustNo", ftInteger, 0}, {"Name", ftString, 20}};
        const char* names[] = {"Jones", "Smith", "Adams", "Smythe", "Brown"};
        for (int i = 0; i < 5; ++i)
            data.table.AddRow({std::to_string(101 + i), names[i]});
        form = new TkwmFileLookupForm(nullptr, &data);
        form->SetWantOnClose(caHide);
        form->OnChoice = [this](const std::string& k, const std::string& d, const std::string& t) {
            choices.push_back(k + "|" + d + "|" + t);
        };
    }
    void TearDown() override {
        delete form;
        SetCursorPos(pointer.X, pointer.Y);
        UiTest::TearDown();
    }
    TPoint pointer{};
    // A mouse release over a cell of the list.
    void Release(TMouseButton button, int32_t col, int32_t row) {
        const TRect r = form->Selections()->CellRect(col, row);
        form->SelectionsMouseUp(form->Selections(), button, {}, r.Left + 2, r.Top + 2);
    }
    std::vector<std::string> Column(int32_t store) {
        std::vector<std::string> out;
        for (int32_t r = 0; r < data.rows->RowCount(); ++r)
            out.push_back(data.rows->Cell(store, r));
        return out;
    }
    TFakeData data;
    TkwmFileLookupForm* form = nullptr;
    std::vector<std::string> choices;
};

TEST_F(FileLookupTest, QueryModeFetchesShowsAndReturnsKeyAndDisplay) {
    form->SessionName = "S";
    form->DatabaseName = "Demo";
    form->TableName = "Customer";
    form->Map = "CustNo,Name,CustName";
    form->SQL = "CustNo > 100";
    form->Setup("");
    EXPECT_EQ(data.names, "S/Demo");
    EXPECT_EQ(data.query->sql, (std::vector<std::string>{"SELECT CustNo,Name", "FROM Customer",
                                                         "WHERE CustNo > 100"}));
    EXPECT_EQ(form->Records()->Caption(), "Records: 5");
    EXPECT_EQ(form->Selections()->RowCount(), 6);
    EXPECT_GE(form->Width(), 150);
    EXPECT_EQ(form->KeyColumn(), 0);
    EXPECT_EQ(form->DisplayColumn(), 1);
    form->Selections()->SetRow(3);
    form->MakeChoiceClick(nullptr);
    EXPECT_EQ(choices, (std::vector<std::string>{"103|Adams|CustName"}));
    // Enter anywhere on the form chooses too.
    uint16_t key = VK_RETURN;
    form->FormKeyDown(form, key, {});
    EXPECT_EQ(choices.size(), 2u);
}

TEST_F(FileLookupTest, ManyRowsShowTwentyFiveAndAScrollBar) {
    for (int i = 0; i < 25; ++i)
        data.table.AddRow({std::to_string(200 + i), "Extra"});
    form->TableName = "Customer";
    form->Map = "CustNo";
    form->SQL = "select * from Customer";
    form->Setup("");
    EXPECT_EQ(data.query->sql, (std::vector<std::string>{"select * from Customer"}));
    EXPECT_EQ(form->Selections()->ScrollBars(), ssVertical);
    EXPECT_EQ(form->Height(), (19 + form->Selections()->GridLineWidth()) * 26 + 30 + 8);
    EXPECT_EQ(form->DisplayColumn(), -1);
    form->Selections()->SetRow(1);
    form->MakeChoiceClick(nullptr);
    EXPECT_EQ(choices, (std::vector<std::string>{"101||"}));
}

TEST_F(FileLookupTest, ListModeWithTicksReturnsTheTickedValuesInTableOrder) {
    TStringList items;
    for (const char* s : {"C", "B", "A", "D"})
        items.Add(s);
    form->Items = &items;
    form->MultiSelect = true;
    form->ValueDelimiter = ";";
    form->Setup("a;B");
    EXPECT_EQ(data.rows->Caption(0), "__");
    EXPECT_EQ(data.rows->Caption(1), "_Item");
    EXPECT_EQ(data.rows->StoreSize(1), 20);
    EXPECT_EQ(form->Selections()->ColWidths(0) > 0, true);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "True", "True", ""}));
    EXPECT_EQ(form->SelInfo()->Caption(), "Selected: 2");
    // A tick flips with a click in the tick column.
    Release(mbLeft, 0, 4);
    EXPECT_EQ(form->SelectedCount(), 3);
    Release(mbLeft, 0, 4);
    form->MakeChoiceClick(nullptr);
    EXPECT_EQ(choices, (std::vector<std::string>{"B;A||"}));
    EXPECT_EQ(data.rows->filter, "__ = TRUE");
}

TEST_F(FileLookupTest, TheTickTitleTicksEverythingThenNothing) {
    TStringList items;
    for (const char* s : {"x", "y", "z"})
        items.Add(s);
    form->Items = &items;
    form->MultiSelect = true;
    form->Setup("");
    Release(mbLeft, 0, 0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"True", "True", "True"}));
    EXPECT_EQ(form->SelectedCount(), 3);
    Release(mbLeft, 0, 0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"False", "False", "False"}));
    // Nothing ticked: both texts empty.
    form->MakeChoiceClick(nullptr);
    EXPECT_EQ(choices, (std::vector<std::string>{"||"}));
}

TEST_F(FileLookupTest, TitleClicksSortAscendingThenDescendingAndKeepTheRow) {
    form->TableName = "Customer";
    form->Map = "CustNo,Name";
    form->Setup("");
    Release(mbLeft, 1, 4);  // remembers "Smythe"
    Release(mbLeft, 1, 0);
    EXPECT_EQ(data.rows->sort, "Name ASC");
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Adams", "Brown", "Jones", "Smith", "Smythe"}));
    EXPECT_EQ(form->Selections()->Row(), 5);
    Release(mbLeft, 1, 0);
    EXPECT_EQ(data.rows->sort, "Name DESC");
    EXPECT_EQ(form->Selections()->Row(), 1);
    Release(mbLeft, 0, 0);
    EXPECT_EQ(data.rows->sort, "CustNo ASC");
    EXPECT_EQ(form->SortColumn(), 0);
}

TEST_F(FileLookupTest, TypingOverATextColumnJumps) {
    form->TableName = "Customer";
    form->Map = "CustNo,Name";
    form->Setup("");
    form->Show();
    const TRect cell = form->Selections()->CellRect(1, 2);
    const TPoint p = form->Selections()->ClientToScreen({cell.Left + 3, cell.Top + 3});
    SetCursorPos(p.X, p.Y);
    for (char c : std::string("SM")) {
        char key = c;
        form->SelectionsKeyPress(form->Selections(), key);
        EXPECT_EQ(key, 0);
    }
    EXPECT_EQ(form->JumpText(), "sm");
    EXPECT_TRUE(form->LookingFor()->Visible());
    EXPECT_TRUE(form->TryAndFind()->Enabled());
    form->TryAndFindTimer(nullptr);
    EXPECT_EQ(form->Selections()->Row(), 2);  // Smith
    EXPECT_EQ(form->JumpText(), "");
    EXPECT_FALSE(form->LookingFor()->Visible());
    // Over the integer column typing jumps nowhere (the key is still eaten).
    const TRect numbers = form->Selections()->CellRect(0, 2);
    const TPoint q = form->Selections()->ClientToScreen({numbers.Left + 3, numbers.Top + 3});
    SetCursorPos(q.X, q.Y);
    char key = '1';
    form->SelectionsKeyPress(form->Selections(), key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(form->JumpText(), "");
}

TEST_F(FileLookupTest, ColumnFiltersBuildTheFilterTextAndRefuseBadValues) {
    TWatchdog watchdog;
    form->TableName = "Customer";
    form->Map = "CustNo,Name";
    form->Setup("");
    form->Show();
    // Name: "starts" with "sm".
    QTimer::singleShot(20, [this] {
        TkwmDBColumnFilterForm* f = form->ColumnFilter();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->CompTest()->Items()->Strings(0), "contains");
        EXPECT_TRUE(f->CompTest()->Checked(0));
        f->CompTest()->SetChecked(0, false);
        f->CompTest()->SetChecked(1, true);
        f->CompValue()->SetText("sm");
        f->FilterOn()->Click();
    });
    Release(mbRight, 1, 0);
    EXPECT_EQ(form->FilterText(), "Name like 'sm%'");
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Smith", "Smythe"}));
    // CustNo: a value that is not an integer is refused and the form stays.
    QTimer::singleShot(20, [this] {
        TkwmDBColumnFilterForm* f = form->ColumnFilter();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->CompTest()->Height(), 49);
        f->CompValue()->SetText("abc");
        f->FilterOn()->Click();
        EXPECT_EQ(form->ColumnFilter(), f);
        f->CompValue()->SetText("104");
        f->CompTest()->SetChecked(0, false);
        f->CompTest()->SetChecked(2, true);
        f->FilterOn()->Click();
    });
    Release(mbRight, 0, 0);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, "Invalid filter condition");
    EXPECT_EQ(form->FilterText(), "CustNo = 104 AND Name like 'sm%'");
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Smythe"}));
    // Reopening the name filter shows "starts" with its bare value; the
    // filter-off button clears that column.
    QTimer::singleShot(20, [this] {
        TkwmDBColumnFilterForm* f = form->ColumnFilter();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->CompValue()->Text(), "sm");
        EXPECT_TRUE(f->CompTest()->Checked(1));
        f->FilterOff()->Click();
    });
    Release(mbRight, 1, 0);
    EXPECT_EQ(form->FilterText(), "CustNo = 104");
}

TEST_F(FileLookupTest, AddingARecordOffersOnlyEnterableColumns) {
    data.addOk = {{"CustNo", 0}, {"Name", 1}};
    form->TableName = "Customer";
    form->Map = "CustNo,Name";
    form->AddRecord = true;
    form->Setup("");
    EXPECT_TRUE(form->AddNewRecord()->Visible());
    form->AddNewRecordClick(nullptr);
    EXPECT_FALSE(form->AddNewRecord()->Visible());
    EXPECT_TRUE(form->Inserting()->Visible());
    EXPECT_EQ(data.rows->StoreTag(0), 0);
    EXPECT_EQ(data.rows->StoreTag(1), 1);
    EXPECT_EQ(data.query->sql[3], "WHERE TableName = 'Customer'");
    TkwmEdit* edit = nullptr;
    for (int32_t i = 0; i < form->Inserting()->ControlCount(); ++i)
        if (auto* e = dynamic_cast<TkwmEdit*>(form->Inserting()->Controls(i)))
            edit = e;
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Name(), "EdName");
    edit->SetText("Zeta");
    form->DoInsertClick(nullptr);
    EXPECT_EQ(data.query->executed,
              (std::vector<std::string>{"INSERT INTO Customer", "(Name)", "VALUES", "(:Name)"}));
    EXPECT_EQ(data.query->executedParams["Name"].AsString(), "Zeta");
    EXPECT_EQ(Column(1).back(), "Zeta");
    EXPECT_EQ(form->Selections()->Row(), 6);
    EXPECT_FALSE(form->Inserting()->Visible());
    EXPECT_TRUE(form->AddNewRecord()->Visible());
    EXPECT_EQ(form->Records()->Caption(), "Records: 6");
}

TEST_F(FileLookupTest, GridHookMakesTheFormOnlyWithAProvider) {
    TInstalledPickers pickers;
    auto* owner = new TForm(nullptr);
    EXPECT_EQ(CellPickerFactory()->CreateLookup(owner), nullptr);
    auto provider = std::make_unique<TFakeData>();
    TFakeData* fake = provider.get();
    auto before = SetLookupData(std::move(provider));
    {
        auto hook = CellPickerFactory()->CreateLookup(owner);
        ASSERT_NE(hook, nullptr);
        TStringList items;
        items.Add("one");
        items.Add("two");
        TkwmLookupSetup s;
        s.MultiSelect = true;
        s.PickList = &items;
        s.MultiDelim = ",";
        s.Current = "two";
        std::string got;
        hook->OnResult = [&](const std::string& k, const std::string&, const std::string&) {
            got = k;
        };
        hook->Setup(s);
        EXPECT_EQ(fake->rows->Cell(0, 1), "True");
        auto* form = dynamic_cast<TkwmFileLookupForm*>(owner->Components(0));
        ASSERT_NE(form, nullptr);
        form->MakeChoice()->Click();
        EXPECT_EQ(got, "two");
    }
    EXPECT_EQ(owner->ComponentCount(), 0);
    delete owner;
    SetLookupData(std::move(before));
}

TEST_F(UiTest, LookupFormNeedsAProvider) {
    TkwmFileLookupForm form(nullptr, nullptr);
    EXPECT_THROW(form.Setup(""), Exception);
}

}  // namespace
