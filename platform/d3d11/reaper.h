// Runs destructions on a thread of its own, each once the device work that may use what it destroys has
// finished. Freeing what finished work no longer needs costs milliseconds for a large texture (its memory
// goes back to the system, a shared one is unmapped); done here, it holds up neither the thread that
// submitted the work nor any lock that thread holds, and it needs no submission of anyone's to happen: the
// thread waits on the device's own count of finished work.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kest::d3d11 {

// Something to destroy once the device work numbered `after` (and all before it) has finished; 0 for none.
struct Destruction {
    uint64_t after = 0;
    std::function<void()> destroy;
};

class Reaper {
public:
    // Waits until the work numbered `value` has finished, or for a moment at most, and gives the number of
    // the latest finished work (the largest number there is once the device can run nothing any more).
    using WaitForWork = std::function<uint64_t(uint64_t value)>;

    // Frees what stays unused for a while (the device's spare image memory); runs on the reaper's thread
    // after each turn of destructions and when the time it gave last comes, and gives the time it is due next
    // (Clock's largest time for never).
    using Tidy = std::function<std::chrono::steady_clock::time_point()>;

    explicit Reaper(WaitForWork wait, Tidy tidy = {});
    // Runs what is still waiting, finished or not (the device is idle by then), then ends the thread. Once
    // the process has begun to exit, runs nothing more: the libraries under the device are going.
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // Each destruction runs once, after its work; those whose work has finished run in the order given.
    void Destroy(std::vector<Destruction> destructions);
    void Destroy(Destruction destruction);
    // Destructions given that have not run yet.
    size_t Waiting() const { return held_.load(); }

private:
    void Run();

    const WaitForWork wait_;
    const Tidy tidy_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::vector<Destruction> waiting_;
    std::atomic<size_t> held_{0};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kest::d3d11
