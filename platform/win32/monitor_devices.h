// What the display devices, SetupAPI and the registry tell about the X server's outputs: display output i is
// RandR output i, named \\.\DISPLAY<i+1>; a connected output has one monitor, whose ids are built from its
// EDID as Windows builds them. Every call reads the outputs anew.
#pragma once

#include <string>

#include "kest_platform/display_outputs.h"
#include "windef.h"

namespace kest::platform {

// "\\.\DISPLAY<index + 1>".
std::wstring DisplayDeviceName(size_t index);

// The monitor's Plug and Play model id from EDID bytes 8 to 11: three maker letters of five bits each (bytes
// 8 and 9, big-endian) and the product code (bytes 10 and 11, little-endian) as four upper-case hexadecimal
// digits. "Default_Monitor" without an EDID or with one shorter than 12 bytes.
std::wstring MonitorHardwareIdOf(const DisplayOutput& output);

// "MONITOR\<hardware id>\{4d36e96e-e325-11ce-bfc1-08002be10318}\<index, four digits>".
std::wstring MonitorDeviceId(const DisplayOutput& output, size_t index);

// "DISPLAY\<hardware id>\<unique per output>": the id of the monitor's SetupAPI device.
std::wstring MonitorInstanceId(const DisplayOutput& output, size_t index);

// Text from the X server (UTF-8 bytes) as one UTF-16 unit per WCHAR.
std::wstring WideFromX(const std::string& text);

// Copies text into a fixed WCHAR array, cut to fit, always terminated.
void CopyWide(const std::wstring& text, WCHAR* out, size_t capacity);

} // namespace kest::platform
