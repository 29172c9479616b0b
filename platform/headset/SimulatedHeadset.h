// A headset that is always present and still: a fixed head orientation, a fixed field of view, and a
// calibration whose target travels a figure of eight in front of the viewer before it reports that it has
// finished.
#pragma once

#include "KestClient.h"

#include <mutex>

namespace Kest::Sim {

class SimulatedHeadset final : public IKXRHeadset {
public:
    // Both eyes see 90 degrees horizontally and vertically.
    static constexpr float kFieldOfViewDegrees = 90.0f;
    // Half the interpupillary distance, in metres.
    static constexpr float kEyeOffset = 0.032f;
    static constexpr float kCalibrationSeconds = 3.0f;

    explicit SimulatedHeadset(HeadsetQuaternion orientation, bool initialiseFails);

    bool Initialise(int revision) override;
    bool GetHeadPose(HeadsetPose& pose) override;
    bool GetProjectionMatrix(float* matrix, EKXR_Eye eye, float nearZ, float farZ) override;
    bool GetEyeToHeadMatrix(float* matrix, EKXR_Eye eye) override;
    bool UpdateCalibration(CalibrationTarget& target, float elapsedSeconds) override;
    ~SimulatedHeadset() override = default;
    bool StopCalibration() override;

private:
    const HeadsetQuaternion orientation;
    const bool initialiseFails;
    // The calibration is driven by the render thread and stopped at exit from another thread.
    std::mutex calibrationMutex;
    // Seconds, in double: a render loop far faster than the display still adds up to the end.
    double calibrationElapsed = 0.0;
};

} // namespace Kest::Sim
