#include "reaper.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <shared_mutex>

namespace kest::d3d11 {
namespace {

// Once the process has begun to exit, the libraries under the device are being torn down (the driver stops
// its own threads at exit): a reaper then calls into them no more. The handler is registered when the first
// reaper is made, after a device, so it runs before the driver's own.
struct ExitGate {
    std::shared_mutex mutex;
    bool exiting = false;
};

ExitGate& Gate() {
    static ExitGate* const gate = [] {
        auto* made = new ExitGate(); // never destroyed: reapers may look at it while the process exits
        std::atexit([] {
            std::unique_lock lock(Gate().mutex);
            Gate().exiting = true;
        });
        return made;
    }();
    return *gate;
}

} // namespace

Reaper::Reaper(WaitForWork wait, Tidy tidy) : wait_(std::move(wait)), tidy_(std::move(tidy)) {
    Gate();
    thread_ = std::thread(&Reaper::Run, this);
}

Reaper::~Reaper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void Reaper::Destroy(std::vector<Destruction> destructions) {
    if (destructions.empty()) {
        return;
    }
    held_ += destructions.size();
    {
        std::lock_guard lock(mutex_);
        waiting_.insert(waiting_.end(), std::make_move_iterator(destructions.begin()),
                        std::make_move_iterator(destructions.end()));
    }
    work_.notify_one();
}

void Reaper::Destroy(Destruction destruction) {
    ++held_;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(destruction));
    }
    work_.notify_one();
}

void Reaper::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point tidyDue = Clock::time_point::max();
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto woken = [this] { return stopping_ || !waiting_.empty(); };
        if (tidyDue == Clock::time_point::max()) {
            work_.wait(lock, woken);
        } else if (!work_.wait_until(lock, tidyDue, woken)) {
            lock.unlock();
            {
                std::shared_lock gate(Gate().mutex);
                if (Gate().exiting) {
                    return;
                }
                tidyDue = tidy_();
            }
            lock.lock();
            continue;
        }
        if (waiting_.empty()) {
            return; // stopping, with nothing left
        }
        const bool stopping = stopping_;
        const uint64_t lowest =
            std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
                return a.after < b.after;
            })->after;
        // Destructions handed over meanwhile wait for the next turn, a moment at most.
        lock.unlock();
        {
            std::shared_lock gate(Gate().mutex);
            if (Gate().exiting) {
                return; // what still waits goes with the process
            }
            const uint64_t finished = stopping ? std::numeric_limits<uint64_t>::max() : wait_(lowest);
            std::vector<Destruction> ready;
            {
                std::lock_guard relock(mutex_);
                std::vector<Destruction> later;
                for (auto& destruction : waiting_) {
                    (stopping_ || destruction.after <= finished ? ready : later)
                        .push_back(std::move(destruction));
                }
                waiting_.swap(later);
            }
            for (auto& destruction : ready) {
                destruction.destroy();
                destruction.destroy = nullptr; // what it captured goes here, outside the lock too
                --held_;
            }
            if (tidy_ && !ready.empty()) {
                tidyDue = tidy_();
            }
        }
        lock.lock();
    }
}

} // namespace kest::d3d11
