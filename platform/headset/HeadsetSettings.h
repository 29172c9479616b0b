// The simulated headset's settings, taken from the environment.
#pragma once

#include "KestClient.h"

#include <string_view>

namespace Kest::Sim {

// True when the variable is set to exactly "1".
bool SwitchIsOn(const char* name);

// "x,y,z,w" as four finite numbers with a non-zero length, normalised; anything else gives the identity.
HeadsetQuaternion ParseOrientation(std::string_view text);

// KEST_SIM_HEAD_ORIENTATION, or the identity when it is unset or malformed.
HeadsetQuaternion OrientationFromEnvironment();

} // namespace Kest::Sim
