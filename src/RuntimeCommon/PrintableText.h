// Text from outside the process (a configuration value, a client's GUID) as a report shows it, so that binary
// bytes cannot garble the console or a log line.
#pragma once

#include <cstddef>
#include <string>

namespace Kest {

inline bool IsPrintableAscii(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// The first `maxBytes` bytes of `text`: printable ASCII as it is, every other byte as \xNN. A caller that cut
// the text says so in its own words.
std::string PrintableText(const std::string& text, size_t maxBytes);

} // namespace Kest
