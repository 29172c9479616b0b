/*
 * Reads the imaging test switches through the platform's setting overrides each time they are
 * asked for, caching nothing, so a changed setting takes effect at the next call.
 */
#include "settings.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "kest_platform/setting_overrides.h"

namespace kest::wic {

namespace {

constexpr uint64_t kFramePixelCap = uint64_t{1} << 28;

bool IsOne(const char* name) {
    return kest::platform::ReadSetting(name) == "1";
}

} // namespace

bool TestCodecEnabled() {
    return IsOne("KEST_SIM_WIC_TEST_CODEC");
}

bool Factory2Refused() {
    return IsOne("KEST_SIM_WIC_FACTORY");
}

uint64_t MaxFramePixels() {
    const std::optional<std::string> setting = kest::platform::ReadSetting("KEST_SIM_WIC_MAX_PIXELS");
    if (!setting || setting->empty()) {
        return kFramePixelCap;
    }
    const char* value = setting->c_str();
    char* end = nullptr;
    const unsigned long long lowered = std::strtoull(value, &end, 10);
    // An unset, empty or negative value, or one with trailing text such as "12abc", keeps the 2^28
    // cap. A valid number can only lower it: "1000" gives 1000, and "999999999999" gives 2^28.
    if (*end != '\0' || value[0] == '-') {
        return kFramePixelCap;
    }
    return lowered < kFramePixelCap ? lowered : kFramePixelCap;
}

} // namespace kest::wic
