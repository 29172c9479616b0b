#include "RemoteResponder.h"
#include "test_endpoint.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <csignal>
#include <mutex>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kest {
namespace {

using namespace std::string_literals;

TEST(RemoteResponder, RequestAndReplyBytesPassWhole) {
    std::mutex mutex;
    std::vector<std::string> seen;
    const std::string endpoint = FreeEndpoint();
    auto responder = MakeRemoteResponder(endpoint, [&](std::string* request, std::string* reply) {
        EXPECT_EQ(request, reply);
        std::lock_guard lock(mutex);
        seen.push_back(*request);
        *reply = "\0reply\0"s + *request;
        return EKXR_CallbackResult::Success;
    });

    Client client(endpoint);
    EXPECT_EQ(client.Request("a\0b\0\0c"s), "\0reply\0a\0b\0\0c"s);
    EXPECT_EQ(client.Request(""), "\0reply\0"s);

    responder->Stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"a\0b\0\0c"s, ""}));
}

TEST(RemoteResponder, FailingHandlerGetsEmptyReplyAndServingGoesOn) {
    const std::string endpoint = FreeEndpoint();
    auto responder = MakeRemoteResponder(endpoint, [](std::string* request, std::string* reply) {
        if (*request == "throw") {
            *reply = "half-written";
            throw std::runtime_error("handler failure");
        }
        if (*request == "throw anything") {
            throw 42;
        }
        *reply = "ok";
        return EKXR_CallbackResult::Success;
    });

    Client client(endpoint);
    EXPECT_EQ(client.Request("throw"), "");
    EXPECT_EQ(client.Request("throw anything"), "");
    EXPECT_EQ(client.Request("fine"), "ok");
}

TEST(RemoteResponder, StoppedEndpointReleasesItsAddress) {
    const std::string endpoint = FreeEndpoint();
    const auto echo = [](std::string*, std::string*) { return EKXR_CallbackResult::Success; };
    auto first = MakeRemoteResponder(endpoint, echo);
    {
        Client client(endpoint);
        EXPECT_EQ(client.Request("x"), "x");
    }
    first->Stop();
    first->Stop();

    auto second = MakeRemoteResponder(endpoint, echo);
    Client client(endpoint);
    EXPECT_EQ(client.Request("y"), "y");
}

TEST(RemoteResponder, RefusedBindEndsOnlyThatEndpoint) {
    const std::string endpoint = FreeEndpoint();
    const auto echo = [](std::string*, std::string*) { return EKXR_CallbackResult::Success; };
    auto serving = MakeRemoteResponder(endpoint, echo);
    Client client(endpoint);
    ASSERT_EQ(client.Request("before"), "before");

    auto refused = MakeRemoteResponder(endpoint, echo);
    refused.reset();

    EXPECT_EQ(client.Request("after"), "after");
}

// A DEALER peer writes the envelope itself, so it can send what a REQ socket never would.
TEST(RemoteResponder, AnswersWellFormedEnvelopesOnlyAndKeepsTheirRoutingFrames) {
    using Frames = std::vector<std::string>;
    const std::string endpoint = FreeEndpoint();
    auto responder = MakeRemoteResponder(endpoint, [](std::string* request, std::string* reply) {
        *reply = "re:" + *request;
        return EKXR_CallbackResult::Success;
    });
    zmq::context_t context;
    zmq::socket_t peer(context, zmq::socket_type::dealer);
    peer.set(zmq::sockopt::linger, 0);
    peer.set(zmq::sockopt::rcvtimeo, 300);
    peer.connect(endpoint);
    const auto exchange = [&](const Frames& frames) {
        for (size_t i = 0; i < frames.size(); ++i) {
            peer.send(zmq::buffer(frames[i]),
                      i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
        Frames reply;
        zmq::message_t frame;
        while (peer.recv(frame)) {
            reply.push_back(frame.to_string());
            if (!frame.more()) {
                break;
            }
        }
        return reply;
    };

    const struct {
        Frames request;
        Frames reply;
    } cases[] = {
        {{"", "x"}, {"", "re:x"}},
        {{"", ""}, {"", "re:"}},
        {{"hop", "", "x"}, {"hop", "", "re:x"}},
        {{"", "first", "second"}, {"", "re:first"}},
        {{"x"}, {}},
        {{""}, {}},
        {{"a", "b"}, {}},
        {{"hop", ""}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(c.request), c.reply) << c.request.size() << " frames, last " << c.request.back();
        // Nothing is owed from before: the next request gets its own reply first.
        EXPECT_EQ(exchange({"", "next"}), (Frames{"", "re:next"}));
    }
}

std::atomic<int> signalsHandled{0};

void CountSignal(int) {
    signalsHandled.fetch_add(1);
}

// Signals may land on an endpoint's thread and interrupt its waits; that must not end the endpoint. Each goes
// to that thread alone: one sent to the process could land on any thread that may take it (a log sender an
// earlier test started), late enough that the next one sent counted as the same.
TEST(RemoteResponder, SignalsOnTheEndpointThreadDoNotStopIt) {
    signalsHandled = 0;
    struct sigaction action = {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: interrupted waits fail with EINTR
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const std::string endpoint = FreeEndpoint();
    std::atomic<pthread_t> endpointThread{};
    auto responder = MakeRemoteResponder(endpoint, [&](std::string*, std::string*) {
        endpointThread = pthread_self();
        return EKXR_CallbackResult::Success;
    });
    Client client(endpoint);
    ASSERT_EQ(client.Request("which thread"), "which thread");
    // The endpoint's thread takes each signal before it can answer the request after it.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(pthread_kill(endpointThread.load(), SIGUSR1), 0);
        ASSERT_EQ(client.Request("ping " + std::to_string(i)), "ping " + std::to_string(i));
    }
    EXPECT_EQ(signalsHandled.load(), 50);
    EXPECT_EQ(client.Request("after"), "after");

    responder->Stop();
    sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
} // namespace Kest
