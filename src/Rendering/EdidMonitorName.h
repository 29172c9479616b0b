// The two steps of headset display discovery that need no Windows call: the hardware id inside a monitor's
// device id, and the monitor name that an EDID base block carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kest {

// "MONITOR\<hardware id>\..." -> "<hardware id>": from index 8 up to the first backslash at index 9 or later,
// or to the end. Empty when the device id is too short to hold one.
std::wstring MonitorHardwareId(const std::wstring& deviceId);

// Whether one of the four descriptors of the EDID (offsets 54, 72, 90, 108) is a monitor-name descriptor
// whose text equals name exactly. The text is the 13 name bytes cut at the first line feed, without trailing
// blanks; a descriptor that does not lie wholly within length is not read.
bool EdidNamesMonitor(const uint8_t* edid, size_t length, const std::string& name);

} // namespace Kest
