/*
 * Implements a headset that never moves. Initialise succeeds unless configured to fail, each pose
 * carries the fixed orientation with a steady-clock timestamp, and both matrices come from the
 * class constants. Calibration accumulates elapsed seconds under a mutex, so render-thread updates
 * and a stop from another thread do not race, and derives the target's position from how far
 * through kCalibrationSeconds the run is.
 */
#include "SimulatedHeadset.h"

#include <chrono>
#include <cmath>

namespace Kest::Sim {
namespace {

constexpr float kPi = 3.14159265358979f;

void SetIdentity(float* matrix) {
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4×4 matrix, the only ones below 16
        // divisible by 5.
        matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

} // namespace

SimulatedHeadset::SimulatedHeadset(HeadsetQuaternion orientation, bool initialiseFails)
    : orientation(orientation), initialiseFails(initialiseFails) {}

// The revision argument is ignored.
bool SimulatedHeadset::Initialise(int) {
    return !initialiseFails;
}

bool SimulatedHeadset::GetHeadPose(HeadsetPose& pose) {
    // Zeroes position and the reserved field, so only timestamp and orientation carry values.
    pose = {};
    pose.timestamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    pose.orientation = orientation;
    return true;
}

bool SimulatedHeadset::GetProjectionMatrix(float* matrix, EKXR_Eye, float nearZ, float farZ) {
    if (matrix == nullptr) {
        return false;
    }
    SetIdentity(matrix);
    // The matrix is already the identity here, so a rejected range leaves the identity; the
    // negated comparisons also reject NaN.
    if (!(nearZ > 0.0f) || !(farZ > nearZ) || !std::isfinite(farZ)) {
        return false;
    }
    // Left-handed, looking down +z, depth mapped to -1 at the near plane and 1 at the far plane.
    const float focal = 1.0f / std::tan(kFieldOfViewDegrees * kPi / 360.0f);
    // At 90 degrees the half-angle is 45, its tangent 1, so focal is 1 and x and y pass through
    // unscaled.
    matrix[0] = focal;
    matrix[5] = focal;
    // With near 1 and far 3, element 10 is 2 and element 14 is -3: z = 1 gives (2 - 3) / 1 = -1, z
    // = 3 gives (6 - 3) / 3 = 1.
    matrix[10] = (farZ + nearZ) / (farZ - nearZ);
    // Element 11 is column 2, row 3: it copies view z into clip w for the perspective divide.
    matrix[11] = 1.0f;
    matrix[14] = -(2.0f * farZ * nearZ) / (farZ - nearZ);
    matrix[15] = 0.0f;
    return true;
}

bool SimulatedHeadset::GetEyeToHeadMatrix(float* matrix, EKXR_Eye eye) {
    if (matrix == nullptr) {
        return false;
    }
    SetIdentity(matrix);
    // Element 12 is the x translation: the right eye sits 0.032 m to +x, the left eye and any
    // other enum value to -x.
    matrix[12] = eye == EKXR_Eye::Right ? kEyeOffset : -kEyeOffset;
    return true;
}

bool SimulatedHeadset::UpdateCalibration(CalibrationTarget& target, float elapsedSeconds) {
    std::lock_guard lock(calibrationMutex);
    // Negative, zero, NaN or infinite steps are ignored, so the elapsed time never runs backwards.
    if (std::isfinite(elapsedSeconds) && elapsedSeconds > 0.0f) {
        calibrationElapsed += elapsedSeconds;
    }
    const bool finished = calibrationElapsed >= kCalibrationSeconds;
    // fmin caps the phase at one full turn; 0.75 s of 3 s gives phase π/2, so x is 0.3 and y is
    // 0.15·sin π = 0.
    const float phase =
        2.0f * kPi * static_cast<float>(std::fmin(calibrationElapsed / kCalibrationSeconds, 1.0));
    target = {};
    target.finished = finished ? 1 : 0;
    // x spans -0.3 to 0.3 and y -0.15 to 0.15 at depth 2; y's doubled frequency makes two vertical
    // swings per horizontal one.
    target.position = {0.3f * std::sin(phase), 0.15f * std::sin(2.0f * phase), 2.0f};
    target.scale = 1.0f;
    // The next update begins a new calibration, so the end is reported once.
    if (finished) {
        calibrationElapsed = 0.0;
    }
    return true;
}

bool SimulatedHeadset::StopCalibration() {
    std::lock_guard lock(calibrationMutex);
    // Resets without reporting an end, so the next update starts a new run from phase 0.
    calibrationElapsed = 0.0;
    return true;
}

} // namespace Kest::Sim
