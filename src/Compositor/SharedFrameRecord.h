// The frame record that a client and the compositor share: the client names the texture of each eye's newest
// frame, its number, time stamp and head orientation; the compositor reads it. Two layouts by protocol
// version: V0 (160 bytes, versions 0 to 3) and V4 (192 bytes, 4 and above). Little-endian, fixed offsets.
//
// Each eye block is guarded by a 32-bit spin lock word that both processes take by setting bit 0 and release
// by storing 0. The new-frame bytes and the frame-sync byte lie outside the locks.
#pragma once

#include "Quaternion.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Kest {

inline constexpr const char* SHM_SUFFIX = "_shm";
inline constexpr const char* DIST_SHM_SUFFIX = "_dist_shm";
inline constexpr uint32_t kDistortionRecordSize = 36;

struct EyeFrameDataV0 {
    uint8_t textureIndex;
    uint8_t padding0[7];
    uint64_t frameNumber;
    int64_t timestamp; // steady-clock nanoseconds
    uint32_t reservedA;
    uint32_t padding1;
    uint64_t reservedB;
    uint64_t reservedC;
    Quaternion orientation;
};

struct EyeFrameDataV4 {
    uint8_t textureIndex;
    uint8_t padding0[7];
    uint64_t frameNumber;
    int64_t timestamp;
    uint32_t reservedA;
    uint32_t padding1;
    uint64_t reservedB;
    uint64_t reservedC;
    Quaternion orientation;
    uint64_t reservedD;
    uint32_t reservedE;
    uint32_t padding2;
};

struct CompositorSharedDataV0 {
    using Eye = EyeFrameDataV0;
    uint8_t compositorState;
    uint8_t connectionState;
    uint8_t reserved0[6];
    int32_t leftLock;
    uint32_t reserved1;
    EyeFrameDataV0 leftEye;
    int32_t rightLock;
    uint32_t reserved2;
    EyeFrameDataV0 rightEye;
    uint8_t leftNewFrame;
    uint8_t rightNewFrame;
    uint8_t reserved3[6];
};

struct CompositorSharedDataV4 {
    using Eye = EyeFrameDataV4;
    uint8_t compositorState;
    uint8_t connectionState;
    uint8_t reserved0[6];
    int32_t leftLock;
    uint32_t reserved1;
    EyeFrameDataV4 leftEye;
    int32_t rightLock;
    uint32_t reserved2;
    EyeFrameDataV4 rightEye;
    uint8_t leftNewFrame;
    uint8_t rightNewFrame;
    uint8_t frameSync;
    uint8_t reserved3[5];
};

static_assert(sizeof(EyeFrameDataV0) == 64 && offsetof(EyeFrameDataV0, frameNumber) == 8 &&
              offsetof(EyeFrameDataV0, timestamp) == 16 && offsetof(EyeFrameDataV0, reservedB) == 32 &&
              offsetof(EyeFrameDataV0, orientation) == 48);
static_assert(sizeof(EyeFrameDataV4) == 80 && offsetof(EyeFrameDataV4, orientation) == 48 &&
              offsetof(EyeFrameDataV4, reservedD) == 64 && offsetof(EyeFrameDataV4, reservedE) == 72);
static_assert(sizeof(CompositorSharedDataV0) == 160 && offsetof(CompositorSharedDataV0, leftLock) == 8 &&
              offsetof(CompositorSharedDataV0, leftEye) == 16 &&
              offsetof(CompositorSharedDataV0, rightLock) == 80 &&
              offsetof(CompositorSharedDataV0, rightEye) == 88 &&
              offsetof(CompositorSharedDataV0, leftNewFrame) == 152);
static_assert(sizeof(CompositorSharedDataV4) == 192 && offsetof(CompositorSharedDataV4, rightLock) == 96 &&
              offsetof(CompositorSharedDataV4, rightEye) == 104 &&
              offsetof(CompositorSharedDataV4, leftNewFrame) == 184 &&
              offsetof(CompositorSharedDataV4, frameSync) == 186);

// Takes an eye block's lock, trying at least once and pausing between tries. Gives up and returns false once
// `patience` has passed, so that a peer that died holding the lock cannot stall the caller.
bool TryLockEyeBlock(int32_t& lockWord, std::chrono::nanoseconds patience);
void UnlockEyeBlock(int32_t& lockWord);

} // namespace Kest
