/*
 * Appends timestamped lines to a trace file under one mutex; while no file is open, Line does
 * nothing.
 */
#include "sim_trace.h"

#include <chrono>

namespace kest::sim {

SimTrace::~SimTrace() {
    Close();
}

bool SimTrace::Open(const std::string& path) {
    // Closing first lets a reopen switch files, and an empty path simply turns tracing off.
    Close();
    if (path.empty()) {
        return true;
    }
    std::lock_guard lock(mutex_);
    // Mode "a" appends; the "e" is the glibc flag for close-on-exec.
    file_ = std::fopen(path.c_str(), "ae");
    return file_ != nullptr;
}

void SimTrace::Close() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void SimTrace::Line(const std::string& text) {
    // The time is read before the lock is taken, so lines from competing threads may appear
    // slightly out of time order.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fprintf(file_, "%lld %s\n", nanoseconds, text.c_str());
        // Flushed after each line, so the file holds every line written so far.
        std::fflush(file_);
    }
}

} // namespace kest::sim
