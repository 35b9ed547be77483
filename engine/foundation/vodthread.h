#pragma once
// The engine's concurrency primitives: interlocked counters, a spinning
// reader/writer section over one counter, a re-entrant critical section, an
// auto-reset event, a thread base class and a timer whose callback runs on
// a thread of its own.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Locked compare-and-exchange on a 32-bit variable: stores newValue when
// target holds comparand; answers the value target held before.
int32_t CompareExchangeInt(int32_t& target, int32_t newValue, int32_t comparand);

// Reader/writer counter: 0 free, n > 0 held by n readers, -1 by one writer.
// The entries make up to tries attempts, sleeping sleepMs between them (only
// when tries > 1); a race lost to another thread's change is retried at
// once. Writers get no priority over readers. The exits answer false when
// the counter was not held in that mode.
bool TryAcquireReadCount(int32_t& counter, uint32_t tries, uint32_t sleepMs);
bool ReleaseReadCount(int32_t& counter);
bool TryAcquireWriteCount(int32_t& counter, uint32_t tries, uint32_t sleepMs);
bool ReleaseWriteCount(int32_t& counter);

// Suspends the calling thread (through the process sleeper); 0 yields.
void SleepFor(uint32_t milliseconds);

class TVODReadWriteSection {
public:
    // Both wait without limit and answer true.
    bool BeginRead(uint32_t sleepMs);
    bool BeginWrite(uint32_t sleepMs);
    bool EndRead();
    bool EndWrite();
    int32_t GetCounter() const;

private:
    mutable int32_t counter_ = 0;
};

// Re-entrant for the owning thread.
class TVODCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// An auto-reset event, created not signalled: a successful wait consumes
// the signal.
class TVODEvent {
public:
    void Signal();
    // True when the event was signalled within the time (kInfinite waits
    // without limit), false on time-out.
    bool WaitFor(uint32_t milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool state_ = false;
};

class TVODThread;

// Destroys a thread through its owner handle: the thread is told to stop
// and waited for before any destructor runs, so Execute never runs on an
// object whose derived part is already gone.
struct TVODThreadDeleter {
    void operator()(TVODThread* thread) const;
};

// The owner handle of a thread object.
template <typename T>
using TVODThreadHandle = std::unique_ptr<T, TVODThreadDeleter>;

// Thread base class. A thread created suspended starts at its first
// Resume. A thread not created suspended starts in AfterConstruction, once
// every constructor has run; Create<T>(...) builds and starts one in a
// single step and answers its owner handle. An exception escaping Execute
// ends the thread quietly. A thread that frees itself has no owner:
// StartFreeOnTerminate takes the handle away as it starts the thread, and
// nothing touches the object once it may have ended.
class TVODThread {
public:
    explicit TVODThread(bool createSuspended);
    virtual ~TVODThread();
    TVODThread(const TVODThread&) = delete;
    TVODThread& operator=(const TVODThread&) = delete;

    template <typename T, typename... Args>
    static TVODThreadHandle<T> Create(bool createSuspended, Args&&... args) {
        TVODThreadHandle<T> thread(new T(createSuspended, std::forward<Args>(args)...));
        thread->AfterConstruction();
        return thread;
    }

    // Sets FreeOnTerminate on a suspended thread, gives up its handle and
    // resumes it: the thread frees itself when it ends.
    template <typename T>
    static void StartFreeOnTerminate(TVODThreadHandle<T> handle) {
        handle->FreeOnTerminate = true;
        handle.release()->Resume();
    }

    void AfterConstruction();
    void Resume();
    void Terminate();
    // Waits for the thread to end and answers its exit code.
    int32_t WaitFor();
    // 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal, 5 highest,
    // 6 time critical. Raising a priority is best effort.
    void SetPriority(uint8_t priority);
    uint8_t GetPriority() const { return priority_; }

    bool Suspended() const { return suspended_; }
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }
    uint32_t ThreadID() const { return threadId_; }

    bool FreeOnTerminate = false;
    int32_t ReturnValue = 0;
    std::function<void(TVODThread* sender)> OnTerminate;

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    // Raises "Thread error: <system text> (<code>)" for a non-zero code.
    static void CheckThreadError(int code);

private:
    friend struct TVODThreadDeleter;
    void TerminateAndWait();
    void StartThread();
    void ApplyPriority();
    static void EngineThreadProc(TVODThread* thread);

    std::thread thread_;
    std::mutex joinMutex_;
    std::binary_semaphore idPublished_{0};
    std::binary_semaphore startGate_{0};
    uint32_t threadId_ = 0;
    uint8_t priority_ = 3;
    bool createSuspended_;
    bool suspended_;
    int32_t suspendCount_;
    bool created_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

class TVODThreadTimer;

// The thread of a TVODThreadTimer: waits Interval milliseconds on its event,
// calls the timer's OnTimer on a time-out and ends when the event is
// signalled.
class TVODTimerThread : public TVODThread {
public:
    // Created suspended, below normal priority.
    TVODTimerThread(TVODThreadTimer* timer, uint32_t interval);
    TVODEvent& Event() { return event_; }

protected:
    void Execute() override;

private:
    TVODEvent event_;
    TVODThreadTimer* timer_;
    uint32_t interval_;
};

// Calls OnTimer every Interval milliseconds (counted from the end of the
// previous call) on its own thread while Enabled. The callback runs on that
// thread, never on the caller's; changing the timer stops the thread first.
class TVODThreadTimer {
public:
    TVODThreadTimer() = default;
    ~TVODThreadTimer();

    void SetEnabled(bool value);
    void SetInterval(uint32_t value);
    void SetOnTimer(std::function<void(TVODThreadTimer* sender)> callback);
    bool GetEnabled() const { return enabled_; }
    uint32_t GetInterval() const { return interval_; }
    // The running thread, nullptr while stopped.
    TVODTimerThread* Thread() const { return thread_.get(); }

private:
    friend class TVODTimerThread;
    void UpdateTimer();
    void StopThread();

    uint32_t interval_ = 1000;
    bool enabled_ = false;
    std::function<void(TVODThreadTimer* sender)> onTimer_;
    TVODThreadHandle<TVODTimerThread> thread_;
};
