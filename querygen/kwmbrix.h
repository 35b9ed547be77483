#pragma once
// TkwmBRIX: the visual query generator. A panel that wraps the generator
// core (TkwmBRIXCore) and shows its four string tables in data grids: the
// criteria grid always, and in SQL mode the select, sort and group grids
// on a bottom panel under a splitter. Its grids fill their pick lists from
// the definitions, choose each criteria cell's editor from the field's
// editor kind, read column facts from the catalog after a field is chosen,
// and open the indicator menus whose commands add, delete and clear rows
// and load and save specification files.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/dataset.h"
#include "platform/rtl/enumset.h"
#include "platform/ui/dbgrids.h"
#include "platform/ui/extctrls.h"
#include "querygen/brixcore.h"
#include "querygen/brixenginecatalog.h"

class TBitmap;
class TDataSource;
class TField;
class TkwmDBGrid;
class TkwmDBColumn;
class TkwmDBEditParams;
class TkwmPickListLauncher;
class TkwmSplitter;
class TkwmStrTable;
class TDataSet;
class TfmDropDown;

enum class TbrixVisibles : uint8_t { brixSelect, brixOrder, brixGroup };
using enum TbrixVisibles;
using TbrixVisibleGrids = TSet<TbrixVisibles>;

// Edits the criteria of a field whose editor kind is "special".
using TbrixProgMode = std::function<void(
    TObject* Sender, TkwmDBEditParams*& EditProps, const std::string& Target,
    const std::string& WhereField, const std::string& WhereTest, const std::string& Permissions,
    std::string& UICriteria, std::string& RealCriteria, bool& DoUpdate, bool& Continue)>;

// Shows text in the notifier form with the given kind (0 warning, 1 error,
// 2 information, 3 question) and buttons (TkwmNotifierForm::nb... bits);
// returns the modal result.
TModalResult ShowNotifier(uint8_t kind, int32_t buttons, const std::string& text);

class TkwmBRIX : public TCustomPanel {
    VOD_CLASS(TkwmBRIX, TCustomPanel)

public:
    explicit TkwmBRIX(TComponent* owner);
    ~TkwmBRIX() override;

    // ---- published settings ----
    TAlignment TitleAlignment() const { return titleAlignment_; }
    void SetTitleAlignment(TAlignment value);
    bool TitleVisible() const { return titleVisible_; }
    void SetTitleVisible(bool value);
    TbrixVisibleGrids VisibleGrids() const { return visibleGrids_; }
    void SetVisibleGrids(TbrixVisibleGrids value);
    TbrixProgMode OnSpecialProg;
    bool AddRemoveTableName() const { return addRemoveTableName_; }
    void SetAddRemoveTableName(bool value) { addRemoveTableName_ = value; }
    TbrixType brixType() const { return core_->brixType(); }
    void SetbrixType(TbrixType value);
    TkwmBRIXDefs* Definitions() const { return core_->Definitions(); }
    void SetDefinitions(TkwmBRIXDefs* value);
    // Reading the title also sets the title bar's visibility.
    std::string Title();
    void SetTitle(const std::string& value);
    const TDataSetNotifyEvent& OnSpecChange() const { return onSpecChange_; }
    void SetOnSpecChange(TDataSetNotifyEvent value);

    // ---- parts ----
    TkwmBRIXCore* Core() const { return core_.get(); }
    TkwmStrTable* CriteriaTable() const { return core_->CriteriaTable(); }
    TkwmStrTable* SelectTable() const { return core_->SelectTable(); }
    TkwmStrTable* OrderTable() const { return core_->OrderTable(); }
    TkwmStrTable* GroupTable() const { return core_->GroupTable(); }
    TPanel* TitleBar() const { return titleBar_; }
    TkwmDBGrid* CriteriaGrid() const { return criteriaGrid_; }
    TkwmDBGrid* SelectGrid() const { return selectGrid_; }
    TkwmDBGrid* SortGrid() const { return sortGrid_; }
    TkwmDBGrid* GroupGrid() const { return groupGrid_; }
    TkwmSplitter* BottomSplitter() const { return bottomSplitter_; }
    TkwmSplitter* RightSplitter() const { return rightSplitter_; }
    TPanel* BottomPanel() const { return bottomPanel_; }
    TPanel* RightPanel() const { return rightPanel_; }
    TkwmPickListLauncher* FullMenu() const { return fullMenu_; }
    TkwmPickListLauncher* ShortMenu() const { return shortMenu_; }
    TBitmap* MenuGlyph() const { return menuGlyph_.get(); }
    TkwmDBGrid* CurrentGrid() const { return currentGrid_; }
    bool IsSetUp() const { return setUp_; }
    bool SQLGridsBuilt() const { return core_->SQLGridsBuilt(); }
    // The catalog the column facts and key columns are read through: the
    // generator's own engine catalog unless another is set.
    TbrixCatalog* Catalog() const { return core_->Catalog(); }
    void SetCatalog(TbrixCatalog* value) { core_->SetCatalog(value); }
    TbrixEngineCatalog* OwnCatalog() const { return ownCatalog_.get(); }

    // ---- text and files ----
    std::string GetFilterText() { return core_->GetFilterText(); }
    std::string GetSQLText(int32_t part) { return core_->GetSQLText(part); }
    void OpenSpecFile();
    void SaveSpecFile();
    void LoadSpecFile(const std::string& fileName);
    void LoadSpecLines(TStrings& lines);
    void SaveSpecLines(TStrings& lines);

    // ---- rows ----
    void PostPendingEdits();
    void EmptyGridTables() { core_->EmptyGridTables(); }
    void ClearAll() { core_->ClearAll(); }
    void ApplyDefinitionsConnection();
    void ShowSQLPart(bool visible);
    void ArrangeSQLGrids();
    void BuildSQLGrids();
    // Sizes the grids to the panel: the criteria grid above, in SQL mode
    // the report grids in the bottom half.
    void LayOutGrids();

    // ---- pick lists, editing and column facts ----
    void FillFieldPickLists();
    void BuildFieldPickList(char letter, TStrings& target);
    std::string FieldPickEntry(int32_t row) const;
    void CriteriaEditParams(TObject* Sender, TkwmDBColumn*& EditColumn, int32_t ACol, int32_t ARow,
                            TkwmDBEditParams* EditProps, bool& Continue);
    void ReportEditParams(TObject* Sender, TkwmDBColumn*& EditColumn, int32_t ACol, int32_t ARow,
                          TkwmDBEditParams* EditProps, bool& Continue);
    void CriteriaEditResult(TObject* Field, std::string& EditResult, std::string& Additional);
    void ReportFieldEditResult(TObject* Field, std::string& EditResult, std::string& Additional);
    void CaseCellClick(TColumn* Column);
    // Delete and Backspace clear a bracket, NOT or link cell of the
    // criteria grid (their pick lists offer no way back to empty).
    void CriteriaKeyDown(uint16_t& Key);
    // Facts of the current criteria row's column.
    void ColumnFacts(const std::string& caption);
    void RefreshColumnFacts();
    void RemoveBlankRows(TkwmStrTable& table);
    void RunMenuCommand(int32_t command);
    void RunSpecialProg(int32_t row, TkwmDBEditParams*& EditProps, bool& Continue);

    // ---- between and list values ----
    void ShowBetweenForm(TObject* Sender, TField* Field, TkwmDBEditParams* EditProps);
    void ShowListForm(TObject* Sender, TField* Field, TkwmDBEditParams* EditProps);
    void AcceptBetweenValues(TObject* Sender);
    void AcceptListValues(TObject* Sender);
    // The value form while it is down (nullptr otherwise).
    TfmDropDown* ValueForm() const { return valueForm_; }

    // ---- grid handlers ----
    void GridCellParams(TObject* Sender, TField* Field, int32_t ACol, int32_t ARow,
                        struct TDBCellProperties& CellProps);
    void GridDrawColumnTitle(TObject* Sender, const TRect& Rect, int32_t DataCol, TColumn* Column,
                             TGridDrawState State);
    void GridEnter(TObject* Sender);
    void GridExit(TObject* Sender);
    void GridIndicatorClick(TObject* Sender, TMouseButton Button, int32_t RowClicked);
    void GridMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                       int32_t Y);
    void GridStartDrag(TObject* Sender);
    void GridDragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State,
                      bool& Accept);
    void GridDragDrop(TObject* Sender, TObject* Source, int32_t X, int32_t Y);
    void GridKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
    // The row being dragged (-1 when none).
    int32_t DragRow() const { return dragRow_; }

    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;

protected:
    void CreateWnd() override;
    void WMSize(TMessage& m) override;

private:
    void MakeGrid(TkwmDBGrid* grid, TWinControl* parent, int32_t height, int32_t width,
                  TAlign align);
    TkwmStrTable* TableOf(const TkwmDBGrid* grid) const;
    void SetTitleBarVisibility();
    void SetUpComponent();
    // Value mode of the field the current criterion tests (see the value forms).
    int32_t CriterionValueMode();
    void ShowValueForm(TfmDropDown* form);
    void AcceptValues(const std::string& text);
    void MenuResult(std::string& key, std::string& path, int32_t tag);

    std::unique_ptr<TkwmBRIXCore> core_;
    std::unique_ptr<TbrixEngineCatalog> ownCatalog_;
    std::unique_ptr<TBitmap> menuGlyph_;
    TAlignment titleAlignment_ = taLeftJustify;
    bool titleVisible_ = true;
    TbrixVisibleGrids visibleGrids_{brixSelect, brixOrder, brixGroup};
    bool addRemoveTableName_ = true;
    TDataSetNotifyEvent onSpecChange_;

    TPanel* titleBar_ = nullptr;
    TkwmDBGrid* criteriaGrid_ = nullptr;
    TkwmDBGrid* selectGrid_ = nullptr;
    TkwmDBGrid* sortGrid_ = nullptr;
    TkwmDBGrid* groupGrid_ = nullptr;
    TkwmSplitter* bottomSplitter_ = nullptr;
    TkwmSplitter* rightSplitter_ = nullptr;
    TPanel* bottomPanel_ = nullptr;
    TPanel* rightPanel_ = nullptr;
    TDataSource* criteriaSource_ = nullptr;
    TDataSource* selectSource_ = nullptr;
    TDataSource* orderSource_ = nullptr;
    TDataSource* groupSource_ = nullptr;
    TkwmPickListLauncher* fullMenu_ = nullptr;
    TkwmPickListLauncher* shortMenu_ = nullptr;

    TkwmDBGrid* currentGrid_ = nullptr;
    int32_t dragRow_ = -1;
    bool setUp_ = false;
    TfmDropDown* valueForm_ = nullptr;
    int32_t valueMode_ = 0;
};
