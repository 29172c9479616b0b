// What the service needs of the calibration scene. The render thread creates the scene and publishes it to
// the endpoint threads, which start it; the render thread updates and draws it while the calibration is
// active.
#pragma once

namespace Kest {

class Calibrator {
public:
    virtual ~Calibrator() = default;
    // Any thread: asks the render thread to show the scene from its beginning.
    virtual void Start() = 0;
    // Render thread: true while the scene is neither requested nor showing.
    virtual bool IsIdle() = 0;
    virtual void Update(float elapsedSeconds) = 0;
    // Draws one frame into the eye targets; false once the scene has ended.
    virtual bool Draw() = 0;
};

} // namespace Kest
