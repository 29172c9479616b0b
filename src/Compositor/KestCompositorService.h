// The compositor service: start-up, the threads it runs, and the order in which it is taken down.
#pragma once

#include "Calibrator.h"
#include "ClientRegistry.h"
#include "EyeLayout.h"
#include "RemoteResponder.h"
#include "TurnLayers.h"

#include "../Rendering/IRenderingBackend.h"

#include <KestClient.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Kest {

class CompositorClientRequest;

// What one eye draws client layers with: its target, and the layer shader and entity of that eye.
struct EyeLayer {
    std::shared_ptr<IRenderTexture> target;
    std::shared_ptr<IShader> shader;
    std::shared_ptr<IEntity> entity;
};

class KestCompositorService {
public:
    // Only sets fields: it runs during static initialisation, before logging and configuration exist.
    KestCompositorService();
    ~KestCompositorService();

    KestCompositorService(const KestCompositorService&) = delete;
    KestCompositorService& operator=(const KestCompositorService&) = delete;

    // True when the render thread and both endpoints run.
    bool Initialise();
    // Safe in a signal handler: one lock-free atomic store.
    bool Stop();
    void Join();
    // Stops every thread and releases everything, in order; later calls, and the destructor, find nothing
    // left.
    void Shutdown();

    EKXR_CallbackResult HandleClientRequest(std::string* request, std::string* reply);
    EKXR_CallbackResult HandleCommand(std::string* request, std::string* reply);

private:
    // Runs on the render thread, which then owns the headset window.
    bool AttachWindowToHmd();
    // Reports the result of AttachWindowToHmd to start-up before it runs the frame loop.
    void RenderThreadMain(std::promise<bool> attached);
    // The compositing loop's parts (render thread).
    std::shared_ptr<IEntity> CreateSkybox();
    void DrawEye(IRenderTexture& target, IEntity& entity, bool useFade);
    void DrawClientLayers(const std::vector<ClientLayer>& layers, const Quaternion& head, EyeLayer& left,
                          EyeLayer& right);
    // Registers the client of a NEW_CLIENT request; logs a refusal with its reason.
    bool RegisterClient(const CompositorClientRequest& message);
    // Starts the calibration scene when the render thread has published one; otherwise does nothing.
    void StartCalibration();
    // Lay the eyes out on the headset display: fill eyeCamera, eyeViewRect, the two eye viewports, eyeWidth
    // and eyeHeight.
    void SetupEyesSideBySide();
    void SetupEyesTopBottom();
    void TakeEyeLayout(EyeLayout layout);

    std::string overlayText;
    std::string overlayTextTail;
    std::thread renderThread;
    std::atomic<bool> running;
    std::atomic<bool> endFrameAfterPresent;
    std::atomic<bool> calibrationActive;
    std::unique_ptr<IRenderingBackend> backend;
    double contentFade;
    std::shared_ptr<RemoteResponder> requestResponder;
    std::shared_ptr<RemoteResponder> commandResponder;
    std::shared_ptr<ICamera> eyeCamera;
    EyeViewRect eyeViewRect;
    std::shared_ptr<IViewport> leftViewport;
    std::shared_ptr<IViewport> rightViewport;
    uint32_t eyeWidth;
    uint32_t eyeHeight;
    std::shared_ptr<IKXRHeadset> headset;
    std::unique_ptr<Calibrator> calibrator;
    // The scene as the endpoint threads see it: stored (release) by the render thread once it is built,
    // loaded (acquire) before each start.
    std::atomic<Calibrator*> publishedCalibrator{nullptr};
    ClientRegistry clients;
    int64_t lastFrameTime;

    static_assert(std::atomic<bool>::is_always_lock_free);
};

} // namespace Kest
