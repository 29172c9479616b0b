// A render target of R8G8B8A8_UNORM with a depth-stencil buffer (made when it is first bound as a target) and
// a viewport over all of it. A shared one is made under a name with a keyed mutex, so that another process
// can open it by that name and hand it back and forth at key 0.
//
// A shared one gets its views (and with them its image) at its first use, not when it is named.
//
// Threads: no lock of its own; the caller holds the backend's context lock around anything that touches the
// immediate context (Clear, BindTarget, the keyed mutex hand-overs). HoldsSharedName, CloseSharedName and
// IsSharingLost touch only the name's handle and the lost mark, atomics that any thread may use meanwhile.
// The views are made once (std::call_once), by whichever thread first asks for them.
#pragma once

#include "Base_D3D.h"
#include "SceneInterfaces.h"
#include "Texture_D3D.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <dxgi.h>
#include <windows.h>

namespace Kest {

class RenderTexture_D3D final : public Base_D3D, public IRenderTexture {
public:
    // The name is used only when shared; a name that cannot be given out is logged, and the texture still
    // works in this process.
    RenderTexture_D3D(ID3D11Device* device, ID3D11DeviceContext* context, uint32_t width, uint32_t height,
                      bool shared, const std::wstring& name);
    // Opens a texture that another render texture shares under name; its size is the creator's.
    RenderTexture_D3D(ID3D11Device* device, ID3D11DeviceContext* context, int unused,
                      const std::wstring& name);
    // Gives back a key still held, then closes the name (when CloseSharedName did not).
    ~RenderTexture_D3D() override;

    RenderTexture_D3D(const RenderTexture_D3D&) = delete;
    RenderTexture_D3D& operator=(const RenderTexture_D3D&) = delete;

    std::shared_ptr<ITexture> GetTexture() override;
    void BindTarget() override;
    std::shared_ptr<IViewport> GetViewport() override;
    void BindViewport() override;
    void SetClearColor(float r, float g, float b, float a) override;
    void Clear() override;
    void ClearDepth() override;
    bool AcquireSync() override;
    bool AcquireSyncWithin(uint32_t milliseconds) override;
    bool HoldsSharedName() override { return sharedHandle.load() != nullptr; }
    bool CloseSharedName() override;
    bool IsSharingLost() override { return sharingLost.load(); }
    void ReleaseSync() override;
    bool IsValid() override;

private:
    // Views, sampler and viewport from the colour texture as it is, made once.
    void EnsureViews();
    void CreateViews();
    // The depth buffer, at the first binding as a target; a texture never bound as one has none.
    void CreateDepth();
    void TakeKeyedMutex();

    std::shared_ptr<Texture_D3D> texture;
    ID3D11RenderTargetView* renderTargetView = nullptr;
    ID3D11Texture2D* depthTexture = nullptr;
    ID3D11DepthStencilView* depthStencilView = nullptr;
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::shared_ptr<IViewport> viewport;
    std::once_flag viewsMade;
    std::atomic<HANDLE> sharedHandle{nullptr};
    IDXGIKeyedMutex* keyedMutex = nullptr;
    bool keyHeld = false;
    std::atomic<bool> sharingLost{false};
};

} // namespace Kest
