#pragma once
// Shared fixture of the user-interface tests: the application object exists
// (offscreen) before any test touches fonts, widgets or loops; dialogs are
// scripted; and every loop a test opens is guarded by a watchdog that fails
// the test and ends the loops instead of hanging.

#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"

void EnsureTestApplication();

class TWatchdog {
public:
    explicit TWatchdog(int milliseconds = 5000) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            ADD_FAILURE() << "watchdog: a message loop did not end";
            Application->Terminate();
        });
        timer_.start(milliseconds);
    }
    ~TWatchdog() {
        timer_.stop();
        Application->CancelTerminate();
    }

private:
    QTimer timer_;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApplication();
        auto scripted = std::make_unique<TScriptedDialogService>();
        dialogs = scripted.get();
        previous_ = SetDialogService(std::move(scripted));
    }
    void TearDown() override {
        SetDialogService(std::move(previous_));
        Screen->ClearWorkAreaOverride();
        Application->OnException = nullptr;
        Application->ProcessMessages();
    }
    TScriptedDialogService* dialogs = nullptr;

private:
    std::unique_ptr<TDialogService> previous_;
};

// UiTest with a shown 300 x 200 form to hold the controls under test.
class FormTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 300, 200);
        form->Show();
    }
    void TearDown() override {
        delete form;
        UiTest::TearDown();
    }
    TForm* form = nullptr;
};
