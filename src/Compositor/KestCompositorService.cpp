#include "KestCompositorService.h"

#include "EndpointHandlers.h"
#include "PortProbe.h"

#include "../RuntimeCommon/Log.h"

namespace Kest {
namespace {

constexpr const char* kRequestEndpoint = "tcp://127.0.0.1:8307";
constexpr const char* kCommandEndpoint = "tcp://127.0.0.1:8311";

} // namespace

KestCompositorService::KestCompositorService()
    : running(true), endFrameAfterPresent(true), calibrationActive(false),
      contentFade(0.0), eyeViewRect{0.0f, 0.0f, 1.0f, 1.0f}, eyeWidth(0), eyeHeight(0), lastFrameTime(0) {}

KestCompositorService::~KestCompositorService() {
    Shutdown();
}

bool KestCompositorService::Stop() {
    running.store(false);
    return true;
}

void KestCompositorService::Join() {
    if (renderThread.joinable()) {
        renderThread.join();
    }
}

bool KestCompositorService::Initialise() {
    if (!WaitForFreeEndpoints(kRequestEndpoint, kCommandEndpoint)) {
        return false;
    }

    headset.reset(GetKXRHeadset());
    if (!headset || !headset->Initialise(2)) {
        Log(LogLevel::Error, "Could not initialise headset interface", 0);
        return false;
    }

    if (!AttachWindowToHmd()) {
        Log(LogLevel::Error, "Fatal error attaching window to HMD", 0);
        return false;
    }

    running.store(true);
    renderThread = std::thread(&KestCompositorService::RenderThreadMain, this);
    requestResponder = MakeRemoteResponder(kRequestEndpoint, RequestEndpointHandler{this});
    commandResponder = MakeRemoteResponder(kCommandEndpoint, CommandEndpointHandler{this});
    return true;
}

bool KestCompositorService::AttachWindowToHmd() {
    return true;
}

// The endpoint threads go first: their handlers use everything released after them.
void KestCompositorService::Shutdown() {
    running.store(false);
    Join();
    if (requestResponder) {
        requestResponder->Stop();
    }
    if (commandResponder) {
        commandResponder->Stop();
    }
    headset.reset();
    commandResponder.reset();
    requestResponder.reset();
    overlayText.clear();
    overlayTextTail.clear();
}

} // namespace Kest
