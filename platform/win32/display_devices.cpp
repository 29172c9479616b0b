// EnumDisplayDevicesW, EnumDisplayMonitors and GetMonitorInfoW over RandR's outputs. An HMONITOR carries its
// output's index and is looked up anew, so a monitor that went away since the enumeration is refused.
#include <cstring>

#include "errhandlingapi.h"
#include "monitor_devices.h"
#include "winuser.h"

using namespace kest::platform;

namespace {

// A handle is this base plus the output index, so index 3 becomes 0x4B450003 and no table of
// handles is kept.
constexpr uintptr_t MONITOR_HANDLE_BASE = 0x4B450000;

HMONITOR MonitorHandle(size_t index) {
    return reinterpret_cast<HMONITOR>(MONITOR_HANDLE_BASE + index);
}

bool MonitorIndex(HMONITOR monitor, size_t outputCount, size_t& index) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(monitor);
    // The lower bound is tested before subtracting, so the subtraction cannot wrap; an index not
    // below the current output count is refused.
    if (value < MONITOR_HANDLE_BASE || value - MONITOR_HANDLE_BASE >= outputCount) {
        return false;
    }
    index = value - MONITOR_HANDLE_BASE;
    return true;
}

// The output index of "\\.\DISPLAY<n>", or false for any other name.
bool OutputIndexOfDeviceName(const std::wstring& name, size_t outputCount, size_t& index) {
    // Compares against each output's generated name, so a name is valid only while that many
    // outputs exist.
    for (size_t i = 0; i < outputCount; ++i) {
        if (name == DisplayDeviceName(i)) {
            index = i;
            return true;
        }
    }
    return false;
}

// Right and bottom are exclusive: an output at (1920, 0) sized 1280x1024 gives {1920, 0, 3200,
// 1024}.
RECT DesktopRect(const DisplayOutput& output) {
    return {output.x, output.y, output.x + static_cast<LONG>(output.width),
            output.y + static_cast<LONG>(output.height)};
}

// Zeroes the structure but keeps the caller's cb, which must still be there on return.
void Clear(PDISPLAY_DEVICEW device) {
    const DWORD size = device->cb;
    std::memset(device, 0, sizeof(*device));
    device->cb = size;
}

} // namespace

// A null device enumerates adapters, one per RandR output by index whether connected or not; a
// \\.\DISPLAY<n> name reports that output's single monitor at index 0, and only when connected.
// Running past the last index returns FALSE without setting the last error, which ends the
// caller's loop.
BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice, DWORD) {
    if (displayDevice == nullptr || displayDevice->cb < sizeof(DISPLAY_DEVICEW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<DisplayOutput> outputs = DisplayOutputs();
    if (device == nullptr) {
        if (deviceIndex >= outputs.size()) {
            return FALSE;
        }
        const DisplayOutput& output = outputs[deviceIndex];
        Clear(displayDevice);
        CopyWide(DisplayDeviceName(deviceIndex), displayDevice->DeviceName, 32);
        CopyWide(WideFromX(output.name), displayDevice->DeviceString, 128);
        displayDevice->StateFlags = (output.Active() ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0) |
                                    (output.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
        return TRUE;
    }
    size_t index = 0;
    if (!OutputIndexOfDeviceName(device, outputs.size(), index) || deviceIndex != 0 ||
        !outputs[index].connected) {
        return FALSE;
    }
    const DisplayOutput& output = outputs[index];
    Clear(displayDevice);
    CopyWide(DisplayDeviceName(index) + L"\\Monitor0", displayDevice->DeviceName, 32);
    CopyWide(L"Generic PnP Monitor", displayDevice->DeviceString, 128);
    // The monitor is always reported attached, and active only while its output is on the desktop.
    displayDevice->StateFlags = DISPLAY_DEVICE_ATTACHED | (output.Active() ? DISPLAY_DEVICE_ACTIVE : 0);
    CopyWide(MonitorDeviceId(output, index), displayDevice->DeviceID, 128);
    return TRUE;
}

// The device context and clip rectangle are ignored: each active output is reported with its full
// rectangle, and inactive ones are skipped but keep their index in the handle. A callback
// returning FALSE stops the walk, yet the call still returns TRUE.
BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC callback, LPARAM data) {
    if (callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<DisplayOutput> outputs = DisplayOutputs();
    for (size_t i = 0; i < outputs.size(); ++i) {
        const DisplayOutput& output = outputs[i];
        if (!output.Active()) {
            continue;
        }
        RECT rect = DesktopRect(output);
        if (!callback(MonitorHandle(i), nullptr, &rect, data)) {
            break;
        }
    }
    return TRUE;
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (info == nullptr || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<DisplayOutput> outputs = DisplayOutputs();
    size_t index = 0;
    // Outputs are read afresh, so a handle whose output was removed or deactivated since
    // enumeration fails with ERROR_INVALID_HANDLE.
    if (!MonitorIndex(monitor, outputs.size(), index) || !outputs[index].Active()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const DisplayOutput& output = outputs[index];
    info->rcMonitor = DesktopRect(output);
    // No work area is tracked, so it equals the monitor rectangle.
    info->rcWork = info->rcMonitor;
    info->dwFlags = output.primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        CopyWide(DisplayDeviceName(index), static_cast<LPMONITORINFOEXW>(info)->szDevice, CCHDEVICENAME);
    }
    return TRUE;
}
