#pragma once
// TkwmFileLookupForm: the drop-down the grid's cell editor opens for lookup
// and pick-list columns. It fetches rows from a table or an SQL statement
// (or takes a fixed list of items), keeps them in a sortable, filterable
// row table, and shows them in an owner-drawn grid: a title click sorts, a
// right click filters the column, typing over a text column jumps, rows
// can be ticked with multi-selection, a new record may be added, and the
// choice goes back through OnChoice as a key text and a display text.
//
// The row table and the query belong to the generator and the engine,
// which sit above these controls: the form reaches them through
// TkwmLookupData, which the program installs with SetLookupData. Without
// it no lookup form can be made.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dropdownform.h"
#include "platform/rtl/variant.h"

class TDataSet;
class TDrawGrid;
class TPanel;
class TLabel;
class TTimer;
class TStrings;
class TImageList;
class TkwmButton;
class TkwmPGButton;
class TkwmDBGridStyle;
class TkwmDBColumnFilterForm;

// The store types of the row table.
enum class TkwmLookupType {
    ltString,
    ltInteger,
    ltFloat,
    ltCurrency,
    ltBoolean,
    ltDateTime,
    ltDate,
    ltTime,
    ltMemo
};
using enum TkwmLookupType;

// The rows the form shows: typed text columns ("stores") and a view that
// sorts and filters without moving the stored rows. Rows count from 0 in
// the view; a boolean cell reads "True" or "False".
class TkwmLookupRows {
public:
    virtual ~TkwmLookupRows() = default;
    virtual int32_t StoreCount() const = 0;
    virtual std::string Caption(int32_t store) const = 0;
    virtual TkwmLookupType StoreType(int32_t store) const = 0;
    // The longest text a string store holds.
    virtual int32_t StoreSize(int32_t store) const = 0;
    virtual int32_t StoreTag(int32_t store) const = 0;
    virtual void SetStoreTag(int32_t store, int32_t tag) = 0;
    virtual int32_t IndexOfStore(const std::string& caption) const = 0;
    // Adds a store (at position 0 when first, else at the end).
    virtual void AddStore(const std::string& caption, TkwmLookupType type, int32_t size,
                          bool first) = 0;
    // Copies every field and row of an open dataset; progress reports
    // percentages.
    virtual void CloneFrom(TDataSet* source, const std::function<void(int32_t)>& progress) = 0;
    // Appends a row (values by store; missing ones empty).
    virtual void AppendRow(const std::vector<std::string>& values) = 0;
    virtual int32_t RowCount() const = 0;
    virtual std::string Cell(int32_t store, int32_t row) const = 0;
    virtual void SetCell(int32_t store, int32_t row, const std::string& text) = 0;
    // Sort text (captions with " ASC" or " DESC"); empty text sorts off.
    virtual void SetSort(const std::string& text) = 0;
    // Filter text in the table's filter language; empty text filters off.
    virtual void SetFilter(const std::string& text) = 0;
    // The first view row whose store cell equals value (a prefix when
    // partial), letter case ignored; -1 when none.
    virtual int32_t Locate(int32_t store, const std::string& value, bool partial) const = 0;
};

// A statement the lookup runs through the engine's query component.
class TkwmLookupQuery {
public:
    virtual ~TkwmLookupQuery() = default;
    virtual void SetSQL(const std::vector<std::string>& lines) = 0;
    virtual void Prepare() = 0;
    virtual void Unprepare() = 0;
    // Runs a SELECT; its rows are DataSet's.
    virtual void Open() = 0;
    virtual void Close() = 0;
    // Runs a statement without rows.
    virtual void ExecSQL() = 0;
    virtual void SetParam(const std::string& name, const Variant& value) = 0;
    virtual TDataSet* DataSet() = 0;
    // Percentages while the query runs (with progress reports wanted).
    std::function<void(int32_t)> OnProgress;
};

class TkwmLookupData {
public:
    virtual ~TkwmLookupData() = default;
    virtual std::unique_ptr<TkwmLookupRows> CreateRows() = 0;
    virtual std::unique_ptr<TkwmLookupQuery> CreateQuery(const std::string& sessionName,
                                                         const std::string& databaseName) = 0;
};

// The module-wide provider (nullptr: none); returns the previous one.
std::unique_ptr<TkwmLookupData> SetLookupData(std::unique_ptr<TkwmLookupData> data);
TkwmLookupData* LookupData();

// The small progress form shown while rows are fetched.
class TflProgInfoForm : public TForm {
    VOD_CLASS(TflProgInfoForm, TForm)

public:
    explicit TflProgInfoForm(TComponent* owner);
    TPanel* Bumph() const { return bumph_; }
    // Shows text at once.
    void Say(const std::string& text);

private:
    TPanel* bumph_ = nullptr;
};

using TkwmLookupChoiceEvent = std::function<void(
    const std::string& KeyText, const std::string& DisplayText, const std::string& TargetField)>;

class TkwmFileLookupForm : public TfmDropDown {
    VOD_CLASS(TkwmFileLookupForm, TfmDropDown)

public:
    static constexpr int32_t kMaxShownRows = 25;
    static constexpr const char* kTickColumn = "__";

    // data: the provider of rows and queries (not owned).
    TkwmFileLookupForm(TComponent* owner, TkwmLookupData* data);
    ~TkwmFileLookupForm() override;

    // Settings given before Setup.
    std::string SessionName, DatabaseName, TableName, Map, SQL;
    bool MultiSelect = false;
    bool AddRecord = false;
    std::string ValueDelimiter = ";";
    // List mode: these items instead of a query (not owned).
    TStrings* Items = nullptr;

    // Fills and sizes the form; values starts ticked with multi-selection.
    void Setup(const std::string& values);

    TkwmLookupChoiceEvent OnChoice;
    std::function<void(TObject* Sender, int32_t Tag)> CloseCallback;
    int32_t CloseTag = 0;

    TDrawGrid* Selections() const { return selections_; }
    TkwmLookupRows* Rows() const { return rows_.get(); }
    TLabel* Records() const { return records_; }
    TLabel* SelInfo() const { return selInfo_; }
    TkwmPGButton* MakeChoice() const { return makeChoice_; }
    TkwmPGButton* ForgetIt() const { return forgetIt_; }
    TkwmPGButton* AddNewRecord() const { return addNewRecord_; }
    TPanel* Inserting() const { return inserting_; }
    TPanel* LookingFor() const { return lookingFor_; }
    TTimer* TryAndFind() const { return tryAndFind_; }
    TkwmDBColumnFilterForm* ColumnFilter() const { return filterForm_; }
    int32_t KeyColumn() const { return keyColumn_; }
    int32_t DisplayColumn() const { return displayColumn_; }
    const std::string& TargetField() const { return targetField_; }
    int32_t SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    int32_t SelectedCount() const { return selectedCount_; }
    const std::string& JumpText() const { return jumpText_; }
    // The per-column filter (test and value; both empty when none).
    const std::string& FilterTest(int32_t col) const { return filters_.at(col).test; }
    const std::string& FilterValue(int32_t col) const { return filters_.at(col).value; }
    // The filter text last given to the rows.
    const std::string& FilterText() const { return filterText_; }
    // Whether a tick cell reads true.
    bool Ticked(int32_t row) const;

    // Handlers of the stored form.
    void MakeChoiceClick(TObject* Sender);
    void ForgetItClick(TObject* Sender);
    void AddNewRecordClick(TObject* Sender);
    void DoInsertClick(TObject* Sender);
    void CancelInsertClick(TObject* Sender);
    void SelectionsMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                           int32_t Y);
    void SelectionsKeyPress(TObject* Sender, char& Key);
    void SelectionsDblClick(TObject* Sender);
    void TryAndFindTimer(TObject* Sender);
    void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // Applies the filter form's choice to its column (both filter buttons).
    void ApplyColumnFilter(TObject* Sender);

private:
    void SelectionsDrawCell(int32_t col, int32_t row, TRect rect);
    void SizeColumns(int32_t shownRows, bool scrollBar);
    void ReadMap();
    void TickValues(const std::string& values);
    void UpdateSelInfo();
    void SortByColumn(int32_t col);
    void OpenColumnFilter(int32_t col);
    void RebuildFilter();
    void LocateRemembered();
    int32_t FirstDataColumn() const { return MultiSelect ? 1 : 0; }
    std::string TitleOf(int32_t col) const;

    struct ColumnFilterState {
        std::string test, value;
    };

    TkwmLookupData* data_;
    std::unique_ptr<TkwmLookupRows> rows_;
    std::unique_ptr<TkwmLookupQuery> query_;
    std::unique_ptr<TkwmDBGridStyle> style_;
    std::unique_ptr<TImageList> filterAndSort_;
    TPanel* mainPanel_ = nullptr;
    TPanel* buttonBar_ = nullptr;
    TPanel* inserting_ = nullptr;
    TPanel* lookingFor_ = nullptr;
    TDrawGrid* selections_ = nullptr;
    TLabel* records_ = nullptr;
    TLabel* selInfo_ = nullptr;
    TkwmPGButton* makeChoice_ = nullptr;
    TkwmPGButton* forgetIt_ = nullptr;
    TkwmPGButton* addNewRecord_ = nullptr;
    TkwmPGButton* doInsert_ = nullptr;
    TkwmPGButton* cancelInsert_ = nullptr;
    TTimer* tryAndFind_ = nullptr;
    TkwmDBColumnFilterForm* filterForm_ = nullptr;
    // The entry controls of a new record: a label and a tick box or edit
    // per store that may be entered.
    struct Entry {
        int32_t store = 0;
        std::unique_ptr<TLabel> label;
        std::unique_ptr<TControl> control;
    };
    std::vector<Entry> entries_;

    int32_t keyColumn_ = 0, displayColumn_ = -1;
    std::string targetField_;
    int32_t sortColumn_ = -1;
    bool sortAscending_ = true;
    std::vector<ColumnFilterState> filters_;
    std::string filterText_;
    int32_t jumpColumn_ = -1;
    std::string jumpText_;
    std::string rememberedRow_ = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    int32_t selectedCount_ = 0;
    bool entryFactsRead_ = false;
    bool setupComplete_ = false;
    int32_t largestWidth_ = 0, largestHeight_ = 0;
    int32_t recordCount_ = 0;
};
