/*
 * Runs the locks, the event, the thread base class and the thread timer on real threads and checks
 * how they hand control to one another. Small thread subclasses, which loop until told to stop or
 * throw at once, drive the thread tests, and events and atomics carry their progress back to the
 * test. Progress is mostly awaited through events and joins rather than delays. Counters captured
 * by reference have to outlive the threads that write to them.
 */
#include "engine/foundation/vodthread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/rtl/exceptions.h"

TEST(ReadWriteSection, ReadersExcludeAWriterUntilTheyLeave) {
    TVODReadWriteSection section;
    EXPECT_TRUE(section.BeginRead(1));
    EXPECT_TRUE(section.BeginRead(1));
    EXPECT_EQ(section.GetCounter(), 2);
    // The free function works on a bare count, positive for readers and -1 for a writer, so a
    // state of two readers needs no second thread.
    int32_t counter = 2;
    EXPECT_FALSE(TryAcquireWriteCount(counter, 1, 1000));  // one try fails at once
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        section.BeginWrite(1);
        writerIn = true;
    });
    EXPECT_TRUE(section.EndRead());
    // Holds whether or not the writer has been scheduled yet, because one reader is still counted.
    EXPECT_FALSE(writerIn.load());
    EXPECT_TRUE(section.EndRead());
    writer.join();
    EXPECT_TRUE(writerIn.load());
    EXPECT_EQ(section.GetCounter(), -1);
    // The writer thread ended without EndWrite, so the count is still -1; ending a read that
    // nobody holds is refused and changes nothing.
    EXPECT_FALSE(section.EndRead());
    EXPECT_EQ(section.GetCounter(), -1);
    int32_t held = -1;
    EXPECT_FALSE(TryAcquireReadCount(held, 3, 0));
    EXPECT_TRUE(section.EndWrite());
    // No writer is left, so a second end is refused and the count stays at 0.
    EXPECT_FALSE(section.EndWrite());
    EXPECT_EQ(section.GetCounter(), 0);
}

TEST(ReadWriteSection, WritersAreExclusiveUnderContention) {
    TVODReadWriteSection section;
    // A plain int guarded only by the write section: a lost update would leave it below 4 * 2000 =
    // 8000.
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                section.BeginWrite(0);
                ++shared;
                section.EndWrite();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 8000);
}

TEST(CriticalSection, IsReentrant) {
    TVODCriticalSection section;
    section.Enter();
    section.Enter();
    // Two entries need two leaves. After this one the test still owns the section, so the other
    // thread stays blocked.
    section.Leave();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.Enter();
        entered = true;
        section.Leave();
    });
    EXPECT_FALSE(entered.load());
    section.Leave();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(Event, AutoResetsAfterASuccessfulWait) {
    TVODEvent event;
    EXPECT_FALSE(event.WaitFor(10));
    event.Signal();
    EXPECT_TRUE(event.WaitFor(0));
    // The successful wait above used up the signal.
    EXPECT_FALSE(event.WaitFor(0));
    std::thread signaller([&] { event.Signal(); });
    EXPECT_TRUE(event.WaitFor(kInfinite));
    signaller.join();
}

namespace {

class TCountingThread : public TVODThread {
public:
    TCountingThread(bool suspended, std::atomic<int>& runs) : TVODThread(suspended), runs_(runs) {}
    TVODEvent Started;

protected:
    void Execute() override {
        // Counts before signalling, so a test that has waited for Started reads a count of 1.
        ++runs_;
        Started.Signal();
        // Nothing but Terminated ends this loop, so WaitFor would hang unless Terminate was called
        // before it.
        while (!Terminated())
            SleepFor(1);
        // Comes back to the caller as the result of WaitFor.
        ReturnValue = 42;
    }

private:
    std::atomic<int>& runs_;
};

class TThrowingThread : public TVODThread {
public:
    using TVODThread::TVODThread;

protected:
    void Execute() override { throw Exception("lost"); }
};

}  // namespace

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<int> runs{0};
    auto thread = TVODThread::Create<TCountingThread>(true, runs);
    EXPECT_TRUE(thread->Suspended());
    EXPECT_EQ(thread->GetPriority(), 3);
    // Gives a thread that wrongly ignored the suspended flag time to show up in the count.
    SleepFor(5);
    EXPECT_EQ(runs.load(), 0);
    thread->Resume();
    EXPECT_FALSE(thread->Suspended());
    thread->Resume();  // does nothing
    EXPECT_TRUE(thread->Started.WaitFor(kInfinite));
    thread->SetPriority(2);
    thread->Terminate();
    EXPECT_EQ(thread->WaitFor(), 42);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(thread->Finished());
}

TEST(Thread, DestroyingARunningThreadTerminatesAndWaits) {
    std::atomic<int> runs{0};
    auto thread = TVODThread::Create<TCountingThread>(false, runs);
    EXPECT_TRUE(thread->Started.WaitFor(kInfinite));
    thread.reset();  // would hang if Terminated were not set
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, ExceptionEndsTheThreadQuietlyAndCallsOnTerminate) {
    auto thread = TVODThread::Create<TThrowingThread>(true);
    std::atomic<TVODThread*> sender{nullptr};
    thread->OnTerminate = [&](TVODThread* s) { sender = s; };
    thread->Resume();
    // Returns although Execute threw: the exception stays inside the thread, and OnTerminate is
    // still called with the thread as its sender.
    thread->WaitFor();
    EXPECT_EQ(sender.load(), thread.get());
}

TEST(Thread, FreeOnTerminateFreesItself) {
    std::atomic<int> runs{0};
    TVODEvent done;
    auto thread = TVODThread::Create<TCountingThread>(true, runs);
    thread->OnTerminate = [&](TVODThread*) { done.Signal(); };
    thread->Terminate();  // Execute never runs
    // Ownership passes to the thread itself, so the test can no longer wait on the handle and
    // listens for OnTerminate instead.
    TVODThread::StartFreeOnTerminate(std::move(thread));
    EXPECT_EQ(thread, nullptr);
    EXPECT_TRUE(done.WaitFor(kInfinite));
    EXPECT_EQ(runs.load(), 0);
}

// A self-freeing thread that ends at once may be gone before Resume
// returns; Resume must not touch it after starting it (AddressSanitizer
// reports any such touch).
TEST(Thread, ResumingASelfFreeingThreadNeverTouchesItAfterTheStart) {
    std::atomic<int> runs{0};
    std::atomic<int> ended{0};
    constexpr int kRounds = 2000;
    for (int i = 0; i < kRounds; ++i) {
        auto t = TVODThread::Create<TCountingThread>(true, runs);
        t->OnTerminate = [&](TVODThread*) { ++ended; };
        t->FreeOnTerminate = true;
        t->Terminate();
        // The handle must let go first, or it would delete an object that deletes itself.
        t.release()->Resume();
    }
    // The callbacks write to locals of this test, so it may not return before all of them have
    // been counted.
    while (ended.load() < kRounds)
        SleepFor(1);
    EXPECT_EQ(runs.load(), 0);
}

namespace {

// Its Execute reads its own member, and it has no stop of its own.
class TMemberThread : public TVODThread {
public:
    TMemberThread(bool suspended, std::atomic<int>& returned)
        : TVODThread(suspended), returned_(returned) {}
    // Marks the member as gone, so an Execute still running by then would skip its count and the
    // test would see too few returns.
    ~TMemberThread() override { alive_ = 0; }
    TVODEvent Started;

protected:
    void Execute() override {
        Started.Signal();
        while (!Terminated() && alive_ == 1)
            SleepFor(0);
        if (alive_ == 1)
            ++returned_;
    }

private:
    std::atomic<int>& returned_;
    std::atomic<int> alive_{1};
};

}  // namespace

// Destroying a running thread through its handle stops it before any
// destructor runs (ThreadSanitizer reports a race on the vptr otherwise).
TEST(Thread, DestroyingARunningSubclassStopsItBeforeItsDestructor) {
    constexpr int kRounds = 200;
    std::atomic<int> returned{0};
    std::atomic<int> terminated{0};
    for (int i = 0; i < kRounds; ++i) {
        auto thread = TVODThread::Create<TMemberThread>(false, returned);
        thread->OnTerminate = [&](TVODThread*) { ++terminated; };
        ASSERT_TRUE(thread->Started.WaitFor(kInfinite));
        // Blocks until Execute and OnTerminate are done, which is why both counts are exact right
        // after it.
        thread.reset();
        ASSERT_EQ(returned.load(), i + 1);
        ASSERT_EQ(terminated.load(), i + 1);
    }
}

TEST(ThreadTimer, RunsOnlyWithCallbackIntervalAndEnabled) {
    std::atomic<int> ticks{0};
    TVODEvent ticked;
    TVODThreadTimer timer;
    // Enabled alone starts no thread; it appears once a callback is set as well.
    timer.SetEnabled(true);
    EXPECT_EQ(timer.Thread(), nullptr);
    std::atomic<TVODThreadTimer*> seen{nullptr};  // the timer goes on ticking
    timer.SetOnTimer([&](TVODThreadTimer* sender) {
        seen = sender;
        // Tests for exactly 2, so later ticks do not signal again.
        if (++ticks == 2)
            ticked.Signal();
    });
    EXPECT_NE(timer.Thread(), nullptr);
    timer.SetInterval(1);
    EXPECT_TRUE(ticked.WaitFor(kInfinite));
    EXPECT_EQ(seen.load(), &timer);
    // A zero interval takes the thread away even though the timer stays enabled, and a positive
    // one brings it back.
    timer.SetInterval(0);
    EXPECT_EQ(timer.Thread(), nullptr);
    timer.SetInterval(1);
    EXPECT_NE(timer.Thread(), nullptr);
    // Destroying the enabled timer stops its thread first (ASan sees a
    // callback that outlives the timer).
}
