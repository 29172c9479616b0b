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

struct CommandEndpointHandler {
    KestCompositorService* service;
    EKXR_CallbackResult operator()(std::string* request, std::string* reply) const;
};

} // namespace Kest
