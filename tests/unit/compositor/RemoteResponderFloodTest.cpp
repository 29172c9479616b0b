// An endpoint beside a flood of slow requests from more peers than it holds requests of: plain peers (REQ,
// one in flight, the next sent as the reply comes) and pipelining ones (DEALER, many in flight).
#include "PendingRequests.h"
#include "RemoteResponder.h"
#include "test_endpoint.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace Kest {
namespace {

using namespace std::chrono_literals;

constexpr size_t kPlainPeers = 96;
constexpr size_t kPipeliningPeers = 24;
constexpr size_t kPipelined = 10;

bool IsSlow(const std::string& request) {
    return request.rfind("slow", 0) == 0;
}

// Runs the flood from a thread of its own until Stop, then waits for every plain peer's last reply: each must
// get a reply to every request it sent, its own and in its order, whether answered or refused.
class Flood {
public:
    explicit Flood(const std::string& endpoint) : endpoint(endpoint) {
        thread = std::thread([this] { Run(); });
    }

    ~Flood() {
        if (thread.joinable()) {
            Stop();
        }
    }

    // Plain peers' requests that went unanswered or got another request's reply.
    size_t Stop() {
        stop = true;
        thread.join();
        return faults;
    }

private:
    struct Plain {
        zmq::socket_t socket;
        std::string asked;
        bool waiting = false;
    };

    void Ask(Plain& peer, size_t index) {
        peer.asked = "slow " + std::to_string(index) + " " + std::to_string(sent++);
        peer.socket.send(zmq::buffer(peer.asked), zmq::send_flags::none);
        peer.waiting = true;
    }

    void Run() {
        zmq::context_t context;
        std::vector<Plain> plain;
        std::vector<zmq::socket_t> pipelining;
        for (size_t i = 0; i < kPlainPeers; ++i) {
            plain.push_back({zmq::socket_t(context, zmq::socket_type::req), "", false});
            plain.back().socket.set(zmq::sockopt::linger, 0);
            plain.back().socket.connect(endpoint);
        }
        for (size_t i = 0; i < kPipeliningPeers; ++i) {
            pipelining.emplace_back(context, zmq::socket_type::dealer);
            pipelining.back().set(zmq::sockopt::linger, 0);
            pipelining.back().connect(endpoint);
            for (size_t n = 0; n < kPipelined; ++n) {
                pipelining.back().send(zmq::str_buffer(""), zmq::send_flags::sndmore);
                pipelining.back().send(zmq::str_buffer("slow pipelined"), zmq::send_flags::none);
            }
        }
        for (size_t i = 0; i < plain.size(); ++i) {
            Ask(plain[i], i);
        }
        const auto drainUntil = [&] { return std::chrono::steady_clock::now() + 10s; };
        auto deadline = drainUntil();
        bool draining = false;
        for (;;) {
            if (stop && !draining) {
                draining = true;
                deadline = drainUntil();
            }
            std::vector<zmq::pollitem_t> items;
            for (Plain& peer : plain) {
                items.push_back({peer.socket.handle(), 0, ZMQ_POLLIN, 0});
            }
            zmq::poll(items, 10ms);
            bool waiting = false;
            for (size_t i = 0; i < plain.size(); ++i) {
                if (items[i].revents & ZMQ_POLLIN) {
                    zmq::message_t reply;
                    (void)plain[i].socket.recv(reply);
                    const std::string text = reply.to_string();
                    faults += text != "re:" + plain[i].asked && text != "refused:" + plain[i].asked;
                    plain[i].waiting = false;
                    if (!draining) {
                        Ask(plain[i], i);
                    }
                }
                waiting = waiting || plain[i].waiting;
            }
            if (draining && (!waiting || std::chrono::steady_clock::now() > deadline)) {
                for (const Plain& peer : plain) {
                    faults += peer.waiting;
                }
                return;
            }
        }
    }

    std::string endpoint;
    std::atomic<bool> stop{false};
    size_t sent = 0;
    size_t faults = 0;
    std::thread thread;
};

// The quick request of an honest peer must wait neither in the socket, behind one message of every flooding
// peer, nor behind the registrations held.
TEST(RemoteResponder, AQuickRequestWaitsForAtMostOneSlowOneHoweverManyPeersFlood) {
    static_assert(kPlainPeers + kPipeliningPeers > 2 * PendingRequests<int>::kSlowCapacity);
    std::atomic<int> slowAnswered{0};
    const std::string endpoint = FreeEndpoint();
    auto responder = MakeRemoteResponder(
        endpoint,
        [&](std::string* request, std::string* reply) {
            if (IsSlow(*request)) {
                std::this_thread::sleep_for(50ms);
                slowAnswered.fetch_add(1);
            }
            *reply = "re:" + *request;
            return EKXR_CallbackResult::Success;
        },
        IsSlow,
        [](std::string* request, std::string* reply) {
            *reply = "refused:" + *request;
            return EKXR_CallbackResult::Success;
        });

    Client honest(endpoint);
    ASSERT_TRUE(honest.Request("connected"));

    Flood flood(endpoint);
    std::vector<int> slowWhileWaiting;
    while (slowAnswered.load() < 3) {
        std::this_thread::sleep_for(1ms);
    }
    for (int beat = 0; beat < 10; ++beat) {
        const int before = slowAnswered.load();
        ASSERT_EQ(honest.Request("quick"), "re:quick");
        slowWhileWaiting.push_back(slowAnswered.load() - before);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(flood.Stop(), 0U) << "a plain peer lost a request or got another's reply";
    // The one in progress when it was sent, one begun before it had crossed the socket, and one for a slow
    // delivery on a busy machine.
    for (int slow : slowWhileWaiting) {
        EXPECT_LE(slow, 3) << "slow requests answered while a quick one waited";
    }
}

} // namespace
} // namespace Kest
