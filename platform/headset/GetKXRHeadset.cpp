/*
 * Returns a simulated headset, or null when KEST_SIM_HEADSET_MISSING is "1" or when the nothrow
 * allocation fails.
 */
#include "KestClient.h"

#include "HeadsetSettings.h"
#include "SimulatedHeadset.h"

#include <new>

namespace Kest {

IKXRHeadset* GetKXRHeadset() {
    if (Sim::SwitchIsOn("KEST_SIM_HEADSET_MISSING")) {
        return nullptr;
    }
    return new (std::nothrow) Sim::SimulatedHeadset(Sim::OrientationFromEnvironment(),
                                                    Sim::SwitchIsOn("KEST_SIM_HEADSET_INIT_FAILS"));
}

} // namespace Kest
