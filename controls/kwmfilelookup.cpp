// The lookup drop-down: fetching and sizing, the owner-drawn list, choosing,
// ticks, sorting, jumping and column filters. Adding a record lives in
// kwmfilelookup_insert.cpp.

#include "controls/kwmfilelookup.h"

#include <algorithm>
#include <cmath>

#include "controls/kwmbuttons.h"
#include "controls/kwmdbcolumnfilter.h"
#include "controls/kwmeditssource.h"
#include "controls/kwmgridsupport.h"
#include "controls/kwmtickcommon.h"
#include "controls/pickutils.h"
#include "controls/rxutils.h"
#include "platform/db/dataset.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"
#include "platform/ui/listboxes.h"
#include "platform/ui/timer.h"
#include "platform/ui/winapi.h"

VOD_IMPLEMENT_CLASS(TflProgInfoForm)
VOD_IMPLEMENT_CLASS(TkwmFileLookupForm)

namespace {

// Owns the installed provider. A static inside the function is built on first use, so other
// modules may install a provider during start-up.
std::unique_ptr<TkwmLookupData>& DataSlot() {
    static std::unique_ptr<TkwmLookupData> data;
    return data;
}

constexpr int32_t kRowHeight = 19;
constexpr int32_t kButtonBarHeight = 30;
constexpr int32_t kTickWidth = 25;

// Title indicators: 0 ascending, 1 descending, 2 filtered, 3 filtered and
// ascending, 4 filtered and descending (10 x 10, white ground).
void PaintIndicators(TImageList& list) {
    TBitmap strip(50, 10);
    TCanvas* c = strip.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 50, 10));
    c->Brush()->SetColor(clBlack);
    c->Pen()->SetColor(clBlack);
    auto up = [c](int x) { c->Polygon({{x + 1, 7}, {x + 8, 7}, {x + 4, 2}}); };
    auto down = [c](int x) { c->Polygon({{x + 1, 2}, {x + 8, 2}, {x + 4, 7}}); };
    auto funnel = [c](int x) {
        c->Polygon({{x, 0}, {x + 5, 0}, {x + 3, 4}, {x + 3, 9}, {x + 2, 9}});
    };
    up(0);
    down(10);
    funnel(22);
    funnel(30);
    up(34);
    funnel(40);
    down(44);
    list.AddMasked(&strip, clDefault);
}

// Only the shown title loses the underscore, so "_Item" reads "Item"; sorting and filtering go on
// using the full caption.
std::string StripUnderscore(const std::string& caption) {
    return !caption.empty() && caption[0] == '_' ? caption.substr(1) : caption;
}

bool IsTextType(TkwmLookupType t) {
    return t == ltString || t == ltMemo;
}

}  // namespace

std::unique_ptr<TkwmLookupData> SetLookupData(std::unique_ptr<TkwmLookupData> data) {
    // After the swap, data holds the previous provider, whose ownership passes to the caller.
    std::swap(DataSlot(), data);
    return data;
}

TkwmLookupData* LookupData() {
    // The slot keeps ownership; the pointer is null while no provider is installed and goes stale
    // when another one replaces it and the old one is destroyed.
    return DataSlot().get();
}

// --- the progress form ------------------------------------------------------------

TflProgInfoForm::TflProgInfoForm(TComponent* owner) : TForm(owner) {
    TLoadingBracket bracket(this);
    SetBorderStyle(bsNone);
    SetBounds(0, 0, 250, 20);
    bumph_ = bracket.Create<TPanel>(this);
    bumph_->SetName("Bumph");
    bumph_->SetParent(this);
    bumph_->SetAlign(alClient);
    bumph_->SetColor(clBlack);
    bumph_->Font()->SetColor(clWhite);
    bumph_->Font()->SetHeight(-11);
    bracket.Finish();
    OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
}

void TflProgInfoForm::Say(const std::string& text) {
    bumph_->SetCaption(text);
    // Setup works without returning to the message loop, so the caption has to be painted at once
    // to be seen.
    bumph_->Repaint();
}

// --- the lookup form ----------------------------------------------------------------

TkwmFileLookupForm::TkwmFileLookupForm(TComponent* owner, TkwmLookupData* data)
    : TfmDropDown(owner), data_(data), filterAndSort_(std::make_unique<TImageList>(10, 10)) {
    PaintIndicators(*filterAndSort_);
    {
        TLoadingBracket bracket(this);
        SetBounds(0, 0, 197, 602);
        Font()->SetName("Arial");
        // With key preview the form sees Enter before the focused grid does, which FormKeyDown
        // depends on.
        SetKeyPreview(true);
        SetShowHint(true);

        mainPanel_ = bracket.Create<TPanel>(this);
        mainPanel_->SetName("MainPanel");
        mainPanel_->SetParent(this);
        mainPanel_->SetAlign(alClient);
        mainPanel_->SetBevelInner(bvLowered);
        // Stays hidden until Setup has the rows, so no half-filled grid appears.
        mainPanel_->SetVisible(false);

        buttonBar_ = bracket.Create<TPanel>(this);
        buttonBar_->SetName("ButtonBar");
        buttonBar_->SetParent(mainPanel_);
        buttonBar_->SetBounds(0, 570, 197, kButtonBarHeight);
        buttonBar_->SetAlign(alBottom);
        buttonBar_->SetBevelOuter(bvNone);
        buttonBar_->SetVisible(false);

        makeChoice_ = bracket.Create<TkwmPGButton>(this);
        makeChoice_->SetName("MakeChoice");
        makeChoice_->SetParent(buttonBar_);
        makeChoice_->SetBounds(0, 0, 30, 30);
        makeChoice_->SetPredefinedGlyph(pgTick);

        forgetIt_ = bracket.Create<TkwmPGButton>(this);
        forgetIt_->SetName("ForgetIt");
        forgetIt_->SetParent(buttonBar_);
        forgetIt_->SetBounds(30, 0, 30, 30);
        forgetIt_->SetPredefinedGlyph(pgCross);
        forgetIt_->SetModalResult(mrCancel);

        records_ = bracket.Create<TLabel>(this);
        records_->SetName("Records");
        records_->SetParent(buttonBar_);
        records_->SetBounds(64, 2, 80, 13);
        selInfo_ = bracket.Create<TLabel>(this);
        selInfo_->SetName("SelInfo");
        selInfo_->SetParent(buttonBar_);
        selInfo_->SetBounds(64, 15, 80, 13);

        addNewRecord_ = bracket.Create<TkwmPGButton>(this);
        addNewRecord_->SetName("AddNewRecord");
        addNewRecord_->SetParent(buttonBar_);
        addNewRecord_->SetBounds(167, 0, 30, 30);
        addNewRecord_->SetPredefinedGlyph(pgPlus);
        addNewRecord_->SetHint("Click to add a new record to the above list");
        addNewRecord_->SetVisible(false);

        inserting_ = bracket.Create<TPanel>(this);
        inserting_->SetName("Inserting");
        inserting_->SetParent(mainPanel_);
        inserting_->SetBounds(0, 522, 197, 48);
        inserting_->SetAlign(alBottom);
        inserting_->SetVisible(false);
        doInsert_ = bracket.Create<TkwmPGButton>(this);
        doInsert_->SetName("DoInsert");
        doInsert_->SetParent(inserting_);
        doInsert_->SetBounds(150, 26, 20, 20);
        doInsert_->SetPredefinedGlyph(pgTick);
        cancelInsert_ = bracket.Create<TkwmPGButton>(this);
        cancelInsert_->SetName("CancelInsert");
        cancelInsert_->SetParent(inserting_);
        cancelInsert_->SetBounds(172, 26, 20, 20);
        cancelInsert_->SetPredefinedGlyph(pgCross);

        selections_ = bracket.Create<TDrawGrid>(this);
        selections_->SetName("Selections");
        selections_->SetParent(mainPanel_);
        selections_->SetAlign(alClient);
        selections_->SetFixedCols(0);
        selections_->SetDefaultRowHeight(kRowHeight);
        selections_->SetOptions(
            {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRowSelect, goRangeSelect});
        // SelectionsDrawCell paints the whole cell, background included; default drawing would
        // paint underneath it.
        selections_->SetDefaultDrawing(false);
        selections_->SetScrollBars(ssNone);

        lookingFor_ = bracket.Create<TPanel>(this);
        lookingFor_->SetName("LookingFor");
        lookingFor_->SetParent(mainPanel_);
        lookingFor_->SetBounds(0, 0, 100, kRowHeight);
        lookingFor_->SetVisible(false);

        tryAndFind_ = bracket.Create<TTimer>(this);
        tryAndFind_->SetName("TryAndFind");
        // The pause, in milliseconds, after the last typed key before the jump takes place; each
        // key stops and may restart the timer.
        tryAndFind_->SetInterval(500);
        tryAndFind_->SetEnabled(false);
        bracket.Finish();
    }
    selections_->SetLeftCol(0);
    selections_->SetHint(
        "Title left click: SORT\rTitle right click: FILTER\rType in string column: JUMP");
    selections_->SetShowHint(true);
    lookingFor_->SetDoubleBuffered(true);
    style_ = std::make_unique<TkwmDBGridStyle>(selections_);
    const TRect work = Screen->WorkAreaRect();
    // SizeColumns takes these as the upper limits of the form, 50 pixels less than the work area
    // each way.
    largestWidth_ = work.Width() - 50;
    largestHeight_ = work.Height() - 50;

    selections_->OnDrawCell = [this](TObject*, int32_t c, int32_t r, TRect rect, TGridDrawState) {
        SelectionsDrawCell(c, r, rect);
    };
    selections_->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x,
                                    int32_t y) { SelectionsMouseUp(s, b, sh, x, y); };
    selections_->OnKeyPress = [this](TObject* s, char& k) { SelectionsKeyPress(s, k); };
    selections_->OnDblClick = [this](TObject* s) { SelectionsDblClick(s); };
    tryAndFind_->OnTimer = [this](TObject* s) { TryAndFindTimer(s); };
    makeChoice_->OnClick = [this](TObject* s) { MakeChoiceClick(s); };
    forgetIt_->OnClick = [this](TObject* s) { ForgetItClick(s); };
    addNewRecord_->OnClick = [this](TObject* s) { AddNewRecordClick(s); };
    doInsert_->OnClick = [this](TObject* s) { DoInsertClick(s); };
    cancelInsert_->OnClick = [this](TObject* s) { CancelInsertClick(s); };
    OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TkwmFileLookupForm::~TkwmFileLookupForm() = default;

std::string TkwmFileLookupForm::TitleOf(int32_t col) const {
    return StripUnderscore(rows_->Caption(col));
}

bool TkwmFileLookupForm::Ticked(int32_t row) const {
    // row counts data rows from 0, without the title row, so a grid row must be lowered by one
    // first. The tick is the text in column 0, and before Setup has created the rows nothing is
    // ticked.
    return MultiSelect && rows_ && IsAffirmativeText(rows_->Cell(0, row));
}

// Loads the rows, sizes the form to them and only then reads Map and sets the ticks. The steps
// build on each other: the tick column shifts the data columns, so it must exist before sizing,
// ReadMap and TickValues.
void TkwmFileLookupForm::Setup(const std::string& values) {
    if (!data_)
        throw Exception("No lookup data provider is installed.");
    auto progress = std::make_unique<TflProgInfoForm>(nullptr);
    {
        const TPoint p = GetCursorPos();
        const TRect work = Screen->WorkAreaRect();
        int32_t x = p.X, y = p.Y;
        const int32_t w = progress->Width(), h = progress->Height();
        // Moves the progress form to the other side of the mouse where it would cross the edge of
        // the work area. With a right edge of 1920, a width of 250 and the mouse at 1800, it
        // starts at 1550; if that would fall below 1, it shifts by half its width only.
        if (x + w >= work.Right)
            x = x - w >= 1 ? x - w : x - w / 2;
        if (y + h >= work.Bottom)
            y = y - h >= 1 ? y - h : y - h / 2;
        progress->SetBounds(x, y, w, h);
        progress->ShowWithoutActivating();
        progress->Say("preparing lookup");
    }
    rows_ = data_->CreateRows();
    if (Items) {
        // The list becomes a table with one column, and Map is pointed at it so that ReadMap finds
        // the key there whatever the caller had set.
        Map = "_Item";
        int32_t longest = 20;
        for (int32_t i = 0; i < Items->Count(); ++i)
            longest = std::max<int32_t>(longest, static_cast<int32_t>(Items->Strings(i).size()));
        rows_->AddStore("_Item", ltString, longest, false);
        for (int32_t i = 0; i < Items->Count(); ++i)
            rows_->AppendRow({Items->Strings(i)});
        recordCount_ = Items->Count();
    } else {
        std::vector<std::string> sql;
        // SQL plays two parts: text containing SELECT, in either case, is run as the whole
        // statement, and other text becomes the WHERE condition of a query on TableName.
        if (UpperCase(SQL).find("SELECT") != std::string::npos) {
            sql.push_back(SQL);
        } else {
            std::string first = "SELECT * ";
            // Fetches just the key and display columns when both are named. "CODE,NAME,TARGET" has
            // commas at 4 and 9, so the first nine characters give "SELECT CODE,NAME"; the third
            // name is the receiving field and no column here. With two names c2 is npos and the
            // whole Map is used. A '?' refers to a column by position, which needs SELECT *.
            if (Map.find(',') != std::string::npos && Map.find('?') == std::string::npos) {
                const size_t c1 = Map.find(',');
                const size_t c2 = Map.find(',', c1 + 1);
                first = "SELECT " + Map.substr(0, c2);
            }
            sql.push_back(first);
            sql.push_back("FROM " + TableName);
            if (!SQL.empty())
                sql.push_back("WHERE " + SQL);
        }
        query_ = data_->CreateQuery(SessionName, DatabaseName);
        TflProgInfoForm* p = progress.get();
        // The handler holds a bare pointer to the progress form while query_ lives on in the
        // lookup form, so the query has to be closed before progress is reset, as happens below.
        query_->OnProgress = [p](int32_t pct) {
            p->Say("extracting data..." + std::to_string(pct) + "%");
        };
        query_->SetSQL(sql);
        query_->Open();
        progress->Say("transfering to grid");
        // The rows are copied, so sorting, filtering and ticking work on rows_ without the query,
        // which can be closed afterwards.
        rows_->CloneFrom(query_->DataSet(), [p](int32_t pct) {
            p->Say("populating grid..." + std::to_string(pct) + "%");
        });
        progress->Say("final setup");
        recordCount_ = query_->DataSet()->RecordCount();
    }
    const bool scrollBar = recordCount_ > kMaxShownRows;
    const int32_t shown = scrollBar ? kMaxShownRows : recordCount_;
    // From here on column 0 is the tick column and the data begin at FirstDataColumn().
    if (MultiSelect)
        rows_->AddStore(kTickColumn, ltBoolean, 0, true);
    records_->SetCaption("Records: " + std::to_string(recordCount_));
    // One more than the records, for the title row; hence the shifts by one between grid rows and
    // data rows throughout this file.
    selections_->SetRowCount(recordCount_ + 1);
    selections_->SetColCount(std::max(1, rows_->StoreCount()));
    selections_->SetFixedRows(1);
    selections_->SetScrollBars(scrollBar ? ssVertical : ssNone);
    // The panel and the button bar take their places in the form first: a
    // hidden panel keeps its old size, and the columns would be spread over
    // the grid's old width instead of the form's.
    mainPanel_->Show();
    buttonBar_->Show();
    SizeColumns(shown, scrollBar);
    if (query_)
        query_->Close();
    // One entry for each column, the tick column included, so a grid column indexes it directly.
    // SelectionsDrawCell reads it for the titles, so it must be filled before setupComplete_ lets
    // drawing begin.
    filters_.assign(rows_->StoreCount(), {});
    setupComplete_ = true;
    progress.reset();
    ReadMap();
    if (AddRecord && !TableName.empty()) {
        addNewRecord_->SetLeft((buttonBar_->Width() - addNewRecord_->Width()) / 2);
        addNewRecord_->Show();
    }
    // Needs the tick column in place, and UpdateSelInfo follows so that the label counts these
    // ticks.
    if (MultiSelect && !values.empty())
        TickValues(values);
    UpdateSelInfo();
}

// Estimates a width for each column, fits the form to their sum within its limits, then stretches
// or shrinks the columns to fill the grid exactly.
void TkwmFileLookupForm::SizeColumns(int32_t shownRows, bool scrollBar) {
    TCanvas* c = selections_->Canvas();
    // The canvas has to carry the grid's font before measuring, or the widths would belong to
    // another font.
    c->Font()->Assign(*selections_->Font());
    const int32_t n = rows_->StoreCount();
    std::vector<int32_t> widths(n);
    static const std::string sample50 = "XxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXxXx";
    for (int32_t col = 0; col < n; ++col) {
        if (MultiSelect && col == 0) {
            widths[col] = kTickWidth;
            continue;
        }
        // The two extra letters are padding around the title.
        const int32_t w = c->TextWidth("X" + TitleOf(col) + "X");
        int32_t sample = 0;
        switch (rows_->StoreType(col)) {
            case ltString: {
                // As wide as the longest value needs, within the store's
                // size: a query answers every column as long text.
                size_t longest = 0;
                for (int32_t row = 0; row < rows_->RowCount(); ++row)
                    longest = std::max(longest, rows_->Cell(col, row).size());
                // A negative store size counts as 0, since the conversion to an unsigned type
                // would turn it into a huge number.
                const size_t size = static_cast<size_t>(std::max(0, rows_->StoreSize(col)));
                sample = c->TextWidth(sample50.substr(0, std::min({size, longest, sample50.size()})));
                break;
            }
            case ltBoolean:
                sample = 25;
                break;
            case ltInteger:
                sample = c->TextWidth("0123456789");
                break;
            case ltMemo:
                // Memo text is not measured; the column follows its title and gets the margin
                // added below.
                sample = w;
                break;
            case ltDateTime:
                sample = c->TextWidth("X99/99/99 99:99X");
                break;
            case ltDate:
                sample = c->TextWidth("X99/99/99X");
                break;
            case ltTime:
                sample = c->TextWidth("X99:99X");
                break;
            case ltFloat:
            case ltCurrency:
                sample = c->TextWidth("0123456789.00");
                break;
        }
        // The result is the larger of sample and w + 18. For a title of 60, a sample of 70 gives
        // 78 and one of 90 stays 90. The margin leaves space beside the title, where the sort and
        // filter image is drawn.
        widths[col] = sample < w || sample - w < 18 ? w + 18 : sample;
    }
    const int32_t scrollWidth = scrollBar ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    int32_t total = scrollWidth;
    for (int32_t w : widths)
        total += w + 2;
    // The inner max keeps the upper limit from dropping below 150 on a small screen, as clamp
    // requires its bounds in order.
    const int32_t width = std::clamp(total, 150, std::max(150, largestWidth_));
    const int32_t lineWidth = selections_->GridLineWidth();
    // Rows, their grid lines and the title, then the button bar and 8 pixels: ten rows with a line
    // width of 1 give 20 * 11 + 30 + 8 = 258.
    const int32_t height =
        std::min((kRowHeight + lineWidth) * (shownRows + 1) + kButtonBarHeight + 8,
                 std::max(kButtonBarHeight + 8, largestHeight_));
    SetBounds(Left(), Top(), width, height);
    // Lets the grid take its new size now, because its client width is read next.
    mainPanel_->Realign();
    // Spread the columns over the grid's client width.
    const int32_t available = selections_->ClientWidth() - scrollWidth - n * lineWidth;
    // A single column simply takes the whole width, without any scaling.
    if (n == 1) {
        selections_->SetColWidths(0, std::max(0, available));
        return;
    }
    int32_t sum = 0;
    for (int32_t w : widths)
        sum += w;
    // Guards the division below when the widths add up to nothing.
    if (sum <= 0)
        return;
    int32_t used = 0;
    for (int32_t col = 0; col < n; ++col) {
        // Each column keeps its share: widths 100 and 200 with 450 available become 150 and 300.
        widths[col] = static_cast<int32_t>(std::lround(widths[col] * double(available) / sum));
        used += widths[col];
    }
    // Rounding can leave the sum a few pixels off, and this hands out the difference one pixel per
    // column from the left. Three columns of 50 in 200 round to 67 each, 201 together, so the
    // first is cut to 66.
    for (int32_t col = 0; used != available && n > 0; col = (col + 1) % n) {
        widths[col] += used < available ? 1 : -1;
        used += used < available ? 1 : -1;
    }
    for (int32_t col = 0; col < n; ++col)
        selections_->SetColWidths(col, widths[col]);
}

// Turns Map into column numbers. It is either a single key column or "key,display,target", where
// '?' stands for the first data column in the key place and for the second in the display place. A
// displayColumn_ of -1 means that no display text is returned.
void TkwmFileLookupForm::ReadMap() {
    const int32_t first = FirstDataColumn();
    const int32_t stores = rows_->StoreCount();
    auto named = [&](const std::string& name, int32_t fallback) {
        const int32_t i = rows_->IndexOfStore(Trim(name));
        return i >= 0 ? i : fallback;
    };
    if (Map.find(',') != std::string::npos) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            const size_t at = Map.find(',', start);
            // At the last part at is npos, and substr then takes the rest. Empty parts are kept,
            // so a Map with a comma yields at least two parts and parts[1] exists.
            parts.push_back(Map.substr(start, at == std::string::npos ? at : at - start));
            if (at == std::string::npos)
                break;
            start = at + 1;
        }
        keyColumn_ = Trim(parts[0]) == "?" ? first : named(parts[0], first);
        // An unknown display name switches the display text off, whereas an unknown key name falls
        // back to the first data column.
        displayColumn_ = Trim(parts[1]) == "?" ? first + 1 : named(parts[1], -1);
        targetField_ = parts.size() > 2 ? Trim(parts[2]) : std::string();
    } else {
        // A key column that names no store is the first data column (never
        // the tick column).
        keyColumn_ = named(Map, first);
        displayColumn_ = -1;
        targetField_.clear();
    }
    // With "?,?" and a single data column the display would be one past the end; the key column is
    // shown in its place.
    if (displayColumn_ >= stores)
        displayColumn_ = keyColumn_;
}

// Ticks the rows whose first data column matches one of the values. Values without a matching row
// are passed over.
void TkwmFileLookupForm::TickValues(const std::string& values) {
    std::vector<std::string> list;
    // A delimiter counts only when it is one character long and occurs in the text; otherwise
    // there is one value per line. The pieces are not trimmed, so a blank after a delimiter
    // belongs to the next value.
    if (ValueDelimiter.size() == 1 && values.find(ValueDelimiter[0]) != std::string::npos) {
        size_t start = 0;
        while (true) {
            const size_t at = values.find(ValueDelimiter[0], start);
            list.push_back(values.substr(start, at == std::string::npos ? at : at - start));
            if (at == std::string::npos)
                break;
            start = at + 1;
        }
    } else {
        TStringList lines;
        lines.SetText(values);
        for (int32_t i = 0; i < lines.Count(); ++i)
            list.push_back(lines.Strings(i));
    }
    for (const std::string& v : list) {
        const int32_t row = rows_->Locate(FirstDataColumn(), v, false);
        if (row >= 0)
            rows_->SetCell(0, row, "True");
    }
}

// Recounts from the rows instead of adjusting a running number, so it must be called after ticks
// change. Without MultiSelect the count stays 0.
void TkwmFileLookupForm::UpdateSelInfo() {
    selectedCount_ = 0;
    if (MultiSelect)
        for (int32_t row = 0; row < rows_->RowCount(); ++row)
            if (Ticked(row))
                ++selectedCount_;
    selInfo_->SetCaption("Selected: " + std::to_string(selectedCount_));
}

void TkwmFileLookupForm::SelectionsDrawCell(int32_t col, int32_t row, TRect rect) {
    // The grid can ask for painting before Setup is through, when rows_ or filters_ are not ready,
    // and it keeps one column even when there are no stores.
    if (!setupComplete_ || !rows_ || col >= rows_->StoreCount())
        return;
    TCanvas* c = selections_->Canvas();
    if (row == 0) {
        TkwmGradientDraw* title = style_->Title();
        GradientFill(c, rect, title->ColorFrom(), title->ColorTo(), title->Direction(), 255);
        if (MultiSelect && col == 0)
            return;
        c->Brush()->SetStyle(bsClear);
        // Bold is set before the title is measured, as the centring uses that width, and taken off
        // again so that the data rows are drawn in normal type.
        c->Font()->SetStyle({fsBold});
        const std::string t = TitleOf(col);
        c->TextOut(rect.Left + (rect.Width() - c->TextWidth(t)) / 2,
                   rect.Top + (rect.Height() - c->TextHeight(t)) / 2, t);
        c->Font()->SetStyle({});
        int32_t image = -1;
        const bool filtered = !filters_[col].value.empty();
        // The sorted column uses 0 or 1, or 3 or 4 when it is filtered as well; a column that is
        // just filtered uses 2, and -1 draws nothing.
        if (col == sortColumn_)
            image = filtered ? (sortAscending_ ? 3 : 4) : (sortAscending_ ? 0 : 1);
        else if (filtered)
            image = 2;
        if (image >= 0) {
            TBitmap b;
            filterAndSort_->GetBitmap(image, &b);
            // The image stands 12 pixels in from the right edge, centred on its height of 10. Its
            // bottom-left pixel gives the colour that is left transparent, so the gradient shows
            // through.
            DrawBitmapMasked(c, rect.Right - 12, rect.Top + (rect.Height() - 10) / 2, &b,
                             b.Canvas()->Pixels(0, 9));
        }
        return;
    }
    // The title branch leaves the brush clear, and the backgrounds below need a solid one.
    c->Brush()->SetStyle(bsSolid);
    const int32_t dataRow = row - 1;
    // When a filter leaves no rows, the grid still has one row below the title; it is painted
    // blank, as there is no cell to read.
    if (dataRow >= rows_->RowCount()) {
        c->Brush()->SetColor(selections_->Color());
        c->FillRect(rect);
        return;
    }
    // Ticked rows look the same as the current one, so a multiple selection stands out as a whole.
    const bool highlighted = row == selections_->Row() || Ticked(dataRow);
    c->Brush()->SetColor(highlighted ? style_->Highlighting()->Selected()->Color()
                                     : selections_->Color());
    c->FillRect(rect);
    const TkwmLookupType type = rows_->StoreType(col);
    const std::string text = rows_->Cell(col, dataRow);
    // Boolean columns, the tick column among them, show a box instead of their text.
    if (type == ltBoolean) {
        TTickControl tick(selections_);
        TRect box;
        DrawTick(c, rect, tick, box, true,
                 IsAffirmativeText(text) ? TTickState::tiChecked : TTickState::tiUnchecked,
                 clBlack);
        return;
    }
    // The background is already filled, so the text is drawn without one of its own.
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(highlighted ? style_->Highlighting()->Selected()->FontColor()
                                    : selections_->Font()->Color());
    const int32_t y = rect.Top + (rect.Height() - c->TextHeight(text)) / 2;
    int32_t x = rect.Left + 2;
    // Numbers are set against the right edge so that their digits line up; other text starts at
    // the left.
    if (type == ltInteger || type == ltFloat || type == ltCurrency)
        x = rect.Right - 2 - c->TextWidth(text);
    c->TextRect(rect, x, y, text);
}

// Collects the key and display texts and hands them to OnChoice. With no row to choose from, or no
// ticks, both are empty and OnChoice is called all the same. Closing the form is left to the
// receiver.
void TkwmFileLookupForm::MakeChoiceClick(TObject*) {
    std::string key, display;
    if (!MultiSelect) {
        const int32_t row = selections_->Row() - 1;
        if (row >= 0 && row < rows_->RowCount()) {
            key = rows_->Cell(keyColumn_, row);
            if (displayColumn_ >= 0)
                display = rows_->Cell(displayColumn_, row);
        }
    } else if (selectedCount_ > 0 || [this] {
                   for (int32_t r = 0; r < rows_->RowCount(); ++r)
                       if (Ticked(r))
                           return true;
                   return false;
               }()) {
        // Replaces the column filters by one on the ticks, so ticked rows that a column filter was
        // hiding are part of the result too. Dropping the sort keeps the order of the values
        // independent of the title last clicked.
        sortColumn_ = -1;
        rows_->SetSort("");
        filterText_ = std::string(kTickColumn) + " = TRUE";
        rows_->SetFilter(filterText_);
        for (int32_t row = 0; row < rows_->RowCount(); ++row) {
            // The delimiter goes between values only: keys A and C with ';' give "A;C". Display
            // texts are joined in step, so both lists have the same order.
            if (row > 0) {
                key += ValueDelimiter;
                if (displayColumn_ >= 0)
                    display += ValueDelimiter;
            }
            key += rows_->Cell(keyColumn_, row);
            if (displayColumn_ >= 0)
                display += rows_->Cell(displayColumn_, row);
        }
    }
    if (OnChoice)
        OnChoice(key, display, targetField_);
}

void TkwmFileLookupForm::ForgetItClick(TObject*) {
    Close();
}

void TkwmFileLookupForm::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
    // While the panel for a new record is open, Enter is not a choice and keeps its normal course.
    // Otherwise the key is emptied so that the grid does not act on it as well.
    if (Key == VK_RETURN && !inserting_->Visible()) {
        Key = 0;
        MakeChoiceClick(this);
    }
}

void TkwmFileLookupForm::SelectionsDblClick(TObject*) {
    // With MultiSelect a double click is two clicks on a tick or a row, so it must not end the
    // choice.
    if (!MultiSelect)
        MakeChoiceClick(this);
}

void TkwmFileLookupForm::FormClose(TObject*, TCloseAction&) {
    // Stopped first, so that no pending jump fires on a form that is closing.
    tryAndFind_->SetEnabled(false);
    if (CloseCallback)
        CloseCallback(this, CloseTag);
}

// Sorts the clicks by place: the title of the tick column, a tick, a data cell, or another title,
// where the right button filters and other buttons sort.
void TkwmFileLookupForm::SelectionsMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t X,
                                           int32_t Y) {
    if (!setupComplete_)
        return;
    int32_t col = -1, row = -1;
    selections_->MouseToCell(X, Y, col, row);
    if (col < 0 || row < 0)
        return;
    if (MultiSelect && col == 0 && row == 0) {
        // Looks for a tick before changing one, since the answer decides for the whole column:
        // with 3 of 10 rows ticked the first click clears them and the next ticks all 10. It
        // reaches the rows that rows_ currently holds.
        bool any = false;
        for (int32_t r = 0; r < rows_->RowCount() && !any; ++r)
            any = Ticked(r);
        for (int32_t r = 0; r < rows_->RowCount(); ++r)
            rows_->SetCell(0, r, any ? "False" : "True");
        selections_->Invalidate();
        UpdateSelInfo();
        return;
    }
    if (row > 0) {
        // This is the blank row that remains when a filter lets nothing through.
        if (row - 1 >= rows_->RowCount())
            return;
        if (MultiSelect && col == 0) {
            rows_->SetCell(0, row - 1, Ticked(row - 1) ? "False" : "True");
            selections_->Invalidate();
            UpdateSelInfo();
        } else {
            // Keeps the row's first data value, not its number, because sorting and filtering
            // change the numbers.
            rememberedRow_ = rows_->Cell(FirstDataColumn(), row - 1);
        }
        return;
    }
    if (Button == mbRight)
        OpenColumnFilter(col);
    else
        SortByColumn(col);
}

void TkwmFileLookupForm::LocateRemembered() {
    // If the remembered value is not among the rows, the grid's current row stays as it is.
    const int32_t row = rows_->Locate(FirstDataColumn(), rememberedRow_, false);
    if (row >= 0)
        selections_->SetRow(row + 1);
}

void TkwmFileLookupForm::SortByColumn(int32_t col) {
    rows_->SetSort("");
    // A newly clicked column starts ascending, and another click on the same one reverses it.
    if (col != sortColumn_) {
        sortColumn_ = col;
        sortAscending_ = true;
    } else {
        sortAscending_ = !sortAscending_;
    }
    // Uses the store's full caption, since TitleOf may have removed its underscore and would then
    // name no column.
    rows_->SetSort(rows_->Caption(col) + (sortAscending_ ? " ASC" : " DESC"));
    selections_->Invalidate();
    LocateRemembered();
}

// Gathers typed characters into a search text for the text column under the mouse, not the one
// with the focus. The search itself waits for TryAndFindTimer, so a quickly typed word causes one
// search instead of one per letter.
void TkwmFileLookupForm::SelectionsKeyPress(TObject*, char& Key) {
    tryAndFind_->SetEnabled(false);
    const TPoint mouse = selections_->ScreenToClient(GetCursorPos());
    int32_t col = -1, row = -1;
    selections_->MouseToCell(mouse.X, mouse.Y, col, row);
    if (setupComplete_ && col >= 0 && col < rows_->StoreCount() &&
        IsTextType(rows_->StoreType(col)) && !(MultiSelect && col == 0)) {
        jumpText_ += AnsiLowerCase(std::string(1, Key));
        jumpColumn_ = col;
        const TRect title = selections_->CellRect(col, 0);
        // The typed text is shown over the title of the column being searched, at least 40 pixels
        // wide.
        lookingFor_->SetBounds(selections_->Left() + title.Left, selections_->Top() + title.Top,
                               std::max(title.Width(), 40), kRowHeight);
        lookingFor_->SetCaption(jumpText_);
        lookingFor_->Show();
        lookingFor_->BringToFront();
        tryAndFind_->SetEnabled(true);
    }
    // The grid gets no characters, whether or not they were used for a jump.
    Key = 0;
}

void TkwmFileLookupForm::TryAndFindTimer(TObject*) {
    // Makes the timer fire once per pause. The text and column are then reset whether or not a row
    // was found, so the next key starts a new search.
    tryAndFind_->SetEnabled(false);
    if (jumpColumn_ >= 0 && !jumpText_.empty()) {
        const int32_t row = rows_->Locate(jumpColumn_, jumpText_, true);
        if (row >= 0)
            selections_->SetRow(row + 1);
    }
    jumpText_.clear();
    jumpColumn_ = -1;
    lookingFor_->Hide();
}

// --- column filters -------------------------------------------------------------------

void TkwmFileLookupForm::OpenColumnFilter(int32_t col) {
    if (MultiSelect && col == 0)
        return;
    uint8_t kind = TkwmDBColumnFilterForm::ckText;
    switch (rows_->StoreType(col)) {
        case ltBoolean:
            kind = TkwmDBColumnFilterForm::ckBoolean;
            break;
        case ltInteger:
            kind = TkwmDBColumnFilterForm::ckInteger;
            break;
        case ltFloat:
        case ltCurrency:
            kind = TkwmDBColumnFilterForm::ckNumber;
            break;
        case ltDateTime:
            kind = TkwmDBColumnFilterForm::ckDateTime;
            break;
        case ltDate:
            kind = TkwmDBColumnFilterForm::ckDate;
            break;
        case ltTime:
            kind = TkwmDBColumnFilterForm::ckTime;
            break;
        default:
            break;
    }
    auto* f = new TkwmDBColumnFilterForm(this);
    f->SetKind(kind);
    // The tag carries the column number to ApplyColumnFilter.
    f->CompValue()->SetTag(col);
    TStrings* choices = f->CompTest()->Items();
    const ColumnFilterState& current = filters_[col];
    if (kind == TkwmDBColumnFilterForm::ckText) {
        choices->Add("contains");
        choices->Add("starts");
        std::string v = current.value;
        bool contains = true;
        if (!v.empty()) {
            v = AnsiDequotedStr(v, '\'');
            // Undoes the pattern that ApplyColumnFilter stored: '%ab%' in quotes is "contains"
            // with the text ab, and 'ab%' is "starts" with the same text. An unfiltered column
            // offers "contains".
            contains = !v.empty() && v[0] == '%';
            if (!v.empty() && v.front() == '%')
                v.erase(0, 1);
            if (!v.empty() && v.back() == '%')
                v.pop_back();
            f->CompValue()->SetText(v);
        }
        f->CompTest()->SetChecked(contains ? 0 : 1, true);
    } else if (kind == TkwmDBColumnFilterForm::ckBoolean) {
        f->CompValue()->Hide();
        choices->Add("ticked");
        choices->Add("unticked");
        f->CompTest()->SetChecked(current.value.empty() || current.value == "TRUE" ? 0 : 1, true);
    } else {
        f->CompTest()->SetHeight(49);
        choices->Add(">=");
        choices->Add("<=");
        choices->Add("=");
        int32_t checked = 0;
        if (!current.value.empty()) {
            f->CompValue()->SetText(AnsiDequotedStr(current.value, '\''));
            // A stored test that is not in the list gives -1, which max turns into the first
            // entry.
            checked = std::max(0, choices->IndexOf(current.test));
        }
        f->CompTest()->SetChecked(checked, true);
    }
    f->SetClientHeight(f->CompTest()->Height() +
                       (f->CompValue()->Visible() ? f->CompValue()->Height() : 0) +
                       f->Panel1()->Height());
    // Both buttons share one handler, which tells them apart by the sender.
    f->FilterOn()->OnClick = [this](TObject* s) { ApplyColumnFilter(s); };
    f->FilterOff()->OnClick = [this](TObject* s) { ApplyColumnFilter(s); };
    const TRect title = selections_->CellRect(col, 0);
    const TPoint at = selections_->ClientToScreen({title.Left, title.Bottom});
    // The form is never narrower than its buttons, even under a slim column.
    const int32_t buttons = f->ForgetIt()->Left() + f->ForgetIt()->Width() + 4;
    const int32_t width = std::max(title.Width(), buttons);
    filterForm_ = f;
    // filterForm_ is valid just while DropDownAt runs; the destructor empties it even when an
    // exception leaves the function, and ApplyColumnFilter does nothing without it.
    struct Reset {
        TkwmDBColumnFilterForm*& slot;
        ~Reset() { slot = nullptr; }
    } reset{filterForm_};
    f->DropDownAt(selections_, at.X, at.Y, width, -1);
}

// Checks the entry, stores it as the column's state, rebuilds the whole filter and puts the grid
// back on the row it stood on if that row is still there.
void TkwmFileLookupForm::ApplyColumnFilter(TObject* Sender) {
    TkwmDBColumnFilterForm* f = filterForm_;
    if (!f)
        return;
    const int32_t col = f->CompValue()->Tag();
    const int32_t current = selections_->Row() - 1;
    // Must be read before the filter changes, because afterwards the row number may belong to
    // another record.
    if (current >= 0 && current < rows_->RowCount())
        rememberedRow_ = rows_->Cell(FirstDataColumn(), current);
    ColumnFilterState& state = filters_[col];
    if (Sender == f->FilterOff()) {
        state = {};
    } else {
        const uint8_t kind = f->Kind();
        const std::string value = Trim(f->CompValue()->Text());
        double number = 0;
        TDateTime when = 0;
        bool valid = true;
        switch (kind) {
            case TkwmDBColumnFilterForm::ckInteger: {
                int64_t i = 0;
                valid = TryStrToInt64(value, i);
                break;
            }
            case TkwmDBColumnFilterForm::ckNumber:
                valid = TryStrToFloat(value, number);
                break;
            case TkwmDBColumnFilterForm::ckDateTime:
                valid = TryStrToDateTime(value, when);
                break;
            case TkwmDBColumnFilterForm::ckDate:
                valid = TryStrToDate(value, when);
                break;
            case TkwmDBColumnFilterForm::ckTime:
                valid = TryStrToTime(value, when);
                break;
            default:
                break;
        }
        // The return comes before the form closes and before the state is touched, so the user can
        // correct the entry and the old filter stays in force. An empty number or date counts as
        // invalid as well.
        if (!valid) {
            MessageDlg("Invalid filter condition", mtError, {mbOK});
            return;
        }
        const int32_t checked = f->CheckedTest();
        if (kind == TkwmDBColumnFilterForm::ckBoolean) {
            state = {"=", checked == 0 ? "TRUE" : "FALSE"};
        } else if (kind == TkwmDBColumnFilterForm::ckText) {
            if (value.empty()) {
                // An empty text is no condition: the column's filter goes.
                f->CompValue()->SetText("");
                state = {};
            } else {
                // "ab" becomes like '%ab%', or like 'ab%' when the second test is checked;
                // QuotedStr doubles quotes within the text.
                state = {"like", QuotedStr(checked == 1 ? value + "%" : "%" + value + "%")};
            }
        } else {
            // Dates and times are quoted: a date-time holds a blank, which
            // would otherwise split it into two words of the filter.
            const bool quoted = kind == TkwmDBColumnFilterForm::ckDateTime ||
                                kind == TkwmDBColumnFilterForm::ckDate ||
                                kind == TkwmDBColumnFilterForm::ckTime;
            // The text goes into the filter as typed, the parsed value having served for the check
            // only. With no test checked, ">=" is used.
            state = {checked >= 0 ? f->CompTest()->Items()->Strings(checked) : ">=",
                     quoted ? QuotedStr(value) : value};
        }
    }
    f->Close();
    RebuildFilter();
    const int32_t row = rows_->Locate(FirstDataColumn(), rememberedRow_, false);
    // At least two rows, as the fixed title row needs an ordinary row beside it;
    // SelectionsDrawCell leaves that one blank when there are no data.
    selections_->SetRowCount(std::max(2, rows_->RowCount() + 1));
    if (rows_->RowCount() > 0)
        selections_->SetRow(row >= 0 ? row + 1 : 1);
    selections_->Invalidate();
}

// Joins the conditions of all columns, for instance "NAME like '%ab%' AND QTY >= 5". An empty
// value marks a column without a filter, and when no column has one the empty text lifts the
// filter.
void TkwmFileLookupForm::RebuildFilter() {
    filterText_.clear();
    for (int32_t col = 0; col < static_cast<int32_t>(filters_.size()); ++col) {
        if (filters_[col].value.empty())
            continue;
        if (!filterText_.empty())
            filterText_ += " AND ";
        filterText_ += rows_->Caption(col) + " " + filters_[col].test + " " + filters_[col].value;
    }
    rows_->SetFilter(filterText_);
}
