// Layer-internal: the Vulkan validation layer's reports, counted so that tests fail on any of them.
//
// With KEST_VK_VALIDATION=1 in the environment the layer enables VK_LAYER_KHRONOS_validation; each warning or
// error it reports is counted, passed to the hook when one is set, and written to stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kest::platform {

// Warnings and errors reported by the validation layer since the process started.
uint64_t ValidationMessageCount();

// Called, from whichever thread Vulkan reports on, with each message; an empty function removes the hook.
void SetValidationMessageHook(std::function<void(const std::string& message)> hook);

} // namespace kest::platform
