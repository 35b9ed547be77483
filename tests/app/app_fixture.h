#pragma once
// The demonstration's main form on a scratch program folder holding a
// built Demo (built once per test program), with the real pickers, the
// lookup rows read through the form's engine catalog, scripted dialogs and
// a watchdog on every loop. Steps run while the filter form shows; notifier
// forms that open are recorded and closed with their OK button.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/brfilter.h"
#include "app/unit1.h"
#include "controls/kwmbuttons.h"
#include "controls/kwmclobedit.h"
#include "controls/kwmdbgrid.h"
#include "controls/kwmfilelookup.h"
#include "controls/kwmmlpick.h"
#include "controls/kwmnotifier.h"
#include "controls/kwmpages.h"
#include "demo/demobuilder.h"
#include "engine/components/vodcomps.h"
#include "platform/rtl/formatsettings.h"
#include "platform/ui/edits.h"
#include "platform/ui/richtext.h"
#include "platform/ui/timer.h"
#include "platform/ui/winapi.h"
#include "querygen/betweenvalues.h"
#include "querygen/brixenginecatalog.h"
#include "querygen/brixlookupdata.h"
#include "querygen/kwmbrix.h"
#include "querygen/kwmstrtable.h"
#include "tests/controls/installedpickers.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/platform/ui/uievents.h"
#include "tests/platform/ui/uirender.h"
#include "tests/platform/ui/uitest.h"

namespace apptest {

// Logins hash with the smallest cost, so starting a session is quick.
inline void PrepareEngine() {
    TVODEngineInstance& engine = TVODEngine::Instance();
    engine.SetActive(false);
    engine.ResetDefaults();
    TVODEngineManagerSettings& settings = engine.EngineManager().Settings();
    settings.SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
    settings.SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
}

// Demo as the builder makes it, kept in the build tree for every test
// process of the suite: rebuilt when the test program changed (it holds
// the builder), under a lock so parallel processes wait for one build.
// Answers the folder holding the configuration and Demo.
inline std::string CachedDemo() {
    namespace fs = std::filesystem;
    const std::string cache = VOD_APP_TEST_CACHE;
    fs::create_directories(cache);
    const int lock = open((cache + "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    EXPECT_GE(lock, 0);
    flock(lock, LOCK_EX);
    const fs::path program = fs::read_symlink("/proc/self/exe");
    const std::string stamp =
        std::to_string(fs::file_size(program)) + " " +
        std::to_string(fs::last_write_time(program).time_since_epoch().count());
    std::string built;
    std::getline(std::ifstream(cache + "stamp"), built);
    const std::string folder = cache + "demo/";
    if (built != stamp) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        PrepareEngine();
        BuildDemo(folder);
        std::ofstream(cache + "stamp") << stamp << "\n";
    }
    flock(lock, LOCK_UN);
    close(lock);
    return folder;
}

// A program folder whose name holds a quote, with a copy of Demo in it.
inline const std::string& DemoFolder() {
    static ScratchFolder root("/dev/shm");
    static const std::string folder = [] {
        const std::string made = root.Path() + "/q'demo/";
        std::filesystem::copy(CachedDemo(), made, std::filesystem::copy_options::recursive);
        return made;
    }();
    return folder;
}

class AppTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        DemoFolder();
        PrepareEngine();
        Screen->SetWorkAreaOverride({0, 0, Screen->Width(), Screen->Height()});
    }
    void TearDown() override {
        delete form;
        form = nullptr;
        if (lookupInstalled_)
            SetLookupData(std::move(previousLookup_));
        TVODEngine::Instance().SetActive(false);
        FormatSettings = saved_;
        UiTest::TearDown();
    }

    // Makes the main form on folder, shows it and waits for its timer.
    void Start(const std::string& folder = DemoFolder()) {
        form = new TForm1(nullptr, folder);
        previousLookup_ = SetLookupData(CreateBrixLookupData(form->Catalog()));
        lookupInstalled_ = true;
        form->AfterConstruction();
        form->Show();
        form->Widget()->activateWindow();
        WaitUntil([this] { return !form->Timer1()->Enabled(); }, 2000);
    }

    // Handles messages until done answers True or milliseconds passed.
    static bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > milliseconds)
                return false;
            Application->ProcessMessages();
            QThread::msleep(5);
        }
        return true;
    }

    // ---- the roads ----

    using Step = std::function<void(TbrFilterForm&)>;
    // Presses button and runs the steps in turn, each when the filter form shows (again); a step
    // ends by clicking one of the form's buttons.
    void Road(TkwmButton* button, std::deque<Step> steps) {
        TWatchdog watchdog(20000);
        bool busy = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CloseNotifiers();
            TbrFilterForm* shown = form->FilterForm();
            if (busy || shown == nullptr || !shown->Visible() || steps.empty())
                return;
            busy = true;
            Step step = std::move(steps.front());
            steps.pop_front();
            step(*shown);
            busy = false;
        });
        poll.start(20);
        ClickOn(button);
        poll.stop();
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps did not run";
    }
    void CloseNotifiers() {
        for (int32_t i = 0; i < Screen->FormCount(); ++i)
            if (auto* n = dynamic_cast<TkwmNotifierForm*>(Screen->Forms(i));
                n != nullptr && n->Visible()) {
                notices.push_back(n->Msg()->Caption());
                n->BtnOK()->Click();
            }
    }

    // Clicks cell (col, row) of grid and runs action on the drop-down of
    // class F once it shows (inside its own loop). A click that only made
    // the cell current is followed by a second one. Answers whether the
    // drop-down showed.
    template <class F>
    static bool InDropDown(TCustomGrid* grid, int32_t col, int32_t row,
                           const std::function<void(F*)>& action) {
        bool ran = false;
        return InDropDownAfter<F>(
            [&] {
                for (int attempt = 0; attempt < 2 && !ran; ++attempt)
                    ClickOnCell(grid, col, row);
            },
            [&](F* form) {
                ran = true;
                action(form);
            });
    }
    // Runs trigger (input that opens a drop-down) and action on the
    // drop-down of class F once it shows.
    template <class F>
    static bool InDropDownAfter(const std::function<void()>& trigger,
                                const std::function<void(F*)>& action) {
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            F* shown = ShowingDropDown<F>();
            if (ran || shown == nullptr)
                return;
            ran = true;
            poll.stop();
            action(shown);
        });
        poll.start(10);
        trigger();
        return ran;
    }

    // ---- the generator's grids, by mouse and keyboard ----

    // Clicks the line with caption in the pick list showing (nullptr
    // when none shows).
    static bool ClickPickLine(TkwmMLPickForm* pick, const std::string& caption) {
        if (pick == nullptr)
            return false;
        for (int32_t r = pick->FixedRows(); r < pick->FixedRows() + pick->RowsInUse(); ++r)
            if (pick->Items()[pick->ItemAtRow(r)].Caption == caption) {
                ClickOnCell(pick->Selections(), 1, r);
                return true;
            }
        return false;
    }
    // Clicks a grid cell and, in the pick list that drops down, the lines
    // of path in turn (a heading opens its level).
    static void PickInCell(TkwmDBGrid* grid, int32_t col, int32_t row,
                           std::vector<std::string> path) {
        SCOPED_TRACE(path.back());
        bool picked = false;
        const bool shown = InDropDown<TkwmMLPickForm>(grid, col, row, [&](TkwmMLPickForm*) {
            std::string seen;
            for (const std::string& caption : path) {
                // A choice may close the list: look for it again each time.
                auto* pick = ShowingDropDown<TkwmMLPickForm>();
                seen.clear();
                for (int32_t r = 0; pick != nullptr && r < pick->RowsInUse(); ++r)
                    seen +=
                        "[" + pick->Items()[pick->ItemAtRow(r + pick->FixedRows())].Caption + "]";
                picked = ClickPickLine(pick, caption);
                if (!picked)
                    break;
                Application->ProcessMessages();
            }
            if (!picked) {
                ADD_FAILURE() << "the pick list shows " << seen;
                if (auto* pick = ShowingDropDown<TkwmMLPickForm>())
                    pick->Close();
            }
        });
        EXPECT_TRUE(shown) << "no pick list at " << col << "," << row;
        EXPECT_TRUE(picked);
    }
    // A command of the grid's indicator menu, by its path.
    void Menu(TkwmDBGrid* grid, std::vector<std::string> path) {
        PickInCell(grid, 0, 0, std::move(path));
    }
    // Types text into a cell and ends with Enter.
    static void TypeInCell(TkwmDBGrid* grid, int32_t col, int32_t row, const std::string& text) {
        ClickOnCell(grid, col, row);
        TypeText(text.c_str());
        PressKey(Qt::Key_Return);
    }
    // Clicks the criteria cell of row, and in the lookup drop-down that
    // opens ticks (multiple choice) or selects the rows at the view
    // positions given, then makes the choice. Answers the chosen rows'
    // cells, each row's stores joined by "|".
    static std::vector<std::string> ChooseInLookup(TkwmDBGrid* grid, int32_t row,
                                                   std::vector<int32_t> viewRows) {
        std::vector<std::string> chosen;
        const bool shown =
            InDropDown<TkwmFileLookupForm>(grid, 5, row, [&](TkwmFileLookupForm* lookup) {
                TkwmLookupRows& rows = *lookup->Rows();
                for (int32_t at : viewRows) {
                    ClickOnCell(lookup->Selections(), lookup->MultiSelect ? 0 : 1, at + 1);
                    std::string line;
                    for (int32_t s = 0; s < rows.StoreCount(); ++s)
                        line += (s > 0 ? "|" : "") + rows.Cell(s, at);
                    chosen.push_back(line);
                }
                ClickOn(lookup->MakeChoice());
            });
        EXPECT_TRUE(shown) << "no lookup at row " << row;
        EXPECT_EQ(chosen.size(), viewRows.size());
        return chosen;
    }

    // Clicks the criteria cell of row, types text in the long-text editor
    // that drops down and accepts it.
    static void TypeInLongText(TkwmDBGrid* grid, int32_t row, const std::string& text) {
        const bool shown =
            InDropDown<TkwmCLOBEditForm>(grid, 5, row, [&](TkwmCLOBEditForm* editor) {
                editor->Editor()->SetFocus();
                Application->ProcessMessages();
                TypeText(text.c_str());
                ClickOn(editor->AcceptEdits());
            });
        EXPECT_TRUE(shown) << "no text editor at row " << row;
    }
    // Clicks the criteria cell of row and types the two dates (as
    // dd/mm/yyyy) in the between form that drops down.
    static void TypeBetweenDates(TkwmDBGrid* grid, int32_t row, const char* from, const char* to) {
        const bool shown =
            InDropDown<TBetweenValuesForm>(grid, 5, row, [&](TBetweenValuesForm* between) {
                for (auto [edit, text] :
                     {std::pair{between->Datetime1(), from}, std::pair{between->Datetime2(), to}}) {
                    ClickOn(edit);
                    PressKey(Qt::Key_Home);
                    TypeText(text);
                }
                ClickOn(between->AcceptBetween());
            });
        EXPECT_TRUE(shown) << "no between form at row " << row;
    }

    // ---- answers ----

    // The _ID values of dataset's rows from its first row.
    static std::vector<int64_t> Ids(TDataSet& dataset) {
        std::vector<int64_t> ids;
        dataset.First();
        while (!dataset.Eof()) {
            ids.push_back(dataset.FieldByName("_ID")->AsLargeInt());
            dataset.Next();
        }
        return ids;
    }
    // The rows of a statement run on a query of its own, each row's values
    // joined by "|".
    std::vector<std::string> Rows(const std::string& sql) {
        TVODQuery query(nullptr);
        query.SetDatabaseName("DB");
        query.SetSessionName("S1");
        TStringList text;
        text.SetText(sql);
        query.SetSQL(text);
        query.Open();
        std::vector<std::string> rows;
        while (!query.Eof()) {
            std::string line;
            for (int32_t i = 0; i < query.FieldCount(); ++i)
                line += (i > 0 ? "|" : "") + query.Fields()->Fields(i)->AsString();
            rows.push_back(line);
            query.Next();
        }
        return rows;
    }
    std::vector<int64_t> ReferenceIds(const std::string& sql) {
        std::vector<int64_t> ids;
        for (const std::string& row : Rows(sql))
            ids.push_back(std::stoll(row));
        return ids;
    }

    // ---- what a user sees ----

    // Clicks the page's tab.
    void ShowPage(TkwmPage* page) {
        const TRect tab = page->TabRect();
        QTest::mouseClick(form->kwmPageHolder1()->TabBar()->Widget(), Qt::LeftButton,
                          Qt::NoModifier,
                          QPoint((tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
        Application->ProcessMessages();
    }

    // In the picture of root: grid has a size, every column shown is wide
    // and has its title painted, at least filledCells cells of the first
    // row are painted, and no visible neighbour overlaps it.
    static void ExpectGridPainted(const TWinControl* root, const QImage& image, TkwmDBGrid* grid,
                                  int filledCells) {
        SCOPED_TRACE(grid->Name());
        ASSERT_TRUE(grid->Visible());
        EXPECT_GT(grid->Width(), 0);
        EXPECT_GT(grid->Height(), 0);
        int shown = 0, titled = 0, filled = 0;
        for (int32_t c = grid->FixedCols(); c < grid->ColCount(); ++c) {
            EXPECT_GT(grid->ColWidths(c), 0) << c;
            const QRect title = CellIn(root, grid, c, 0);
            if (title.width() <= 4)
                continue;
            ++shown;
            titled += Ink(image, title) > 3 ? 1 : 0;
            filled += grid->RowCount() > 1 && Ink(image, CellIn(root, grid, c, 1)) > 3 ? 1 : 0;
        }
        EXPECT_GT(shown, 0);
        EXPECT_EQ(titled, shown);
        EXPECT_GE(filled, filledCells);
        ExpectNoOverlap(grid);
    }
    // No visible sibling of control covers part of it.
    static void ExpectNoOverlap(const TControl* control) {
        const TWinControl* parent = control->Parent();
        const TRect a = control->BoundsRect();
        for (int32_t i = 0; parent != nullptr && i < parent->ControlCount(); ++i) {
            const TControl* other = parent->Controls(i);
            if (other == control || !other->Visible())
                continue;
            const TRect b = other->BoundsRect();
            EXPECT_FALSE(a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom &&
                         b.Top < a.Bottom)
                << control->Name() << " and " << other->Name();
        }
    }
    // The main form on page: its three tab captions and the page's memo
    // painted, and its grid as ExpectGridPainted says (a first row may
    // hold empty values).
    void ExpectMainFormPainted(TkwmPage* page, TMemo* memo, TkwmDBGrid* grid,
                               const std::string& name) {
        ShowPage(page);
        ASSERT_EQ(form->kwmPageHolder1()->ActivePage(), page);
        const QImage image = Render(form, name);
        for (int32_t i = 0; i < form->kwmPageHolder1()->PageCount(); ++i)
            EXPECT_GT(Ink(image, PlaceIn(form, form->kwmPageHolder1()->TabBar(),
                                         form->kwmPageHolder1()->Pages(i)->TabRect())),
                      10)
                << i;
        EXPECT_GT(Ink(image, PlaceIn(form, memo)), 20);
        ExpectNoOverlap(memo);
        ExpectGridPainted(form, image, grid, 1);
    }

    TkwmStrTable& Criteria(TbrFilterForm& f) { return *f.FilterMaker()->CriteriaTable(); }
    std::vector<std::string> Lines(TMemo* memo) {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < memo->Lines()->Count(); ++i)
            lines.push_back((*memo->Lines())[i]);
        return lines;
    }

    TForm1* form = nullptr;
    TInstalledPickers pickers;
    std::vector<std::string> notices;

private:
    TFormatSettings saved_;
    std::unique_ptr<TkwmLookupData> previousLookup_;
    bool lookupInstalled_ = false;
};

}  // namespace apptest
