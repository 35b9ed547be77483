#pragma once
// The real picker forms installed for one test: the factories found are
// put back when the scope ends, also when an assertion ends the test early.

#include <memory>

#include "controls/kwmdbgridcelleditor_pickers.h"
#include "controls/kwmpickers.h"
#include "controls/lucode.h"

class TInstalledPickers {
public:
    TInstalledPickers()
        : cell_(SetCellPickerFactory(nullptr)),
          calculator_(SetluCalculatorFactory(nullptr)),
          dateTime_(SetluDateTimePickerFactory(nullptr)) {
        InstallkwmPickers();
    }
    ~TInstalledPickers() {
        SetCellPickerFactory(std::move(cell_));
        SetluCalculatorFactory(std::move(calculator_));
        SetluDateTimePickerFactory(std::move(dateTime_));
    }
    TInstalledPickers(const TInstalledPickers&) = delete;
    TInstalledPickers& operator=(const TInstalledPickers&) = delete;

private:
    std::unique_ptr<TkwmCellPickerFactory> cell_;
    TluCalculatorFactory calculator_;
    TluDateTimePickerFactory dateTime_;
};
