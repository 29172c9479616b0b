/*
 * Turns the test client's argument list into an Options value, starting from the struct's defaults
 * and letting each recognised option overwrite one field, so a repeated option keeps its last
 * value. Options listed in takesValue consume the following argument. The first unknown option,
 * missing value or malformed value stops parsing and leaves a message in error. A guid is
 * generated only after the loop, and only when none was given.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kest_test_client {

const char kUsage[] = "usage: kest-test-client [--guid TEXT] [--version N] [--type "
                      "base|overlay-world|overlay-screen|diagnostic]\n"
                      "                        [--color RRGGBB] [--pattern] [--orientation x,y,z,w] "
                      "[--frames N] [--no-heartbeat]\n";

namespace {

// Builds random text in the layout of a version 4 UUID: the third group's top nibble is forced to
// 4 and the fourth group's top two bits to 10, and the 36 characters fit the 40-byte buffer.
std::string FreshGuid() {
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-%08x%04x", random(), random() & 0xFFFF,
                  (random() & 0x0FFF) | 0x4000, (random() & 0x3FFF) | 0x8000, random(), random() & 0xFFFF);
    return text;
}

// Accepts only a decimal string with nothing after it. Empty text is refused because strtoull
// would leave end on the terminator and yield 0, and a leading minus because strtoull would wrap
// it to a huge value.
bool ParseUnsigned(const char* text, uint64_t& value) {
    if (*text == '\0' || *text == '-') {
        return false;
    }
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return *end == '\0';
}

} // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    Options options;
    bool guidGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool takesValue = option == "--guid" || option == "--version" || option == "--type" ||
                                option == "--color" || option == "--orientation" || option == "--frames" ||
                                option == "--hang";
        // A value option in last position has nothing to consume, so this is checked before
        // argv[++i] reads past the arguments.
        if (takesValue && i + 1 >= argc) {
            error = option + " needs a value";
            return std::nullopt;
        }
        const char* value = takesValue ? argv[++i] : nullptr;
        uint64_t number = 0;
        if (option == "--guid") {
            options.guid = value;
            // Tracked by a flag rather than by emptiness, so an explicit empty guid is kept.
            guidGiven = true;
        } else if (option == "--version") {
            // Any 32-bit value: -1 is the very large version 4294967295.
            char* end = nullptr;
            const long long parsed = std::strtoll(value, &end, 10);
            // The empty test matters because strtoll on empty text also leaves end on the
            // terminator. With -2, parsed is within range and the cast gives 4294967294.
            if (*value == '\0' || *end != '\0' || parsed < INT32_MIN || parsed > UINT32_MAX) {
                error = "--version takes a 32-bit number";
                return std::nullopt;
            }
            options.version = static_cast<uint32_t>(parsed);
        } else if (option == "--type") {
            const std::string type = value;
            if (type == "base") {
                options.clientType = 0;
            } else if (type == "overlay-world") {
                options.clientType = 0x10000;
            } else if (type == "overlay-screen") {
                options.clientType = 0x20000;
            } else if (type == "diagnostic") {
                options.clientType = 0x30000;
            } else {
                error = "unknown client type " + type;
                return std::nullopt;
            }
        } else if (option == "--color") {
            unsigned int rgb = 0;
            char rest = 0;
            // The trailing %c is only filled when characters follow the six digits, so a count of
            // exactly 1 means nothing is left over. Example: FF8000 gives 255, 128, 0.
            if (std::strlen(value) != 6 || std::sscanf(value, "%6x%c", &rgb, &rest) != 1) {
                error = "--color takes RRGGBB in hexadecimal";
                return std::nullopt;
            }
            options.color[0] = static_cast<uint8_t>(rgb >> 16);
            options.color[1] = static_cast<uint8_t>(rgb >> 8);
            options.color[2] = static_cast<uint8_t>(rgb);
        } else if (option == "--pattern") {
            options.pattern = true;
        } else if (option == "--orientation") {
            float* q = options.orientation;
            char rest = 0;
            // The trailing %c rejects extra text, so exactly four comma-separated numbers are
            // required.
            if (std::sscanf(value, "%f,%f,%f,%f%c", &q[0], &q[1], &q[2], &q[3], &rest) != 4) {
                error = "--orientation takes x,y,z,w";
                return std::nullopt;
            }
        } else if (option == "--frames") {
            if (!ParseUnsigned(value, number)) {
                error = "--frames takes a count";
                return std::nullopt;
            }
            options.frames = number;
        } else if (option == "--hang") {
            options.hang = value;
            // The value is stored before it is checked, but a rejected value is never used because
            // parsing then returns nullopt.
            if (options.hang != "key" && options.hang != "key-beating" && options.hang != "lock") {
                error = "--hang takes key, key-beating or lock";
                return std::nullopt;
            }
        } else if (option == "--no-heartbeat") {
            options.heartbeat = false;
        } else {
            error = "unknown option " + option;
            return std::nullopt;
        }
    }
    if (!guidGiven) {
        options.guid = FreshGuid();
    }
    return options;
}

} // namespace kest_test_client
