#pragma once
// The data-aware grid: TCustomDBGrid shows the records of a dataset
// through a data link, one column per TColumn of its TDBGridColumns, with
// an optional title row and indicator column, edits the current record in
// the in-place editor, and keeps a list of selected rows as bookmarks.
//
// Rows: the grid's first data row shows the first record of the link's
// window; the link's window is as large as the rows that fit. The grid
// never scrolls its rows itself: moving past the window moves the dataset.
// Columns: grid column IndicatorOffset + i shows visible column i.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/datasource.h"
#include "platform/rtl/collection.h"
#include "platform/ui/grids.h"

class TCustomDBGrid;
class TColumn;

enum class TDBGridOption {
    dgEditing,
    dgAlwaysShowEditor,
    dgTitles,
    dgIndicator,
    dgColumnResize,
    dgColLines,
    dgRowLines,
    dgTabs,
    dgRowSelect,
    dgAlwaysShowSelection,
    dgConfirmDelete,
    dgCancelOnExit,
    dgMultiSelect
};
using enum TDBGridOption;
using TDBGridOptions = TSet<TDBGridOption>;

enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
using enum TColumnButtonStyle;
enum class TDBGridColumnsState { csDefault, csCustomized };
using enum TDBGridColumnsState;

using TDrawColumnCellEvent = std::function<void(TObject* Sender, const TRect& Rect, int32_t DataCol,
                                                TColumn* Column, TGridDrawState State)>;
using TDrawDataCellEvent =
    std::function<void(TObject* Sender, const TRect& Rect, TField* Field, TGridDrawState State)>;
using TDBGridClickEvent = std::function<void(TColumn* Column)>;

// The title of a column: caption (the field's display label unless set),
// font (the grid's title font unless set), alignment and colour.
class TColumnTitle : public TPersistent {
    VOD_CLASS(TColumnTitle, TPersistent)

public:
    explicit TColumnTitle(TColumn* column);
    ~TColumnTitle() override;
    TColumn* Column() const { return column_; }
    std::string Caption() const;
    void SetCaption(const std::string& value);
    TFont* Font();
    void SetFont(TFont* value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TColor Color() const;
    void SetColor(TColor value);
    void Assign(const TPersistent* source) override;
    void RestoreDefaults();

private:
    TColumn* column_;
    std::string caption_;
    bool captionSet_ = false;
    TFont font_;
    bool fontSet_ = false;
    TAlignment alignment_ = taLeftJustify;
    TColor color_ = clBtnFace;
    bool colorSet_ = false;
};

// One column of a DB grid. Settings not assigned follow their defaults:
// the field's alignment and display width, the grid's colour and font.
class TColumn : public TCollectionItem {
    VOD_CLASS(TColumn, TCollectionItem)

public:
    explicit TColumn(TCollection* collection);
    ~TColumn() override;

    TCustomDBGrid* Grid() const;
    TField* Field() const;
    void SetField(TField* value);
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& value);
    TColumnTitle* Title() { return title_.get(); }
    void SetTitle(TColumnTitle* value) { title_->Assign(value); }
    int32_t Width() const;
    virtual void SetWidth(int32_t value);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    TColor Color() const;
    void SetColor(TColor value);
    TFont* Font();
    void SetFont(TFont* value);
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    TStrings* PickList() { return pickList_.get(); }
    void SetPickList(TStrings* value);
    TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle value) { buttonStyle_ = value; }
    int32_t DropDownRows() const { return dropDownRows_; }
    void SetDropDownRows(int32_t value) { dropDownRows_ = value; }
    // Shown in the grid (visible and, with a field, the field visible).
    bool Showing() const;
    virtual int32_t DefaultWidth() const;
    virtual void RestoreDefaults();
    void Assign(const TPersistent* source) override;
    std::string DisplayName() const override;
    // Internal: reports a change of the column (or all columns).
    void NotifyChanged(bool allItems) { Changed(allItems); }
    // Internal: the width as stored without defaults.
    bool WidthAssigned() const { return widthSet_; }

private:
    friend class TDBGridColumns;
    friend class TCustomDBGrid;
    std::string fieldName_;
    mutable TField* field_ = nullptr;
    std::unique_ptr<TColumnTitle> title_;
    int32_t width_ = 64;
    bool widthSet_ = false;
    TAlignment alignment_ = taLeftJustify;
    bool alignmentSet_ = false;
    TColor color_ = clWindow;
    bool colorSet_ = false;
    TFont font_;
    bool fontSet_ = false;
    bool readOnly_ = false;
    bool readOnlySet_ = false;
    bool visible_ = true;
    std::unique_ptr<TStringList> pickList_;
    TColumnButtonStyle buttonStyle_ = cbsAuto;
    int32_t dropDownRows_ = 7;
};

class TDBGridColumns : public TCollection {
    VOD_CLASS(TDBGridColumns, TCollection)

public:
    TDBGridColumns(TCustomDBGrid* grid, TItemFactory itemFactory);
    TCustomDBGrid* Grid() const { return grid_; }
    TColumn* Items(int32_t index) const { return static_cast<TColumn*>(TCollection::Items(index)); }
    TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
    TDBGridColumnsState State() const;
    void SetState(TDBGridColumnsState value);
    // One column per field of the dataset, in field order.
    void RebuildColumns();
    void RestoreDefaults();

protected:
    void Update(TCollectionItem* item) override;
    // A column added from outside the rebuild customizes the collection, so
    // the next layout keeps it instead of rebuilding over it.
    void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
    friend class TCustomDBGrid;
    friend class TColumn;
    TCustomDBGrid* grid_;
    bool defaultState_ = true;  // columns follow the fields
    bool rebuilding_ = false;
};

// The link between a DB grid and its data source.
class TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TCustomDBGrid* grid) : grid_(grid) {}
    TCustomDBGrid* Grid() const { return grid_; }
    // The grid holds an edit not yet written to the field.
    bool Modified() const { return modified_; }
    void Modified(bool value) { modified_ = value; }
    void MarkModified() { modified_ = true; }
    // Drops the grid's pending edit (the record keeps its values).
    void Reset();

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int32_t Distance) override;
    void LayoutChanged() override;
    void EditingChanged() override;
    void RecordChanged(TField* Field) override;
    void UpdateData() override;
    void FocusControl(TField* Field) override;

private:
    TCustomDBGrid* grid_;
    bool modified_ = false;
    bool inUpdateData_ = false;
};

// The selected rows of a DB grid: bookmarks of its dataset.
class TBookmarkList {
public:
    explicit TBookmarkList(TCustomDBGrid* grid) : grid_(grid) {}
    int32_t Count() const { return static_cast<int32_t>(list_.size()); }
    const TBookmark& Items(int32_t index) const { return list_.at(index); }
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool value);
    // Whether bookmark is in the list; index: its position.
    bool Find(const TBookmark& bookmark, int32_t& index) const;
    int32_t IndexOf(const TBookmark& bookmark) const;
    void Clear();
    // Deletes the selected records from the dataset and clears the list.
    void Delete();
    // Drops bookmarks that no longer name a record; true when any was.
    bool Refresh();

private:
    TCustomDBGrid* grid_;
    std::vector<TBookmark> list_;
};

// Makes the column collection of a DB grid; a descendant whose columns are
// of its own class hands one to the protected constructor, since the
// collection exists before the descendant's constructor runs.
using TDBGridColumnsFactory = std::function<std::unique_ptr<TDBGridColumns>(TCustomDBGrid* grid)>;

class TCustomDBGrid : public TCustomGrid {
    VOD_CLASS(TCustomDBGrid, TCustomGrid)

public:
    explicit TCustomDBGrid(TComponent* owner);
    ~TCustomDBGrid() override;

    TDataSource* DataSource() const { return dataLink_->DataSource(); }
    void SetDataSource(TDataSource* value);
    TDBGridColumns* Columns() const { return columns_.get(); }
    void SetColumns(TDBGridColumns* value) { columns_->Assign(value); }
    virtual TDBGridOptions Options() const { return dbOptions_; }
    virtual void SetOptions(TDBGridOptions value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    TFont* TitleFont() { return &titleFont_; }
    void SetTitleFont(TFont* value);
    virtual int32_t DefaultRowHeight() const { return DefaultRowHeightValue(); }
    virtual void SetDefaultRowHeight(int32_t value);
    TScrollStyle ScrollBars() const { return ScrollBarsValue(); }
    virtual void SetScrollBars(TScrollStyle value) { SetScrollBarsValue(value); }

    // The selected column (index into Columns) and its field.
    int32_t SelectedIndex() const;
    void SetSelectedIndex(int32_t value);
    TField* SelectedField() const;
    void SetSelectedField(TField* value);
    int32_t FieldCount() const;
    TField* Fields(int32_t index) const;
    TBookmarkList* SelectedRows() { return &selectedRows_; }
    int32_t IndicatorOffset() const { return indicatorOffset_; }
    int32_t TitleOffset() const { return titleOffset_; }

    void DefaultDrawColumnCell(const TRect& rect, int32_t dataCol, TColumn* column,
                               TGridDrawState state);
    void DefaultDrawDataCell(const TRect& rect, TField* field, TGridDrawState state);
    // Data-cell text drawing with the column's alignment.
    void WriteCellText(const TRect& rect, int32_t dx, int32_t dy, const std::string& text,
                       TAlignment alignment);

    void BeginUpdate() { ++updateLock_; }
    void EndUpdate() {
        if (updateLock_ > 0)
            --updateLock_;
    }
    int32_t UpdateLock() const { return updateLock_; }
    void BeginLayout() { ++layoutLock_; }
    void EndLayout();
    int32_t LayoutLock() const { return layoutLock_; }

    TDrawColumnCellEvent OnDrawColumnCell;
    TDrawDataCellEvent OnDrawDataCell;
    TDBGridClickEvent OnCellClick;
    TDBGridClickEvent OnTitleClick;
    TNotifyEvent OnColEnter;
    TNotifyEvent OnColExit;
    TNotifyEvent OnEditButtonClick;
    TMovedEvent OnColumnMoved;
    // The wheel turned towards the user (down) or away (up).
    std::function<void(TObject*Sender, TShiftState Shift, TPoint MousePos, bool&Handled)>
        OnMouseWheelDown, OnMouseWheelUp;

    void Notification(TComponent* component, TOperation operation) override;

protected:
    friend class TGridDataLink;
    friend class TDBGridColumns;
    friend class TColumn;
    // Columns made by createColumns (plain TColumn items when it is empty
    // or makes none).
    TCustomDBGrid(TComponent* owner, const TDBGridColumnsFactory& createColumns);
    TGridDataLink* DataLink() const { return dataLink_.get(); }
    virtual void LinkActive(bool value);
    virtual void LayoutChanged();
    virtual void SetColumnAttributes();
    virtual void Scroll(int32_t distance);
    virtual void ColEnter();
    virtual void ColExit();
    virtual void CellClick(TColumn* column);
    virtual void TitleClick(TColumn* column);
    virtual void EditButtonClick();
    virtual bool HighlightCell(int32_t dataCol, int32_t dataRow, const std::string& value,
                               TGridDrawState state);
    virtual void DrawColumnCell(const TRect& rect, int32_t dataCol, TColumn* column,
                                TGridDrawState state);
    virtual void DrawDataCell(const TRect& rect, TField* field, TGridDrawState state);
    // The grid takes the focus when it may; false when it could not.
    virtual bool AcquireFocus();
    // The wheel's steps: the events first, then one record down or up.
    virtual bool DoMouseWheelDown(TShiftState shift, TPoint mousePos);
    virtual bool DoMouseWheelUp(TShiftState shift, TPoint mousePos);
    // Writes the pending edit into the selected field.
    virtual void UpdateData();
    void DataChanged();
    void RecordChanged(TField* field);
    void EditingChanged();
    void UpdateActive();
    void UpdateRowCount();
    void InvalidateTitles() { Invalidate(); }
    int32_t RawToDataColumn(int32_t aCol) const;
    int32_t DataToRawColumn(int32_t aCol) const;
    TColumn* ColumnAt(int32_t rawCol) const;
    // Whether the grid asks for the focus on a mouse press.
    bool acquireFocus_ = true;

    // Base grid overrides.
    void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
    bool SelectCell(int32_t ACol, int32_t ARow) override;
    bool CanEditShow() const override;
    bool CanEditModify() override;
    bool CanEditAcceptKey(char key) override;
    std::string GetEditText(int32_t ACol, int32_t ARow) override;
    // A string field takes no more characters than its size.
    int32_t GetEditLimit() override;
    void SetEditText(int32_t ACol, int32_t ARow, const std::string& value) override;
    void ColWidthsChanged() override;
    void SizeChanged(int32_t oldColCount, int32_t oldRowCount) override;
    void TopLeftChanged() override;
    void ColumnMoved(int32_t fromIndex, int32_t toIndex) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) override;
    void WMVScroll(TMessage& m) override;
    void WMSize(TMessage& m) override;
    void CMExit(TMessage& m) override;
    void UpdateScrollBars() override;
    void Loaded() override;

private:
    void MoveCol(int32_t rawCol);
    void SyncGridRow();
    void ApplyGridOptions();
    void CancelEdit();

    std::unique_ptr<TGridDataLink> dataLink_;
    std::unique_ptr<TDBGridColumns> columns_;
    TBookmarkList selectedRows_;
    TDBGridOptions dbOptions_{dgEditing,  dgTitles, dgIndicator,     dgColumnResize, dgColLines,
                              dgRowLines, dgTabs,   dgConfirmDelete, dgCancelOnExit};
    TFont titleFont_;
    bool readOnly_ = false;
    int32_t indicatorOffset_ = 1;
    int32_t titleOffset_ = 1;
    int32_t updateLock_ = 0;
    int32_t layoutLock_ = 0;
    bool layoutPending_ = false;
    bool inLayout_ = false;
    bool syncing_ = false;
    std::string editText_;
    TGridCoord pressedCell_{-1, -1};
};

class TDBGrid : public TCustomDBGrid {
    VOD_CLASS(TDBGrid, TCustomDBGrid)

public:
    explicit TDBGrid(TComponent* owner) : TCustomDBGrid(owner) {}
    using TCustomGrid::DefaultDrawing;
    using TCustomGrid::SetDefaultDrawing;

protected:
    TDBGrid(TComponent* owner, const TDBGridColumnsFactory& createColumns)
        : TCustomDBGrid(owner, createColumns) {}
};
