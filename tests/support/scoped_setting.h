// Overrides a setting of the layer and the simulated libraries (an environment variable they read, such as
// KEST_SIM_D3D11_FAIL) for the life of the object, in this process only; the earlier state comes back after.
// The environment itself is never written: other threads (the Vulkan driver's) read it unguarded. A fresh
// process of the test program (fresh_process.h) runs the test again up to its call, so it makes the same
// overrides; any other child process gets only the environment.
#pragma once

#include <optional>
#include <string>

class ScopedSetting {
public:
    // A null value makes the setting read as unset.
    ScopedSetting(const char* name, const char* value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    std::string name_;
    bool wasOverridden_ = false;
    std::optional<std::string> previous_;
};
