// Presents through a VK_KHR_xlib_surface swap chain of the window's current size, into which the back buffer
// is blitted (scaled when the sizes differ). Takes any back buffer the swap chain accepts.
#pragma once

#include <memory>
#include <vector>

#include "gpu.h"
#include "presenter.h"
#include "windef.h"

namespace kest::d3d11 {

class VulkanPresenter final : public Presenter {
public:
    // Null when the window has no surface this device can present to.
    static std::unique_ptr<VulkanPresenter> Create(Gpu& gpu, HWND window, unsigned long xWindow);
    ~VulkanPresenter() override;
    VulkanPresenter(const VulkanPresenter&) = delete;
    VulkanPresenter& operator=(const VulkanPresenter&) = delete;

    Outcome Present(Context& context, Texture2D& backBuffer) override;

private:
    VulkanPresenter(Gpu& gpu, HWND window) : gpu_(gpu), window_(window) {}
    bool CreateSurface(unsigned long xWindow);
    bool RecreateSwapchain();
    void DestroySwapchain();

    Gpu& gpu_;
    HWND window_;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    std::vector<VkImage> images_;
    VkFence acquireFence_ = VK_NULL_HANDLE;
};

} // namespace kest::d3d11
