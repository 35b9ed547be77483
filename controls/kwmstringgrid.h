#pragma once
// TkwmStringGrid: the string grid with the system's look. Fixed cells show
// the grid style's title gradient, data rows are striped or highlighted by
// the style, cells may show an image from Images, row 0 can be filled from
// ColumnHeaders, a cell whose text does not fit shows it in a hint over
// the cell, and FitColumns spreads the columns over the grid's width.
// OnGetCellParams may change how any cell is painted.

#include <cstdint>
#include <memory>
#include <string>

#include "controls/kwmgridsupport.h"
#include "controls/sgcommons.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/grids.h"

class TkwmStringGrid : public TStringGrid {
    VOD_CLASS(TkwmStringGrid, TStringGrid)

public:
    explicit TkwmStringGrid(TComponent* owner);
    ~TkwmStringGrid() override;

    int32_t DefaultFixedColWidth() const { return defaultFixedColWidth_; }
    // Every fixed column takes the width; the grid lays out again.
    void SetDefaultFixedColWidth(int32_t value);
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* value);
    TkwmGridStyle* GridStyle() const { return gridStyle_.get(); }
    // Copies the settings of value.
    void SetGridStyle(TkwmGridStyle* value);
    bool ForceHintDisplay() const { return forceHintDisplay_; }
    void SetForceHintDisplay(bool value) { forceHintDisplay_ = value; }
    TStrings* ColumnHeaders() const { return columnHeaders_.get(); }
    // Copies the titles; with fixed rows the header row is written again.
    void SetColumnHeaders(TStrings* value);
    TkwmSGDelimiters* Delimiters() const { return delimiters_.get(); }
    void SetDelimiters(TkwmSGDelimiters* value);
    TkwmSGIOFormat IOFormat() const { return ioFormat_; }
    void SetIOFormat(TkwmSGIOFormat value) { ioFormat_ = value; }
    bool BoldFixedRows() const { return boldFixedRows_; }
    void SetBoldFixedRows(bool value);
    bool BoldFixedCols() const { return boldFixedCols_; }
    void SetBoldFixedCols(bool value);

    using TStringGrid::DeleteColumn;
    using TStringGrid::DeleteRow;

    // Spreads the columns over the grid's width (not while loading).
    void FitColumns();
    // The properties a cell is painted with, OnGetCellParams applied. The
    // record is the grid's own and is refilled by the next call.
    const TCellProperties& CellProperties(int32_t ACol, int32_t ARow);

    TkwmGetSGCellParamsEvent OnGetCellParams;
    TkwmGetSGCellHint OnGetCellHint;

    void Loaded() override;

protected:
    void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
    void CMHintShow(TMessage& m) override;

private:
    // Empties row 0 and writes the column headers into it.
    void FillHeaderRow();
    // The stripe or plain colours of a data cell.
    void RowColours(int32_t ARow, TColor& color, TColor& fontColor) const;
    bool PrepareHint(THintInfo& info);

    int32_t defaultFixedColWidth_ = 64;
    TImageList* images_ = nullptr;  // not owned
    std::unique_ptr<TkwmGridStyle> gridStyle_;
    bool forceHintDisplay_ = false;
    std::unique_ptr<TStringList> columnHeaders_;
    std::unique_ptr<TkwmSGDelimiters> delimiters_;
    TkwmSGIOFormat ioFormat_ = lsStandard;
    bool boldFixedRows_ = true;
    bool boldFixedCols_ = true;
    TCellProperties props_;
    TFont cellFont_;
};
