#include "PortProbe.h"

#include <zmq.hpp>

#include <cstdio>

namespace Kest {

bool EndpointsCanBind(const char* firstEndpoint, const char* secondEndpoint) {
    try {
        zmq::context_t context;
        context.set(zmq::ctxopt::io_threads, 1);
        context.set(zmq::ctxopt::max_sockets, 1023);
        zmq::socket_t socket(context, zmq::socket_type::rep);
        socket.set(zmq::sockopt::linger, 0);
        socket.bind(firstEndpoint);
        socket.bind(secondEndpoint);
        return true;
    } catch (const zmq::error_t&) {
        return false;
    }
}

bool WaitForFreeEndpoints(const char* firstEndpoint, const char* secondEndpoint) {
    int failures = 0;
    while (!EndpointsCanBind(firstEndpoint, secondEndpoint)) {
        std::printf("CAUTION: Port in use, please make sure Emulator is not running!\n");
        std::printf("Please press enter key to try again: ");
        // Standard output may be a pipe, which holds text back until it is flushed.
        std::fflush(stdout);
        // Without input nobody can answer, so the end of input confirms like Enter does.
        const int answer = std::getchar();
        if (answer == '\n' || answer == EOF) {
            ++failures;
            if (failures >= 3) {
                return false;
            }
        }
    }
    return true;
}

} // namespace Kest
