// RegEnumValueW and RegCloseKey over the keys that SetupAPI opens.
#include "registry_key.h"

#include <algorithm>

#include "handleapi.h"
#include "kest_platform/handle.h"

using namespace kest::platform;

namespace {

// A handle-table object whose values never change after construction; RegEnumValueW reads them by
// position.
class RegistryKey : public HandleObject {
public:
    explicit RegistryKey(std::vector<RegistryValue> values) : values(std::move(values)) {}
    const std::vector<RegistryValue> values;
};

} // namespace

namespace kest::platform {

HKEY OpenRegistryKey(std::vector<RegistryValue> values) {
    return static_cast<HKEY>(RegisterHandle(std::make_shared<RegistryKey>(std::move(values))));
}

} // namespace kest::platform

LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    // A handle of any other registered kind is rejected here too, not only unknown ones.
    const auto registryKey = LookupHandleAs<RegistryKey>(key);
    if (!registryKey) {
        return ERROR_INVALID_HANDLE;
    }
    // The name buffer and its length are required; data may be omitted, but a data buffer without
    // a size is refused.
    if (valueName == nullptr || valueNameLength == nullptr || reserved != nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Callers enumerate from index 0 until this result.
    if (index >= registryKey->values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const RegistryValue& value = registryKey->values[index];
    // The name's size counts its terminator; the data's size is in bytes. Either too small: neither is
    // written.
    const bool nameFits = value.name.size() < *valueNameLength;
    const bool dataFits = data == nullptr || value.data.size() <= *dataSize;
    // The data size is reported even on ERROR_MORE_DATA, so a caller can grow its buffer and
    // retry; the name length is left as passed. Example: "EDID" needs *valueNameLength of at least
    // 5.
    if (dataSize != nullptr) {
        *dataSize = static_cast<DWORD>(value.data.size());
    }
    if (!nameFits || !dataFits) {
        return ERROR_MORE_DATA;
    }
    value.name.copy(valueName, value.name.size());
    valueName[value.name.size()] = 0;
    *valueNameLength = static_cast<DWORD>(value.name.size());
    if (type != nullptr) {
        *type = value.type;
    }
    if (data != nullptr) {
        std::copy(value.data.begin(), value.data.end(), data);
    }
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    // The kind check keeps RegCloseKey from closing a handle that belongs to another API.
    if (!LookupHandleAs<RegistryKey>(key)) {
        return ERROR_INVALID_HANDLE;
    }
    CloseHandle(key);
    return ERROR_SUCCESS;
}
