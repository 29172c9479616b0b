// The NVIDIA backend's probes, display search and direct-mode switches.
#include "Backend_D3D_Nvidia.h"
#include "NvApiLoader.h"

#include "../RuntimeCommon/Config.h"
#include "../RuntimeCommon/Log.h"

#include <exception>
#include <vector>

namespace Kest {

namespace {

// This is the capacity of each descriptor array. Each enumeration receives it as the count in and
// returns the number found as the count out.
constexpr uint32_t MAX_DISPLAYS = 4;

// The vendor ids of DISPLAY_VENDOR_ID_LIST. A malformed list is reported and counts as empty, so that a bad
// setting costs the direct mode and not the process.
std::vector<uint16_t> ReadVendorIds() {
    try {
        return GetConfigList("DISPLAY_VENDOR_ID_LIST");
    } catch (const std::exception& error) {
        LogMessage(LogLevel::Error, error.what());
        return {};
    }
}

} // namespace

// The vsync thread is stopped before the members it may use are destroyed.
Backend_D3D_Nvidia::~Backend_D3D_Nvidia() {
    StopVsyncThread();
}

bool Backend_D3D_Nvidia::IsNvApiAvailable() {
    return NvApiInitialize() == NVAPI_STATUS_OK;
}

// Vendor ids are tried in order. The first id with an enabled display gives BACKEND_OK, and the
// first with only a capable one gives DIRECT_MODE_DISABLED. For example, with ids {A, B}, if A has
// no enabled display but one capable display, the result is DIRECT_MODE_DISABLED and B is not
// looked at. Enumeration errors skip that id, and an empty list or no displays gives
// DISPLAY_NOT_FOUND.
int Backend_D3D_Nvidia::ProbeNvidiaDirectMode() {
    for (const uint32_t id : ReadVendorIds()) {
        DirectModeDisplayDescriptor displays[MAX_DISPLAYS]{};
        uint32_t count = MAX_DISPLAYS;
        int status = NvApiEnumerateDirectModeDisplays(id, &count, displays, NVAPI_DISPLAYS_ENABLED);
        if (status != NVAPI_STATUS_OK) {
            LogMessage(LogLevel::Warning, "[NVDA] Error enumerating direct mode ENABLED displays. VendorID: ")
                << id << " Status: " << status;
            continue;
        }
        if (count > 0) {
            return BACKEND_OK;
        }
        // The count is reset because the previous enumeration overwrote it with the number found.
        count = MAX_DISPLAYS;
        status = NvApiEnumerateDirectModeDisplays(id, &count, displays, NVAPI_DISPLAYS_CAPABLE);
        if (status != NVAPI_STATUS_OK) {
            LogMessage(LogLevel::Warning, "[NVDA] Error enumerating direct mode CAPABLE displays. VendorID: ")
                << id << " Status: " << status;
            continue;
        }
        if (count > 0) {
            return DIRECT_MODE_DISABLED;
        }
    }
    return DISPLAY_NOT_FOUND;
}

bool Backend_D3D_Nvidia::IsDirectMode() {
    return true;
}

// This stops at the first vendor id that fails, leaving earlier ids switched. An empty list
// returns BACKEND_OK without switching anything.
int Backend_D3D_Nvidia::EnableDirectMode() {
    for (const uint32_t id : ReadVendorIds()) {
        if (NvApiEnableDirectMode(id, 0) != NVAPI_STATUS_OK) {
            return DIRECT_MODE_ENABLE_FAILED;
        }
    }
    return BACKEND_OK;
}

int Backend_D3D_Nvidia::DisableDirectMode() {
    for (const uint32_t id : ReadVendorIds()) {
        if (NvApiDisableDirectMode(id, 0) != NVAPI_STATUS_OK) {
            return DIRECT_MODE_DISABLE_FAILED;
        }
    }
    return BACKEND_OK;
}

// The name is ignored, and the first enabled display of the first vendor id that has one is kept.
// Otherwise the last failure is returned. For example, if one id fails to enumerate and the next
// finds no displays, the result is DISPLAY_NOT_FOUND; an empty id list gives BACKEND_FAILED.
int Backend_D3D_Nvidia::FindDisplay(std::string) {
    int result = BACKEND_FAILED;
    for (const uint32_t id : ReadVendorIds()) {
        DirectModeDisplayDescriptor displays[MAX_DISPLAYS]{};
        uint32_t count = MAX_DISPLAYS;
        const int status = NvApiEnumerateDirectModeDisplays(id, &count, displays, NVAPI_DISPLAYS_ENABLED);
        if (status != NVAPI_STATUS_OK) {
            LogMessage(LogLevel::Warning, "[NVDA] Error enumerating direct mode enabled displays. VendorID: ")
                << id << " Status: " << status;
            result = DISPLAY_ENUMERATION_FAILED;
            continue;
        }
        if (count == 0) {
            LogMessage(LogLevel::Warning, "[NVDA] No displays found for vendor ID: ") << id;
            result = DISPLAY_NOT_FOUND;
            continue;
        }
        vendorId = id;
        displayDescriptor = displays[0];
        return BACKEND_OK;
    }
    return result;
}

IntRect Backend_D3D_Nvidia::GetResolution() {
    return IntRect{0, 0, static_cast<int32_t>(displayMode.width), static_cast<int32_t>(displayMode.height)};
}

bool Backend_D3D_Nvidia::IsPortraitDisplay() {
    return true;
}

// There is no desktop window for direct mode, so both window steps report success.
int Backend_D3D_Nvidia::CreateWin32Window() {
    return BACKEND_OK;
}

int Backend_D3D_Nvidia::DestroyWin32Window() {
    return BACKEND_OK;
}

} // namespace Kest
