#include "EndpointHandlers.h"

#include "KestCompositorService.h"

#include <KestRPCCompositor.pb.h>

namespace Kest {

EKXR_CallbackResult RequestEndpointHandler::operator()(std::string* request, std::string* reply) const {
    return service->HandleClientRequest(request, reply);
}

// A request that does not parse is answered at once, with an empty reply. An absent message type reads
// NEW_CLIENT, as the handler reads it.
bool SlowClientRequest::operator()(const std::string& request) const {
    CompositorClientRequest message;
    return message.ParseFromString(request) && message.messagetype() == NEW_CLIENT;
}

EKXR_CallbackResult RefusedClientRequest::operator()(std::string*, std::string* reply) const {
    CompositorServiceReply answer;
    answer.set_messagetype(NEW_CLIENT);
    answer.set_wassuccessful(false);
    answer.set_responsedetail(CompositorServiceReply::SERVICE_ALREADY_IN_USE);
    reply->clear();
    answer.SerializeToString(reply);
    return EKXR_CallbackResult::Success;
}

EKXR_CallbackResult CommandEndpointHandler::operator()(std::string* request, std::string* reply) const {
    return service->HandleCommand(request, reply);
}

} // namespace Kest
