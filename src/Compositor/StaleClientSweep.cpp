#include "StaleClientSweep.h"

#include "SteadyClock.h"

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
    thread.join();
    std::lock_guard contextLock(backend.ContextLock());
    ReleaseDropped();
}

void StaleClientSweep::Run() {
    std::unique_lock lock(stopMutex);
    while (!stopSignal.wait_for(lock, std::chrono::nanoseconds(kPeriod), [this] { return stopping; })) {
        lock.unlock();
        // The clock is read now, not when the turn began: a slow turn delays no drop.
        auto stale = clients.DropStaleClients(SteadyNow());
        if (!stale.empty()) {
            std::lock_guard droppedLock(droppedMutex);
            dropped.insert(dropped.end(), stale.begin(), stale.end());
        }
        lock.lock();
    }
}

void StaleClientSweep::ReleaseDropped() {
    std::vector<std::shared_ptr<CompositorClientData>> released;
    {
        std::lock_guard droppedLock(droppedMutex);
        released.swap(dropped);
    }
}

} // namespace Kest
