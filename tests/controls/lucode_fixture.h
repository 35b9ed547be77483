#pragma once
// Shared fixture of the lookup edit tests: a shown form holding the edit
// under test (an Edit, EditWidth wide) and a plain edit to move the focus
// to, under invariant formats and an 800 x 600 work area. The fake pickers
// MakeFake hands the edit count themselves in opened, the last one made is
// picker, and whileDown runs with it once its drop-down shows.

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/lucode.h"
#include "platform/rtl/formatsettings.h"
#include "tests/platform/ui/uitest.h"

template <class Edit, class Fake, int32_t EditWidth>
class LookupEditFixture : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        Screen->SetWorkAreaOverride(Rect(0, 0, 800, 600));
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 400, 300);
        other = new TEdit(form);
        other->SetParent(form);
        other->SetBounds(0, 200, 50, 20);
        edit = new Edit(form);
        edit->SetParent(form);
        edit->SetBounds(10, 10, EditWidth, 19);
        form->Show();
    }
    void TearDown() override {
        delete form;
        FormatSettings = saved;
        UiTest::TearDown();
    }
    // The body of the picker factory the test installs.
    std::unique_ptr<Fake> MakeFake(TComponent* owner) {
        auto fake = std::make_unique<Fake>(owner);
        picker = fake.get();
        ++opened;
        fake->form_->OnShow = [this](TObject*) {
            if (whileDown)
                whileDown(*picker);
        };
        return fake;
    }

    TFormatSettings saved;
    TForm* form = nullptr;
    TEdit* other = nullptr;
    Edit* edit = nullptr;
    Fake* picker = nullptr;
    int opened = 0;
    std::function<void(Fake&)> whileDown;
};
