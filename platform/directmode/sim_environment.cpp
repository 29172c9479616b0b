/*
 * Text helpers for settings. SplitTrimmed cuts a list, ParseInteger reads one number, and
 * ParseSize and ParseOverrides are built on those two, so ParseInteger's rule that the whole
 * string must be consumed applies to every number in a size or an override.
 */
#include "sim_environment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "kest_platform/setting_overrides.h"

namespace kest::sim {

std::string EnvironmentOr(const char* name, const std::string& fallback) {
    return kest::platform::ReadSetting(name).value_or(fallback);
}

std::vector<std::string> SplitTrimmed(const std::string& text, char separator) {
    std::vector<std::string> parts;
    // Blank text gives no parts. Otherwise empty parts are kept: "a,,b" gives "a", "" and "b".
    if (text.find_first_not_of(" \t") == std::string::npos) {
        return parts;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t first = part.find_first_not_of(" \t");
        const size_t last = part.find_last_not_of(" \t");
        parts.push_back(first == std::string::npos ? std::string() : part.substr(first, last - first + 1));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::optional<int64_t> ParseInteger(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // Base 16 is used only with a 0x or 0X prefix followed by at least one more character. "0x"
    // alone is parsed in base 10, stops at the x, and fails the end check.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // errno catches overflow, and the end check refuses any trailing text. Leading whitespace is
    // still accepted by strtoll.
    const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
    if (errno != 0 || end != begin + text.size() || (hex && text.size() == 2)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(value);
}

bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    // Splits at the first lowercase x, so "1920x1080" gives 1920 and 1080. A hexadecimal width
    // cannot be written, because its own x comes first.
    const size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    const std::optional<int64_t> w = ParseInteger(text.substr(0, x));
    const std::optional<int64_t> h = ParseInteger(text.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > 16384 || *h > 16384) {
        return false;
    }
    width = static_cast<uint32_t>(*w);
    height = static_cast<uint32_t>(*h);
    return true;
}

std::optional<std::map<std::string, FunctionOverride>> ParseOverrides(const std::string& text,
                                                                      std::string& error) {
    std::map<std::string, FunctionOverride> overrides;
    for (const std::string& item : SplitTrimmed(text, ',')) {
        const size_t equals = item.find('=');
        // Empty items, such as one left by a trailing comma, also fail here.
        if (equals == std::string::npos || equals == 0) {
            error = "expected Name=status or Name=null, got \"" + item + "\"";
            return std::nullopt;
        }
        const std::string name = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        FunctionOverride entry;
        if (value == "null") {
            entry.null = true;
        } else if (const std::optional<int64_t> status = ParseInteger(value);
                   status && *status >= INT32_MIN && *status <= INT32_MAX) {
            entry.status = static_cast<int32_t>(*status);
        } else {
            error = "bad status \"" + value + "\" for " + name;
            return std::nullopt;
        }
        // A repeated name keeps its last entry.
        overrides[name] = entry;
    }
    return overrides;
}

} // namespace kest::sim
