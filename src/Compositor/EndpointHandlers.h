// The handlers that connect the two endpoints to the service.
#pragma once

#include "RemoteResponder.h"

#include <string>

namespace Kest {

class KestCompositorService;

struct RequestEndpointHandler {
    KestCompositorService* service;
    EKXR_CallbackResult operator()(std::string* request, std::string* reply) const;
};

// A registration makes the client's textures and waits for a turn of the render loop: the client endpoint
// answers the other requests waiting beside it first.
struct SlowClientRequest {
    bool operator()(const std::string& request) const;
};

// A registration that the client endpoint has no room to hold is refused as when the compositor has all the
// clients it takes, so that the client may try again.
struct RefusedClientRequest {
    EKXR_CallbackResult operator()(std::string* request, std::string* reply) const;
};

struct CommandEndpointHandler {
    KestCompositorService* service;
    EKXR_CallbackResult operator()(std::string* request, std::string* reply) const;
};

} // namespace Kest
