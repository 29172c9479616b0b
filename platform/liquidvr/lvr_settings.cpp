/*
 * Turns the simulated LiquidVR variables into an LvrSettings. The display setting is a list of
 * displays separated by ';', and each display is a comma list of key=value items applied over its
 * defaults. The vblank rate, failure overrides and trace path come next, each with a default when
 * the variable is unset. The first malformed value ends the read with nothing returned and an
 * error naming the variable. Without the display setting, the single default display from
 * LvrSettings remains.
 */
#include "lvr_settings.h"

#include <cstdlib>

#include "kest_platform/setting_overrides.h"

namespace kest::sim {

namespace {

// Accepts whatever ParseInteger accepts, but only in the range 0 to 0xFFFF. On rejection, `code`
// keeps its previous value.
bool ParseCode(const std::string& value, uint16_t& code) {
    const std::optional<int64_t> parsed = ParseInteger(value);
    if (!parsed || *parsed < 0 || *parsed > 0xFFFF) {
        return false;
    }
    code = static_cast<uint16_t>(*parsed);
    return true;
}

// Items are applied in order onto `display`, which starts at its defaults. A key that is left out
// keeps its default, and a repeated key keeps its last value. For example, "kind=1,direct=off"
// gives kind 1 and directMode false, with the rest as default.
bool ParseDisplay(const std::string& text, LvrDisplaySetting& display, std::string& error) {
    for (const std::string& item : SplitTrimmed(text, ',')) {
        const size_t equals = item.find('=');
        // An item without '=' becomes a key with an empty value. "name" alone sets an empty name,
        // while "direct" alone fails as bad direct "".
        const std::string key = equals == std::string::npos ? item : item.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        bool good = true;
        if (key == "name") {
            display.name = value;
        } else if (key == "kind") {
            // Only the exact strings "0", "1" and "2" are accepted. value[0] is read only once
            // that check passes, so an empty value is never indexed.
            good = value == "0" || value == "1" || value == "2";
            display.kind = good ? static_cast<uint32_t>(value[0] - '0') : 0;
        } else if (key == "direct") {
            good = value == "on" || value == "off";
            display.directMode = value == "on";
        } else if (key == "code1") {
            good = ParseCode(value, display.code1);
        } else if (key == "code2") {
            good = ParseCode(value, display.code2);
        } else if (key == "mode") {
            good = ParseSize(value, display.width, display.height);
        } else {
            error = "unknown item \"" + item + "\"";
            return false;
        }
        if (!good) {
            error = "bad " + key + " \"" + value + "\"";
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<LvrSettings> ReadLvrSettings(std::string& error) {
    LvrSettings settings;
    if (const std::optional<std::string> text = kest::platform::ReadSetting("KEST_SIM_LVR_DISPLAYS")) {
        // Displays listed in the variable replace the default display instead of being added after
        // it.
        settings.displays.clear();
        for (const std::string& part : SplitTrimmed(*text, ';')) {
            LvrDisplaySetting display;
            if (!ParseDisplay(part, display, error)) {
                error = "KEST_SIM_LVR_DISPLAYS: " + error;
                return std::nullopt;
            }
            settings.displays.push_back(display);
        }
    }
    const std::string hz = EnvironmentOr("KEST_SIM_LVR_VBLANK_HZ", "90");
    const std::optional<int64_t> rate = ParseInteger(hz);
    // The check happens before the cast to uint32_t, so negative rates never wrap. 0 is accepted
    // as a rate.
    if (!rate || *rate < 0 || *rate > 1000) {
        error = "KEST_SIM_LVR_VBLANK_HZ: bad rate \"" + hz + "\" (0 to 1000)";
        return std::nullopt;
    }
    settings.vblankHz = static_cast<uint32_t>(*rate);
    std::optional<std::map<std::string, FunctionOverride>> overrides =
        ParseOverrides(EnvironmentOr("KEST_SIM_LVR_FAIL", ""), error);
    if (!overrides) {
        error = "KEST_SIM_LVR_FAIL: " + error;
        return std::nullopt;
    }
    settings.overrides = std::move(*overrides);
    settings.tracePath = EnvironmentOr("KEST_SIM_LVR_TRACE", "");
    return settings;
}

} // namespace kest::sim
