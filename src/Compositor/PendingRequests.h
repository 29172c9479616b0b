// The requests an endpoint has taken in and not yet answered, and the order in which it answers them. A quick
// request (a heartbeat) goes before slow ones (a registration, which makes textures and waits for a turn of
// the render loop): a crowd registering at once then costs a heartbeat the registration in progress, not one
// registration per peer, and heartbeats stay far inside the time after which a client is dropped.
//
// Two promises bound the reordering: each peer's requests are answered in the order it sent them (only a
// request that is the oldest of its peer may go ahead), and the oldest request of all waits behind at most
// kQuickPerOldest others, so that a flood of quick requests cannot starve a registration.
//
// Not thread-safe: the endpoint's thread alone uses it.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace Kest {

template <typename Request>
class PendingRequests {
public:
    // Requests held at most; the rest wait in the socket, where their peers' fair queuing keeps them.
    static constexpr size_t kCapacity = 64;
    static constexpr size_t kQuickPerOldest = 64;

    bool Full() const { return waiting.size() >= kCapacity; }
    bool Empty() const { return waiting.empty(); }

    // `peer` tells the peers apart (the routing identity of their connection).
    void Add(std::string peer, bool slow, Request request) {
        waiting.push_back({std::move(peer), slow, std::move(request)});
    }

    // The request to answer now; nothing when none waits.
    std::optional<Request> Next() {
        if (waiting.empty()) {
            return std::nullopt;
        }
        auto chosen = waiting.begin();
        if (wentAhead < kQuickPerOldest) {
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (!it->slow && OldestOfItsPeer(it)) {
                    chosen = it;
                    break;
                }
            }
        }
        wentAhead = chosen == waiting.begin() ? 0 : wentAhead + 1;
        Request request = std::move(chosen->request);
        waiting.erase(chosen);
        return request;
    }

private:
    struct Waiting {
        std::string peer;
        bool slow;
        Request request;
    };
    using Iterator = typename std::deque<Waiting>::iterator;

    bool OldestOfItsPeer(Iterator at) {
        for (auto it = waiting.begin(); it != at; ++it) {
            if (it->peer == at->peer) {
                return false;
            }
        }
        return true;
    }

    std::deque<Waiting> waiting;
    // Requests answered before the oldest one since it became the oldest.
    size_t wentAhead = 0;
};

} // namespace Kest
