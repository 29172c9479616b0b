// The running executable's path: the program finds its own files relative to its folder.
#pragma once

#include <string>

namespace Kest {

// UTF-8; with withFileName false the folder, ending in PATH_SEPARATOR. Throws std::runtime_error
// "Unable to get exe path" when the path cannot be had or is 260 UTF-16 units or longer.
std::string GetExePath(bool withFileName);

} // namespace Kest
