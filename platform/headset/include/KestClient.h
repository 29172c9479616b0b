// The headset client library: the one entry point that hands out the headset interface, and the records it
// fills.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(KEST_CLIENT_BUILD)
#define KEST_CLIENT_API __declspec(dllexport)
#else
#define KEST_CLIENT_API __declspec(dllimport)
#endif
#else
#define KEST_CLIENT_API __attribute__((visibility("default")))
#endif

namespace Kest {

// Readers of per-eye values take every value other than Right as the left eye.
enum class EKXR_Eye : int32_t {
    Left = 1,
    Right = 2,
};

struct HeadsetVector3 {
    float x;
    float y;
    float z;
};

struct HeadsetQuaternion {
    float x;
    float y;
    float z;
    float w;
};

struct HeadsetPose {
    int64_t timestamp;       // steady-clock nanoseconds when the pose was sampled
    HeadsetVector3 position; // metres
    uint32_t reserved;       // keeps the orientation at its published offset
    HeadsetQuaternion orientation;
};
static_assert(offsetof(HeadsetPose, orientation) == 24);
static_assert(offsetof(HeadsetQuaternion, w) == 12);
static_assert(sizeof(HeadsetPose) == 40);

struct CalibrationTarget {
    uint8_t finished;        // non-zero once, on the update that ends a calibration
    HeadsetVector3 position; // in the eye cameras' space
    float scale;
};
static_assert(offsetof(CalibrationTarget, finished) == 0);
static_assert(offsetof(CalibrationTarget, position) == 4);
static_assert(offsetof(CalibrationTarget, scale) == 16);
static_assert(sizeof(CalibrationTarget) == 20);

// Matrices are 16 floats, four column vectors one after the other.
class IKXRHeadset {
public:
    // Must be the first call; the argument selects the interface revision (the compositor passes 2).
    virtual bool Initialise(int revision) = 0;
    virtual bool GetHeadPose(HeadsetPose& pose) = 0;
    // Left-handed, clip depth -1 to 1. Fails, leaving an identity matrix, unless 0 < nearZ < farZ.
    virtual bool GetProjectionMatrix(float* matrix, EKXR_Eye eye, float nearZ, float farZ) = 0;
    // The eye's position relative to the head is the translation, elements 12, 13 and 14.
    virtual bool GetEyeToHeadMatrix(float* matrix, EKXR_Eye eye) = 0;
    virtual bool UpdateCalibration(CalibrationTarget& target, float elapsedSeconds) = 0;
    virtual ~IKXRHeadset() = default;
    virtual bool StopCalibration() = 0;
};

// The caller owns the returned object and deletes it through its virtual destructor. Null when no headset is
// available.
KEST_CLIENT_API IKXRHeadset* GetKXRHeadset();

} // namespace Kest
