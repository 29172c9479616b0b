// The simulated NVIDIA interface library's settings, from its KEST_SIM_NVAPI_* variables (README.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim_environment.h"

namespace kest::sim {

struct NvDisplayModeSetting {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct NvDisplaySetting {
    uint32_t vendorId = 0xB32C;
    std::string name = "KEST VR";
    std::vector<NvDisplayModeSetting> modes{{960, 1080}}; // the first is the current one
    uint32_t colorFormat = 21;
    bool enabled = true; // else only capable of direct mode
};

struct NvSettings {
    std::vector<NvDisplaySetting> displays{NvDisplaySetting{}};
    uint32_t vblankHz = 90;
    std::map<std::string, FunctionOverride> overrides; // by function name
    bool beforeHook = true;
    bool afterHook = true;
    std::string tracePath;
};

// The settings, or nothing with `error` telling which variable is malformed and how.
std::optional<NvSettings> ReadNvSettings(std::string& error);

} // namespace kest::sim
