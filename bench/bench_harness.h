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

// What an engine's child records: one time per phase, by phase name.
class BenchRecorder {
public:
    void Phase(const std::string& name, double seconds);
    const std::vector<std::pair<std::string, double>>& Phases() const { return phases_; }

private:
    std::vector<std::pair<std::string, double>> phases_;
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
};

// Runs the comparison and prints its table to standard output; answers 0,
// or 1 when a child failed (its error is printed to standard error).
int RunBenchComparison(const BenchComparison& comparison);

// Seconds since a steady start, for phases to time themselves.
class BenchTimer {
public:
    BenchTimer();
    double Seconds() const;

private:
    long long start_;
};
