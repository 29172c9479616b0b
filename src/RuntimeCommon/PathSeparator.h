// The one place that knows the platform's path separator: the executable's folder and the configuration
// folder are split and joined at it.
#pragma once

namespace Kest {

#ifdef _WIN32
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr char PATH_SEPARATOR = '/';
#endif

} // namespace Kest
