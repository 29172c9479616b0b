/* The control function the simulated LiquidVR library exports beside the ones every simulated direct-mode
   library has (sim_direct_mode.h). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How many of the library's reference-counted objects are alive now. */
typedef int32_t (*KestSimLvrLiveObjectsFunction)(void);
#define KEST_SIM_LVR_LIVE_OBJECTS "KestSimLvrLiveObjects"

#ifdef __cplusplus
}
#endif
