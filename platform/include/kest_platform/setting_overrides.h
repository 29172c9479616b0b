// Layer-internal: the settings that the layer and the simulated libraries read from environment variables
// (KEST_SIM_*, KEST_SYSTEM_DIR, PROGRAMDATA, ...), each of which a test may override within its process.
//
// A test cannot write the environment itself once the process has a second thread: POSIX makes setenv,
// unsetenv and putenv unsafe beside any reader, and the Vulkan driver's queue thread reads the environment at
// every submission. An override lives in this library (one table for the process, shared by the libraries
// loaded into it) and is read before the environment. The product sets none; it reads the environment as
// before.
#pragma once

#include <optional>
#include <string>

namespace kest::platform {

// The setting `name`: this process's override of it when there is one, else the environment variable of that
// name; nullopt when unset. Any thread.
std::optional<std::string> ReadSetting(const char* name);

// Overrides the setting `name` in this process: `value`, or unset (whatever the environment holds) when
// `value` is null. Any thread; a reader sees the old or the new value whole.
void SetSettingOverride(const char* name, const char* value);

// Drops the override of `name`: the environment counts again.
void RemoveSettingOverride(const char* name);

// True while `name` is overridden (so that a scoped override can put back the one it replaced).
bool HasSettingOverride(const char* name);

} // namespace kest::platform
