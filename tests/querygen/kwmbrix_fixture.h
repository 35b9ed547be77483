#pragma once
// A generator panel on an offscreen form over the demonstration
// definitions and the fixed-rows catalog; notifier forms that open are
// recorded and closed with their OK button.

#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "controls/kwmbuttons.h"
#include "controls/kwmdbgrid.h"
#include "controls/kwmnotifier.h"
#include "querygen/kwmbrix.h"
#include "querygen/kwmstrtable.h"
#include "tests/platform/ui/uitest.h"
#include "tests/querygen/brixdemo_fixture.h"

class BrixTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        defs = MakeDemoDefs();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 800, 500);
        brix = new TkwmBRIX(form);
        brix->SetParent(form);
        brix->SetCatalog(&catalog);
        brix->SetDefinitions(defs.get());
    }
    void TearDown() override {
        delete form;
        defs.reset();
        FormatSettings = saved_;
        UiTest::TearDown();
    }
    // Creates the window, which sets the generator up.
    void Show() { form->Show(); }

    // Runs action; every notifier form it opens is recorded and closed.
    void WithNotifiers(const std::function<void()>& action) {
        TWatchdog watchdog;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [this] {
            for (int32_t i = 0; i < Screen->FormCount(); ++i)
                if (auto* n = dynamic_cast<TkwmNotifierForm*>(Screen->Forms(i));
                    n != nullptr && n->Visible()) {
                    notices.push_back(n->Msg()->Caption());
                    n->BtnOK()->Click();
                }
        });
        closer.start(10);
        action();
    }

    TkwmStrTable& Criteria() { return *brix->CriteriaTable(); }
    // Appends a posted criteria row with field and test.
    void AddCriteria(const std::string& field, const std::string& test = "") {
        Criteria().Append();
        Criteria().FieldByName("_Field")->SetAsString(field);
        Criteria().FieldByName("_Test")->SetAsString(test);
        Criteria().Post();
    }
    TkwmDBColumn* Column(TkwmDBGrid* grid, const std::string& field) {
        for (int32_t i = 0; i < grid->GetColumns()->Count(); ++i)
            if (grid->GetColumns()->GetColumn(i)->FieldName() == field)
                return grid->GetColumns()->GetColumn(i);
        return nullptr;
    }

    std::unique_ptr<TkwmBRIXDefs> defs;
    FixedCatalog catalog;
    TForm* form = nullptr;
    TkwmBRIX* brix = nullptr;
    std::vector<std::string> notices;

private:
    TFormatSettings saved_;
};
