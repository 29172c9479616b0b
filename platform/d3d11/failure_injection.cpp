/*
 * Decides on each call whether a named Direct3D method should fail, by matching it against a
 * comma-separated setting read fresh each time.
 */
#include "failure_injection.h"

#include <optional>
#include <string>
#include <string_view>

#include "kest_platform/setting_overrides.h"

namespace kest::d3d11 {

bool ShouldFail(const char* method) {
    const std::optional<std::string> list = kest::platform::ReadSetting("KEST_SIM_D3D11_FAIL");
    if (!list) {
        return false;
    }
    const std::string_view name(method);
    std::string_view rest(*list);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        // Only spaces are trimmed: "CreateBuffer, CreateTexture2D" yields "CreateTexture2D" as its
        // second item.
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        if (item == name) {
            return true;
        }
        // The last item has no comma after it.
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace kest::d3d11
