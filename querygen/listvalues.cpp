/*
 * Edits a separator-joined list as rows of a one-column table shown in a grid. The caller sets the
 * mode, edit settings, current text and separator first, because PrepareValues reads them all to
 * choose the column type and split the text into rows. While the user edits, the grid's handlers
 * give each cell an editor that fits the same mode and add rows on Enter. GetResultText then joins
 * the stored rows with the same separator. The cross button only closes the form, and the accept
 * button gets no handler here but is reachable through its accessor.
 */
#include "querygen/listvalues.h"

#include "controls/kwmbuttons.h"
#include "controls/kwmdbgrid.h"
#include "platform/db/datasource.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "querygen/betweenvalues.h"
#include "querygen/kwmstrtable.h"

VOD_IMPLEMENT_CLASS(TListValuesForm)

namespace {
// Names the table's only data store, which PrepareValues and GetResultText reach by its index 0; a
// store added ahead of it would break both.
const char* const kItems = "_Items";
}

TListValuesForm::TListValuesForm(TComponent* owner)
    : TfmDropDown(owner), params_(std::make_unique<TkwmDBEditParams>()) {
    {
        TLoadingBracket bracket(this);
        Font()->SetName("Arial");
        Font()->SetHeight(-12);
        SetClientSize(161, 295);

        values_ = bracket.Create<TkwmStrTable>(this);
        values_->SetName("Values");
        // Unsorted, so the values keep the order in which they were listed.
        values_->SetSorted(false);
        values_->SetReadOnly(false);
        values_->SetUniqueStoreZero(false);
        std::string actual;
        // Wide enough for any value a criteria cell holds in practice; the
        // cell editor takes no more than this.
        values_->AddDataStore(kItems, sgString, actual, 255);
        dataSource1_ = bracket.Create<TDataSource>(this);
        dataSource1_->SetName("DataSource1");
        dataSource1_->SetDataSet(values_);

        kwmDBGrid1_ = bracket.Create<TkwmDBGrid>(this);
        kwmDBGrid1_->SetName("kwmDBGrid1");
        kwmDBGrid1_->SetParent(this);
        kwmDBGrid1_->SetBounds(0, 0, 161, 257);
        kwmDBGrid1_->SetOptions(
            {dgEditing, dgTabs, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit});
        kwmDBGrid1_->SetExOptions(
            {eoAutoWidth, eoBooleanAsCheckBox, eoCellHint, eoKeepSelection, eoTitleLines});
        kwmDBGrid1_->SetDefaultRowHeight(18);
        kwmDBGrid1_->SetScrollBars(ssHorizontal);

        acceptBetween_ = bracket.Create<TkwmPGButton>(this);
        acceptBetween_->SetName("AcceptBetween");
        acceptBetween_->SetParent(this);
        acceptBetween_->SetBounds(0, 264, 35, 31);
        acceptBetween_->SetPredefinedGlyph(pgTick);
        kwmPGButton2_ = bracket.Create<TkwmPGButton>(this);
        kwmPGButton2_->SetName("kwmPGButton2");
        kwmPGButton2_->SetParent(this);
        kwmPGButton2_->SetBounds(35, 264, 35, 31);
        kwmPGButton2_->SetPredefinedGlyph(pgCross);
        bracket.Finish();
    }
    // The data source and handlers are attached only after the loading bracket has finished, when
    // the table, grid and buttons all exist. The lambdas hold this, so they must not be called
    // once the form is gone.
    kwmDBGrid1_->SetDataSource(dataSource1_);
    kwmDBGrid1_->OnKeyPress = [this](TObject* s, char& k) { kwmDBGrid1KeyPress(s, k); };
    kwmDBGrid1_->OnGetEditParams = [this](TObject* s, TkwmDBColumn*& c, int32_t a, int32_t r,
                                          TkwmDBEditParams* p,
                                          bool& go) { kwmDBGrid1GetEditParams(s, c, a, r, p, go); };
    kwmPGButton2_->OnClick = [this](TObject* s) { kwmPGButton2Click(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TListValuesForm::~TListValuesForm() {
    // Unhooks the grid while the data source and table still exist, before the base destructors
    // run.
    kwmDBGrid1_->SetDataSource(nullptr);
}

void TListValuesForm::SetEditParams(const TkwmDBEditParams* params) {
    // Null leaves the settings held so far, at first those of a newly made TkwmDBEditParams.
    if (params != nullptr)
        CopyEditParams(*params, *params_);
}

void TListValuesForm::FormClose(TObject*, TCloseAction& Action) {
    // Closing frees the form, so a caller must not keep using its pointer after that.
    Action = caFree;
}

void TListValuesForm::kwmPGButton2Click(TObject*) {
    Close();
}

void TListValuesForm::PrepareValues() {
    // The table is closed while the store's rows and type are replaced underneath it.
    values_->Close();
    TkwmStrDataStore* store = values_->DataStores().GetItem(0);
    store->Data().Clear();
    TkwmStrType type = sgString;
    if (mode_ == 1) {
        // The kind matters only in mode 1; any kind other than time and date-time gives a date
        // column.
        switch (params_->DateTime()->Kind()) {
            case kwmkTime:
                type = sgTime;
                break;
            case kwmkDateTime:
                type = sgDateTime;
                break;
            default:
                type = sgDate;
                break;
        }
    } else if (mode_ == 2) {
        type = params_->Numbers()->IsInteger() ? sgInteger : sgFloat;
    }
    store->SetSGType(type);
    // One value per row, the separator read as a line break.
    if (!current_.empty()) {
        // Nothing is trimmed and blank parts are kept: "a;b;;c" with ";" is cut at 1, 3 and 4 and
        // gives the rows "a", "b", "" and "c". Empty current text skips the loop and leaves no
        // rows.
        size_t start = 0;
        while (true) {
            // An empty separator must not reach find, which would match at start every time
            // without moving on, so the loop would never end. The whole text becomes one row
            // instead.
            const size_t at =
                separator_.empty() ? std::string::npos : current_.find(separator_, start);
            store->Data().Add(
                current_.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos)
                break;
            start = at + separator_.size();
        }
    }
    // The rows went straight into the store, past the dataset, so the row index has to be rebuilt
    // to take them in.
    values_->RebuildRowIndex();
}

void TListValuesForm::GetResultText(std::string& text) {
    // A value still being typed is not in the store yet; posting it first lets the loop below read
    // it.
    const TDataSetState state = values_->State();
    if (state == dsEdit || state == dsInsert)
        values_->Post();
    text.clear();
    // Counts and reads the stored rows rather than moving through the view, so the grid's current
    // record stays where it is.
    const int32_t count = values_->GetStoredRowCount();
    for (int32_t row = 0; row < count; ++row) {
        std::string value;
        values_->GetStoredCell(0, row, value);
        if (value.empty())
            continue;
        text += value;
        if (row + 1 < count)
            text += separator_;
    }
}

void TListValuesForm::kwmDBGrid1GetEditParams(TObject*, TkwmDBColumn*&, int32_t, int32_t,
                                              TkwmDBEditParams* EditProps, bool& Continue) {
    Continue = true;
    EditProps->Editable = true;
    // These tests must agree with the ones in PrepareValues, so that the editor suits the column
    // type chosen there. The branches below then hand on the caller's settings for that kind of
    // value only.
    EditProps->SetCellEditor(mode_ == 1 ? kwmEdDateTime : mode_ == 2 ? kwmEdNumeric : kwmEdAlpha);
    EditProps->SetAllowedInput(akpAllow);
    if (mode_ == 1) {
        EditProps->DateTime()->SetSkipWeekends(params_->DateTime()->SkipWeekends());
        EditProps->DateTime()->SetKind(params_->DateTime()->Kind());
    } else if (mode_ == 2) {
        EditProps->Numbers()->SetIsInteger(params_->Numbers()->IsInteger());
        EditProps->Numbers()->SetDecimals(params_->Numbers()->Decimals());
        EditProps->Numbers()->SetPositives(params_->Numbers()->Positives());
        EditProps->Numbers()->SetNegatives(params_->Numbers()->Negatives());
    } else {
        EditProps->SetAutoEditType(kwmAETAlways);
        EditProps->Simple()->SetCharCase(params_->Simple()->CharCase());
        EditProps->Simple()->SetEnableSpelling(false);
    }
}

void TListValuesForm::kwmDBGrid1KeyPress(TObject*, char& Key) {
    if (Key != '\r')
        return;
    const TDataSetState state = values_->State();
    // Enter stores the value in progress before a new row is opened, so a list can be typed one
    // value after another without the mouse.
    if (state == dsEdit || state == dsInsert)
        values_->Post();
    values_->Append();
}
