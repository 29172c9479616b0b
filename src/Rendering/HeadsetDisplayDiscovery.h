// Finding the headset among the desktop's monitors by the name in its EDID: the display devices give each
// active monitor's hardware id, SetupAPI's monitor devices of that id give the EDID from their registry key,
// and the desktop's monitor list gives the matched output's rectangle (HmdMonitor.h).
#pragma once

#include <string>

#include <windows.h>

namespace Kest {

// Whether a present SetupAPI monitor device of that hardware id has that EDID monitor name. When several
// devices share the id, the last one examined answers.
bool MatchMonitorEdidName(const std::wstring& hardwareId, const std::string& name);

// Whether the key's "EDID" value names that monitor.
bool ReadEdidMonitorName(HKEY deviceKey, const std::string& name);

// EnumDisplayMonitors callback; data is the matched output's device name (const WCHAR*). Prints one console
// line per monitor and records the one whose device name equals the output's. Always continues.
BOOL CALLBACK MonitorEnumCallback(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

} // namespace Kest
