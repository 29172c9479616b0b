/*
 * Builds Windows-style display and monitor names from an output's list index and EDID, and
 * converts text for WCHAR buffers. MonitorHardwareIdOf supplies the middle part of both monitor
 * ids, so outputs whose EDIDs share maker and product differ only in their index-derived suffix.
 */
#include "monitor_devices.h"

#include <cstdio>

#include "stringapiset.h"

namespace kest::platform {

std::wstring DisplayDeviceName(size_t index) {
    return L"\\\\.\\DISPLAY" + std::to_wstring(index + 1);
}

std::wstring MonitorHardwareIdOf(const DisplayOutput& output) {
    const std::vector<uint8_t>& edid = output.edid;
    if (edid.size() < 12) {
        return L"Default_Monitor";
    }
    // Example: bytes 0x04 0x21 and 0x34 0x12 give maker 0x0421, whose five-bit groups 1, 1 and 1
    // read "AAA", and product 0x1234, so the id is "AAA1234".
    const unsigned maker = (static_cast<unsigned>(edid[8]) << 8) | edid[9];
    const unsigned product = edid[10] | (static_cast<unsigned>(edid[11]) << 8);
    std::wstring id;
    for (int shift : {10, 5, 0}) {
        id += static_cast<wchar_t>(L'A' - 1 + ((maker >> shift) & 0x1F));
    }
    char digits[5];
    std::snprintf(digits, sizeof(digits), "%04X", product);
    for (const char* d = digits; *d != 0; ++d) {
        id += static_cast<wchar_t>(*d);
    }
    return id;
}

std::wstring MonitorDeviceId(const DisplayOutput& output, size_t index) {
    char digits[16];
    // Index 3 gives "0003"; larger indices simply use more digits.
    std::snprintf(digits, sizeof(digits), "%04zu", index);
    return L"MONITOR\\" + MonitorHardwareIdOf(output) + L"\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\" +
           WideFromX(digits);
}

std::wstring MonitorInstanceId(const DisplayOutput& output, size_t index) {
    // Counts from one, unlike the device id: index 0 ends in "UID1".
    return L"DISPLAY\\" + MonitorHardwareIdOf(output) + L"\\5&KEST&0&UID" + std::to_wstring(index + 1);
}

std::wstring WideFromX(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    return wide;
}

void CopyWide(const std::wstring& text, WCHAR* out, size_t capacity) {
    // Expects a capacity of at least one; a five-character text into capacity 4 keeps three
    // characters plus the terminator.
    const size_t length = text.size() < capacity ? text.size() : capacity - 1;
    text.copy(out, length);
    out[length] = 0;
}

} // namespace kest::platform
