// The table of registered clients: registration, heartbeats, frame announcements, the ordered snapshot the
// render thread draws from, the sweep that drops clients whose heartbeats stopped, and the frame-sync pulse.
// At most one client of protocol version below 7 holds the exclusive place; further such clients are refused
// while it is registered.
//
// Every operation holds the one mutex for its whole run, except AddClient, which makes a new client's state
// (its records and textures, under the backend's context lock) without it and checks again before adding the
// client. Nothing that can wait on another process runs under it: no name is created, opened or removed and
// no line is logged there (a client's file system or a console that is not read would hold every heartbeat,
// reply and turn); what is found under it is acted on after it. Lock order: this mutex, then the frame
// records' spin locks; the context lock, the logger's locks and namesMutex are never taken under it.
#pragma once

#include "CompositorClientData.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kest {

class IRenderingBackend;

class ClientRegistry {
public:
    ClientRegistry() = default;
    ~ClientRegistry();

    ClientRegistry(const ClientRegistry&) = delete;
    ClientRegistry& operator=(const ClientRegistry&) = delete;

    // At most this many clients are registered at once; each costs the compositor memory and every turn time.
    static constexpr size_t kMaxClients = 32;

    // True when the client is registered (new, or refreshed when the GUID is known) and false when it is
    // refused by the exclusive rule or because kMaxClients are registered (with a Warning). Throws when the
    // client's state cannot be created, or the registry is closed; the registry is then unchanged.
    bool AddClient(const std::string& guid, int32_t clientType, uint32_t protocolVersion,
                   IRenderingBackend* backend, uint32_t width, uint32_t height);
    bool Heartbeat(const std::string& guid);
    // An empty GUID names the exclusive client.
    bool MarkFrameHandoff(const std::string& guid);
    // The clients in drawing order: by client type, then by connect time.
    std::vector<std::shared_ptr<CompositorClientData>> Snapshot();
    // Drops every client whose last heartbeat is more than 1500 whole milliseconds before now (steady-clock
    // nanoseconds), and every client that cut its shared memory short (with a Warning). Their names go at
    // once (CompositorClientData::CloseNames), so the GUID may register anew. A name that cannot be let go of
    // now (CloseHandle failed) is tried again at every later call, with one Warning, until it goes;
    // the client is kept meanwhile. The dropped clients whose names are all gone are returned, so that the
    // caller lets go of them where their textures may be released.
    std::vector<std::shared_ptr<CompositorClientData>> DropStaleClients(int64_t now);
    // The first moment at which DropStaleClients drops a client for its heartbeats (steady-clock
    // nanoseconds); INT64_MAX without clients.
    int64_t NextStaleTime();
    void PulseFrameSync();
    // From now on no new client is created (the render loop is about to take the backend down).
    void Close();
    // Releases every client (at shutdown, before the backend goes).
    void RemoveAll();

private:
    std::shared_ptr<CompositorClientData> FindClient(const std::string& guid);
    void Sort();

    std::vector<std::shared_ptr<CompositorClientData>> clientList;
    std::unordered_map<std::string, std::shared_ptr<CompositorClientData>> clientsByGuid;
    std::string currentClientGuid;
    bool closed = false;
    std::mutex mutex;
    // Dropped clients with names left to let go of; taken only after `mutex` is let go.
    std::mutex namesMutex;
    std::vector<std::shared_ptr<CompositorClientData>> namesLeft;
};

// Handed to the backend, whose direct-mode vsync thread calls it once per display refresh.
struct VsyncCallback {
    ClientRegistry* clients;
    void operator()() const { clients->PulseFrameSync(); }
};

} // namespace Kest
