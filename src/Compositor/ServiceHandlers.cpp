#include "KestCompositorService.h"

namespace Kest {

EKXR_CallbackResult KestCompositorService::HandleClientRequest(std::string*, std::string* reply) {
    reply->clear();
    return EKXR_CallbackResult::Error;
}

EKXR_CallbackResult KestCompositorService::HandleCommand(std::string*, std::string* reply) {
    reply->clear();
    return EKXR_CallbackResult::Error;
}

} // namespace Kest
