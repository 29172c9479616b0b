#include "EndpointHandlers.h"

#include "KestCompositorService.h"

namespace Kest {

EKXR_CallbackResult RequestEndpointHandler::operator()(std::string* request, std::string* reply) const {
    return service->HandleClientRequest(request, reply);
}

EKXR_CallbackResult CommandEndpointHandler::operator()(std::string* request, std::string* reply) const {
    return service->HandleCommand(request, reply);
}

} // namespace Kest
