// Test support: the offscreen application object shared by the suite.

#include "platform/ui/forms.h"
#include "tests/platform/ui/uitest.h"

void EnsureTestApplication() {
    Application->Initialize();
}
