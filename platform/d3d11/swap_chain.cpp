#include "swap_chain.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Xlib's macros collide with names used below.
#undef None
#undef Status
#undef Bool

#include <vulkan/vulkan_xlib.h>

#include <algorithm>

#include "context.h"
#include "device.h"
#include "failure_injection.h"
#include "kest_platform/display_outputs.h"
#include "kest_platform/x11.h"
#include "resources.h"
#include "vulkan_instance.h"
#include "turn_log.h"
#include "x11_image_presenter.h"

namespace kest::d3d11 {
namespace {

bool SupportedBackBufferFormat(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return true;
    default:
        return false;
    }
}

// The window's position on the screen (top-left of its client area).
bool WindowOrigin(Display* display, unsigned long window, int& x, int& y) {
    ::Window child = 0;
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
}

// The output that holds the point, else the whole screen.
platform::DisplayOutput OutputAt(Display* display, int x, int y) {
    platform::DisplayOutput output;
    if (!platform::DisplayOutputAt(x, y, output)) {
        output.width = static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display)));
        output.height = static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display)));
    }
    return output;
}

// Asks a window manager, if there is one, for the full-screen state; harmless without one.
void SendFullscreenState(Display* display, unsigned long window, bool fullscreen) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullscreen ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

double RefreshRateOfWindow(unsigned long window) {
    Display* display = platform::X11Display();
    int x = 0;
    int y = 0;
    if (display == nullptr || !WindowOrigin(display, window, x, y)) {
        return 0.0;
    }
    platform::DisplayOutput output;
    return platform::DisplayOutputAt(std::max(x, 0), std::max(y, 0), output) ? output.refreshHz : 0.0;
}

} // namespace

SwapChain::SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc)
    : device_(device), gpu_(device->GetGpu()), desc_(desc), window_(platform::X11WindowOf(desc.OutputWindow)),
      pacer_(RefreshRateOfWindow(window_)) {
    device_->AddRef();
}

SwapChain::~SwapChain() {
    if (fullscreen_) {
        SetFullscreenState(FALSE, nullptr);
    }
    {
        std::lock_guard lock(gpu_.QueueMutex());
        vkQueueWaitIdle(gpu_.queue);
    }
    imagePresenter_.reset();
    DestroyVulkanSwapchain();
    if (surface_ != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(gpu_.instance, surface_, nullptr);
    }
    if (acquireFence_ != VK_NULL_HANDLE) {
        vkDestroyFence(gpu_.device, acquireFence_, nullptr);
    }
    if (backBuffer_ != nullptr) {
        backBuffer_->Release();
    }
    device_->Release();
}

HRESULT SwapChain::Create(Device* device, const DXGI_SWAP_CHAIN_DESC& requested, IDXGISwapChain** out) {
    if (ShouldFail("CreateSwapChain")) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    DXGI_SWAP_CHAIN_DESC desc = requested;
    UINT clientWidth = 0;
    UINT clientHeight = 0;
    if (desc.OutputWindow == nullptr || platform::X11WindowOf(desc.OutputWindow) == 0 ||
        !platform::X11ClientSize(desc.OutputWindow, clientWidth, clientHeight)) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (desc.BufferCount == 0 || desc.BufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS ||
        !SupportedBackBufferFormat(desc.BufferDesc.Format) || desc.SampleDesc.Count != 1) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (!GetVulkanInstance().xlibSurface || platform::X11Display() == nullptr) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    if (desc.BufferDesc.Width == 0) {
        desc.BufferDesc.Width = std::max(1u, clientWidth);
    }
    if (desc.BufferDesc.Height == 0) {
        desc.BufferDesc.Height = std::max(1u, clientHeight);
    }
    auto* chain = new SwapChain(device, desc);
    HRESULT hr = chain->CreateBackBuffer();
    if (SUCCEEDED(hr) && !chain->CreateSurface()) {
        hr = DXGI_ERROR_UNSUPPORTED;
    }
    if (SUCCEEDED(hr)) {
        chain->imagePresenter_ = X11ImagePresenter::Create(chain->gpu_, chain->window_);
    }
    if (FAILED(hr)) {
        chain->Release();
        return hr;
    }
    *out = chain;
    return S_OK;
}

HRESULT SwapChain::CreateBackBuffer() {
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = desc_.BufferDesc.Width;
    texture.Height = desc_.BufferDesc.Height;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.Format = desc_.BufferDesc.Format;
    texture.SampleDesc = {1, 0};
    texture.Usage = D3D11_USAGE_DEFAULT;
    texture.BindFlags = D3D11_BIND_RENDER_TARGET;
    if ((desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0) {
        texture.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    }
    ID3D11Texture2D* created = nullptr;
    const HRESULT hr = Texture2D::Create(device_, texture, nullptr, &created);
    if (FAILED(hr)) {
        return hr;
    }
    backBuffer_ = static_cast<Texture2D*>(created);
    return S_OK;
}

bool SwapChain::CreateSurface() {
    VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    info.dpy = platform::X11Display();
    info.window = window_;
    if (vkCreateXlibSurfaceKHR(gpu_.instance, &info, nullptr, &surface_) != VK_SUCCESS) {
        surface_ = VK_NULL_HANDLE;
        return false;
    }
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(gpu_.physical, gpu_.queueFamily, surface_, &supported);
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    return supported == VK_TRUE &&
           vkCreateFence(gpu_.device, &fenceInfo, nullptr, &acquireFence_) == VK_SUCCESS;
}

void SwapChain::DestroyVulkanSwapchain() {
    if (swapchain_ != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(gpu_.device, swapchain_, nullptr);
        swapchain_ = VK_NULL_HANDLE;
    }
    images_.clear();
}

bool SwapChain::RecreateVulkanSwapchain() {
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.physical, surface_, &caps) != VK_SUCCESS) {
        return false;
    }
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == UINT32_MAX) {
        UINT width = 0;
        UINT height = 0;
        platform::X11ClientSize(desc_.OutputWindow, width, height);
        extent = {width, height};
    }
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
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    for (VkPresentModeKHR candidate : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
        if (std::find(modes.begin(), modes.end(), candidate) != modes.end()) {
            mode = candidate;
            break;
        }
    }
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface_;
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
    info.oldSwapchain = swapchain_;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(gpu_.device, &info, nullptr, &created);
    DestroyVulkanSwapchain();
    if (result != VK_SUCCESS) {
        return false;
    }
    swapchain_ = created;
    swapchainFormat_ = chosen.format;
    swapchainExtent_ = extent;
    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(gpu_.device, swapchain_, &imageCount, nullptr);
    images_.resize(imageCount);
    vkGetSwapchainImagesKHR(gpu_.device, swapchain_, &imageCount, images_.data());
    return true;
}

bool SwapChain::PresentToWindow() {
    if (platform::X11WindowOf(desc_.OutputWindow) != window_) {
        return false; // the window is gone: nothing to show
    }
    if (imagePresenter_ != nullptr) {
        const auto outcome = imagePresenter_->Present(device_->ImmediateContext(), *backBuffer_);
        if (outcome != X11ImagePresenter::Outcome::NotHandled) {
            return outcome == X11ImagePresenter::Outcome::Shown;
        }
    }
    // The window's size as the X server has it now; the swap chain follows it and the back buffer is scaled.
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.physical, surface_, &caps) != VK_SUCCESS) {
        return false;
    }
    const bool resized =
        caps.currentExtent.width != UINT32_MAX && (caps.currentExtent.width != swapchainExtent_.width ||
                                                   caps.currentExtent.height != swapchainExtent_.height);
    if (swapchain_ == VK_NULL_HANDLE || resized) {
        if (!RecreateVulkanSwapchain()) {
            return false;
        }
    }
    uint32_t index = 0;
    VkResult result =
        vkAcquireNextImageKHR(gpu_.device, swapchain_, UINT64_MAX, VK_NULL_HANDLE, acquireFence_, &index);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        if (!RecreateVulkanSwapchain()) {
            return false;
        }
        result =
            vkAcquireNextImageKHR(gpu_.device, swapchain_, UINT64_MAX, VK_NULL_HANDLE, acquireFence_, &index);
    }
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        return false;
    }
    vkWaitForFences(gpu_.device, 1, &acquireFence_, VK_TRUE, UINT64_MAX);
    vkResetFences(gpu_.device, 1, &acquireFence_);

    Context& context = device_->ImmediateContext();
    VkCommandBuffer commands = context.CommandsOutsideRendering();
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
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
    blit.srcOffsets[1] = {int32_t(backBuffer_->Desc().Width), int32_t(backBuffer_->Desc().Height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {int32_t(swapchainExtent_.width), int32_t(swapchainExtent_.height), 1};
    const bool sameSize = backBuffer_->Desc().Width == swapchainExtent_.width &&
                          backBuffer_->Desc().Height == swapchainExtent_.height;
    vkCmdBlitImage(commands, backBuffer_->Image(), VK_IMAGE_LAYOUT_GENERAL, images_[index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                   sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = 0;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    if (!context.Submit()) {
        return false;
    }
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &index;
    std::lock_guard lock(gpu_.QueueMutex());
    result = vkQueuePresentKHR(gpu_.queue, &present);
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

HRESULT SwapChain::Present(UINT syncInterval, UINT flags) {
    if (syncInterval > 4) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (ShouldFail("Present")) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    if ((flags & DXGI_PRESENT_TEST) != 0) {
        return S_OK;
    }
    const bool shown = PresentToWindow();
    TurnLogShown();
    if (!shown) {
        // Work recorded for this frame still runs, as it would behind an occluded window.
        device_->ImmediateContext().Submit();
    }
    ++presentCount_;
    pacer_.Wait(syncInterval);
    TurnLogResumed();
    return shown ? S_OK : DXGI_STATUS_OCCLUDED;
}

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface) {
    if (surface == nullptr) {
        return E_POINTER;
    }
    *surface = nullptr;
    if (ShouldFail("GetBuffer")) {
        return E_FAIL;
    }
    // With the discard swap effect only buffer 0 can be reached.
    if (buffer != 0) {
        return DXGI_ERROR_INVALID_CALL;
    }
    return backBuffer_->QueryInterface(riid, surface);
}

HRESULT SwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput*) {
    if (ShouldFail("SetFullscreenState")) {
        return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    }
    const bool wanted = fullscreen != FALSE;
    if (wanted == fullscreen_) {
        return S_OK;
    }
    Display* display = platform::X11Display();
    // The window may be gone already (destroyed before its swap chain is released): leaving full screen then
    // only forgets the state.
    if (display == nullptr || window_ == 0 || platform::X11WindowOf(desc_.OutputWindow) != window_) {
        if (!wanted) {
            fullscreen_ = false;
            return S_OK;
        }
        return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    }
    if (wanted) {
        int x = 0;
        int y = 0;
        UINT width = 0;
        UINT height = 0;
        WindowOrigin(display, window_, x, y);
        platform::X11ClientSize(desc_.OutputWindow, width, height);
        savedX_ = x;
        savedY_ = y;
        savedWidth_ = width;
        savedHeight_ = height;
        const platform::DisplayOutput output = OutputAt(display, x + int(width / 2), y + int(height / 2));
        // A window manager honours the state; without one (Xvfb) the window is moved over the output itself.
        SendFullscreenState(display, window_, true);
        XMoveResizeWindow(display, window_, output.x, output.y, output.width, output.height);
        pacer_ = PresentPacer(output.refreshHz);
    } else {
        SendFullscreenState(display, window_, false);
        if (savedWidth_ != 0 && savedHeight_ != 0) {
            XMoveResizeWindow(display, window_, savedX_, savedY_, savedWidth_, savedHeight_);
        }
    }
    XSync(display, False);
    fullscreen_ = wanted;
    return S_OK;
}

HRESULT SwapChain::GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) {
    if (fullscreen != nullptr) {
        *fullscreen = fullscreen_ ? TRUE : FALSE;
    }
    if (target != nullptr) {
        *target = nullptr;
    }
    return S_OK;
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = desc_;
    desc->Windowed = fullscreen_ ? FALSE : TRUE;
    return S_OK;
}

HRESULT SwapChain::ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
    if (ShouldFail("ResizeBuffers")) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (bufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS ||
        (format != DXGI_FORMAT_UNKNOWN && !SupportedBackBufferFormat(format))) {
        return DXGI_ERROR_INVALID_CALL;
    }
    // Every reference to the back buffer (views included) must be gone, as DXGI requires.
    if (backBuffer_->TotalRefs() > 1) {
        return DXGI_ERROR_INVALID_CALL;
    }
    UINT clientWidth = 0;
    UINT clientHeight = 0;
    platform::X11ClientSize(desc_.OutputWindow, clientWidth, clientHeight);
    DXGI_SWAP_CHAIN_DESC next = desc_;
    next.BufferCount = bufferCount != 0 ? bufferCount : desc_.BufferCount;
    next.BufferDesc.Width = width != 0 ? width : std::max(1u, clientWidth);
    next.BufferDesc.Height = height != 0 ? height : std::max(1u, clientHeight);
    next.BufferDesc.Format = format != DXGI_FORMAT_UNKNOWN ? format : desc_.BufferDesc.Format;
    next.Flags = flags;
    device_->ImmediateContext().Submit();
    Texture2D* old = backBuffer_;
    desc_ = next;
    backBuffer_ = nullptr;
    const HRESULT hr = CreateBackBuffer();
    if (FAILED(hr)) {
        backBuffer_ = old;
        return hr;
    }
    old->Release();
    return S_OK;
}

HRESULT SwapChain::ResizeTarget(const DXGI_MODE_DESC* mode) {
    Display* display = platform::X11Display();
    if (mode == nullptr || display == nullptr || window_ == 0 ||
        platform::X11WindowOf(desc_.OutputWindow) != window_) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (mode->Width != 0 && mode->Height != 0) {
        XResizeWindow(display, window_, mode->Width, mode->Height);
        XSync(display, False);
    }
    return S_OK;
}

HRESULT SwapChain::GetContainingOutput(IDXGIOutput** output) {
    if (output != nullptr) {
        *output = nullptr;
    }
    return DXGI_ERROR_UNSUPPORTED;
}

HRESULT SwapChain::GetLastPresentCount(UINT* lastPresentCount) {
    if (lastPresentCount == nullptr) {
        return E_INVALIDARG;
    }
    *lastPresentCount = presentCount_;
    return S_OK;
}

HRESULT SwapChain::GetParent(REFIID, void** parent) {
    if (parent != nullptr) {
        *parent = nullptr;
    }
    return E_NOINTERFACE;
}

HRESULT SwapChain::GetDevice(REFIID riid, void** device) {
    return device_->QueryInterface(riid, device);
}

} // namespace kest::d3d11
