/*
 * Shows a back buffer in an X11 window by blitting it into a Vulkan swap-chain image. Create makes
 * the Xlib surface and an unsignalled acquire fence, and returns null when the GPU's queue family
 * cannot present to that surface. The swap chain is built lazily on the first Present and rebuilt
 * whenever the surface reports an extent other than extent_, or when acquisition reports it out of
 * date. Each Present acquires an image, waits on acquireFence_, records barrier, blit and barrier
 * into the context's commands, submits them, then presents under the GPU's queue mutex. gpu_ is a
 * reference, so the Gpu must outlive the presenter.
 */
#include "vulkan_presenter.h"

#include <X11/Xlib.h>

// Xlib's macros collide with names used below.
#undef None
#undef Status
#undef Bool

#include <vulkan/vulkan_xlib.h>

#include <algorithm>

#include "context.h"
#include "kest_platform/x11.h"
#include "resources.h"

namespace kest::d3d11 {

std::unique_ptr<VulkanPresenter> VulkanPresenter::Create(Gpu& gpu, HWND window, unsigned long xWindow) {
    // `new` rather than make_unique, because the constructor is private.
    std::unique_ptr<VulkanPresenter> presenter(new VulkanPresenter(gpu, window));
    // On failure the unique_ptr deletes the half-built presenter; the destructor skips any handle
    // still VK_NULL_HANDLE.
    if (!presenter->CreateSurface(xWindow)) {
        return nullptr;
    }
    return presenter;
}

VulkanPresenter::~VulkanPresenter() {
    DestroySwapchain();
    if (surface_ != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(gpu_.instance, surface_, nullptr);
    }
    if (acquireFence_ != VK_NULL_HANDLE) {
        vkDestroyFence(gpu_.device, acquireFence_, nullptr);
    }
}

bool VulkanPresenter::CreateSurface(unsigned long xWindow) {
    VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    info.dpy = platform::X11Display();
    info.window = xWindow;
    if (vkCreateXlibSurfaceKHR(gpu_.instance, &info, nullptr, &surface_) != VK_SUCCESS) {
        surface_ = VK_NULL_HANDLE;
        return false;
    }
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(gpu_.physical, gpu_.queueFamily, surface_, &supported);
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // The fence is created unsignalled: each acquisition signals it, and Present waits on it and
    // then resets it.
    return supported == VK_TRUE &&
           vkCreateFence(gpu_.device, &fenceInfo, nullptr, &acquireFence_) == VK_SUCCESS;
}

void VulkanPresenter::DestroySwapchain() {
    if (swapchain_ != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(gpu_.device, swapchain_, nullptr);
        swapchain_ = VK_NULL_HANDLE;
    }
    images_.clear();
}

bool VulkanPresenter::RecreateSwapchain() {
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.physical, surface_, &caps) != VK_SUCCESS) {
        return false;
    }
    // A width of UINT32_MAX means the surface leaves the size to the swap chain. The window's X11
    // client size is then used, for example 800x600.
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == UINT32_MAX) {
        UINT width = 0;
        UINT height = 0;
        platform::X11ClientSize(window_, width, height);
        extent = {width, height};
    }
    // A zero size, as for a minimised window, cannot back a swap chain. Transfer-destination use
    // is required because the images are only ever blit targets.
    if (extent.width == 0 || extent.height == 0 ||
        (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0) {
        return false;
    }
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu_.physical, surface_, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu_.physical, surface_, &formatCount, formats.data());
    if (formats.empty()) {
        return false;
    }
    // Falls back to the first reported format. Given {A2B10G10R10, B8G8R8A8_UNORM}, B8G8R8A8_UNORM
    // is chosen.
    VkSurfaceFormatKHR chosen = formats[0];
    for (const auto& format : formats) {
        if (format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM) {
            chosen = format;
            break;
        }
    }
    // The layer paces presentation itself, so the Vulkan side should never block.
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu_.physical, surface_, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu_.physical, surface_, &modeCount, modes.data());
    // FIFO is the mode every surface must support, so it is used when neither immediate nor
    // mailbox is offered; immediate wins when both are.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    for (VkPresentModeKHR candidate : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
        if (std::find(modes.begin(), modes.end(), candidate) != modes.end()) {
            mode = candidate;
            break;
        }
    }
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface_;
    // At least two images, capped by maxImageCount when it is nonzero (zero means no limit). min 1
    // and max 0 give 2; min 3 and max 3 give 3.
    info.minImageCount = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount != 0) {
        info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    }
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    // The old chain is handed over and then destroyed whether or not creation succeeds. On failure
    // swapchain_ is left null, so the next Present tries again.
    info.oldSwapchain = swapchain_;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(gpu_.device, &info, nullptr, &created);
    DestroySwapchain();
    if (result != VK_SUCCESS) {
        return false;
    }
    swapchain_ = created;
    extent_ = extent;
    uint32_t imageCount = 0;
    // The driver may create more images than minImageCount, so the real count is queried.
    vkGetSwapchainImagesKHR(gpu_.device, swapchain_, &imageCount, nullptr);
    images_.resize(imageCount);
    vkGetSwapchainImagesKHR(gpu_.device, swapchain_, &imageCount, images_.data());
    return true;
}

Presenter::Outcome VulkanPresenter::Present(Context& context, Texture2D& backBuffer) {
    // The window's size as the X server has it now; the swap chain follows it and the back buffer is scaled.
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.physical, surface_, &caps) != VK_SUCCESS) {
        return Outcome::Failed;
    }
    // A UINT32_MAX width never counts as a resize, so such surfaces keep their first extent until
    // acquisition reports out of date.
    const bool resized =
        caps.currentExtent.width != UINT32_MAX &&
        (caps.currentExtent.width != extent_.width || caps.currentExtent.height != extent_.height);
    if (swapchain_ == VK_NULL_HANDLE || resized) {
        if (!RecreateSwapchain()) {
            return Outcome::Failed;
        }
    }
    uint32_t index = 0;
    VkResult result =
        vkAcquireNextImageKHR(gpu_.device, swapchain_, UINT64_MAX, VK_NULL_HANDLE, acquireFence_, &index);
    // Rebuilds and retries only once; a second failure falls through to the check below and
    // returns Failed.
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        if (!RecreateSwapchain()) {
            return Outcome::Failed;
        }
        result =
            vkAcquireNextImageKHR(gpu_.device, swapchain_, UINT64_MAX, VK_NULL_HANDLE, acquireFence_, &index);
    }
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        return Outcome::Failed;
    }
    // Acquisition can return before the image is free; waiting on the fence keeps the blit from
    // writing an image still being shown.
    vkWaitForFences(gpu_.device, 1, &acquireFence_, VK_TRUE, UINT64_MAX);
    vkResetFences(gpu_.device, 1, &acquireFence_);

    VkCommandBuffer commands = context.CommandsOutsideRendering({&backBuffer});
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // UNDEFINED discards the image's old contents, which is allowed because the blit overwrites
    // all of it.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = images_[index];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {int32_t(backBuffer.Desc().Width), int32_t(backBuffer.Desc().Height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {int32_t(extent_.width), int32_t(extent_.height), 1};
    // Equal sizes copy texel for texel with nearest filtering; otherwise the image is scaled
    // linearly, for example 1280x720 into 1920x1080.
    const bool sameSize =
        backBuffer.Desc().Width == extent_.width && backBuffer.Desc().Height == extent_.height;
    // The back buffer is read in the GENERAL layout it is expected to stay in; only the swap-chain
    // image changes layout.
    vkCmdBlitImage(commands, backBuffer.Image(), VK_IMAGE_LAYOUT_GENERAL, images_[index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                   sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    // The same barrier is reused to move the image from the transfer layout to the one
    // presentation requires.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = 0;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    if (!context.Submit()) {
        return Outcome::Failed;
    }
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &index;
    // The Vulkan queue must be externally synchronised, so presenting takes the same queue mutex
    // the GPU hands out for other queue use.
    std::lock_guard lock(gpu_.QueueMutex());
    result = vkQueuePresentKHR(gpu_.queue, &present);
    // A suboptimal result still counts as shown; the extent check on the next Present rebuilds the
    // chain if the size has changed.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR ? Outcome::Shown : Outcome::Failed;
}

} // namespace kest::d3d11
