/*
 * Drives TTimer with a QTimer. The setters and Loaded lead to Update, which stops the timer and
 * restarts it only if the settings allow; a timeout calls Timer, which raises OnTimer.
 */
#include "platform/ui/timer.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/rtl/properties.h"
#include "platform/ui/forms.h"

VOD_IMPLEMENT_CLASS(TTimer, Publish::Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled),
                    Publish::Integer("Interval", &TTimer::Interval, &TTimer::SetInterval))

struct TTimer::Impl {
    QTimer timer;
};

TTimer::TTimer(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        // Exceptions must not pass through Qt's event loop, so they are caught here.
        try {
            Timer();
        } catch (...) {
            Application->HandleException(this);
        }
    });
    Update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
    if (value == enabled_)
        return;
    enabled_ = value;
    Update();
}

void TTimer::SetInterval(uint32_t value) {
    if (value == interval_)
        return;
    interval_ = value;
    Update();
}

void TTimer::Loaded() {
    TComponent::Loaded();
    Update();
}

void TTimer::Update() {
    // Stopping first means a changed interval counts in full from now, and a disabled timer or
    // interval 0 stays stopped.
    impl_->timer.stop();
    // A timer starts once its settings are all in.
    if (enabled_ && interval_ > 0 && !ComponentState().Contains(csLoading))
        impl_->timer.start(static_cast<int>(interval_));
}

void TTimer::Timer() {
    if (OnTimer)
        OnTimer(this);
}
