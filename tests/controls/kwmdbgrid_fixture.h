#pragma once
// A data grid over a small vector dataset on an offscreen form, with the
// grid's protected input reachable for synthetic keys and clicks, and a
// fake picker factory that records what the cell editor asks of pickers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/kwmdbgrid.h"
#include "platform/db/dataset.h"
#include "tests/platform/ui/uitest.h"
#include "tests/support/vectordataset.h"

class TTestKwmGrid : public TkwmDBGrid {
public:
    explicit TTestKwmGrid(TComponent* owner) : TkwmDBGrid(owner) {}
    using TkwmDBGrid::CanEditShow;
    using TkwmDBGrid::CellClick;
    using TkwmDBGrid::DataLink;
    using TkwmDBGrid::KeyDown;
    using TkwmDBGrid::MouseDown;
    using TkwmDBGrid::MouseUp;
    using TkwmDBGrid::ShowEditor;
    TDBGridOptions BaseOptions() const { return TDBGrid::Options(); }
    void Key(uint16_t key, TShiftState shift = {}) { KeyDown(key, shift); }
    // A press and release on a cell's centre.
    void ClickCell(int32_t col, int32_t row, TMouseButton button = mbLeft, TShiftState shift = {}) {
        const TRect r = CellRect(col, row);
        const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
        MouseDown(button, shift, x, y);
        MouseUp(button, shift, x, y);
    }
};

// What the cell editor reached the editor's protected input through.
struct TEditorInput : TkwmDBCellEditor {
    static void Key(TkwmDBCellEditor* e, uint16_t key, TShiftState shift = {}) {
        uint16_t k = key;
        (e->*(&TEditorInput::KeyDown))(k, shift);
    }
    static void Char(TkwmDBCellEditor* e, char ch) {
        e->Perform(WM_CHAR, static_cast<unsigned char>(ch), 0);
    }
    static void Type(TkwmDBCellEditor* e, const std::string& text) {
        for (char c : text)
            Char(e, c);
    }
};

// What the fake pickers saw and do.
struct TPickerLog {
    std::vector<std::string> opened;  // picker kinds in order
    TPoint at{-1, -1};                // screen point of the last drop-down
    int32_t width = 0, height = 0;
    std::string expression;  // calculator
    int32_t decimals = -1;
    bool showDate = false, showTime = false;  // date-time picker
    TkwmLookupSetup lookup;
    std::string longText;
    // Called while the picker is down (the user's action); may call the
    // picker's accept action through the hooks below.
    std::function<void(TkwmCellPicker*)> whileDown;
    // Result values the fakes hand back.
    std::string resultText;
    TDateTime value = 0;
    int32_t closed = 0;
};

template <class Base>
class TFakePicker : public Base {
public:
    TFakePicker(TPickerLog& log, const char* kind) : log_(log), kind_(kind) {}
    int32_t Width() const override { return w_; }
    int32_t Height() const override { return h_; }
    void SetSize(int32_t w, int32_t h) override { w_ = w, h_ = h; }
    void DropDownAt(TControl*, int32_t x, int32_t y) override {
        log_.opened.push_back(kind_);
        log_.at = {x, y};
        log_.width = w_;
        log_.height = h_;
        if (log_.whileDown)
            log_.whileDown(this);
    }
    void Close() override { ++log_.closed; }

protected:
    TPickerLog& log_;
    const char* kind_;
    int32_t w_ = 150, h_ = 120;
};

class TFakeCalculator : public TFakePicker<TkwmCalculatorHook> {
public:
    using TFakePicker::TFakePicker;
    void SetExpression(const std::string& t) override { log_.expression = t; }
    std::string Expression() const override { return log_.expression; }
    void SetDecimals(int32_t d) override { log_.decimals = d; }
    std::string ResultText() const override { return log_.resultText; }
};

class TFakeDateTimePicker : public TFakePicker<TkwmDateTimePickerHook> {
public:
    using TFakePicker::TFakePicker;
    void Setup(bool showDate, bool showTime, TDateTime) override {
        log_.showDate = showDate;
        log_.showTime = showTime;
    }
    TDateTime Value() const override { return log_.value; }
    bool ShowsDate() const override { return log_.showDate; }
    bool ShowsTime() const override { return log_.showTime; }
};

class TFakeLookup : public TFakePicker<TkwmLookupHook> {
public:
    using TFakePicker::TFakePicker;
    void Setup(const TkwmLookupSetup& s) override { log_.lookup = s; }
};

class TFakeLongText : public TFakePicker<TkwmLongTextHook> {
public:
    using TFakePicker::TFakePicker;
    void SetText(const std::string& t) override { log_.longText = t; }
    std::string Text() const override { return log_.longText; }
    void SetCharCase(TEditCharCase) override {}
    void SetSpelling(TAddictSpell*, bool, bool) override {}
};

class TFakePickerFactory : public TkwmCellPickerFactory {
public:
    explicit TFakePickerFactory(TPickerLog& log) : log_(log) {}
    std::unique_ptr<TkwmDateTimePickerHook> CreateDateTimePicker(TComponent*) override {
        return std::make_unique<TFakeDateTimePicker>(log_, "datetime");
    }
    std::unique_ptr<TkwmCalculatorHook> CreateCalculator(TComponent*) override {
        return std::make_unique<TFakeCalculator>(log_, "calculator");
    }
    std::unique_ptr<TkwmLookupHook> CreateLookup(TComponent*) override {
        return std::make_unique<TFakeLookup>(log_, "lookup");
    }
    std::unique_ptr<TkwmLongTextHook> CreateLongText(TComponent*) override {
        return std::make_unique<TFakeLongText>(log_, "longtext");
    }
    std::unique_ptr<TkwmPickListHook> CreatePickList(TComponent*) override { return nullptr; }

private:
    TPickerLog& log_;
};

// Rows: Name (string), Qty (integer), Flag (Boolean), Notes (memo), Price
// (float, left null), Day (date, left null).
class KwmGridTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 500, 400);
        data = new TVectorDataSet(form);
        data->Columns = {{"Name", ftString, 20}, {"Qty", ftInteger, 0}, {"Flag", ftBoolean, 0},
                         {"Notes", ftMemo, 0},   {"Price", ftFloat, 0}, {"Day", ftDate, 0}};
        for (int i = 0; i < rows; ++i)
            data->AddRow({"N" + std::to_string(i), std::to_string(i * 10), "", "", "", ""});
        source = new TDataSource(form);
        source->SetDataSet(data);
        grid = new TTestKwmGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 460, 300);
        grid->SetDataSource(source);
        form->Show();
        data->Open();
        grid->SetFocus();
        previousFactory_ = SetCellPickerFactory(std::make_unique<TFakePickerFactory>(pickers));
    }
    void TearDown() override {
        SetCellPickerFactory(std::move(previousFactory_));
        delete form;
        UiTest::TearDown();
    }
    // Sets a field of the current record and posts it.
    void SetField(const char* name, const std::function<void(TField*)>& set) {
        data->Edit();
        set(data->FieldByName(name));
        data->Post();
    }
    TkwmDBColumn* Column(int32_t i) { return grid->GetColumns()->GetColumn(i); }
    // Options for in-cell editing: no row select, editing on.
    void AllowEditing() {
        grid->SetOptions((grid->Options() - TDBGridOptions{dgRowSelect}) +
                         TDBGridOptions{dgEditing, dgIndicator, dgColLines, dgRowLines});
    }
    int rows = 5;
    TForm* form = nullptr;
    TVectorDataSet* data = nullptr;
    TDataSource* source = nullptr;
    TTestKwmGrid* grid = nullptr;
    TPickerLog pickers;

private:
    std::unique_ptr<TkwmCellPickerFactory> previousFactory_;
};
