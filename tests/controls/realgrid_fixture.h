#pragma once
// A data grid as a user meets it: on a shown form over a small vector
// dataset, with the real picker forms installed, driven only by keys and
// clicks sent to the window that has the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "controls/kwmdbgrid.h"
#include "platform/db/datasource.h"
#include "platform/rtl/formatsettings.h"
#include "platform/ui/forms.h"
#include "tests/controls/installedpickers.h"
#include "tests/platform/ui/uievents.h"
#include "tests/platform/ui/uitest.h"
#include "tests/support/vectordataset.h"

// Rows: Name (string), Qty (integer), Price (float), When (date-time).
class RealGridTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        FormatSettings.ShortDateFormat = "dd/mm/yyyy";
        FormatSettings.DateSeparator = '/';
        FormatSettings.LongTimeFormat = "hh:nn:ss";
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 560, 400);
        data = new TVectorDataSet(form);
        data->Columns = {{"Name", ftString, 20},
                         {"Qty", ftInteger, 0},
                         {"Price", ftFloat, 0},
                         {"When", ftDateTime, 0}};
        for (int i = 0; i < 4; ++i)
            data->AddRow({"N" + std::to_string(i), std::to_string(i), "", ""});
        source = new TDataSource(form);
        source->SetDataSet(data);
        grid = new TkwmDBGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 540, 300);
        grid->SetOptions(
            {dgEditing, dgTitles, dgIndicator, dgColLines, dgRowLines, dgAlwaysShowSelection});
        grid->SetDataSource(source);
        data->Open();
        form->Show();
        form->Widget()->activateWindow();
        grid->SetFocus();
        Application->ProcessMessages();
    }
    void TearDown() override {
        delete form;
        FormatSettings = saved_;
        UiTest::TearDown();
    }

public:
    // The grid cell of a data column on a data row (both from 0).
    void ClickData(int32_t col, int32_t row) { ClickOnCell(grid, col + 1, row + 1); }
    std::string Text(const char* field) { return data->FieldByName(field)->AsString(); }

protected:
    TInstalledPickers installed;
    TForm* form = nullptr;
    TVectorDataSet* data = nullptr;
    TDataSource* source = nullptr;
    TkwmDBGrid* grid = nullptr;

private:
    TFormatSettings saved_;
};
