#include "engine/foundation/vodthread.h"

#include <atomic>
#include <chrono>
#include <string>

#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"

namespace {

int32_t LoadCounter(int32_t& counter) {
    return std::atomic_ref<int32_t>(counter).load();
}

}  // namespace

int32_t CompareExchangeInt(int32_t& target, int32_t newValue, int32_t comparand) {
    int32_t expected = comparand;
    std::atomic_ref<int32_t>(target).compare_exchange_strong(expected, newValue);
    return expected;
}

bool TryAcquireReadCount(int32_t& counter, uint32_t tries, uint32_t sleepMs) {
    for (uint32_t attempt = 0; attempt < tries;) {
        int32_t value = LoadCounter(counter);
        if (value >= 0) {
            if (CompareExchangeInt(counter, value + 1, value) == value)
                return true;
            continue;  // lost a race: try again at once
        }
        ++attempt;
        if (tries > 1 && attempt < tries)
            SleepFor(sleepMs);
    }
    return false;
}

bool ReleaseReadCount(int32_t& counter) {
    for (;;) {
        int32_t value = LoadCounter(counter);
        if (value <= 0)
            return false;
        if (CompareExchangeInt(counter, value - 1, value) == value)
            return true;
        SleepFor(0);
    }
}

bool TryAcquireWriteCount(int32_t& counter, uint32_t tries, uint32_t sleepMs) {
    for (uint32_t attempt = 0; attempt < tries;) {
        if (LoadCounter(counter) == 0) {
            if (CompareExchangeInt(counter, -1, 0) == 0)
                return true;
            continue;
        }
        ++attempt;
        if (tries > 1 && attempt < tries)
            SleepFor(sleepMs);
    }
    return false;
}

bool ReleaseWriteCount(int32_t& counter) {
    return CompareExchangeInt(counter, 0, -1) == -1;
}

void SleepFor(uint32_t milliseconds) {
    SleepMilliseconds(milliseconds);
}

bool TVODReadWriteSection::BeginRead(uint32_t sleepMs) {
    return TryAcquireReadCount(counter_, kInfinite, sleepMs);
}

bool TVODReadWriteSection::BeginWrite(uint32_t sleepMs) {
    return TryAcquireWriteCount(counter_, kInfinite, sleepMs);
}

bool TVODReadWriteSection::EndRead() {
    return ReleaseReadCount(counter_);
}

bool TVODReadWriteSection::EndWrite() {
    return ReleaseWriteCount(counter_);
}

int32_t TVODReadWriteSection::GetCounter() const {
    return LoadCounter(counter_);
}

void TVODEvent::Signal() {
    // Notified under the lock: a waiter woken by it may free the event at
    // once, which must not find the signaller still inside.
    std::lock_guard lock(mutex_);
    state_ = true;
    signalled_.notify_one();
}

bool TVODEvent::WaitFor(uint32_t milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds == kInfinite) {
        signalled_.wait(lock, [this] { return state_; });
    } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [this] { return state_; })) {
        return false;
    }
    state_ = false;  // auto-reset
    return true;
}

TVODThread::TVODThread(bool createSuspended)
    : createSuspended_(createSuspended),
      suspended_(createSuspended),
      suspendCount_(createSuspended ? 1 : 0) {}

void TVODThreadDeleter::operator()(TVODThread* thread) const {
    thread->TerminateAndWait();
    delete thread;
}

TVODThread::~TVODThread() {
    // Owners destroy threads through TVODThreadDeleter, which has stopped
    // this one already; what is left is a self-freeing thread ending on its
    // own stack, or one that never started.
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) {
        // A thread that frees itself is ending on its own stack.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void TVODThread::AfterConstruction() {
    if (!createSuspended_ && !created_)
        StartThread();
}

void TVODThread::TerminateAndWait() {
    if (created_ && thread_.get_id() != std::this_thread::get_id()) {
        Terminate();
        WaitFor();
    }
}

void TVODThread::StartThread() {
    try {
        thread_ = std::thread(&TVODThread::EngineThreadProc, this);
    } catch (const std::system_error& e) {
        CheckThreadError(e.code().value() ? e.code().value() : EAGAIN);
    }
    idPublished_.acquire();
    created_ = true;
    // The thread waits at the gate until its bookkeeping is done; opening
    // the gate is the last touch of this object, which a thread that frees
    // itself may delete at once.
    struct OpenGate {
        std::binary_semaphore& gate;
        ~OpenGate() { gate.release(); }
    } openGate{startGate_};
    ApplyPriority();
}

void TVODThread::EngineThreadProc(TVODThread* thread) {
    thread->threadId_ = CurrentThreadId();
    thread->idPublished_.release();
    thread->startGate_.acquire();
    if (!thread->Terminated()) {
        try {
            thread->Execute();
        } catch (...) {
            // An exception ends the thread quietly; nobody could catch it.
        }
    }
    bool freeThread = thread->FreeOnTerminate;
    try {
        thread->DoTerminate();
    } catch (...) {
        // The same holds for the termination callback.
    }
    thread->finished_.store(true);
    if (freeThread)
        delete thread;
}

void TVODThread::Resume() {
    if (suspendCount_ <= 0)
        return;
    if (--suspendCount_ == 0) {
        // Set before the start: a thread that frees itself may be gone as
        // soon as StartThread opens its gate.
        suspended_ = false;
        if (!created_)
            StartThread();
    }
}

void TVODThread::Terminate() {
    terminated_.store(true);
}

int32_t TVODThread::WaitFor() {
    if (thread_.get_id() == std::this_thread::get_id())
        CheckThreadError(EDEADLK);
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
    return ReturnValue;
}

void TVODThread::SetPriority(uint8_t priority) {
    if (priority > 6)
        priority = 6;
    priority_ = priority;
    if (created_ && !finished_.load())
        ApplyPriority();
}

void TVODThread::ApplyPriority() {
    CheckThreadError(
        SetThreadPriorityLevel(threadId_, static_cast<TThreadPriorityLevel>(priority_)));
}

void TVODThread::DoTerminate() {
    if (OnTerminate)
        OnTerminate(this);
}

void TVODThread::CheckThreadError(int code) {
    if (code == 0)
        return;
    throw Exception(ComposeMessage("Thread error: %s (%s)",
                                   {TVODEnvironment::OSErrorText(code), std::to_string(code)}));
}

TVODTimerThread::TVODTimerThread(TVODThreadTimer* timer, uint32_t interval)
    : TVODThread(true), timer_(timer), interval_(interval) {
    SetPriority(2);
}

void TVODTimerThread::Execute() {
    while (!Terminated()) {
        bool signalled = event_.WaitFor(interval_);
        if (Terminated())
            break;
        if (signalled) {
            Terminate();
        } else if (timer_->onTimer_) {
            timer_->onTimer_(timer_);
        }
    }
}

TVODThreadTimer::~TVODThreadTimer() {
    enabled_ = false;
    UpdateTimer();
}

void TVODThreadTimer::SetEnabled(bool value) {
    if (value == enabled_)
        return;
    StopThread();
    enabled_ = value;
    UpdateTimer();
}

void TVODThreadTimer::SetInterval(uint32_t value) {
    if (value == interval_)
        return;
    StopThread();
    interval_ = value;
    UpdateTimer();
}

void TVODThreadTimer::SetOnTimer(std::function<void(TVODThreadTimer* sender)> callback) {
    // The running thread reads the callback; it stops before it changes.
    StopThread();
    onTimer_ = std::move(callback);
    UpdateTimer();
}

void TVODThreadTimer::UpdateTimer() {
    StopThread();
    if (interval_ != 0 && enabled_ && onTimer_) {
        thread_ = TVODThreadHandle<TVODTimerThread>(new TVODTimerThread(this, interval_));
        thread_->Resume();
    }
}

void TVODThreadTimer::StopThread() {
    if (!thread_)
        return;
    if (thread_->Suspended())
        thread_->Resume();
    thread_->Event().Signal();
    thread_->WaitFor();
    thread_.reset();
}
