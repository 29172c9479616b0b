// SetupAPI's monitor class over RandR's outputs: one present device per connected output, taken when the set
// is made (as Windows does), whose device key holds the output's EDID as the value "EDID".
#include <cstring>
#include <vector>

#include "errhandlingapi.h"
#include "handleapi.h"
#include "kest_platform/handle.h"
#include "monitor_devices.h"
#include "registry_key.h"
#include "setupapi.h"

using namespace kest::platform;

namespace {

// Compared with the caller's class GUID and written into every SP_DEVINFO_DATA this layer fills.
const GUID MONITOR_CLASS = {0x4d36e96e, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// One connected output as captured when its set is made: later output changes do not reach an
// existing set.
struct MonitorDevice {
    std::wstring instanceId;
    std::vector<uint8_t> edid;
};

// Devices keep the order of the connected outputs; a device's position in this vector is what
// DevInst encodes.
class DeviceInfoSet : public HandleObject {
public:
    std::vector<MonitorDevice> devices;
};

// Null for an unknown handle or one of another kind; callers report that as ERROR_INVALID_HANDLE.
std::shared_ptr<DeviceInfoSet> SetOf(HDEVINFO set) {
    return LookupHandleAs<DeviceInfoSet>(set);
}

// The device an SP_DEVINFO_DATA names: DevInst is its index plus one.
const MonitorDevice* DeviceOf(const DeviceInfoSet& set, PSP_DEVINFO_DATA data) {
    // DevInst 0 is never handed out, so it and anything past the end are refused; with two
    // devices, DevInst 2 is devices[1] and 3 is refused.
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->DevInst == 0 ||
        data->DevInst > set.devices.size()) {
        return nullptr;
    }
    return &set.devices[data->DevInst - 1];
}

} // namespace

HDEVINFO WINAPI SetupDiGetClassDevsExW(const GUID* classGuid, PCWSTR, HWND, DWORD, HDEVINFO,
                                       PCWSTR machineName, PVOID) {
    // Only the local machine is served: the name must be null or empty.
    if (machineName != nullptr && machineName[0] != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Any other or null class still returns a valid, empty set that the caller must destroy.
    auto set = std::make_shared<DeviceInfoSet>();
    if (classGuid != nullptr && *classGuid == MONITOR_CLASS) {
        const std::vector<DisplayOutput> outputs = DisplayOutputs();
        // i is the RandR index, not the position in the set: with outputs 0 and 2 connected,
        // DevInst 1 and 2 carry ids ending UID1 and UID3.
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (outputs[i].connected) {
                set->devices.push_back({MonitorInstanceId(outputs[i], i), outputs[i].edid});
            }
        }
    }
    return RegisterHandle(set);
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex,
                                  PSP_DEVINFO_DATA deviceInfoData) {
    const auto set = SetOf(deviceInfoSet);
    if (!set || deviceInfoData == nullptr || deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(set ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (memberIndex >= set->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    deviceInfoData->ClassGuid = MONITOR_CLASS;
    // One-based so that zero never names a device in DeviceOf.
    deviceInfoData->DevInst = memberIndex + 1;
    deviceInfoData->Reserved = 0;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                        PWSTR deviceInstanceId, DWORD deviceInstanceIdSize,
                                        PDWORD requiredSize) {
    const auto set = SetOf(deviceInfoSet);
    const MonitorDevice* device = set ? DeviceOf(*set, deviceInfoData) : nullptr;
    if (device == nullptr) {
        SetLastError(set ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Counted in WCHARs with the terminator, and reported even when the buffer is too small, so a
    // caller can ask first with a null buffer.
    const DWORD needed = static_cast<DWORD>(device->instanceId.size() + 1);
    if (requiredSize != nullptr) {
        *requiredSize = needed;
    }
    if (deviceInstanceId == nullptr || deviceInstanceIdSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    device->instanceId.copy(deviceInstanceId, device->instanceId.size());
    deviceInstanceId[device->instanceId.size()] = 0;
    return TRUE;
}

HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD scope, DWORD,
                                 DWORD keyType, REGSAM) {
    const auto set = SetOf(deviceInfoSet);
    const MonitorDevice* device = set ? DeviceOf(*set, deviceInfoData) : nullptr;
    // Only the global device key is offered; every other scope or key type is a parameter error.
    if (device == nullptr || scope != DICS_FLAG_GLOBAL || keyType != DIREG_DEV) {
        SetLastError(set ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    std::vector<RegistryValue> values;
    // An output without an EDID gets a key with no values, so enumerating it at index 0 gives
    // ERROR_NO_MORE_ITEMS.
    if (!device->edid.empty()) {
        values.push_back({L"EDID", REG_BINARY, device->edid});
    }
    // The key holds its own copy of the EDID, apart from the set; it is closed with RegCloseKey.
    return OpenRegistryKey(std::move(values));
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
    // Checked by kind like RegCloseKey, so only a device set is closed here.
    if (!SetOf(deviceInfoSet)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    CloseHandle(deviceInfoSet);
    return TRUE;
}
