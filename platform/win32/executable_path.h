// Layer-internal: where the running program lies, for GetModuleFileNameW, the system folder and the library
// search.
#pragma once

#include <string>

namespace kest::platform {

// The executable's path from /proc/self/exe (its bytes as UTF-8); false when it cannot be read.
bool ReadExecutablePath(std::string& path);

// The folder holding the executable, without a trailing '/'; empty when the path cannot be read.
std::string ExecutableFolder();

} // namespace kest::platform
