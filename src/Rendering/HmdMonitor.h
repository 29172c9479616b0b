// Where display discovery found the headset monitor, for the window that covers it. Process-wide; written
// only before the window is made, on the thread that makes it.
#pragma once

#include <windows.h>

namespace Kest {

// The headset monitor's rectangle in desktop coordinates; all zero until a monitor is matched.
extern RECT HmdMonitorRect;
// Set together with HmdMonitorRect; never cleared.
extern bool HmdMonitorFound;

} // namespace Kest
