/*
 * Storage for the headset monitor's rectangle and flag, initially empty.
 */
#include "HmdMonitor.h"

namespace Kest {

RECT HmdMonitorRect = {0, 0, 0, 0};
bool HmdMonitorFound = false;

} // namespace Kest
