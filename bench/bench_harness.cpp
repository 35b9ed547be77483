// The side-by-side runner: fork per engine, results back through a pipe,
// peak RSS from wait4, medians over alternating rounds.

#include "bench/bench_harness.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

namespace {

struct ChildResult {
    bool ok = false;
    std::map<std::string, double> seconds;
    double peakMegabytes = 0;
};

// Forks, runs the engine in the child and reads its phase times back as
// "name seconds" lines.
ChildResult RunInChild(const BenchEngine& engine) {
    ChildResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        perror("pipe");
        return result;
    }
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
            for (const auto& [name, seconds] : recorder.Phases())
                text += name + " " + std::to_string(seconds) + "\n";
            if (write(pipeEnds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                code = 2;
        } catch (const std::exception& e) {
            fprintf(stderr, "%s: %s\n", engine.name.c_str(), e.what());
            code = 1;
        }
        close(pipeEnds[1]);
        fflush(nullptr);
        _exit(code);
    }
    close(pipeEnds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        perror("wait4");
        return result;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: child failed (status %d)\n", engine.name.c_str(), status);
        return result;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        size_t space = line.rfind(' ');
        if (space != std::string::npos)
            result.seconds[line.substr(0, space)] = atof(line.c_str() + space + 1);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    result.peakMegabytes = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    result.ok = true;
    return result;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ratio(double mine, double theirs) {
    return theirs > 0 ? mine / theirs : 0;
}

}  // namespace

void BenchRecorder::Phase(const std::string& name, double seconds) {
    phases_.emplace_back(name, seconds);
}

BenchTimer::BenchTimer() : start_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

double BenchTimer::Seconds() const {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    using Period = std::chrono::steady_clock::period;
    return static_cast<double>(now - start_) * Period::num / Period::den;
}

int RunBenchComparison(const BenchComparison& c) {
    std::vector<ChildResult> ours;
    std::vector<ChildResult> theirs;
    printf("%s\n", c.title.c_str());
    for (int round = 0; round < c.rounds; ++round) {
        bool oursFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            bool mine = (turn == 0) == oursFirst;
            const BenchEngine& engine = mine ? c.ours : c.theirs;
            ChildResult r = RunInChild(engine);
            if (!r.ok)
                return 1;
            printf("round %d %-8s", round + 1, engine.name.c_str());
            for (const std::string& phase : c.phases)
                printf("  %s %.3f s", phase.c_str(), r.seconds[phase]);
            printf("  peak %.1f MB\n", r.peakMegabytes);
            fflush(stdout);
            (mine ? ours : theirs).push_back(std::move(r));
        }
    }
    auto median = [](const std::vector<ChildResult>& runs, const std::string& phase) {
        std::vector<double> values;
        for (const ChildResult& r : runs)
            values.push_back(phase.empty() ? r.peakMegabytes : r.seconds.at(phase));
        return Median(values);
    };
    printf("\nmedians of %d rounds\n", c.rounds);
    printf("%-10s %12s %12s %8s\n", "phase", (c.ours.name + " (ms)").c_str(),
           (c.theirs.name + " (ms)").c_str(), "ratio");
    for (const std::string& phase : c.phases) {
        double mine = median(ours, phase);
        double other = median(theirs, phase);
        printf("%-10s %12.1f %12.1f %8.2f\n", phase.c_str(), mine * 1000, other * 1000,
               Ratio(mine, other));
    }
    double mine = median(ours, "");
    double other = median(theirs, "");
    printf("%-10s %12.1f %12.1f %8.2f   (peak RSS, MB)\n", "memory", mine, other,
           Ratio(mine, other));
    printf("settings: %s\n", c.settings.c_str());
    return 0;
}
