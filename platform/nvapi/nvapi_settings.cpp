/*
 * Builds the simulated library's settings from environment values: a semicolon-separated list of
 * displays, each a comma-separated list of key=value items, then the vblank rate, the per-function
 * overrides, the hook choice and the trace path. ReadNvSettings starts from the header's defaults
 * and replaces each part it reads. The first malformed value stops reading, and the caller gets an
 * error text prefixed with the variable's name.
 */
#include "nvapi_settings.h"

#include <cstdint>
#include <cstdlib>

#include "kest_platform/setting_overrides.h"

namespace kest::sim {

namespace {

// Only the size is parsed here, in the WIDTHxHEIGHT form the error below names; the colour format
// is per display, not per mode.
bool ParseMode(const std::string& text, NvDisplayModeSetting& mode) {
    return ParseSize(text, mode.width, mode.height);
}

// Items apply in order to a display that starts from the header's defaults, so keys not given keep
// them and a repeated key keeps its last value. An item without '=' gets an empty value, so a bare
// "name" or a "state" other than enabled or capable fails as an unknown item.
bool ParseDisplay(const std::string& text, NvDisplaySetting& display, std::string& error) {
    for (const std::string& item : SplitTrimmed(text, ',')) {
        const size_t equals = item.find('=');
        const std::string key = equals == std::string::npos ? item : item.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        if (key == "vendor") {
            const std::optional<int64_t> vendor = ParseInteger(value);
            // Vendor ids are limited to 16 bits, 0 to 0xFFFF.
            if (!vendor || *vendor < 0 || *vendor > 0xFFFF) {
                error = "bad vendor \"" + value + "\"";
                return false;
            }
            display.vendorId = static_cast<uint32_t>(*vendor);
        } else if (key == "name" && !value.empty()) {
            display.name = value;
        } else if (key == "modes") {
            // A "modes" item replaces the default list rather than adding to it; an empty value
            // leaves the display with no modes, which acquisition later refuses.
            display.modes.clear();
            // Modes are space-separated and the first becomes current, e.g. "modes=1920x1080
            // 960x1080" gives two modes with 1920x1080 current; empty pieces from doubled spaces
            // are skipped.
            for (const std::string& mode : SplitTrimmed(value, ' ')) {
                if (mode.empty()) {
                    continue;
                }
                NvDisplayModeSetting parsed;
                if (!ParseMode(mode, parsed)) {
                    error = "bad mode \"" + mode + "\" (WIDTHxHEIGHT)";
                    return false;
                }
                display.modes.push_back(parsed);
            }
        } else if (key == "format") {
            const std::optional<int64_t> format = ParseInteger(value);
            if (!format || *format < 0 || *format > UINT32_MAX) {
                error = "bad format \"" + value + "\"";
                return false;
            }
            display.colorFormat = static_cast<uint32_t>(*format);
        } else if (key == "state" && (value == "enabled" || value == "capable")) {
            display.enabled = value == "enabled";
        } else {
            error = "unknown item \"" + item + "\"";
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<NvSettings> ReadNvSettings(std::string& error) {
    NvSettings settings;
    if (const std::optional<std::string> text = kest::platform::ReadSetting("KEST_SIM_NVAPI_DISPLAYS")) {
        // When the variable is set, its list replaces the single default display.
        settings.displays.clear();
        for (const std::string& part : SplitTrimmed(*text, ';')) {
            NvDisplaySetting display;
            if (!ParseDisplay(part, display, error)) {
                error = "KEST_SIM_NVAPI_DISPLAYS: " + error;
                return std::nullopt;
            }
            settings.displays.push_back(display);
        }
    }
    const std::string hz = EnvironmentOr("KEST_SIM_NVAPI_VBLANK_HZ", "90");
    const std::optional<int64_t> rate = ParseInteger(hz);
    // The rate must lie from 0 to 1000 and defaults to 90.
    if (!rate || *rate < 0 || *rate > 1000) {
        error = "KEST_SIM_NVAPI_VBLANK_HZ: bad rate \"" + hz + "\" (0 to 1000)";
        return std::nullopt;
    }
    settings.vblankHz = static_cast<uint32_t>(*rate);
    std::optional<std::map<std::string, FunctionOverride>> overrides =
        ParseOverrides(EnvironmentOr("KEST_SIM_NVAPI_FAIL", ""), error);
    if (!overrides) {
        error = "KEST_SIM_NVAPI_FAIL: " + error;
        return std::nullopt;
    }
    settings.overrides = std::move(*overrides);
    const std::string hooks = EnvironmentOr("KEST_SIM_NVAPI_HOOKS", "both");
    if (hooks != "none" && hooks != "before" && hooks != "after" && hooks != "both") {
        error = "KEST_SIM_NVAPI_HOOKS: expected none, before, after or both, got \"" + hooks + "\"";
        return std::nullopt;
    }
    // "both", the default, turns on both hooks; "none" turns off both.
    settings.beforeHook = hooks == "before" || hooks == "both";
    settings.afterHook = hooks == "after" || hooks == "both";
    settings.tracePath = EnvironmentOr("KEST_SIM_NVAPI_TRACE", "");
    return settings;
}

} // namespace kest::sim
