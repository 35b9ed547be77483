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
#include "tests/platform/ui/uitest.h"
#include "tests/support/vectordataset.h"

// The window with the keyboard focus; keys go there as they would from
// the keyboard.
inline QWidget* FocusedWindow() {
    QWidget* w = QApplication::focusWidget();
    EXPECT_NE(w, nullptr) << "no window has the focus";
    return w;
}

// A key pressed and released as the keyboard sends it: each half goes to
// the window that has the focus at that moment (a key that opens an
// editor is released over the editor).
template <class Key>
void PressKey(Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (QWidget* w = FocusedWindow())
        QTest::keyPress(w, key, modifiers);
    Application->ProcessMessages();
    // A key that closed its window (Enter or "=" in a drop-down) is
    // released over nothing.
    if (QWidget* w = QApplication::focusWidget())
        QTest::keyRelease(w, key, modifiers);
    Application->ProcessMessages();
}

inline void TypeText(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        PressKey(*c);
}

// A left click on the centre of a cell, at the grid's window.
inline void ClickOnCell(TCustomGrid* grid, int32_t col, int32_t row,
                        Qt::MouseButton button = Qt::LeftButton) {
    const TRect r = grid->CellRect(col, row);
    const TPoint screen = grid->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    QWidget* w = grid->Widget();
    QTest::mouseClick(w, button, Qt::NoModifier, w->mapFromGlobal(QPoint(screen.X, screen.Y)));
    Application->ProcessMessages();
}

// A left click on the middle of a control's window.
inline void ClickOn(TWinControl* control) {
    QWidget* w = control->Widget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    Application->ProcessMessages();
}

// The drop-down of class F that is showing, or nullptr.
template <class F>
F* ShowingDropDown() {
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
        if (auto* f = dynamic_cast<F*>(Screen->Forms(i)); f != nullptr && f->Visible())
            return f;
    return nullptr;
}

// Runs action once the drop-down that the next step opens is showing (its
// own loop runs then); the action sees nullptr when none opened.
template <class F>
void WhenDropsDown(std::function<void(F*)> action) {
    QTimer::singleShot(0, [action] { action(ShowingDropDown<F>()); });
}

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
