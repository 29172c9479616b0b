#include "reaper.h"

namespace kest::d3d11 {

Reaper::Reaper() : thread_(&Reaper::Run, this) {}

Reaper::~Reaper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void Reaper::Destroy(std::vector<std::function<void()>> destructions) {
    if (destructions.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.insert(waiting_.end(), std::make_move_iterator(destructions.begin()),
                        std::make_move_iterator(destructions.end()));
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
        std::vector<std::function<void()>> batch;
        batch.swap(waiting_);
        lock.unlock();
        for (auto& destroy : batch) {
            destroy();
        }
        batch.clear(); // what the destructions captured goes here, outside the lock too
        lock.lock();
    }
}

} // namespace kest::d3d11
