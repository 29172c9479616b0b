// An endpoint for a test, and a plain client of it, so that tests do not depend on fixed ports.
#pragma once

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <optional>
#include <string>

namespace Kest {

// A port that was free a moment ago.
inline std::string FreeEndpoint() {
    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::rep);
    socket.set(zmq::sockopt::linger, 0);
    socket.bind("tcp://127.0.0.1:*");
    return socket.get(zmq::sockopt::last_endpoint);
}

// A REQ client, as the system's own are: one request in flight, its reply awaited at most 5 s.
class Client {
public:
    explicit Client(const std::string& endpoint) : socket(context, zmq::socket_type::req) {
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvtimeo, 5000);
        socket.connect(endpoint);
    }

    std::optional<std::string> Request(const std::string& bytes) {
        socket.send(zmq::buffer(bytes), zmq::send_flags::none);
        zmq::message_t reply;
        if (!socket.recv(reply)) {
            return std::nullopt;
        }
        EXPECT_FALSE(reply.more());
        return reply.to_string();
    }

private:
    zmq::context_t context;
    zmq::socket_t socket;
};

} // namespace Kest
