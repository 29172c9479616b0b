// The requests an endpoint has taken in and not yet answered, and the order in which it answers them.
//
// Peers take turns, as the socket's own fair queue would: each peer's requests wait in a line of their own,
// in the order it sent them, and the peers whose oldest request is quick (a heartbeat) take their turns ahead
// of those whose oldest is slow (a registration, which makes textures and waits for a turn of the render
// loop). A quick request then waits for the slow one in progress and at most one request of each other peer,
// however many peers there are and however many requests each keeps in flight. After each round of the quick
// turns, one slow request goes, so that a flood of quick requests starves no registration.
//
// What is held is bounded, so that a flood costs the endpoint the same memory however long it lasts and
// however many peers connect. Admit says what to do with a request there is no room for; the endpoint reads
// everything that arrives either way, since what stays in the socket waits behind one message of every peer.
//
// Not thread-safe: the endpoint's thread alone uses it.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace Kest {

enum class Admission {
    // In its peer's line; Next gives it in its turn.
    Hold,
    // Answered at once: a quick request when nothing is held, which has no one to wait for, or when there is
    // no room and its peer holds nothing, which keeps its peer's order and costs no more than its turn would.
    AnswerNow,
    // No room, and its peer holds nothing: a slow request is refused at once, as a registration is when the
    // compositor has all the clients it takes.
    RefuseNow,
    // No room, and its peer already holds requests: answering this one first would reorder that peer's
    // replies, so it gets none. Only a peer that keeps more requests in flight than a REQ socket can (one)
    // meets this.
    Drop,
};

template <typename Request>
class PendingRequests {
public:
    // Requests held at most, in all and of one peer; a REQ peer keeps one in flight.
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kPerPeer = 4;
    // Slow requests held at most. One behind them waits for all of them, and a registration makes textures
    // and waits for a turn of the render loop (up to 150 ms on a busy processor): a client held last still
    // has its reply within the 5 s it waits for one. Past this, a registration is refused at once.
    static constexpr size_t kSlowCapacity = 16;
    // Bytes held at most (requests and their routing frames): a request may carry up to 33 frames of the
    // endpoint's largest size.
    static constexpr size_t kCapacityBytes = 4 * 1024 * 1024;

    bool Empty() const { return held == 0; }

    // `peer` tells the peers apart (the routing identity of their connection); `bytes` is what the request
    // holds.
    Admission Admit(const std::string& peer, bool slow, size_t bytes) const {
        if (held == 0 && !slow) {
            return Admission::AnswerNow;
        }
        auto found = peers.find(peer);
        const size_t ofPeer = found == peers.end() ? 0 : found->second.line.size();
        const bool room = ofPeer < kPerPeer && held < kCapacity && heldBytes + bytes <= kCapacityBytes &&
                          (!slow || heldSlow < kSlowCapacity);
        if (room) {
            return Admission::Hold;
        }
        if (ofPeer != 0) {
            return Admission::Drop;
        }
        return slow ? Admission::RefuseNow : Admission::AnswerNow;
    }

    // Only for a request that Admit said to hold.
    void Hold(std::string peer, bool slow, size_t bytes, Request request) {
        auto [entry, added] = peers.try_emplace(std::move(peer));
        entry->second.line.push_back({slow, bytes, std::move(request)});
        if (added) {
            TakeTurns(&*entry, slow);
        }
        ++held;
        heldSlow += slow ? 1 : 0;
        heldBytes += bytes;
    }

    struct Turn {
        Request request;
        bool slow;
    };

    // The request to answer now; nothing when none waits.
    std::optional<Turn> Next() {
        if (held == 0) {
            return std::nullopt;
        }
        // A round gives one turn to each peer that waits with a quick request when it starts; after a round,
        // one slow request goes before the next starts.
        if (quickLeftInRound == 0 && !(slowDue && !slowTurns.empty())) {
            quickLeftInRound = quickTurns.size();
        }
        const bool slowTurn = quickLeftInRound == 0;
        if (slowTurn) {
            slowDue = false;
        } else {
            --quickLeftInRound;
            slowDue = true;
        }
        std::deque<Entry*>& turns = slowTurn ? slowTurns : quickTurns;
        Entry* entry = turns.front();
        turns.pop_front();

        std::deque<Waiting>& line = entry->second.line;
        Waiting taken = std::move(line.front());
        line.pop_front();
        --held;
        heldSlow -= taken.slow ? 1 : 0;
        heldBytes -= taken.bytes;
        if (line.empty()) {
            peers.erase(entry->first);
        } else {
            TakeTurns(entry, line.front().slow);
        }
        return Turn{std::move(taken.request), taken.slow};
    }

private:
    struct Waiting {
        bool slow;
        size_t bytes;
        Request request;
    };
    struct Peer {
        std::deque<Waiting> line;
    };
    // A map's entries stay where they are while others come and go, so the turns can point at them.
    using Entry = std::pair<const std::string, Peer>;

    void TakeTurns(Entry* entry, bool slow) { (slow ? slowTurns : quickTurns).push_back(entry); }

    // The peers holding requests; each is in exactly one of the two turns, by the kind of its oldest request.
    std::unordered_map<std::string, Peer> peers;
    std::deque<Entry*> quickTurns;
    std::deque<Entry*> slowTurns;
    // Quick turns left in the round under way, and whether a slow turn is owed once it ends.
    size_t quickLeftInRound = 0;
    bool slowDue = false;
    size_t held = 0;
    size_t heldSlow = 0;
    size_t heldBytes = 0;
};

} // namespace Kest
