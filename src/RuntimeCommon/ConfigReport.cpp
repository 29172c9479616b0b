/*
 * Tracks detached report threads with a counter guarded by a mutex. StartConfigReport raises the
 * counter before launching a thread, and each thread lowers it through ReportFinished after
 * logging. WaitForConfigReports sleeps on the condition variable until the counter reaches zero or
 * the timeout passes.
 */
#include "ConfigReport.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Kest {

namespace {

struct ReportThreads {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
};

// Never destroyed: a report thread may still finish while the process exits.
ReportThreads& Reports() {
    static ReportThreads* reports = new ReportThreads;
    return *reports;
}

void ReportFinished() {
    ReportThreads& reports = Reports();
    std::lock_guard lock(reports.mutex);
    --reports.running;
    // Waiters recheck the counter themselves, so waking all of them is harmless.
    reports.finished.notify_all();
}

} // namespace

void LogConfigReport(LogLevel level, std::string text) {
    try {
        // Exceptions are swallowed because a thread body that throws ends the process.
        LogMessage message(level, text);
    } catch (...) {
    }
}

void StartConfigReport(LogLevel level, std::string text) {
    ReportThreads& reports = Reports();
    {
        std::lock_guard lock(reports.mutex);
        // Counted before the thread exists, so a wait that begins now cannot miss it.
        ++reports.running;
    }
    try {
        std::thread([level, text = std::move(text)]() mutable {
            LogConfigReport(level, std::move(text));
            ReportFinished();
        }).detach();
    } catch (...) {
        // When std::thread throws, the count raised above is lowered again so that waiters are not
        // held up.
        ReportFinished();
    }
}

bool WaitForConfigReports(std::chrono::milliseconds timeout) {
    ReportThreads& reports = Reports();
    std::unique_lock lock(reports.mutex);
    return reports.finished.wait_for(lock, timeout, [&] { return reports.running == 0; });
}

} // namespace Kest
