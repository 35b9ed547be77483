#pragma once
// TTimer: raises OnTimer every Interval milliseconds while Enabled, from
// the message loop. An exception in OnTimer goes to the application.

#include <memory>

#include "platform/rtl/component.h"

class TTimer : public TComponent {
    VOD_CLASS(TTimer, TComponent)

public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t value);
    TNotifyEvent OnTimer;
    void Loaded() override;

protected:
    virtual void Timer();

private:
    void Update();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool enabled_ = true;
    uint32_t interval_ = 1000;
};
