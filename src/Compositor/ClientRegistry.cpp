/*
 * Keeps the registered clients in a GUID map and in a list sorted for drawing, both changed
 * together under one mutex. AddClient checks admission twice, around building the client's state
 * without the lock. DropStaleClients unlinks clients under the mutex, then logs and closes their
 * names under namesMutex alone, keeping any whose names stay open for a retry. Refused
 * registrations and RemoveAll let clients be destroyed only after every mutex is let go.
 */
#include "ClientRegistry.h"

#include "ClientGuid.h"
#include "SteadyClock.h"

#include "../RuntimeCommon/Log.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>

namespace Kest {
namespace {

constexpr int64_t kStaleMilliseconds = 1500;
// The heartbeat's age at which it is more than kStaleMilliseconds whole milliseconds old.
constexpr int64_t kStaleAge = (kStaleMilliseconds + 1) * 1'000'000;

// Strict weak order for stable_sort: lower client type first, then earlier connect time; equal
// keys keep their list order.
bool CompareClients(const std::shared_ptr<CompositorClientData>& a,
                    const std::shared_ptr<CompositorClientData>& b) {
    if (a->GetClientType() != b->GetClientType()) {
        return a->GetClientType() < b->GetClientType();
    }
    return a->connectTime < b->connectTime;
}

} // namespace

ClientRegistry::~ClientRegistry() = default;

bool ClientRegistry::AddClient(const std::string& guid, int32_t clientType, uint32_t protocolVersion,
                               IRenderingBackend* backend, uint32_t width, uint32_t height) {
    // Asked before and again after the client's state is made: the state is made without the registry's
    // mutex, which the render thread's snapshot and the sweep need meanwhile.
    bool full = false;
    auto refuseFull = [&] {
        LogMessage(LogLevel::Warning, "Refusing client ")
            << GuidForLog(guid) << ": the compositor serves at most " << kMaxClients << " clients at once";
        return false;
    };
    // Answers under the mutex: true refreshes a known GUID (even after Close, since that is
    // checked first), false refuses (full marks the capacity case), and nullopt means a new client
    // may be made.
    auto admit = [&]() -> std::optional<bool> {
        if (auto known = FindClient(guid)) {
            // A reconnect moves the client to the end of its type's group in drawing order.
            known->connectTime = SteadyNow();
            Sort();
            return true;
        }
        // A known GUID was answered above, so only a new client below protocol 7 is refused while
        // the exclusive place is taken.
        if (protocolVersion < 7 && !currentClientGuid.empty()) {
            return false;
        }
        if (closed) {
            throw std::runtime_error("the compositor is shutting down");
        }
        if (clientList.size() >= kMaxClients) {
            full = true;
            return false;
        }
        return std::nullopt;
    };
    {
        std::lock_guard lock(mutex);
        if (const std::optional<bool> answer = admit()) {
            return full ? refuseFull() : *answer;
        }
    }

    auto client =
        std::make_shared<CompositorClientData>(guid, clientType, protocolVersion, backend, width, height);
    std::unique_lock lock(mutex);
    // While the state was made, another thread may have registered the same GUID, taken the
    // exclusive place, filled the table or closed it; the fresh state is then discarded.
    if (const std::optional<bool> answer = admit()) {
        lock.unlock();
        client.reset(); // its names go, after the mutex
        return full ? refuseFull() : *answer;
    }
    // Strong guarantee: the map entry is undone when the list cannot take the client.
    clientsByGuid.emplace(guid, client);
    try {
        clientList.push_back(client);
    } catch (...) {
        clientsByGuid.erase(guid);
        throw;
    }
    Sort();
    // The exclusive place is claimed only once the client is in both the map and the list.
    if (protocolVersion < 7) {
        currentClientGuid = guid;
    }
    return true;
}

bool ClientRegistry::Heartbeat(const std::string& guid) {
    std::lock_guard lock(mutex);
    auto client = FindClient(guid);
    if (!client) {
        return false;
    }
    client->lastHeartbeat = SteadyNow();
    return true;
}

bool ClientRegistry::MarkFrameHandoff(const std::string& guid) {
    std::lock_guard lock(mutex);
    // An empty GUID falls back to the exclusive client; with no exclusive client it looks up the
    // empty GUID itself.
    auto client = FindClient(guid.empty() ? currentClientGuid : guid);
    if (!client) {
        return false;
    }
    client->Announce();
    return true;
}

std::vector<std::shared_ptr<CompositorClientData>> ClientRegistry::Snapshot() {
    std::lock_guard lock(mutex);
    return clientList;
}

std::vector<std::shared_ptr<CompositorClientData>> ClientRegistry::DropStaleClients(int64_t now) {
    struct Drop {
        std::shared_ptr<CompositorClientData> client;
        bool cutShort;
    };
    std::vector<Drop> drops;
    {
        std::lock_guard lock(mutex);
        // The predicate also unlinks each stale client from the map and from the exclusive place,
        // so it relies on remove_if applying it once per element.
        auto stale = [&](const std::shared_ptr<CompositorClientData>& client) {
            const bool cutShort = client->SharedMemoryLost();
            // A client whose shared memory was cut short goes regardless of its heartbeat age.
            if (!cutShort && now - client->lastHeartbeat < kStaleAge) {
                return false;
            }
            clientsByGuid.erase(client->GetGuid());
            if (currentClientGuid == client->GetGuid()) {
                currentClientGuid.clear();
            }
            drops.push_back({client, cutShort});
            return true;
        };
        clientList.erase(std::remove_if(clientList.begin(), clientList.end(), stale), clientList.end());
    }

    std::vector<std::shared_ptr<CompositorClientData>> gone;
    std::lock_guard namesLock(namesMutex);
    std::vector<std::shared_ptr<CompositorClientData>> left;
    // Clients whose names failed to close before are retried first, without a new Warning.
    for (auto& client : namesLeft) {
        (client->CloseNames() ? gone : left).push_back(std::move(client));
    }
    for (const Drop& drop : drops) {
        const std::string guid = GuidForLog(drop.client->GetGuid());
        if (drop.cutShort) {
            LogMessage(LogLevel::Warning, "Dropping client ") << guid << ": it cut its shared memory short";
        } else {
            Log(LogLevel::Debug, "REPORT: dropping stale client: " + guid, 0);
        }
        // A client stays in namesLeft until every name it holds has closed.
        if (drop.client->CloseNames()) {
            gone.push_back(drop.client);
        } else {
            LogMessage(LogLevel::Warning, "Names of dropped client ")
                << guid << " could not be removed (no file descriptor left): trying again";
            left.push_back(drop.client);
        }
    }
    namesLeft.swap(left);
    return gone;
}

// Only heartbeats count here; clients with lost shared memory are found whenever the sweep runs.
int64_t ClientRegistry::NextStaleTime() {
    std::lock_guard lock(mutex);
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const auto& client : clientList) {
        next = std::min(next, client->lastHeartbeat + kStaleAge);
    }
    return next;
}

void ClientRegistry::PulseFrameSync() {
    std::lock_guard lock(mutex);
    for (const auto& client : clientList) {
        // Only protocol 5 and later get the pulse; older clients' frames are found by polling
        // frame numbers.
        if (client->GetProtocolVersion() >= 5) {
            client->SharedData().SetFrameSync(1);
        }
    }
}

void ClientRegistry::Close() {
    std::lock_guard lock(mutex);
    // Only new GUIDs are affected: a known GUID is still refreshed by AddClient.
    closed = true;
}

void ClientRegistry::RemoveAll() {
    std::vector<std::shared_ptr<CompositorClientData>> released;
    {
        std::lock_guard lock(mutex);
        // Swapping empties the table under the mutex without destroying any client there.
        released.swap(clientList);
        clientsByGuid.clear();
        currentClientGuid.clear();
    }
    {
        std::lock_guard namesLock(namesMutex);
        released.insert(released.end(), namesLeft.begin(), namesLeft.end());
        namesLeft.clear();
    }
    // The clients go here, with their names, under neither mutex.
    released.clear();
}

std::shared_ptr<CompositorClientData> ClientRegistry::FindClient(const std::string& guid) {
    auto it = clientsByGuid.find(guid);
    return it == clientsByGuid.end() ? nullptr : it->second;
}

void ClientRegistry::Sort() {
    std::stable_sort(clientList.begin(), clientList.end(), CompareClients);
}

} // namespace Kest
