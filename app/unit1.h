#pragma once
// The demonstration's main form: three pages (instructions, a table with
// its filter road, a query with its query road), the engine, session,
// database, table and query components, the generator's definitions and
// the engine catalog through which the generator reads column facts and
// lookups.
//
// Start-up points the session at the program folder, points the database
// Demo at the same folder and opens table Companies 200 ms later. The
// filter road builds a filter for the table in the filter form; the query
// road builds a SELECT statement and runs it in the second grid. A text
// the generator cannot make, or the engine refuses, is reported and the
// same form shows again with its rows as the user left them.

#include <memory>
#include <string>

#include "platform/ui/forms.h"

class TbrixEngineCatalog;
class TbrFilterForm;
class TDataSource;
class TkwmBRIXDefs;
class TkwmButton;
class TkwmDBGrid;
class TkwmPage;
class TkwmPageHolder;
class TkwmTickList;
class TMemo;
class TRichText;
class TTimer;
class TVODDatabase;
class TVODEngine;
class TVODQuery;
class TVODSession;
class TVODTable;

// The folder of the running program, with its trailing "/".
std::string ProgramFolder();

class TForm1 : public TForm {
    VOD_CLASS(TForm1, TForm)

public:
    // programFolder: where the configuration and Demo live (with a
    // trailing "/"); the program passes its own folder.
    explicit TForm1(TComponent* owner, std::string programFolder = ProgramFolder());
    ~TForm1() override;

    // ---- event handlers ----
    void FormCreate(TObject* Sender);
    void kwmButton1Click(TObject* Sender);
    void kwmButton2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);

    // ---- components ----
    TkwmPageHolder* kwmPageHolder1() const { return kwmPageHolder1_; }
    TkwmPage* kwmPage1() const { return kwmPage1_; }
    TkwmPage* kwmPage2() const { return kwmPage2_; }
    TkwmPage* kwmPage3() const { return kwmPage3_; }
    TkwmButton* kwmButton1() const { return kwmButton1_; }
    TkwmButton* kwmButton2() const { return kwmButton2_; }
    TMemo* TableStatus() const { return TableStatus_; }
    TMemo* QueryStatus() const { return QueryStatus_; }
    TkwmTickList* VisGrids() const { return VisGrids_; }
    TkwmDBGrid* kwmDBGrid1() const { return kwmDBGrid1_; }
    TkwmDBGrid* kwmDBGrid2() const { return kwmDBGrid2_; }
    TRichText* WPRichText1() const { return WPRichText1_; }
    TVODEngine* VODEngine1() const { return VODEngine1_; }
    TVODSession* VODSession1() const { return VODSession1_; }
    TVODDatabase* VODDatabase1() const { return VODDatabase1_; }
    TVODTable* VODTable1() const { return VODTable1_; }
    TVODQuery* VODQuery1() const { return VODQuery1_; }
    TDataSource* DataSource1() const { return DataSource1_; }
    TDataSource* DataSource2() const { return DataSource2_; }
    TTimer* Timer1() const { return Timer1_; }
    TkwmBRIXDefs* brDemoDefs() const { return brDemoDefs_; }
    // The reader of the lookup forms' rows (the program installs the lookup
    // provider over it), on the definitions' session and database; the
    // generator reads column facts through its own.
    TbrixEngineCatalog* Catalog() const { return catalog_.get(); }
    const std::string& ProgramPath() const { return programFolder_; }

    // The filter form while a road shows it (nullptr otherwise).
    TbrFilterForm* FilterForm() const { return filterForm_; }

private:
    // A filter form at the mouse pointer with the definitions given.
    std::unique_ptr<TbrFilterForm> NewFilterForm();

    std::string programFolder_;
    std::unique_ptr<TbrixEngineCatalog> catalog_;
    TbrFilterForm* filterForm_ = nullptr;

    TkwmPageHolder* kwmPageHolder1_ = nullptr;
    TkwmPage* kwmPage3_ = nullptr;
    TkwmPage* kwmPage1_ = nullptr;
    TkwmPage* kwmPage2_ = nullptr;
    TkwmButton* kwmButton1_ = nullptr;
    TMemo* TableStatus_ = nullptr;
    TkwmDBGrid* kwmDBGrid1_ = nullptr;
    TkwmButton* kwmButton2_ = nullptr;
    TMemo* QueryStatus_ = nullptr;
    TkwmTickList* VisGrids_ = nullptr;
    TkwmDBGrid* kwmDBGrid2_ = nullptr;
    TRichText* WPRichText1_ = nullptr;
    TVODEngine* VODEngine1_ = nullptr;
    TVODSession* VODSession1_ = nullptr;
    TVODDatabase* VODDatabase1_ = nullptr;
    TVODTable* VODTable1_ = nullptr;
    TVODQuery* VODQuery1_ = nullptr;
    TDataSource* DataSource1_ = nullptr;
    TDataSource* DataSource2_ = nullptr;
    TTimer* Timer1_ = nullptr;
    TkwmBRIXDefs* brDemoDefs_ = nullptr;
};
