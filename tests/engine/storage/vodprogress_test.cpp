/*
 * Checks the nesting, rate limiting and message rules of TVODProgress against a clock that the
 * tests advance by hand. FakeProgress supplies the tick and callback hooks, so a report leaves its
 * Percent in Reports and a message that gets through lands in Status or Logged. RunSteps drives
 * one whole run: start, one tick and one update per step, finish.
 */
#include "engine/storage/vodprogress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeProgress : public TVODProgress {
public:
    uint32_t GetTickCount() override { return Ticks; }
    // Unsigned subtraction stays right across the wrap: with start at 4294966000 and now at 3704,
    // which is 5000 ticks later, it gives 5000.
    uint32_t GetElapsedTicks(uint32_t start, uint32_t now) override { return now - start; }
    bool DoProgress() override {
        Reports.push_back(Info().Percent);
        return Answer;
    }
    void DoStatusMessage(const std::string& text) override { Status.push_back(text); }
    void DoLogMessage(const std::string& text) override { Logged.push_back(text); }

    uint32_t Ticks = 4294966000u;  // the counter wraps during the tests
    bool Answer = true;
    std::vector<int32_t> Reports;
    std::vector<std::string> Status;
    std::vector<std::string> Logged;
};

// A long operation: one step per millisecond, stopped when asked.
int32_t RunSteps(FakeProgress& progress, int32_t steps) {
    progress.StartProgress();
    int32_t done = 0;
    for (; done < steps; ++done) {
        ++progress.Ticks;
        progress.Info().Percent = done * 100 / steps;
        // A refused step is not counted, because the break skips the increment; FinishProgress
        // still runs and closes the run.
        if (!progress.UpdateProgress())
            break;
    }
    progress.FinishProgress();
    return done;
}

}  // namespace

TEST(Progress, NestedRunsReportOnlyAtTheOuterStartAndFinish) {
    FakeProgress progress;
    progress.StartProgress();
    progress.Ticks += 5000;
    progress.StartProgress();
    progress.Info().Percent = 40;
    // 5000 ticks have passed since the outer start, so it is the nesting and not the rate limit
    // that holds the report back.
    EXPECT_TRUE(progress.UpdateProgress());
    EXPECT_TRUE(progress.ReportProgress());
    progress.FinishProgress();
    EXPECT_EQ(progress.Reports, (std::vector<int32_t>{0}));
    EXPECT_EQ(progress.GetLastElapsedTime(), 0u);  // still running
    progress.FinishProgress();
    progress.FinishProgress();  // one too many does nothing
    EXPECT_EQ(progress.Reports, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(progress.GetLastElapsedTime(), 5000u);
}

TEST(Progress, ReportsAreRateLimitedAndFalseStopsTheWork) {
    FakeProgress progress;
    EXPECT_EQ(RunSteps(progress, 3500), 3500);
    // Start, one report per second of work, finish.
    EXPECT_EQ(progress.Reports.size(), 5u);
    EXPECT_EQ(progress.Reports.front(), 0);
    EXPECT_EQ(progress.Reports.back(), 100);

    FakeProgress stopping;
    // The report made by StartProgress is answered false as well, yet the run goes on until the
    // update at tick 1000.
    stopping.Answer = false;
    EXPECT_EQ(RunSteps(stopping, 3500), 999);  // stops at the first report after start
}

TEST(Progress, StatusMessagesDuringARunNeedForce) {
    FakeProgress progress;
    progress.StatusMessage("idle", false);
    progress.StartProgress();
    progress.StatusMessage("quiet", false);
    progress.StatusMessage("forced", true);
    progress.StartProgress();
    progress.StatusMessage("inner", true);
    progress.LogMessage("always");
    // Outside a run no force is needed, one level deep it is, and two levels deep even the forced
    // message is dropped, while the log message passes there.
    EXPECT_EQ(progress.Status, (std::vector<std::string>{"idle", "forced"}));
    EXPECT_EQ(progress.Logged, (std::vector<std::string>{"always"}));
}
