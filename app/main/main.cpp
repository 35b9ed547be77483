// The demonstration program: the application object, the real pickers and
// dialogs, the generator's lookup rows read through the main form's engine
// catalog, and the main form's message loop.

#include "app/unit1.h"
#include "controls/kwmfilelookup.h"
#include "controls/kwmpickers.h"
#include "querygen/brixenginecatalog.h"
#include "querygen/brixlookupdata.h"

int main() {
    Application->Initialize();
    InstallkwmPickers();
    TForm1* Form1 = nullptr;
    Application->CreateForm(Form1);
    SetLookupData(CreateBrixLookupData(Form1->Catalog()));
    Application->Run();
    // The lookup provider reads through the form's catalog: drop it first.
    SetLookupData(nullptr);
    return 0;
}
