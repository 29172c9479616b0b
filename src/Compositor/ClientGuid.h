// What a client's GUID may be, and how log lines show it. The GUID names the client's shared-memory objects,
// so it must make a valid, unambiguous name on every platform.
#pragma once

#include <cstddef>
#include <string>

namespace Kest {

inline constexpr size_t kMaxGuidBytes = 128;

// Why the GUID cannot name a client, or null when it can. The empty GUID is accepted.
const char* GuidRefusal(const std::string& guid);

// The GUID for a log line: bytes outside printable ASCII written as \xNN, cut after kMaxGuidBytes bytes.
std::string GuidForLog(const std::string& guid);

} // namespace Kest
