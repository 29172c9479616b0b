// The configuration store: the built-in defaults overlaid by the configuration file, read once on the first
// lookup. Values are strings; the getters convert them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ConfigDefaults.h"
#include "ConfigFile.h"
#include "ConfigValueParsing.h"

namespace Kest {

// The file's value, else the default; valid for the life of the process. Throws std::runtime_error
// "no such key" for an unknown key and passes on a failed load, which the next lookup tries again.
const std::string& GetConfigValue(const std::string& key);

// std::string passes errors through unchanged; int and bool throw
// "error getting config value " + key + ": " + reason.
template <typename T>
T GetConfig(const std::string& key);
template <>
std::string GetConfig<std::string>(const std::string& key);
template <>
int GetConfig<int>(const std::string& key);
template <>
bool GetConfig<bool>(const std::string& key);

// The value as a list of hexadecimal numbers. Throws "error getting config list " + key + ": " + reason.
std::vector<uint16_t> GetConfigList(const std::string& key);

} // namespace Kest
