/*
 * Implements a DXGI swap chain over an X11 window, with a single back-buffer texture. Create
 * checks the window and the description, fills a zero size from the window's client area, then
 * builds the back buffer and the presenters. Present tries the presenters in order until one
 * handles the frame. A PresentPacer, set up from the refresh rate of the output under the window,
 * spaces the presents and is rebuilt for the target output on entering full screen. Full screen
 * both asks the window manager and moves the window over the output itself, saving the old
 * geometry to restore on leaving. The chain holds a reference on its device from construction to
 * destruction.
 */
#include "swap_chain.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Xlib's macros collide with names used below.
#undef None
#undef Status
#undef Bool

#include <algorithm>

#include "context.h"
#include "device.h"
#include "failure_injection.h"
#include "output.h"
#include "kest_platform/display_outputs.h"
#include "kest_platform/x11.h"
#include "resources.h"
#include "vulkan_instance.h"
#include "turn_log.h"
#include "vulkan_presenter.h"
#include "x11_image_presenter.h"

namespace kest::d3d11 {
namespace {

// Create and ResizeBuffers both reject any back-buffer format other than these six.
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
    // XTranslateCoordinates maps the window's (0, 0) into root-window coordinates and returns zero
    // when the window and the root are on different screens.
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
}

// The output that holds the point, else the whole screen.
platform::DisplayOutput OutputAt(Display* display, int x, int y) {
    platform::DisplayOutput output;
    // When no output holds the point, only the width and height are set, from the default screen.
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
    // Following the window-manager state protocol, l[1] is the property to change, l[2] is a
    // second property (none here), and l[3] set to 1 marks a normal application as the source.
    event.xclient.data.l[0] = fullscreen ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;
    // The message goes to the root window with the substructure masks, which is where a window
    // manager listens for such requests.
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
    // A window partly off the left or top edge has its negative origin clamped to 0 before the
    // lookup; 0.0 is returned when no output is found.
    return platform::DisplayOutputAt(std::max(x, 0), std::max(y, 0), output) ? output.refreshHz : 0.0;
}

} // namespace

// window_ is resolved once here, and later calls compare it with a fresh lookup to notice that the
// window has gone.
SwapChain::SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc)
    : device_(device), gpu_(device->GetGpu()), desc_(desc), window_(platform::X11WindowOf(desc.OutputWindow)),
      pacer_(RefreshRateOfWindow(window_)) {
    // This reference is balanced by the Release at the end of the destructor.
    device_->AddRef();
}

SwapChain::~SwapChain() {
    // Leaving full screen first restores the window's saved geometry while the device and window
    // are still held.
    if (fullscreen_) {
        SetFullscreenState(FALSE, nullptr);
    }
    {
        // The queue is waited on under its mutex, so the presenters are torn down only after
        // submitted work has finished.
        std::lock_guard lock(gpu_.QueueMutex());
        vkQueueWaitIdle(gpu_.queue);
    }
    presenters_.clear();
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
    // Multisampled back buffers are rejected, as is a buffer count of 0 or one above
    // DXGI_MAX_SWAP_CHAIN_BUFFERS.
    if (desc.BufferCount == 0 || desc.BufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS ||
        !SupportedBackBufferFormat(desc.BufferDesc.Format) || desc.SampleDesc.Count != 1) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (!GetVulkanInstance().xlibSurface || platform::X11Display() == nullptr) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    if (desc.BufferDesc.Width == 0) {
        // Only the local copy is filled in. For example, Width 0 with a 0-wide client area becomes
        // 1.
        desc.BufferDesc.Width = std::max(1u, clientWidth);
    }
    if (desc.BufferDesc.Height == 0) {
        desc.BufferDesc.Height = std::max(1u, clientHeight);
    }
    // On failure the half-built chain is released, and out is left as it was.
    auto* chain = new SwapChain(device, desc);
    HRESULT hr = chain->CreateBackBuffer();
    if (SUCCEEDED(hr)) {
        hr = chain->CreatePresenters();
    }
    if (FAILED(hr)) {
        chain->Release();
        return hr;
    }
    *out = chain;
    return S_OK;
}

// X images first where they apply (a CPU device), then the Vulkan swap chain, which every window must offer.
HRESULT SwapChain::CreatePresenters() {
    // The Vulkan presenter is created and checked before the X image one, so if it fails
    // presenters_ stays empty.
    std::unique_ptr<VulkanPresenter> vulkan = VulkanPresenter::Create(gpu_, desc_.OutputWindow, window_);
    if (vulkan == nullptr) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    if (std::unique_ptr<X11ImagePresenter> images = X11ImagePresenter::Create(gpu_, window_)) {
        presenters_.push_back(std::move(images));
    }
    presenters_.push_back(std::move(vulkan));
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
    // Shader-input usage adds the shader-resource bind flag, which the texture's GetUsage reports
    // back as DXGI_USAGE_SHADER_INPUT.
    if ((desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0) {
        texture.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    }
    ID3D11Texture2D* created = nullptr;
    const HRESULT hr = Texture2D::Create(device_, texture, nullptr, &created);
    if (FAILED(hr)) {
        return hr;
    }
    // The reference from Create becomes the chain's own and is released in the destructor or on
    // resize.
    backBuffer_ = static_cast<Texture2D*>(created);
    return S_OK;
}

bool SwapChain::PresentToWindow() {
    if (platform::X11WindowOf(desc_.OutputWindow) != window_) {
        return false; // the window is gone: nothing to show
    }
    for (const auto& presenter : presenters_) {
        // A presenter either returns NotHandled and passes the frame on, or decides the result.
        // Only Shown counts as shown, and false comes back when no presenter handles the frame.
        const Presenter::Outcome outcome = presenter->Present(device_->ImmediateContext(), *backBuffer_);
        if (outcome != Presenter::Outcome::NotHandled) {
            return outcome == Presenter::Outcome::Shown;
        }
    }
    return false;
}

HRESULT SwapChain::Present(UINT syncInterval, UINT flags) {
    // DXGI accepts sync intervals from 0 to 4.
    if (syncInterval > 4) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (ShouldFail("Present")) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    // A test present checks only the interval and the injected failure; nothing is shown, paced or
    // counted.
    if ((flags & DXGI_PRESENT_TEST) != 0) {
        return S_OK;
    }
    const bool doNotWait = (flags & DXGI_PRESENT_DO_NOT_WAIT) != 0;
    // A frame behind one still waiting for its refresh would block: the caller comes back later.
    if (doNotWait && syncInterval > 0 && pacer_.Busy()) {
        TurnLogPaused();
        return DXGI_ERROR_WAS_STILL_DRAWING;
    }
    const bool shown = PresentToWindow();
    TurnLogShown();
    if (!shown) {
        // Work recorded for this frame still runs, as it would behind an occluded window.
        device_->ImmediateContext().Submit();
    }
    // The count covers every present that passes the early checks, whether it was shown or
    // occluded, and GetLastPresentCount reports it.
    ++presentCount_;
    // With DO_NOT_WAIT the pacer only advances its schedule; otherwise Wait may block the caller
    // here.
    if (doNotWait) {
        pacer_.Advance(syncInterval);
    } else {
        pacer_.Wait(syncInterval);
    }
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
    // The caller receives the back buffer through its QueryInterface, which under COM rules gives
    // the caller a reference to release.
    return backBuffer_->QueryInterface(riid, surface);
}

HRESULT SwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput*) {
    if (ShouldFail("SetFullscreenState")) {
        return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    }
    const bool wanted = fullscreen != FALSE;
    // Asking for the state already in force succeeds without touching the window.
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
        // Failed lookups are not checked here, so the zero defaults stand; a zero saved size later
        // means there is nothing to restore.
        WindowOrigin(display, window_, x, y);
        platform::X11ClientSize(desc_.OutputWindow, width, height);
        savedX_ = x;
        savedY_ = y;
        savedWidth_ = width;
        savedHeight_ = height;
        // The target output is the one under the window's centre. For example, an 800x600 window
        // at (100, 50) is looked up at (500, 350).
        const platform::DisplayOutput output = OutputAt(display, x + int(width / 2), y + int(height / 2));
        // A window manager honours the state; without one (Xvfb) the window is moved over the output itself.
        SendFullscreenState(display, window_, true);
        XMoveResizeWindow(display, window_, output.x, output.y, output.width, output.height);
        // From now on presents are paced to the new output's rate, and leaving full screen keeps
        // this pacer.
        pacer_ = PresentPacer(output.refreshHz);
    } else {
        SendFullscreenState(display, window_, false);
        if (savedWidth_ != 0 && savedHeight_ != 0) {
            XMoveResizeWindow(display, window_, savedX_, savedY_, savedWidth_, savedHeight_);
        }
    }
    // XSync flushes the requests and waits for the server to process them before the new state is
    // recorded.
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
    // A buffer count of 0 and the format UNKNOWN keep the current values, and a zero width or
    // height takes the client size, at least 1.
    if (bufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS ||
        (format != DXGI_FORMAT_UNKNOWN && !SupportedBackBufferFormat(format))) {
        return DXGI_ERROR_INVALID_CALL;
    }
    // Every reference to the back buffer (views included) must be gone, as DXGI requires; a clear still
    // pending on it is the context's, not the caller's.
    device_->ImmediateContext().RecordPendingClears(backBuffer_);
    // A total above 1 means something besides the chain still holds the back buffer.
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
    // Recorded work is submitted before the old back buffer is replaced.
    device_->ImmediateContext().Submit();
    Texture2D* old = backBuffer_;
    desc_ = next;
    backBuffer_ = nullptr;
    // CreateBackBuffer reads desc_, so desc_ must hold the new size first; on failure the old
    // buffer is put back.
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
    // A mode with zero width or height succeeds without resizing, and the mode's other fields are
    // not used.
    if (mode->Width != 0 && mode->Height != 0) {
        XResizeWindow(display, window_, mode->Width, mode->Height);
        XSync(display, False);
    }
    return S_OK;
}

// The output under the window's centre, refreshing at the rate this swap chain paces to.
HRESULT SwapChain::GetContainingOutput(IDXGIOutput** output) {
    if (output == nullptr) {
        return E_POINTER;
    }
    *output = nullptr;
    Display* display = platform::X11Display();
    int x = 0;
    int y = 0;
    UINT width = 0;
    UINT height = 0;
    if (display == nullptr || platform::X11WindowOf(desc_.OutputWindow) != window_ ||
        !WindowOrigin(display, window_, x, y) ||
        !platform::X11ClientSize(desc_.OutputWindow, width, height)) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    *output = new Output(OutputAt(display, x + int(width / 2), y + int(height / 2)), pacer_.RefreshHz());
    return S_OK;
}

HRESULT SwapChain::GetLastPresentCount(UINT* lastPresentCount) {
    if (lastPresentCount == nullptr) {
        return E_INVALIDARG;
    }
    *lastPresentCount = presentCount_;
    return S_OK;
}

HRESULT SwapChain::GetParent(REFIID, void** parent) {
    // As with textures, the out pointer is cleared and no parent is ever returned.
    if (parent != nullptr) {
        *parent = nullptr;
    }
    return E_NOINTERFACE;
}

HRESULT SwapChain::GetDevice(REFIID riid, void** device) {
    return device_->QueryInterface(riid, device);
}

} // namespace kest::d3d11
