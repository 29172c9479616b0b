// Simulated Direct3D failures: KEST_SIM_D3D11_FAIL names the methods that fail, so callers' failure paths
// run.
#pragma once

namespace kest::d3d11 {

// True when `method` (e.g. "CreateTexture2D") is in the comma-separated list of KEST_SIM_D3D11_FAIL, read at
// each call (through kest_platform/setting_overrides.h) so that tests can change it while running.
bool ShouldFail(const char* method);

} // namespace kest::d3d11
