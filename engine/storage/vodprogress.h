#pragma once
// Progress of long operations (backups, verification, copies, index
// builds) turned into rate-limited progress callbacks with nesting, plus
// status and log messages. Only the outermost of nested runs reports: once
// (0 percent) at its start, at most once per Interval while it runs, and
// once (100 percent) at its finish. A progress handler that answers False
// asks the running operation to stop.

#include <cstdint>
#include <memory>
#include <string>

class TVODProgressInfo {
public:
    virtual ~TVODProgressInfo() = default;
    virtual void Reset() { Percent = 0; }
    virtual void Complete() { Percent = 100; }
    int32_t Percent = 0;  // 0 to 100
};

class TVODProgress {
public:
    TVODProgress() = default;
    virtual ~TVODProgress() = default;
    TVODProgress(const TVODProgress&) = delete;
    TVODProgress& operator=(const TVODProgress&) = delete;

    virtual std::unique_ptr<TVODProgressInfo> CreateInfo();
    // The current millisecond counter.
    virtual uint32_t GetTickCount() = 0;
    // Milliseconds between two counter values.
    virtual uint32_t GetElapsedTicks(uint32_t start, uint32_t now) = 0;
    // Reports Info().Percent; False asks the operation to stop.
    virtual bool DoProgress() = 0;
    virtual void DoStatusMessage(const std::string& text) = 0;
    virtual void DoLogMessage(const std::string& text) = 0;

    virtual void StartProgress();
    // Answers Continue: reports when the interval has passed.
    virtual bool UpdateProgress();
    // Reports at once (outermost level only); answers Continue.
    virtual bool ReportProgress();
    virtual void FinishProgress();
    // Delivered when no progress runs, or forced at the outermost level.
    virtual void StatusMessage(const std::string& text, bool force);
    virtual void LogMessage(const std::string& text);

    // Milliseconds of the last completed run; 0 while one runs or before
    // the first one finished.
    uint32_t GetLastElapsedTime();
    TVODProgressInfo& Info();
    int32_t GetDepth() const { return depth_; }

    uint32_t Interval = 1000;  // least milliseconds between two reports

private:
    std::unique_ptr<TVODProgressInfo> info_;
    int32_t depth_ = 0;
    uint32_t startTicks_ = 0;
    uint32_t lastReportTicks_ = 0;
    uint32_t nowTicks_ = 0;
    uint32_t finishTicks_ = 0;
    bool finished_ = false;
};
