// What an opener racing with a creator finds: every name of /dev/shm that starts with a prefix is opened as
// soon as it appears (woken by inotify, on a thread of its own) and its descriptor handed to a check.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class NewNameWatch {
public:
    // `whole` tells whether the object behind the descriptor is complete.
    NewNameWatch(std::string prefix, std::function<bool(int fd)> whole);
    ~NewNameWatch();
    NewNameWatch(const NewNameWatch&) = delete;
    NewNameWatch& operator=(const NewNameWatch&) = delete;

    bool Watching() const { return watch_ >= 0; }
    // Takes in what already appeared, then stops.
    void Finish();
    int Opened() const { return opened_; }
    int Incomplete() const { return incomplete_; }

private:
    void Run();

    std::string prefix_;
    std::function<bool(int)> whole_;
    int watch_ = -1;
    std::atomic<bool> finishing_{false};
    int opened_ = 0;
    int incomplete_ = 0;
    std::thread thread_;
};
