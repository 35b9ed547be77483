#pragma once
// Runs two engines side by side on the same workload, fairly: every engine's
// phases run in a child process of their own, so the peak resident memory
// that wait4 reports for the child is that engine's alone; rounds alternate
// which engine goes first, and every figure printed is the median of the
// rounds. The table gives, per phase, both times and their ratio, then both
// peak memory figures and their ratio, then the settings line the caller
// composes (cache budgets, durability).

#include <functional>
#include <string>
#include <vector>

class BenchTimer;

// What an engine's child records per phase: the elapsed time, the
// processor time the process spent (user and system), which a loaded
// machine disturbs far less, and the page faults it took (first touches of
// fresh memory are what short phases spend most of their time on).
class BenchRecorder {
public:
    struct Figures {
        std::string name;
        double seconds;
        double cpuSeconds;
        long faults;
    };
    // Records the phase the timer has measured since it started.
    void Phase(const std::string& name, const BenchTimer& timer);
    const std::vector<Figures>& Phases() const { return phases_; }

private:
    std::vector<Figures> phases_;
};

struct BenchEngine {
    std::string name;
    // Runs every phase in order and records each one's time. Runs in a
    // forked child: it may fail by throwing or exiting nonzero, which fails
    // the comparison.
    std::function<void(BenchRecorder&)> run;
};

struct BenchComparison {
    std::string title;                // first line of the report
    std::vector<std::string> phases;  // the phases each engine records, in order
    BenchEngine ours;
    BenchEngine theirs;
    int rounds = 3;
    std::string settings;  // printed last, as it stands
    // When above 0, each phase's time is also printed divided by this
    // count, in microseconds per unit (a time per row, per condition).
    double units = 0;
    std::string unitName;
};

// Runs the comparison and prints its table to standard output; answers 0,
// or 1 when a child failed (its error is printed to standard error).
int RunBenchComparison(const BenchComparison& comparison);

// Elapsed and processor seconds, and page faults, since the timer was made.
class BenchTimer {
public:
    BenchTimer();
    double Seconds() const;
    double CpuSeconds() const;
    long Faults() const;

private:
    double start_;
    double cpuStart_;
    long faultsStart_;
};
