/*
 * Builds serialised CompositorClientRequest messages and a GUID per process. It also wraps one REQ
 * socket whose Ask sends, waits with a time limit, and recreates the socket after any failure so
 * the next Ask can send. Quantile summarises the measurements that the benchmarks collect.
 */
#include "requests.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kest_bench {

std::string RequestBytes(Kest::MessageType type, const std::string& guid) {
    Kest::CompositorClientRequest request;
    request.set_messagetype(type);
    request.set_clientguid(guid);
    return request.SerializeAsString();
}

std::string RegistrationBytes(const std::string& guid, Kest::CompositorClientType type) {
    Kest::CompositorClientRequest request;
    request.set_messagetype(Kest::NEW_CLIENT);
    request.set_clientguid(guid);
    request.set_protocolversion(7);
    request.set_clienttype(type);
    return request.SerializeAsString();
}

// For example, "held" with serial 3 in process 4242 gives {kest-bench-held-4242-3}.
std::string UniqueGuid(const char* what, int serial) {
    return std::string("{kest-bench-") + what + "-" + std::to_string(getpid()) + "-" +
           std::to_string(serial) + "}";
}

Requester::Requester(zmq::context_t& context, const std::string& endpoint)
    : context_(context), endpoint_(endpoint) {
    Connect();
}

void Requester::Connect() {
    // emplace destroys any previous socket first; linger 0 makes a close drop unsent messages
    // instead of waiting.
    socket_.emplace(context_, zmq::socket_type::req);
    socket_->set(zmq::sockopt::linger, 0);
    socket_->connect(endpoint_);
}

std::optional<std::string> Requester::Ask(const std::string& bytes, int timeoutMs) {
    // The timeouts are set on every call because each ask can have its own wait.
    socket_->set(zmq::sockopt::sndtimeo, timeoutMs);
    socket_->set(zmq::sockopt::rcvtimeo, timeoutMs);
    zmq::message_t reply;
    try {
        if (socket_->send(zmq::buffer(bytes), zmq::send_flags::none) && socket_->recv(reply)) {
            return reply.to_string();
        }
    } catch (const zmq::error_t&) {
    }
    // A REQ socket that missed its reply cannot send again.
    Connect();
    return std::nullopt;
}

bool Requester::Succeeds(const std::string& bytes, int timeoutMs) {
    const std::optional<std::string> reply = Ask(bytes, timeoutMs);
    Kest::CompositorServiceReply parsed;
    return reply && parsed.ParseFromString(*reply) && parsed.wassuccessful();
}

// The values are taken by copy, so sorting leaves the caller's vector unchanged. With nearest rank
// and 10 values, q 0.5 gives rank 5 (index 4), q 0.99 gives rank 10 (index 9) and q 0 gives index
// 0.
double Quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(q * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

} // namespace kest_bench
