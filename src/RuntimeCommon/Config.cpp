/*
 * Serves configuration lookups. The first lookup loads the file into a heap map under
 * double-checked locking, and later lookups read that map without a lock. A key the file does not
 * set falls back to the defaults. The typed getters parse the string and wrap parse errors with
 * the key's name.
 */
#include "Config.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace Kest {

namespace {

// Made once by the first lookup and never destroyed, so references handed out stay valid until the process
// ends. A load that throws stores nothing; the next lookup loads again.
const ConfigMap& LoadedValues() {
    static std::atomic<const ConfigMap*> loaded{nullptr};
    static std::mutex loadMutex;
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished map.
    if (const ConfigMap* values = loaded.load(std::memory_order_acquire)) {
        return *values;
    }
    std::lock_guard lock(loadMutex);
    // Checked again under the lock, because another thread may have finished the load while this
    // one waited.
    if (const ConfigMap* values = loaded.load(std::memory_order_relaxed)) {
        return *values;
    }
    // The load runs under the lock, so simultaneous first lookups share one read of the file.
    const ConfigMap* values = new ConfigMap(LoadConfigFile());
    loaded.store(values, std::memory_order_release);
    return *values;
}

} // namespace

const std::string& GetConfigValue(const std::string& key) {
    const ConfigMap& loaded = LoadedValues();
    if (auto it = loaded.find(key); it != loaded.end()) {
        return it->second;
    }
    const ConfigMap& defaults = ConfigDefaults();
    if (auto it = defaults.find(key); it != defaults.end()) {
        return it->second;
    }
    // Reached only for a key in neither table, so any key listed in the defaults never throws
    // here.
    throw std::runtime_error("no such key");
}

template <>
std::string GetConfig<std::string>(const std::string& key) {
    return GetConfigValue(key);
}

template <>
int GetConfig<int>(const std::string& key) {
    try {
        return ParseInt(GetConfigValue(key));
    } catch (const std::exception& error) {
        throw std::runtime_error("error getting config value " + key + ": " + error.what());
    }
}

template <>
bool GetConfig<bool>(const std::string& key) {
    try {
        return ParseBool(GetConfigValue(key));
    } catch (const std::exception& error) {
        throw std::runtime_error("error getting config value " + key + ": " + error.what());
    }
}

std::vector<uint16_t> GetConfigList(const std::string& key) {
    try {
        return ParseHexList(GetConfigValue(key));
    } catch (const std::exception& error) {
        throw std::runtime_error("error getting config list " + key + ": " + error.what());
    }
}

} // namespace Kest
