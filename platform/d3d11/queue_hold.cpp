// kest_platform/d3d11_queue_hold.h: a one-off that waits for an event only the host sets.
#include "kest_platform/d3d11_queue_hold.h"

#include "device.h"

namespace kest::platform {

bool HoldQueue(ID3D11Device* device) {
    return device != nullptr && static_cast<d3d11::Device*>(device)->GetGpu().HoldQueue();
}

void ReleaseQueue(ID3D11Device* device) {
    if (device != nullptr) {
        static_cast<d3d11::Device*>(device)->GetGpu().ReleaseQueue();
    }
}

} // namespace kest::platform
