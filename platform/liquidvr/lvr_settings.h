// The simulated LiquidVR library's settings, from its KEST_SIM_LVR_* variables (README.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim_environment.h"

namespace kest::sim {

struct LvrDisplaySetting {
    std::string name = "KEST VR";
    uint32_t kind = 2; // the list EnumerateDisplays gives it in: 2, 1 or 0
    bool directMode = true;
    uint16_t code1 = 0xB32C;
    uint16_t code2 = 0x0001;
    uint32_t width = 960;
    uint32_t height = 1080;
};

struct LvrSettings {
    std::vector<LvrDisplaySetting> displays{LvrDisplaySetting{}};
    uint32_t vblankHz = 90;
    std::map<std::string, FunctionOverride> overrides; // by operation name
    std::string tracePath;
};

// The settings, or nothing with `error` telling which variable is malformed and how.
std::optional<LvrSettings> ReadLvrSettings(std::string& error);

} // namespace kest::sim
