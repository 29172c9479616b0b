#include "compositor_link.h"

namespace kest_test_client {

CompositorLink::CompositorLink(std::string endpoint) : endpoint(std::move(endpoint)) {
    Connect();
}

void CompositorLink::Connect() {
    socket.emplace(context, zmq::socket_type::req);
    socket->set(zmq::sockopt::linger, 0);
    socket->connect(endpoint);
}

std::optional<Kest::CompositorServiceReply> CompositorLink::Ask(const Kest::CompositorClientRequest& request,
                                                                int timeoutMs) {
    std::string bytes;
    request.SerializeToString(&bytes);
    socket->set(zmq::sockopt::sndtimeo, timeoutMs);
    socket->set(zmq::sockopt::rcvtimeo, timeoutMs);
    zmq::message_t reply;
    try {
        if (socket->send(zmq::buffer(bytes), zmq::send_flags::none) && socket->recv(reply)) {
            Kest::CompositorServiceReply answer;
            if (answer.ParseFromArray(reply.data(), static_cast<int>(reply.size()))) {
                return answer;
            }
            return std::nullopt;
        }
    } catch (const zmq::error_t&) {
        // EINTR from a stopping signal, among others: start over with a fresh socket.
    }
    // A REQ socket that missed its reply cannot send again.
    Connect();
    return std::nullopt;
}

} // namespace kest_test_client
