// The command line of bench_floor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kest_floor {

struct Options {
    uint32_t width = 1280;
    uint32_t height = 720;
    double seconds = 10.0;
    double clientHz = 90.0; // how often the client delivers a frame
    uint8_t color[3] = {0x33, 0x99, 0xcc};
    std::string timesPath;   // per turn: the steady clock when shown and the turn's time, nanoseconds
    std::string comparePath; // a PNG of the compositor's window to compare the last frame with
};

extern const char* const kUsage;

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

} // namespace kest_floor
