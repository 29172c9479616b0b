// The DXGI swap chain on an X11 window. The application renders into one back-buffer texture; Present hands
// it to the window's presenters (presenter.h) and then paces to the refresh rate.
#pragma once

#include <memory>
#include <vector>

#include "dxgi.h"
#include "gpu.h"
#include "kest_platform/com_object.h"
#include "present_pacing.h"

namespace kest::d3d11 {

class Device;
class Texture2D;
class Presenter;

class SwapChain final : public IDXGISwapChain, private platform::SelfOwned<SwapChain> {
public:
    static HRESULT Create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<IDXGISwapChain>(
            this, riid, {IID_IDXGIObject, IID_IDXGIDeviceSubObject, IID_IDXGISwapChain}, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefSelf(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseSelf(); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override;
    HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) override;
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override;
    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format,
                                            UINT flags) override;
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* targetMode) override;
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) override;
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* lastPresentCount) override;

private:
    friend class platform::SelfOwned<SwapChain>;
    SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc);
    ~SwapChain();
    HRESULT CreateBackBuffer();
    HRESULT CreatePresenters();
    bool PresentToWindow();

    Device* device_;
    Gpu& gpu_;
    DXGI_SWAP_CHAIN_DESC desc_;
    Texture2D* backBuffer_ = nullptr;
    unsigned long window_ = 0;
    bool fullscreen_ = false;
    int savedX_ = 0, savedY_ = 0;
    unsigned savedWidth_ = 0, savedHeight_ = 0;
    UINT presentCount_ = 0;
    PresentPacer pacer_;
    // Asked in turn until one shows the frame; the last, the Vulkan swap chain, takes any back buffer.
    std::vector<std::unique_ptr<Presenter>> presenters_;
};

} // namespace kest::d3d11
