#pragma once
// The progress, status and log messages of an evaluation context reach the
// session that runs it: the statement, procedure and script managers wire
// their contexts so.

#include <string>

#include "engine/eval/vodeval_values.h"
#include "engine/session/vodlocalsessionmgr.h"

inline void ForwardContextEvents(TVODEvaluatorContext& context, TVODLocalSessionManager& session) {
    context.OnProgress = [&session](const std::string&, int32_t percent) {
        return session.ReportProgress(percent);
    };
    context.OnStatusMessage = [&session](const std::string& text) {
        session.StatusMessage(text, false);
    };
    context.OnLogMessage = [&session](const std::string& text) { session.LogMessage(text); };
}
