// Test support: the offscreen application object shared by every suite.

#include <QApplication>

#include "tests/platform/ui/uitest.h"

void EnsureTestApplication() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
