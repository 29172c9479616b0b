// Runs destructions on a thread of its own. Freeing what a finished batch of commands no longer needs costs
// milliseconds for a large texture (its memory goes back to the system, a shared one is unmapped); done here,
// it holds up neither the thread that submitted the batch nor any lock that thread holds.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kest::d3d11 {

class Reaper {
public:
    Reaper();
    // Runs what is still waiting, then ends the thread.
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // Each destruction runs once, in the order given; nothing it destroys may be in use any more.
    void Destroy(std::vector<std::function<void()>> destructions);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable work_;
    std::vector<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kest::d3d11
