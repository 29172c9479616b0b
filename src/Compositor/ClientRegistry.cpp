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
    auto admit = [&]() -> std::optional<bool> {
        if (auto known = FindClient(guid)) {
            known->connectTime = SteadyNow();
            Sort();
            return true;
        }
        if (protocolVersion < 7 && !currentClientGuid.empty()) {
            return false;
        }
        if (closed) {
            throw std::runtime_error("the compositor is shutting down");
        }
        if (clientList.size() >= kMaxClients) {
            LogMessage(LogLevel::Warning, "Refusing client ")
                << GuidForLog(guid) << ": the compositor serves at most " << kMaxClients
                << " clients at once";
            return false;
        }
        return std::nullopt;
    };
    {
        std::lock_guard lock(mutex);
        if (const std::optional<bool> answer = admit()) {
            return *answer;
        }
    }

    auto client =
        std::make_shared<CompositorClientData>(guid, clientType, protocolVersion, backend, width, height);
    std::lock_guard lock(mutex);
    if (const std::optional<bool> answer = admit()) {
        return *answer;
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
    std::vector<std::shared_ptr<CompositorClientData>> dropped;
    std::lock_guard lock(mutex);
    auto stale = [&](const std::shared_ptr<CompositorClientData>& client) {
        if (client->SharedMemoryLost()) {
            LogMessage(LogLevel::Warning, "Dropping client ")
                << GuidForLog(client->GetGuid()) << ": it cut its shared memory short";
        } else if (now - client->lastHeartbeat >= kStaleAge) {
            Log(LogLevel::Debug, "REPORT: dropping stale client: " + GuidForLog(client->GetGuid()), 0);
        } else {
            return false;
        }
        client->CloseNames();
        clientsByGuid.erase(client->GetGuid());
        if (currentClientGuid == client->GetGuid()) {
            currentClientGuid.clear();
        }
        dropped.push_back(client);
        return true;
    };
    clientList.erase(std::remove_if(clientList.begin(), clientList.end(), stale), clientList.end());
    return dropped;
}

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
        if (client->GetProtocolVersion() >= 5) {
            client->SharedData().SetFrameSync(1);
        }
    }
}

void ClientRegistry::Close() {
    std::lock_guard lock(mutex);
    closed = true;
}

void ClientRegistry::RemoveAll() {
    std::lock_guard lock(mutex);
    clientList.clear();
    clientsByGuid.clear();
    currentClientGuid.clear();
}

std::shared_ptr<CompositorClientData> ClientRegistry::FindClient(const std::string& guid) {
    auto it = clientsByGuid.find(guid);
    return it == clientsByGuid.end() ? nullptr : it->second;
}

void ClientRegistry::Sort() {
    std::stable_sort(clientList.begin(), clientList.end(), CompareClients);
}

} // namespace Kest
