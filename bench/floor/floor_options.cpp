/*
 * Turns bench_floor's flag/value pairs into Options. It starts from the struct's defaults and
 * overwrites one field per flag, so a flag given twice keeps its last value. Parsing stops at the
 * first unknown flag, missing value or bad value, and reports it in `error`.
 */
#include "floor_options.h"

#include <cstdlib>
#include <string_view>

namespace kest_floor {

const char* const kUsage =
    "usage: bench_floor [--size WIDTHxHEIGHT] [--seconds S] [--client-hz HZ] [--color RRGGBB]\n"
    "                   [--times FILE] [--compare CAPTURE.png]\n";

namespace {

// The whole text must be read, and the value must lie strictly between 0 and 1e6.
bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && value > 0.0 && value < 1e6;
}

// Splits at the first 'x': "1920x1080" gives 1920 and 1080. Fractions are truncated. The width
// must be at least 2 so that each half of the side-by-side display has a pixel column.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    double w = 0.0;
    double h = 0.0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x), w) || !ParseNumber(text.substr(x + 1), h) ||
        w < 2.0 || h < 1.0 || w > 16384.0 || h > 16384.0) {
        return false;
    }
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

// Exactly six hex digits, two per channel: "3399cc" gives 0x33, 0x99 and 0xcc.
bool ParseColor(const std::string& text, uint8_t color[3]) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        color[c] = uint8_t(std::strtoul(text.substr(size_t(c) * 2, 2).c_str(), nullptr, 16));
    }
    return true;
}

} // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Every flag takes a value, so a flag in last place is an error.
        if (i + 1 >= argc) {
            error = "missing value after " + std::string(name);
            return std::nullopt;
        }
        const std::string value = argv[++i];
        bool good = true;
        if (name == "--size") {
            good = ParseSize(value, options.width, options.height);
        } else if (name == "--seconds") {
            good = ParseNumber(value, options.seconds);
        } else if (name == "--client-hz") {
            good = ParseNumber(value, options.clientHz);
        } else if (name == "--color") {
            good = ParseColor(value, options.color);
        } else if (name == "--times") {
            options.timesPath = value;
        } else if (name == "--compare") {
            options.comparePath = value;
        } else {
            error = "unknown option " + std::string(name);
            return std::nullopt;
        }
        if (!good) {
            error = "bad value for " + std::string(name) + ": " + value;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace kest_floor
