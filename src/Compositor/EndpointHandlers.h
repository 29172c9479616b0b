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

struct CommandEndpointHandler {
    KestCompositorService* service;
    EKXR_CallbackResult operator()(std::string* request, std::string* reply) const;
};

} // namespace Kest
