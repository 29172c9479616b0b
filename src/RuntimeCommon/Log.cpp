#include "Log.h"

#include <atomic>
#include <chrono>

#include "ConfigReport.h"
#include "Logger.h"

namespace Kest {

namespace {

constexpr std::chrono::milliseconds REPORT_WAIT_LIMIT{1000};

std::atomic<bool> shutdownStarted{false};
std::atomic<bool> loggingEnded{false};

// Programs that do not shut logging down themselves still end it in order at exit.
struct ShutdownAtExit {
    ~ShutdownAtExit() { ShutdownLogging(); }
} shutdownAtExit;

} // namespace

void Log(LogLevel level, const std::string& text, int wait) {
    try {
        if (loggingEnded.load(std::memory_order_acquire)) {
            return;
        }
        Logger::Instance().Write(level, text, wait);
    } catch (...) {
        // A caller never sees a logging failure; the message goes no further than the step that failed.
    }
}

void ShutdownLogging() {
    if (shutdownStarted.exchange(true)) {
        return;
    }
    try {
        // The load report may still be on its way; it is logged before the end.
        WaitForConfigReports(REPORT_WAIT_LIMIT);
        loggingEnded.store(true, std::memory_order_release);
        if (Logger* logger = Logger::InstanceIfMade()) {
            logger->Shutdown();
        }
    } catch (...) {
    }
}

} // namespace Kest
