/*
 * Reads named settings from the environment, with an in-process table of overrides taking
 * precedence. An override holds either a value or an explicit unset, which hides an environment
 * variable of that name; removing the override restores the environment's value. Writers change
 * the table under its mutex and then publish its size, which ReadSetting checks before taking the
 * lock at all.
 */
#include "kest_platform/setting_overrides.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace kest::platform {
namespace {

struct Overrides {
    std::mutex lock;
    // Guarded by `lock`. A null value stands for "unset".
    std::map<std::string, std::optional<std::string>, std::less<>> values;
    // How many entries `values` holds, so that a process without overrides (the product) never takes the
    // lock.
    std::atomic<size_t> count{0};
};

Overrides& TheOverrides() {
    static Overrides* const overrides = new Overrides; // never destroyed: read until the process ends
    return *overrides;
}

} // namespace

std::optional<std::string> ReadSetting(const char* name) {
    Overrides& overrides = TheOverrides();
    // This acquire pairs with the writers' release stores; a zero count skips the lock and the
    // map.
    if (overrides.count.load(std::memory_order_acquire) != 0) {
        std::lock_guard guard(overrides.lock);
        if (const auto found = overrides.values.find(std::string_view(name));
            found != overrides.values.end()) {
            // An override set to null returns nullopt here, without falling back to the
            // environment.
            return found->second;
        }
    }
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void SetSettingOverride(const char* name, const char* value) {
    Overrides& overrides = TheOverrides();
    std::lock_guard guard(overrides.lock);
    // Replaces any existing entry, so each name has at most one override.
    overrides.values.insert_or_assign(name,
                                      value == nullptr ? std::nullopt : std::optional<std::string>(value));
    // Stored while still holding the lock, after the map changed, so readers never see a count
    // older than a finished write.
    overrides.count.store(overrides.values.size(), std::memory_order_release);
}

void RemoveSettingOverride(const char* name) {
    Overrides& overrides = TheOverrides();
    std::lock_guard guard(overrides.lock);
    if (const auto found = overrides.values.find(std::string_view(name)); found != overrides.values.end()) {
        overrides.values.erase(found);
    }
    // Published even when the name was absent, in which case the count is unchanged.
    overrides.count.store(overrides.values.size(), std::memory_order_release);
}

bool HasSettingOverride(const char* name) {
    Overrides& overrides = TheOverrides();
    std::lock_guard guard(overrides.lock);
    return overrides.values.find(std::string_view(name)) != overrides.values.end();
}

} // namespace kest::platform
