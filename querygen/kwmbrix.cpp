/*
 * Shows a query generator's rows in a panel: the core holds four string tables, and each appears
 * in a grid through a data source of its own. The constructor makes the grids bare, SetUpComponent
 * equips the criteria grid when the window is first created, and BuildSQLGrids adds the three
 * report grids once they are wanted. User actions arrive through handlers shared by the grids,
 * with currentGrid_ naming the one in use. The setUp_ flag and the core's built flag hold back
 * layout work until the controls it touches are ready.
 */
#include "querygen/kwmbrix.h"

#include "controls/kwmbuttons.h"
#include "controls/kwmdbgrid.h"
#include "controls/kwmmlpick.h"
#include "controls/kwmnotifier.h"
#include "controls/kwmsplitter.h"
#include "platform/db/datasource.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/dialogs.h"
#include "querygen/kwmstrtable.h"

VOD_IMPLEMENT_CLASS(TkwmBRIX)

TModalResult ShowNotifier(uint8_t kind, int32_t buttons, const std::string& text) {
    TkwmNotifierForm form(nullptr);
    form.SetKind(kind);
    form.SetButtons(buttons);
    form.Msg()->SetCaption(text);
    return form.ShowModal();
}

namespace {

// True while the table holds a row that is not yet posted or a key being entered; PostPendingEdits
// leaves a table in another state alone.
bool IsEditing(const TDataSet& table) {
    const TDataSetState state = table.State();
    return state == dsEdit || state == dsInsert || state == dsSetKey;
}

void NoBorder(TPanel* panel) {
    panel->SetBorderStyle(bsNone);
    panel->SetBevelInner(bvNone);
    panel->SetBevelOuter(bvNone);
}

// One grid column described as data, so that a grid's columns can be listed in display order and
// created in a loop. The pointers refer to string literals and need no owner.
struct ColumnSpec {
    const char* field;
    const char* title;
    int32_t width;
    bool bold;
    bool fixed;
    TAlignment alignment;
};

TkwmDBColumn* AddColumn(TkwmDBGrid* grid, const ColumnSpec& spec) {
    TkwmDBColumn* column = grid->GetColumns()->Add();
    column->SetFieldName(spec.field);
    column->Title()->SetCaption(spec.title);
    // The style is read, changed and written back, so styles other than bold stay as the title
    // font had them.
    TFontStyles style = column->Title()->Font()->Style();
    if (spec.bold)
        style.Include(fsBold);
    else
        style.Exclude(fsBold);
    column->Title()->Font()->SetStyle(style);
    column->SetWidth(spec.width);
    column->SetFixedWidth(spec.fixed);
    column->SetAlignment(spec.alignment);
    column->SetTextEllipsis(teEnd);
    // This is the starting value for each column; BuildSQLGrids changes it to akpAllow for the
    // report title, which is typed freely.
    column->EditorParams()->SetAllowedInput(akpIgnore);
    return column;
}

// Makes the column a pick list and appends the lines. An empty first line lets the user take a
// mark such as NOT or a bracket away again.
void SetPickLines(TkwmDBColumn* column, std::initializer_list<const char*> lines) {
    column->EditorParams()->SetCellEditor(kwmEdPickList);
    for (const char* line : lines)
        column->PickList()->Add(line);
}

}  // namespace

TkwmBRIX::TkwmBRIX(TComponent* owner) : TCustomPanel(owner) {
    menuGlyph_ = std::make_unique<TBitmap>();
    menuGlyph_->LoadFromResourceName("QGMENU");
    core_ = std::make_unique<TkwmBRIXCore>(nullptr);
    // The generator's own query: catalog facts and key columns are read
    // through it on the definitions' session and database.
    ownCatalog_ = std::make_unique<TbrixEngineCatalog>();
    core_->SetCatalog(ownCatalog_.get());
    // Plain messages go to the simple message box. The rest use the notifier form, with kind 1 for
    // errors and 0 for other notices.
    core_->OnNotice = [](TbrixNotice kind, const std::string& text) {
        if (kind == TbrixNotice::bnMessage)
            ShowMessage(text);
        else
            ShowNotifier(kind == TbrixNotice::bnError ? 1 : 0, TkwmNotifierForm::nbOK, text);
    };

    // A command carries the same number in both menus, so a single handler serves them without
    // knowing which one was open.
    shortMenu_ = new TkwmPickListLauncher(this);
    shortMenu_->Choices()->Add("Add Row~5");
    shortMenu_->Choices()->Add("Delete Current Row~7");
    fullMenu_ = new TkwmPickListLauncher(this);
    fullMenu_->SetAllowChecked(true);
    for (const char* line :
         {"Add Row~5", "Delete Current Row~7", "--", "Refresh~100", "Remove blank rows~12", "--",
          "Clear grid~10", "Clear all~13", "--", "File", "\xACLoad from file~1",
          "\xACSave to file~2", "--", "Single Click Edit~99"})
        fullMenu_->Choices()->Add(line);
    // Single click editing starts switched on, and its menu entry shows that from the beginning.
    fullMenu_->SetChecked(TOverloadIndex::FromCaption("Single Click Edit"), true);
    for (TkwmPickListLauncher* menu : {shortMenu_, fullMenu_})
        menu->GetPickListResult = [this](std::string& key, std::string& path, int32_t tag) {
            MenuResult(key, path, tag);
        };

    TkwmStrTable* criteria = core_->CriteriaTable();
    for (TkwmStrTable* table :
         {criteria, core_->SelectTable(), core_->OrderTable(), core_->GroupTable()})
        table->RebuildRowIndex();
    // A new criteria row puts the selection on the first column. The grid is created further down,
    // hence the null test.
    criteria->OnNewRecord = [this](TDataSet*) {
        if (criteriaGrid_ != nullptr)
            criteriaGrid_->SetSelectedIndex(0);
    };
    criteriaSource_ = new TDataSource(this);
    criteriaSource_->SetDataSet(criteria);
    selectSource_ = new TDataSource(this);
    selectSource_->SetDataSet(core_->SelectTable());
    orderSource_ = new TDataSource(this);
    orderSource_->SetDataSet(core_->OrderTable());
    groupSource_ = new TDataSource(this);
    groupSource_->SetDataSet(core_->GroupTable());

    // The criteria grid does not exist yet, so a LayOutGrids call caused by this sizing returns at
    // once.
    SetBounds(Left(), Top(), 692, 200);
    titleBar_ = new TPanel(this);
    titleBar_->SetHeight(19);
    titleBar_->SetAlign(alTop);
    bottomSplitter_ = new TkwmSplitter(this);
    rightSplitter_ = new TkwmSplitter(this);
    bottomPanel_ = new TPanel(this);
    rightPanel_ = new TPanel(this);
    NoBorder(rightPanel_);
    rightPanel_->SetCtl3D(false);
    rightPanel_->SetCaption("");
    rightPanel_->SetWidth(285);
    // The grids are created without a parent, columns or data source. Other methods can then rely
    // on the pointers, while LayOutGrids takes the missing parent of the criteria grid as the sign
    // that set-up has not happened.
    criteriaGrid_ = new TkwmDBGrid(this);
    selectGrid_ = new TkwmDBGrid(this);
    sortGrid_ = new TkwmDBGrid(this);
    groupGrid_ = new TkwmDBGrid(this);
    // The current grid is set from the start, so it is not null before the user has entered a
    // grid.
    currentGrid_ = criteriaGrid_;
}

TkwmBRIX::~TkwmBRIX() {
    // The definitions may outlive the panel and must not notify an object that is gone.
    if (core_->Definitions() != nullptr)
        core_->Definitions()->RemoveFreeNotification(this);
    // The grids go before the tables they show.
    for (TkwmDBGrid* grid : {criteriaGrid_, selectGrid_, sortGrid_, groupGrid_})
        grid->SetDataSource(nullptr);
}

// ---- settings ----

void TkwmBRIX::SetTitleBarVisibility() {
    // The bar needs both a caption and the flag: an empty title hides it even when titleVisible_
    // is set.
    titleBar_->SetVisible(!titleBar_->Caption().empty() && titleVisible_);
}

// Reading the title also brings the bar's visibility up to date.
std::string TkwmBRIX::Title() {
    SetTitleBarVisibility();
    return titleBar_->Caption();
}

void TkwmBRIX::SetTitle(const std::string& value) {
    if (value == titleBar_->Caption())
        return;
    titleBar_->SetCaption(value);
    SetTitleBarVisibility();
}

void TkwmBRIX::SetTitleAlignment(TAlignment value) {
    if (value == titleAlignment_)
        return;
    titleAlignment_ = value;
    titleBar_->SetAlignment(value);
}

// The window is recreated only at run time and when it already has a handle. CreateWnd then runs
// again, but setUp_ keeps it from building the grids twice.
void TkwmBRIX::SetTitleVisible(bool value) {
    titleVisible_ = value;
    SetTitleBarVisibility();
    if (!ComponentState().Contains(csDesigning) && HandleAllocated())
        RecreateWnd();
}

// The set is stored even when the report grids are not on show. ArrangeSQLGrids returns early in
// that case, and ShowSQLPart applies the set when they appear.
void TkwmBRIX::SetVisibleGrids(TbrixVisibleGrids value) {
    if (value == visibleGrids_)
        return;
    visibleGrids_ = value;
    ArrangeSQLGrids();
}

// The handler is installed as AfterPost of all four tables, so it runs for each posted row and
// replaces a handler set there before.
void TkwmBRIX::SetOnSpecChange(TDataSetNotifyEvent value) {
    onSpecChange_ = std::move(value);
    for (TkwmStrTable* table : {CriteriaTable(), SelectTable(), OrderTable(), GroupTable()})
        table->AfterPost = onSpecChange_;
}

// Links other definitions and starts with empty rows, because existing rows name fields by
// captions of the old ones. The free notification moves from the old component to the new, so that
// Notification can drop the link when the linked one is destroyed.
void TkwmBRIX::SetDefinitions(TkwmBRIXDefs* value) {
    if (value == core_->Definitions())
        return;
    if (core_->Definitions() != nullptr)
        core_->Definitions()->RemoveFreeNotification(this);
    core_->SetDefinitions(value);
    if (value != nullptr)
        value->FreeNotification(this);
    ClearAll();
    // Before set-up there are no columns to fill; SetUpComponent applies the connection and fills
    // the pick lists later.
    if (!setUp_)
        return;
    if (value != nullptr) {
        ApplyDefinitionsConnection();
        FillFieldPickLists();
    } else if (brixType() == brixSQL) {
        // Without definitions there are no fields to choose. The column count is tested because
        // the report grids may not have been built yet.
        for (TkwmDBGrid* grid : {selectGrid_, sortGrid_, groupGrid_})
            if (grid->GetColumns()->Count() > 0)
                grid->GetColumns()->GetColumn(0)->PickList()->Clear();
    }
}

// Switches between filter, static and SQL use. Before set-up only the core's type changes, and
// SetUpComponent builds what that type needs.
void TkwmBRIX::SetbrixType(TbrixType value) {
    if (value == core_->brixType())
        return;
    const bool built = core_->SQLGridsBuilt();
    core_->SetbrixType(value);
    // The core counts its report tables as built once the mode leaves
    // brixFilter; the panel builds the grids for them on demand.
    core_->SetSQLGridsBuilt(built);
    if (!setUp_)
        return;
    if (value != brixFilter) {
        // The report grids have to exist before FillFieldPickLists runs, so that their field
        // columns can be filled too.
        if (value == brixSQL)
            BuildSQLGrids();
        if (Definitions() != nullptr)
            FillFieldPickLists();
    }
    // For a type other than brixSQL this removes the report part and empties its tables, so
    // switching away and back does not restore those rows.
    ShowSQLPart(value == brixSQL);
    if (HandleAllocated())
        RecreateWnd();
    LayOutGrids();
}

void TkwmBRIX::Notification(TComponent* component, TOperation operation) {
    inherited::Notification(component, operation);
    // Only the linked definitions leaving drops the link: another
    // definitions component leaving the form says nothing about this one.
    if (operation == opRemove && component != nullptr && core_ != nullptr &&
        component == core_->Definitions())
        core_->SetDefinitions(nullptr);
}

// Applied again after loading, since the session and database names of the definitions may be read
// later than the link to them.
void TkwmBRIX::Loaded() {
    inherited::Loaded();
    ApplyDefinitionsConnection();
}

// Points the panel's own catalog at the session and database of the definitions. Without
// definitions the last connection stays set.
void TkwmBRIX::ApplyDefinitionsConnection() {
    if (Definitions() != nullptr)
        ownCatalog_->SetConnection(Definitions()->SessionName(), Definitions()->DatabaseName());
}

// ---- files ----

void TkwmBRIX::OpenSpecFile() {
    TOpenDialog dialog(nullptr);
    dialog.Filter = "Vqs Filter/Report|*.brfr";
    dialog.DefaultExt = "brfr";
    if (dialog.Execute())
        LoadSpecFile(dialog.FileName);
}

// Edits are posted before the dialog opens, so the file holds what the user sees even if the cell
// editor was still open.
void TkwmBRIX::SaveSpecFile() {
    PostPendingEdits();
    TSaveDialog dialog(nullptr);
    dialog.Filter = "Vqs Filter/Report|*.brfr";
    dialog.DefaultExt = "brfr";
    if (dialog.Execute())
        core_->SaveSpecFile(dialog.FileName);
}

// The core ignores a name that is no regular file. A file with unsuitable content raises and
// leaves the rows as they were.
void TkwmBRIX::LoadSpecFile(const std::string& fileName) {
    core_->LoadSpecFile(fileName);
}

// Scrambled lines are decoded in place, so afterwards the caller's list holds the plain text.
void TkwmBRIX::LoadSpecLines(TStrings& lines) {
    core_->LoadSpecLines(lines);
}

void TkwmBRIX::SaveSpecLines(TStrings& lines) {
    // The panel posts first because text in an open cell editor belongs to the grid and reaches
    // the row when that editor is hidden.
    PostPendingEdits();
    core_->SaveSpecLines(lines);
}

// Brings the four tables to a state in which their rows can be read, moved or saved. Grids whose
// table is not being edited keep their editor untouched.
void TkwmBRIX::PostPendingEdits() {
    for (TkwmDBGrid* grid : {criteriaGrid_, selectGrid_, sortGrid_, groupGrid_}) {
        TkwmStrTable* table = TableOf(grid);
        if (table != nullptr && IsEditing(*table)) {
            // Hiding the editor writes its text and may post the row itself.
            grid->HideCellEditor();
            if (IsEditing(*table))
                table->Post();
        }
    }
}

// Maps a grid to the core's table behind it by comparing pointers, which also works before a data
// source is linked. A foreign grid gives null, and callers test for that.
TkwmStrTable* TkwmBRIX::TableOf(const TkwmDBGrid* grid) const {
    if (grid == criteriaGrid_)
        return CriteriaTable();
    if (grid == selectGrid_)
        return SelectTable();
    if (grid == sortGrid_)
        return OrderTable();
    if (grid == groupGrid_)
        return GroupTable();
    return nullptr;
}

// ---- set-up and layout ----

void TkwmBRIX::MakeGrid(TkwmDBGrid* grid, TWinControl* parent, int32_t height, int32_t width,
                        TAlign align) {
    grid->SetParent(parent);
    grid->SetBounds(grid->Left(), grid->Top(), width, height);
    grid->SetAlign(align);
    grid->SetGridLineColour(static_cast<TColor>(0x808080));
    // These options are worded as prohibitions, so taking them out allows deleting and inserting
    // and shows the message for an empty grid.
    TExOptions ex = TkwmDBGrid::kDefaultExOptions;
    ex.Exclude(eoDisableDelete);
    ex.Exclude(eoDisableInsert);
    ex.Exclude(eoHideNoDataMsg);
    grid->SetExOptions(ex);
    grid->SetOptions({dgEditing, dgTitles, dgIndicator, dgColLines, dgRowLines,
                      dgAlwaysShowSelection, dgCancelOnExit});
    TFontStyles bold;
    bold.Include(fsBold);
    grid->TitleFont()->SetStyle(bold);
    // The indicator column does more than mark the row: its title cell carries the menu glyph, and
    // its row cells are where a row drag starts.
    grid->SetWidthOfIndicator(27);
    // The handlers receive the grid as Sender, which is why one set of methods can serve all four
    // grids.
    grid->OnGetCellParams = [this](TObject* s, TField* f, int32_t c, int32_t r,
                                   TDBCellProperties& p) { GridCellParams(s, f, c, r, p); };
    grid->OnDrawColumnTitle = [this](TObject* s, const TRect& r, int32_t d, TColumn* c,
                                     TGridDrawState st) { GridDrawColumnTitle(s, r, d, c, st); };
    grid->OnEnter = [this](TObject* s) { GridEnter(s); };
    grid->OnExit = [this](TObject* s) { GridExit(s); };
    grid->OnIndicatorClick = [this](TObject* s, TMouseButton b, int32_t r) {
        GridIndicatorClick(s, b, r);
    };
    grid->OnDragDrop = [this](TObject* s, TObject* src, int32_t x, int32_t y) {
        GridDragDrop(s, src, x, y);
    };
    grid->OnDragOver = [this](TObject* s, TObject* src, int32_t x, int32_t y, TDragState st,
                              bool& a) { GridDragOver(s, src, x, y, st, a); };
    grid->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
        GridMouseDown(s, b, sh, x, y);
    };
    grid->OnStartDrag = [this](TObject* s) { GridStartDrag(s); };
    grid->OnKeyUp = [this](TObject* s, uint16_t& k, TShiftState sh) { GridKeyUp(s, k, sh); };
}

// The window can be created more than once, for example after RecreateWnd, while the set-up must
// run a single time.
void TkwmBRIX::CreateWnd() {
    inherited::CreateWnd();
    if (!setUp_)
        SetUpComponent();
}

void TkwmBRIX::SetUpComponent() {
    // Set before anything else, because BuildSQLGrids and ShowSQLPart return at once while it is
    // false.
    setUp_ = true;
    ApplyDefinitionsConnection();
    SetBorderStyle(bsSingle);
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    SetCtl3D(false);

    titleBar_->SetParent(this);
    titleBar_->SetAlign(alTop);
    titleBar_->SetHeight(19);
    NoBorder(titleBar_);
    titleBar_->SetAlignment(titleAlignment_);
    TFontStyles bold;
    bold.Include(fsBold);
    titleBar_->Font()->SetStyle(bold);
    SetTitleBarVisibility();

    MakeGrid(criteriaGrid_, this, 100, 100, alClient);
    criteriaGrid_->OnGetEditParams = [this](TObject* s, TkwmDBColumn*& c, int32_t a, int32_t r,
                                            TkwmDBEditParams* p,
                                            bool& go) { CriteriaEditParams(s, c, a, r, p, go); };
    criteriaGrid_->OnCellClick = [this](TColumn* c) { CaseCellClick(c); };
    // Keys pressed together with a modifier are not passed to CriteriaKeyDown.
    criteriaGrid_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) {
        if (shift.Empty())
            CriteriaKeyDown(key);
    };
    // The order of this list is the order on screen, so that a row reads like a condition:
    // bracket, NOT, field, test, value, bracket, link.
    const ColumnSpec columns[] = {{"_lb", "(", 17, false, true, taCenter},
                                  {"_Not", "Not", 35, false, true, taCenter},
                                  {"_Field", "Field", 155, true, false, taLeftJustify},
                                  {"_Test", "Test", 142, true, false, taLeftJustify},
                                  {"_UICriteria", "Criteria", 200, true, false, taLeftJustify},
                                  {"_rb", ")", 17, false, true, taCenter},
                                  {"_Link", "Link", 35, false, true, taCenter},
                                  {"_Case", "A=a", 30, false, true, taCenter}};
    // The columns go in under the layout lock, so the grid fits them to its
    // width once, all present, instead of after each one.
    criteriaGrid_->BeginLayout();
    for (const ColumnSpec& spec : columns) {
        TkwmDBColumn* column = AddColumn(criteriaGrid_, spec);
        column->OnEditResult = [this](TObject* f, std::string& r, std::string& a) {
            CriteriaEditResult(f, r, a);
        };
        const std::string field = spec.field;
        if (field == "_lb")
            SetPickLines(column, {"", "("});
        else if (field == "_Not")
            SetPickLines(column, {"", "NOT"});
        else if (field == "_rb")
            SetPickLines(column, {"", ")"});
        else if (field == "_Link")
            SetPickLines(column, {"", "AND", "OR"});
        else if (field == "_Field" || field == "_Test")
            column->EditorParams()->SetCellEditor(kwmEdPickList);
        else if (field == "_UICriteria")
            column->SetMemoTextDisplay(mtdPMark);
    }
    criteriaGrid_->SetDataSource(criteriaSource_);
    criteriaGrid_->EndLayout();
    // The title bar is placed at the top with the grid starting below it; without a visible bar
    // the grid takes the whole panel.
    if (titleBar_->Visible()) {
        titleBar_->SetTop(0);
        criteriaGrid_->SetTop(titleBar_->Height() + 10);
    } else {
        criteriaGrid_->SetBounds(criteriaGrid_->Left(), 0, Width(), Height());
    }
    // Built before the pick lists are filled, so that the report grids' field columns get their
    // entries as well.
    if (brixType() == brixSQL)
        BuildSQLGrids();
    if (criteriaGrid_->CanFocus())
        criteriaGrid_->SetFocus();
    if (Definitions() != nullptr)
        FillFieldPickLists();
    ShowSQLPart(brixType() == brixSQL);
    // The panel had its size before its grids existed.
    LayOutGrids();
}

// Creates the lower half of the panel once: the select grid on the left, and a right panel with
// the sort grid, a splitter and the group grid. Calls for a filter, before set-up or after the
// first build do nothing.
void TkwmBRIX::BuildSQLGrids() {
    if (brixType() == brixFilter || !setUp_ || core_->SQLGridsBuilt())
        return;
    // The flag goes up before the work is done: ShowSQLPart below needs it, and a LayOutGrids call
    // arriving during the build must not start a second one.
    core_->SetSQLGridsBuilt(true);
    bottomSplitter_->SetParent(this);
    bottomSplitter_->SetAlign(alBottom);
    bottomPanel_->SetParent(this);
    bottomPanel_->SetAlign(alBottom);
    rightPanel_->SetParent(bottomPanel_);
    rightPanel_->SetAlign(alRight);
    rightPanel_->SetWidth(285);

    MakeGrid(selectGrid_, bottomPanel_, 100, 400, alLeft);
    selectGrid_->BeginLayout();
    for (const ColumnSpec& spec :
         {ColumnSpec{"_Field", "Select List", 155, true, false, taLeftJustify},
          ColumnSpec{"_AS", "Title for Report", 155, true, false, taLeftJustify}}) {
        TkwmDBColumn* column = AddColumn(selectGrid_, spec);
        column->EditorParams()->SetCellEditor(kwmEdPickList);
    }
    selectGrid_->GetColumns()->GetColumn(0)->OnEditResult =
        [this](TObject* f, std::string& r, std::string& a) { ReportFieldEditResult(f, r, a); };
    // The loop made both columns pick lists; the report title is changed here to a text editor
    // that accepts typing.
    TkwmDBEditParams* title = selectGrid_->GetColumns()->GetColumn(1)->EditorParams();
    title->SetCellEditor(kwmEdAlpha);
    title->SetAllowedInput(akpAllow);
    title->SetAutoEditType(kwmAETAlways);
    selectGrid_->SetDataSource(selectSource_);
    selectGrid_->EndLayout();

    // The sort and group grids share this handler and tell themselves apart by the Sender
    // argument.
    const auto reportParams = [this](TObject* s, TkwmDBColumn*& c, int32_t a, int32_t r,
                                     TkwmDBEditParams* p,
                                     bool& go) { ReportEditParams(s, c, a, r, p, go); };
    MakeGrid(sortGrid_, rightPanel_, 50, 290, alTop);
    sortGrid_->BeginLayout();
    sortGrid_->OnGetEditParams = reportParams;
    AddColumn(sortGrid_, {"_Field", "Sort Order", 155, true, false, taLeftJustify})
        ->EditorParams()
        ->SetCellEditor(kwmEdPickList);
    TkwmDBColumn* dir = AddColumn(sortGrid_, {"_Dir", "ASC", 30, true, true, taCenter});
    dir->Title()->SetAlignment(taCenter);
    sortGrid_->SetDataSource(orderSource_);
    sortGrid_->EndLayout();

    rightSplitter_->SetParent(rightPanel_);
    rightSplitter_->SetAlign(alTop);
    MakeGrid(groupGrid_, rightPanel_, 50, 290, alClient);
    groupGrid_->BeginLayout();
    groupGrid_->OnGetEditParams = reportParams;
    AddColumn(groupGrid_, {"_Field", "Group By", 155, true, false, taLeftJustify})
        ->EditorParams()
        ->SetCellEditor(kwmEdPickList);
    // Each grid meets its table only once its own columns exist: a grid
    // without columns would make default ones for every store.
    groupGrid_->SetDataSource(groupSource_);
    groupGrid_->EndLayout();
    for (TkwmDBGrid* grid : {sortGrid_, groupGrid_})
        grid->GridStyle()->Highlighting()->SetUseSelected(false);

    ShowSQLPart(true);
    // Controls with the same alignment stack in the order of their positions. Placing each one 10
    // below the end of the one before settles that order, and the alignment then closes the gaps.
    bottomSplitter_->SetTop(criteriaGrid_->Top() + criteriaGrid_->Height() + 10);
    bottomPanel_->SetTop(bottomSplitter_->Top() + bottomSplitter_->Height() + 10);
    selectGrid_->SetLeft(0);
    sortGrid_->SetTop(0);
    rightSplitter_->SetTop(sortGrid_->Top() + sortGrid_->Height() + 10);
    groupGrid_->SetTop(rightSplitter_->Top() + rightSplitter_->Height() + 10);
}

// Attaches the report part to the panel or takes it off. Hiding also empties the three report
// tables, so their rows cannot linger in a generator that no longer shows them.
void TkwmBRIX::ShowSQLPart(bool visible) {
    if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDesigning) || !setUp_ ||
        !core_->SQLGridsBuilt())
        return;
    if (visible) {
        bottomSplitter_->SetParent(this);
        bottomSplitter_->SetAlign(alBottom);
        bottomPanel_->SetParent(this);
        bottomPanel_->SetAlign(alBottom);
        sortGrid_->SetAlign(alTop);
        groupGrid_->SetAlign(alClient);
    } else {
        bottomPanel_->SetParent(nullptr);
        bottomSplitter_->SetParent(nullptr);
        GroupTable()->EmptyTable();
        OrderTable()->EmptyTable();
        SelectTable()->EmptyTable();
    }
    // When the part was hidden, ArrangeSQLGrids finds the bottom panel without a parent and
    // returns.
    bottomSplitter_->SetVisible(visible);
    bottomPanel_->SetVisible(visible);
    ArrangeSQLGrids();
}

// Applies visibleGrids_ to the report grids. The table of a hidden grid is emptied, because the
// SQL text is built from the tables and would otherwise contain rows the user cannot see.
void TkwmBRIX::ArrangeSQLGrids() {
    if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDesigning) ||
        brixType() == brixFilter || !core_->SQLGridsBuilt() || !setUp_ ||
        bottomPanel_->Parent() == nullptr || !bottomPanel_->Visible())
        return;
    const bool showSelect = visibleGrids_.Contains(brixSelect);
    const bool showSort = visibleGrids_.Contains(brixOrder);
    const bool showGroup = visibleGrids_.Contains(brixGroup);
    selectGrid_->SetVisible(showSelect);
    groupGrid_->SetVisible(showGroup);
    sortGrid_->SetVisible(showSort);
    // The splitter has a purpose only between two visible grids.
    rightSplitter_->SetVisible(showSort && showGroup);
    if (!showGroup) {
        GroupTable()->EmptyTable();
        // A sort or group grid left alone fills the right panel.
        if (showSort)
            sortGrid_->SetAlign(alClient);
    }
    if (!showSort) {
        OrderTable()->EmptyTable();
        if (showGroup)
            groupGrid_->SetAlign(alClient);
    }
    if (showSort && showGroup) {
        // With both shown, the sort grid returns to the top and the group grid takes the rest,
        // undoing an earlier alClient on the sort grid.
        sortGrid_->SetAlign(alTop);
        groupGrid_->SetAlign(alClient);
    }
    if (!showSelect)
        SelectTable()->EmptyTable();
}

void TkwmBRIX::WMSize(TMessage& m) {
    inherited::WMSize(m);
    LayOutGrids();
}

// Divides the height between the criteria and report parts and fits the columns. It runs on each
// size message and after a change of type, and does nothing until the criteria grid has a parent.
void TkwmBRIX::LayOutGrids() {
    if (criteriaGrid_ == nullptr || criteriaGrid_->Parent() == nullptr)
        return;
    criteriaGrid_->SetTop(1);
    // Fitting keeps the proportions of the widths last set, so resizing
    // back and forth never drifts them by rounding.
    criteriaGrid_->FitColumnsToWidth();
    if (brixType() != brixSQL) {
        criteriaGrid_->SetHeight(Height());
        return;
    }
    // Integer halves: a height of 401 gives 200 to each part.
    criteriaGrid_->SetHeight(Height() / 2);
    bottomPanel_->SetHeight(Height() / 2);
    if (!core_->SQLGridsBuilt())
        BuildSQLGrids();
    rightPanel_->SetHeight(bottomPanel_->Height());
    // The splitter's height is shared between the two grids: with a panel of 200 and a splitter of
    // 4 the sort grid gets 98, leaving 98 for the group grid.
    sortGrid_->SetHeight(rightPanel_->Height() / 2 - rightSplitter_->Height() / 2);
    for (TkwmDBGrid* grid : {selectGrid_, sortGrid_, groupGrid_})
        grid->FitColumnsToWidth();
}

// ---- grid handlers ----

void TkwmBRIX::GridCellParams(TObject* Sender, TField*, int32_t ACol, int32_t ARow,
                              TDBCellProperties& CellProps) {
    auto* grid = static_cast<TkwmDBGrid*>(Sender);
    // Column 0 is the indicator and stays unframed, as do rows other than the current one.
    if (ARow != grid->Row() || ACol <= 0)
        return;
    CellProps.Framed = true;
    CellProps.FrameColor = static_cast<TColor>(0xFF0000);
    CellProps.FrameWidth = 2;
    CellProps.FrameTop = true;
    CellProps.FrameBottom = true;
    // The cells together draw one box around the row. With eight columns, cell 1 adds the left
    // edge, cell 8 the right edge, and cells 2 to 7 have top and bottom lines alone.
    CellProps.FrameLeft = ACol == 1;
    CellProps.FrameRight = ACol == grid->GetColumns()->Count();
}

void TkwmBRIX::GridDrawColumnTitle(TObject* Sender, const TRect& Rect, int32_t, TColumn* Column,
                                   TGridDrawState) {
    // A null column means the title cell above the indicator, which is where the menu glyph goes.
    if (Column != nullptr)
        return;
    auto* grid = static_cast<TkwmDBGrid*>(Sender);
    const int32_t width = Rect.Right - Rect.Left, height = Rect.Bottom - Rect.Top;
    // Centres the glyph: a cell 27 wide and a glyph 15 wide give 13 - 7, so it starts 6 from the
    // left edge.
    const int32_t x = Rect.Left + width / 2 - menuGlyph_->Width() / 2;
    const int32_t y = grid->GridLineWidth() + Rect.Top + height / 2 - menuGlyph_->Height() / 2;
    grid->Canvas()->Draw(x, y, menuGlyph_.get());
}

// Edits are posted before the current grid changes, so no row is left half edited in the grid
// being left.
void TkwmBRIX::GridEnter(TObject* Sender) {
    PostPendingEdits();
    currentGrid_ = static_cast<TkwmDBGrid*>(Sender);
}

void TkwmBRIX::GridExit(TObject*) {
    PostPendingEdits();
}

void TkwmBRIX::GridIndicatorClick(TObject* Sender, TMouseButton Button, int32_t RowClicked) {
    PostPendingEdits();
    // The clicked grid becomes current before a menu opens, even if it did not have the focus.
    currentGrid_ = static_cast<TkwmDBGrid*>(Sender);
    // Row 0 is the title row, where either button opens the full menu. On a data row the right
    // button opens the short one, leaving the left button free for dragging.
    if (RowClicked == 0)
        fullMenu_->Popup(-1, -1);
    else if (Button == mbRight)
        shortMenu_->Popup(-1, -1);
}

void TkwmBRIX::GridMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X,
                             int32_t Y) {
    auto* grid = static_cast<TkwmDBGrid*>(Sender);
    if (Button != mbLeft || grid != currentGrid_)
        return;
    const TGridCoord cell = grid->MouseCoord(X, Y);
    // A drag starts from the indicator cell of a data row, so pressing the mouse in other cells
    // still selects and edits.
    if (cell.X == 0 && cell.Y > 0 && grid->GetMouseRecNo() >= 0)
        grid->BeginDrag(true);
}

void TkwmBRIX::GridStartDrag(TObject* Sender) {
    // The source row is remembered here, because by the time of the drop the mouse is over the
    // target row.
    dragRow_ = static_cast<TkwmDBGrid*>(Sender)->GetMouseRecNo();
}

void TkwmBRIX::GridDragOver(TObject* Sender, TObject* Source, int32_t, int32_t, TDragState,
                            bool& Accept) {
    auto* grid = static_cast<TkwmDBGrid*>(Sender);
    // Source and target must both be the current grid, so a row cannot be dragged into another
    // table.
    Accept = Sender == currentGrid_ && Source == currentGrid_ && grid->GetMouseRecNo() >= 0;
}

void TkwmBRIX::GridDragDrop(TObject* Sender, TObject*, int32_t, int32_t) {
    auto* grid = static_cast<TkwmDBGrid*>(Sender);
    TkwmStrTable* table = TableOf(grid);
    const int32_t to = grid->GetMouseRecNo();
    // A drop on the starting row, or outside the rows, moves nothing.
    if (table != nullptr && dragRow_ >= 0 && to >= 0 && to != dragRow_)
        table->MoveRow(dragRow_, to);
    // Reset after every drop, so an old row number cannot be used by a later one.
    dragRow_ = -1;
}

// Ctrl+Q shows the text the present rows produce: the filter for a filter generator, otherwise the
// complete statement.
void TkwmBRIX::GridKeyUp(TObject*, uint16_t& Key, TShiftState Shift) {
    if (!Shift.Contains(ssCtrl) || (Key != 'Q' && Key != 'q'))
        return;
    ShowMessage(brixType() == brixFilter ? GetFilterText() : GetSQLText(0));
}

// The menu entry's number alone selects the command; the key and path texts are not used.
void TkwmBRIX::MenuResult(std::string&, std::string&, int32_t tag) {
    RunMenuCommand(tag);
}
