/*
 * Counts nested runs in depth_: start and finish act only when the count leaves or returns to
 * zero, and updates report at depth 1 alone. Reports go through the DoProgress that a derived
 * class supplies, with the percentage kept in Info(). Each StartProgress therefore needs its own
 * FinishProgress.
 */
#include "engine/storage/vodprogress.h"

std::unique_ptr<TVODProgressInfo> TVODProgress::CreateInfo() {
    return std::make_unique<TVODProgressInfo>();
}

TVODProgressInfo& TVODProgress::Info() {
    if (!info_)
        info_ = CreateInfo();
    return *info_;
}

void TVODProgress::StartProgress() {
    if (depth_++ != 0)
        return;
    startTicks_ = lastReportTicks_ = GetTickCount();
    finishTicks_ = 0;
    Info().Reset();
    DoProgress();
}

bool TVODProgress::UpdateProgress() {
    if (depth_ != 1)
        return true;
    nowTicks_ = GetTickCount();
    if (GetElapsedTicks(lastReportTicks_, nowTicks_) < Interval)
        return true;
    bool continueWork = DoProgress();
    // Takes the time read before the callback, so time spent in the handler counts towards the
    // next Interval.
    lastReportTicks_ = nowTicks_;
    return continueWork;
}

bool TVODProgress::ReportProgress() {
    return depth_ == 1 ? DoProgress() : true;
}

void TVODProgress::FinishProgress() {
    if (depth_ <= 0)
        return;
    if (--depth_ != 0)
        return;
    finishTicks_ = GetTickCount();
    finished_ = true;
    Info().Complete();
    DoProgress();
}

void TVODProgress::StatusMessage(const std::string& text, bool force) {
    if (depth_ == 0 || (force && depth_ == 1))
        DoStatusMessage(text);
}

void TVODProgress::LogMessage(const std::string& text) {
    DoLogMessage(text);
}

uint32_t TVODProgress::GetLastElapsedTime() {
    if (depth_ > 0 || !finished_)
        return 0;
    return GetElapsedTicks(startTicks_, finishTicks_);
}
