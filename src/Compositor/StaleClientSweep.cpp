/*
 * Runs one sweep thread, started last in the constructor because it is the last field, after every
 * field it reads is set. The thread waits, drops stale clients and parks them in the dropped list.
 * ReleaseDropped empties that list for the render thread, and the destructor stops the thread
 * before it does so a last time.
 */
#include "StaleClientSweep.h"

#include "SteadyClock.h"

#include <algorithm>
#include <chrono>

namespace Kest {

StaleClientSweep::StaleClientSweep(ClientRegistry& clients, IRenderingBackend& backend)
    : clients(clients), backend(backend), thread(&StaleClientSweep::Run, this) {}

StaleClientSweep::~StaleClientSweep() {
    {
        std::lock_guard lock(stopMutex);
        stopping = true;
    }
    stopSignal.notify_all();
    // Joined before the context lock is taken, so no client can be added to the list after the
    // final release.
    thread.join();
    std::lock_guard contextLock(backend.ContextLock());
    ReleaseDropped();
}

void StaleClientSweep::Run() {
    while (!WaitUntil(std::min(SteadyNow() + kPeriod, clients.NextStaleTime()))) {
        // The clock is read now, not when the turn began: a slow turn delays no drop.
        auto stale = clients.DropStaleClients(SteadyNow());
        if (!stale.empty()) {
            std::lock_guard droppedLock(droppedMutex);
            dropped.insert(dropped.end(), stale.begin(), stale.end());
        }
    }
}

bool StaleClientSweep::WaitUntil(int64_t wake) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(wake)));
    std::unique_lock lock(stopMutex);
    // The predicate catches a stop set before the wait began, and it ignores spurious wake-ups.
    return stopSignal.wait_until(lock, deadline, [this] { return stopping; });
}

void StaleClientSweep::ReleaseDropped() {
    std::vector<std::shared_ptr<CompositorClientData>> released;
    {
        std::lock_guard droppedLock(droppedMutex);
        // The clients are destroyed when released leaves scope, after the mutex is unlocked, so
        // the sweep thread never waits on their destruction.
        released.swap(dropped);
    }
}

} // namespace Kest
