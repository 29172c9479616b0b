#include "turn_log.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace kest::d3d11 {
namespace {

using Clock = std::chrono::steady_clock;

// The calling thread's processor time: what the turn worked, however long the machine kept the thread
// waiting.
int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

constexpr size_t kMaxTurns = 1u << 22; // a few hours of turns; beyond that the log stops growing

class TurnLog {
public:
    TurnLog() {
        if (const char* path = std::getenv("KEST_TURN_LOG"); path != nullptr && path[0] != 0) {
            path_ = path;
            turns_.reserve(1u << 16);
        }
    }
    // Written at exit, from the destructor of this function-local static.
    ~TurnLog() {
        if (path_.empty()) {
            return;
        }
        std::ofstream out(path_);
        for (const Turn& turn : turns_) {
            out << turn.shownAt << ' ' << turn.nanoseconds << ' ' << turn.cpuNanoseconds << '\n';
        }
    }

    void Shown() {
        if (path_.empty()) {
            return;
        }
        const Clock::time_point now = Clock::now();
        const int64_t cpuNow = ThreadCpuNanoseconds();
        std::lock_guard lock(mutex_);
        if (started_ && turns_.size() < kMaxTurns) {
            const Clock::time_point workEnded = paused_ ? pausedAt_ : now;
            const int64_t cpuEnded = paused_ ? pausedCpu_ : cpuNow;
            turns_.push_back(
                {std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(),
                 std::chrono::duration_cast<std::chrono::nanoseconds>(workEnded - resumed_).count(),
                 cpuEnded - resumedCpu_});
        }
        paused_ = false;
    }

    void Resumed() {
        if (path_.empty()) {
            return;
        }
        std::lock_guard lock(mutex_);
        resumed_ = Clock::now();
        resumedCpu_ = ThreadCpuNanoseconds();
        started_ = true;
    }

    void Paused() {
        if (path_.empty()) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (!paused_) {
            paused_ = true;
            pausedAt_ = Clock::now();
            pausedCpu_ = ThreadCpuNanoseconds();
        }
    }

private:
    struct Turn {
        int64_t shownAt; // steady clock
        int64_t nanoseconds;
        int64_t cpuNanoseconds; // the presenting thread's processor time in those nanoseconds
    };
    std::string path_;
    std::mutex mutex_;
    std::vector<Turn> turns_;
    Clock::time_point resumed_{};
    Clock::time_point pausedAt_{};
    int64_t resumedCpu_ = 0;
    int64_t pausedCpu_ = 0;
    bool paused_ = false;
    bool started_ = false; // the first frame's time would include everything before it
};

TurnLog& Log() {
    static TurnLog log;
    return log;
}

} // namespace

void TurnLogShown() {
    Log().Shown();
}

void TurnLogResumed() {
    Log().Resumed();
}

void TurnLogPaused() {
    Log().Paused();
}

} // namespace kest::d3d11
