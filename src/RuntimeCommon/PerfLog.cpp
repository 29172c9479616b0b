#include "PerfLog.h"

#include <atomic>

#include "ExePath.h"
#include "Log.h"

namespace Kest {

namespace {
std::atomic<PerfLog*> madePerfLog{nullptr};
}

PerfLog* PerfLog::Create() {
    // A failure to find the path leaves the perf log unmade; the next Perf message tries again.
    const std::string path = GetExePath(true) + ".Perf.Log";
    auto* perfLog = new PerfLog;
    perfLog->stream.open(path, std::ios::out | std::ios::trunc);
    madePerfLog.store(perfLog, std::memory_order_release);
    if (!perfLog->stream.is_open()) {
        // An Error message never reaches the perf log, so this does not re-enter its making.
        Log(LogLevel::Error, "Unable to open perf log " + path, 0);
    }
    return perfLog;
}

PerfLog& PerfLog::Instance() {
    // Never destroyed: Close ends its use.
    static PerfLog* perfLog = Create();
    return *perfLog;
}

void PerfLog::Write(const std::string& text) {
    PerfLog& perfLog = Instance();
    std::lock_guard lock(perfLog.mutex);
    if (perfLog.stream.is_open() && perfLog.stream.good()) {
        perfLog.stream << text << '\n';
    }
}

void PerfLog::Close() {
    if (PerfLog* perfLog = madePerfLog.load(std::memory_order_acquire)) {
        std::lock_guard lock(perfLog->mutex);
        if (perfLog->stream.is_open()) {
            perfLog->stream.close();
        }
    }
}

} // namespace Kest
