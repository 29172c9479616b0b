// The calibration scene: while the headset calibrates, both eyes show a grey field with a green target sphere
// that the headset moves, faded in and out at 1.0 per second.
//
// Threads: Start runs on the command endpoint's thread; everything else on the render thread. `requested`
// is the hand-over. A restart asked for while the view shows is handed over too (restartPending), so that
// `shown` and `transition` are written by the render thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "IRenderingBackend.h"
#include "KestClient.h"

namespace Kest {

class Calibrator {
public:
    // The eye targets stay the render thread's: the scene keeps plain pointers to them, so they go with the
    // render thread (before the backend shuts down) while the service still holds the scene.
    Calibrator(IRenderingBackend* backend, std::shared_ptr<IKXRHeadset> headset,
               const std::shared_ptr<IRenderTexture>& leftTarget,
               const std::shared_ptr<IRenderTexture>& rightTarget);
    // Stops the headset's calibration. Does not touch the eye targets, which may be gone by then.
    ~Calibrator();
    Calibrator(const Calibrator&) = delete;
    Calibrator& operator=(const Calibrator&) = delete;

    // Any thread: asks for the scene from its beginning. Starting twice changes nothing more.
    void Start();
    // Any thread: whether a calibration is asked for and has not finished.
    bool IsRequested() const { return requested.load() != 0; }
    // Render thread: true while the calibration view is not shown.
    bool IsIdle();
    void Update(float elapsedSeconds);
    // Render thread, right after Update: whether the calibration stays active.
    bool Draw();

    // Render thread, for tests of the frame-by-frame behaviour.
    float Transition() const { return transition; }
    const Transform* TargetTransform() const { return target ? target->GetTransform() : nullptr; }

private:
    void TakeRestart();

    std::atomic<uint8_t> requested{0};
    uint8_t shown = 0;
    float transition = 0.0f;
    std::atomic<bool> restartPending{false};

    IRenderingBackend* backend;
    // Not owned; valid while Update and Draw may run (render thread).
    IRenderTexture* leftTarget;
    IRenderTexture* rightTarget;
    std::shared_ptr<ICamera> leftCamera;
    std::shared_ptr<ICamera> rightCamera;
    std::shared_ptr<IEntity> leftFade;
    std::shared_ptr<IEntity> rightFade;
    std::shared_ptr<IEntity> target;
    std::shared_ptr<IKXRHeadset> headset;
};

std::unique_ptr<Calibrator> MakeCalibrator(IRenderingBackend* backend, std::shared_ptr<IKXRHeadset> headset,
                                           const std::shared_ptr<IRenderTexture>& leftTarget,
                                           const std::shared_ptr<IRenderTexture>& rightTarget);

} // namespace Kest
