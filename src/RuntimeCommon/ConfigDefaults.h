// The built-in configuration: every known key with its default value.
#pragma once

#include <map>
#include <string>

namespace Kest {

using ConfigMap = std::map<std::string, std::string>;

// The known keys and their defaults; never destroyed, so lookups from late threads stay valid.
const ConfigMap& ConfigDefaults();

// The same table, for code that names it directly.
extern const ConfigMap& CONFIG_DEFAULTS;

} // namespace Kest
