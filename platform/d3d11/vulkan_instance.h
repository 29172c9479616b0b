// The process's Vulkan instance, shared by every device, with the validation layer when it is asked for.
#pragma once

#include <vulkan/vulkan.h>

namespace kest::d3d11 {

struct VulkanInstance {
    VkInstance instance = VK_NULL_HANDLE;
    bool validation = false; // KEST_VK_VALIDATION=1: the Khronos validation layer is on
    bool xlibSurface = false;
};

// Created on first use and kept for the life of the process; null instance when Vulkan is unavailable.
const VulkanInstance& GetVulkanInstance();

} // namespace kest::d3d11
