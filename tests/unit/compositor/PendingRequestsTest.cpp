/*
 * Tests PendingRequests, which holds requests per peer and decides both their answer order and
 * their admission. Next yields turns in rounds. Each peer whose oldest held request is quick gets
 * one turn, in the order the peers first sent, and each peer's requests keep the order it sent
 * them. One slow request closes each round. Admit answers a new request with Hold, AnswerNow,
 * RefuseNow or Drop, judged from the requests and bytes held against kCapacity, kSlowCapacity,
 * kPerPeer and kCapacityBytes.
 */
#include "PendingRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Kest {
namespace {

using Pending = PendingRequests<std::string>;

struct Arrival {
    std::string peer;
    bool slow;
    std::string request;
};

// Holds every arrival before taking any turn, using the request's length as its byte count, then
// calls Next until nothing is left.
std::vector<std::string> AnswerOrder(const std::vector<Arrival>& arrivals) {
    Pending pending;
    for (const Arrival& arrival : arrivals) {
        pending.Hold(arrival.peer, arrival.slow, arrival.request.size(), arrival.request);
    }
    std::vector<std::string> order;
    while (std::optional<Pending::Turn> next = pending.Next()) {
        order.push_back(next->request);
    }
    EXPECT_TRUE(pending.Empty());
    return order;
}

// Traced through the last case: the first round answers a1 and b1 and ends with register r; the
// second answers a2 and b2 and ends with register s; a3 is left alone. In the third case, a's
// heartbeat waits behind a's own registration although it is quick.
TEST(PendingRequests, PeersTakeTurnsQuickOnesFirstEachInTheOrderItSent) {
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        std::vector<std::string> order;
    } cases[] = {
        {"a heartbeat behind a crowd's registrations",
         {{"a", true, "register a"}, {"b", true, "register b"}, {"c", false, "beat c"}},
         {"beat c", "register a", "register b"}},
        {"all quick: as they came",
         {{"a", false, "beat a"}, {"b", false, "beat b"}, {"c", false, "beat c"}},
         {"beat a", "beat b", "beat c"}},
        {"a peer's heartbeat after its own registration",
         {{"a", true, "register a"}, {"a", false, "beat a"}, {"b", false, "beat b"}},
         {"beat b", "register a", "beat a"}},
        {"a peer's registration after its own heartbeat",
         {{"b", true, "register b"}, {"a", false, "beat a"}, {"a", true, "register a"}},
         {"beat a", "register b", "register a"}},
        {"a peer with many in flight gets one turn a round",
         {{"a", false, "a1"}, {"a", false, "a2"}, {"a", false, "a3"}, {"b", false, "b1"}, {"c", false, "c1"}},
         {"a1", "b1", "c1", "a2", "a3"}},
        {"one registration goes after each round of heartbeats",
         {{"r", true, "register r"},
          {"s", true, "register s"},
          {"a", false, "a1"},
          {"a", false, "a2"},
          {"a", false, "a3"},
          {"b", false, "b1"},
          {"b", false, "b2"}},
         {"a1", "b1", "register r", "a2", "b2", "register s", "a3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerOrder(c.arrivals), c.order) << c.name;
    }
}

// Fifty peers keep three heartbeats each in flight beside a registration; an honest client beats once while
// they are being answered.
TEST(PendingRequests, AHeartbeatWaitsOneTurnOfEachPeerAndNoRegistrationIsStarved) {
    // With 150 beats and one registration held, the first round is the 50 peers' first beats and
    // then the registration. In all, 152 answers come out, the honest beat included.
    const size_t peers = 50;
    Pending pending;
    pending.Hold("slow", true, 1, "register");
    for (int i = 0; i < 3; ++i) {
        for (size_t peer = 0; peer < peers; ++peer) {
            pending.Hold("peer" + std::to_string(peer), false, 1, "beat");
        }
    }
    std::vector<std::string> order;
    const size_t honestCame = 10;
    while (order.size() < honestCame) {
        order.push_back(pending.Next()->request);
    }
    // A new peer's quick request arrives while the first round is still being answered.
    pending.Hold("honest", false, 1, "honest beat");
    while (std::optional<Pending::Turn> next = pending.Next()) {
        order.push_back(next->request);
    }
    ASSERT_EQ(order.size(), 3 * peers + 2);
    // The registration ends the first round; the heartbeat waits for the registration and each peer once at
    // most.
    EXPECT_EQ(order[peers], "register");
    const auto honest = std::find(order.begin(), order.end(), "honest beat");
    ASSERT_NE(honest, order.end());
    // Turns are counted from its arrival after the tenth answer: an index of 61 gives 51, which is
    // the most allowed.
    EXPECT_LE(static_cast<size_t>(honest - order.begin()) - honestCame, peers + 1);
}

TEST(PendingRequests, WhatFindsNoRoomIsAnsweredOrRefusedAtOnceUnlessItsPeerHoldsRequests) {
    // With one 16-byte request held, a request of kCapacityBytes - 16 bytes fits exactly, and one
    // byte more is answered at once.
    const size_t small = 16;
    const struct {
        const char* name;
        size_t quick;  // held before, each of its own peer
        size_t slow;   // held before, each of its own peer
        size_t ofPeer; // quick ones held before of the peer that sends
        bool sentSlow;
        size_t bytes;
        Admission admission;
    } cases[] = {
        {"nothing held: a heartbeat waits for no one", 0, 0, 0, false, small, Admission::AnswerNow},
        {"nothing held: a registration is held", 0, 0, 0, true, small, Admission::Hold},
        {"room", 1, 0, 0, false, small, Admission::Hold},
        {"a peer's own line has room", 0, 0, Pending::kPerPeer - 1, false, small, Admission::Hold},
        {"a peer's own line is full", 0, 0, Pending::kPerPeer, false, small, Admission::Drop},
        {"registrations are full: another is refused", 0, Pending::kSlowCapacity, 0, true, small,
         Admission::RefuseNow},
        {"registrations are full: a heartbeat is held", 0, Pending::kSlowCapacity, 0, false, small,
         Admission::Hold},
        {"registrations are full: a pipelining peer's is dropped", 0, Pending::kSlowCapacity, 1, true, small,
         Admission::Drop},
        {"all is full: a heartbeat is answered at once", Pending::kCapacity - Pending::kSlowCapacity,
         Pending::kSlowCapacity, 0, false, small, Admission::AnswerNow},
        {"all is full: a registration is refused", Pending::kCapacity - Pending::kSlowCapacity + 1,
         Pending::kSlowCapacity - 1, 0, true, small, Admission::RefuseNow},
        {"all is full: a pipelining peer's is dropped", Pending::kCapacity - 1, 0, 1, false, small,
         Admission::Drop},
        {"bytes are full", 1, 0, 0, false, Pending::kCapacityBytes - small + 1, Admission::AnswerNow},
        {"bytes fill up to the last", 1, 0, 0, false, Pending::kCapacityBytes - small, Admission::Hold},
    };
    for (const auto& c : cases) {
        // A fresh Pending per case keeps counts from carrying over. Quick, slow and sender
        // requests are held in that order, each 16 bytes, before Admit is asked about one more
        // from sender. In these cases Drop comes only when sender already holds requests;
        // otherwise a request that finds no room gets AnswerNow if quick or RefuseNow if slow.
        Pending pending;
        for (size_t i = 0; i < c.quick; ++i) {
            pending.Hold("quick" + std::to_string(i), false, small, "beat");
        }
        for (size_t i = 0; i < c.slow; ++i) {
            pending.Hold("slow" + std::to_string(i), true, small, "register");
        }
        for (size_t i = 0; i < c.ofPeer; ++i) {
            pending.Hold("sender", false, small, "beat");
        }
        EXPECT_EQ(pending.Admit("sender", c.sentSlow, c.bytes), c.admission) << c.name;
    }
}

} // namespace
} // namespace Kest
