// The lock of a backend's immediate context. Waiters are served in the order they came: the render thread
// takes it again at once after every turn, and a plain mutex would let it do so ahead of a thread that was
// already waiting, for as long as the turns go on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Kest {

class ContextMutex {
public:
    void lock() {
        std::unique_lock guard(mutex);
        const uint64_t ticket = nextTicket++;
        turn.wait(guard, [&] { return serving == ticket; });
    }

    bool try_lock() {
        std::lock_guard guard(mutex);
        if (serving != nextTicket) {
            return false;
        }
        ++nextTicket;
        return true;
    }

    void unlock() {
        {
            std::lock_guard guard(mutex);
            ++serving;
        }
        turn.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable turn;
    uint64_t nextTicket = 0;
    uint64_t serving = 0;
};

} // namespace Kest
