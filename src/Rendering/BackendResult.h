// The result of the backend's int-returning operations, of the direct-mode probes and of ITexture::CopyTo.
// 0 is success; callers treat anything else as failure. 5, 6, 12, 18 and 27 are not assigned to any outcome.
#pragma once

namespace Kest {

enum EBackendResult : int {
    BACKEND_OK = 0,
    ALREADY_INITIALIZED = 1,
    NOT_INITIALIZED = 2,
    DISPLAY_NOT_FOUND = 3,
    DISPLAY_ENUMERATION_FAILED = 4,
    RENDER_TARGET_VIEW_FAILED = 7,
    NOT_A_D3D_TEXTURE = 8,
    DEVICE_CREATION_FAILED = 9,
    STATE_ALREADY_SAVED = 10,
    NO_SAVED_STATE = 11,
    DIRECT_MODE_UNSUPPORTED = 13,
    DIRECT_MODE_ENABLE_FAILED = 14,
    DIRECT_MODE_DISABLE_FAILED = 15,
    DEVICE_OPEN_FAILED = 16,
    DIRECT_MODE_DISABLED = 17,
    DISPLAY_ACQUIRE_FAILED = 19,
    NO_DISPLAY_MODES = 20,
    SURFACE_CREATION_FAILED = 21,
    DISPLAY_MODE_FAILED = 22,
    SHARED_SURFACE_OPEN_FAILED = 23,
    VSYNC_HANDLE_FAILED = 24,
    FENCE_CREATION_FAILED = 25,
    VSYNC_EVENT_FAILED = 26,
    BACKEND_FAILED = 28,
};

} // namespace Kest
