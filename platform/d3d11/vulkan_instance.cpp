/*
 * Builds the one Vulkan instance for the process. It enables the surface and Xlib-surface
 * extensions only when both exist, and adds the Khronos validation layer only when
 * KEST_VK_VALIDATION is exactly "1" and the layer is installed. Validation warnings and errors are
 * counted, printed to stderr and handed to an optional hook. The counter is atomic and the hook
 * sits behind a mutex, so SetValidationMessageHook may be called from any thread, before or after
 * the instance exists. GetVulkanInstance creates the instance on its first call only; a failed
 * creation leaves a null instance for the rest of the process.
 */
#include "vulkan_instance.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kest_platform/vulkan_validation.h"

namespace kest::platform {
namespace {
// Counts each warning or error message that reaches OnValidationMessage. Nothing resets it.
std::atomic<uint64_t> messageCount{0};
std::mutex hookMutex;
// Called while hookMutex is held. Because std::mutex is not recursive, a hook that calls
// SetValidationMessageHook would block forever.
std::function<void(const std::string&)> messageHook;
} // namespace

uint64_t ValidationMessageCount() {
    return messageCount.load();
}

void SetValidationMessageHook(std::function<void(const std::string& message)> hook) {
    std::lock_guard lock(hookMutex);
    messageHook = std::move(hook);
}
} // namespace kest::platform

namespace kest::d3d11 {
namespace {

// Info and verbose messages are dropped here as well as by the messenger's severity mask.
// Returning VK_FALSE tells the layer not to abort the call that raised the message.
VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if ((severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) == 0) {
        return VK_FALSE;
    }
    // A missing callback data block or message text becomes an empty string, which still counts
    // and still reaches the hook.
    const std::string message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
    platform::messageCount.fetch_add(1);
    std::fprintf(stderr, "Vulkan validation: %s\n", message.c_str());
    // The message is printed before the lock is taken; the hook runs under the lock, so concurrent
    // messages reach it one at a time.
    std::lock_guard lock(platform::hookMutex);
    if (platform::messageHook) {
        platform::messageHook(message);
    }
    return VK_FALSE;
}

// Uses the two-call pattern: the first call gets the count, the second fills the list. A count of
// zero leaves an empty list, and the answer is false.
bool HasLayer(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) {
            return true;
        }
    }
    return false;
}

bool HasInstanceExtension(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    for (const auto& extension : extensions) {
        if (std::strcmp(extension.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

VulkanInstance CreateInstance() {
    VulkanInstance result;
    const char* validationEnv = std::getenv("KEST_VK_VALIDATION");
    // Only the exact string "1" enables validation; "true", "yes" or "01" do not.
    const bool wantValidation = validationEnv != nullptr && std::strcmp(validationEnv, "1") == 0;

    std::vector<const char*> layers;
    std::vector<const char*> extensions;
    // Only the X11 surface: probing other window systems prints warnings where they are not set up.
    if (HasInstanceExtension(VK_KHR_SURFACE_EXTENSION_NAME) &&
        HasInstanceExtension(VK_KHR_XLIB_SURFACE_EXTENSION_NAME)) {
        extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
        extensions.push_back(VK_KHR_XLIB_SURFACE_EXTENSION_NAME);
        // Both extensions or neither: a surface extension without Xlib support would leave
        // presenters nothing to create.
        result.xlibSurface = true;
    }
    if (wantValidation) {
        if (HasLayer("VK_LAYER_KHRONOS_validation")) {
            layers.push_back("VK_LAYER_KHRONOS_validation");
            extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
            result.validation = true;
        } else {
            std::fprintf(stderr, "KEST_VK_VALIDATION=1 but VK_LAYER_KHRONOS_validation is not installed\n");
        }
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Kest";
    app.pEngineName = "kest_d3d11";
    // Requests the Vulkan 1.3 API.
    app.apiVersion = VK_API_VERSION_1_3;

    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    // Performance advice is left out: every image stays in the GENERAL layout on purpose, which the layer
    // would otherwise flag at each copy.
    messengerInfo.messageType =
        VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    messengerInfo.pfnUserCallback = OnValidationMessage;

    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (result.validation) {
        info.pNext = &messengerInfo; // also covers instance creation itself
    }
    // Callers must test `instance` for VK_NULL_HANDLE; the other flags may already be set when
    // creation fails.
    if (vkCreateInstance(&info, nullptr, &result.instance) != VK_SUCCESS) {
        result.instance = VK_NULL_HANDLE;
        return result;
    }
    if (result.validation) {
        // The messenger constructor is an extension function, so it is looked up on the new
        // instance. If the lookup returns null, only the messenger chained through pNext reports,
        // and only for instance creation.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(result.instance, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
        if (create != nullptr) {
            create(result.instance, &messengerInfo, nullptr, &messenger);
        }
    }
    return result;
}

} // namespace

const VulkanInstance& GetVulkanInstance() {
    // A function-local static is initialised once even under concurrent first calls; later callers
    // wait, then share the same result.
    static const VulkanInstance instance = CreateInstance();
    return instance;
}

} // namespace kest::d3d11
