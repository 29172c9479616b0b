// Drops clients whose heartbeats stopped, on a thread of its own, so that a client goes as its last heartbeat
// becomes more than 1500 whole milliseconds old however long a turn of the render loop takes: the thread
// wakes at the registry's next stale moment, and at least every 20 ms for clients that cut their shared
// memory short. A dropped client's names go with the drop, or at a later sweep when no file descriptor was
// left for them (ClientRegistry::DropStaleClients).
//
// Threads: the sweep takes the registry's mutexes only, and removes names after them. It keeps the clients it
// dropped until the render thread, holding the backend's context lock, lets go of them (ReleaseDropped), as
// it lets go of its snapshot: the render thread may still be reading their records and textures in its
// current turn.
#pragma once

#include "ClientRegistry.h"

#include "../Rendering/IRenderingBackend.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Kest {

class StaleClientSweep {
public:
    static constexpr int64_t kPeriod = 20'000'000; // ns

    StaleClientSweep(ClientRegistry& clients, IRenderingBackend& backend);
    // Stops the thread; the clients it still keeps are released with the context lock taken.
    ~StaleClientSweep();

    // Releases the clients dropped so far. The caller holds the backend's context lock.
    void ReleaseDropped();

    StaleClientSweep(const StaleClientSweep&) = delete;
    StaleClientSweep& operator=(const StaleClientSweep&) = delete;

private:
    void Run();
    // Waits until the steady-clock time `wake` or the stop; true at the stop.
    bool WaitUntil(int64_t wake);

    ClientRegistry& clients;
    IRenderingBackend& backend;
    std::mutex droppedMutex;
    std::vector<std::shared_ptr<CompositorClientData>> dropped;
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::thread thread;
};

} // namespace Kest
