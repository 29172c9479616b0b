/*
 * Finds the headset display by the name in its EDID. FindDisplay walks each display adapter output
 * and the monitors attached to it, taking each active, non-mirroring monitor's hardware id.
 * MatchMonitorEdidName then asks whether a present SetupAPI monitor device of that id stores the
 * requested name in its registry EDID value. On the first match the desktop monitors are
 * enumerated, and MonitorEnumCallback writes the rectangle of the monitor on the matched output
 * into HmdMonitorRect and HmdMonitorFound.
 */
#include "HeadsetDisplayDiscovery.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include <setupapi.h>

#include "Backend_D3D.h"
#include "EdidMonitorName.h"
#include "HmdMonitor.h"
#include "TextConversion.h"

namespace Kest {
namespace {

// The monitor device setup class.
const GUID MONITOR_DEVICE_CLASS = {
    0x4d36e96e, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Fixed buffer sizes. A registry value whose name or data exceeds them fails to enumerate and is
// skipped.
constexpr DWORD VALUE_NAME_CHARACTERS = 128;
constexpr DWORD VALUE_DATA_BYTES = 1024;
constexpr DWORD INSTANCE_ID_CHARACTERS = 260;

// A fixed WCHAR array as text, up to its terminator (or its end, should a layer leave none).
template <size_t N>
std::wstring TextOf(const WCHAR (&characters)[N]) {
    // Never reads past the array, even without a terminator.
    size_t length = 0;
    while (length < N && characters[length] != 0) {
        ++length;
    }
    return std::wstring(characters, length);
}

bool IsSet(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A display device record ready for EnumDisplayDevicesW.
DISPLAY_DEVICEW EmptyDisplayDevice() {
    DISPLAY_DEVICEW device;
    // EnumDisplayDevicesW needs cb set; the zeroing keeps strings from an earlier device out of
    // this record.
    std::memset(&device, 0, sizeof(device));
    device.cb = sizeof(device);
    return device;
}

} // namespace

int Backend_D3D::FindDisplay(std::string displayName) {
    // Discovery is refused once the backend is initialized.
    if (initialized) {
        return ALREADY_INITIALIZED;
    }
    DISPLAY_DEVICEW output = EmptyDisplayDevice();
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &output, 0); ++i) {
        DISPLAY_DEVICEW monitor = EmptyDisplayDevice();
        // Enumerating with the output's device name lists the monitors attached to that output.
        for (DWORD j = 0; EnumDisplayDevicesW(output.DeviceName, j, &monitor, 0); ++j) {
            const bool active = (monitor.StateFlags & DISPLAY_DEVICE_ACTIVE) != 0;
            const bool mirroring = (monitor.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0;
            if (!active || mirroring) {
                continue;
            }
            const std::wstring hardwareId = MonitorHardwareId(TextOf(monitor.DeviceID));
            if (hardwareId.empty()) {
                continue;
            }
            if (MatchMonitorEdidName(hardwareId, displayName)) {
                // The device name is passed as a pointer; it stays valid because the enumeration
                // calls back before returning. BACKEND_OK is returned even if no desktop monitor
                // matches, and the found flag is then left as it was.
                EnumDisplayMonitors(nullptr, nullptr, MonitorEnumCallback,
                                    reinterpret_cast<LPARAM>(output.DeviceName));
                return BACKEND_OK;
            }
            // Cleared so the next call starts from a zeroed record.
            monitor = EmptyDisplayDevice();
        }
        output = EmptyDisplayDevice();
    }
    return DISPLAY_NOT_FOUND;
}

bool MatchMonitorEdidName(const std::wstring& hardwareId, const std::string& name) {
    HDEVINFO devices = SetupDiGetClassDevsExW(&MONITOR_DEVICE_CLASS, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_PROFILE, nullptr, nullptr, nullptr);
    if (!IsSet(devices)) {
        return false;
    }
    bool answer = false;
    // Runs until ERROR_NO_MORE_ITEMS; an index that fails for another reason is skipped.
    for (DWORD k = 0;; ++k) {
        SP_DEVINFO_DATA device;
        std::memset(&device, 0, sizeof(device));
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(devices, k, &device)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) {
                break;
            }
            continue;
        }
        // An id that cannot be read must not let a stale buffer answer for another monitor.
        WCHAR instanceId[INSTANCE_ID_CHARACTERS] = {};
        if (!SetupDiGetDeviceInstanceIdW(devices, &device, instanceId, INSTANCE_ID_CHARACTERS, nullptr)) {
            continue;
        }
        // The instance id only has to contain the hardware id, not equal it.
        if (TextOf(instanceId).find(hardwareId) == std::wstring::npos) {
            continue;
        }
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (IsSet(key)) {
            // Each matching device overwrites the answer, and the loop goes on after a true one.
            answer = ReadEdidMonitorName(key, name);
            RegCloseKey(key);
        }
    }
    // Reached on every path once the list was created.
    SetupDiDestroyDeviceInfoList(devices);
    return answer;
}

bool ReadEdidMonitorName(HKEY deviceKey, const std::string& name) {
    static const std::wstring EDID_VALUE = L"EDID";
    std::vector<WCHAR> valueName(VALUE_NAME_CHARACTERS);
    std::vector<BYTE> data(VALUE_DATA_BYTES);
    // Values are read in index order, and the first value named exactly "EDID" (case-sensitive)
    // decides. A key without one answers false.
    for (DWORD v = 0;; ++v) {
        DWORD nameLength = VALUE_NAME_CHARACTERS;
        DWORD dataSize = VALUE_DATA_BYTES;
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(deviceKey, v, valueName.data(), &nameLength, nullptr, &type,
                                             data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            return false;
        }
        if (status != ERROR_SUCCESS) {
            continue;
        }
        // On success nameLength counts characters without the terminator.
        if (std::wstring(valueName.data(), nameLength) != EDID_VALUE) {
            continue;
        }
        // dataSize is the value's real size, so descriptors beyond a short EDID are not read.
        return EdidNamesMonitor(data.data(), dataSize, name);
    }
}

BOOL CALLBACK MonitorEnumCallback(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFOEXW info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    // A monitor whose information cannot be read is skipped and enumeration continues.
    if (!GetMonitorInfoW(monitor, &info)) {
        return TRUE;
    }
    const std::wstring deviceName = TextOf(info.szDevice);
    std::printf("DisplayDevice: %s", ToUtf8(deviceName).c_str());
    // Compares against the zero-terminated output name passed by FindDisplay.
    if (deviceName == reinterpret_cast<const WCHAR*>(data)) {
        std::printf(" <-- This one!\n");
        HmdMonitorRect = info.rcMonitor;
        HmdMonitorFound = true;
    } else {
        std::printf("\n");
    }
    // Standard output is a pipe under a service manager or a test: keep these lines in order with the log.
    std::fflush(stdout);
    return TRUE;
}

} // namespace Kest
