#pragma once
// TkwmDBGrid: the system's data-aware grid. Over the DB grid it adds
// extended options, a grid style (title gradient and height, zebra stripes,
// row highlighting, scroll bar policy), its own indicator images, columns
// with sort and filter marks, memo display modes, check-box Booleans and
// editor parameters, columns stretched to the client width, data columns
// that stay fixed, its own multi-row selection with keyboard and mouse
// extension, cell and title hints, and the in-place cell editor
// TkwmDBCellEditor that opens a drop-down picker chosen per column.
//
// The grid paints every cell itself: for each cell it fills one
// TDBCellProperties record, lets OnGetCellParams change it, and draws from
// the record alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/kwmdbgridcelleditor.h"
#include "controls/kwmgridsupport.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/dbgrids.h"

enum class TExOption : uint8_t {
    eoAutoWidth,
    eoBooleanAsCheckBox,
    eoCheckBoxSelect,
    eoCellHint,
    eoDisableDelete,
    eoDisableInsert,
    eoDrawGraphicField,
    eoENTERlikeTAB,
    eoFixedLikeColumn,
    eoKeepSelection,
    eoRowSizing,
    eoSelectedTitle,
    eoShowGlyphs,
    eoTitleButtons,
    eoTitleLines,
    eoHideNoDataMsg,
    eoAutoEditDropDown,
    eoShowNullCheckState,
    eoNoQuickSelectAll
};
using enum TExOption;
using TExOptions = TSet<TExOption>;

enum class TAEField : uint8_t {
    aefAll,
    aefString,
    aefFixedChar,
    aefInteger,
    aefFloat,
    aefBCD,
    aefMemo,
    aefDate,
    aefTime,
    aefDateTime
};
using enum TAEField;
using TAEFields = TSet<TAEField>;

// The indicator image of a row; values below indNone index the grid's
// indicator images.
enum class TkwmIndicatorType : uint8_t {
    indCurrentRow,
    indEdit,
    indInsert,
    indSelectedCurrentRow,
    indSelected,
    indNone
};
using enum TkwmIndicatorType;

enum class TBulkSelect : uint8_t { bsmAll, bsmNone };
using enum TBulkSelect;
enum class TkwmSortType : uint8_t { stNone, stAscending, stDescending };
using enum TkwmSortType;
enum class TkwmTextEllipsis : uint8_t { teNone, teEnd, teMiddle };
using enum TkwmTextEllipsis;
enum class TMemoTextDisplay : uint8_t { mtdStandard, mtdFull, mtdCropped, mtdLine1, mtdPMark };
using enum TMemoTextDisplay;

// What a grid cell is drawn from; refilled for every painted cell and
// handed to OnGetCellParams.
struct TDBCellProperties {
    TGridDrawState State;
    uint8_t CheckKind = 0;   // 0 text, 1 check box, 2 image from Images
    uint8_t CheckState = 0;  // 0 unchecked, 1 checked, 2 null (grayed)
    bool TitleLines = false;
    TkwmIndicatorType Indicator = indNone;
    bool Filtered = false;
    bool Editable = false;
    bool YesIsTick = true;
    bool SkipContent = false;  // background, lines and marks only
    bool Gradient = false;     // background is the title gradient
    TFont* Font = nullptr;     // the grid's cell font
    TColor Color = clWindow;
    TAlignment Alignment = taLeftJustify;
    TAlignment GlyphAlign = taCenter;
    uint8_t Layout = 2;  // 0 top, 1 bottom, 2 centre
    std::string Text;
    int32_t ImageIndex = -1;
    TkwmSortType SortType = stNone;
    bool Highlighted = false;
    bool Framed = false;
    TColor FrameColor = clSilver;
    int32_t FrameWidth = 1;
    bool FrameTop = false, FrameBottom = false, FrameLeft = false, FrameRight = false;
};

class TkwmDBGrid;

class TkwmDBColumn : public TColumn {
    VOD_CLASS(TkwmDBColumn, TColumn)

public:
    explicit TkwmDBColumn(TCollection* collection);
    ~TkwmDBColumn() override;

    TkwmDBGrid* KwmGrid() const;
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool v);
    // Outside fitting, a new width makes every column's base width follow
    // the current widths again.
    void SetWidth(int32_t value) override;
    bool UseImages() const { return useImages_; }
    void SetUseImages(bool v) { useImages_ = v; }
    TkwmSortType SortType() const { return sortType_; }
    void SetSortType(TkwmSortType v);
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t v) { tag_ = v; }
    TkwmTextEllipsis TextEllipsis() const { return textEllipsis_; }
    void SetTextEllipsis(TkwmTextEllipsis v) { textEllipsis_ = v; }
    bool FixedWidth() const { return fixedWidth_; }
    void SetFixedWidth(bool v) { fixedWidth_ = v; }
    TMemoTextDisplay MemoTextDisplay() const { return memoTextDisplay_; }
    void SetMemoTextDisplay(TMemoTextDisplay v) { memoTextDisplay_ = v; }
    bool ForceHint() const { return forceHint_; }
    void SetForceHint(bool v) { forceHint_ = v; }
    TkwmDBEditParams* EditorParams() const { return editorParams_.get(); }
    void SetEditorParams(TkwmDBEditParams* v);
    TAlignment gAlignH() const { return gAlignH_; }
    void SetgAlignH(TAlignment v) { gAlignH_ = v; }
    // The width automatic sizing starts from; -1 = not yet taken.
    int32_t BaseWidth() const { return baseWidth_; }
    void SetBaseWidth(int32_t v) { baseWidth_ = v; }

    TkwmEditProgEvent EditProg;
    TkwmEditResultEvent OnEditResult;

    void Assign(const TPersistent* source) override;
    void RestoreDefaults() override;

private:
    bool filtered_ = false;
    bool useImages_ = false;
    TkwmSortType sortType_ = stNone;
    int32_t tag_ = 0;
    TkwmTextEllipsis textEllipsis_ = teNone;
    bool fixedWidth_ = false;
    TMemoTextDisplay memoTextDisplay_ = mtdCropped;
    bool forceHint_ = false;
    std::unique_ptr<TkwmDBEditParams> editorParams_;
    TAlignment gAlignH_ = taCenter;
    int32_t baseWidth_ = -1;
};

class TkwmDBGridColumns : public TDBGridColumns {
    VOD_CLASS(TkwmDBGridColumns, TDBGridColumns)

public:
    explicit TkwmDBGridColumns(TCustomDBGrid* grid);
    TkwmDBColumn* Add() { return static_cast<TkwmDBColumn*>(TDBGridColumns::Add()); }
    TkwmDBColumn* GetColumn(int32_t index) const {
        return static_cast<TkwmDBColumn*>(Items(index));
    }
};

using TkwmGetIndicatorEvent =
    std::function<void(TObject* Sender, TBitmap*& Bmp, TkwmIndicatorType IndicatorType)>;
using TkwmIndicatorClickEvent =
    std::function<void(TObject* Sender, TMouseButton Button, int32_t RowClicked)>;
using TkwmGetCellParamsEvent = std::function<void(TObject* Sender, TField* Field, int32_t ACol,
                                                  int32_t ARow, TDBCellProperties& CellProps)>;
using TkwmGetEditParamsEvent =
    std::function<void(TObject* Sender, TkwmDBColumn*& EditColumn, int32_t ACol, int32_t ARow,
                       TkwmDBEditParams* EditProps, bool& Continue)>;
using TkwmHintEvent = std::function<void(TObject* Sender, TColumn* Column, std::string& HintStr,
                                         THintInfo& HintInfo, bool& ForceDisplay)>;
using TkwmBulkSelectEvent = std::function<void(TObject* Sender, TBulkSelect SelectType)>;
using TkwmDrawColumnTitleEvent = std::function<void(
    TObject* Sender, const TRect& Rect, int32_t DataCol, TColumn* Column, TGridDrawState State)>;
using TkwmSortChangedEvent = std::function<void(TObject* Sender, TColumn* Column)>;

class TkwmDBGrid : public TDBGrid {
    VOD_CLASS(TkwmDBGrid, TDBGrid)

public:
    static constexpr const char* kNoDataText = "<No data to display>";
    static constexpr int32_t kIndicatorWidth = 11;
    static const TExOptions kDefaultExOptions;
    static const TDBGridOptions kDefaultOptions;

    explicit TkwmDBGrid(TComponent* owner);
    ~TkwmDBGrid() override;

    // --- settings -------------------------------------------------------------
    TAEFields AEFieldList() const { return aeFieldList_; }
    void SetAEFieldList(TAEFields v) { aeFieldList_ = v; }
    TAddictSpell* AddictSpell() const { return addictSpell_; }
    void SetAddictSpell(TAddictSpell* v) { addictSpell_ = v; }
    TkwmDBGridStyle* GridStyle() const { return gridStyle_.get(); }
    // Copies the settings; the grid keeps its own style object.
    void SetGridStyle(TkwmDBGridStyle* v);
    TColor GridLineColour() const { return gridLineColour_; }
    void SetGridLineColour(TColor v);
    TExOptions ExOptions() const { return exOptions_; }
    void SetExOptions(TExOptions v);
    const std::string& HintField() const { return hintField_; }
    void SetHintField(const std::string& v) { hintField_ = v; }
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* v);
    TDBGridOptions Options() const override;
    void SetOptions(TDBGridOptions value) override;
    // Data columns that stay fixed at the left.
    int32_t FixedCols() const;
    void SetFixedCols(int32_t value);
    int32_t WidthOfIndicator() const { return widthOfIndicator_; }
    void SetWidthOfIndicator(int32_t value);
    int32_t DefaultRowHeight() const override { return DefaultRowHeightValue(); }
    void SetDefaultRowHeight(int32_t value) override;
    void SetScrollBars(TScrollStyle value) override;
    bool YesIsTick() const { return yesIsTick_; }
    void SetYesIsTick(bool v);
    bool MultiSelect() const { return multiSelect_; }

    // --- operations ---------------------------------------------------------
    virtual void FitColumnsToWidth();
    void ResetColumnBaseWidths();
    void RefitColumns();
    TkwmDBGridColumns* GetColumns() const { return static_cast<TkwmDBGridColumns*>(Columns()); }
    void HideCellEditor() { HideEditor(); }
    int32_t GetMouseRecNo();
    int32_t GetMouseDataCol() const;
    int32_t GetMouseDataRow() const;
    void SelectAll();
    void UnselectAll();
    void InvertSelection();
    void ToggleCurrentRow();
    void DeleteRecords();
    // Prepares the cell editor for the current cell and column; true when
    // the column's picker should open at once.
    bool PrepareCellEditor(TkwmDBColumn* column);
    TkwmDBCellEditor* CellEditor() const;
    // The cell the editor was last prepared for ((-1, -1): none).
    TGridCoord PreparedCell() const { return editorCell_; }
    // Fills the cell properties of a cell as painting does (without drawing).
    const TDBCellProperties& FillCellProps(int32_t ACol, int32_t ARow, TGridDrawState state);
    const TDBCellProperties& CellProps() const { return cellProps_; }
    // Whether the column shows its Boolean field as a check box.
    bool IsCheckBoxColumn(const TColumn* column) const;
    // The indicator image list (built-in images, index = TkwmIndicatorType).
    TImageList* IndicatorImages() const { return indicatorImages_.get(); }
    // The check-box image size read from the system.
    static TPoint CheckBoxSize();
    // The title mark bitmap for a column's filter and sort settings (nullptr:
    // no mark).
    static const char* TitleMarkName(bool filtered, TkwmSortType sort);
    // A memo's cell text by display mode, from its display text and its
    // whole text.
    static std::string MemoDisplayText(TMemoTextDisplay mode, const std::string& displayText,
                                       const std::string& whole);
    // The text the in-place editor starts with for column's memo field of
    // value whole, given the base text the data grid offers.
    std::string MemoEditText(TColumn* column, const std::string& text,
                             const std::string& whole) const;
    // The memo value for text typed into the editor of column: where the
    // column shows line breaks as " \xA7 ", those marks are line breaks
    // again.
    std::string MemoTextFromEdit(TColumn* column, const std::string& typed) const;
    // Whether the last paint drew the no-data message.
    bool NoDataMessageShown() const { return noDataShown_; }

    // --- events ---------------------------------------------------------------
    TkwmGetIndicatorEvent OnGetIndicator;
    TkwmIndicatorClickEvent OnIndicatorClick;
    TNotifyEvent OnRightClickTitle;
    TDBGridClickEvent OnRightClick;
    TkwmGetCellParamsEvent OnGetCellParams;
    TkwmGetEditParamsEvent OnGetEditParams;
    TkwmHintEvent OnCellHint;
    TkwmHintEvent OnTitleHint;
    TNotifyEvent OnChangeSelection;
    TkwmBulkSelectEvent OnStartBulkSelect;
    TkwmDrawColumnTitleEvent OnDrawColumnTitle;
    TkwmSortChangedEvent OnSortChanged;
    TNotifyEvent OnColWidthsChanged;

    void Notification(TComponent* component, TOperation operation) override;
    TRect ClientRect() const override;

protected:
    friend class TkwmDBColumn;
    friend class TkwmDBCellEditor;
    // The grid's columns: a TkwmDBGridColumns of TkwmDBColumn items, handed
    // to the base grid as it is constructed.
    static std::unique_ptr<TDBGridColumns> CreateColumns(TCustomDBGrid* grid);
    TInplaceEdit* CreateEditor() override;
    void UpdateData() override;
    void LinkActive(bool value) override;
    void LayoutChanged() override;
    void SetColumnAttributes() override;
    void Scroll(int32_t distance) override;
    void ColExit() override;
    void CellClick(TColumn* column) override;
    bool HighlightCell(int32_t dataCol, int32_t dataRow, const std::string& value,
                       TGridDrawState state) override;
    bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) override;
    bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) override;
    bool AcquireFocus() override;

    void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
    bool CanEditShow() const override;
    // Shows the cell editor; an editor made by this showing is prepared
    // for its cell before it takes any key.
    void ShowEditor() override;
    std::string GetEditText(int32_t ACol, int32_t ARow) override;
    void ColWidthsChanged() override;
    void SizeChanged(int32_t oldColCount, int32_t oldRowCount) override;
    void TopLeftChanged() override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept) override;
    void Paint() override;
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void Loaded() override;
    void WMHScroll(TMessage& m) override;
    void WMNCCalcSize(TMessage& m) override;
    void WMSize(TMessage& m) override;
    void CMHintShow(TMessage& m) override;
    void DefaultHandler(TMessage& message) override;

private:
    // --- selection (keys) ----------------------------------------------------
    void ClearSelection();
    void RangeStep(int32_t distance, bool extend, TShiftState shift);
    void FixedCellClick(TMouseButton button, TShiftState shift, TColumn* column);
    bool CellTakesInput(TColumn* column) const;
    void RaiseChangeSelection();
    void SelectRange(bool invert);
    bool HasActiveData() const;
    // --- layout ---------------------------------------------------------------
    int32_t IndicatorOffsetOf() const;
    int32_t WideIndicatorWidth() const;
    void ApplyTitleHeight();
    void ApplyTitleLines();
    void KeepCursorOutOfFixedColumns(int32_t previousCol);
    // --- painting ---------------------------------------------------------------
    void ApplyColourRules(TColumn* column, int32_t ACol, int32_t ARow, bool selected,
                          bool currentRow, TGridDrawState state);
    void ApplyPlainColours(int32_t ARow);
    int32_t ExpectedTitleHeight() const;
    TkwmIndicatorType IndicatorFor(bool f, bool currentRow) const;
    std::string CellText(TColumn* column) const;
    void DrawCellText(const TRect& r);
    void DrawCheckBox(const TRect& r);
    void DrawImage(const TRect& r);
    void DrawIndicator(const TRect& r);
    void DrawTitleMark(const TRect& r, TColumn* column);
    bool RowIsSelected() const;
    // --- hints -------------------------------------------------------------------
    bool ComputeHint(THintInfo& info);
    void ReleaseTitleButton();

    TAEFields aeFieldList_{aefAll};
    TAddictSpell* addictSpell_ = nullptr;
    std::unique_ptr<TkwmDBGridStyle> gridStyle_;
    TColor gridLineColour_ = clSilver;
    TExOptions exOptions_;
    std::string hintField_;
    TImageList* images_ = nullptr;
    int32_t widthOfIndicator_ = kIndicatorWidth;
    bool yesIsTick_ = true;

    TFont cellFont_;  // the font cells are painted with
    std::unique_ptr<TImageList> indicatorImages_;
    TDBCellProperties cellProps_;

    bool multiSelect_ = false;
    bool rangeAnchorSet_ = false;
    TBookmark anchorBookmark_;
    TBookmark pressBookmark_;
    int32_t requestedFixedCols_ = 0;
    bool fittingColumns_ = true;
    bool showEditorAfterLoading_ = false;
    TGridCoord editorCell_{-1, -1};
    // PrepareCellEditor's runs and last answer, so one click prepares its
    // cell once (a refusal it announces is announced once).
    uint32_t prepareRuns_ = 0;
    bool lastPrepared_ = false;
    bool DoPrepareCellEditor(TkwmDBColumn* column);
    bool titlePressed_ = false;
    int32_t pressedTitleCol_ = -1;
    bool titleDrawnPressed_ = false;
    bool rightButtonSizing_ = false;
    bool layingOut_ = false;
    bool noDataShown_ = false;
};

// Registers TkwmDBColumn and TkwmDBGridColumns with the class registry (done
// once at start-up; repeated calls do nothing).
void RegisterKwmDBGridClasses();
