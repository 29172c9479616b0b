// The configuration load report, logged from its own thread: logging reads the configuration itself, so a log
// call on the loading thread would wait on the load that is running.
#pragma once

#include <chrono>
#include <string>

#include "Log.h"

namespace Kest {

// The report thread's body: logs the text at the level; any failure is dropped.
void LogConfigReport(LogLevel level, std::string text);

// Starts a detached thread running LogConfigReport. A thread that cannot start loses the report, not the
// load.
void StartConfigReport(LogLevel level, std::string text);

// Waits until every report thread has logged, at most timeout; true when none is left. Logging's shutdown
// calls it so that no report thread logs after the logger's end.
bool WaitForConfigReports(std::chrono::milliseconds timeout);

} // namespace Kest
