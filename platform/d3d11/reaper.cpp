#include "reaper.h"

#include <algorithm>
#include <limits>

namespace kest::d3d11 {

Reaper::Reaper(WaitForWork wait) : wait_(std::move(wait)), thread_(&Reaper::Run, this) {}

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
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            return; // stopping, with nothing left
        }
        uint64_t finished = std::numeric_limits<uint64_t>::max();
        if (!stopping_) {
            const uint64_t lowest =
                std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
                    return a.after < b.after;
                })->after;
            // Destructions handed over meanwhile wait for the next turn, a moment at most.
            lock.unlock();
            finished = wait_(lowest);
            lock.lock();
        }
        std::vector<Destruction> ready;
        std::vector<Destruction> later;
        for (auto& destruction : waiting_) {
            (stopping_ || destruction.after <= finished ? ready : later).push_back(std::move(destruction));
        }
        waiting_.swap(later);
        if (ready.empty()) {
            continue;
        }
        lock.unlock();
        for (auto& destruction : ready) {
            destruction.destroy();
            destruction.destroy = nullptr; // what it captured goes here, outside the lock too
            --held_;
        }
        ready.clear();
        lock.lock();
    }
}

} // namespace kest::d3d11
