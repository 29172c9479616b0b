// An address for a test's endpoint, so that tests do not depend on fixed ports.
#pragma once

#include <zmq.hpp>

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

} // namespace Kest
