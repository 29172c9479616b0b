#include "settings.h"

#include <cstdlib>
#include <cstring>

namespace kest::wic {

namespace {

constexpr uint64_t kFramePixelCap = uint64_t{1} << 28;

bool IsOne(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace

bool TestCodecEnabled() {
    return IsOne("KEST_SIM_WIC_TEST_CODEC");
}

bool Factory2Refused() {
    return IsOne("KEST_SIM_WIC_FACTORY");
}

uint64_t MaxFramePixels() {
    const char* value = std::getenv("KEST_SIM_WIC_MAX_PIXELS");
    if (value == nullptr || *value == '\0') {
        return kFramePixelCap;
    }
    char* end = nullptr;
    const unsigned long long lowered = std::strtoull(value, &end, 10);
    if (*end != '\0' || value[0] == '-') {
        return kFramePixelCap;
    }
    return lowered < kFramePixelCap ? lowered : kFramePixelCap;
}

} // namespace kest::wic
