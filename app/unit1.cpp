/*
 * Builds the demonstration's components and carries each button press from the filter form to a
 * grid. The table, query and definitions refer to the session and database by the names S1 and DB,
 * while data sources tie each grid to its data. After construction, FormCreate sets the paths and
 * starts a timer whose tick opens the table. Both button handlers loop over one modal form:
 * success or cancelling ends the loop, while an empty text or an exception shows the form again.
 * The status memos are updated along with the data they describe.
 */
#include "app/unit1.h"

#include <regex>

#include "app/brdemodefs.h"
#include "app/brfilter.h"
#include "controls/kwmbuttons.h"
#include "controls/kwmdbgrid.h"
#include "controls/kwmpages.h"
#include "controls/kwmticklist.h"
#include "engine/components/vodcomps.h"
#include "platform/db/datasource.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/edits.h"
#include "platform/ui/richtext.h"
#include "platform/ui/timer.h"
#include "platform/ui/winapi.h"
#include "querygen/brixenginecatalog.h"
#include "querygen/kwmbrix.h"

VOD_IMPLEMENT_CLASS(TForm1)

namespace {

// What the first page says about using the demonstration.
const char* const kInstructions =
    "<h2>Query generator demonstration</h2>"
    "<p>The demonstration works on the database <b>Demo</b>: table <b>Companies</b> and the "
    "<b>Sites</b> of each company.</p>"
    "<h3>Filters</h3>"
    "<p>Press <b>Click for filter generator</b>. Each row of the grid is one criterion: choose "
    "a field, a test and a value, link the rows with AND or OR and group them with brackets. "
    "<b>Filter table</b> filters the table on the page; <b>Remove filter</b> shows every "
    "row again.</p>"
    "<h3>Queries</h3>"
    "<p>Tick <b>Select</b>, <b>Order</b> and <b>Group</b> to choose the parts of the statement "
    "you want to give, then press <b>Click for query generator</b>. <b>Create query</b> runs "
    "the statement and shows its rows; <b>Close query</b> closes it.</p>"
    "<h3>Specification files</h3>"
    "<p>Click the small square at the left of a grid's title row for the menu: rows can be "
    "added, deleted and cleared, and the whole definition saved to a file and loaded again.</p>";

const TExOptions kGridOptions{eoBooleanAsCheckBox, eoCellHint,   eoDisableDelete,   eoDisableInsert,
                              eoKeepSelection,     eoTitleLines, eoAutoEditDropDown};

// Shows the exception being handled in the application's error report.
void ReportFailure(TObject* sender) {
    Application->HandleException(sender);
}

// The message without the " at line L and column C" an engine error gives
// for a position in its statement.
std::string WithoutPosition(const std::string& message) {
    static const std::regex position(" at line [0-9]+ and column [0-9]+");
    return std::regex_replace(message, position, "");
}

// Reports a failure of the generated filter or statement. The user never
// saw that text, so a position in it would only mislead: it is left out.
void ReportGeneratedTextFailure(TObject* sender) {
    try {
        // Rethrowing is how the helper learns the type of the exception its caller is handling. It
        // must therefore be called from inside a catch block: with no exception in flight, a bare
        // throw ends the program.
        throw;
    } catch (Exception& e) {
        // Caught by reference, so the new message is written into the exception object itself, the
        // one ReportFailure then has the application show.
        e.SetMessage(WithoutPosition(e.Message()));
        ReportFailure(sender);
    } catch (...) {
        ReportFailure(sender);
    }
}

}  // namespace

std::string ProgramFolder() {
    const std::string exe = Application->ExeName();
    // Keeps everything up to and including the last slash: "/opt/demo/app" gives "/opt/demo/".
    // Without a slash, rfind returns npos, npos + 1 wraps to 0 and the result is empty.
    return exe.substr(0, exe.rfind('/') + 1);
}

TForm1::TForm1(TComponent* owner, std::string programFolder)
    : TForm(owner), programFolder_(std::move(programFolder)) {
    {
        // The braces around this part end the bracket's life once the components are set up,
        // before the catalog is made and OnCreate is assigned.
        TLoadingBracket bracket(this);
        SetName("Form1");
        SetCaption("Form1");
        SetClientSize(963, 527);
        Font()->SetName("Arial");
        Font()->SetHeight(-12);

        kwmPageHolder1_ = bracket.Create<TkwmPageHolder>(this);
        kwmPageHolder1_->SetName("kwmPageHolder1");
        kwmPageHolder1_->SetParent(this);
        kwmPageHolder1_->SetBounds(0, 0, 963, 527);
        kwmPageHolder1_->SetAlign(alLeft);
        kwmPageHolder1_->SetCloseButton(false);

        // The page index sets the place, not the number in the name: kwmPage3 has index 0 and so
        // comes before kwmPage1 and kwmPage2.
        const auto page = [&](const char* name, const char* caption, int32_t index) {
            auto* p = bracket.Create<TkwmPage>(this);
            p->SetName(name);
            p->SetParent(kwmPageHolder1_);
            p->SetCaption(caption);
            p->SetPageIndex(index);
            return p;
        };
        kwmPage3_ = page("kwmPage3", "Information & Instructions", 0);
        kwmPage1_ = page("kwmPage1", "Filters", 1);
        kwmPage2_ = page("kwmPage2", "Queries", 2);

        const auto button = [&](const char* name, TkwmPage* parent, const char* caption) {
            auto* b = bracket.Create<TkwmButton>(this);
            b->SetName(name);
            b->SetParent(parent);
            b->SetBounds(8, 8, 153, 33);
            b->SetCaption(caption);
            return b;
        };
        // Left and width are chosen together to reach the form's right edge: 168 + 795 and 200 +
        // 763 both give 963.
        const auto memo = [&](const char* name, TkwmPage* parent, int32_t left, int32_t width,
                              const char* text) {
            auto* m = bracket.Create<TMemo>(this);
            m->SetName(name);
            m->SetParent(parent);
            m->SetBounds(left, 8, width, 56);
            m->SetParentColor(true);
            m->Lines()->SetText(text);
            return m;
        };
        // The query page's grid is 25 lower in height than the filter page's, 406 against 431,
        // which equals the height of the tick list above it.
        const auto grid = [&](const char* name, TkwmPage* parent, int32_t height) {
            auto* g = bracket.Create<TkwmDBGrid>(this);
            g->SetName(name);
            g->SetParent(parent);
            g->SetBounds(0, 0, 963, height);
            g->SetAlign(alBottom);
            g->SetExOptions(kGridOptions);
            g->SetDefaultRowHeight(18);
            g->SetScrollBars(TScrollStyle::ssHorizontal);
            g->SetDefaultDrawing(false);
            return g;
        };

        WPRichText1_ = bracket.Create<TRichText>(this);
        WPRichText1_->SetName("WPRichText1");
        WPRichText1_->SetParent(kwmPage3_);
        WPRichText1_->SetAlign(alClient);
        WPRichText1_->SetRichText(kInstructions);

        kwmButton1_ = button("kwmButton1", kwmPage1_, "Click for filter generator");
        kwmButton1_->OnClick = [this](TObject* sender) { kwmButton1Click(sender); };
        TableStatus_ = memo("TableStatus", kwmPage1_, 168, 795, "Status: UNFILTERED");
        kwmDBGrid1_ = grid("kwmDBGrid1", kwmPage1_, 431);

        kwmButton2_ = button("kwmButton2", kwmPage2_, "Click for query generator");
        kwmButton2_->OnClick = [this](TObject* sender) { kwmButton2Click(sender); };
        QueryStatus_ = memo("QueryStatus", kwmPage2_, 200, 763, "Status: No Query");
        VisGrids_ = bracket.Create<TkwmTickList>(this);
        VisGrids_->SetName("VisGrids");
        VisGrids_->SetParent(kwmPage2_);
        VisGrids_->SetBounds(8, 48, 185, 25);
        VisGrids_->SetColumns(3);
        // The order of these items is a contract with kwmButton2Click, which reads the ticks by
        // position: 0 Select, 1 Order, 2 Group.
        VisGrids_->Items()->Add("Select");
        VisGrids_->Items()->Add("Order");
        VisGrids_->Items()->Add("Group");
        kwmDBGrid2_ = grid("kwmDBGrid2", kwmPage2_, 406);
        // Hidden until a statement has run; kwmButton2Click shows it on success and hides it again
        // at the next press.
        kwmDBGrid2_->SetVisible(false);

        // The engine runs inside the program; its passwords and identity
        // keep the engine's own settings.
        VODEngine1_ = bracket.Create<TVODEngine>(this);
        VODEngine1_->SetName("VODEngine1");
        // From the config name down to the catalog versions switch, each value set here appears
        // again in the session's SetLocal calls below. Change the two together, or engine and
        // session will disagree on file names and extensions.
        TVODEngineInstance& engine = TVODEngine::Instance();
        engine.SetEngineType(etClient);
        engine.SetUseLocalSessionEngineSettings(true);
        engine.SetConfigName("VODConfig");
        engine.SetConfigExtension(".VODCfg");
        engine.SetLockExtension(".VODLck");
        engine.SetLogExtension(".VODLog");
        engine.SetMaxLogFileSize(1048576);
        engine.SetLogCategories(kVODAllLogCategories);
        engine.SetCatalogName("VODDatabase");
        engine.SetCatalogExtension(".VODCat");
        engine.SetBackupExtension(".VODBkp");
        engine.SetUpdateExtension(".VODUpd");
        engine.SetTableExtension(".VODTbl");
        engine.SetTableIndexExtension(".VODIdx");
        engine.SetTableBlobExtension(".VODBlb");
        engine.SetTablePublishExtension(".VODPbl");
        engine.SetShowUserPasswords(false);
        engine.SetShowDatabaseCatalogVersions(true);

        VODSession1_ = bracket.Create<TVODSession>(this);
        VODSession1_->SetName("VODSession1");
        VODSession1_->SetSessionName("S1");
        VODSession1_->SetLoginUser("Administrator");
        VODSession1_->SetLoginPassword(
            engine.EngineManager().Settings().GetAdministratorPassword());
        VODSession1_->SetLocalConfigName("VODConfig");
        VODSession1_->SetLocalConfigExtension(".VODCfg");
        VODSession1_->SetLocalLockExtension(".VODLck");
        VODSession1_->SetLocalLogExtension(".VODLog");
        VODSession1_->SetLocalMaxLogFileSize(1048576);
        VODSession1_->SetLocalLogCategories(kVODAllLogCategories);
        VODSession1_->SetLocalCatalogName("VODDatabase");
        VODSession1_->SetLocalCatalogExtension(".VODCat");
        VODSession1_->SetLocalBackupExtension(".VODBkp");
        VODSession1_->SetLocalUpdateExtension(".VODUpd");
        VODSession1_->SetLocalTableExtension(".VODTbl");
        VODSession1_->SetLocalTableIndexExtension(".VODIdx");
        VODSession1_->SetLocalTableBlobExtension(".VODBlb");
        VODSession1_->SetLocalTablePublishExtension(".VODPbl");
        VODSession1_->SetLocalShowUserPasswords(false);
        VODSession1_->SetLocalShowDatabaseCatalogVersions(true);

        VODDatabase1_ = bracket.Create<TVODDatabase>(this);
        VODDatabase1_->SetName("VODDatabase1");
        // Two different names: DB is what the table, the query and the definitions refer to, while
        // Demo is the database inside the engine, the one FormCreate's ALTER DATABASE statement
        // names.
        VODDatabase1_->SetDatabaseName("DB");
        VODDatabase1_->SetDatabase("Demo");
        VODDatabase1_->SetSessionName("S1");

        VODTable1_ = bracket.Create<TVODTable>(this);
        VODTable1_->SetName("VODTable1");
        VODTable1_->SetDatabaseName("DB");
        VODTable1_->SetSessionName("S1");
        VODTable1_->SetTableName("Companies");

        VODQuery1_ = bracket.Create<TVODQuery>(this);
        VODQuery1_->SetName("VODQuery1");
        VODQuery1_->SetDatabaseName("DB");
        VODQuery1_->SetSessionName("S1");

        DataSource1_ = bracket.Create<TDataSource>(this);
        DataSource1_->SetName("DataSource1");
        DataSource1_->SetDataSet(VODTable1_);
        DataSource2_ = bracket.Create<TDataSource>(this);
        DataSource2_->SetName("DataSource2");
        DataSource2_->SetDataSet(VODQuery1_);
        kwmDBGrid1_->SetDataSource(DataSource1_);
        kwmDBGrid2_->SetDataSource(DataSource2_);

        Timer1_ = bracket.Create<TTimer>(this);
        Timer1_->SetName("Timer1");
        // Must stay off here. FormCreate starts it once the paths are set, so the table is not
        // opened before the engine knows where Demo lives.
        Timer1_->SetEnabled(false);
        Timer1_->SetInterval(200);
        Timer1_->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };

        brDemoDefs_ = bracket.Create<TkwmBRIXDefs>(this);
        brDemoDefs_->SetName("brDemoDefs");
        // Has to come before the catalog is connected below, since the session and database names
        // are read from these definitions.
        LoadDemoDefinitions(*brDemoDefs_);
    }
    catalog_ = std::make_unique<TbrixEngineCatalog>();
    catalog_->SetConnection(brDemoDefs_->SessionName(), brDemoDefs_->DatabaseName());
    // A failure while starting is reported and leaves the window open, as
    // for any form whose creation handler raises.
    OnCreate = [this](TObject* sender) {
        try {
            FormCreate(sender);
        } catch (...) {
            ReportFailure(this);
        }
    };
}

// Defined here and not in the header, where TbrixEngineCatalog is only declared: destroying the
// unique_ptr needs the complete type.
TForm1::~TForm1() {
    // The catalog's query goes before the session and database it uses.
    catalog_.reset();
}

void TForm1::FormCreate(TObject* Sender) {
    VisGrids_->TickAll();
    // Both paths are set before the first statement goes through the session, so that it already
    // works with the configuration in the program folder.
    VODSession1_->SetLocalConfigPath(programFolder_);
    VODSession1_->SetLocalTempTablesPath(programFolder_);
    // QuotedStr wraps the path in single quotes and doubles any inside it, so /it's/ becomes
    // '/it''s/' and stays one SQL literal.
    VODSession1_->Execute("ALTER DATABASE Demo PATH " + QuotedStr(programFolder_));
    // Reached only if the statement above succeeded. If it raises, OnCreate's handler reports the
    // failure and the table is left closed.
    Timer1_->SetEnabled(true);
}

void TForm1::Timer1Timer(TObject* Sender) {
    // Stopped before the open, which makes the timer fire once: if Open raises, the error is not
    // repeated every 200 ms.
    Timer1_->SetEnabled(false);
    VODTable1_->Open();
}

// The caller's unique_ptr decides how long the form lives, although this form is passed as its
// owner. Only the position changes; the width and height are handed back as they are. The caller
// still has to set the generator's mode, title and captions before showing it.
std::unique_ptr<TbrFilterForm> TForm1::NewFilterForm() {
    auto form = std::make_unique<TbrFilterForm>(this);
    const TPoint at = Mouse->CursorPos();
    form->SetBounds(at.X, at.Y, form->Width(), form->Height());
    form->FilterMaker()->SetDefinitions(brDemoDefs_);
    return form;
}

void TForm1::kwmButton1Click(TObject* Sender) {
    VODTable1_->SetFiltered(false);
    // The memo says what the grid shows: no filter while the form is open.
    TableStatus_->Lines()->SetText("Status: UNFILTERED");
    std::unique_ptr<TbrFilterForm> form = NewFilterForm();
    // A borrowed pointer for FilterForm(). It is cleared at the end of the handler, before the
    // local unique_ptr destroys the form, so it doesn't dangle.
    filterForm_ = form.get();
    TkwmBRIX& maker = *form->FilterMaker();
    maker.SetbrixType(brixFilter);
    maker.SetTitle("Creating table filter");
    form->Setter()->SetCaption("Filter table");
    form->Forgetter()->SetCaption("Remove filter");
    // Until a filter is applied or the user gives up, a failure is
    // reported and the form shows again with its rows.
    for (;;) {
        // Every pass shows the same form object, which is why the user's rows survive a failure.
        // On giving up there is nothing to undo in the table, as its filter was switched off at
        // the start or after the last failure.
        if (form->ShowModal() != mrOk) {
            TableStatus_->Lines()->SetText("Status: UNFILTERED");
            break;
        }
        try {
            // One production: a refusal is reported once.
            const std::string shown = maker.GetFilterText();
            const std::string& filter = shown;
            if (filter.empty()) {
                // The generator refused and said why; the form shows
                // again with the rows to mend.
                TableStatus_->Lines()->SetText("Status: UNFILTERED");
                continue;
            }
            // The text goes in before filtering is switched on, so the table doesn't filter by an
            // earlier text. An error from either call lands in the handler below.
            VODTable1_->SetFilter(filter);
            VODTable1_->SetFiltered(true);
            TableStatus_->Lines()->Clear();
            TableStatus_->Lines()->Add("Status: FILTERED");
            TableStatus_->Lines()->Add(shown);
            break;
        } catch (...) {
            // Switching the filter off may raise as well. The inner handler swallows that second
            // exception, and once it is left the first is the current one again, so the rethrow in
            // ReportGeneratedTextFailure finds the original error.
            try {
                VODTable1_->SetFiltered(false);
            } catch (...) {
                // The first failure is the one worth reporting.
            }
            TableStatus_->Lines()->SetText("Status: UNFILTERED");
            ReportGeneratedTextFailure(this);
        }
    }
    filterForm_ = nullptr;
}

// Follows the same loop as the filter road, but the old query is closed and its grid hidden first,
// so cancelling leaves no query open.
void TForm1::kwmButton2Click(TObject* Sender) {
    VODQuery1_->Close();
    kwmDBGrid2_->SetVisible(false);
    QueryStatus_->Lines()->SetText("Status: No open query");
    std::unique_ptr<TbrFilterForm> form = NewFilterForm();
    filterForm_ = form.get();
    TkwmBRIX& maker = *form->FilterMaker();
    TbrixVisibleGrids grids;
    maker.SetVisibleGrids(grids);
    // Only the parts ticked at the moment of the press are added. The form is modal, so later
    // ticks count from the next press on.
    if (VisGrids_->GetTicked(0))
        maker.SetVisibleGrids(grids.Include(brixSelect));
    if (VisGrids_->GetTicked(1))
        maker.SetVisibleGrids(grids.Include(brixOrder));
    if (VisGrids_->GetTicked(2))
        maker.SetVisibleGrids(grids.Include(brixGroup));
    maker.SetbrixType(brixSQL);
    maker.SetTitle("Creating SQL query code");
    form->Setter()->SetCaption("Create query");
    form->Forgetter()->SetCaption("Close query");
    for (;;) {
        if (form->ShowModal() != mrOk) {
            QueryStatus_->Lines()->SetText("Status: No open query");
            break;
        }
        try {
            const std::string shown = maker.GetSQLText(0);
            if (shown.empty()) {
                // The generator refused and said why; the form shows
                // again with the rows to mend.
                continue;
            }
            TStringList sql;
            sql.SetText(maker.GetSQLText(0));
            VODQuery1_->SetSQL(sql);
            // The status and the grid change only after this returns. A refused statement jumps to
            // the handler with the grid still hidden.
            VODQuery1_->ExecuteStatement();
            QueryStatus_->Lines()->SetText("Status: The following query is active:\r\n" + shown);
            kwmDBGrid2_->SetVisible(true);
            break;
        } catch (...) {
            // Closes whatever the failed attempt left open; as on the filter road, an error in the
            // clean-up must not replace the one being reported.
            try {
                VODQuery1_->Close();
            } catch (...) {
                // The first failure is the one worth reporting.
            }
            kwmDBGrid2_->SetVisible(false);
            QueryStatus_->Lines()->SetText("Status: No open query");
            ReportGeneratedTextFailure(this);
        }
    }
    filterForm_ = nullptr;
}
