#include "KestCompositorService.h"

#include "BackendRetries.h"
#include "EndpointHandlers.h"
#include "PortProbe.h"

#include "../Rendering/BackendSelection.h"

#include "../RuntimeCommon/Log.h"

#include <chrono>
#include <climits>
#include <thread>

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

// No thread waits for itself: when the teardown runs on the render thread (a library ending the process from
// there), that thread is let go instead.
void KestCompositorService::Join() {
    if (!renderThread.joinable()) {
        return;
    }
    if (renderThread.get_id() == std::this_thread::get_id()) {
        renderThread.detach();
        return;
    }
    renderThread.join();
}

bool KestCompositorService::Initialise() {
    // Every peer of the endpoints and every client name costs a handle: as many as the system allows, so
    // that idle peers do not use up what registrations and drops need.
    const UINT handles = SetHandleCount(UINT_MAX);

    if (!WaitForFreeEndpoints(kRequestEndpoint, kCommandEndpoint)) {
        return false;
    }
    // Not before: while the ports are taken, the console shows the port prompts alone.
    LogMessage(LogLevel::Debug, "Open files allowed: ") << handles;

    backend = AcquireBackend([] { return CreateBackend(WANT_DIRECT_MODE_ENABLED); },
                             [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });

    headset.reset(GetKXRHeadset());
    if (!headset || !headset->Initialise(2)) {
        Log(LogLevel::Error, "Could not initialise headset interface", 0);
        return false;
    }

    // The window belongs to the render thread, which pumps its messages and presents; start-up waits for the
    // window step there.
    running.store(true);
    std::promise<bool> attached;
    std::future<bool> attachResult = attached.get_future();
    renderThread = std::thread(&KestCompositorService::RenderThreadMain, this, std::move(attached));
    if (!attachResult.get()) {
        Log(LogLevel::Error, "Fatal error attaching window to HMD", 0);
        Join();
        return false;
    }

    requestResponder = MakeRemoteResponder(kRequestEndpoint, RequestEndpointHandler{this},
                                           SlowClientRequest{}, RefusedClientRequest{});
    commandResponder = MakeRemoteResponder(kCommandEndpoint, CommandEndpointHandler{this});
    return true;
}

bool KestCompositorService::AttachWindowToHmd() {
    bool found = false;
    for (const char* name : {"KEST VR", "KEST HMD", "Toshiba-UH2D"}) {
        if (backend->FindDisplay(name) == BACKEND_OK) {
            found = true;
            break;
        }
    }
    if (found) {
        Log(LogLevel::Debug, "Compositor found HMD display", 0);
    } else {
        Log(LogLevel::Warning, "Compositor could not find HMD display", 0);
    }

    if (backend->Initialize("HMD View") != BACKEND_OK) {
        Log(LogLevel::Error, "Initialize(\"HMD View\") failed", 0);
        return false;
    }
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
    clients.RemoveAll();
    publishedCalibrator.store(nullptr);
    calibrator.reset();
    headset.reset();
    leftViewport.reset();
    rightViewport.reset();
    eyeCamera.reset();
    commandResponder.reset();
    requestResponder.reset();
    backend.reset();
    overlayText.clear();
    overlayTextTail.clear();
}

} // namespace Kest
