// The test client's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kest_test_client {

struct Options {
    std::string guid;       // a fresh one when not given
    uint32_t version = 7;   // the newest protocol version
    int32_t clientType = 0; // base
    uint8_t color[3] = {255, 0, 255};
    bool pattern = false;
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::optional<uint64_t> frames; // announce this many frames, then only beat
    bool heartbeat = true;
    // For tests of a client that dies at a bad moment: after the first frame, hold the key of left texture 0
    // ("key") or the left eye block's lock ("lock"), announce another frame and hang until killed.
    std::string hang;
};

// Nullopt, with the reason in `error`, for a command line that cannot be used.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

extern const char kUsage[];

} // namespace kest_test_client
