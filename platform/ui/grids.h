#pragma once
// Grids: TCustomGrid (a painted table of cells with fixed rows and columns
// at the top and left, a current cell, a selection, scrolling, sizing and
// moving of rows and columns, and an in-place editor), TDrawGrid (cells
// painted by OnDrawCell) and TStringGrid (cells holding text).
//
// Geometry: cell (c, r) is ColWidths(c) by RowHeights(r) pixels; after each
// column comes a vertical grid line of GridLineWidth pixels when lines are
// shown for it (goFixedVertLine for fixed columns, goVertLine for the
// others), after each row a horizontal one likewise. The fixed columns are
// always at the left and the fixed rows at the top; the scrolling part
// starts with LeftCol and TopRow. CellRect gives a cell's rectangle
// without its lines.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/enumset.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/controls.h"
#include "platform/ui/edits.h"
#include "platform/ui/forms.h"
#include "platform/ui/types.h"

// The thumb position a WM_VSCROLL or WM_HSCROLL message carries above its
// code (all of it, not only 16 bits).
int32_t ScrollPosOf(const TMessage& m);

class QScrollBar;
class TCustomGrid;

// A grid setting or index out of range.
VOD_DECLARE_EXCEPTION(EInvalidGridOperation, Exception);

enum class TGridOption {
    goFixedVertLine,
    goFixedHorzLine,
    goVertLine,
    goHorzLine,
    goRangeSelect,
    goDrawFocusSelected,
    goRowSizing,
    goColSizing,
    goRowMoving,
    goColMoving,
    goEditing,
    goTabs,
    goRowSelect,
    goAlwaysShowEditor,
    goThumbTracking
};
using enum TGridOption;
using TGridOptions = TSet<TGridOption>;

enum class TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using enum TGridDrawStateItem;
using TGridDrawState = TSet<TGridDrawStateItem>;

enum class TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };
using enum TGridState;

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
using enum TScrollStyle;

// Scroll-bar messages: WParam holds the request, and for the thumb requests
// the position in its high 16 bits.
constexpr intptr_t SB_LINEUP = 0;
constexpr intptr_t SB_LINEDOWN = 1;
constexpr intptr_t SB_PAGEUP = 2;
constexpr intptr_t SB_PAGEDOWN = 3;
constexpr intptr_t SB_THUMBPOSITION = 4;
constexpr intptr_t SB_THUMBTRACK = 5;
constexpr intptr_t SB_TOP = 6;
constexpr intptr_t SB_BOTTOM = 7;
constexpr intptr_t SB_ENDSCROLL = 8;
constexpr int32_t SB_HORZ = 0;
constexpr int32_t SB_VERT = 1;
// Sent before the grid lays out its scroll bars; the handler may change
// the WS_HSCROLL and WS_VSCROLL bits of the window style (WindowStyle).
constexpr uint32_t WM_NCCALCSIZE = 0x0083;

struct TGridCoord {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

struct TGridRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TGridRect&, const TGridRect&) = default;
};

using TDrawCellEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, TRect Rect,
                                          TGridDrawState State)>;
using TSelectCellEvent =
    std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect)>;
using TGetEditEvent =
    std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, std::string& Value)>;
using TSetEditEvent =
    std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, const std::string& Value)>;
using TMovedEvent = std::function<void(TObject* Sender, int32_t FromIndex, int32_t ToIndex)>;

// The editor a grid shows over its current cell. Keys that move in the
// grid (Up, Down, PgUp, PgDn, Tab, Enter, Esc) go to the grid; every change
// of the text is handed to the grid's SetEditText.
class TInplaceEdit : public TCustomMaskEdit {
    VOD_CLASS(TInplaceEdit, TCustomMaskEdit)

public:
    explicit TInplaceEdit(TComponent* owner);
    TCustomGrid* Grid() const { return grid_; }
    // Places the editor over a cell rectangle (grid client coordinates) and
    // shows it.
    void Move(const TRect& loc);
    void UpdateLoc(const TRect& loc);
    // Reloads the text from the grid's GetEditText for its current cell.
    virtual void UpdateContents();
    void Deselect();

protected:
    friend class TCustomGrid;
    // The editor's window moved or changed size.
    virtual void BoundsChanged() {}
    // An editor that hides with the focus hands it to its grid first, so
    // the window system never passes it on to the next window of the form.
    void CMVisibleChanged(TMessage& m) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void Change() override;
    void DblClick() override;
    void WMGetDlgCode(TMessage& m) override;

private:
    TCustomGrid* grid_ = nullptr;
    bool loading_ = false;
};

class TCustomGrid : public TCustomControl {
    VOD_CLASS(TCustomGrid, TCustomControl)

public:
    explicit TCustomGrid(TComponent* owner);
    ~TCustomGrid() override;

    // --- size and layout ----------------------------------------------------
    int32_t ColCount() const { return colCount_; }
    virtual void SetColCount(int32_t value);
    int32_t RowCount() const { return rowCount_; }
    virtual void SetRowCount(int32_t value);
    int32_t FixedCols() const { return fixedCols_; }
    void SetFixedColsValue(int32_t value);
    int32_t FixedRows() const { return fixedRows_; }
    void SetFixedRows(int32_t value);
    int32_t DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int32_t value);
    int32_t DefaultRowHeightValue() const { return defaultRowHeight_; }
    void SetDefaultRowHeightValue(int32_t value);
    int32_t ColWidths(int32_t index) const;
    void SetColWidths(int32_t index, int32_t value);
    int32_t RowHeights(int32_t index) const;
    void SetRowHeights(int32_t index, int32_t value);
    int32_t GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int32_t value);
    TGridOptions OptionsValue() const { return options_; }
    void SetOptionsValue(TGridOptions value);
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor value);
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    bool ParentCtl3D() const { return parentCtl3D_; }
    void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
    TScrollStyle ScrollBarsValue() const { return scrollBars_; }
    void SetScrollBarsValue(TScrollStyle value);
    // Grid width and height: the whole extent of the cells.
    int32_t GridWidth() const;
    int32_t GridHeight() const;

    // --- current cell, selection and scrolling --------------------------------
    int32_t Col() const { return col_; }
    void SetCol(int32_t value);
    int32_t Row() const { return row_; }
    void SetRow(int32_t value);
    TGridRect Selection() const;
    void SetSelection(const TGridRect& value);
    int32_t TopRow() const { return topRow_; }
    void SetTopRow(int32_t value);
    int32_t LeftCol() const { return leftCol_; }
    void SetLeftCol(int32_t value);
    // Fully visible scrolling columns and rows.
    int32_t VisibleColCount() const;
    int32_t VisibleRowCount() const;
    // The cell's rectangle in client coordinates; empty when not shown.
    TRect CellRect(int32_t ACol, int32_t ARow) const;
    void MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const;
    // The cell at a client point; -1 for a coordinate outside the cells.
    TGridCoord MouseCoord(int32_t X, int32_t Y) const;
    TGridState GridState() const { return gridState_; }
    // Whether a press at the client point would size a column or row.
    bool Sizing(int32_t X, int32_t Y) const;

    // --- editing ------------------------------------------------------------------
    bool EditorMode() const { return editorMode_; }
    void SetEditorMode(bool value);
    TInplaceEdit* InplaceEditor() const { return inplaceEdit_; }

    // --- painting -----------------------------------------------------------------
    void InvalidateCell(int32_t ACol, int32_t ARow);
    void InvalidateCol(int32_t ACol);
    void InvalidateRow(int32_t ARow);
    void InvalidateGrid() { Invalidate(); }
    // The window style's scroll bits after the last non-client calculation.
    uint32_t WindowStyle() const { return windowStyle_; }
    void SetWindowStyle(uint32_t value) { windowStyle_ = value; }
    bool ScrollBarShowing(int32_t bar) const;

    TRect ClientRect() const override;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

    TDrawCellEvent OnDrawCell;
    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnTopLeftChanged;
    TGetEditEvent OnGetEditText;
    TGetEditEvent OnGetEditMask;
    TSetEditEvent OnSetEditText;
    TMovedEvent OnColumnMoved;
    TMovedEvent OnRowMoved;

    // Internal: what the in-place editor reports.
    void EditorKeyDown(uint16_t& key, TShiftState shift) { KeyDown(key, shift); }
    void EditorKeyPress(char& key) { KeyPress(key); }
    void EditorTextChanged(const std::string& text);

protected:
    friend class TInplaceEdit;
    // Draws one cell; the default raises nothing (TDrawGrid raises OnDrawCell).
    virtual void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {}
    virtual bool SelectCell(int32_t ACol, int32_t ARow) { return true; }
    virtual bool CanEditShow() const;
    virtual bool CanEditModify() { return true; }
    virtual bool CanEditAcceptKey(char key) { return true; }
    virtual std::string GetEditText(int32_t ACol, int32_t ARow) { return {}; }
    virtual std::string GetEditMask(int32_t ACol, int32_t ARow) { return {}; }
    // The most characters the in-place editor takes; 0 for no limit.
    virtual int32_t GetEditLimit() { return 0; }
    virtual void SetEditText(int32_t ACol, int32_t ARow, const std::string& value) {}
    virtual TInplaceEdit* CreateEditor();
    virtual void ShowEditor();
    virtual void HideEditor();
    void ShowEditorChar(char ch);
    void UpdateEdit();
    void InvalidateEditor();
    // Writes the editor's text to the cell (SetEditText).
    void UpdateText();

    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    virtual void SizeChanged(int32_t oldColCount, int32_t oldRowCount) {}
    virtual void TopLeftChanged();
    virtual void ColumnMoved(int32_t fromIndex, int32_t toIndex);
    virtual void RowMoved(int32_t fromIndex, int32_t toIndex);
    virtual bool BeginColumnDrag(int32_t& origin, int32_t& destination, TPoint mousePt) {
        return true;
    }
    virtual bool CheckColumnDrag(int32_t& origin, int32_t& destination, TPoint mousePt) {
        return true;
    }
    virtual bool EndColumnDrag(int32_t& origin, int32_t& destination, TPoint mousePt) {
        return true;
    }
    void MoveColumn(int32_t fromIndex, int32_t toIndex);
    void MoveRow(int32_t fromIndex, int32_t toIndex);
    virtual void DeleteColumn(int32_t ACol);
    virtual void DeleteRow(int32_t ARow);
    // Makes (ACol, ARow) current through SelectCell; with moveAnchor the
    // range selection restarts there, with show the cell is scrolled into
    // view.
    void MoveColRow(int32_t ACol, int32_t ARow, bool moveAnchor, bool show);
    void FocusCell(int32_t ACol, int32_t ARow, bool moveAnchor);
    void MoveTopLeft(int32_t ALeft, int32_t ATop);
    void ClampInView(int32_t ACol, int32_t ARow);
    bool IsActiveControl() const;
    // The scroll bars follow the grid's extent and position.
    virtual void UpdateScrollBars();
    void UpdateScrollPos();
    virtual bool IsSelectedCell(int32_t ACol, int32_t ARow) const;
    void SetFixedColsInternal(int32_t value);
    // Scroll bar settings for descendants that scroll by their own measure.
    void SetScrollBarParams(int32_t bar, int32_t maximum, int32_t page, int32_t position);

    // Messages and input.
    void Paint() override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) override;
    void Dispatch(TMessage& message) override;
    virtual void WMHScroll(TMessage& m);
    virtual void WMVScroll(TMessage& m);
    virtual void WMNCCalcSize(TMessage& m) {}
    void WMSize(TMessage& m) override;
    void WMSetFocus(TMessage& m) override;
    void WMKillFocus(TMessage& m) override;
    void WMChar(TMessage& m) override;
    void WMGetDlgCode(TMessage& m) override;
    void CMFontChanged(TMessage& m) override;
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void Loaded() override;

    // The grid's geometry along one axis.
    struct AxisInfo {
        int32_t count = 0, fixed = 0, first = 0;  // first: TopRow or LeftCol
        int32_t fixedBoundary = 0;                // pixel after the fixed cells
        int32_t gridBoundary = 0;                 // pixel after the last shown cell
        int32_t extent = 0;                       // client pixels available
        int32_t lastFull = 0;                     // last fully visible cell
        int32_t fullVisBoundary = 0;
    };
    AxisInfo HorzInfo() const;
    // The furthest the grid scrolls: the first scrollable column (row) from
    // which every later one fits whole beside (below) the fixed ones.
    int32_t MaxLeftCol() const;
    int32_t MaxTopRow() const;
    AxisInfo VertInfo() const;
    int32_t LineWidthAfterCol(int32_t c) const;
    int32_t LineWidthAfterRow(int32_t r) const;

    TGridState gridState_ = gsNormal;
    int32_t sizingIndex_ = -1, sizingPos_ = 0, sizingOfs_ = 0;
    int32_t moveIndex_ = -1, movePos_ = -1;
    bool moving_ = false;

private:
    void ChangeSize(int32_t newColCount, int32_t newRowCount);
    void PaintLines(TCanvas* canvas);
    void CalcSizingState(int32_t x, int32_t y, TGridState& state, int32_t& index,
                         int32_t& sizingPos, int32_t& sizingOfs) const;
    void ModifyScrollBar(int32_t bar, intptr_t code, int32_t pos);
    void LayoutScrollBars();

    int32_t colCount_ = 5, rowCount_ = 5;
    int32_t fixedCols_ = 1, fixedRows_ = 1;
    int32_t defaultColWidth_ = 64, defaultRowHeight_ = 24;
    std::vector<int32_t> colWidths_, rowHeights_;
    int32_t gridLineWidth_ = 1;
    TGridOptions options_{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
    TColor fixedColor_ = clBtnFace;
    bool defaultDrawing_ = true;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    bool parentCtl3D_ = true;
    TScrollStyle scrollBars_ = ssBoth;
    int32_t col_ = 1, row_ = 1;
    int32_t anchorCol_ = 1, anchorRow_ = 1;
    int32_t topRow_ = 1, leftCol_ = 1;
    bool editorMode_ = false;
    TInplaceEdit* inplaceEdit_ = nullptr;  // a child: freed with the grid
    uint32_t windowStyle_ = 0;
    QScrollBar* hScroll_ = nullptr;  // children of the widget
    QScrollBar* vScroll_ = nullptr;
    bool updatingScroll_ = false;
    int32_t moveStart_ = 0;
    int32_t inplaceCol_ = -1, inplaceRow_ = -1;
};

// A grid whose cells the application paints in OnDrawCell.
class TDrawGrid : public TCustomGrid {
    VOD_CLASS(TDrawGrid, TCustomGrid)

public:
    explicit TDrawGrid(TComponent* owner) : TCustomGrid(owner) {}
    using TCustomGrid::CellRect;
    using TCustomGrid::MouseToCell;
    using TCustomGrid::MoveColumn;
    using TCustomGrid::MoveRow;
    TGridOptions Options() const { return OptionsValue(); }
    void SetOptions(TGridOptions value) { SetOptionsValue(value); }
    void SetFixedCols(int32_t value) { SetFixedColsValue(value); }
    int32_t DefaultRowHeight() const { return DefaultRowHeightValue(); }
    void SetDefaultRowHeight(int32_t value) { SetDefaultRowHeightValue(value); }
    TScrollStyle ScrollBars() const { return ScrollBarsValue(); }
    void SetScrollBars(TScrollStyle value) { SetScrollBarsValue(value); }

protected:
    void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
    bool SelectCell(int32_t ACol, int32_t ARow) override;
    std::string GetEditText(int32_t ACol, int32_t ARow) override;
    std::string GetEditMask(int32_t ACol, int32_t ARow) override;
    void SetEditText(int32_t ACol, int32_t ARow, const std::string& value) override;
    void ColumnMoved(int32_t fromIndex, int32_t toIndex) override;
    void RowMoved(int32_t fromIndex, int32_t toIndex) override;
    void TopLeftChanged() override;
};

// A grid of text cells, each with an optional object.
class TStringGrid : public TDrawGrid {
    VOD_CLASS(TStringGrid, TDrawGrid)

public:
    explicit TStringGrid(TComponent* owner);
    ~TStringGrid() override;
    std::string Cells(int32_t ACol, int32_t ARow) const;
    void SetCells(int32_t ACol, int32_t ARow, const std::string& value);
    TObject* Objects(int32_t ACol, int32_t ARow) const;
    void SetObjects(int32_t ACol, int32_t ARow, TObject* value);
    // A copy of a column's or row's texts; assigning one writes them back.
    std::vector<std::string> Cols(int32_t index) const;
    void SetCols(int32_t index, const std::vector<std::string>& values);
    std::vector<std::string> Rows(int32_t index) const;
    void SetRows(int32_t index, const std::vector<std::string>& values);

protected:
    void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
    std::string GetEditText(int32_t ACol, int32_t ARow) override;
    void SetEditText(int32_t ACol, int32_t ARow, const std::string& value) override;
    void ColumnMoved(int32_t fromIndex, int32_t toIndex) override;
    void RowMoved(int32_t fromIndex, int32_t toIndex) override;
    void DeleteColumn(int32_t ACol) override;
    void DeleteRow(int32_t ARow) override;
    void SizeChanged(int32_t oldColCount, int32_t oldRowCount) override;

private:
    struct CellData {
        std::string text;
        TObject* object = nullptr;
    };
    // rows of cells; grown on demand
    std::vector<std::vector<CellData>> cells_;
    CellData* Ensure(int32_t ACol, int32_t ARow);
};
