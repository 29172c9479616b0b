// The client's requests to the compositor's client endpoint, one at a time, each with a bounded wait.
#pragma once

#include <KestRPCCompositor.pb.h>

#include <optional>
#include <string>
#include <zmq.hpp>

namespace kest_test_client {

class CompositorLink {
public:
    explicit CompositorLink(std::string endpoint);

    // The reply, or nullopt when none came in time or it did not parse.
    std::optional<Kest::CompositorServiceReply> Ask(const Kest::CompositorClientRequest& request,
                                                    int timeoutMs);

private:
    void Connect();

    std::string endpoint;
    zmq::context_t context;
    std::optional<zmq::socket_t> socket;
};

} // namespace kest_test_client
