// The side-by-side runner: fork per engine, results back through a pipe,
// peak RSS from wait4, medians over alternating rounds.

#include "bench/bench_harness.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

namespace {

// Measures two engines in separate processes and prints a table of medians. RunBenchComparison
// calls RunInChild once per engine per round; the child runs the engine against a BenchRecorder,
// sends its figures as text, and the parent parses them into a ChildResult. The maps are keyed by
// phase name, and the peak comes from the kernel's accounting for the child. One failed child ends
// the comparison before the table.
struct ChildResult {
    bool ok = false;
    std::map<std::string, double> seconds;
    std::map<std::string, double> cpuSeconds;
    std::map<std::string, double> faults;
    double peakMegabytes = 0;
};

// The value counts from an arbitrary start, so only the difference of two readings of the same
// clock means anything.
double ClockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

long ProcessFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Forks, runs the engine in the child and reads its phase figures back as
// "name seconds cpu-seconds faults" lines.
ChildResult RunInChild(const BenchEngine& engine) {
    ChildResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        perror("pipe");
        return result;
    }
    // Output still buffered at the fork would be copied into the child and printed twice.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return result;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        int code = 0;
        try {
            BenchRecorder recorder;
            engine.run(recorder);
            std::string text;
            // to_string keeps six decimals, so times cross the pipe at microsecond resolution:
            // 0.0123456 s arrives as 0.012346.
            for (const BenchRecorder::Figures& phase : recorder.Phases())
                text += phase.name + " " + std::to_string(phase.seconds) + " " +
                        std::to_string(phase.cpuSeconds) + " " + std::to_string(phase.faults) +
                        "\n";
            if (write(pipeEnds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                code = 2;
        } catch (const std::exception& e) {
            fprintf(stderr, "%s: %s\n", engine.name.c_str(), e.what());
            code = 1;
        }
        close(pipeEnds[1]);
        fflush(nullptr);
        // Leaves without unwinding the stack or running exit handlers. The child holds copies of
        // the caller's objects, and a destructor that deletes a scratch folder would otherwise
        // remove it under the parent. _exit does not flush stdio, hence the fflush before it.
        _exit(code);
    }
    // read reports end of file only once no write end is open, so the parent has to drop its own
    // before the loop.
    close(pipeEnds[1]);
    std::string text;
    char chunk[4096];
    // Draining the pipe comes before wait4: a child blocked on a full pipe would never exit, and
    // both processes would wait forever.
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    // The usage filled in here belongs to this child alone, whereas RUSAGE_CHILDREN would give the
    // largest peak of all children waited for so far.
    if (wait4(child, &status, 0, &usage) != child) {
        perror("wait4");
        return result;
    }
    // Covers death by signal as well as a nonzero exit. The status printed is the raw wait word,
    // so exit code 1 shows as 256 on Linux.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: child failed (status %d)\n", engine.name.c_str(), status);
        return result;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        char name[256];
        double seconds = 0;
        double cpuSeconds = 0;
        long faults = 0;
        // %s stops at white space, so a phase name must not contain any. A line that doesn't yield
        // all four values is skipped, and a repeated name keeps its last figures.
        if (sscanf(line.c_str(), "%255s %lf %lf %ld", name, &seconds, &cpuSeconds, &faults) == 4) {
            result.seconds[name] = seconds;
            result.cpuSeconds[name] = cpuSeconds;
            result.faults[name] = static_cast<double>(faults);
        }
        // Without the npos test, end + 1 would wrap to 0 and parsing would start over endlessly.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    result.peakMegabytes = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    result.ok = true;
    return result;
}

// Takes a copy because it sorts. Three values give the one at index 1; four give the mean of those
// at indexes 1 and 2.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Below 1 means the first engine used less; 0 stands for a zero divisor, such as a phase without
// page faults.
double Ratio(double mine, double theirs) {
    return theirs > 0 ? mine / theirs : 0;
}

}  // namespace

// Reading does not stop the timer, so one timer can be recorded again for a cumulative figure.
void BenchRecorder::Phase(const std::string& name, const BenchTimer& timer) {
    phases_.push_back({name, timer.Seconds(), timer.CpuSeconds(), timer.Faults()});
}

BenchTimer::BenchTimer()
    : start_(ClockSeconds(CLOCK_MONOTONIC)),
      cpuStart_(ClockSeconds(CLOCK_PROCESS_CPUTIME_ID)),
      faultsStart_(ProcessFaults()) {}

double BenchTimer::Seconds() const {
    return ClockSeconds(CLOCK_MONOTONIC) - start_;
}

double BenchTimer::CpuSeconds() const {
    return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart_;
}

long BenchTimer::Faults() const {
    return ProcessFaults() - faultsStart_;
}

int RunBenchComparison(const BenchComparison& c) {
    std::vector<ChildResult> ours;
    std::vector<ChildResult> theirs;
    printf("%s\n", c.title.c_str());
    for (int round = 0; round < c.rounds; ++round) {
        bool oursFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs ours then theirs; in round 1 oursFirst is false, so turn 0 gives false
            // and theirs runs first.
            bool mine = (turn == 0) == oursFirst;
            const BenchEngine& engine = mine ? c.ours : c.theirs;
            ChildResult r = RunInChild(engine);
            if (!r.ok)
                return 1;
            printf("round %d %-8s", round + 1, engine.name.c_str());
            // operator[] inserts 0 for a phase the engine did not record, which is why the at()
            // lookups in the medians below find every listed phase.
            for (const std::string& phase : c.phases)
                printf("  %s %.4f s (cpu %.4f, %.0f faults)", phase.c_str(), r.seconds[phase],
                       r.cpuSeconds[phase], r.faults[phase]);
            printf("  peak %.1f MB\n", r.peakMegabytes);
            fflush(stdout);
            (mine ? ours : theirs).push_back(std::move(r));
        }
    }
    // An empty phase name selects peak memory, and cpu is then ignored.
    auto median = [](const std::vector<ChildResult>& runs, const std::string& phase, bool cpu) {
        std::vector<double> values;
        for (const ChildResult& r : runs)
            values.push_back(phase.empty() ? r.peakMegabytes
                                           : (cpu ? r.cpuSeconds : r.seconds).at(phase));
        return Median(values);
    };
    auto medianFaults = [](const std::vector<ChildResult>& runs, const std::string& phase) {
        std::vector<double> values;
        for (const ChildResult& r : runs)
            values.push_back(r.faults.at(phase));
        return Median(values);
    };
    printf("\nmedians of %d rounds\n", c.rounds);
    for (bool cpu : {false, true}) {
        printf("%-10s %12s %12s %8s   %s\n", "phase", (c.ours.name + " (ms)").c_str(),
               (c.theirs.name + " (ms)").c_str(), "ratio",
               cpu ? "(processor time)" : "(elapsed time)");
        for (const std::string& phase : c.phases) {
            double mine = median(ours, phase, cpu);
            double other = median(theirs, phase, cpu);
            printf("%-10s %12.2f %12.2f %8.2f\n", phase.c_str(), mine * 1000, other * 1000,
                   Ratio(mine, other));
            // Seconds become microseconds per unit: 0.05 s over 10,000 units prints 5.000.
            if (c.units > 0)
                printf("%-10s %12.3f %12.3f          (us per %s)\n", "", mine * 1e6 / c.units,
                       other * 1e6 / c.units, c.unitName.c_str());
        }
    }
    for (const std::string& phase : c.phases) {
        double mine = medianFaults(ours, phase);
        double other = medianFaults(theirs, phase);
        printf("%-10s %12.0f %12.0f %8.2f   (page faults)\n", phase.c_str(), mine, other,
               Ratio(mine, other));
    }
    double mine = median(ours, "", false);
    double other = median(theirs, "", false);
    printf("%-10s %12.1f %12.1f %8.2f   (peak RSS, MB)\n", "memory", mine, other,
           Ratio(mine, other));
    printf("settings: %s\n", c.settings.c_str());
    return 0;
}
