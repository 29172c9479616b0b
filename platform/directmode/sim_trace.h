// The trace file of a simulated direct-mode library: one line per event, each starting with the steady
// clock's nanoseconds (the clock of std::chrono::steady_clock and CLOCK_MONOTONIC), so tests can set lines
// against their own times.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace kest::sim {

class SimTrace {
public:
    SimTrace() = default;
    ~SimTrace();
    SimTrace(const SimTrace&) = delete;
    SimTrace& operator=(const SimTrace&) = delete;

    // Appends to the file of `path`; an empty path traces nothing. False when the file cannot be opened.
    bool Open(const std::string& path);
    void Close();
    // Writes "<nanoseconds> <text>" and flushes it.
    void Line(const std::string& text);

private:
    std::mutex mutex_;
    FILE* file_ = nullptr;
};

} // namespace kest::sim
