/*
 * Reads the simulated headset's switches and head orientation from environment variables.
 * SwitchIsOn accepts only the exact text "1". ParseOrientation splits "x,y,z,w" at commas, parses
 * each trimmed part with ParseComponent and normalises the four numbers. Any malformed part, or a
 * length too near zero, gives the identity quaternion instead.
 */
#include "HeadsetSettings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace Kest::Sim {
namespace {

// The identity rotation (w = 1), returned wherever the text is missing or unusable.
constexpr HeadsetQuaternion kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

// Strips spaces, tabs and line breaks at the two ends only; inner blanks stay and make from_chars
// stop early, so "1 2" fails.
std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// from_chars, unlike strtof, ignores the locale; it refuses a leading '+', which people do write.
std::optional<float> ParseComponent(std::string_view text) {
    text = Trim(text);
    // Drops one '+' so "+0.5" parses, but leaves "+-1" whole so from_chars rejects it rather than
    // reading -1; a lone "+" is kept and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // text.empty() catches an all-blank part; ptr != end rejects trailing text such as "0.5x";
    // isfinite rejects "inf" and "nan", which from_chars accepts.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool SwitchIsOn(const char* name) {
    const char* value = std::getenv(name);
    // Only "1" counts: "true", "yes" or " 1" leave the switch off.
    return value != nullptr && std::string_view(value) == "1";
}

HeadsetQuaternion ParseOrientation(std::string_view text) {
    float parts[4];
    for (int i = 0; i < 4; ++i) {
        // The first three parts must each end at a comma and the fourth must not, so "0,0,0" and
        // "0,0,0,1,2" both give the identity.
        const size_t comma = text.find(',');
        const bool last = i == 3;
        if (last != (comma == std::string_view::npos)) {
            return kIdentity;
        }
        const auto value = ParseComponent(text.substr(0, comma));
        if (!value) {
            return kIdentity;
        }
        parts[i] = *value;
        text = last ? std::string_view() : text.substr(comma + 1);
    }
    // Summed in double so that squares of large floats do not overflow; "0,0,3,4" gives length 5
    // and the quaternion (0, 0, 0.6, 0.8).
    const double length = std::sqrt(double(parts[0]) * parts[0] + double(parts[1]) * parts[1] +
                                    double(parts[2]) * parts[2] + double(parts[3]) * parts[3]);
    // The negated test also catches a NaN length; any length at or below 1e-6 has no usable
    // direction and falls back to the identity.
    if (!(length > 1e-6) || !std::isfinite(length)) {
        return kIdentity;
    }
    return {float(parts[0] / length), float(parts[1] / length), float(parts[2] / length),
            float(parts[3] / length)};
}

HeadsetQuaternion OrientationFromEnvironment() {
    const char* value = std::getenv("KEST_SIM_HEAD_ORIENTATION");
    return value == nullptr ? kIdentity : ParseOrientation(value);
}

} // namespace Kest::Sim
