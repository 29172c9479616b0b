#include "turn_log.h"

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
            out << turn.shownAt << ' ' << turn.nanoseconds << '\n';
        }
    }

    void Shown() {
        if (path_.empty()) {
            return;
        }
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        if (started_ && turns_.size() < kMaxTurns) {
            const Clock::time_point workEnded = paused_ ? pausedAt_ : now;
            turns_.push_back(
                {std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(),
                 std::chrono::duration_cast<std::chrono::nanoseconds>(workEnded - resumed_).count()});
        }
        paused_ = false;
    }

    void Resumed() {
        if (path_.empty()) {
            return;
        }
        std::lock_guard lock(mutex_);
        resumed_ = Clock::now();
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
        }
    }

private:
    struct Turn {
        int64_t shownAt; // steady clock
        int64_t nanoseconds;
    };
    std::string path_;
    std::mutex mutex_;
    std::vector<Turn> turns_;
    Clock::time_point resumed_{};
    Clock::time_point pausedAt_{};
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
